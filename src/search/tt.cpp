// Placeholder until the transposition table lands.
#include "search/tt.h"

TranspositionTable TT;

void tt_allocate(uint64_t) {}
void tt_free() {}
void tt_clear() {}
void tt_clear_worker(int) {}
TTEntry* tt_probe(Key, bool* found) { *found = false; return nullptr; }
void tt_store(TTEntry*, Key, Value, bool, int, Depth, Move, Value) {}
Value value_to_tt(Value v, int) { return v; }
Value value_from_tt(Value v, int, int) { return v; }
int tt_hashfull() { return 0; }
void tt_new_search() {}
