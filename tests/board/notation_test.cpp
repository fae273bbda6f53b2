/*
 * Checks the conversions between engine values and UCI text: scores, moves and squares written
 * into a caller's buffer, and decimal text read back as integers. The writers' results are
 * compared directly as strings, so they must return terminated text. Most cases sit at a boundary,
 * such as the last centipawn score before mate scores begin or numbers too large for their type.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "board/notation.h"

// Centipawns are v * 100 / 208 cut towards zero, so -100 gives -48. From 31754 up a score is a
// mate, 32000 - v plies away, shown in full moves rounded up: 31997 is 3 plies, hence mate 2.
TEST(UciValue, CentipawnsAndMateDistances) {
  struct Case {
    Value v;
    const char* text;
  } cases[] = {
      {0, "cp 0"},           {208, "cp 100"},       {-100, "cp -48"},   {-208, "cp -100"},
      {31753, "cp 15265"},   {-31753, "cp -15265"}, {31999, "mate 1"},  {31998, "mate 1"},
      {31997, "mate 2"},     {31754, "mate 123"},   {-32000, "mate 0"}, {-31998, "mate -1"},
      {-31754, "mate -123"},
  };
  for (const Case& c : cases) {
    char buffer[20];
    EXPECT_STREQ(uci_value(buffer, c.v), c.text) << "value " << c.v;
  }
}

TEST(UciMove, SpecialMovesAndPromotions) {
  char buffer[8];
  EXPECT_STREQ(uci_move(buffer, MOVE_NONE, false), "(none)");
  EXPECT_STREQ(uci_move(buffer, MOVE_NULL, false), "0000");
  EXPECT_STREQ(uci_move(buffer, make_move(SQ_E2, SQ_E4), false), "e2e4");
  EXPECT_STREQ(uci_move(buffer, make_promotion(SQ_A7, SQ_A8, KNIGHT), false), "a7a8n");
  EXPECT_STREQ(uci_move(buffer, make_promotion(SQ_B2, SQ_A1, QUEEN), false), "b2a1q");
  EXPECT_STREQ(uci_move(buffer, make_promotion(SQ_H7, SQ_H8, ROOK), true), "h7h8r");
  EXPECT_STREQ(uci_move(buffer, make_promotion(SQ_C2, SQ_C1, BISHOP), true), "c2c1b");
  // Castling is stored as king takes own rook.
  EXPECT_STREQ(uci_move(buffer, make_special(CASTLING, SQ_E1, SQ_H1), false), "e1g1");
  EXPECT_STREQ(uci_move(buffer, make_special(CASTLING, SQ_E8, SQ_A8), false), "e8c8");
  EXPECT_STREQ(uci_move(buffer, make_special(CASTLING, SQ_E1, SQ_H1), true), "e1h1");
  EXPECT_STREQ(uci_move(buffer, make_special(CASTLING, SQ_B1, SQ_A1), true), "b1a1");
  // With the flag false the king's target depends on the side the rook stands on: a rook on a1
  // left of the king on b1 means the c-file. With it true the rook's own square is printed.
  EXPECT_STREQ(uci_move(buffer, make_special(CASTLING, SQ_B1, SQ_A1), false), "b1c1");
  EXPECT_STREQ(uci_move(buffer, make_special(CASTLING, SQ_F8, SQ_G8), false), "f8g8");
}

TEST(UciSquare, Corners) {
  // Two characters and the terminator fill this exactly.
  char buffer[3];
  EXPECT_STREQ(uci_square(buffer, SQ_A1), "a1");
  EXPECT_STREQ(uci_square(buffer, SQ_H8), "h8");
  EXPECT_STREQ(uci_square(buffer, SQ_E4), "e4");
}

// Leading blanks and one sign are accepted, reading stops at the first non-digit, and text without
// digits gives 0.
TEST(ParseInt, DecimalConversionWithoutOverflow) {
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {
      {"42", 42},
      {"  \t-17x", -17},
      {"+5", 5},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"12 34", 12},
      {"99999999999999999999999", INT64_MAX},
      {"-99999999999999999999999", INT64_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_int64(c.text), c.value) << c.text;
  // This value fits 64 bits but not 32, so the narrowing must clamp too instead of keeping the low
  // bits.
  EXPECT_EQ(parse_int("99999999999"), INT32_MAX);
  EXPECT_EQ(parse_int("-99999999999"), INT32_MIN);
  EXPECT_EQ(parse_int("-2147483648"), INT32_MIN);
}
