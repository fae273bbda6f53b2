// One node of the main search, called directly on the main thread's record: the bounds that
// mate distance sets, the cutoff by a table entry deep enough, the score of a node without
// a legal move, and the mates that a node in check may claim.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "movegen/movegen.h"
#include "nnue/nnue.h"
#include "search/limits.h"
#include "search/search_internal.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "search/tt.h"

namespace {

class SearchNode : public ::testing::Test {
 protected:
  // The built-in network in the default mode, as the engine starts.
  static void SetUpTestSuite() { nnue_init(NNUE_DEFAULT_FILE, EVAL_HYBRID); }
  void SetUp() override {
    if (!TT.table) tt_allocate(1, false);
    memset(&Limits, 0, sizeof(Limits));
    Threads.stop.store(false);
  }

  // The main thread's record with fen set up as a node `ply` plies below the root, the way the
  // driver prepares its root: the records above it empty, the plies numbered from it.
  static Pos* node(const char* fen, int ply) {
    SearchThread* th = Threads.threadList[0];
    th->st = th->plyStack + 7;
    pos_set(th, fen, false);
    PlyRecord* st = th->st;
    static Move pv[MAX_PLY + 1];
    prepare_root_records(th, pv);
    for (int k = 0; ply + k <= MAX_PLY; k++) st[k].ply = uint8_t(ply + k);
    th->nodes = 0;
    th->selDepth = 0;
    th->nullMoveMinPly = 0;
    th->tableHitAverage = TT_HIT_AVERAGE_START;
    return th;
  }
};

const char* const Quiet = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";

// A node whose window lies beyond what any line from it can score returns at once: the best
// it can do is to mate on the next ply, the worst to be mated right here.
TEST_F(SearchNode, MateDistanceBoundsEndHopelessNodes) {
  for (int ply : {1, 4, 9}) {
    struct Case {
      const char* what;
      bool pv;
      Value alpha;
      bool cut;
      Value value;  // of a cut node
    } cases[] = {
        {"alpha at a mate on the next ply", false, mate_in(ply + 1), true, mate_in(ply + 1)},
        {"the same, full window above", true, mate_in(ply + 1), true, mate_in(ply + 1)},
        {"a mate on the next ply beats alpha", false, mate_in(ply + 1) - 1, false, 0},
        {"beta at being mated here", false, mated_in(ply) - 1, true, mated_in(ply)},
    };
    for (const Case& c : cases) {
      tt_clear();
      Pos* pos = node(Quiet, ply);
      Value v = c.pv ? search_PV(pos, pos->st, c.alpha, VALUE_INFINITE, 3)
                     : search_NonPV(pos, pos->st, c.alpha, 3, false);
      if (c.cut) {
        EXPECT_EQ(v, c.value) << c.what << ", ply " << ply;
        EXPECT_EQ(pos->nodes, 0u) << c.what << ", ply " << ply << ": no move is searched";
      } else {
        EXPECT_GT(pos->nodes, 0u) << c.what << ", ply " << ply;
      }
    }
  }
}

// A non-PV node takes the stored score of a table entry at least as deep as itself when the
// entry's bound settles the null window; otherwise it searches.
TEST_F(SearchNode, TableEntryAsDeepAsTheNodeCutsIt) {
  constexpr int Ply = 2;
  constexpr Depth D = 4;
  constexpr Value Alpha = 90;  // the window is (90, 91)
  struct Case {
    const char* what;
    Depth depth;
    int bound;
    Value value;
    bool cut;
  } cases[] = {
      {"deeper, lower bound above beta", D + 1, BOUND_LOWER, 100, true},
      {"as deep, lower bound above beta", D, BOUND_LOWER, 100, true},
      {"as deep, exact score above beta", D, BOUND_EXACT, 100, true},
      {"as deep, upper bound below beta", D, BOUND_UPPER, 80, true},
      {"one ply shallower", D - 1, BOUND_LOWER, 100, false},
      {"as deep, upper bound above beta", D, BOUND_UPPER, 100, false},
      {"as deep, lower bound below beta", D, BOUND_LOWER, 80, false},
  };
  for (const Case& c : cases) {
    tt_clear();
    Pos* pos = node(Quiet, Ply);
    bool found;
    TTEntry* e = tt_probe(pos->st->key, &found);
    tt_store(e, pos->st->key, value_to_tt(c.value, Ply), false, c.bound, c.depth, MOVE_NONE,
             VALUE_NONE);
    Value v = search_NonPV(pos, pos->st, Alpha, D, false);
    if (c.cut) {
      EXPECT_EQ(v, c.value) << c.what;
      EXPECT_EQ(pos->nodes, 0u) << c.what << ": no move is searched";
    } else {
      EXPECT_GT(pos->nodes, 0u) << c.what;
    }
  }
}

// Checkmated at ply p scores mated_in(p), so nearer mates score higher for the winner; a
// stalemate scores exactly the draw.
TEST_F(SearchNode, NodeWithoutLegalMoveScoresMateByItsPly) {
  struct Case {
    const char* fen;
    bool mated;
  } cases[] = {
      {"R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", true},  // back rank
      {"6rk/5Npp/8/8/8/8/8/6K1 b - - 0 1", true},   // smothered
      {"6k1/8/8/8/8/8/5PPP/r5K1 w - - 0 1", true},  // White mated
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", false},    // stalemate
  };
  for (const Case& c : cases)
    for (int ply : {1, 2, 7, 30})
      for (bool pv : {false, true}) {
        tt_clear();
        Pos* pos = node(c.fen, ply);
        Value v = pv ? search_PV(pos, pos->st, -VALUE_INFINITE, VALUE_INFINITE, 3)
                     : search_NonPV(pos, pos->st, VALUE_DRAW, 3, false);
        EXPECT_EQ(v, c.mated ? mated_in(ply) : VALUE_DRAW)
            << c.fen << ", ply " << ply << (pv ? ", PV" : ", non-PV");
      }
}

// A quiescence node in check that skips its quiet evasions by their history must not call
// itself mated: an evasion it never searched may escape. The node's records before it hold
// the base sub-tables, whose entries are all -1, so both recent continuations dislike every
// quiet evasion: the state that earlier searches can leave (the kings' escapes after a
// queen check, in the positions that showed false mates in a few moves).
TEST_F(SearchNode, InCheckNodeDoesNotClaimMateItDidNotSearch) {
  struct Case {
    const char* fen;
    bool mated;
  } cases[] = {
      {"1k1Q4/8/2K5/8/8/8/8/8 b - - 0 1", false},   // Ka7 only; was shown as mated
      {"1k6/2Q5/2K5/8/8/8/8/8 b - - 0 1", false},   // Ka8 only
      {"4k3/8/8/8/8/8/8/4R1K1 b - - 0 1", false},   // four king moves
      {"k7/1Q6/2K5/8/8/8/8/8 b - - 0 1", true},     // mated
      {"R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", true},  // mated on the back rank
  };
  for (const Case& c : cases)
    for (int ply : {2, 5})
      for (bool pv : {false, true}) {
        tt_clear();
        Pos* pos = node(c.fen, ply);
        const PieceToHistory& c1 = *pos->st[-1].followUpTable;
        const PieceToHistory& c2 = *pos->st[-2].followUpTable;
        ScoredMove moves[MAX_MOVES];
        for (ScoredMove* m = moves; m < generate_legal(pos, moves); m++) {
          Piece moved = moved_piece(pos, m->move);
          Square to = to_sq(m->move);
          ASSERT_TRUE(c1[moved][to] < 0 && c2[moved][to] < 0) << c.fen << ": a liked evasion";
        }
        // Depth 0: the quiescence search of the node.
        Value v = pv ? search_PV(pos, pos->st, -VALUE_INFINITE, VALUE_INFINITE, 0)
                     : search_NonPV(pos, pos->st, VALUE_DRAW, 0, false);
        std::string where = std::string(c.fen) + ", ply " + std::to_string(ply) +
                            (pv ? ", PV" : ", non-PV");
        if (c.mated)
          EXPECT_EQ(v, mated_in(ply)) << where;
        else
          EXPECT_GT(v, VALUE_TB_LOSS_IN_MAX_PLY) << where << ": a mate that an evasion escapes";
      }
}

}  // namespace
