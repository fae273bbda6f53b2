// The three book options reach the book through their handlers.
#include "book/book_support.h"
#include "command/options.h"

using namespace booktest;

TEST(BookOptions, OptionsDriveTheBook) {
  reset_book();
  // Both entries share the initial position's key, and the heavier one comes second. A probe that
  // took the first entry would answer d2d4 and fail below.
  std::string path = write_book("options.bin", {{0x463B96181691FC9CULL, book_move("d2", "d4"), 3},
                                                {0x463B96181691FC9CULL, book_move("c2", "c4"), 9}});
  testing::internal::CaptureStdout();
  ASSERT_TRUE(option_set_by_name("BookFile", path.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "info string Book loaded: " + path + "\n");
  EXPECT_TRUE(Book.loaded);

  ASSERT_TRUE(option_set_by_name("BestBookMove", "false"));
  EXPECT_EQ(Book.bestMove, 0);
  ASSERT_TRUE(option_set_by_name("BestBookMove", "true"));
  EXPECT_EQ(Book.bestMove, 1);
  ASSERT_TRUE(option_set_by_name("BookDepth", "1"));
  EXPECT_EQ(Book.depth, 1);

  auto g = make_game(StartFEN);
  EXPECT_EQ(move_name(pb_probe(&g->pos)), "c2c4");

  testing::internal::CaptureStdout();
  // The value "<empty>" unloads the book and prints nothing, after which the same position has no
  // book move.
  ASSERT_TRUE(option_set_by_name("BookFile", "<empty>"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(Book.loaded);
  EXPECT_EQ(pb_probe(&g->pos), MOVE_NONE);

  // reset_book writes only the fields of Book, so the depth goes back through its option handler
  // first. BestBookMove is already true again.
  ASSERT_TRUE(option_set_by_name("BookDepth", "255"));
  reset_book();
}
