// The engine's book code against a real Polyglot book.
#include <fstream>
#include <iterator>
#include <map>

#include "book_support.h"

using namespace booktest;

namespace {

const char* const REAL_BOOK = "../shared/books/gnuchess.bin";

struct RawEntry {
  uint16_t move;
  uint16_t weight;
};

// The book's entries for a key, read straight from the file without the engine's code.
std::vector<RawEntry> raw_entries(Key key) {
  // With no file to open, bytes stays empty and the result is an empty vector rather than an
  // error. The fixture skips its tests in that case.
  std::ifstream in(REAL_BOOK, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<RawEntry> out;
  auto byte = [&](size_t i) { return uint64_t(uint8_t(bytes[i])); };
  // A record takes 16 bytes, high byte first: key in 0 to 7, move in 8 and 9, weight in 10 and 11,
  // and the last four are not used here. The bound at + 16 drops an incomplete record at the end,
  // so byte() stays inside the string. Matches keep their file order, which the checks on
  // entries[0] and entries[1] need.
  for (size_t at = 0; at + 16 <= bytes.size(); at += 16) {
    Key k = 0;
    for (int i = 0; i < 8; i++) k = k << 8 | byte(at + i);
    if (k == key)
      out.push_back({uint16_t(byte(at + 8) << 8 | byte(at + 9)),
                     uint16_t(byte(at + 10) << 8 | byte(at + 11))});
  }
  return out;
}

// Bits 6 to 11 hold the origin and bits 0 to 5 the destination, so 12 << 6 | 28 = 796 gives "e2e4"
// with a1 as square 0. A promotion piece in the higher bits is left out of the name.
std::string book_move_name(uint16_t m) { return square_name((m >> 6) & 63) + square_name(m & 63); }

class RealBook : public testing::Test {
 protected:
  void SetUp() override {
    // Skipping here keeps the test body from running, but TearDown still runs.
    if (!std::ifstream(REAL_BOOK)) GTEST_SKIP() << REAL_BOOK << " is not there";
    reset_book();
    ASSERT_EQ(load_book(REAL_BOOK), std::string("info string Book loaded: ") + REAL_BOOK + "\n");
  }
  void TearDown() override { reset_book(); }
};

}  // namespace

TEST_F(RealBook, InitialPositionEntries) {
  EXPECT_EQ(Book.entryCount, 180358u);
  auto entries = raw_entries(0x463B96181691FC9CULL);
  ASSERT_EQ(entries.size(), 13u);
  EXPECT_EQ(book_move_name(entries[0].move), "e2e4");
  EXPECT_EQ(entries[0].weight, 12135);
  EXPECT_EQ(book_move_name(entries[1].move), "d2d4");
  EXPECT_EQ(entries[1].weight, 11257);
  // Every one of them is a legal move of the initial position.
  auto g = make_game(StartFEN);
  for (const RawEntry& e : entries) EXPECT_NE(pb_decode_move(&g->pos, e.move), MOVE_NONE);
}

TEST_F(RealBook, BestMoveIsTheHeaviestOnEveryNewGame) {
  for (int game = 0; game < 20; game++) {
    // The heaviest move is asked for because reset_book set bestMove to 1, so repeated games must
    // not vary.
    auto g = make_game(StartFEN);
    EXPECT_EQ(move_name(pb_probe(&g->pos)), "e2e4");
  }
}

TEST_F(RealBook, WeightedChoiceMatchesTheWeights) {
  auto entries = raw_entries(0x463B96181691FC9CULL);
  std::map<std::string, double> share;
  double sum = 0;
  for (const RawEntry& e : entries) sum += e.weight;
  for (const RawEntry& e : entries) share[book_move_name(e.move)] = e.weight / sum;

  // SetUp left best-move mode on, which would give e2e4 in every game.
  pb_set_best_book_move(0);
  // A fixed seed makes the draws repeatable, so the tolerance below cannot fail now and then by
  // chance.
  prng_init(&Book.rng, 987654321);
  const int games = 20000;
  std::map<std::string, int> seen;
  auto g = make_game(StartFEN);
  for (int game = 0; game < games; game++) seen[move_name(pb_probe(&g->pos))]++;
  for (const auto& [move, count] : seen) EXPECT_TRUE(share.count(move)) << move;
  // Over 20000 draws the standard deviation of a share is at most about 0.0035, so 0.015 leaves
  // more than four of them. For a move that was not drawn, seen[move] inserts 0 and the check
  // still runs.
  for (const auto& [move, p] : share) EXPECT_NEAR(double(seen[move]) / games, p, 0.015) << move;
}

// The book plays a line of its own; castling comes out as the engine's castling move.
TEST_F(RealBook, BookLineWithCastling) {
  auto g = make_game(StartFEN);
  play(g.get(), "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6");
  auto entries = raw_entries(pb_key(&g->pos));
  ASSERT_FALSE(entries.empty());
  bool castles = false;
  for (const RawEntry& e : entries) {
    Move m = pb_decode_move(&g->pos, e.move);
    EXPECT_NE(m, MOVE_NONE) << book_move_name(e.move);
    // The book writes castling as the king moving to its rook's square, so the raw name is e1h1,
    // while move_name would print e1g1.
    if (book_move_name(e.move) == "e1h1") {
      EXPECT_EQ(m, make_special(CASTLING, SQ_E1, SQ_H1));
      castles = true;
    }
  }
  EXPECT_TRUE(castles);

  // Follow the book's heaviest moves for both sides from the initial position.
  auto line = make_game(StartFEN);
  for (int ply = 0; ply < 8; ply++) {
    Move m = pb_probe(&line->pos);
    ASSERT_NE(m, MOVE_NONE) << "ply " << ply;
    // move_name writes castling the way play() looks it up, so a castling move from the book can
    // be replayed too.
    play(line.get(), move_name(m));
  }
}
