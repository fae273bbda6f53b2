#include <gtest/gtest.h>

#include <initializer_list>

#include "board/position.h"
#include "support/test_position.h"

namespace {

TEST(Draws, CuckooTableHoldsEveryReversibleMove) {
  int entries = 0, found = 0;
  for (Piece pc :
       {W_KNIGHT, W_BISHOP, W_ROOK, W_QUEEN, W_KING, B_KNIGHT, B_BISHOP, B_ROOK, B_QUEEN, B_KING})
    for (Square s1 = 0; s1 < 64; s1++)
      for (Square s2 = s1 + 1; s2 < 64; s2++) {
        if (!(PseudoAttacks[type_of(pc)][s1] & sq_bb(s2))) continue;
        entries++;
        Key k = zob.psqKeys[pc][s1] ^ zob.psqKeys[pc][s2] ^ zob.sideKey;
        int i = cuckoo[cuckoo_h1(k)] == k ? cuckoo_h1(k) : cuckoo_h2(k);
        found += cuckoo[i] == k && cuckooMove[i] == make_move(s1, s2);
      }
  EXPECT_EQ(entries, 3668);
  EXPECT_EQ(found, 3668);
}

TEST(Draws, FiftyMoveRuleUnlessMated) {
  TestPosition mated("7k/6Q1/6K1/8/8/8/8/8 b - - 100 80");
  EXPECT_FALSE(is_draw(mated.get()));
  TestPosition escapes("7k/8/6K1/8/8/8/8/6Q1 b - - 100 80");  // not in check
  EXPECT_TRUE(is_draw(escapes.get()));
  TestPosition checked("6k1/8/6K1/8/8/8/8/6Q1 b - - 100 80");  // in check with a reply
  EXPECT_TRUE(is_draw(checked.get()));
  TestPosition young("6k1/8/6K1/8/8/8/8/6Q1 b - - 99 80");
  EXPECT_FALSE(is_draw(young.get()));
}

TEST(Draws, RepetitionAndUpcomingCycle) {
  TestPosition tp;
  const char* moves[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
  for (int i = 0; i < 4; i++) {
    if (i == 3) {
      EXPECT_TRUE(has_game_cycle(tp.get(), 10));  // Black can play f6g8
    }
    EXPECT_FALSE(is_draw(tp.get()));
    Move m = find_move_text(tp.get(), moves[i]);
    do_move(tp.get(), m, gives_check(tp.get(), tp->st, m));
  }
  EXPECT_TRUE(is_draw(tp.get()));
}

void play(TestPosition& tp, std::initializer_list<const char*> moves) {
  for (const char* text : moves) {
    Move m = find_move_text(tp.get(), text);
    ASSERT_NE(m, MOVE_NONE) << text;
    do_move(tp.get(), m, gives_check(tp.get(), tp->st, m));
  }
}

// A cycle that reaches back to the search root or beyond counts only when the side to move
// makes the returning move; inside the tree either side's move does.
TEST(Draws, UpcomingCycleAtTheRootNeedsTheSideToMove) {
  // Black to move; Black's f6g8 would restore the position 3 plies back.
  TestPosition own;
  play(own, {"g1f3", "g8f6", "f3g1"});
  EXPECT_TRUE(has_game_cycle(own.get(), 3));
  // Black to move; a3b1 would restore the initial position 5 plies back, but the knight is
  // White's.
  TestPosition theirs;
  play(theirs, {"b1c3", "g8f6", "c3b5", "f6g8", "b5a3"});
  EXPECT_FALSE(has_game_cycle(theirs.get(), 5));
  EXPECT_TRUE(has_game_cycle(theirs.get(), 6));
}

TEST(Draws, IrreversibleMovesAndNullMovesCutTheScan) {
  TestPosition tp;
  const char* moves[] = {"g1f3", "g8f6", "f3g1", "e7e6", "g1f3", "f8e7", "f3g1", "e7f8"};
  for (const char* text : moves) {
    Move m = find_move_text(tp.get(), text);
    ASSERT_NE(m, MOVE_NONE) << text;
    do_move(tp.get(), m, gives_check(tp.get(), tp->st, m));
  }
  // The position after e6 repeats, but nothing before the pawn move counts.
  EXPECT_EQ(tp->st->pliesFromNull, 4);
  EXPECT_TRUE(is_draw(tp.get()));

  TestPosition nul;
  const char* before[] = {"g1f3", "g8f6"};
  for (const char* text : before) {
    Move m = find_move_text(nul.get(), text);
    do_move(nul.get(), m, false);
  }
  do_null_move(nul.get());
  do_null_move(nul.get());
  const char* after[] = {"f3g1", "f6g8", "g1f3", "g8f6"};
  for (const char* text : after) {
    Move m = find_move_text(nul.get(), text);
    do_move(nul.get(), m, false);
  }
  EXPECT_TRUE(is_draw(nul.get()));  // repeats the position after the two null moves
  // ... but not the earlier one across the null move: only 4 plies are scanned.
  EXPECT_EQ(nul->st->pliesFromNull, 4);
}

}  // namespace
