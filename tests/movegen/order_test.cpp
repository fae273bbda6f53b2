#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "movegen/movegen.h"
#include "support/test_position.h"

namespace {

using Generator = ScoredMove* (*)(const Pos*, ScoredMove*);

std::string listed(Pos* pos, Generator gen) {
  ScoredMove list[MAX_MOVES];
  ScoredMove* end = gen(pos, list);
  std::string text;
  char buf[8];
  for (ScoredMove* m = list; m < end; m++) {
    if (!text.empty()) text += ' ';
    text += uci_move(buf, m->move, pos->chess960);
  }
  return text;
}

struct OrderCase {
  const char* fen;
  Generator gen;
  const char* moves;
};

// Generation order is behaviour: it decides which of equally scored moves is tried first.
TEST(MoveOrder, GeneratorsWriteInTheirFixedOrder) {
  const OrderCase cases[] = {
      {StartFEN, generate_quiets,
       "a2a3 b2b3 c2c3 d2d3 e2e3 f2f3 g2g3 h2h3 a2a4 b2b4 c2c4 d2d4 e2e4 f2f4 g2g4 h2h4 "
       "b1a3 b1c3 g1f3 g1h3"},
      {StartFEN, generate_captures, ""},
      // Promotion sets: the knight goes with the checks when it would give check.
      {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", generate_captures, "e7e8q"},
      {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", generate_quiets,
       "e7e8r e7e8b e7e8n e1d1 e1f1 e1d2 e1e2 e1f2"},
      {"8/4P3/5k2/8/8/8/8/4K3 w - - 0 1", generate_captures, "e7e8q e7e8n"},
      {"8/4P3/5k2/8/8/8/8/4K3 w - - 0 1", generate_non_evasions,
       "e7e8q e7e8n e7e8r e7e8b e1d1 e1f1 e1d2 e1e2 e1f2"},
      {"3rkr2/4P3/8/8/8/8/8/4K3 w - - 0 1", generate_captures, "e7f8q e7d8q"},
      // Castling after the king's moves, king side first.
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", generate_quiets,
       "a1b1 a1c1 a1d1 a1a2 a1a3 a1a4 a1a5 a1a6 a1a7 h1f1 h1g1 h1h2 h1h3 h1h4 h1h5 h1h6 h1h7 "
       "e1d1 e1f1 e1d2 e1e2 e1f2 e1g1 e1c1"},
      // Evasions: king moves first, then blocks and captures; double check: king only.
      {"4k3/8/8/8/8/8/3N4/r3K3 w - - 0 1", generate_evasions, "e1e2 e1f2 d2b1"},
      {"4k3/8/8/8/8/5n2/8/r3K3 w - - 0 1", generate_evasions, "e1d2 e1e2 e1f2"},
      // En passant as an evasion only when the double-pushed pawn gives the check.
      {"8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1", generate_evasions,
       "c5b4 c5c4 c5d4 c5b5 c5d5 c5b6 c5c6 c5d6 e4d3"},
  };
  for (const OrderCase& c : cases) {
    TestPosition tp(c.fen);
    EXPECT_EQ(listed(tp.get(), c.gen), c.moves) << c.fen;
  }
}

TEST(MoveOrder, QuietChecksHaveNoCapturePromotionOrCastling) {
  TestPosition tp("r3k2r/1P6/8/8/1b6/8/3R4/R3K2R w KQkq - 0 1");
  ScoredMove list[MAX_MOVES];
  ScoredMove* end = generate_quiet_checks(tp.get(), list);
  for (ScoredMove* m = list; m < end; m++) {
    EXPECT_EQ(type_of_move(m->move), NORMAL);
    EXPECT_TRUE(is_empty(tp.get(), to_sq(m->move)));
    EXPECT_TRUE(gives_check(tp.get(), tp->st, m->move));
  }
  // A rook that blocks a bishop's line to their king discovers check with every quiet move,
  // including moves along the line.
  TestPosition dc("7k/8/8/8/3R4/8/1B6/K7 w - - 0 1");
  std::string moves = listed(dc.get(), generate_quiet_checks);
  EXPECT_EQ(moves.rfind("d4d1 d4d2 d4d3 d4a4 d4b4 d4c4 d4e4 d4f4 d4g4 d4h4 d4d5 d4d6 d4d7 d4d8", 0),
            0u)
      << moves;
}

std::vector<Move> sorted_moves(ScoredMove* begin, ScoredMove* end) {
  std::vector<Move> moves;
  for (ScoredMove* m = begin; m < end; m++) moves.push_back(m->move);
  std::sort(moves.begin(), moves.end());
  return moves;
}

// The quiet checks are exactly the quiet moves (no promotion, no castling) that give check,
// over fixed positions and the positions of random games from them.
TEST(MoveOrder, QuietChecksAreExactlyTheCheckingQuietMoves) {
  const char* fens[] = {
      StartFEN,
      "8/8/8/8/R2K3k/8/8/8 w - - 0 1",  // our king shields theirs from our rook
      "7k/8/8/8/3R4/8/1B6/K7 w - - 0 1",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
      "4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "k7/8/8/3P4/8/8/8/1Q2K2B w - - 0 1",  // the pawn push discovers the bishop
  };
  std::mt19937 rng(2024);
  int positions = 0;
  for (const char* fen : fens) {
    TestPosition tp(fen);
    for (int ply = 0; ply < 120; ply++) {
      Pos* pos = tp.get();
      if (!checkers(pos)) {
        positions++;
        ScoredMove list[MAX_MOVES];
        std::vector<Move> expected;
        for (Move m : sorted_moves(list, generate_quiets(pos, list)))
          if (type_of_move(m) == NORMAL && gives_check(pos, pos->st, m)) expected.push_back(m);
        ASSERT_EQ(sorted_moves(list, generate_quiet_checks(pos, list)), expected) << tp.fen();
      }
      ScoredMove legal[MAX_MOVES];
      ScoredMove* end = generate_legal(pos, legal);
      if (end == legal || pos->st->rule50 >= 100) break;
      Move m = legal[rng() % (end - legal)].move;
      do_move(pos, m, gives_check(pos, pos->st, m));
    }
  }
  EXPECT_GT(positions, 300);
}

TEST(MoveOrder, LegalListFillsGapsWithTheLastMove) {
  // The pinned bishop's moves are removed; each gap takes the list's last move.
  TestPosition tp("4r1k1/8/8/8/8/8/4B3/4K3 w - - 0 1");
  EXPECT_EQ(listed(tp.get(), generate_legal), "e1f2 e1d2 e1f1 e1d1");
  TestPosition castle("4k3/8/8/8/8/8/5r2/R3K2R w KQ - 0 1");
  std::string moves = listed(castle.get(), generate_legal);
  EXPECT_EQ(moves.find("e1g1"), std::string::npos);
  EXPECT_NE(moves.find("e1c1"), std::string::npos);
}

}  // namespace
