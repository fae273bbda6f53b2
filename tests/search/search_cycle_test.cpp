// Starting and stopping searches through the pool's flags: normal, infinite and ponder
// searches, "stop", "ponderhit", and a new search after a finished one.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "movegen/movegen.h"
#include "nnue/nnue.h"
#include "search/limits.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/tt.h"
#include "search_recorder.h"

namespace {

// What the command loop does for "stop" and "ponderhit".
void command_stop() {
  if (!Threads.searching) return;
  Threads.stop.store(true, std::memory_order_release);
  std::lock_guard lock(Threads.waitLock);
  if (Threads.mainWaiting) search_resume_main();
  Threads.mainWaiting = false;
}

void command_ponderhit() {
  Threads.pondering.store(false, std::memory_order_release);
  if (std::atomic_ref<bool>(Threads.stopOnPonderhit).load())
    Threads.stop.store(true, std::memory_order_release);
  std::lock_guard lock(Threads.waitLock);
  if (Threads.mainWaiting) {
    Threads.stop.store(true, std::memory_order_release);
    search_resume_main();
    Threads.mainWaiting = false;
  }
}

// Blocks until the main thread has finished its own search and waits for the command loop.
void wait_for_main_waiting() {
  for (;;) {
    {
      std::lock_guard lock(Threads.waitLock);
      if (Threads.mainWaiting) return;
    }
    std::this_thread::yield();
  }
}


class SearchCycleTest : public ::testing::Test {
 protected:
  // The searches run with the default settings and the built-in network, as in the engine.
  static void SetUpTestSuite() { nnue_init(NNUE_DEFAULT_FILE, EVAL_HYBRID); }
  void SetUp() override {
    if (!TT.table) tt_allocate(1, false);
    searchRecord = SearchRecord{};
    memset(&Limits, 0, sizeof(Limits));
    Limits.startTime = now_ms();  // as "go" does
    pos.st = stack + 100;
    stack[99].endMoves = moves;
    set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  }
  void TearDown() override {
    if (Threads.searching) {
      command_stop();
      search_wait();
    }
    memset(&Limits, 0, sizeof(Limits));
  }
  void set(const char* fen) { pos_set(&pos, fen, false); }
  // The answer is one of the legal moves.
  bool is_legal_answer() {
    ScoredMove* end = generate_legal(&pos, moves);
    for (ScoredMove* s = moves; s < end; s++)
      if (s->move == searchRecord.best) return true;
    return false;
  }
  static std::string text(Move m) {
    if (m == MOVE_NONE) return "(none)";
    std::string s;
    s += char('a' + file_of(from_sq(m)));
    s += char('1' + rank_of(from_sq(m)));
    s += char('a' + file_of(to_sq(m)));
    s += char('1' + rank_of(to_sq(m)));
    return s;
  }
  // Runs a search that answers by itself; what it reported is in searchRecord.
  void search_to_end() { result = search_and_wait(&pos, SearchSettings{}, &RecordingReporter); }

  SearchResult result{};
  static inline PlyRecord stack[400];
  static inline ScoredMove moves[1024];
  Pos pos{};
};

TEST_F(SearchCycleTest, PlainSearchAnswersAndSleeps) {
  Limits.depth = 2;
  search_to_end();
  EXPECT_TRUE(is_legal_answer());
  EXPECT_EQ(searchRecord.answers, 1);
  EXPECT_EQ(searchRecord.lines_at(2), 1);
  EXPECT_FALSE(Threads.searching) << "cleared once the main thread is found asleep";
  EXPECT_TRUE(Threads.stop.load());
  EXPECT_FALSE(Threads.mainWaiting);
}

TEST_F(SearchCycleTest, NoLegalMoveAnswersNone) {
  struct Case {
    const char* fen;
    Value score;
  } cases[] = {
      {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", -VALUE_MATE},  // checkmated
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", VALUE_DRAW},   // stalemate
  };
  for (const Case& c : cases) {
    searchRecord = SearchRecord{};
    set(c.fen);
    search_to_end();
    EXPECT_EQ(searchRecord.evaluationMode, EVAL_HYBRID) << c.fen;
    EXPECT_TRUE(searchRecord.noMove) << c.fen;
    EXPECT_EQ(searchRecord.noMoveScore, c.score) << c.fen;
    EXPECT_TRUE(searchRecord.lines.empty()) << c.fen;
    EXPECT_EQ(searchRecord.answers, 1) << c.fen;
    EXPECT_EQ(searchRecord.best, MOVE_NONE) << c.fen;
    EXPECT_EQ(searchRecord.ponder, MOVE_NONE) << c.fen;
    EXPECT_EQ(result.bestMove, MOVE_NONE) << c.fen;
    EXPECT_EQ(result.ponderMove, MOVE_NONE) << c.fen;
    EXPECT_EQ(result.score, c.score) << c.fen;
  }
}

// The result is what the search answered: its best and ponder moves, the score of its last
// line, the depth it completed and the nodes of all threads.
TEST_F(SearchCycleTest, SearchAndWaitReturnsTheAnswer) {
  Limits.depth = 4;
  search_to_end();
  EXPECT_FALSE(Threads.searching);
  EXPECT_EQ(searchRecord.answers, 1);
  EXPECT_EQ(result.bestMove, searchRecord.best);
  EXPECT_EQ(result.ponderMove, searchRecord.ponder);
  EXPECT_EQ(result.depth, 4);
  EXPECT_EQ(result.nodes, threads_nodes_searched());
  ASSERT_FALSE(searchRecord.lines.empty());
  const RecordedLine& last = searchRecord.lines.back();
  EXPECT_EQ(last.depth, 4);
  EXPECT_EQ(last.score, result.score);
  ASSERT_FALSE(last.pv.empty());
  EXPECT_EQ(last.pv[0], result.bestMove);
}

TEST_F(SearchCycleTest, SearchmovesRestrictTheRoot) {
  ScoredMove* end = generate_legal(&pos, moves);
  ASSERT_GE(end - moves, 3);
  Move third = moves[2].move;
  Limits.numSearchmoves = 2;
  Limits.searchmoves[0] = MOVE_NONE;  // an unmatched token
  Limits.searchmoves[1] = third;
  Limits.depth = 3;
  search_to_end();
  EXPECT_EQ(searchRecord.best, third);
  for (const RecordedLine& l : searchRecord.lines) EXPECT_EQ(l.pv[0], third);
}

TEST_F(SearchCycleTest, InfiniteSearchWaitsForStop) {
  Limits.infinite = 1;
  Limits.depth = 2;  // the main thread finishes its iterations and then waits
  start_thinking(&pos, false, SearchSettings{}, &RecordingReporter);
  EXPECT_TRUE(Threads.searching);
  wait_for_main_waiting();
  EXPECT_FALSE(search_main_asleep()) << "no answer before stop";
  command_stop();
  search_wait();
  EXPECT_TRUE(is_legal_answer());
  EXPECT_EQ(searchRecord.answers, 1);
  EXPECT_FALSE(Threads.mainWaiting);
}

TEST_F(SearchCycleTest, PonderSearchEndsAtPonderhit) {
  Limits.depth = 2;  // the main thread finishes its iterations and then waits
  start_thinking(&pos, true, SearchSettings{}, &RecordingReporter);
  EXPECT_TRUE(Threads.pondering.load());
  wait_for_main_waiting();
  command_ponderhit();
  search_wait();
  EXPECT_TRUE(is_legal_answer());
  EXPECT_EQ(searchRecord.answers, 1);
  EXPECT_FALSE(Threads.pondering.load());
}

TEST_F(SearchCycleTest, PonderhitWithStopRequestedStopsAtOnce) {
  Limits.depth = 2;  // the main thread finishes its iterations and then waits
  start_thinking(&pos, true, SearchSettings{}, &RecordingReporter);
  EXPECT_FALSE(Threads.stopOnPonderhit) << "every search starts without the request";
  wait_for_main_waiting();
  std::atomic_ref<bool>(Threads.stopOnPonderhit).store(true);
  command_ponderhit();
  EXPECT_TRUE(Threads.stop.load());
  search_wait();
  EXPECT_TRUE(is_legal_answer());
  EXPECT_EQ(searchRecord.answers, 1);
}

TEST_F(SearchCycleTest, StopWithoutASearchDoesNothing) {
  ASSERT_FALSE(Threads.searching);
  Threads.stop.store(false);
  ::testing::internal::CaptureStdout();
  command_stop();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(Threads.stop.load());
  EXPECT_TRUE(search_main_asleep());
}

TEST_F(SearchCycleTest, NewSearchWaitsForTheRunningOne) {
  Limits.infinite = 1;
  Limits.depth = 2;  // the main thread finishes its iterations and then waits
  start_thinking(&pos, false, SearchSettings{}, &RecordingReporter);
  wait_for_main_waiting();
  command_stop();
  // No wait here: the next start must wait for the main thread itself. (The limits stay: the
  // first search may still read them.)
  start_thinking(&pos, false, SearchSettings{}, &RecordingReporter);
  wait_for_main_waiting();
  command_stop();
  search_wait();
  EXPECT_EQ(searchRecord.answers, 2);
  EXPECT_TRUE(is_legal_answer());
}

TEST_F(SearchCycleTest, ThreadGetsThePositionAndItsRecentHistory) {
  // Four reversible moves: the thread's stack must hold the heads of the last records.
  const char* line[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
  for (const char* m : line) {
    ScoredMove* end = generate_legal(&pos, moves);
    Move found = MOVE_NONE;
    for (ScoredMove* s = moves; s < end; s++)
      if (text(s->move) == m) found = s->move;
    ASSERT_NE(found, MOVE_NONE) << m;
    do_move(&pos, found, gives_check(&pos, pos.st, found));
  }
  ASSERT_EQ(pos.st->pliesFromNull, 4);
  Limits.depth = 1;
  search_to_end();
  SearchThread* th = Threads.threadList[0];
  EXPECT_EQ(th->st, th->plyStack + 7);
  for (int k = 0; k <= 4; k++) EXPECT_EQ(th->st[-k].key, pos.st[-k].key) << k << " plies back";
  EXPECT_EQ(th->st[-1].endMoves, th->moveBuffer);
  EXPECT_EQ(memcmp(th->board, pos.board, sizeof(pos.board)), 0);
  EXPECT_EQ(th->sideToMove, pos.sideToMove);
  // The node counter starts afresh with every search.
  th->nodes = uint64_t(1) << 60;
  search_to_end();
  EXPECT_LT(th->nodes, uint64_t(1) << 60);
  EXPECT_EQ(th->threadIndex, 0) << "the thread part is not overwritten";
}

}  // namespace
