// Time management: the budget of the current search.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/position.h"

// The time settings of a search, filled by the caller from its options.
struct TimeSettings {
  int moveOverhead = 10;  // ms kept back per move
  int slowMover = 100;    // percent of the computed budget
  int nodesTime = 0;      // nodes per ms counted as time; 0: the clock
  bool ponder = false;    // the opponent's time may be used to think
};

struct TimeManager {
  int64_t startTime;
  int optimumTime;
  int maximumTime;
  int64_t availableNodes;  // node budget of nodestime mode, kept across the searches of a game
};
extern TimeManager Time;

// Cleared when a search starts and set once the main thread has completed its first
// iteration: only then may the clock, the move time or the node limit stop the search.
extern std::atomic<bool> limitsArmed;

// Fills Time for a search of the side us at game ply `ply` (and turns the clock into nodes
// in nodestime mode).
void time_init(Color us, int ply, const TimeSettings& settings);

// After a clock search in nodestime mode: the nodes spent leave the budget, the increment
// joins it. Searches without a clock leave the budget alone.
void time_account_nodes(Color us);

// Milliseconds since "go", or nodes searched in nodestime mode.
int64_t time_elapsed();

// Whether the clock fields of the search are set, so that the budget of Time applies.
bool time_managed();

// The time the main thread may spend before starting another iteration, from the score
// trend (previous search, the iteration four back, this one), the stability of the best move
// (unchanged for more than nine iterations) and its instability across the threads; a single
// root move gets no time. *timeReduction receives the factor that the next search reads back
// as previousTimeReduction.
double time_iteration_budget(int previousSearchScore, int ringScore, int bestValue,
                             bool bestMoveStable, double previousTimeReduction,
                             double bestMoveInstability, int rootMoveCount, double* timeReduction);

// The countdown at every main-search node entry: about every 1024 nodes it tests the hard
// limits and raises the pool's stop flag when one is passed.
void check_time(Pos* pos);
