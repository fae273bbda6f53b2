// What the files of the search share among themselves: the searches, the driver's entry points
// for the pool, the reduction table and the constants that more than one of them uses.
// Callers outside search/ use search/search.h.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "movegen/rootmoves.h"

// Late-move reductions by depth and by move count, scaled by 1024; see reduction().
extern int reductionTable[256];

inline int reduction(bool improving, Depth d, int mc) {
  int r = reductionTable[d] * reductionTable[mc];
  return (r + 509) / 1024 + (!improving && r > 894);
}

// Fills reductionTable for the current number of threads.
void search_init();

// Contempt of the current search in internal units, set by the main thread at its start.
extern int base_ct;

// Main search: a PV node with the window (alpha, beta), or a null-window node (alpha,
// alpha + 1) that is expected to fail high when cutNode is set.
Value search_PV(Pos* pos, PlyRecord* ss, Value alpha, Value beta, Depth depth);
Value search_NonPV(Pos* pos, PlyRecord* ss, Value alpha, Depth depth, bool cutNode);

// Draws found in the tree score +1 or -1 by the parity of the thread's node count, so that
// the search does not treat all drawn lines alike.
inline Value draw_score(const Pos* pos) { return 2 * Value(pos->nodes & 1) - 1; }

// The reporter of the running search (set by start_thinking).
struct SearchReporter;
extern const SearchReporter* searchReporter;

// The search actions of the pool's threads: thread 0 runs the whole search with its output,
// the others the iterative deepening only.
void mainthread_search();
void thread_search(Pos* pos);

// Empties the search fields of the records around the root, numbers the plies above it from
// it and hands the root its principal-variation buffer.
void prepare_root_records(Pos* pos, Move* rootPv);

// What a search thread answers: its best move, that move's score and its completed depth.
struct ThreadAnswer {
  Move move;
  Value score;
  Depth depth;
};
// Index of the answer to report among `count` answers (threads 0, 1, ..., at most 512): each
// thread gives its move a vote of (its score - the lowest score + 14) x its depth, and a
// later thread replaces the chosen one when its move has strictly more votes. Decisive scores
// overrule the vote: a winning one is taken at once, and once the chosen score is decisive
// only a higher score replaces it. A losing decisive score never wins by votes.
int vote_best_thread(const ThreadAnswer* answers, int count);

// The running rate of table hits (tableHitAverage): each node keeps 4095/4096 of it and adds
// 1024 on a hit, so it lies between 0 and 4096 * 1024; a search starts it at half of that.
constexpr uint64_t TT_HIT_AVERAGE_WINDOW = 4096;
constexpr uint64_t TT_HIT_AVERAGE_START = TT_HIT_AVERAGE_WINDOW * 1024 / 2;
static_assert(TT_HIT_AVERAGE_START == 2097152);

// Searches that have run this long (ms, or nodes in nodestime mode) report more: the current
// root move, every line of an iteration and the bounds of failed aspiration searches.
constexpr int64_t VERBOSE_AFTER_MS = 3000;
