// Time management: the budget from the clock and the options, the per-node check of the hard
// limits, and the budget for another iteration.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "search/limits.h"
#include "search/thread.h"
#include "search/timeman.h"

namespace {

class TimeTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  void reset() {
    settings = TimeSettings{};
    memset(&Limits, 0, sizeof(Limits));
    Time = TimeManager{};
    Threads.stop.store(false);
    Threads.pondering.store(false);
    limitsArmed.store(false);
    main_thread()->nodes = 0;
  }
  static Pos* main_thread() { return Threads.threadList[0]; }
  TimeSettings settings;  // the defaults of the options unless a test changes them
};

struct ClockCase {
  const char* what;
  int time, inc, movestogo, ply;
  int overhead, slowMover;
  bool ponder;
  int optimum, maximum;
};

// Our clock is White's; optimum and maximum in ms.
const ClockCase ClockCases[] = {
    {"one minute at the start", 60000, 0, 0, 0, 10, 100, false, 887, 3548},
    {"one minute plus one second at ply 40", 60000, 1000, 0, 40, 10, 100, false, 3713, 25991},
    {"five minutes for 40 moves at ply 20", 300000, 0, 40, 20, 10, 100, false, 7239, 42710},
    {"pondering adds a quarter to the optimum", 60000, 0, 0, 0, 10, 100, true, 1108, 3548},
    {"Slow Mover 50", 60000, 0, 0, 0, 10, 50, false, 443, 1772},
    {"Slow Mover 1000", 60000, 0, 0, 0, 10, 1000, false, 8879, 35516},
    {"Move Overhead 100", 60000, 0, 0, 0, 100, 100, false, 818, 3272},
    {"one move to go", 60000, 0, 1, 0, 10, 100, false, 47976, 47990},
    {"late in a long game", 60000, 0, 0, 200, 10, 100, false, 3865, 27055},
    // Odd input: the numbers stay defined and small clocks give budgets below zero, which
    // the time check turns into a stop as soon as the first iteration is done.
    {"movestogo below zero counts as none", 60000, 0, -5, 0, 10, 100, false, 887, 3548},
    {"negative clock", -1000, 0, 0, 0, 10, 100, false, -200, -810},
    {"empty clock", 0, 0, 0, 0, 10, 100, false, 0, -10},
    {"largest clock and increment", INT_MAX, INT_MAX, 0, 0, 10, 100, false, 429496729, 1717986907},
    {"most negative clock", INT_MIN, 0, 0, 0, 10, 100, false, -429496729, -1717986928},
    {"negative increment", 2000, -5000, 0, 0, 10, 100, false, 0, 0},
    {"overhead above the clock", 1000, 0, 0, 0, 5000, 100, false, 0, -4200},
};

TEST_F(TimeTest, BudgetFromTheClock) {
  for (const ClockCase& c : ClockCases) {
    reset();
    settings.moveOverhead = c.overhead;
    settings.slowMover = c.slowMover;
    settings.ponder = c.ponder;
    Limits.time[WHITE] = c.time;
    Limits.time[BLACK] = 5;  // the opponent's clock plays no part
    Limits.inc[WHITE] = c.inc;
    Limits.inc[BLACK] = 777;
    Limits.movestogo = c.movestogo;
    Limits.startTime = 12345;
    time_init(WHITE, c.ply, settings);
    EXPECT_EQ(Time.optimumTime, c.optimum) << c.what;
    EXPECT_EQ(Time.maximumTime, c.maximum) << c.what;
    EXPECT_EQ(Time.startTime, 12345) << c.what;
    EXPECT_EQ(Limits.npmsec, 0) << c.what;
  }
}

TEST_F(TimeTest, BudgetOfTheSideToMove) {
  Limits.time[WHITE] = 1000;
  Limits.time[BLACK] = 60000;
  time_init(BLACK, 0, settings);
  EXPECT_EQ(Time.optimumTime, 887);
  EXPECT_EQ(Time.maximumTime, 3548);
}

TEST_F(TimeTest, NodestimeSpendsNodes) {
  settings.nodesTime = 10;
  Limits.time[WHITE] = 60000;
  Limits.inc[WHITE] = 1000;
  time_init(WHITE, 0, settings);
  // The first search of a game takes the budget from the clock: 10 nodes per millisecond.
  EXPECT_EQ(Time.availableNodes, 600000);
  EXPECT_EQ(Limits.time[WHITE], 600000);
  EXPECT_EQ(Limits.inc[WHITE], 10000);
  EXPECT_EQ(Limits.npmsec, 10);
  EXPECT_EQ(Time.optimumTime, 16263);
  EXPECT_EQ(Time.maximumTime, 65052);

  // Elapsed time is the node count; after the search the budget loses the nodes spent and
  // gains the increment.
  main_thread()->nodes = 25000;
  EXPECT_EQ(time_elapsed(), 25000);
  time_account_nodes(WHITE);
  EXPECT_EQ(Time.availableNodes, 600000 + 10000 - 25000);

  // Searches without a clock count in nodes but neither take nor spend the budget, however
  // many nodes they search.
  for (int kind = 0; kind < 3; kind++) {
    Limits = SearchLimits{};
    (kind == 0 ? Limits.depth : kind == 1 ? Limits.movetime : Limits.mate) = 12;
    time_init(WHITE, 2, settings);
    EXPECT_EQ(Limits.npmsec, 10) << kind;
    EXPECT_FALSE(time_managed()) << kind;
    main_thread()->nodes = 900000;
    time_account_nodes(WHITE);
    EXPECT_EQ(Time.availableNodes, 585000) << kind;
  }

  // The next search of the game ignores the clock and uses what is left.
  Limits = SearchLimits{};
  Limits.time[WHITE] = 1;
  time_init(WHITE, 2, settings);
  EXPECT_EQ(Limits.time[WHITE], 585000);

  // A budget too large for the clock field is capped, not wrapped.
  Time.availableNodes = int64_t(1) << 40;
  Limits = SearchLimits{};
  Limits.time[WHITE] = 1;
  Limits.inc[WHITE] = INT_MAX;
  time_init(WHITE, 2, settings);
  EXPECT_EQ(Limits.time[WHITE], INT_MAX);
  EXPECT_EQ(Limits.inc[WHITE], INT_MAX);
}

TEST_F(TimeTest, ClockInForceWhenGivenEvenIfEmpty) {
  EXPECT_FALSE(time_managed());
  Limits.time[BLACK] = 1;
  EXPECT_TRUE(time_managed());
  Limits.time[BLACK] = 0;
  Limits.clockGiven = 1;  // "wtime 0 btime 0"
  EXPECT_TRUE(time_managed());
}

TEST_F(TimeTest, SmallNodeLimitIsCheckedAtEveryNode) {
  Pos* p = main_thread();
  limitsArmed.store(true);
  Limits.nodesLimit = 500;
  p->resetCheckCounter.store(true);
  p->nodes = 499;
  check_time(p);
  EXPECT_FALSE(Threads.stop.load());
  EXPECT_TRUE(p->resetCheckCounter.load()) << "every thread reloads its countdown";
  p->nodes = 500;
  check_time(p);
  EXPECT_TRUE(Threads.stop.load());
}

TEST_F(TimeTest, CountdownOfOneThousandAndTwentyFourNodes) {
  Pos* p = main_thread();
  limitsArmed.store(true);
  Limits.movetime = 1;
  Time.startTime = Limits.startTime = now_ms() - 100000;
  p->resetCheckCounter.store(true);
  for (int i = 0; i < 1023; i++) check_time(p);
  EXPECT_FALSE(Threads.stop.load()) << "no check before the countdown ends";
  check_time(p);
  EXPECT_TRUE(Threads.stop.load());

  // A large node limit checks every 1024 nodes as well; a limit of 20000 every 19.
  reset();
  limitsArmed.store(true);
  Limits.nodesLimit = 20000;
  p->nodes = 20000;
  p->resetCheckCounter.store(true);
  for (int i = 0; i < 18; i++) check_time(p);
  EXPECT_FALSE(Threads.stop.load());
  check_time(p);
  EXPECT_TRUE(Threads.stop.load());
}

TEST_F(TimeTest, HardLimits) {
  Pos* p = main_thread();
  struct Case {
    const char* what;
    int64_t sinceStart;
    int movetime, maximum, clock;
    bool stops;
  } cases[] = {
      {"move time not reached", 500, 1000, 0, 0, false},
      {"move time reached", 1000, 1000, 0, 0, true},
      {"move time passed, no clock", 5000, 1000, 0, 0, true},
      {"maximum not reached", 500, 0, 2000, 60000, false},
      {"within the last 10 ms of the maximum", 1995, 0, 2000, 60000, true},
      {"maximum below zero", 0, 0, -10, 1, true},
      {"a maximum without a clock means nothing", 5000, 0, 10, 0, false},
  };
  for (const Case& c : cases) {
    reset();
    limitsArmed.store(true);
    Limits.movetime = c.movetime;
    Limits.time[WHITE] = c.clock;
    Time.maximumTime = c.maximum;
    Time.startTime = now_ms() - c.sinceStart;
    p->resetCheckCounter.store(false);
    p->checkCountdown = 1;
    check_time(p);
    EXPECT_EQ(Threads.stop.load(), c.stops) << c.what;
  }
}

TEST_F(TimeTest, NothingStopsBeforeTheFirstIterationOrWhilePondering) {
  Pos* p = main_thread();
  Limits.movetime = 1;
  Time.startTime = now_ms() - 1000;
  p->resetCheckCounter.store(false);
  p->checkCountdown = 1;
  check_time(p);
  EXPECT_FALSE(Threads.stop.load()) << "first iteration not complete";

  limitsArmed.store(true);
  Threads.pondering.store(true);
  p->checkCountdown = 1;
  check_time(p);
  EXPECT_FALSE(Threads.stop.load()) << "pondering";

  Threads.pondering.store(false);
  p->checkCountdown = 1;
  check_time(p);
  EXPECT_TRUE(Threads.stop.load());
}

TEST_F(TimeTest, IterationBudget) {
  Time.optimumTime = 1000;
  double timeReduction = 0;
  // Level scores: the falling-eval factor is at its floor of 0.5; a best move that changed
  // recently gives the time reduction 0.95.
  double t = time_iteration_budget(0, 0, 0, false, 1.0, 1.0, 20, &timeReduction);
  EXPECT_DOUBLE_EQ(timeReduction, 0.95);
  EXPECT_NEAR(t, 1000 * 0.5 * 2.47 / (2.32 * 0.95), 1e-9);
  // A falling score (the previous search and the iteration four back saw 100) reaches the
  // ceiling of 1.5; a stable best move saves time; instability spends more.
  t = time_iteration_budget(100, 100, 0, true, 1.0, 3.0, 20, &timeReduction);
  EXPECT_DOUBLE_EQ(timeReduction, 1.92);
  EXPECT_NEAR(t, 1000 * 1.5 * 3.0 * 2.47 / (2.32 * 1.92), 1e-9);
  // Mid-range: (318 + 6*50 + 6*20) / 825.
  t = time_iteration_budget(50, 20, 0, false, 0.5, 1.0, 20, &timeReduction);
  EXPECT_NEAR(t, 1000 * (738.0 / 825) * 1.97 / (2.32 * 0.95), 1e-9);
  // A single root move gets no time at all.
  EXPECT_EQ(time_iteration_budget(0, 0, 0, false, 1.0, 1.0, 1, &timeReduction), 0);
}

}  // namespace
