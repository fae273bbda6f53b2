// Time management: the budget of the current search.
#pragma once

#include <cstdint>

#include "board/position.h"

struct TimeManager {
  int64_t startTime;
  int optimumTime;
  int maximumTime;
  int64_t availableNodes;  // node budget of nodestime mode, kept across the searches of a game
};
extern TimeManager Time;

// Fills Time for a search of the side us at game ply `ply` (and turns the clock into nodes
// in nodestime mode).
void time_init(Color us, int ply);

// Milliseconds since "go", or nodes searched in nodestime mode.
int64_t time_elapsed();

// Whether the clock fields of the search are set, so that the budget of Time applies.
bool time_managed();

// The countdown at every main-search node entry: about every 1024 nodes it tests the hard
// limits and raises the pool's stop flag when one is passed.
void check_time(Pos* pos);
