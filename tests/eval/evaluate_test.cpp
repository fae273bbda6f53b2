// The evaluation entry and the classical evaluation's terms and exits.
#include <gtest/gtest.h>

#include "eval/eval_terms.h"
#include "eval/evaluate.h"
#include "eval/trace.h"
#include "eval_fixture.h"

namespace {

Value in_mode(int mode, int rule50, Value psqEg, Value classical, int raw) {
  return evaluate_in_mode(
      mode, rule50, psqEg, [&] { return classical; }, [&] { return nnue_scale(raw); });
}

TEST(EvaluateEntry, PureMode) {
  EXPECT_EQ(in_mode(EVAL_PURE, 0, 0, 999, 100), 153);
  EXPECT_EQ(in_mode(EVAL_PURE, 0, 0, 999, -101), -98);
  EXPECT_EQ(in_mode(EVAL_PURE, 50, 0, 999, 100), 76);
}

TEST(EvaluateEntry, HybridThresholds) {
  // Raw network output 0 gives 28; the classical value is 500 unless stated.
  EXPECT_EQ(in_mode(EVAL_HYBRID, 0, 550, 500, 0), 28);
  EXPECT_EQ(in_mode(EVAL_HYBRID, 0, -550, 500, 0), 28);
  EXPECT_EQ(in_mode(EVAL_HYBRID, 0, 551, 500, 0), 500);
  EXPECT_EQ(in_mode(EVAL_HYBRID, 0, -551, 500, 0), 500);
  EXPECT_EQ(in_mode(EVAL_HYBRID, 0, 600, 149, 0), 28);
  EXPECT_EQ(in_mode(EVAL_HYBRID, 0, 600, -149, 0), 28);
  EXPECT_EQ(in_mode(EVAL_HYBRID, 0, 600, 150, 0), 150);
  EXPECT_EQ(in_mode(EVAL_HYBRID, 0, 600, -150, 0), -150);
  // With a fifty-move counter of 16 the first threshold doubles.
  EXPECT_EQ(in_mode(EVAL_HYBRID, 16, 1100, 5000, 0), 28 * 84 / 100);
  EXPECT_EQ(in_mode(EVAL_HYBRID, 16, 1101, 5000, 0), 5000 * 84 / 100);
  // The classical evaluation is not even called for balanced positions.
  bool called = false;
  evaluate_in_mode(
      EVAL_HYBRID, 0, 0, [&] { called = true; return 0; }, [] { return 0; });
  EXPECT_FALSE(called);
}

TEST(EvaluateEntry, ClassicalModeAndOtherCodes) {
  EXPECT_EQ(in_mode(EVAL_CLASSICAL, 0, 0, 77, 100), 77);
  EXPECT_EQ(in_mode(7, 0, 0, 77, 100), 77);
}

TEST(EvaluateEntry, DampingAndClamp) {
  EXPECT_EQ(in_mode(EVAL_CLASSICAL, 0, 0, 40000, 0), 31507);
  EXPECT_EQ(in_mode(EVAL_CLASSICAL, 0, 0, -40000, 0), -31507);
  EXPECT_EQ(in_mode(EVAL_PURE, 0, 0, 0, 40000), 31507);
  EXPECT_EQ(in_mode(EVAL_CLASSICAL, 100, 0, 5000, 0), 0);
  EXPECT_EQ(in_mode(EVAL_CLASSICAL, 50, 0, -101, 0), -50);  // truncation toward zero
  // A clock beyond 100 from a FEN damps to zero rather than flipping the sign.
  EXPECT_EQ(in_mode(EVAL_CLASSICAL, 150, 0, 5000, 0), 0);
}

TEST(EvaluateEntry, UsesTheGlobalMode) {
  EvalPosition p("4k3/8/8/8/8/8/8/QQQ1K3 w - - 0 1");
  int saved = useNNUE;
  useNNUE = EVAL_CLASSICAL;
  EXPECT_EQ(evaluate(p.get()), std::min(evaluate_classical(p.get()), 31507));
  useNNUE = EVAL_PURE;
  EXPECT_EQ(evaluate(p.get()), nnue_value(p.get()));
  useNNUE = saved;
}

TEST(ClassicalTerms, BlendAndTempo) {
  // phase 128: v = mg. 15 -> 0, -31 -> -16, then the tempo bonus for the side to move.
  EXPECT_EQ(blend(15, 0, 128, 64, WHITE), 28);
  EXPECT_EQ(blend(-31, 0, 128, 64, WHITE), -16 + 28);
  EXPECT_EQ(blend(32, 0, 128, 64, BLACK), -4);
  // phase 0 with a scale factor of 32 halves the end game.
  EXPECT_EQ(blend(0, 320, 0, 32, WHITE), 160 + 28);
  EXPECT_EQ(blend(0, 320, 0, 0, WHITE), 28);
}

TEST(ClassicalTerms, Winnable) {
  EXPECT_EQ(mg_value(winnable_adjustment(100, 0, -200)), -100);  // clamped at -|mg|
  EXPECT_EQ(eg_value(winnable_adjustment(0, -50, 30)), -30);     // eg becomes -80
  EXPECT_EQ(winnable_adjustment(0, 0, 500), SCORE_ZERO);
  EXPECT_EQ(mg_value(winnable_adjustment(-100, 0, -20)), 0);  // complexity + 50 > 0
}

TEST(ClassicalTerms, KingDanger) {
  EXPECT_EQ(king_danger_penalty(100), SCORE_ZERO);
  EXPECT_EQ(king_danger_penalty(101), make_score(2, 6));
  EXPECT_EQ(king_danger_penalty(-500), SCORE_ZERO);
}

// The first lazy exit is taken only above the threshold; contempt moves the score onto it.
TEST(ClassicalTerms, LazyExitBoundary) {
  EvalPosition p("r3k3/pppp4/8/8/8/8/PPPPPPPP/RNBQKBNR w KQq - 0 1");
  evaluate_classical_trace(p.get());
  Score base = evalTrace.scores[TERM_MATERIAL][WHITE] + evalTrace.scores[TERM_IMBALANCE][WHITE] +
               evalTrace.scores[TERM_PAWNS][WHITE] - evalTrace.scores[TERM_PAWNS][BLACK];
  int npm = non_pawn_material(p.get());
  int target = 1400 + npm / 64;
  int sum = mg_value(base) + eg_value(base);
  ASSERT_GT(sum, 0);
  int n = 2 * target - sum + 1;
  int c = n >= 0 ? n / 2 : -((-n + 1) / 2);  // floor(n / 2): sum + 2c is 2 * target or one more
  p->contempt = make_score(c, c);
  evaluate_classical_trace(p.get());
  EXPECT_NE(evalTrace.exitTaken, EXIT_LAZY_FIRST);
  p->contempt = make_score(c + 1, c + 1);
  evaluate_classical_trace(p.get());
  EXPECT_EQ(evalTrace.exitTaken, EXIT_LAZY_FIRST);
  EXPECT_TRUE(lazy_exit(make_score(target, target + 1), 1400, npm) == false);
  EXPECT_TRUE(lazy_exit(make_score(target + 1, target + 1), 1400, npm));
  // The trace and the plain evaluation agree in every case.
  EXPECT_EQ(evaluate_classical_trace(p.get()), evaluate_classical(p.get()));
}

Score term(const char* fen, int t, Color c, bool chess960 = false, int exitTaken = EXIT_NONE) {
  EvalPosition p(fen, chess960);
  evaluate_classical_trace(p.get());
  EXPECT_EQ(evalTrace.exitTaken, exitTaken) << fen;
  return evalTrace.scores[t][c];
}

// Values worked out by hand from the rules.
TEST(ClassicalTerms, InitialPositionMobilityAndSpace) {
  // Knights reach a3/c3 and f3/h3 (2 squares each), bishops and the queen's pawns are not in
  // the mobility area, rooks see their knight (1), the queen sees its bishop (1).
  EXPECT_EQ(term(StartFEN, TERM_MOBILITY, WHITE), make_score(-172, -244));
  EXPECT_EQ(term(StartFEN, TERM_MOBILITY, BLACK), make_score(-172, -244));
  // Eight safe squares on ranks 3 and 4 of files c-f, weight 16 - 3 + 0: 8 * 13 * 13 / 16.
  EXPECT_EQ(term(StartFEN, TERM_SPACE, WHITE), make_score(84, 0));
}

TEST(ClassicalTerms, InitialPositionKingSafety) {
  // The g1 shelter (mg 166) beats e1 (126) and c1 (151); pawn distance 1; no danger.
  EXPECT_EQ(term(StartFEN, TERM_KING, WHITE), make_score(166, -11));
  EXPECT_EQ(term(StartFEN, TERM_KING, BLACK), make_score(166, -11));
}

TEST(ClassicalTerms, PawnThreatensHangingKnight) {
  // The knight on d5 is attacked by a safe pawn (173, 94) and defended by nothing (69, 36).
  const char* fen = "4k3/8/8/3n4/4P3/8/8/4K3 w - - 0 1";
  EXPECT_EQ(term(fen, TERM_THREATS, WHITE), make_score(242, 130));
  EXPECT_EQ(term(fen, TERM_THREATS, BLACK), SCORE_ZERO);
}

// White: Kg1, Qa1, pawns a2 b2 f2 g2 h2; Black: Kg8, Qh4, Ng4, pawns a7 b7 f7 g7 h7.
// Shelter on g1 (166, -11) as in the initial position, the black pawns being unblocked on
// their seventh rank. Danger:
//   zone attackers: knight and queen, 2 * (81 + 10)                       =  182
//   weak squares of the zone: f2 and h2, 185 * 2                          =  370
//   adjacent hits: knight f2 h2, queen f2 h2, 69 * 4                      =  276
//   safe queen checks on f2 and h2 (both also hit by the knight), two     = 1119
//   flank attack e1-h5: e3 e5 f2 h2 g3 h3 g4 g5 h5, twice f2 h2 = 11,
//     3 * 121 / 8                                                          =   45
//   mobility mg: black knight 5 squares 13, queen 9 squares 53; white
//     queen b1-f1 23: 66 - 23                                              =   43
//   shelter 6 * 166 / 8                                                    = -124
//   flank defence f1 h1 f2 g2 h2 e3 f3 g3 h3 e1 g1, 4 * 11                 =  -44
//   constant                                                               =   37
// danger 1904: (1904^2 / 4096, 1904 / 16) = (885, 119), flank attack 8 * 11 mg. The score
// is then far enough from even for the second lazy exit, which comes after the king terms.
TEST(ClassicalTerms, KingDangerUnderAttack) {
  const char* fen = "6k1/pp3ppp/8/8/6nq/8/PP3PPP/Q5K1 w - - 0 1";
  EXPECT_EQ(term(fen, TERM_KING, WHITE, false, EXIT_LAZY_SECOND),
            make_score(166 - 885 - 88, -11 - 119));
}

// Knight on d5 guarded by the e4 pawn, no black pawn can challenge it: outpost (56, 34),
// four squares from its king, 4 * (8, 9).
TEST(ClassicalTerms, KnightOutpost) {
  EXPECT_EQ(term("4k3/8/8/3N4/4P3/8/8/4K3 w - - 0 1", TERM_KNIGHTS, WHITE),
            make_score(56 - 32, 34 - 36));
}

// Bishop pair against bishop and knight: the material entry's 94 goes into both halves.
TEST(ClassicalTerms, ImbalanceInBothHalves) {
  EXPECT_EQ(term("2bnk3/8/8/8/8/8/8/2B1KB2 w - - 0 1", TERM_IMBALANCE, WHITE), make_score(94, 94));
}

// Pawns a2 h2 against g7, kings opposed on the e-file, White a knight up. Complexity:
// 9 (a2 passed) + 12 * 3 + 9 * (0 - 7) + 21 (both flanks) - 110 = -107, so the middle game
// gives up 107 - 50 and the end game 107.
TEST(ClassicalTerms, WinnableShrinksAClearAdvantage) {
  EXPECT_EQ(term("r3k3/6p1/8/8/8/8/P6P/RN2K3 w - - 0 1", TERM_WINNABLE, WHITE),
            make_score(-57, -107));
}

TEST(ClassicalTerms, PinnedKnightHasNoMobility) {
  EXPECT_EQ(term("4k3/p7/8/8/4r3/8/4N2P/4K3 w - - 0 1", TERM_MOBILITY, WHITE), make_score(-62, -81));
}

// The black knight on e4 shields the white king from the rook on e8: a blocker for that king,
// but an enemy piece, so the white bishop's capture square e4 still counts. Bishop d3 sees
// eight squares (63, 65); rook h1 sees h2-h7, g1 and f1 (40, 134).
TEST(ClassicalTerms, EnemyBlockerStaysInTheMobilityArea) {
  const char* fen = "4r2k/7p/8/8/4n3/3B4/P7/4K2R w - - 0 1";
  EXPECT_EQ(term(fen, TERM_MOBILITY, WHITE), make_score(63 + 40, 65 + 134));
}

TEST(ClassicalTerms, RookShutInByItsKing) {
  Score withRight = term("r3k3/p7/8/8/8/8/7P/4K2R w K - 0 1", TERM_ROOKS, WHITE);
  Score without = term("r3k3/p7/8/8/8/8/7P/4K2R w - - 0 1", TERM_ROOKS, WHITE);
  Score open = term("r3k3/p7/8/8/8/8/P7/4K2R w - - 0 1", TERM_ROOKS, WHITE);
  EXPECT_EQ(withRight - open, make_score(-55, -13) - make_score(19, 7) - make_score(29, 20));
  EXPECT_EQ(without - withRight, make_score(-55, -13));
}

TEST(ClassicalTerms, CorneredBishopOnlyInChess960) {
  const char* fen = "r3k3/p7/8/8/8/1N6/1P6/B3K3 w - - 0 1";
  Score normal = term(fen, TERM_BISHOPS, WHITE, false);
  Score chess960 = term(fen, TERM_BISHOPS, WHITE, true);
  EXPECT_EQ(chess960 - normal, make_score(-200, -200));
}

TEST(ClassicalTerms, PassedPawnOnTheThirdRank) {
  EXPECT_EQ(term("n3k3/8/8/8/8/2P5/8/N3K3 w - - 0 1", TERM_PASSED, WHITE), make_score(15 - 22, 31 - 16));
}

TEST(ClassicalTerms, AdvancedPassedPawn) {
  // e5, w = 7: eg 70 + (9 - 10) * 7 - 5 * 7 = 28; the path is attacked beyond e6: k = 9, so
  // (64 + 63, 28 + 63), less the e-file's (33, 24).
  EXPECT_EQ(term("n3k3/8/8/4P3/8/8/8/N3K3 w - - 0 1", TERM_PASSED, WHITE), make_score(94, 67));
}

TEST(ClassicalTerms, NoSpaceInTheEndgame) {
  EXPECT_EQ(term("r3k3/pppp4/8/8/8/8/PPPP4/R3K3 w - - 0 1", TERM_SPACE, WHITE), SCORE_ZERO);
  EXPECT_NE(term(StartFEN, TERM_SPACE, WHITE), SCORE_ZERO);
}

TEST(ClassicalTerms, OppositeBishopsScale) {
  EvalPosition p("4k3/8/8/8/8/8/PP6/2B1Kb2 w - - 0 1");
  evaluate_classical_trace(p.get());
  EXPECT_EQ(evalTrace.scaleFactor, 26);
}

TEST(ClassicalTerms, InitialPositionIsTempoOnly) {
  EvalPosition p;
  EXPECT_EQ(evaluate_classical(p.get()), 28);
  p.set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
  EXPECT_EQ(evaluate_classical(p.get()), 28);
}

TEST(ClassicalTerms, TraceCostsNothingAndMatches) {
  EvalPosition p;
  for (const std::string& fen : bench_fens()) {
    p.set(fen);
    Value traced = evaluate_classical_trace(p.get());
    EXPECT_EQ(traced, evaluate_classical(p.get())) << fen;
    if (evalTrace.exitTaken == EXIT_NONE || evalTrace.exitTaken == EXIT_LAZY_SECOND) {
      // The terms add up to the total.
      Score sum = SCORE_ZERO;
      for (int t = TERM_MATERIAL; t < TERM_TOTAL; t++)
        sum += evalTrace.perColour[t] ? evalTrace.scores[t][WHITE] - evalTrace.scores[t][BLACK]
                                      : evalTrace.scores[t][WHITE];
      EXPECT_EQ(sum, evalTrace.scores[TERM_TOTAL][WHITE]) << fen;
    }
  }
}

TEST(ClassicalTerms, ContemptIsPartOfTheScore) {
  EvalPosition p("r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16");
  Value v0 = evaluate_classical(p.get());
  p->contempt = make_score(64, 64);
  EXPECT_GT(evaluate_classical(p.get()), v0);
}

}  // namespace
