// Time management: the budget of the current search.
#pragma once

#include <cstdint>

struct TimeManager {
  int64_t startTime;
  int optimumTime;
  int maximumTime;
  int64_t availableNodes;  // node budget of nodestime mode, kept across the searches of a game
};
extern TimeManager Time;
