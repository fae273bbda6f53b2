// The incrementally updated accumulator and the network value equal a recomputation from the
// board, for every kind of move and with every instruction set of the build.
#include <gtest/gtest.h>

#include <sstream>

#include "nnue/simd/kernels.h"
#include "nnue_support.h"

namespace {

struct MoveCase {
  const char* name;
  const char* fen;
  bool chess960;
  const char* move;
  int dirtyNum;  // pieces the move changes
};

const MoveCase MoveCases[] = {
    {"quiet pawn push", StartFEN, false, "e2e4", 1},
    {"quiet knight", StartFEN, false, "g1f3", 1},
    {"black quiet", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", false, "b8c6", 1},
    {"capture", "rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", false, "e4d5", 2},
    {"black capture", "rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 2", false, "d5e4",
     2},
    {"white en passant", "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", false,
     "e5f6", 2},
    {"black en passant", "rnbqkbnr/pppp1ppp/8/8/3Pp3/8/PPP1PPPP/RNBQKBNR b KQkq d3 0 2", false,
     "e4d3", 2},
    {"white short castling", "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1", false, "e1h1",
     2},
    {"white long castling", "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1", false, "e1a1", 2},
    {"black short castling", "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R b KQkq - 0 1", false, "e8h8",
     2},
    {"black long castling", "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R b KQkq - 0 1", false, "e8a8", 2},
    {"chess960 king stays", "1r4kr/pppppppp/8/8/8/8/PPPPPPPP/1R4KR w HBhb - 0 1", true, "g1h1", 2},
    {"chess960 long", "1r4kr/pppppppp/8/8/8/8/PPPPPPPP/1R4KR w HBhb - 0 1", true, "g1b1", 2},
    {"chess960 rook stays", "r3k3/pppppppp/8/8/8/8/PPPPPPPP/3RK3 w D - 0 1", true, "e1d1", 2},
    {"chess960 king onto rook square", "4k3/pppppppp/8/8/8/8/PPPPPPPP/2RK4 w C - 0 1", true, "d1c1",
     2},
    {"chess960 short swap", "4k3/pppppppp/8/8/8/8/PPPPPPPP/5KR1 w G - 0 1", true, "f1g1", 2},
    {"chess960 black king onto rook square", "2rk4/pppppppp/8/8/8/8/PPPPPPPP/4K3 b c - 0 1", true,
     "d8c8", 2},
    {"promotion to queen", "8/4P3/8/8/8/2k5/8/4K3 w - - 0 1", false, "e7e8q", 2},
    {"promotion to knight", "8/4P3/8/8/8/2k5/8/4K3 w - - 0 1", false, "e7e8n", 2},
    {"black promotion", "4k3/8/8/8/8/8/p7/4K3 b - - 0 1", false, "a2a1q", 2},
    {"capture promotion", "3rk3/4P3/8/8/8/8/8/4K3 w - - 0 1", false, "e7d8q", 3},
    {"black capture promotion", "4k3/8/8/8/8/8/6p1/4K2R b - - 0 1", false, "g2h1r", 3},
    {"white king move", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
     false, "e1d1", 1},
    {"black king move", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 10",
     false, "e8f8", 1},
    {"white king capture", "4k3/8/8/8/8/8/3pp3/4K3 w - - 0 1", false, "e1d2", 2},
    {"black king capture", "4k3/3PN3/8/8/8/8/8/4K3 b - - 0 1", false, "e8e7", 2},
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name << ": " << c.move; }

class MoveKinds : public ::testing::TestWithParam<MoveCase> {};

// From a computed parent, the incremental path (or the one-sided refresh of a king move) gives
// the recomputed accumulators and value, with every network kind and instruction set.
TEST_P(MoveKinds, IncrementalEqualsRecomputation) {
  const MoveCase& c = GetParam();
  NetGuard guard;
  for (int kind : {NET_RANDOM_PLAUSIBLE, NET_RANDOM_GARBAGE, NET_RANDOM_EXTREME}) {
    const TestNet& net = random_test_net(kind);
    use_test_net(net);
    for (const NnueKernels* const* k = NnueKernelSets; *k; k++) {
      nnueKernels = *k;
      SCOPED_TRACE(std::string(c.name) + " with " + (*k)->name + ", network kind " +
                   std::to_string(kind));
      TestPosition tp(c.fen, c.chess960);
      Pos* pos = tp.get();
      pos->st->accumulator.computed = 0;
      pos->st[-1].accumulator.computed = 0;
      EXPECT_EQ(nnue_evaluate(pos), ref::evaluate(net.net, pos));
      Move m = find_move(pos, c.move);
      ASSERT_NE(m, MOVE_NONE) << c.move;
      play(pos, m);
      ASSERT_EQ(pos->st->dirtyPiece.dirtyNum, c.dirtyNum);
      EXPECT_EQ(nnue_evaluate(pos), ref::evaluate(net.net, pos));
      EXPECT_TRUE(accumulator_matches(net.net, pos));
      // The record below is left as it was, so undoing and redoing keeps working.
      undo_move(pos, m);
      EXPECT_TRUE(accumulator_matches(net.net, pos));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Nnue, MoveKinds, ::testing::ValuesIn(MoveCases),
                         [](const ::testing::TestParamInfo<MoveCase>& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// The marks of the path tests: put into a computed accumulator, they survive exactly in the
// perspectives that a later accumulator is updated from it (and not recomputed).
void mark(Pos* pos) {
  pos->st->accumulator.accumulation[WHITE][5] += 1000;
  pos->st->accumulator.accumulation[BLACK][7] += 1000;
}

void expect_marks(const ref::Net& net, const Pos* pos, bool whiteMarked, bool blackMarked) {
  int16_t expected[2][256];
  ref::accumulator(net, pos, WHITE, expected[WHITE]);
  ref::accumulator(net, pos, BLACK, expected[BLACK]);
  EXPECT_EQ(pos->st->accumulator.accumulation[WHITE][5],
            int16_t(expected[WHITE][5] + (whiteMarked ? 1000 : 0)));
  EXPECT_EQ(pos->st->accumulator.accumulation[BLACK][7],
            int16_t(expected[BLACK][7] + (blackMarked ? 1000 : 0)));
}

// Which perspectives a move updates from the record below and which it recomputes: a mark
// put into the parent's accumulator survives exactly in the updated perspectives.
TEST(NnueUpdatePath, KingMoveRefreshesOnlyItsOwnSide) {
  struct Case {
    const char* fen;
    const char* move;
    bool whiteRefreshed, blackRefreshed;
  };
  const Case Cases[] = {
      {StartFEN, "g1f3", false, false},
      {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1", "e1h1", true, false},
      {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R b KQkq - 0 1", "e8a8", false, true},
      {"4k3/8/8/8/8/8/3pp3/4K3 w - - 0 1", "e1d2", true, false},
      {"4k3/3PN3/8/8/8/8/8/4K3 b - - 0 1", "e8e7", false, true},
  };
  NetGuard guard;
  const TestNet& net = random_test_net(NET_RANDOM_PLAUSIBLE);
  use_test_net(net);
  for (const Case& c : Cases) {
    SCOPED_TRACE(std::string(c.fen) + " " + c.move);
    TestPosition tp(c.fen);
    Pos* pos = tp.get();
    pos->st->accumulator.computed = 0;
    nnue_evaluate(pos);
    mark(pos);
    Move m = find_move(pos, c.move);
    ASSERT_NE(m, MOVE_NONE);
    play(pos, m);
    update_eval(pos);
    expect_marks(net.net, pos, !c.whiteRefreshed, !c.blackRefreshed);
  }
}

// Lines of moves made without evaluating: the update starts from the nearest computed record
// of the line and takes in every move since, unless a king move of that side, a null move, a
// line longer than the walk, or more rows than a recomputation reads stand between. A mark put
// into the computed record survives exactly in the perspectives updated from it; without the
// mark, every set of arithmetic gives the recomputed accumulators and value.
TEST(NnueLineUpdate, NearestComputedRecordOrRefresh) {
  struct Case {
    const char* name;
    const char* fen;
    const char* moves;  // "null" for a null move
    bool whiteUpdated, blackUpdated;
  };
  // Pawns on both wings keep a recomputation dearer than the updates over these lines.
  const char* Wide = "r3k2r/1P4pp/8/3pP3/8/8/PPP3PP/R3K2R w KQkq d6 0 1";
  const Case Cases[] = {
      // En passant, castling (a black king move), promotion, a capture of the new queen and a
      // quiet move: White's perspective follows the line, Black's is recomputed.
      {"line with every kind of move", Wide, "e5d6 e8h8 b7b8q a8b8 g2g3", true, false},
      {"two quiet moves", Wide, "a2a3 g7g6", true, true},
      // The queen is put on b8 and taken at once: it leaves no row in the update.
      {"a piece that comes and goes", Wide, "b7b8q a8b8 h2h3 b8b7", true, true},
      {"white king move on the way", Wide, "a2a3 g7g6 e1d2 h7h6", false, true},
      {"both kings move", Wide, "e1d2 e8d7 a2a3", false, false},
      {"null move on the way", Wide, "a2a3 null h2h3", false, false},
      {"longer than the walk", Wide, "a1b1 a8b8 b1a1 b8a8 a1b1 a8b8 b1a1 b8a8 a2a3", false, false},
      // Four pieces, each moved once: eight rows against four for a recomputation.
      {"fewer rows afresh", "r3k3/8/8/8/8/8/P6p/R3K3 w - - 0 1", "a1b1 a8b8 a2a3 h2h1q", false,
       false},
  };
  NetGuard guard;
  for (int kind : {NET_RANDOM_PLAUSIBLE, NET_RANDOM_GARBAGE}) {
    const TestNet& net = random_test_net(kind);
    use_test_net(net);
    for (const NnueKernels* const* k = NnueKernelSets; *k; k++) {
      nnueKernels = *k;
      for (const Case& c : Cases) {
        for (bool marked : {false, true}) {
          SCOPED_TRACE(std::string(c.name) + " with " + (*k)->name + ", network kind " +
                       std::to_string(kind) + (marked ? ", marked" : ""));
          TestPosition tp(c.fen);
          Pos* pos = tp.get();
          pos->st->accumulator.computed = 0;
          nnue_evaluate(pos);
          if (marked) mark(pos);
          std::istringstream moves(c.moves);
          for (std::string text; moves >> text;) {
            if (text == "null") {
              // A move tried and taken back first leaves its dirty list in the record that
              // the null move takes next.
              ScoredMove list[MAX_MOVES];
              ASSERT_NE(generate_legal(pos, list), list);
              play(pos, list[0].move);
              undo_move(pos, list[0].move);
              do_null_move(pos);
              continue;
            }
            Move m = find_move(pos, text);
            ASSERT_NE(m, MOVE_NONE) << text;
            play(pos, m);
          }
          if (!marked) {
            EXPECT_EQ(nnue_evaluate(pos), ref::evaluate(net.net, pos));
            EXPECT_TRUE(accumulator_matches(net.net, pos));
            continue;
          }
          update_eval(pos);
          expect_marks(net.net, pos, c.whiteUpdated, c.blackUpdated);
        }
      }
    }
  }
}

// A record between the computed one and the current that was evaluated in the meantime is the
// one updated from: the nearest computed record counts, not the first of the line.
TEST(NnueLineUpdate, NearestComputedRecordIsUsed) {
  NetGuard guard;
  const TestNet& net = random_test_net(NET_RANDOM_PLAUSIBLE);
  use_test_net(net);
  TestPosition tp("r3k2r/1P4pp/8/3pP3/8/8/PPP3PP/R3K2R w KQkq d6 0 1");
  Pos* pos = tp.get();
  pos->st->accumulator.computed = 0;
  nnue_evaluate(pos);
  mark(pos);  // the older record
  for (const char* text : {"a2a3", "g7g6"}) play(pos, find_move(pos, text));
  pos->st->accumulator.computed = 0;
  PlyRecord* middle = pos->st;
  ASSERT_EQ(middle[-1].accumulator.computed, 0);
  // Computed from the marked record two moves back, then unmarked by hand: the nearer record.
  nnue_evaluate(pos);
  middle->accumulator.accumulation[WHITE][5] -= 1000;
  middle->accumulator.accumulation[BLACK][7] -= 1000;
  for (const char* text : {"h2h3", "h7h6"}) play(pos, find_move(pos, text));
  update_eval(pos);
  expect_marks(net.net, pos, false, false);
}

// A null move copies the accumulator: the value is that of the same pieces with the other
// side to move, so the two halves of the input swap.
TEST(NnueNullMove, CopiesAccumulatorAndSwapsHalves) {
  NetGuard guard;
  const TestNet& net = random_test_net(NET_RANDOM_PLAUSIBLE);
  use_test_net(net);
  TestPosition tp("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10");
  Pos* pos = tp.get();
  pos->st->accumulator.computed = 0;
  int before = nnue_evaluate(pos);
  int16_t acc[2][256];
  std::memcpy(acc, pos->st->accumulator.accumulation, sizeof(acc));

  do_null_move(pos);
  EXPECT_TRUE(accumulator_ready(pos->st->accumulator));
  EXPECT_EQ(std::memcmp(acc, pos->st->accumulator.accumulation, sizeof(acc)), 0);
  int after = nnue_evaluate(pos);
  EXPECT_EQ(after, ref::evaluate(net.net, acc, BLACK));
  EXPECT_EQ(after, ref::evaluate(net.net, pos));
  EXPECT_NE(after, before);  // a random network is not symmetric

  // A move after the null move updates from the copied record.
  Move m = find_move(pos, "e7d6");
  ASSERT_NE(m, MOVE_NONE);
  play(pos, m);
  EXPECT_EQ(nnue_evaluate(pos), ref::evaluate(net.net, pos));
  EXPECT_TRUE(accumulator_matches(net.net, pos));
  undo_move(pos, m);
  undo_null_move(pos);

  // A null move from a record not yet computed leaves the copy to be computed afresh.
  pos->st->accumulator.computed = 0;
  do_null_move(pos);
  EXPECT_EQ(pos->st->accumulator.computed, 0);
  EXPECT_EQ(nnue_evaluate(pos), ref::evaluate(net.net, pos));
  EXPECT_TRUE(accumulator_matches(net.net, pos));
}

// A record set up from a FEN carries no move: its dirty list is empty, and the record below
// is not used even when it holds a computed accumulator of some earlier position.
TEST(NnueSetUp, RecordWithoutMoveIsRecomputed) {
  NetGuard guard;
  const TestNet& net = random_test_net(NET_RANDOM_PLAUSIBLE);
  use_test_net(net);
  TestPosition tp("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10");
  Pos* pos = tp.get();
  pos->st[-1].accumulator.computed = nnueWeightsStamp;  // counts as computed
  pos->st->accumulator.computed = 0;
  pos->st->dirtyPiece.dirtyNum = 0;
  EXPECT_EQ(nnue_evaluate(pos), ref::evaluate(net.net, pos));
  EXPECT_TRUE(accumulator_matches(net.net, pos));
}

// Weights loaded after an accumulator was computed make it stale: neither the position itself
// nor a move made from it is evaluated from the old network's sums, from byte rows to 16-bit
// rows and back.
TEST(NnueLoad, AccumulatorsOfTheWeightsBeforeAreNotUsed) {
  NetGuard guard;
  const std::array<const TestNet*, 2> nets = byte_and_wide_nets();
  for (int first = 0; first < 2; first++) {
    const TestNet& before = *nets[first];
    const TestNet& after = *nets[1 - first];
    TestPosition tp("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10");
    Pos* pos = tp.get();
    use_test_net(before);
    EXPECT_EQ(nnue_evaluate(pos), ref::evaluate(before.net, pos));
    ASSERT_NE(ref::evaluate(before.net, pos), ref::evaluate(after.net, pos));
    Move m = find_move(pos, "e2a6");
    ASSERT_NE(m, MOVE_NONE);
    play(pos, m);  // its accumulator would be updated from the record below
    use_test_net(after);
    EXPECT_EQ(nnue_evaluate(pos), ref::evaluate(after.net, pos)) << first;
    EXPECT_TRUE(accumulator_matches(after.net, pos));
    undo_move(pos, m);
    EXPECT_EQ(nnue_evaluate(pos), ref::evaluate(after.net, pos)) << first;
    EXPECT_TRUE(accumulator_matches(after.net, pos));
  }
}

// The updates read byte rows exactly when every transformer weight fits in a byte, -128 and
// 127 included; either way every value equals the reference.
TEST(NnueByteRows, UsedExactlyWhenEveryWeightFits) {
  struct Case {
    int16_t weight;  // put into one row of a plausible network
    bool fits;
  };
  const Case cases[] = {{-128, true}, {127, true}, {128, false}, {-129, false}, {32767, false}};
  NetGuard guard;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weight);
    TestNet t = random_test_net(NET_RANDOM_PLAUSIBLE);
    // The row of a white knight on f3 with the white king on e1, seen by white.
    const size_t row = size_t(feature_index(WHITE, W_KNIGHT, SQ_F3, SQ_E1));
    for (size_t i = 0; i < 256; i += 37) {
      size_t at = 705 + 2 * (row * 256 + i);
      t.bytes[at] = uint8_t(uint16_t(c.weight));
      t.bytes[at + 1] = uint8_t(uint16_t(c.weight) >> 8);
    }
    t.net = ref::parse(t.bytes);
    use_test_net(t);
    EXPECT_EQ(ftWeightsFitBytes, c.fits);
    for (const NnueKernels* const* k = NnueKernelSets; *k; k++) {
      nnueKernels = *k;
      SCOPED_TRACE((*k)->name);
      TestPosition tp(StartFEN);
      Pos* pos = tp.get();
      pos->st->accumulator.computed = 0;
      EXPECT_EQ(nnue_evaluate(pos), ref::evaluate(t.net, pos));
      play(pos, find_move(pos, "g1f3"));
      EXPECT_EQ(nnue_evaluate(pos), ref::evaluate(t.net, pos));
      EXPECT_TRUE(accumulator_matches(t.net, pos));
    }
  }
  use_test_net(random_test_net(NET_RANDOM_GARBAGE));
  EXPECT_FALSE(ftWeightsFitBytes);
  use_test_net(default_test_net());
  EXPECT_TRUE(ftWeightsFitBytes);
}

// Long random games with moves taken back, null moves and plies left unevaluated (so that
// the next ply recomputes): every evaluation equals the reference.
TEST(NnueGames, RandomGamesMatchReference) {
  static const std::pair<const char*, bool> Starts[] = {
      {StartFEN, false},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10", false},
      {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", false},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false},
      {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true},
      {"2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 1 9", true},
  };
  NetGuard guard;
  uint64_t rng = 0x1234567;
  auto next = [&rng] {
    rng ^= rng >> 12;
    rng ^= rng << 25;
    rng ^= rng >> 27;
    return rng * 2685821657736338717ULL;
  };
  int checked = 0;
  for (int kind : {NET_RANDOM_PLAUSIBLE, NET_RANDOM_GARBAGE}) {
    const TestNet& net = random_test_net(kind);
    use_test_net(net);
    for (const NnueKernels* const* k = NnueKernelSets; *k; k++) {
      nnueKernels = *k;
      for (auto [fen, chess960] : Starts) {
        SCOPED_TRACE(std::string(fen) + " with " + (*k)->name);
        TestPosition tp(fen, chess960);
        Pos* pos = tp.get();
        pos->st->accumulator.computed = 0;
        for (int ply = 0; ply < 60; ply++) {
          ScoredMove list[MAX_MOVES];
          ScoredMove* end = generate_legal(pos, list);
          if (end == list || pos->st->rule50 >= 99) break;
          Move m = list[next() % (end - list)].move;
          uint64_t r = next() % 16;
          if (r == 0 && !checkers(pos)) {
            do_null_move(pos);
            ASSERT_EQ(nnue_evaluate(pos), ref::evaluate(net.net, pos)) << "after null move";
            undo_null_move(pos);
          } else if (r == 1) {
            // Try a move and take it back, as a search does.
            play(pos, m);
            ASSERT_EQ(nnue_evaluate(pos), ref::evaluate(net.net, pos));
            undo_move(pos, m);
          }
          play(pos, m);
          if (next() % 5 == 0) continue;  // not evaluated: the next ply recomputes
          ASSERT_EQ(nnue_evaluate(pos), ref::evaluate(net.net, pos)) << "ply " << ply;
          ASSERT_TRUE(accumulator_matches(net.net, pos)) << "ply " << ply;
          checked++;
        }
      }
    }
  }
  EXPECT_GT(checked, 1000);
}

}  // namespace
