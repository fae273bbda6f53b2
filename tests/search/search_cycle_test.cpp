// Starting and stopping searches through the pool's flags: normal, infinite and ponder
// searches, "stop", "ponderhit", and a new search after a finished one.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "movegen/movegen.h"
#include "search/limits.h"
#include "search/search.h"
#include "search/thread.h"

namespace {

// What the command loop does for "stop" and "ponderhit".
void command_stop() {
  if (!Threads.searching) return;
  Threads.stop.store(true, std::memory_order_release);
  std::lock_guard lock(Threads.waitLock);
  if (Threads.mainWaiting) thread_wake_up(Threads.threadList[0], ACTION_RESUME);
  Threads.mainWaiting = false;
}

void command_ponderhit() {
  Threads.pondering.store(false, std::memory_order_release);
  if (std::atomic_ref<bool>(Threads.stopOnPonderhit).load())
    Threads.stop.store(true, std::memory_order_release);
  std::lock_guard lock(Threads.waitLock);
  if (Threads.mainWaiting) {
    Threads.stop.store(true, std::memory_order_release);
    thread_wake_up(Threads.threadList[0], ACTION_RESUME);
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

bool main_asleep() {
  SearchThread* main = Threads.threadList[0];
  std::lock_guard lock(main->mutex);
  return main->action == ACTION_SLEEP;
}

class SearchCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&Limits, 0, sizeof(Limits));
    pos.st = stack + 100;
    stack[99].endMoves = moves;
    set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  }
  void TearDown() override {
    if (Threads.searching) {
      command_stop();
      thread_wait_until_sleeping(Threads.threadList[0]);
    }
    memset(&Limits, 0, sizeof(Limits));
  }
  void set(const char* fen) { pos_set(&pos, fen, false); }
  // The first legal move of the position in the notation of the bestmove line.
  Move first_legal() {
    ScoredMove* end = generate_legal(&pos, moves);
    return end > moves ? moves[0].move : MOVE_NONE;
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
  // Runs a search that answers by itself and returns what it printed.
  std::string search_to_end(bool ponder = false) {
    ::testing::internal::CaptureStdout();
    start_thinking(&pos, ponder);
    thread_wait_until_sleeping(Threads.threadList[0]);
    return ::testing::internal::GetCapturedStdout();
  }

  static inline PlyRecord stack[400];
  static inline ScoredMove moves[1024];
  Pos pos{};
};

TEST_F(SearchCycleTest, PlainSearchAnswersAndSleeps) {
  std::string expected = "bestmove " + text(first_legal()) + "\n";
  EXPECT_EQ(search_to_end(), expected);
  EXPECT_FALSE(Threads.searching) << "cleared once the main thread is found asleep";
  EXPECT_TRUE(Threads.stop.load());
  EXPECT_FALSE(Threads.mainWaiting);
}

TEST_F(SearchCycleTest, NoLegalMoveAnswersNone) {
  set("7k/6Q1/6K1/8/8/8/8/8 b - - 0 1");  // checkmated
  EXPECT_EQ(search_to_end(), "bestmove (none)\n");
  set("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");  // stalemate
  EXPECT_EQ(search_to_end(), "bestmove (none)\n");
}

TEST_F(SearchCycleTest, SearchmovesRestrictTheRoot) {
  ScoredMove* end = generate_legal(&pos, moves);
  ASSERT_GE(end - moves, 3);
  Move third = moves[2].move;
  Limits.numSearchmoves = 2;
  Limits.searchmoves[0] = MOVE_NONE;  // an unmatched token
  Limits.searchmoves[1] = third;
  EXPECT_EQ(search_to_end(), "bestmove " + text(third) + "\n");
}

TEST_F(SearchCycleTest, InfiniteSearchWaitsForStop) {
  Limits.infinite = 1;
  ::testing::internal::CaptureStdout();
  start_thinking(&pos, false);
  EXPECT_TRUE(Threads.searching);
  wait_for_main_waiting();
  EXPECT_FALSE(main_asleep()) << "no answer before stop";
  command_stop();
  thread_wait_until_sleeping(Threads.threadList[0]);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "bestmove " + text(first_legal()) + "\n");
  EXPECT_FALSE(Threads.mainWaiting);
}

TEST_F(SearchCycleTest, PonderSearchEndsAtPonderhit) {
  ::testing::internal::CaptureStdout();
  start_thinking(&pos, true);
  EXPECT_TRUE(Threads.pondering.load());
  wait_for_main_waiting();
  command_ponderhit();
  thread_wait_until_sleeping(Threads.threadList[0]);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "bestmove " + text(first_legal()) + "\n");
  EXPECT_FALSE(Threads.pondering.load());
}

TEST_F(SearchCycleTest, PonderhitWithStopRequestedStopsAtOnce) {
  ::testing::internal::CaptureStdout();
  start_thinking(&pos, true);
  EXPECT_FALSE(Threads.stopOnPonderhit) << "every search starts without the request";
  wait_for_main_waiting();
  std::atomic_ref<bool>(Threads.stopOnPonderhit).store(true);
  command_ponderhit();
  EXPECT_TRUE(Threads.stop.load());
  thread_wait_until_sleeping(Threads.threadList[0]);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "bestmove " + text(first_legal()) + "\n");
}

TEST_F(SearchCycleTest, StopWithoutASearchDoesNothing) {
  ASSERT_FALSE(Threads.searching);
  Threads.stop.store(false);
  ::testing::internal::CaptureStdout();
  command_stop();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(Threads.stop.load());
  EXPECT_TRUE(main_asleep());
}

TEST_F(SearchCycleTest, NewSearchWaitsForTheRunningOne) {
  Limits.infinite = 1;
  ::testing::internal::CaptureStdout();
  start_thinking(&pos, false);
  wait_for_main_waiting();
  command_stop();
  // No wait here: the next start must wait for the main thread itself.
  Limits.infinite = 0;
  start_thinking(&pos, false);
  thread_wait_until_sleeping(Threads.threadList[0]);
  std::string line = "bestmove " + text(first_legal()) + "\n";
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), line + line);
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
  search_to_end();
  SearchThread* th = Threads.threadList[0];
  EXPECT_EQ(th->st, th->plyStack + 7);
  for (int k = 0; k <= 4; k++) EXPECT_EQ(th->st[-k].key, pos.st[-k].key) << k << " plies back";
  EXPECT_EQ(th->st[-1].endMoves, th->moveBuffer);
  EXPECT_EQ(memcmp(th->board, pos.board, sizeof(pos.board)), 0);
  EXPECT_EQ(th->sideToMove, pos.sideToMove);
  EXPECT_EQ(th->nodes, 0u);
  EXPECT_EQ(th->threadIndex, 0) << "the thread part is not overwritten";
}

}  // namespace
