// Choosing a book move: candidates and weights, the per-game limits, the give-up after
// repeated misses, draw avoidance and the decoding of book moves.
#include "book_support.h"

using namespace booktest;

namespace {

class BookProbe : public testing::Test {
 protected:
  void SetUp() override { reset_book(); }
  void TearDown() override { reset_book(); }

  // Writes and loads a book; keys given as positions reached from the initial position.
  void load(const std::vector<TestEntry>& entries) {
    std::string path = write_book("probe.bin", entries);
    ASSERT_EQ(load_book(path.c_str()), "info string Book loaded: " + path + "\n");
  }
};

Key book_key_after(const char* moves, const char* fen = StartFEN) {
  auto g = make_game(fen);
  play(g.get(), moves);
  return pb_key(&g->pos);
}

std::string probe_after(const char* moves, const char* fen = StartFEN) {
  auto g = make_game(fen);
  play(g.get(), moves);
  return move_name(pb_probe(&g->pos));
}

const Key START = 0x463B96181691FC9CULL;

}  // namespace

TEST_F(BookProbe, SingleEntryIsPlayedEveryNewGameWhateverItsWeight) {
  for (uint16_t weight : {0, 1, 65535}) {
    load({{START, book_move("g1", "f3"), weight}});
    for (int best = 0; best <= 1; best++) {
      pb_set_best_book_move(best);
      for (int game = 0; game < 5; game++) EXPECT_EQ(probe_after(""), "g1f3") << weight;
    }
  }
}

TEST_F(BookProbe, BestMoveTakesTheHeaviestCandidate) {
  load({{START, book_move("e2", "e4"), 10}, {START, book_move("d2", "d4"), 30}});
  for (int game = 0; game < 50; game++) EXPECT_EQ(probe_after(""), "d2d4");
}

TEST_F(BookProbe, WeightedChoiceFollowsTheWeights) {
  load({{START, book_move("e2", "e4"), 10}, {START, book_move("d2", "d4"), 30}});
  pb_set_best_book_move(0);
  prng_init(&Book.rng, 20240611);
  int second = 0;
  const int games = 4000;
  for (int game = 0; game < games; game++) {
    // The draw r selects d2d4 exactly when r mod 40 falls into its share 10..39.
    uint64_t next = Book.rng;
    bool expectSecond = prng_rand(&next) % 40 >= 10;
    std::string m = probe_after("");
    ASSERT_EQ(m, expectSecond ? "d2d4" : "e2e4") << "game " << game;
    second += m == "d2d4";
  }
  EXPECT_NEAR(double(second) / games, 0.75, 0.03);
}

TEST_F(BookProbe, ZeroWeightsFallBackToTheFirstCandidate) {
  load({{START, book_move("c2", "c4"), 0},
        {START, book_move("e2", "e4"), 0},
        {START, book_move("d2", "d4"), 0}});
  for (int best = 0; best <= 1; best++) {
    pb_set_best_book_move(best);
    for (int game = 0; game < 20; game++) EXPECT_EQ(probe_after(""), "c2c4");
  }
}

TEST_F(BookProbe, EqualWeightsPreferTheFirstAsBest) {
  load({{START, book_move("c2", "c4"), 7}, {START, book_move("e2", "e4"), 7}});
  EXPECT_EQ(probe_after(""), "c2c4");
}

// The binary search narrows to eight entries around the first hit; the candidates must still
// start at the first entry of the key and run to its last.
TEST_F(BookProbe, CandidatesStraddlingTheSearchWindowAreAllFound) {
  // clang-format off
  struct Case {
    int below, run, above, heaviest;  // entries below the key, of the key, above; heaviest index
  } cases[] = {
      {100, 20, 100, 0},   // the search hits the middle of the run; the best is its first
      {100, 20, 100, 19},  // ... or its last
      {0, 9, 0, 8},        // the whole file is one run; the best lies past the window
      {0, 9, 0, 0},
      {3, 30, 0, 29},      // the run reaches the end of the file
      {0, 30, 5, 0},       // the run starts the file
  };
  // clang-format on
  for (const Case& c : cases) {
    std::vector<TestEntry> entries;
    for (int i = 0; i < c.below; i++)
      entries.push_back({START - 1000 + Key(i), book_move("a2", "a3"), 1});
    for (int i = 0; i < c.run; i++)
      entries.push_back({START, i == c.heaviest ? book_move("g1", "f3") : book_move("e2", "e4"),
                         uint16_t(i == c.heaviest ? 100 : 1)});
    for (int i = 0; i < c.above; i++)
      entries.push_back({START + 1 + Key(i), book_move("a2", "a3"), 1});
    load(entries);
    EXPECT_EQ(probe_after(""), "g1f3")
        << c.below << "/" << c.run << "/" << c.above << " best " << c.heaviest;
  }
}

TEST_F(BookProbe, MovesOfOtherPositionsAreNotTaken) {
  load({{START - 1, book_move("a2", "a3"), 50}, {START + 1, book_move("h2", "h3"), 50}});
  EXPECT_EQ(probe_after(""), "(none)");
}

// Book depth: the number of book moves per game. Probing after one move of each side keeps
// the game; the same occupancy again, a jump, more pieces or three fewer start a new one.
TEST_F(BookProbe, BookDepthAndNewGameDetection) {
  std::vector<TestEntry> entries;
  const char* sequence[] = {"",
                            "e2e4 e7e5",
                            "e2e4 e7e5 g1f3 b8c6",
                            "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6",
                            "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5c6 d7c6",
                            "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5c6 d7c6 f3e5 d8d4 e5f3 d4e4"};
  for (const char* moves : sequence)
    entries.push_back({book_key_after(moves), book_move("a2", "a3"), 1});
  load(entries);

  pb_set_book_depth(1);
  EXPECT_EQ(probe_after(""), "a2a3");
  EXPECT_EQ(probe_after("e2e4 e7e5"), "(none)");  // 4 squares changed: same game, depth spent
  EXPECT_EQ(probe_after("e2e4 e7e5"), "a2a3");    // same occupancy again: a new game
  EXPECT_EQ(probe_after("e2e4 e7e5 g1f3 b8c6"), "(none)");
  EXPECT_EQ(probe_after(""), "a2a3");  // more than 6 squares differ: a new game
  EXPECT_EQ(probe_after("e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5c6 d7c6"), "a2a3");  // >6 squares again
  // Two pieces fewer (2 squares changed) is still the same game ...
  EXPECT_EQ(probe_after("e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5c6 d7c6 f3e5 d8d4 e5f3 d4e4"), "(none)");
  // ... and a position with more pieces than the previous probe is a new one.
  EXPECT_EQ(probe_after("e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5c6 d7c6"), "a2a3");

  pb_set_book_depth(3);
  EXPECT_EQ(probe_after(""), "a2a3");
  EXPECT_EQ(probe_after("e2e4 e7e5"), "a2a3");
  EXPECT_EQ(probe_after("e2e4 e7e5 g1f3 b8c6"), "a2a3");
  EXPECT_EQ(probe_after("e2e4 e7e5 g1f3 b8c6 f1b5 a7a6"), "(none)");
}

// Pairs of successive probes with BookDepth 1: the second gets a move only in a new game.
TEST_F(BookProbe, NewGameBoundaries) {
  struct Case {
    const char* first;
    const char* second;
    bool newGame;
  } cases[] = {
      {"", "", true},                               // same occupancy
      {"", "e2e4 e7e5 g1f3", false},                // 6 squares changed
      {"", "e2e4 e7e5 g1f3 b8c6 f3e5", true},       // 7 squares changed, one piece fewer
      {"e2e4 d7d5 e4d5", "", true},                 // one piece more
      {"e2e4 d7d5", "e2e4 d7d5 e4d5 d8d5", false},  // two fewer
  };
  for (const Case& c : cases) {
    reset_book();
    // The a-pawn's single step of whichever side is to move.
    auto pawnStep = [](const char* moves) {
      auto g = make_game(StartFEN);
      play(g.get(), moves);
      return g->pos.sideToMove == WHITE ? std::string("a2a3") : std::string("a7a6");
    };
    auto entry = [&](const char* moves) {
      std::string m = pawnStep(moves);
      return TestEntry{book_key_after(moves), book_move(m.c_str(), m.c_str() + 2), 1};
    };
    load({entry(c.first), entry(c.second)});
    pb_set_book_depth(1);
    EXPECT_EQ(probe_after(c.first), pawnStep(c.first));
    EXPECT_EQ(probe_after(c.second), c.newGame ? pawnStep(c.second) : "(none)")
        << "\"" << c.first << "\" then \"" << c.second << "\"";
  }
}

TEST_F(BookProbe, ThreeFewerPiecesStartANewGame) {
  const char* before = "r3k3/8/8/8/8/8/8/R2QKB1N w - - 0 1";
  const char* after = "r3k3/8/8/8/8/8/8/R3K3 w - - 0 1";  // 3 fewer, 3 squares changed
  load({{book_key_after("", before), book_move("a1", "a2"), 1},
        {book_key_after("", after), book_move("a1", "a2"), 1}});
  pb_set_book_depth(1);
  EXPECT_EQ(probe_after("", before), "a1a2");
  EXPECT_EQ(probe_after("", after), "a1a2");
}

// The fifth probe without an entry gives the book up for the rest of the game; the misses are
// counted across games until then.
TEST_F(BookProbe, FifthMissLeavesTheBookUntilANewGame) {
  const char* plies[] = {"e2e4 e7e5", "g1f3 b8c6", "f1b5 a7a6",
                         "b5a4 g8f6", "e1g1 f8e7", "f1e1 b7b5"};
  std::string path[7];
  for (int i = 1; i <= 6; i++) path[i] = path[i - 1] + (i > 1 ? " " : "") + plies[i - 1];
  // In the book: the initial position and the position after the sixth pair of plies.
  load({{START, book_move("e2", "e4"), 1},
        {book_key_after(path[6].c_str()), book_move("a4", "b3"), 1}});

  EXPECT_EQ(probe_after(""), "e2e4");
  for (int i = 1; i <= 4; i++) EXPECT_EQ(probe_after(path[i].c_str()), "(none)");
  EXPECT_FALSE(Book.left);
  EXPECT_EQ(probe_after(path[5].c_str()), "(none)");  // fifth miss
  EXPECT_TRUE(Book.left);
  EXPECT_EQ(Book.misses, 0);
  EXPECT_EQ(probe_after(path[6].c_str()), "(none)");  // in the book, but given up

  // A new game opens the book again; the misses carry over games until the next give-up.
  EXPECT_EQ(probe_after(""), "e2e4");
  EXPECT_FALSE(Book.left);
  for (int i = 1; i <= 3; i++) EXPECT_EQ(probe_after(path[i].c_str()), "(none)");
  EXPECT_EQ(probe_after(""), "e2e4");  // new game after three misses
  EXPECT_EQ(probe_after(path[1].c_str()), "(none)");
  EXPECT_FALSE(Book.left);
  EXPECT_EQ(probe_after(path[2].c_str()), "(none)");  // the fifth miss in all
  EXPECT_TRUE(Book.left);
}

// With a repetition on the board, a book move that repeats again is replaced by the other
// candidate, and no move is given when that repeats too.
TEST_F(BookProbe, DrawAvoidance) {
  const char* shuffleOne = "g1f3 g8f6 f3g1 f6g8";
  const char* shuffleTwo = "g1f3 g8f6 f3g1 f6g8 b1c3 g8f6 c3b1 f6g8";
  struct Case {
    const char* history;
    std::vector<TestEntry> entries;
    int best;
    const char* expected;
  } cases[] = {
      // clang-format off
      // No repetition yet: the heaviest move stands.
      {"", {{START, book_move("g1", "f3"), 30}, {START, book_move("b1", "c3"), 10}}, 1, "g1f3"},
      // Nf3 would repeat: the other candidate, whether the chosen one is first or second.
      {shuffleOne, {{START, book_move("g1", "f3"), 30}, {START, book_move("b1", "c3"), 10}}, 1, "b1c3"},
      {shuffleOne, {{START, book_move("b1", "c3"), 10}, {START, book_move("g1", "f3"), 30}}, 1, "b1c3"},
      // Both repeat: none.
      {shuffleTwo, {{START, book_move("g1", "f3"), 30}, {START, book_move("b1", "c3"), 10}}, 1, "(none)"},
      // A single candidate is played even though it repeats.
      {shuffleOne, {{START, book_move("g1", "f3"), 30}}, 1, "g1f3"},
      // The weighted choice is subject to the same rule (all weight on Nf3).
      {shuffleOne, {{START, book_move("g1", "f3"), 30}, {START, book_move("b1", "c3"), 0}}, 0, "b1c3"},
      // The alternative is not a legal move: none rather than the repetition.
      {shuffleOne, {{START, book_move("g1", "f3"), 30}, {START, book_move("b1", "b3"), 10}}, 1, "(none)"},
      // clang-format on
  };
  for (const Case& c : cases) {
    reset_book();
    load(c.entries);
    pb_set_best_book_move(c.best);
    EXPECT_EQ(probe_after(c.history), c.expected) << "after \"" << c.history << "\"";
  }
}

// Book moves are plain origin/destination pairs with a promotion piece; castling is written
// as the king taking its own rook.
TEST_F(BookProbe, DecodingBookMoves) {
  struct Case {
    const char* fen;
    uint16_t move;
    Move expected;
  } cases[] = {
      // clang-format off
      {StartFEN, book_move("g1", "f3"), make_move(SQ_G1, SQ_F3)},
      {StartFEN, book_move("e2", "e5"), MOVE_NONE},  // no such move
      {StartFEN, book_move("e7", "e5"), MOVE_NONE},  // the other side's move
      {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", book_move("b7", "b8", 4), make_promotion(SQ_B7, SQ_B8, QUEEN)},
      {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", book_move("b7", "b8", 1), make_promotion(SQ_B7, SQ_B8, KNIGHT)},
      {"2n1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", book_move("b7", "c8", 3), make_promotion(SQ_B7, SQ_C8, ROOK)},
      {"4k3/8/8/8/8/8/1p6/4K3 b - - 0 1", book_move("b2", "b1", 2), make_promotion(SQ_B2, SQ_B1, BISHOP)},
      {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", book_move("b7", "b8"), MOVE_NONE},     // no piece named
      {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", book_move("b7", "b8", 5), MOVE_NONE},  // no such piece
      {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", book_move("c7", "c8", 4), MOVE_NONE},  // no pawn there
      {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", uint16_t(book_move("b7", "b8", 4) | 0x8000), MOVE_NONE},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", book_move("e1", "h1"), make_special(CASTLING, SQ_E1, SQ_H1)},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", book_move("e1", "a1"), make_special(CASTLING, SQ_E1, SQ_A1)},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", book_move("e8", "a8"), make_special(CASTLING, SQ_E8, SQ_A8)},
      {"r3k2r/8/8/8/8/8/8/R3K2R w Qkq - 0 1", book_move("e1", "h1"), MOVE_NONE},  // right lost
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", book_move("e5", "d6"), make_special(ENPASSANT, SQ_E5, SQ_D6)},
      // clang-format on
  };
  for (const Case& c : cases) {
    auto g = make_game(c.fen);
    EXPECT_EQ(pb_decode_move(&g->pos, c.move), c.expected) << c.fen << " " << c.move;
    // The same through a probe of a one-entry book.
    reset_book();
    load({{pb_key(&g->pos), c.move, 1}});
    EXPECT_EQ(pb_probe(&g->pos), c.expected) << c.fen << " " << c.move;
  }
}

TEST_F(BookProbe, CheckDrawLeavesThePositionAsItWas) {
  auto g = make_game(StartFEN);
  play(g.get(), "g1f3 g8f6 f3g1 f6g8");
  Key key = g->pos.st->key;
  PlyRecord* st = g->pos.st;
  EXPECT_TRUE(check_draw(&g->pos, make_move(SQ_G1, SQ_F3)));
  EXPECT_FALSE(check_draw(&g->pos, make_move(SQ_B1, SQ_C3)));
  EXPECT_EQ(g->pos.st, st);
  EXPECT_EQ(g->pos.st->key, key);
  EXPECT_EQ(pb_key(&g->pos), START);
}

// The fifty-move rule counts as well: a quiet piece move keeps the draw, a pawn move ends it.
TEST_F(BookProbe, DrawAvoidanceUnderTheFiftyMoveRule) {
  const char* fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 100 60";
  load({{START, book_move("g1", "f3"), 30}, {START, book_move("e2", "e4"), 10}});
  EXPECT_EQ(probe_after("", fen), "e2e4");
  load({{START, book_move("g1", "f3"), 30}, {START, book_move("b1", "c3"), 10}});
  EXPECT_EQ(probe_after("", fen), "(none)");
}
