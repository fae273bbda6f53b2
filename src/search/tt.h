// The transposition table shared by all search threads.
#pragma once

#include <atomic>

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

// Entries are shared by all search threads without locks: a reader may see a half-written
// entry (the move is validated before use, the value only trusted as the bound it claims).
// Every field is read and written through relaxed atomic accesses, which compile to the same
// plain loads and stores but make the sharing well defined.
template <typename T> inline T tte_load(const T& field) {
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}
template <typename T> inline void tte_save(T& field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

inline Move tte_move(const TTEntry* e) { return Move(tte_load(e->move)); }
inline Value tte_value(const TTEntry* e) { return Value(tte_load(e->value)); }
inline Value tte_eval(const TTEntry* e) { return Value(tte_load(e->eval)); }
inline Depth tte_depth(const TTEntry* e) { return Depth(tte_load(e->storedDepth)) + DEPTH_OFFSET; }
inline int tte_bound(const TTEntry* e) { return tte_load(e->ageBound) & 3; }
inline bool tte_is_pv(const TTEntry* e) { return tte_load(e->ageBound) & 4; }

inline TTCluster* tt_cluster(Key key) {
  return &TT.table[(unsigned __int128)key * TT.clusterCount >> 64];
}

// Maps and clears a table of `megabytes` and replaces the table in use with it. With largePages
// the table is aligned to 2 MiB and the system is asked to back it with large pages (where it
// refuses, the table is the same on small pages). False when the memory cannot be mapped: the
// table in use stays.
bool tt_allocate(uint64_t megabytes, bool largePages);
void tt_free();
void tt_clear();
void tt_clear_worker(int threadIndex);
// The byte range [*start, *end) of a table of `size` bytes that thread i of n zeroes: equal
// slices of whole 2 MiB units, so each page is first touched by the thread that clears it.
void tt_clear_slice(int i, int n, uint64_t size, uint64_t* start, uint64_t* end);
TTEntry* tt_probe(Key key, bool* found);
void tt_store(TTEntry* e, Key key, Value value, bool pv, int bound, Depth depth, Move move,
              Value eval);
// An exact score from the distance-to-mate tables, written over the entry whatever it holds.
void tt_store_dtm(TTEntry* e, Key key, Value value, bool pv, Depth depth);
Value value_to_tt(Value v, int ply);
Value value_from_tt(Value v, int ply, int r50);
int tt_hashfull();
void tt_new_search();
