#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "movegen/movegen.h"
#include "support/test_position.h"

namespace {

struct PerftCase {
  const char* fen;
  bool chess960;
  int depth;
  uint64_t nodes;
};

// Published counts of the standard perft positions, and Chess960 positions with both kinds of
// castling letters (the Chess960 counts agree with the perft of ethereal-chess, run as a black
// box).
const PerftCase Cases[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, 1, 20},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, 2, 400},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, 3, 8902},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, 5, 4865609},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10", false, 1, 48},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10", false, 3, 97862},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10", false, 4, 4085603},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false, 5, 674624},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false, 6, 11030083},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", false, 4, 422333},
    {"r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", false, 4, 422333},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", false, 4, 2103487},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", false, 4, 3894594},
    // En passant that would expose the king along the rank, and promotions.
    {"8/8/8/8/k2Pp2Q/8/8/3K4 b - d3 0 1", false, 1, 6},
    {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", false, 4, 182838},
    // Castling rights: only some rights held.
    {"r3k2r/8/8/8/8/8/8/R3K2R w Kq - 0 1", false, 3, 12647},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, 5, 7594526},
    // Chess960, with file letters and with K/Q letters.
    {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true, 3, 12189},
    {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true, 4, 326672},
    {"2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 1 9", true, 4, 667366},
    {"b1q1rrkb/pppppppp/3nn3/8/P7/1PPP4/4PPPP/BQNNRKRB w GE - 1 9", true, 4, 273318},
    {"qbbnnrkr/2pp2pp/p7/1p2pp2/8/P3PP2/1PPP1KPP/QBBNNR1R w hf - 0 9", true, 4, 382958},
    {"1rqbkrbn/1ppppp1p/1n6/p1N3p1/8/2P4P/PP1PPPP1/1RQBKRBN w FBfb - 0 9", true, 4, 287739},
    {"rbbqn1kr/pp2p1pp/6n1/2pp1p2/2P4P/P7/BP1PPPP1/R1BQNNKR w HAha - 0 9", true, 4, 890435},
    {"rnkqbbnr/pppppppp/8/8/8/8/PPPPPPPP/RNKQBBNR w KQkq - 0 1", true, 4, 199322},
};

class PerftTable : public ::testing::TestWithParam<PerftCase> {};

TEST_P(PerftTable, MatchesPublishedCount) {
  const PerftCase& c = GetParam();
  TestPosition tp(c.fen, c.chess960);
  std::FILE* saved = stdout;
  stdout = std::fopen("/dev/null", "w");  // the divide lines are not checked here
  uint64_t nodes = perft(tp.get(), c.depth);
  std::fclose(stdout);
  stdout = saved;
  EXPECT_EQ(nodes, c.nodes) << c.fen << " depth " << c.depth;
}

INSTANTIATE_TEST_SUITE_P(Positions, PerftTable, ::testing::ValuesIn(Cases));

TEST(Perft, PositionWithoutMovesCountsZero) {
  for (const char* fen : {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",     // stalemate
                          "7k/6Q1/6K1/8/8/8/8/8 b - - 0 1"}) {  // mate
    TestPosition tp(fen);
    for (int d : {0, 1, 3}) EXPECT_EQ(perft(tp.get(), d), 0u) << fen;
  }
}

}  // namespace

namespace {

// The bulk counter of the last ply agrees with the legal generator in every position of random
// games from positions full of pins, promotions, en passant and castling.
TEST(Perft, BulkCountAgreesWithTheLegalGenerator) {
  const char* starts[] = {
      StartFEN,
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
      "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
  };
  std::mt19937 rng(99);
  for (const char* fen : starts)
    for (int game = 0; game < 40; game++) {
      TestPosition tp(fen);
      for (int ply = 0; ply < 100; ply++) {
        ScoredMove* list = tp->st[-1].endMoves;
        ScoredMove* end = generate_legal(tp.get(), list);
        ASSERT_EQ(count_legal(tp.get(), end), int(end - list)) << tp.fen();
        if (end == list) break;
        tp->st->endMoves = end;
        Move m = list[rng() % (end - list)].move;
        do_move(tp.get(), m, gives_check(tp.get(), tp->st, m));
      }
    }
}

}  // namespace
