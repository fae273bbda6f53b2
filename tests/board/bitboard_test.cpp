/*
 * Checks the board's attack, line and distance tables against small hand-listed square sets, then
 * compares the magic lookups with sliding_attack. The first two tests favour corners and edges,
 * where a wrapped file or rank would show up. The last one covers each square and each blocker set
 * inside its masks.
 */
#include <gtest/gtest.h>

#include <initializer_list>

#include "board/bitboard.h"

namespace {

Bitboard squares(std::initializer_list<Square> list) {
  Bitboard b = 0;
  for (Square s : list) b |= SquareBB[s];
  return b;
}

TEST(Bitboards, AttackTables) {
  EXPECT_EQ(popcount(rook_attacks(SQ_A1, 0)), 14);
  EXPECT_EQ(popcount(bishop_attacks(SQ_D4, 0)), 13);
  // The rook's 14 squares plus the bishop's 13, which never overlap.
  EXPECT_EQ(popcount(queen_attacks(SQ_D4, 0)), 27);
  EXPECT_EQ(PseudoAttacks[KNIGHT][SQ_A1], squares({SQ_B3, SQ_C2}));
  EXPECT_EQ(PseudoAttacks[KING][SQ_H8], squares({SQ_G8, SQ_G7, SQ_H7}));
  EXPECT_EQ(PawnAttacks[WHITE][SQ_A2], squares({SQ_B3}));
  EXPECT_EQ(PawnAttacks[BLACK][SQ_H7], squares({SQ_G6}));
  EXPECT_EQ(PawnAttacks[WHITE][SQ_E8], 0u);
  EXPECT_EQ(PawnAttacks[BLACK][SQ_E1], 0u);
  // A blocker on the first square of a ray: exactly that square in that direction.
  EXPECT_EQ(rook_attacks(SQ_A1, squares({SQ_A2, SQ_B1})), squares({SQ_A2, SQ_B1}));
}

TEST(Bitboards, LinesAndDistances) {
  EXPECT_EQ(BetweenBB[SQ_A1][SQ_H8], squares({SQ_B2, SQ_C3, SQ_D4, SQ_E5, SQ_F6, SQ_G7}));
  EXPECT_EQ(BetweenBB[SQ_A1][SQ_B2], 0u);
  EXPECT_EQ(BetweenBB[SQ_A1][SQ_B3], 0u);
  // A line runs through both squares to the board's edges, here the whole a1-h8 diagonal, while
  // BetweenBB excludes its end squares.
  EXPECT_EQ(LineBB[SQ_B2][SQ_C3], 0x8040201008040201ULL);
  EXPECT_EQ(LineBB[SQ_A1][SQ_B3], 0u);
  EXPECT_EQ(LineBB[SQ_A4][SQ_D4], Rank4BB);
  EXPECT_EQ(DistanceRingBB[SQ_E4][1], PseudoAttacks[KING][SQ_E4]);
  for (Square s = 0; s < 64; s++) EXPECT_EQ(DistanceRingBB[s][0], 0u);
  EXPECT_EQ(SquareDistance[SQ_A1][SQ_H8], 7);
  // Distance counts king steps, the larger of the file and rank differences: max(1, 2) = 2.
  EXPECT_EQ(SquareDistance[SQ_B1][SQ_C3], 2);
  EXPECT_EQ(ForwardRanksBB[WHITE][RANK_8], 0u);
  EXPECT_EQ(ForwardRanksBB[BLACK][RANK_1], 0u);
  EXPECT_EQ(ForwardFileBB[WHITE][SQ_E6], squares({SQ_E7, SQ_E8}));
  EXPECT_EQ(PawnAttackSpan[BLACK][SQ_A3], squares({SQ_B2, SQ_B1}));
  EXPECT_EQ(PassedPawnSpan[WHITE][SQ_H6], squares({SQ_H7, SQ_H8, SQ_G7, SQ_G8}));
}

// Every subset of every mask, looked up through the magic index, gives the slow attack set.
TEST(Bitboards, MagicLookupMatchesSlidingAttackForEverySubset) {
  for (Square s = 0; s < 64; s++) {
    Bitboard b = 0;
    // The empty set is both the first subset tested and the sign that all have been visited, hence
    // do-while. It also leaves b at 0 for the bishop loop.
    do {
      ASSERT_EQ(rook_attacks(s, b), sliding_attack(RookDeltas, s, b)) << s;
      // Subtracting the mask and masking again steps to the next subset: for mask 101 in binary, b
      // goes 000, 001, 100, 101 and back to 000.
      b = (b - RookMasks[s]) & RookMasks[s];
    } while (b);
    do {
      ASSERT_EQ(bishop_attacks(s, b), sliding_attack(BishopDeltas, s, b)) << s;
      b = (b - BishopMasks[s]) & BishopMasks[s];
    } while (b);
  }
}

}  // namespace
