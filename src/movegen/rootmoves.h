// The root-move list: the legal moves at the root with what the search and the tablebases
// know of them. Defined below both, since the tablebases rank it before the search starts.
#pragma once

#include "board/position.h"

// One move of the root list with what the search and the tablebases know of it.
struct RootMove {
  int pvSize;
  Value score;          // -VALUE_INFINITE while not searched fully in this iteration
  Value previousScore;  // score of the previous iteration
  int selDepth;
  int tbRank;
  Value tbScore;
  Move pv[MAX_PLY];  // pv[0] is the root move itself
};

struct RootMoves {
  int size;
  RootMove move[MAX_MOVES];
};

// Descending by tablebase rank, score and previous score; equal records keep their order.
void stable_sort(RootMove* moves, int count);
