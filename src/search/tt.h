// The transposition table shared by all search threads.
#pragma once

#include "board/types.h"

enum Bound : int { BOUND_NONE = 0, BOUND_UPPER = 1, BOUND_LOWER = 2, BOUND_EXACT = 3 };

struct TTEntry {
  uint16_t keyTag;
  uint8_t storedDepth;  // depth + 7; 0 marks an empty slot
  uint8_t ageBound;     // bits 0-1 bound, bit 2 PV flag, bits 3-7 generation
  uint16_t move;
  int16_t value;
  int16_t eval;
};
static_assert(sizeof(TTEntry) == 10);

struct TTCluster {
  TTEntry entry[3];
  char padding[2];
};
static_assert(sizeof(TTCluster) == 32);

constexpr uint64_t TT_LARGE_PAGE_SIZE = 2 << 20;

struct TranspositionTable {
  uint64_t clusterCount;
  TTCluster* table;
  void* mapping;
  uint64_t mappingSize;
  uint8_t generation;
};
extern TranspositionTable TT;

inline TTCluster* tt_cluster(Key key) {
  return &TT.table[(unsigned __int128)key * TT.clusterCount >> 64];
}

void tt_allocate(uint64_t megabytes);
void tt_free();
void tt_clear();
void tt_clear_worker(int threadIndex);
// The byte range [*start, *end) of a table of `size` bytes that thread i of n zeroes: equal
// slices of whole 2 MiB units, so each page is first touched by the thread that clears it.
void tt_clear_slice(int i, int n, uint64_t size, uint64_t* start, uint64_t* end);
TTEntry* tt_probe(Key key, bool* found);
void tt_store(TTEntry* e, Key key, Value value, bool pv, int bound, Depth depth, Move move,
              Value eval);
Value value_to_tt(Value v, int ply);
Value value_from_tt(Value v, int ply, int r50);
int tt_hashfull();
void tt_new_search();
