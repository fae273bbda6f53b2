// The search: clearing its state and starting a search of the command loop's position.
#pragma once

#include "board/position.h"

// Late-move reductions by depth and by move count, scaled by 1024; see reduction().
extern int reductionTable[256];

inline int reduction(bool improving, Depth d, int mc) {
  int r = reductionTable[d] * reductionTable[mc];
  return (r + 509) / 1024 + (!improving && r > 894);
}

void search_init();
void search_clear();
void start_thinking(Pos* pos, bool ponder);
void mainthread_search();
void thread_search(Pos* pos);
