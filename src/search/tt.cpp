// The transposition table: one anonymous mapping of 32-byte clusters of three entries.
#include "search/tt.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "search/thread.h"
#include "util/memory.h"

TranspositionTable TT;

static_assert(TT_LARGE_PAGE_SIZE == LARGE_PAGE_SIZE);

namespace {

// Set while the clear of a new mapping runs: its memory is zero already, as the system hands
// out fresh anonymous pages, so each thread only touches its slice (one store per 4 KiB page)
// and the system's own zeroing of the pages is all the clearing that is done.
bool tableIsFresh;

constexpr uint64_t SMALL_PAGE_SIZE = 4096;

}  // namespace

bool tt_allocate(uint64_t megabytes, bool largePages) {
  uint64_t bytes = megabytes << 20;
  // Large pages need the table to start on a 2 MiB boundary; the mapping is made that much
  // longer and the table starts at the first boundary inside it.
  uint64_t alignment = largePages ? TT_LARGE_PAGE_SIZE : 1;
  uint64_t length = bytes + alignment - 1;
  // A size whose byte count does not fit in 64 bits cannot be mapped either.
  bool tooLarge = megabytes > (~uint64_t(0) >> 21);
  void* base =
      tooLarge ? MAP_FAILED
               : mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // The table in use stays as it is; the caller decides what to do without the new one.
  if (base == MAP_FAILED) return false;
  tt_free();  // only now: the new mapping replaces the old one
  TT.clusterCount = bytes / sizeof(TTCluster);
  TT.mapping = base;
  TT.mappingSize = length;
  TT.table = reinterpret_cast<TTCluster*>((reinterpret_cast<uintptr_t>(base) + alignment - 1) /
                                          alignment * alignment);
  if (largePages) advise_large_pages(TT.table, bytes);
  tableIsFresh = true;
  tt_clear();
  tableIsFresh = false;
  return true;
}

void tt_free() {
  if (TT.mapping) munmap(TT.mapping, TT.mappingSize);
  TT.mapping = nullptr;
  TT.table = nullptr;
  TT.clusterCount = 0;
  TT.mappingSize = 0;
}

void tt_clear() {
  if (!TT.mapping || Threads.threadCount == 0) return;
  for (int i = 0; i < Threads.threadCount; i++)
    thread_wake_up(Threads.threadList[i], ACTION_CLEAR_TABLE);
  for (int i = 0; i < Threads.threadCount; i++) thread_wait_until_sleeping(Threads.threadList[i]);
}

void tt_clear_slice(int i, int n, uint64_t size, uint64_t* start, uint64_t* end) {
  uint64_t chunk = (size + n - 1) / n;
  chunk = (chunk + TT_LARGE_PAGE_SIZE - 1) / TT_LARGE_PAGE_SIZE * TT_LARGE_PAGE_SIZE;
  uint64_t s = uint64_t(i) * chunk;
  *start = s < size ? s : size;
  *end = s + chunk < size ? s + chunk : size;
}

void tt_clear_worker(int threadIndex) {
  uint64_t start, end;
  tt_clear_slice(threadIndex, Threads.threadCount, TT.clusterCount * sizeof(TTCluster), &start,
                 &end);
  char* slice = reinterpret_cast<char*>(TT.table);
  if (!tableIsFresh) {
    if (start < end) memset(slice + start, 0, end - start);
    return;
  }
  // The stores are volatile so that they are not dropped as storing what is there already.
  for (uint64_t at = start; at < end; at += SMALL_PAGE_SIZE)
    *reinterpret_cast<volatile char*>(slice + at) = 0;
}

TTEntry* tt_probe(Key key, bool* found) {
  TTEntry* tte = tt_cluster(key)->entry;
  uint16_t tag = uint16_t(key);

  for (int i = 0; i < 3; i++) {
    uint8_t depth = tte_load(tte[i].storedDepth);
    if (tte_load(tte[i].keyTag) == tag || !depth) {
      tte_save(tte[i].ageBound, uint8_t(TT.generation | (tte_load(tte[i].ageBound) & 7)));
      *found = depth != 0;
      return &tte[i];
    }
  }

  // The worth is the depth less the age in steps of 8; adding 263 keeps the age right across
  // the wrap of the 8-bit generation and the mask drops the bound and PV bits.
  auto worth = [](const TTEntry& e) {
    return int(tte_load(e.storedDepth)) - ((263 + TT.generation - tte_load(e.ageBound)) & 0xF8);
  };
  TTEntry* replace = tte;
  for (int i = 1; i < 3; i++)
    if (worth(tte[i]) < worth(*replace)) replace = &tte[i];
  *found = false;
  return replace;
}

void tt_store(TTEntry* e, Key key, Value value, bool pv, int bound, Depth depth, Move move,
              Value eval) {
  uint16_t tag = uint16_t(key);
  uint16_t oldTag = tte_load(e->keyTag);
  // A store without a move keeps the move known for the same position.
  if (move || oldTag != tag) tte_save(e->move, uint16_t(move));

  // A bound for the same position is not worth a much deeper entry it would replace.
  if (bound == BOUND_EXACT || oldTag != tag ||
      depth - DEPTH_OFFSET > tte_load(e->storedDepth) - 4) {
    tte_save(e->keyTag, tag);
    tte_save(e->storedDepth, uint8_t(depth - DEPTH_OFFSET));
    tte_save(e->ageBound, uint8_t(TT.generation | (pv ? 4 : 0) | bound));
    tte_save(e->value, int16_t(value));
    tte_save(e->eval, int16_t(eval));
  }
}

void tt_store_dtm(TTEntry* e, Key key, Value value, bool pv, Depth depth) {
  uint16_t tag = uint16_t(key);
  if (tte_load(e->keyTag) != tag) tte_save(e->move, uint16_t(MOVE_NONE));
  tte_save(e->keyTag, tag);
  tte_save(e->storedDepth, uint8_t(std::min(depth, 239) + 13));
  tte_save(e->ageBound, uint8_t(TT.generation | BOUND_EXACT | (pv ? 4 : 0)));
  tte_save(e->value, int16_t(value));
  tte_save(e->eval, int16_t(VALUE_NONE));
}

// Mate and tablebase scores are stored as distances from the stored position, not the root.
Value value_to_tt(Value v, int ply) {
  if (v >= VALUE_TB_WIN_IN_MAX_PLY) return v + ply;
  if (v <= VALUE_TB_LOSS_IN_MAX_PLY) return v - ply;
  return v;
}

Value value_from_tt(Value v, int ply, int r50) {
  if (v == VALUE_NONE) return VALUE_NONE;
  // A mate that needs more moves than the fifty-move counter leaves is not trusted as one.
  if (v >= VALUE_TB_WIN_IN_MAX_PLY) {
    if (v >= VALUE_MATE_IN_MAX_PLY && VALUE_MATE - v > 99 - r50) return VALUE_MATE_IN_MAX_PLY - 1;
    return v - ply;
  }
  if (v <= VALUE_TB_LOSS_IN_MAX_PLY) {
    if (v <= VALUE_MATED_IN_MAX_PLY && VALUE_MATE + v > 99 - r50) return VALUE_MATED_IN_MAX_PLY + 1;
    return v + ply;
  }
  return v;
}

int tt_hashfull() {
  if (!TT.table) return 0;
  int count = 0;
  for (int i = 0; i < 333; i++)
    for (int j = 0; j < 3; j++) {
      const TTEntry& e = TT.table[i].entry[j];
      count += tte_load(e.storedDepth) && (tte_load(e.ageBound) & 0xF8) == TT.generation;
    }
  return count * 1000 / 999;
}

void tt_new_search() { TT.generation = uint8_t(TT.generation + 8); }
