// Time management: the budget of the current search.
#include "search/timeman.h"

#include <sys/time.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "search/limits.h"
#include "search/thread.h"
#include "util/options.h"

SearchLimits Limits;
TimeManager Time;
std::atomic<bool> limitsArmed;

int64_t now_ms() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

namespace {

int clamp_to_int(int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }
int clamp_to_int(double v) { return int(std::clamp<double>(v, INT_MIN, INT_MAX)); }

}  // namespace

void time_init(Color us, int ply) {
  int moveOverhead = option_value(OPT_MOVE_OVERHEAD);
  int slowMover = option_value(OPT_SLOW_MOVER);
  int npmsec = option_value(OPT_NODES_TIME);

  // In nodestime mode the clock is spent in nodes: the budget of the first search of a game
  // comes from the clock, later ones from what is left of it (see time_account_nodes).
  if (npmsec) {
    if (Time.availableNodes == 0) Time.availableNodes = int64_t(npmsec) * Limits.time[us];
    Limits.time[us] = clamp_to_int(Time.availableNodes);
    Limits.inc[us] = clamp_to_int(int64_t(Limits.inc[us]) * npmsec);
    Limits.npmsec = npmsec;
  }

  Time.startTime = Limits.startTime;

  // A negative "movestogo" means nothing; it counts as none given, like 0.
  bool toGo = Limits.movestogo > 0;
  int mtg = toGo ? std::min(Limits.movestogo, 50) : 50;
  int64_t time = Limits.time[us], inc = Limits.inc[us];

  // Computed in 64 bits: extreme clock values must not overflow.
  int64_t timeLeft =
      std::max<int64_t>(time + inc * (mtg - 1) - int64_t(moveOverhead) * (mtg + 2), 1);
  timeLeft = slowMover * timeLeft / 100;

  double optScale, maxScale;
  if (!toGo) {
    optScale =
        std::min(0.008 + std::sqrt(ply + 3.0) / 250.0, 0.2 * double(time) / double(timeLeft));
    maxScale = std::min(4.0 + ply / 12.0, 7.0);
  } else {
    optScale = std::min((0.8 + ply / 120.0) / mtg, 0.8 * double(time) / double(timeLeft));
    maxScale = std::min(1.5 + 0.11 * mtg, 6.3);
  }

  Time.optimumTime = clamp_to_int(optScale * double(timeLeft));
  Time.maximumTime =
      clamp_to_int(std::min(0.8 * double(time) - moveOverhead, maxScale * Time.optimumTime));

  // With pondering the opponent's thinking time is partly ours as well.
  if (option_value(OPT_PONDER)) Time.optimumTime += Time.optimumTime / 4;
}

void time_account_nodes(Color us) {
  if (Limits.npmsec) Time.availableNodes += Limits.inc[us] - int64_t(threads_nodes_searched());
}

int64_t time_elapsed() {
  if (Limits.npmsec) return int64_t(threads_nodes_searched());
  return now_ms() - Time.startTime;
}

bool time_managed() { return Limits.time[WHITE] || Limits.time[BLACK] || Limits.clockGiven; }

double time_iteration_budget(int previousSearchScore, int ringScore, int bestValue,
                             bool bestMoveStable, double previousTimeReduction,
                             double bestMoveInstability, int rootMoveCount, double* timeReduction) {
  double fallingEval = (318 + 6 * (previousSearchScore - bestValue) + 6 * (ringScore - bestValue)) /
                       825.0;
  fallingEval = std::clamp(fallingEval, 0.5, 1.5);
  *timeReduction = bestMoveStable ? 1.92 : 0.95;
  double reduction = (1.47 + previousTimeReduction) / (2.32 * *timeReduction);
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
