// The limits of a search, filled by the "go" command.
#pragma once

#include "board/types.h"

struct SearchLimits {
  int time[2];
  int inc[2];
  int npmsec;
  int movestogo;
  int depth;
  int movetime;
  int mate;
  uint8_t infinite;
  int64_t nodesLimit;
  // Programs that search to a node budget (self-play) end the search at the first completed
  // iteration past this many nodes; never set by "go".
  int64_t softNodes;
  int64_t startTime;
  int numSearchmoves;
  Move searchmoves[MAX_MOVES];
  // A "wtime" or "btime" token was given: the clock applies even when it reads 0.
  uint8_t clockGiven;
};
extern SearchLimits Limits;

// Wall-clock time in milliseconds.
int64_t now_ms();
