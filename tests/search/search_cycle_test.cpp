// Starting and stopping searches through the pool's flags: normal, infinite and ponder
// searches, "stop", "ponderhit", and a new search after a finished one.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "board/notation.h"
#include "command/options.h"
#include "movegen/movegen.h"
#include "nnue/nnue.h"
#include "search/limits.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/tt.h"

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

// The bestmove line of a search's output ("" if there is none), and the number of them.
std::string bestmove_line(const std::string& out) {
  size_t at = out.rfind("bestmove ");
  if (at == std::string::npos) return "";
  return out.substr(at, out.find('\n', at) + 1 - at);
}
int count_of(const std::string& out, const std::string& part) {
  int n = 0;
  for (size_t at = out.find(part); at != std::string::npos; at = out.find(part, at + 1)) n++;
  return n;
}

class SearchCycleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The searches read their options, the network and the table as in the engine.
    options_init();
    apply_network_options();
  }
  static void TearDownTestSuite() { options_free(); }
  void SetUp() override {
    if (!TT.table) tt_allocate(1, false);
    memset(&Limits, 0, sizeof(Limits));
    Limits.startTime = now_ms();  // as "go" does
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
  // The bestmove line's move must be one of the legal moves.
  bool is_legal_answer(const std::string& out) {
    std::string line = bestmove_line(out);
    ScoredMove* end = generate_legal(&pos, moves);
    for (ScoredMove* s = moves; s < end; s++)
      if (line.rfind("bestmove " + text(s->move) + "\n", 0) == 0 ||
          line.rfind("bestmove " + text(s->move) + " ponder ", 0) == 0)
        return true;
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
  // Runs a search that answers by itself and returns what it printed.
  std::string search_to_end() {
    ::testing::internal::CaptureStdout();
    result = search_and_wait(&pos);
    return ::testing::internal::GetCapturedStdout();
  }

  SearchResult result{};
  static inline PlyRecord stack[400];
  static inline ScoredMove moves[1024];
  Pos pos{};
};

TEST_F(SearchCycleTest, PlainSearchAnswersAndSleeps) {
  Limits.depth = 2;
  std::string out = search_to_end();
  EXPECT_TRUE(is_legal_answer(out)) << out;
  EXPECT_EQ(count_of(out, "bestmove "), 1) << out;
  EXPECT_EQ(count_of(out, "info depth 2 "), 1) << out;
  EXPECT_FALSE(Threads.searching) << "cleared once the main thread is found asleep";
  EXPECT_TRUE(Threads.stop.load());
  EXPECT_FALSE(Threads.mainWaiting);
}

TEST_F(SearchCycleTest, NoLegalMoveAnswersNone) {
  const std::string mode = "info string Hybrid NNUE evaluation using vantelo.nnue enabled.\n";
  set("7k/6Q1/6K1/8/8/8/8/8 b - - 0 1");  // checkmated
  EXPECT_EQ(search_to_end(), mode + "info depth 0 score mate 0\nbestmove (none)\n");
  EXPECT_EQ(result.bestMove, MOVE_NONE);
  EXPECT_EQ(result.score, -VALUE_MATE);
  set("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");  // stalemate
  EXPECT_EQ(search_to_end(), mode + "info depth 0 score cp 0\nbestmove (none)\n");
  EXPECT_EQ(result.bestMove, MOVE_NONE);
  EXPECT_EQ(result.ponderMove, MOVE_NONE);
  EXPECT_EQ(result.score, VALUE_DRAW);
}

// The result is what the search answered: its bestmove line, the score of its last line, the
// depth it completed and the nodes of all threads.
TEST_F(SearchCycleTest, SearchAndWaitReturnsTheAnswer) {
  Limits.depth = 4;
  std::string out = search_to_end();
  EXPECT_FALSE(Threads.searching);
  EXPECT_EQ(bestmove_line(out),
            "bestmove " + text(result.bestMove) +
                (result.ponderMove ? " ponder " + text(result.ponderMove) : "") + "\n");
  EXPECT_EQ(result.depth, 4);
  EXPECT_EQ(result.nodes, threads_nodes_searched());
  size_t at = out.rfind("info depth 4 ");
  ASSERT_NE(at, std::string::npos) << out;
  std::string line = out.substr(at, out.find('\n', at) - at);
  char score[20];
  EXPECT_NE(line.find(std::string(" score ") + uci_value(score, result.score) + " "),
            std::string::npos)
      << line;
}

TEST_F(SearchCycleTest, SearchmovesRestrictTheRoot) {
  ScoredMove* end = generate_legal(&pos, moves);
  ASSERT_GE(end - moves, 3);
  Move third = moves[2].move;
  Limits.numSearchmoves = 2;
  Limits.searchmoves[0] = MOVE_NONE;  // an unmatched token
  Limits.searchmoves[1] = third;
  Limits.depth = 3;
  EXPECT_EQ(bestmove_line(search_to_end()).rfind("bestmove " + text(third), 0), 0u);
}

TEST_F(SearchCycleTest, InfiniteSearchWaitsForStop) {
  Limits.infinite = 1;
  Limits.depth = 2;  // the main thread finishes its iterations and then waits
  ::testing::internal::CaptureStdout();
  start_thinking(&pos, false);
  EXPECT_TRUE(Threads.searching);
  wait_for_main_waiting();
  EXPECT_FALSE(main_asleep()) << "no answer before stop";
  command_stop();
  thread_wait_until_sleeping(Threads.threadList[0]);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(is_legal_answer(out)) << out;
  EXPECT_EQ(count_of(out, "bestmove "), 1) << out;
  EXPECT_FALSE(Threads.mainWaiting);
}

TEST_F(SearchCycleTest, PonderSearchEndsAtPonderhit) {
  Limits.depth = 2;  // the main thread finishes its iterations and then waits
  ::testing::internal::CaptureStdout();
  start_thinking(&pos, true);
  EXPECT_TRUE(Threads.pondering.load());
  wait_for_main_waiting();
  command_ponderhit();
  thread_wait_until_sleeping(Threads.threadList[0]);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(is_legal_answer(out)) << out;
  EXPECT_EQ(count_of(out, "bestmove "), 1) << out;
  EXPECT_FALSE(Threads.pondering.load());
}

TEST_F(SearchCycleTest, PonderhitWithStopRequestedStopsAtOnce) {
  Limits.depth = 2;  // the main thread finishes its iterations and then waits
  ::testing::internal::CaptureStdout();
  start_thinking(&pos, true);
  EXPECT_FALSE(Threads.stopOnPonderhit) << "every search starts without the request";
  wait_for_main_waiting();
  std::atomic_ref<bool>(Threads.stopOnPonderhit).store(true);
  command_ponderhit();
  EXPECT_TRUE(Threads.stop.load());
  thread_wait_until_sleeping(Threads.threadList[0]);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(is_legal_answer(out)) << out;
  EXPECT_EQ(count_of(out, "bestmove "), 1) << out;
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
  Limits.depth = 2;  // the main thread finishes its iterations and then waits
  ::testing::internal::CaptureStdout();
  start_thinking(&pos, false);
  wait_for_main_waiting();
  command_stop();
  // No wait here: the next start must wait for the main thread itself.
  Limits.infinite = 0;
  Limits.depth = 1;
  start_thinking(&pos, false);
  thread_wait_until_sleeping(Threads.threadList[0]);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(count_of(out, "bestmove "), 2) << out;
  EXPECT_TRUE(is_legal_answer(out)) << out;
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
