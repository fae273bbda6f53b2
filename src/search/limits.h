// The limits of a search, filled by the "go" command.
#pragma once

#include <algorithm>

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

// For searches that nobody can stop (the benchmark, a search given on the command line): a mate
// limit on a position without a mate that short would search for ever, so the search also ends
// ten plies beyond the mate's own length (longer than the mates the search finds need). A
// smaller depth limit, or a negative one, stays.
inline void limit_mate_search_depth(SearchLimits* limits) {
  if (limits->mate <= 0) return;
  int cap = limits->mate < MAX_PLY ? std::min(2 * limits->mate + 10, MAX_PLY - 1) : MAX_PLY - 1;
  if (limits->depth == 0 || limits->depth > cap) limits->depth = cap;
}

// Wall-clock time in milliseconds.
int64_t now_ms();
