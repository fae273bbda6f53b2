// Thread pool: records made at creation, resizing with kept continuation-history tables,
// counters, breadcrumbs, the reduction table, the clearing of search state, and the vote that
// picks the thread whose answer is reported.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "search/search.h"
#include "search/search_internal.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "search/tt.h"

namespace {

// Back to the start-up state after every test: one thread, no table.
class PoolTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The pool and the table are globals shared by the tests. An ASSERT that returns early from a
    // test body still lets TearDown run, so the next test starts from one thread whatever count
    // was reached.
    threads_set_number(1);
    tt_free();
  }
};

// The table of index i has -1 in the first sub-table of each quarter and 0 elsewhere.
void expect_fresh_cmh(const CounterMoveHistoryTable* t, int i) {
  // Four cells stand for each quarter: the first and last entry of sub-table [0][0], the first
  // entry of the sub-table next to it, and the very last entry of the quarter. The index i only
  // labels the messages.
  for (int ic = 0; ic < 2; ic++)
    for (int cap = 0; cap < 2; cap++) {
      EXPECT_EQ((*t)[ic][cap][0][0][0][0], -1) << "table " << i;
      EXPECT_EQ((*t)[ic][cap][0][0][15][63], -1) << "table " << i;
      EXPECT_EQ((*t)[ic][cap][0][1][0][0], 0) << "table " << i;
      EXPECT_EQ((*t)[ic][cap][15][63][15][63], 0) << "table " << i;
    }
}

// Reads exactly the cells that mark_histories writes; a cell added to one must be added to the
// other, or the check proves nothing about it.
void expect_empty_histories(const SearchThread* th) {
  EXPECT_EQ(th->moveHistory[1][4095], 0);
  EXPECT_EQ(th->moveHistory[0][100], 0);
  EXPECT_EQ(th->earlyPlyHistory[3][7], 0);
  EXPECT_EQ(th->captureHistory[15][63][7], 0);
  EXPECT_EQ(th->counterMoveTable[9][12], MOVE_NONE);
}

// v has to be non-zero, since zero is what expect_empty_histories takes for a cleared cell.
void mark_histories(SearchThread* th, int16_t v) {
  th->moveHistory[1][4095] = v;
  th->moveHistory[0][100] = v;
  th->earlyPlyHistory[3][7] = v;
  th->captureHistory[15][63][7] = v;
  th->counterMoveTable[9][12] = Move(v);
}

TEST_F(PoolTest, StartUpCreatesTheMainThreadRecord) {
  ASSERT_EQ(Threads.threadCount, 1);
  SearchThread* th = Threads.threadList[0];
  ASSERT_NE(th, nullptr);
  EXPECT_EQ(th->threadIndex, 0);
  EXPECT_EQ(numCmhTables, 16);
  EXPECT_EQ(th->counterMoveHistory, *cmhTables[0]);
  expect_fresh_cmh(cmhTables[0], 0);
  EXPECT_NE(th->moveBuffer, nullptr);
  EXPECT_NE(th->rootMoves, nullptr);
  EXPECT_NE(th->pawnTable, nullptr);
  EXPECT_NE(th->materialTable, nullptr);
  // The ply stack is 64-byte aligned and fits inside its allocation.
  uintptr_t stack = reinterpret_cast<uintptr_t>(th->plyStack);
  uintptr_t mem = reinterpret_cast<uintptr_t>(th->stackMemory);
  EXPECT_EQ(stack % 64, 0u);
  EXPECT_GE(stack, mem);
  // Rounding up to 64 skips 0 to 63 bytes: a block at 0x1010 would give a stack at 0x1040, 48
  // bytes in. The subtraction is unsigned, so a stack below its block would wrap to a huge offset.
  EXPECT_LT(stack - mem, 64u);
  // The action is read under the record's mutex. The guard ends with the test body, so the mutex
  // is free again before TearDown resizes the pool.
  std::lock_guard lock(th->mutex);
  EXPECT_EQ(th->action, ACTION_SLEEP);
}

TEST_F(PoolTest, ShrinkingKeepsContinuationTablesButNotRecords) {
  threads_set_number(4);
  ASSERT_EQ(Threads.threadCount, 4);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(Threads.threadList[i]->threadIndex, i);
    EXPECT_EQ(Threads.threadList[i]->counterMoveHistory, *cmhTables[i]);
    // Each thread gets its own values, 100 + i in its record and 200 + i in its continuation
    // table, so a table or record handed to the wrong thread shows up as well as a lost one.
    mark_histories(Threads.threadList[i], int16_t(100 + i));
    (*cmhTables[i])[1][0][5][20][3][30] = int16_t(200 + i);
  }
  // The addresses are saved before shrinking, to tell a table that was kept from one allocated
  // anew in the same slot.
  CounterMoveHistoryTable* kept[4] = {cmhTables[0], cmhTables[1], cmhTables[2], cmhTables[3]};

  threads_set_number(2);
  ASSERT_EQ(Threads.threadCount, 2);
  EXPECT_EQ(Threads.threadList[2], nullptr);
  EXPECT_EQ(cmhTables[2], kept[2]);
  EXPECT_EQ(cmhTables[3], kept[3]);

  threads_set_number(4);
  ASSERT_EQ(Threads.threadCount, 4);
  for (int i = 0; i < 4; i++) {
    SearchThread* th = Threads.threadList[i];
    EXPECT_EQ(cmhTables[i], kept[i]) << "thread " << i;
    EXPECT_EQ(th->counterMoveHistory, *kept[i]) << "thread " << i;
    // For threads 2 and 3 this value was written through a record that has since been removed; 202
    // and 203 survive because the table belongs to the list and not to the record.
    EXPECT_EQ((*cmhTables[i])[1][0][5][20][3][30], 200 + i) << "continuation history kept";
    EXPECT_EQ(th->threadIndex, i);
  }
  // Threads 0 and 1 lived on; 2 and 3 are new records with empty histories.
  EXPECT_EQ(Threads.threadList[0]->moveHistory[1][4095], 100);
  EXPECT_EQ(Threads.threadList[1]->captureHistory[15][63][7], 101);
  expect_empty_histories(Threads.threadList[2]);
  expect_empty_histories(Threads.threadList[3]);
}

// Seventeen is the first count that the 16 slots seen at start-up cannot hold. Extending the list
// may move the list itself, but the tables it points to must stay put, as the records refer to
// them.
TEST_F(PoolTest, GrowingPastTheTableListExtendsIt) {
  CounterMoveHistoryTable* first = cmhTables[0];
  threads_set_number(17);
  ASSERT_EQ(Threads.threadCount, 17);
  EXPECT_EQ(numCmhTables, 32);
  EXPECT_EQ(cmhTables[0], first);
  for (int i = 0; i < 17; i++) {
    ASSERT_NE(cmhTables[i], nullptr);
    EXPECT_EQ(Threads.threadList[i]->counterMoveHistory, *cmhTables[i]);
  }
  expect_fresh_cmh(cmhTables[16], 16);
  // Extending the list makes slots, not tables: a slot without a thread so far stays null.
  EXPECT_EQ(cmhTables[17], nullptr);
}

TEST_F(PoolTest, ZeroThreadsReleasesEverything) {
  // Set by hand, with no search running, so that the check below sees the flag being reset.
  Threads.searching = true;
  threads_set_number(0);
  EXPECT_EQ(Threads.threadCount, 0);
  EXPECT_EQ(numCmhTables, 0);
  EXPECT_EQ(cmhTables, nullptr);
  EXPECT_FALSE(Threads.searching);
  // With no threads there is no main record to read, so the sums must come out as 0 without
  // touching one.
  EXPECT_EQ(threads_nodes_searched(), 0u);
  EXPECT_EQ(threads_tb_hits(), 0u);
  threads_set_number(1);
  ASSERT_EQ(Threads.threadCount, 1);
  // Unlike shrinking to a smaller pool, going through zero gives up the continuation tables too,
  // so the main thread starts again with a fresh one.
  expect_fresh_cmh(cmhTables[0], 0);
}

TEST_F(PoolTest, CountersSumOverLiveThreads) {
  Threads.threadList[0]->nodes = 12345;
  Threads.threadList[0]->tbHits = 7;
  EXPECT_EQ(threads_nodes_searched(), 12345u) << "one thread: the main thread's count";
  EXPECT_EQ(threads_tb_hits(), 7u);
  threads_set_number(3);
  Threads.threadList[1]->nodes = 100;
  Threads.threadList[2]->nodes = 1;
  Threads.threadList[2]->tbHits = 2;
  // 12345 + 100 + 1 nodes, and 7 + 0 + 2 table hits: the main record keeps its counts while the
  // pool grows, and thread 1 is new and has no hits.
  EXPECT_EQ(threads_nodes_searched(), 12446u);
  EXPECT_EQ(threads_tb_hits(), 9u);
  threads_set_number(2);
  EXPECT_EQ(threads_nodes_searched(), 12445u) << "a removed thread no longer counts";
}

TEST_F(PoolTest, ReductionTableFollowsTheThreadCount) {
  ASSERT_EQ(Threads.threadCount, 1);
  EXPECT_EQ(reductionTable[0], 0);
  // ln 1 is 0, so the first move or a depth of one contributes a zero factor and the product
  // vanishes.
  EXPECT_EQ(reductionTable[1], 0);
  EXPECT_EQ(reductionTable[2], 15);  // int(22 * ln 2)
  EXPECT_EQ(reductionTable[255], int(22 * std::log(255.0)));
  threads_set_number(8);
  // The factor is 22 plus the logarithm of the thread count, so a single thread adds nothing. With
  // eight it is about 24.08, and 24.08 x 0.693 = 16.69 is cut to 16.
  double f = 22 + std::log(8.0);
  EXPECT_EQ(reductionTable[2], int(f * std::log(2.0)));
  EXPECT_EQ(reductionTable[2], 16);
  EXPECT_EQ(reductionTable[100], int(f * std::log(100.0)));
  threads_set_number(1);
  EXPECT_EQ(reductionTable[2], 15);
}

TEST_F(PoolTest, ReductionFormula) {
  // r = table[d] * table[mc]; (r + 509) / 1024, one more when not improving and r > 894.
  struct Case {
    bool improving;
    int d, mc, expected;
  } cases[] = {{true, 1, 30, 0},  {false, 1, 30, 0},  {true, 2, 2, 0},  {false, 2, 2, 0},
               {true, 10, 20, 3}, {false, 10, 20, 4}, {true, 30, 60, 7}};
  // With one thread, depth 10 and move 20 give 50 x 65 = 3250; (3250 + 509) / 1024 is 3, and 4
  // when not improving. Depth 30 and move 60 give 74 x 90 = 6660, and 7169 / 1024 only just
  // reaches 7.
  for (const Case& c : cases) {
    int r = reductionTable[c.d] * reductionTable[c.mc];
    // This check follows whatever the table holds; the literal one after it also pins the table's
    // values, and so depends on the pool having one thread.
    EXPECT_EQ(reduction(c.improving, c.d, c.mc), (r + 509) / 1024 + (!c.improving && r > 894));
    EXPECT_EQ(reduction(c.improving, c.d, c.mc), c.expected)
        << "depth " << c.d << " move " << c.mc << " improving " << c.improving;
  }
}

// Which thread's answer is reported: the vote weighs each thread's move by (score - lowest
// score + 14) x depth; decisive scores overrule it.
TEST(ThreadVote, ChoosesTheAnswerToReport) {
  const Move A = make_move(SQ_E2, SQ_E4), B = make_move(SQ_D2, SQ_D4), C = make_move(SQ_G1, SQ_F3);
  // Win and Loss lie in the decisive ranges, where the vote gives way to comparing scores. Win - 5
  // and Win - 10 are still wins, only more distant ones.
  const Value Win = VALUE_MATE - 5, Loss = -VALUE_TB_WIN_IN_MAX_PLY - 92;
  struct Case {
    const char* what;
    std::vector<ThreadAnswer> answers;
    // Index of the chosen thread. Where votes must not decide, the depths favour the wrong answer:
    // B with Win at depth 0 has weight 0 and is still taken, while C at Win - 10 and depth 30 has
    // 14 x 30 = 420 and is not.
    int expected;
  } cases[] = {
      {"one thread", {{A, 20, 10}}, 0},
      {"all agree: the main thread", {{A, 20, 10}, {A, 50, 12}, {A, -5, 9}}, 0},
      {"equal votes keep the earlier thread", {{A, 0, 10}, {B, 0, 10}}, 0},
      {"deeper, equal score", {{A, 20, 5}, {B, 20, 12}}, 1},
      {"higher score, equal depth", {{A, 0, 10}, {B, 30, 10}}, 1},
      // A: 14 x 10 = 140, B: (20 + 14) x 4 = 136. Measured from the highest score B would win.
      {"weights count from the lowest score", {{A, 0, 10}, {B, 20, 4}}, 0},
      // A: 14 x 10 = 140, B: (60 + 14) x 4 = 296. Raw scores would make it 1140 to 696.
      {"only score differences count", {{A, 100, 10}, {B, 160, 4}}, 1},
      // A: 10 + 14 = 24 x 10 = 240; B: 14 x 9 twice = 252, first held by thread 1.
      {"votes of one move add up", {{A, 10, 10}, {B, 0, 9}, {B, 0, 9}}, 1},
      {"a win is taken without votes", {{A, 50, 20}, {B, Win, 0}}, 1},
      {"after a win only a nearer one replaces it",
       {{A, Win - 5, 5}, {B, Win, 1}, {C, Win - 10, 30}},
       1},
      {"a decided loss never wins by votes", {{A, 0, 0}, {B, Loss, 30}, {B, Loss, 30}}, 0},
      {"a lost main thread gives way to a better score", {{A, -VALUE_MATE + 4, 9}, {B, -50, 1}}, 1},
      // Both decided losses: the later mate is the better answer, whatever the votes.
      {"a mate further away replaces a nearer one",
       {{A, -VALUE_MATE + 4, 9}, {B, -VALUE_MATE + 10, 1}},
       1},
      {"a nearer mate does not replace one further away",
       {{A, -VALUE_MATE + 10, 1}, {B, -VALUE_MATE + 4, 9}},
       0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vote_best_thread(c.answers.data(), int(c.answers.size())), c.expected) << c.what;
}

TEST(Breadcrumbs, SecondThreadOnTheSamePositionIsMarked) {
  std::atomic<uint64_t> slot{0};
  // The two keys differ only in their top 16 bits, so telling them apart needs the high part of
  // the key.
  const Key key = 0xABCDEF0123456789ULL, other = 0x1111EF0123456789ULL;
  bool owned = false;
  EXPECT_FALSE(breadcrumb_claim(&slot, key, 0, &owned));
  EXPECT_TRUE(owned);
  // The entry keeps the key's upper 48 bits and replaces the low 16, here with 1 for thread 0, so
  // that a slot held by thread 0 still differs from a free one, which is 0.
  EXPECT_EQ(slot.load(), 0xABCDEF0123450001ULL);

  // Starts as true so that the refused claim has to write false itself.
  bool owned2 = true;
  EXPECT_TRUE(breadcrumb_claim(&slot, key, 3, &owned2)) << "same position, another thread";
  EXPECT_FALSE(owned2);
  EXPECT_FALSE(breadcrumb_claim(&slot, other, 3, &owned2)) << "another position in the slot";
  EXPECT_FALSE(breadcrumb_claim(&slot, key, 0, &owned2)) << "the owner itself is not marked";
  EXPECT_EQ(slot.load(), 0xABCDEF0123450001ULL) << "a failed claim leaves the entry";

  breadcrumb_release(&slot);
  EXPECT_EQ(slot.load(), 0u);
  EXPECT_FALSE(breadcrumb_claim(&slot, key, 3, &owned2));
  EXPECT_TRUE(owned2);
}

// Without a table the clear waits (the command layer keeps it pending): nothing is cleared.
TEST_F(PoolTest, ClearWithoutATableClearsNothing) {
  ASSERT_EQ(TT.table, nullptr);
  // Non-zero marks, so that a partial clear before the refusal would be noticed.
  mark_histories(Threads.threadList[0], 9);
  EXPECT_FALSE(search_clear());
  EXPECT_EQ(Threads.threadList[0]->moveHistory[1][4095], 9) << "nothing cleared yet";
}

TEST_F(PoolTest, ClearResetsEverySearchTable) {
  threads_set_number(3);
  tt_allocate(2, false);
  // Fills every entry with a non-zero pattern, so a stored depth of 0 afterwards can only come
  // from the clear.
  memset(TT.table, 0x5A, TT.clusterCount * sizeof(TTCluster));
  for (int i = 0; i < 3; i++) {
    mark_histories(Threads.threadList[i], int16_t(i + 1));
    (*cmhTables[i])[0][1][0][0][0][0] = 5;
    (*cmhTables[i])[1][1][7][7][7][7] = 5;
  }
  threads_set_number(2);  // thread 2's continuation table outlives its record
  // These three values differ from the ones a clear leaves, so each check at the end can fail if
  // its reset is dropped.
  mainThread.previousSearchScore = 77;
  mainThread.previousTimeReduction = 0.5;
  Time.availableNodes = 1000;

  EXPECT_TRUE(search_clear());

  for (size_t i = 0; i < TT.clusterCount; i++)
    ASSERT_EQ(TT.table[i].entry[1].storedDepth, 0) << "cluster " << i;
  // Only two records are left, but the loop after this one covers three tables: the clear has to
  // go by the table list, or thread 2's old history would return when the pool grows.
  for (int i = 0; i < 2; i++) expect_empty_histories(Threads.threadList[i]);
  for (int i = 0; i < 3; i++) {
    expect_fresh_cmh(cmhTables[i], i);
    // This cell was set to 5 above and is not among those that expect_fresh_cmh samples.
    EXPECT_EQ((*cmhTables[i])[1][1][7][7][7][7], 0);
  }
  EXPECT_EQ(mainThread.previousSearchScore, VALUE_INFINITE);
  EXPECT_EQ(mainThread.previousTimeReduction, 1.0);
  EXPECT_EQ(Time.availableNodes, 0);
}

}  // namespace
