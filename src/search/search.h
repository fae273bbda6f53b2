// The search: the main and quiescence searches, the driver and its state.
#pragma once

#include "board/position.h"
#include "movegen/rootmoves.h"

// Late-move reductions by depth and by move count, scaled by 1024; see reduction().
extern int reductionTable[256];

inline int reduction(bool improving, Depth d, int mc) {
  int r = reductionTable[d] * reductionTable[mc];
  return (r + 509) / 1024 + (!improving && r > 894);
}

// Contempt of the current search in internal units, set by the main thread at its start.
extern int base_ct;

void search_init();
// Clears the table, the histories and what the main thread keeps between searches. Returns
// false, clearing nothing, when it cannot yet: without a table or while a search runs.
bool search_clear();

// Main search: a PV node with the window (alpha, beta), or a null-window node (alpha,
// alpha + 1) that is expected to fail high when cutNode is set.
Value search_PV(Pos* pos, PlyRecord* ss, Value alpha, Value beta, Depth depth);
Value search_NonPV(Pos* pos, PlyRecord* ss, Value alpha, Depth depth, bool cutNode);

// Quiescence search by window kind and whether the side to move is in check.
Value qsearch_PV_true(Pos* pos, PlyRecord* ss, Value alpha, Value beta, Depth depth);
Value qsearch_PV_false(Pos* pos, PlyRecord* ss, Value alpha, Value beta, Depth depth);
Value qsearch_NonPV_true(Pos* pos, PlyRecord* ss, Value alpha, Depth depth);
Value qsearch_NonPV_false(Pos* pos, PlyRecord* ss, Value alpha, Depth depth);

// Draws found in the tree score +1 or -1 by the parity of the thread's node count, so that
// the search does not treat all drawn lines alike.
inline Value draw_score(const Pos* pos) { return 2 * Value(pos->nodes & 1) - 1; }

// The driver.
void start_thinking(Pos* pos, bool ponder);
void mainthread_search();
void thread_search(Pos* pos);
void uci_print_pv(Pos* pos, Depth depth, Value alpha, Value beta);
