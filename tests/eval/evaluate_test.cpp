// The evaluation entry and the classical evaluation's terms and exits.
#include <gtest/gtest.h>

#include <climits>
#include <iterator>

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
      EVAL_HYBRID, 0, 0,
      [&] {
        called = true;
        return 0;
      },
      [] { return 0; });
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

// A network file with extreme weights can give any 32-bit output; its value divided by 16 and
// scaled must still be damped and clamped without overflow and without turning the sign.
TEST(EvaluateEntry, ExtremeNetworkOutputsStayInRange) {
  for (int raw : {INT32_MAX / 16, INT32_MIN / 16, 30000000, -30000000})
    for (int rule50 : {0, 1, 50, 99})
      for (int mode : {EVAL_PURE, EVAL_HYBRID}) {
        Value v = in_mode(mode, rule50, 0, 0, raw);
        EXPECT_EQ(v, raw > 0 ? 31507 : -31507) << raw << " " << rule50 << " " << mode;
      }
  EXPECT_EQ(in_mode(EVAL_PURE, 100, 0, 0, INT32_MAX / 16), 0);
  // Hybrid mode with an unbalanced position whose classical value does not stand.
  EXPECT_EQ(in_mode(EVAL_HYBRID, 3, 5000, 10, INT32_MIN / 16), -31507);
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

Score term(const char* fen, int t, Color c, bool chess960 = false) {
  EvalPosition p(fen, chess960);
  evaluate_classical_trace(p.get());
  EXPECT_EQ(evalTrace.exitTaken, EXIT_NONE) << fen;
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

// One term of White's from the trace. Threats and space come after the second lazy exit;
// the other terms are complete before it.
struct TermCase {
  const char* fen;
  int term;
  Score white;
};

void expect_terms(const TermCase* begin, const TermCase* end) {
  for (const TermCase* c = begin; c < end; c++) {
    EvalPosition p(c->fen);
    evaluate_classical_trace(p.get());
    bool late = c->term == TERM_THREATS || c->term == TERM_SPACE;
    EXPECT_TRUE(evalTrace.exitTaken == EXIT_NONE ||
                (!late && evalTrace.exitTaken == EXIT_LAZY_SECOND))
        << c->fen << " exit " << evalTrace.exitTaken;
    EXPECT_EQ(evalTrace.scores[c->term][WHITE], c->white) << c->fen << " term " << c->term;
  }
}

TEST(ClassicalTerms, KingSafetyUnderAttack) {
  const TermCase cases[] = {
      // Kg1 Qa1 Pa2 b2 f2 g2 h2 against Kg8 Qh4 Ng4 Pa7 b7 f7 g7 h7. Shelter on g1 (166, -11),
      // as in the initial position. Danger: zone attackers knight and queen 2 * (81 + 10) = 182;
      // weak zone squares f2 h2 185 * 2 = 370; adjacent hits (knight f2 h2, queen f2 h2)
      // 69 * 4 = 276; safe queen checks on f2 and h2 (also hit by the knight) 1119; flank
      // attack e1-h5 (e3 e5 f2 h2 g3 h3 g4 g5 h5, f2 h2 twice) 11: 3 * 121 / 8 = 45; mobility
      // mg (knight 5 squares 13, queen 9 squares 53, White's queen b1-f1 23) 66 - 23 = 43;
      // shelter -6 * 166 / 8 = -124; flank defence (f1 h1 f2 g2 h2 e3 f3 g3 h3 e1 g1)
      // -4 * 11 = -44; constant 37. Danger 1904: (1904^2 / 4096, 1904 / 16) = (885, 119);
      // flank attack 8 * 11.
      {"6k1/pp3ppp/8/8/6nq/8/PP3PPP/Q5K1 w - - 0 1", TERM_KING,
       make_score(166 - 885 - 88, -11 - 119)},
      // The same with Bc5 for the knight and Nb1 for balance. The bishop makes f2 a blocker
      // (98) and an unsafe bishop check (148), since f2 is a queen check already. Zone
      // attackers 2 * (52 + 10) = 124; weak zone f2 h2 370; adjacent hits (bishop f2, queen f2
      // h2) 69 * 3 = 207; one safe queen check, f2 (h2 is hit only once), 772; flank attack
      // (e3 f2 h5 h3 h2 g4 f4 e4 g5 g3, f2 twice) 11: 45; mobility mg (bishop 7 squares 63,
      // queen 15 squares 67; knight 3 squares -4, queen 1 square -12) 130 + 16 = 146;
      // shelter -124; flank defence (f1 h1 f2 g2 h2 e3 f3 g3 h3) -36; 37. Danger 1787:
      // (779, 111).
      {"6k1/pp3ppp/8/2b5/7q/8/PP3PPP/QN4K1 w - - 0 1", TERM_KING,
       make_score(166 - 779 - 88, -11 - 111)},
      // No pawns at all: the e4 shelter is 5 - 39 + 15 - 39 + 15 - 10 + 6 = -47 with the
      // pawn distance 6 (-96 eg), the flank lacks pawns (17, 95), the knight hits c4 d3 f3 of
      // the flank (8 * 3). Without a queen the danger stays below 100.
      {"4k3/8/8/4n3/4K3/8/8/8 w - - 0 1", TERM_KING, make_score(-47 - 17 - 24, 5 - 96 - 95)},
  };
  expect_terms(std::begin(cases), std::end(cases));
}

TEST(ClassicalTerms, Pieces) {
  const TermCase cases[] = {
      // Bb2 behind its own Nd4: the long diagonal through pawns only covers d4 and e5 (45, 0)
      // and reaches the king zone at f6 while its real attacks do not (24, 0); x-ray on g7
      // (-4, -5); two own pawns on dark squares, b2 unprotected: (-3, -7) * 2 * 1; five
      // squares from its king (-6, -9) * 5.
      {"1nb3k1/5ppp/8/8/3N4/8/1B3PPP/6K1 w - - 0 1", TERM_BISHOPS,
       make_score(45 + 24 - 4 - 6 - 30, -5 - 14 - 45)},
      // ... and Nd4 has no outpost in reach: only its distance to the king, 3 * (-8, -9).
      {"1nb3k1/5ppp/8/8/3N4/8/1B3PPP/6K1 w - - 0 1", TERM_KNIGHTS, make_score(-24, -27)},
      // Ne4 behind the e5 pawn (18, 3) can reach the outpost c5 (31, 22); 3 * (-8, -9).
      {"6k1/5ppp/8/4p3/3PN3/8/5PPP/6K1 w - - 0 1", TERM_KNIGHTS,
       make_score(31 + 18 - 24, 22 + 3 - 27)},
      // Nb5 on a wing outpost, attacking nothing, one target on its half: (-7, 36);
      // 5 * (-8, -9).
      {"3r2k1/5ppp/8/1N6/P7/8/5PPP/6K1 w - - 0 1", TERM_KNIGHTS, make_score(-7 - 40, 36 - 45)},
      // Nd5 guarded by e4, no black pawn can challenge it: outpost (56, 34); 4 * (-8, -9).
      {"4k3/8/8/3N4/4P3/8/8/4K3 w - - 0 1", TERM_KNIGHTS, make_score(56 - 32, 34 - 36)},
      // Rd1 on a half-open file with the black queen (19, 7) + (6, 11); Rf1 on the file of the
      // king zone but blocked by f2 (16, 0), with five squares not shut in.
      {"3q2k1/5ppp/3p4/8/8/8/5PPP/3R1RK1 w - - 0 1", TERM_ROOKS, make_score(19 + 6 + 16, 7 + 11)},
      // Qd1 with Nd4 between it and the rook d8.
      {"r1br2k1/5ppp/8/8/3N4/8/5PPP/3Q2K1 w - - 0 1", TERM_QUEENS, make_score(-56, -15)},
  };
  expect_terms(std::begin(cases), std::end(cases));
}

TEST(ClassicalTerms, Threats) {
  const TermCase cases[] = {
      // The king attacks the undefended knight (24, 89), which hangs (69, 36); d3 and f3 are
      // attacked by both sides (7, 7) * 2.
      {"4k3/8/8/4n3/4K3/8/8/8 w - - 0 1", TERM_THREATS, make_score(24 + 69 + 14, 89 + 36 + 14)},
      // e3-e4 would attack the knight (48, 39); f4 is attacked by both sides (7, 7).
      {"4k3/8/8/3n4/8/4P3/8/4K3 w - - 0 1", TERM_THREATS, make_score(48 + 7, 39 + 7)},
      // Ng2 can reach e3 and f4, safe squares a knight's move from the queen d5: 2 * (16, 11)
      // with a queen of our own; the queen attacks d1, g2, a2 and b3, all of them ours too:
      // (7, 7) * 4.
      {"6k1/5ppp/8/3q4/8/8/PP4N1/Q5K1 w - - 0 1", TERM_THREATS, make_score(32 + 28, 22 + 28)},
      // Rd1 and the e4 pawn both hit d5, a safe square on the queen's rank: 2 * (60, 18)
      // without a queen of our own; the queen attacks h1, h2, d5 and f5, all of them ours too.
      {"6k1/5ppp/8/7q/4P3/8/P7/RN1R2K1 w - - 0 1", TERM_THREATS, make_score(120 + 28, 36 + 28)},
      // The knight d5, protected only by its queen (14, 0), attacked by a safe pawn (173, 94);
      // d5 and c3 are attacked by both sides.
      {"3q2k1/5ppp/8/3n4/4P3/N7/PP6/Q5K1 w - - 0 1", TERM_THREATS,
       make_score(173 + 14 + 14, 94 + 14)},
  };
  expect_terms(std::begin(cases), std::end(cases));
}

TEST(ClassicalTerms, PassedPawns) {
  const TermCase cases[] = {
      // e6, w = 12: eg 177 + (19 - 10) * 12 - 5 * 12; nothing of Black's reaches the path (35),
      // the rook e1 is behind it (5): 40 * 12 in both halves, less the e-file's (33, 24).
      {"k7/8/4P3/8/8/8/6K1/n3R3 w - - 0 1", TERM_PASSED,
       make_score(171 + 480 - 33, 177 + 108 - 60 + 480 - 24)},
      // The knight b6 covers d7 beside the path only (20), no support.
      {"k7/8/1n2P3/8/8/8/6K1/7R w - - 0 1", TERM_PASSED,
       make_score(171 + 240 - 33, 177 + 108 - 60 + 240 - 24)},
  };
  expect_terms(std::begin(cases), std::end(cases));
}

TEST(ClassicalTerms, WinnableInPositions) {
  const TermCase cases[] = {
      // Pawns a2 h2 against g7, kings opposed on the e-file, White a knight up. Complexity
      // 9 (a2 passed) + 12 * 3 + 9 * (0 - 7) + 21 (both flanks) - 110 = -107: the middle game
      // gives up 107 - 50, the end game 107.
      {"r3k3/6p1/8/8/8/8/P6P/RN2K3 w - - 0 1", TERM_WINNABLE, make_score(-57, -107)},
      // Pawn ending, one flank, the white king on the fifth rank facing its opponent.
      // Complexity 9 (f4 passed with its phalanx) + 12 * 3 + 9 * (0 - 2) + 24 (infiltration)
      // + 51 (no pieces) - 43 (kings face each other on one flank) - 110 = -51.
      {"8/4k3/6p1/4K3/5PP1/8/8/8 w - - 0 1", TERM_WINNABLE, make_score(-1, -51)},
  };
  expect_terms(std::begin(cases), std::end(cases));
}

// Bishop pair against bishop and knight: the material entry's 94 goes into both halves.
TEST(ClassicalTerms, ImbalanceInBothHalves) {
  const TermCase c = {"2bnk3/8/8/8/8/8/8/2B1KB2 w - - 0 1", TERM_IMBALANCE, make_score(94, 94)};
  expect_terms(&c, &c + 1);
}

struct ScaleCase {
  const char* fen;
  int sf;
};

// The scale factors of the classical evaluation itself, for White as the stronger side.
TEST(ClassicalTerms, ScaleFactorRules) {
  const ScaleCase cases[] = {
      {"4k3/8/8/8/8/8/PP6/2B1Kb2 w - - 0 1", 26},        // bishops only: 18 + 4 * 2 passed
      {"3r2k1/p2b4/8/8/8/8/PP6/2BR2K1 w - - 0 1", 37},   // with rooks: 22 + 3 * 5 pieces
      {"r5k1/6pp/8/8/8/8/5PPP/R5K1 w - - 0 1", 36},      // rooks, one wing, king by its pawns
      {"3r2k1/pp6/2n5/8/8/8/PPP5/3Q2K1 w - - 0 1", 40},  // lone queen: 37 + 3 * 1 minor
      {"6k1/7p/2n5/8/8/8/6PP/3R2K1 w - - 0 1", 50},      // otherwise 36 + 7 * 2 pawns
  };
  for (const ScaleCase& c : cases) {
    EvalPosition p(c.fen);
    evaluate_classical_trace(p.get());
    ASSERT_GT(eg_value(evalTrace.scores[TERM_TOTAL][WHITE]), 0) << c.fen;
    EXPECT_EQ(evalTrace.scaleFactor, c.sf) << c.fen;
  }
}

TEST(ClassicalTerms, PinnedKnightHasNoMobility) {
  EXPECT_EQ(term("4k3/p7/8/8/4r3/8/4N2P/4K3 w - - 0 1", TERM_MOBILITY, WHITE),
            make_score(-62, -81));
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
  EXPECT_EQ(term("n3k3/8/8/8/8/2P5/8/N3K3 w - - 0 1", TERM_PASSED, WHITE),
            make_score(15 - 22, 31 - 16));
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
