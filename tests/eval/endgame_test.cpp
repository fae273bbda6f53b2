// The specialised endgame functions: their edge cases and known results of theory.
#include <gtest/gtest.h>

#include "eval/bitbase.h"
#include "eval/endgame.h"
#include "eval/evaluate.h"
#include "eval_fixture.h"

namespace {

int run(EndgameFunc f, const char* fen, Color strong) {
  EvalPosition p(fen);
  return f(p.get(), strong);
}

TEST(Endgame, Tables) {
  EXPECT_EQ(PushToEdges[SQ_A1], 90);
  EXPECT_EQ(PushToEdges[SQ_H8], 90);
  EXPECT_EQ(PushToEdges[SQ_D4], 90 - 31 - 31);
  EXPECT_EQ(PushToEdges[SQ_B1], 90 - 3);
  EXPECT_EQ(PushToCorners[SQ_A1], 2940);
  EXPECT_EQ(PushToCorners[SQ_H8], 2940);
  EXPECT_EQ(PushToCorners[SQ_A8], 0);
  EXPECT_EQ(PushToCorners[SQ_H1], 0);
  EXPECT_EQ(endgame_funcs[0], nullptr);
  EXPECT_EQ(endgame_funcs[EVAL_KXK], &EvaluateKXK);
  EXPECT_EQ(endgame_funcs[SCALE_KPKP], &ScaleKPKP);
}

TEST(Endgame, KPKUsesTheNormalisedBitbase) {
  // Pawn on e5 is probed as d5 after the file flip.
  int v = run(EvaluateKPK, "4k3/8/8/4P3/4K3/8/8/8 w - - 0 1", WHITE);
  int expected = bitbases_probe(SQ_D4, SQ_D5, SQ_D8, WHITE) ? VALUE_KNOWN_WIN + 208 + 4 : 0;
  EXPECT_EQ(v, expected);
  // King on the sixth ahead of its pawn wins, with either side to move and either colour.
  EXPECT_EQ(run(EvaluateKPK, "4k3/8/4K3/4P3/8/8/8/8 b - - 0 1", WHITE),
            -(VALUE_KNOWN_WIN + 208 + 4));
  EXPECT_EQ(run(EvaluateKPK, "8/8/8/8/4p3/4k3/8/4K3 b - - 0 1", BLACK), VALUE_KNOWN_WIN + 208 + 4);
  // Rook pawn with the defender in the corner.
  EXPECT_EQ(run(EvaluateKPK, "k7/8/K7/P7/8/8/8/8 w - - 0 1", WHITE), 0);
}

TEST(Endgame, KNNKIsAlwaysDrawn) {
  EXPECT_EQ(run(EvaluateKNNK, "8/8/8/4k3/8/8/8/1N2K1N1 w - - 0 1", WHITE), 0);
  EXPECT_EQ(run(EvaluateKNNK, "7k/8/5NKN/8/8/8/8/8 b - - 0 1", WHITE), 0);
}

TEST(Endgame, KXK) {
  // Lone king stalemated and to move.
  EXPECT_EQ(run(EvaluateKXK, "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", WHITE), 0);
  // With a move left it is a win, bounded by the static-evaluation limit.
  int v = run(EvaluateKXK, "7k/8/5QK1/8/8/8/8/8 b - - 0 1", WHITE);
  EXPECT_LT(v, -VALUE_KNOWN_WIN);
  EXPECT_EQ(run(EvaluateKXK, "k7/8/8/8/8/8/QQQQQQQQ/QQQQQQQK w - - 0 1", WHITE), 31507);
  // A mated lone king is no stalemate.
  EXPECT_LT(run(EvaluateKXK, "7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", WHITE), -VALUE_KNOWN_WIN);
  // Black as the strong side, white to move: from White's point of view a loss.
  EXPECT_LT(run(EvaluateKXK, "8/8/8/3k4/8/8/8/r3K3 w - - 0 1", BLACK), -VALUE_KNOWN_WIN);
  // Two same-coloured bishops cannot mate: no known-win bonus.
  int bishops = run(EvaluateKXK, "8/8/8/3k4/8/B3B3/8/2B1K3 w - - 0 1", WHITE);
  EXPECT_GT(bishops, 0);
  EXPECT_LT(bishops, VALUE_KNOWN_WIN);
}

TEST(Endgame, KBNKDrivesToTheBishopsCorner) {
  // Dark-squared bishop on c1: corners a1 and h8 score 2940 more than a8 and h1.
  int a1 = run(EvaluateKBNK, "8/8/8/8/3K4/8/8/k1BN4 w - - 0 1", WHITE);
  int h8 = run(EvaluateKBNK, "7k/8/8/8/3K4/8/8/2BN4 w - - 0 1", WHITE);
  int a8 = run(EvaluateKBNK, "k7/8/8/8/3K4/8/8/2BN4 w - - 0 1", WHITE);
  EXPECT_EQ(a1, VALUE_KNOWN_WIN + 3520 + 80 + 2940);  // distance d4-a1 = 3
  EXPECT_EQ(h8, VALUE_KNOWN_WIN + 3520 + 60 + 2940);  // distance d4-h8 = 4
  EXPECT_EQ(a8, VALUE_KNOWN_WIN + 3520 + 60);
  // A light-squared bishop (d1) prefers a8 and h1.
  int lightA8 = run(EvaluateKBNK, "k7/8/8/8/3K4/8/8/2NB4 w - - 0 1", WHITE);
  EXPECT_EQ(lightA8, VALUE_KNOWN_WIN + 3520 + 60 + 2940);
}

TEST(Endgame, KQKP) {
  // Bishop-file pawn on the seventh with its king beside it: only the closeness term.
  EXPECT_EQ(run(EvaluateKQKP, "8/8/8/8/8/8/2p5/1k2K1Q1 w - - 0 1", WHITE), 80);
  // A centre pawn gets the queen's material edge.
  EXPECT_EQ(run(EvaluateKQKP, "8/8/8/8/8/8/3p4/2k1K1Q1 w - - 0 1", WHITE), 100 + 2474);
  // Rook pawn not yet on the seventh: a win.
  EXPECT_EQ(run(EvaluateKQKP, "8/8/8/8/8/p7/1k6/4K1Q1 b - - 0 1", WHITE), -(80 + 2474));
}

TEST(Endgame, KRKPWinsAndDraws) {
  // Pawn far from its king: a plain win.
  int won = run(EvaluateKRKP, "k7/8/8/4p3/8/3K4/8/7R w - - 0 1", WHITE);
  EXPECT_EQ(won, 1380 - 2);
  // Pawn on the seventh with its king beside it, the rook's king far away: drawish.
  int drawn = run(EvaluateKRKP, "K6R/8/8/8/8/8/3kp3/8 w - - 0 1", WHITE);
  EXPECT_EQ(drawn, 80 - 8 * 6);
  // The attacking king in front of the pawn.
  EXPECT_EQ(run(EvaluateKRKP, "8/8/8/4p3/8/8/6k1/4K2R b - - 0 1", WHITE), -(1380 - 4));
  // The same for Black as the strong side (flipped board).
  EXPECT_EQ(run(EvaluateKRKP, "7r/8/3k4/8/4P3/8/8/K7 b - - 0 1", BLACK), 1380 - 2);
}

TEST(Endgame, KRKBAndKRKNAndKQKR) {
  EXPECT_EQ(run(EvaluateKRKB, "7k/8/8/8/8/8/b7/4K2R w - - 0 1", WHITE), 90);
  EXPECT_EQ(run(EvaluateKRKN, "7k/8/8/8/8/8/n7/4K2R w - - 0 1", WHITE), 90 + 120);
  EXPECT_EQ(run(EvaluateKQKR, "7k/8/8/8/8/8/r7/4K2Q b - - 0 1", WHITE), -(1302 + 90 + 0));
}

TEST(Endgame, ScaleKRPKR) {
  // Third-rank defence: the defending rook on the sixth, king on the queening square.
  EXPECT_EQ(run(ScaleKRPKR, "4k3/8/r7/4P3/4K3/8/8/R7 w - - 0 1", WHITE), 0);
  // Defending king in front of the pawn, attacking king far away.
  EXPECT_EQ(run(ScaleKRPKR, "7K/8/8/8/8/3k4/3P4/r5R1 b - - 0 1", WHITE), 0);
  // Pawn on the seventh with the rook behind it and the defending king cut off.
  EXPECT_EQ(run(ScaleKRPKR, "2K5/3P2k1/8/8/8/8/8/r2R4 w - - 0 1", WHITE), 126);
  // Black as the strong side gives the same answer on the mirrored board.
  EXPECT_EQ(run(ScaleKRPKR, mirror_fen("2K5/3P2k1/8/8/8/8/8/r2R4 w - - 0 1").c_str(), BLACK), 126);
}

TEST(Endgame, ScaleKBPKBAndKBPKN) {
  // Opposite-coloured bishops.
  EXPECT_EQ(run(ScaleKBPKB, "8/8/3k4/8/3P4/8/b7/2B1K3 w - - 0 1", WHITE), 0);
  // Same colours, king not in front: no verdict.
  EXPECT_EQ(run(ScaleKBPKB, "8/8/8/6k1/3P4/8/1b6/2B1K3 w - - 0 1", WHITE), SCALE_NONE);
  // Same colours, the defending king in front of the pawn on its sixth rank: a blockade even on
  // the bishop's colour.
  EXPECT_EQ(run(ScaleKBPKB, "5b2/8/3k4/8/3P4/8/3B4/4K3 w - - 0 1", WHITE), 0);
  // One rank further up, on the bishop's colour, the king can be driven away.
  EXPECT_EQ(run(ScaleKBPKB, "3k1b2/8/8/8/3P4/8/3B4/4K3 w - - 0 1", WHITE), SCALE_NONE);
  // Defending king in front of the pawn on a square the bishop cannot attack.
  EXPECT_EQ(run(ScaleKBPKN, "8/3k4/8/8/3P4/8/n7/2B1K3 w - - 0 1", WHITE), 0);
  EXPECT_EQ(run(ScaleKBPKN, "8/8/8/6k1/3P4/8/n7/2B1K3 w - - 0 1", WHITE), SCALE_NONE);
}

TEST(Endgame, ScaleKBPsKAndKPsK) {
  // Rook pawn with the wrong bishop and the king in the corner.
  EXPECT_EQ(run(ScaleKBPsK, "k7/8/8/P7/8/8/8/4K1B1 w - - 0 1", WHITE), 0);
  // The right bishop: no verdict.
  EXPECT_EQ(run(ScaleKBPsK, "k7/8/8/P7/8/8/8/4KB2 w - - 0 1", WHITE), SCALE_NONE);
  // Pawns on a5 and a6 against the king on a8.
  EXPECT_EQ(run(ScaleKPsK, "k7/8/P7/P7/8/8/8/4K3 w - - 0 1", WHITE), 0);
  EXPECT_EQ(run(ScaleKPsK, "k7/8/P7/1P6/8/8/8/4K3 w - - 0 1", WHITE), SCALE_NONE);
}

TEST(Endgame, ScaleKPKPFollowsTheBitbase) {
  // Without Black's pawn White's rook pawn does not win: draw.
  EXPECT_EQ(run(ScaleKPKP, "k7/7p/K7/P7/8/8/8/8 w - - 0 1", WHITE), 0);
  // King on the sixth ahead of its pawn wins: no verdict, the evaluation stands.
  EXPECT_EQ(run(ScaleKPKP, "3k4/7p/3K4/3P4/8/8/8/8 b - - 0 1", WHITE), SCALE_NONE);
  // Pawn on the fifth or beyond, not a rook pawn: no verdict without probing.
  EXPECT_EQ(run(ScaleKPKP, "8/8/8/3P4/8/8/k6p/6K1 w - - 0 1", WHITE), SCALE_NONE);
}

TEST(Endgame, ScaleKQKRPsFortress) {
  // Rook on the third rank defended by a pawn next to the king.
  EXPECT_EQ(run(ScaleKQKRPs, "8/8/8/3Q4/8/4r3/5p2/5k1K w - - 0 1", WHITE), SCALE_NONE);
  EXPECT_EQ(run(ScaleKQKRPs, "8/5k2/4p3/3r4/8/8/8/Q3K3 w - - 0 1", WHITE), SCALE_NONE);
  EXPECT_EQ(run(ScaleKQKRPs, "8/5kp1/5r2/8/3K4/8/8/Q7 w - - 0 1", WHITE), 0);
}

// The classical evaluation answers with the function of its material and nothing else.
TEST(Endgame, SpecialisedFunctionReplacesTheEvaluation) {
  EvalPosition p("8/8/8/4k3/8/8/8/R3K3 w - - 0 1");
  p->contempt = make_score(50, 50);
  EXPECT_EQ(evaluate_classical(p.get()), EvaluateKXK(p.get(), WHITE));
  EvalPosition q("8/8/8/4k3/8/8/8/1N2K1N1 b - - 0 1");
  EXPECT_EQ(evaluate_classical(q.get()), 0);
}

}  // namespace
