// Loading book files, good and bad: messages, entry counts, and probes that stay inside the
// mapping whatever the file holds.
#include <algorithm>

#include "book_support.h"

using namespace booktest;

namespace {

constexpr Key START_KEY = 0x463B96181691FC9CULL;

class BookFile : public testing::Test {
 protected:
  void SetUp() override { reset_book(); }
  void TearDown() override { reset_book(); }
};

bool is_legal_or_none(Game* g, Move m) {
  if (m == MOVE_NONE) return true;
  auto moves = legal_moves(g);
  return std::find(moves.begin(), moves.end(), m) != moves.end();
}

}  // namespace

TEST_F(BookFile, NoFileNameLoadsNothingSilently) {
  for (const char* name : {(const char*)nullptr, "", "<empty>"}) {
    EXPECT_EQ(load_book(name), "");
    EXPECT_FALSE(Book.loaded);
    auto g = make_game(StartFEN);
    EXPECT_EQ(pb_probe(&g->pos), MOVE_NONE);
  }
}

TEST_F(BookFile, EmptyNameDisablesButKeepsTheMapping) {
  std::string path = write_book("one.bin", {{START_KEY, book_move("e2", "e4"), 1}});
  EXPECT_EQ(load_book(path.c_str()), "info string Book loaded: " + path + "\n");
  EXPECT_TRUE(Book.loaded);
  EXPECT_EQ(load_book("<empty>"), "");
  EXPECT_FALSE(Book.loaded);
  EXPECT_NE(Book.data, nullptr);  // released by the next load or pb_free
  pb_free();
  EXPECT_EQ(Book.data, nullptr);
  EXPECT_FALSE(Book.loaded);
}

TEST_F(BookFile, UnusableFilesCannotBeOpened) {
  std::string empty = write_file("empty.bin", "");
  std::string missing = (scratch_dir() / "no-such-book.bin").string();
  std::string dir = scratch_dir().string();
  for (const std::string& path : {empty, missing, dir}) {
    EXPECT_EQ(load_book(path.c_str()), "info string Could not open " + path + "\n");
    EXPECT_FALSE(Book.loaded);
    EXPECT_EQ(Book.data, nullptr);
    auto g = make_game(StartFEN);
    EXPECT_EQ(pb_probe(&g->pos), MOVE_NONE);
  }
}

TEST_F(BookFile, LoadingAnotherBookReplacesTheFirst) {
  std::string a = write_book("a.bin", {{START_KEY, book_move("e2", "e4"), 1}});
  std::string b = write_book("b.bin", {{START_KEY, book_move("d2", "d4"), 1}});
  load_book(a.c_str());
  load_book(b.c_str());
  auto g = make_game(StartFEN);
  EXPECT_EQ(move_name(pb_probe(&g->pos)), "d2d4");
  // A failed load leaves no book at all rather than the old one.
  load_book((scratch_dir() / "missing.bin").c_str());
  EXPECT_EQ(pb_probe(&g->pos), MOVE_NONE);
  EXPECT_EQ(Book.data, nullptr);
}

// Sizes that are not a multiple of 16 use their whole entries only; a file shorter than one
// entry maps but holds nothing.
TEST_F(BookFile, TrailingPartialEntryIsIgnored) {
  std::string whole = encode({{START_KEY, book_move("e2", "e4"), 1}});
  struct Case {
    std::string bytes;
    uint64_t entries;
  } cases[] = {
      {std::string(1, '\x46'), 0},
      {whole.substr(0, 15), 0},
      {whole + whole.substr(0, 8), 1},
      {whole + whole.substr(0, 15), 1},
  };
  for (const Case& c : cases) {
    std::string path = write_file("partial.bin", c.bytes);
    EXPECT_EQ(load_book(path.c_str()), "info string Book loaded: " + path + "\n");
    EXPECT_EQ(Book.entryCount, c.entries) << "size " << c.bytes.size();
    auto g = make_game(StartFEN);
    Move m = pb_probe(&g->pos);
    EXPECT_EQ(move_name(m), c.entries ? "e2e4" : "(none)") << "size " << c.bytes.size();
  }
}

// Random bytes, unsorted or reversed books and runs of one key: every probe ends, returns a
// legal move or none, and never reads past the mapping (the sanitizer build checks that).
TEST_F(BookFile, DamagedBooksNeverMisbehave) {
  uint64_t rng = 0x1234567;
  std::string noise;
  for (int i = 0; i < 4096 * 16 + 11; i++) noise += char(prng_rand(&rng) >> 56);

  std::vector<TestEntry> reversed;
  for (int i = 0; i < 3000; i++)
    reversed.push_back({Key(prng_rand(&rng)), uint16_t(prng_rand(&rng)), uint16_t(i)});
  reversed.push_back({START_KEY, book_move("e2", "e4"), 5});
  std::sort(reversed.begin(), reversed.end(),
            [](const TestEntry& a, const TestEntry& b) { return a.key > b.key; });

  // The start key over and over, with garbage moves and weights.
  std::vector<TestEntry> sameKey;
  for (int i = 0; i < 2000; i++)
    sameKey.push_back({START_KEY, uint16_t(prng_rand(&rng)), uint16_t(prng_rand(&rng))});

  const std::string books[] = {
      write_file("noise.bin", noise),
      write_file("reversed.bin", encode(reversed)),
      write_file("samekey.bin", encode(sameKey)),
  };
  const char* fens[] = {
      StartFEN,
      "4k3/4P3/8/8/8/8/8/4K2R w K - 0 1",
      "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
      "8/P6k/8/8/8/8/6Kp/8 w - - 0 1",
  };
  for (const std::string& book : books) {
    load_book(book.c_str());
    ASSERT_TRUE(Book.loaded) << book;
    for (int best = 0; best <= 1; best++) {
      pb_set_best_book_move(best);
      for (const char* fen : fens)
        for (int i = 0; i < 20; i++) {
          auto g = make_game(fen);
          Move m = pb_probe(&g->pos);
          EXPECT_TRUE(is_legal_or_none(g.get(), m)) << book << " " << fen << " " << m;
        }
    }
  }
}
