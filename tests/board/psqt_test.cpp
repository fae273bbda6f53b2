// Piece values and piece-square tables as built at start-up.
#include <gtest/gtest.h>

#include "board/psqt.h"

namespace {

TEST(Psqt, BlackEntriesMirrorWhiteAndNonPiecesAreZero) {
  // s ^ 56 flips the rank and keeps the file, so a white pawn on h7 pairs with a black one on h2.
  // The negation covers the middlegame and endgame parts together.
  for (PieceType pt = PAWN; pt <= KING; pt++)
    for (Square s = 0; s < 64; s++)
      ASSERT_EQ(psqt[make_piece(BLACK, pt)][s ^ 56], -psqt[make_piece(WHITE, pt)][s])
          << "piece kind " << pt << " square " << s;
  // These codes lie just outside each colour's pawn-to-king range; 0 is also what an empty square
  // holds.
  for (int pc : {0, 7, 8, 15}) {
    EXPECT_EQ(PieceValue[MG][pc], 0);
    EXPECT_EQ(PieceValue[EG][pc], 0);
    EXPECT_EQ(NonPawnPieceValue[pc], 0u);
    for (Square s = 0; s < 64; s++) ASSERT_EQ(psqt[pc][s], 0) << "code " << pc;
  }
}

TEST(Psqt, PieceValuesForBothColours) {
  // Indexed by piece kind, so the leading 0 is a filler and the last is the king. Unlike psqt
  // entries, these values are positive for both colours.
  const int mg[] = {0, 126, 781, 825, 1276, 2538, 0};
  const int eg[] = {0, 208, 854, 915, 1380, 2682, 0};
  for (PieceType pt = PAWN; pt <= KING; pt++)
    for (Color c : {WHITE, BLACK}) {
      EXPECT_EQ(PieceValue[MG][make_piece(c, pt)], mg[pt]);
      EXPECT_EQ(PieceValue[EG][make_piece(c, pt)], eg[pt]);
    }
  EXPECT_EQ(NonPawnPieceValue[W_ROOK], 1276u);
  // Black's material sits in the upper 16 bits, so one sum carries both sides: each starts with 2
  // * 781 + 2 * 825 + 2 * 1276 + 2538 = 8302.
  EXPECT_EQ(NonPawnPieceValue[B_ROOK], 1276u << 16);
  EXPECT_EQ(NonPawnPieceValue[W_PAWN] | NonPawnPieceValue[B_PAWN], 0u);
  EXPECT_EQ(NonPawnPieceValue[W_KING] | NonPawnPieceValue[B_KING], 0u);
}

// Expected scores are from White's point of view, so black pieces have their signs reversed.
struct Entry {
  Piece pc;
  Square s;
  int mg, eg;
};

TEST(Psqt, MaterialPlusBonus) {
  const Entry cases[] = {
      {W_KNIGHT, SQ_A1, 781 - 175, 854 - 96},
      {B_KNIGHT, SQ_A8, -(781 - 175), -(854 - 96)},
      {W_KNIGHT, SQ_H1, 781 - 175, 854 - 96},  // pieces are symmetric between the wings
      {W_KING, SQ_G1, 327, 45},                // kings carry no material
      {W_KING, SQ_D8, -1, 78},
      {W_BISHOP, SQ_E4, 825 + 39, 915 + 17},
      {W_ROOK, SQ_C7, 1276 + 16, 1380 + 20},
      {W_QUEEN, SQ_H1, 2538 + 3, 2682 - 69},
      // Pawns are not mirrored between the wings.
      {W_PAWN, SQ_E4, 126 + 40, 208 - 13},
      {W_PAWN, SQ_D4, 126 + 20, 208 - 4},
      {W_PAWN, SQ_H7, 126 - 8, 208 + 7},
      {B_PAWN, SQ_H2, -(126 - 8), -(208 + 7)},
  };
  for (const Entry& c : cases) {
    // The two halves are read separately because they share one packed entry: the black knight on
    // a8 must give -606 and -758, with no borrow leaking from one into the other.
    EXPECT_EQ(mg_value(psqt[c.pc][c.s]), c.mg) << "piece " << int(c.pc) << " square " << c.s;
    EXPECT_EQ(eg_value(psqt[c.pc][c.s]), c.eg) << "piece " << int(c.pc) << " square " << c.s;
  }
}

}  // namespace
