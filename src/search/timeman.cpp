// Time management: the budget of the current search.
#include "search/timeman.h"

#include <sys/time.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "search/limits.h"
#include "search/thread.h"

SearchLimits Limits;
TimeManager Time;
std::atomic<bool> limitsArmed;

int64_t now_ms() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

namespace {

// The clock is shared out over at most this many moves, the next control's or a game's rest.
constexpr int MOVES_HORIZON = 50;

// The optimum time as a share of the time left. Without "movestogo": OPTIMUM_BASE +
// sqrt(ply + 3) / OPTIMUM_PLY_DIVISOR, at most OPTIMUM_CLOCK_SHARE of the clock; the maximum at
// MAX_BASE + ply / MAX_PLY_DIVISOR times the optimum, at most MAX_SCALE_LIMIT.
constexpr double OPTIMUM_BASE = 0.008, OPTIMUM_PLY_DIVISOR = 250.0, OPTIMUM_CLOCK_SHARE = 0.2;
constexpr double MAX_BASE = 4.0, MAX_PLY_DIVISOR = 12.0, MAX_SCALE_LIMIT = 7.0;
// With "movestogo": (TOGO_OPTIMUM_BASE + ply / TOGO_OPTIMUM_PLY_DIVISOR) / mtg, at most
// TOGO_CLOCK_SHARE of the clock; the maximum TOGO_MAX_BASE + TOGO_MAX_PER_MOVE * mtg times the
// optimum, at most TOGO_MAX_LIMIT.
constexpr double TOGO_OPTIMUM_BASE = 0.8, TOGO_OPTIMUM_PLY_DIVISOR = 120.0, TOGO_CLOCK_SHARE = 0.8;
constexpr double TOGO_MAX_BASE = 1.5, TOGO_MAX_PER_MOVE = 0.11, TOGO_MAX_LIMIT = 6.3;
// The maximum never exceeds this share of the clock (less the overhead).
constexpr double MAX_CLOCK_SHARE = 0.8;

// The iteration budget: a falling score buys time, (FALLING_EVAL_BASE + FALLING_EVAL_WEIGHT *
// (each drop)) / FALLING_EVAL_DIVISOR within [FALLING_EVAL_MIN, FALLING_EVAL_MAX]; a best move
// stable for many iterations saves it.
constexpr int FALLING_EVAL_BASE = 318, FALLING_EVAL_WEIGHT = 6;
constexpr double FALLING_EVAL_DIVISOR = 825.0, FALLING_EVAL_MIN = 0.5, FALLING_EVAL_MAX = 1.5;
constexpr double STABLE_TIME_REDUCTION = 1.92, UNSTABLE_TIME_REDUCTION = 0.95;
constexpr double REDUCTION_CARRY = 1.47, REDUCTION_DIVISOR = 2.32;

int clamp_to_int(int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }
int clamp_to_int(double v) { return int(std::clamp<double>(v, INT_MIN, INT_MAX)); }

}  // namespace

void time_init(Color us, int ply, const TimeSettings& settings) {
  int moveOverhead = settings.moveOverhead;
  int slowMover = settings.slowMover;
  int npmsec = settings.nodesTime;

  // In nodestime mode the clock is spent in nodes: the budget of the first search of a game
  // comes from the clock, later ones from what is left of it (see time_account_nodes).
  // Searches without a clock (depth, nodes, movetime) count in nodes too, but neither take
  // the budget as their clock nor spend it.
  if (npmsec) {
    if (time_managed()) {
      if (Time.availableNodes == 0) Time.availableNodes = int64_t(npmsec) * Limits.time[us];
      Limits.time[us] = clamp_to_int(Time.availableNodes);
      Limits.inc[us] = clamp_to_int(int64_t(Limits.inc[us]) * npmsec);
    }
    Limits.npmsec = npmsec;
  }

  Time.startTime = Limits.startTime;

  // A negative "movestogo" means nothing; it counts as none given, like 0.
  bool toGo = Limits.movestogo > 0;
  int mtg = toGo ? std::min(Limits.movestogo, MOVES_HORIZON) : MOVES_HORIZON;
  int64_t time = Limits.time[us], inc = Limits.inc[us];

  // Computed in 64 bits: extreme clock values must not overflow.
  int64_t timeLeft =
      std::max<int64_t>(time + inc * (mtg - 1) - int64_t(moveOverhead) * (mtg + 2), 1);
  timeLeft = slowMover * timeLeft / 100;

  double optScale, maxScale;
  if (!toGo) {
    optScale = std::min(OPTIMUM_BASE + std::sqrt(ply + 3.0) / OPTIMUM_PLY_DIVISOR,
                        OPTIMUM_CLOCK_SHARE * double(time) / double(timeLeft));
    maxScale = std::min(MAX_BASE + ply / MAX_PLY_DIVISOR, MAX_SCALE_LIMIT);
  } else {
    optScale = std::min((TOGO_OPTIMUM_BASE + ply / TOGO_OPTIMUM_PLY_DIVISOR) / mtg,
                        TOGO_CLOCK_SHARE * double(time) / double(timeLeft));
    maxScale = std::min(TOGO_MAX_BASE + TOGO_MAX_PER_MOVE * mtg, TOGO_MAX_LIMIT);
  }

  Time.optimumTime = clamp_to_int(optScale * double(timeLeft));
  Time.maximumTime = clamp_to_int(
      std::min(MAX_CLOCK_SHARE * double(time) - moveOverhead, maxScale * Time.optimumTime));

  // With pondering the opponent's thinking time is partly ours as well.
  if (settings.ponder) Time.optimumTime += Time.optimumTime / 4;
}

void time_account_nodes(Color us) {
  if (Limits.npmsec && time_managed())
    Time.availableNodes += Limits.inc[us] - int64_t(threads_nodes_searched());
}

int64_t time_elapsed() {
  if (Limits.npmsec) return int64_t(threads_nodes_searched());
  return now_ms() - Time.startTime;
}

bool time_managed() { return Limits.time[WHITE] || Limits.time[BLACK] || Limits.clockGiven; }

double time_iteration_budget(int previousSearchScore, int ringScore, int bestValue,
                             bool bestMoveStable, double previousTimeReduction,
                             double bestMoveInstability, int rootMoveCount, double* timeReduction) {
  double fallingEval = (FALLING_EVAL_BASE +
                        FALLING_EVAL_WEIGHT * (previousSearchScore - bestValue) +
                        FALLING_EVAL_WEIGHT * (ringScore - bestValue)) /
                       FALLING_EVAL_DIVISOR;
  fallingEval = std::clamp(fallingEval, FALLING_EVAL_MIN, FALLING_EVAL_MAX);
  *timeReduction = bestMoveStable ? STABLE_TIME_REDUCTION : UNSTABLE_TIME_REDUCTION;
  double reduction = (REDUCTION_CARRY + previousTimeReduction) /
                     (REDUCTION_DIVISOR * *timeReduction);
  if (rootMoveCount == 1) return 0;
  return bestMoveInstability * reduction * fallingEval * Time.optimumTime;
}

void check_time(Pos* pos) {
  if (pos->resetCheckCounter.load(std::memory_order_relaxed)) {
    pos->resetCheckCounter.store(false, std::memory_order_relaxed);
    pos->checkCountdown = Limits.nodesLimit ? int(std::min<int64_t>(Limits.nodesLimit / 1024, 1024))
                                            : 1024;
  }
  if (--pos->checkCountdown > 0) return;

  for (int i = 0; i < Threads.threadCount; i++)
    Threads.threadList[i]->resetCheckCounter.store(true, std::memory_order_relaxed);

  // While pondering only "stop" or "ponderhit" end the search; and every search first
  // completes its first iteration, so that even an expired clock answers a searched move.
  if (Threads.pondering.load(std::memory_order_acquire) ||
      !limitsArmed.load(std::memory_order_acquire))
    return;

  int64_t elapsed = time_elapsed();
  if ((time_managed() && elapsed > int64_t(Time.maximumTime) - 10) ||
      (Limits.movetime && elapsed >= Limits.movetime) ||
      (Limits.nodesLimit && int64_t(threads_nodes_searched()) >= Limits.nodesLimit))
    Threads.stop.store(true, std::memory_order_release);
}
