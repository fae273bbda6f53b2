// Transposition table: sizes, mapping, probe and replacement, store rule, ageing, occupation,
// score conversion and the parallel clear.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <sys/mman.h>

#include "search/thread.h"
#include "search/tt.h"

namespace {

// Exercises the transposition table through its global TT state: tables are allocated at chosen
// sizes, slots are filled by hand or by a store, and slots, counts and mappings are compared with
// worked-out values. A key is used twice: as a fraction it picks a cluster of three slots, and its
// low 16 bits are the tag matched inside that cluster. Table tests share a fixture with a new
// table at generation 0, while the value conversions and clear slices are tested without one. In
// normal use a probe returns the slot that the following store writes, and the generation advances
// between searches.
constexpr Key KEY = 0x9E3779B97F4A1234ULL;  // tag 0x1234
constexpr uint16_t TAG = 0x1234;

// TT is global, so whatever a test leaves in it would reach the next one. SetUp therefore maps a 1
// MB table (32768 clusters) and TearDown frees it. Tests may free or reallocate the table
// themselves, because freeing twice is allowed.
class TTTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tt_allocate(1, false);
    TT.generation = 0;
  }
  void TearDown() override {
    tt_free();
    TT.generation = 0;
  }
};

// An occupied entry: tag, search depth, generation, bound and PV flag.
TTEntry entry(uint16_t tag, int depth, uint8_t gen, int bound = BOUND_LOWER, bool pv = false) {
  TTEntry e{};
  e.keyTag = tag;
  // The depth is stored with an offset of 7 so that it fits an unsigned byte: depth 5 becomes 12.
  // A stored depth of 0 is reserved for an empty slot.
  e.storedDepth = uint8_t(depth - DEPTH_OFFSET);
  // The low two bits hold the bound, the next bit the PV flag and the upper five the generation. A
  // generation must therefore be a multiple of 8, or it would spill into the flags.
  e.ageBound = uint8_t(gen | (pv ? 4 : 0) | bound);
  e.move = 0x0123;
  e.value = 77;
  e.eval = 55;
  return e;
}

// A slot is empty because its stored depth is 0, not because its tag or move is.
const TTEntry EMPTY{};

// A cluster takes 32 bytes, so 1 MB gives 1048576 / 32 = 32768 clusters. The 3 MB case shows that
// the count need not be a power of two.
TEST_F(TTTest, SizesFollowTheHashOption) {
  struct Case {
    uint64_t mb, clusters;
  } cases[] = {{1, 32768}, {16, 524288}, {3, 98304}};
  for (const Case& c : cases) {
    tt_allocate(c.mb, false);
    EXPECT_EQ(TT.clusterCount, c.clusters) << c.mb << " MB";
    EXPECT_EQ(TT.mappingSize, c.mb << 20) << "no slack without large pages";
    EXPECT_EQ(static_cast<void*>(TT.table), TT.mapping);
  }
}

TEST_F(TTTest, LargePagesAlignTheTableTo2MiB) {
  tt_allocate(4, true);
  ASSERT_NE(TT.mapping, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(TT.table) % (2 << 20), 0u);
  // The mapping is larger than the table by one byte less than 2 MiB, the furthest the start may
  // have to move up to reach a 2 MiB boundary. The 4 MiB table then still fits behind the aligned
  // start.
  EXPECT_EQ(TT.mappingSize, (4u << 20) + (2u << 20) - 1);
  char* base = static_cast<char*>(TT.mapping);
  char* table = reinterpret_cast<char*>(TT.table);
  EXPECT_GE(table, base);
  EXPECT_LE(table + (4 << 20), base + TT.mappingSize);
  // The whole table is usable and starts out empty.
  EXPECT_EQ(TT.table[TT.clusterCount - 1].entry[2].storedDepth, 0);
  // Writing to the last slot shows that the far end of the aligned table is writable; a table
  // running past its mapping could crash here.
  TT.table[TT.clusterCount - 1].entry[2].storedDepth = 9;
}

// The flags the system keeps for the mapping that holds `address` ("VmFlags" of
// /proc/self/smaps), or an empty text where the system does not show them.
std::string mapping_flags(const void* address) {
  std::string flags;
  FILE* f = fopen("/proc/self/smaps", "r");
  if (!f) return flags;
  uintptr_t a = reinterpret_cast<uintptr_t>(address);
  bool inside = false;
  char line[512];
  while (fgets(line, sizeof line, f)) {
    unsigned long long lo, hi;
    // A mapping starts with an address range, and its field lines follow. Only a range line yields
    // both numbers: "AnonHugePages:" gives at most the leading hex digit A and then fails at the
    // dash. The upper address is exclusive.
    if (sscanf(line, "%llx-%llx ", &lo, &hi) == 2)
      inside = lo <= a && a < hi;
    else if (inside && strncmp(line, "VmFlags:", 8) == 0) {
      // Skipping the eight characters of the label leaves the blank before the first flag, so a
      // search for " hg" also finds it in first place.
      flags = line + 8;
      break;
    }
  }
  fclose(f);
  return flags;
}

// With large pages the system is asked to back the table with them (the "hg" flag of the
// mapping), without them it is not; either way every byte of the table is mapped and zero.
TEST_F(TTTest, LargePagesAreAskedForOnlyWhenSelected) {
#if !defined(MADV_HUGEPAGE)
  GTEST_SKIP() << "this system has no request for large pages";
#else
  tt_allocate(6, true);
  std::string flags = mapping_flags(TT.table);
  if (flags.empty()) GTEST_SKIP() << "no /proc/self/smaps with VmFlags here";
  EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
  const char* last = reinterpret_cast<const char*>(TT.table) + (6 << 20) - 1;
  // The system can split a mapping where a request for large pages ends, so the last byte is
  // looked up separately. A request that stopped short of the table's end would show here.
  EXPECT_NE(mapping_flags(last).find(" hg"), std::string::npos) << "the last 2 MiB unit";
  EXPECT_EQ(*last, 0);

  tt_allocate(6, false);
  flags = mapping_flags(TT.table);
  EXPECT_EQ(flags.find(" hg"), std::string::npos) << flags;
#endif
}

TEST_F(TTTest, FreeForgetsTheTable) {
  tt_free();
  EXPECT_EQ(TT.mapping, nullptr);
  // The occupation count has to cope with a missing table and report 0 instead of reading through
  // it.
  EXPECT_EQ(tt_hashfull(), 0);
  tt_free();  // a second free is harmless
}

// The key is read as a fraction of 2^64 and scaled by the cluster count: 2^63 is one half, giving
// cluster 16384 of 32768, and the largest key still lands on the last cluster, not one past it.
TEST_F(TTTest, ClusterIsTheKeysFractionOfTheTable) {
  EXPECT_EQ(tt_cluster(0), TT.table);
  EXPECT_EQ(tt_cluster(~0ULL), TT.table + TT.clusterCount - 1);
  EXPECT_EQ(tt_cluster(1ULL << 63), TT.table + TT.clusterCount / 2);
  EXPECT_EQ(tt_cluster(3ULL << 62), TT.table + TT.clusterCount * 3 / 4);
}

// When expectedFound is false, expectedSlot is either an empty slot or the entry chosen for
// replacement. Only matches and empty slots are refreshed.
struct ProbeCase {
  const char* what;
  uint8_t generation;
  TTEntry slots[3];
  int expectedSlot;
  bool expectedFound;
  bool refreshed;  // the returned slot carries the current generation afterwards
};

// Slots are scanned in order, and the first matching tag or empty slot ends the scan. Otherwise
// the entry with the lowest depth minus age goes, where each search of age costs 8. Depth 20 from
// one search ago counts 12 and loses to 13; depth 25 from two searches ago counts 9 and loses to
// 10. Age is taken modulo 256, so generation 248 seen from 0 is one search old, and the bound and
// PV bits must not disturb it.
TEST_F(TTTest, ProbeFindsMatchOrEmptySlotElseTheLeastWorthy) {
  // clang-format off
  const ProbeCase cases[] = {
      {"match in the first slot", 16, {entry(TAG, 5, 8), entry(1, 3, 16), EMPTY}, 0, true, true},
      {"match after another position",
       16,
       {entry(1, 5, 16), entry(2, 5, 16), entry(TAG, 5, 0, BOUND_UPPER, true)},
       2,
       true,
       true},
      {"empty slot before the match", 24, {entry(1, 5, 24), EMPTY, entry(TAG, 9, 24)}, 1, false, true},
      {"shallowest of the current search",
       0,
       {entry(1, 10, 0), entry(2, 5, 0), entry(3, 8, 0)},
       1,
       false,
       false},
      {"tie keeps the earlier slot", 0, {entry(1, 9, 0), entry(2, 5, 0), entry(3, 5, 0)}, 1, false, false},
      {"all tied: first slot", 0, {entry(1, 5, 0), entry(2, 5, 0), entry(3, 5, 0)}, 0, false, false},
      {"depth 20 one search old goes before depth 13 now",
       8,
       {entry(1, 13, 8), entry(2, 20, 0), entry(3, 30, 8)},
       1,
       false,
       false},
      {"age counts across the generation wrap",
       0,
       {entry(1, 13, 0), entry(2, 20, 248, BOUND_EXACT, true), entry(3, 30, 0)},
       1,
       false,
       false},
      {"two searches old loses 16",
       16,
       {entry(1, 10, 16), entry(2, 25, 0), entry(3, 18, 8)},
       1,
       false,
       false},
      {"ages of 0, 16 and 8 balance the depths: first slot",
       16,
       {entry(1, 10, 16), entry(2, 26, 0), entry(3, 18, 8)},
       0,
       false,
       false},
  };
  // clang-format on
  for (const ProbeCase& c : cases) {
    TT.generation = c.generation;
    TTCluster* cl = tt_cluster(KEY);
    for (int i = 0; i < 3; i++) cl->entry[i] = c.slots[i];
    // Starting from the opposite of the expected answer proves that the probe writes the flag on a
    // hit and on a miss alike.
    bool found = !c.expectedFound;
    TTEntry* e = tt_probe(KEY, &found);
    EXPECT_EQ(e, &cl->entry[c.expectedSlot]) << c.what;
    EXPECT_EQ(found, c.expectedFound) << c.what;
    // The expectation comes from the case's own copy, since e points into the table, where the
    // probe may have changed the slot.
    const TTEntry& before = c.slots[c.expectedSlot];
    if (c.refreshed)
      EXPECT_EQ(e->ageBound, uint8_t(c.generation | (before.ageBound & 7))) << c.what;
    else
      EXPECT_EQ(e->ageBound, before.ageBound) << c.what << ": a replacement choice is untouched";
    EXPECT_EQ(e->move, before.move) << c.what;
    EXPECT_EQ(e->storedDepth, before.storedDepth) << c.what;
  }
}

TEST_F(TTTest, GenerationAdvancesByEightAndWrapsAfter32Searches) {
  // The step is 8 because the low three bits belong to the bound and PV flag. From 48, 31 more
  // steps add 248, and 296 wraps in a byte to 40.
  TT.generation = 40;
  tt_new_search();
  EXPECT_EQ(TT.generation, 48);
  for (int i = 0; i < 31; i++) tt_new_search();
  EXPECT_EQ(TT.generation, 40);
}

// The move has its own expectation because it follows a rule separate from the other fields, which
// are overwritten or kept together.
struct StoreCase {
  const char* what;
  TTEntry before;
  Key key;
  int bound;
  Depth depth;
  Move move;
  bool overwritten;
  uint16_t expectedMove;
};

// All fields are overwritten when the bound is exact, the tag differs, or the new depth is less
// than 4 below the stored one: 10 replaces 13 but not 14. The move is updated even when the rest
// is kept, except that a store without a move for the same position leaves the old one.
TEST_F(TTTest, StoreReplacementRule) {
  // Only the low 16 bits differ from KEY, which is enough to make it another position to the
  // store.
  const Key other = (KEY & ~0xFFFFULL) | 0x4321;
  const StoreCase cases[] = {
      {"same position without a move keeps the move", entry(TAG, 3, 0), KEY, BOUND_LOWER, 5,
       MOVE_NONE, true, 0x0123},
      {"same position with a move replaces it", entry(TAG, 3, 0), KEY, BOUND_LOWER, 5, 0x0456, true,
       0x0456},
      {"other position without a move clears it", entry(TAG, 3, 0), other, BOUND_UPPER, 1,
       MOVE_NONE, true, 0},
      {"other position replaces even a deep entry", entry(TAG, 40, 0), other, BOUND_UPPER, 1,
       0x0789, true, 0x0789},
      {"bound at 10 over stored 14 is dropped", entry(TAG, 14, 0), KEY, BOUND_LOWER, 10, MOVE_NONE,
       false, 0x0123},
      {"bound at 10 over stored 14 still updates the move", entry(TAG, 14, 0), KEY, BOUND_UPPER, 10,
       0x0456, false, 0x0456},
      {"bound at 10 over stored 13 overwrites", entry(TAG, 13, 0), KEY, BOUND_LOWER, 10, MOVE_NONE,
       true, 0x0123},
      {"exact always overwrites", entry(TAG, 60, 0), KEY, BOUND_EXACT, 2, MOVE_NONE, true, 0x0123},
      {"evaluation-only store into an empty slot", EMPTY, KEY, BOUND_NONE, DEPTH_NONE, MOVE_NONE,
       true, 0},
  };
  for (const StoreCase& c : cases) {
    // The prepared entries carry generation 0, so a dropped store that still refreshed the age
    // would be noticed.
    TT.generation = 32;
    TTEntry e = c.before;
    tt_store(&e, c.key, 300, true, c.bound, c.depth, c.move, -20);
    EXPECT_EQ(e.move, c.expectedMove) << c.what;
    if (c.overwritten) {
      EXPECT_EQ(e.keyTag, uint16_t(c.key)) << c.what;
      EXPECT_EQ(e.storedDepth, c.depth + 7) << c.what;
      EXPECT_EQ(e.ageBound, 32 | 4 | c.bound) << c.what;
      EXPECT_EQ(e.value, 300) << c.what;
      EXPECT_EQ(e.eval, -20) << c.what;
    } else {
      EXPECT_EQ(e.keyTag, c.before.keyTag) << c.what;
      EXPECT_EQ(e.storedDepth, c.before.storedDepth) << c.what;
      EXPECT_EQ(e.ageBound, c.before.ageBound) << c.what;
      EXPECT_EQ(e.value, c.before.value) << c.what;
      EXPECT_EQ(e.eval, c.before.eval) << c.what;
    }
  }
}

// DEPTH_NONE is stored as 1, which keeps an evaluation-only entry distinct from an empty slot. The
// deepest search depth is stored as 252, still within a byte.
TEST_F(TTTest, StoredDepthRange) {
  TTEntry e{};
  tt_store(&e, KEY, VALUE_NONE, false, BOUND_NONE, DEPTH_NONE, MOVE_NONE, 12);
  EXPECT_EQ(e.storedDepth, 1);
  EXPECT_EQ(e.value, VALUE_NONE);
  tt_store(&e, KEY, 0, false, BOUND_EXACT, DEPTH_QS_NO_CHECKS, MOVE_NONE, 12);
  EXPECT_EQ(e.storedDepth, 6);
  tt_store(&e, KEY, 0, false, BOUND_EXACT, MAX_PLY - 1, MOVE_NONE, 12);
  EXPECT_EQ(e.storedDepth, 252);
}

TEST_F(TTTest, ProbeThenStoreRoundTrip) {
  TT.generation = 8;
  bool found = true;
  TTEntry* e = tt_probe(KEY, &found);
  EXPECT_FALSE(found);
  tt_store(e, KEY, -150, false, BOUND_UPPER, 9, 0x0abc, 31);
  tt_new_search();
  TTEntry* again = tt_probe(KEY, &found);
  ASSERT_TRUE(found);
  EXPECT_EQ(again, e);
  EXPECT_EQ(again->value, -150);
  EXPECT_EQ(again->move, 0x0abc);
  EXPECT_EQ(again->storedDepth - 7, 9);
  EXPECT_EQ(again->ageBound, 16 | BOUND_UPPER) << "a hit carries the new generation";
}

TEST_F(TTTest, HashfullCountsCurrentEntriesOfTheFirstClusters) {
  EXPECT_EQ(tt_hashfull(), 0);
  TT.generation = 24;
  // Bounds 0 to 2 and a PV flag are mixed in to show that the count compares only the generation
  // bits, and that an entry with bound 0 still counts as occupied.
  for (int i = 0; i < 333; i++)
    for (int j = 0; j < 3; j++) TT.table[i].entry[j] = entry(uint16_t(i), 4, 24, j, j == 1);
  // The sample has 333 * 3 = 999 slots, and the result is scaled to thousandths, so a full sample
  // reads 1000.
  EXPECT_EQ(tt_hashfull(), 1000);
  tt_new_search();
  EXPECT_EQ(tt_hashfull(), 0) << "entries of an earlier search do not count";
  for (int i = 0; i < 333; i++) TT.table[i].entry[0].ageBound = 32;
  EXPECT_EQ(tt_hashfull(), 333);
  for (int i = 0; i < 333; i++) TT.table[i].entry[0].storedDepth = 0;
  EXPECT_EQ(tt_hashfull(), 0) << "empty slots do not count";
  TT.table[333].entry[0] = entry(1, 4, 32);
  EXPECT_EQ(tt_hashfull(), 0) << "only the first 333 clusters are sampled";
}

// Scores from 31508 upwards gain the ply when stored and those from -31508 downwards lose it, so
// that they no longer depend on where in the tree they were found: 31986 at ply 4 becomes 31990.
// Scores in between are stored as they are.
TEST(TTValues, ConversionForStoringAndReading) {
  struct ToCase {
    Value v;
    int ply;
    Value stored;
  } to[] = {{31986, 4, 31990},   {-31986, 4, -31990}, {31508, 3, 31511}, {31507, 3, 31507},
            {-31508, 3, -31511}, {-31507, 3, -31507}, {0, 9, 0},         {-250, 2, -250}};
  for (const ToCase& c : to) EXPECT_EQ(value_to_tt(c.v, c.ply), c.stored) << c.v;

  // Reading takes the ply off again, but a high halfmove counter can lower the score: 31990 at ply
  // 4 reads 31986 with the counter at 89 and 31753 at 90. The smaller 31600 is unaffected even at
  // 99.
  struct FromCase {
    Value stored;
    int ply, r50;
    Value v;
  } from[] = {
      // clang-format off
      {31990, 4, 0, 31986},          {31990, 4, 95, 31753},   {31990, 4, 89, 31986},
      {31990, 4, 90, 31753},         {-31990, 4, 0, -31986},  {-31990, 4, 95, -31753},
      {31600, 4, 0, 31596},          {31600, 4, 99, 31596},   {-31600, 4, 99, -31596},
      {VALUE_NONE, 7, 0, VALUE_NONE}, {1234, 7, 50, 1234},    {-31507, 7, 0, -31507},
      {31754, 0, 0, 31753},          {31508, 2, 0, 31506},
      // clang-format on
  };
  for (const FromCase& c : from)
    EXPECT_EQ(value_from_tt(c.stored, c.ply, c.r50), c.v)
        << c.stored << " at ply " << c.ply << ", halfmove counter " << c.r50;
}

// The units are divided among the threads rounding up, and both ends are capped at the table size.
// 16 MiB is 8 units, so three threads take 3, 3 and 2. Threads left without work get an empty
// slice with start equal to end.
TEST(TTClear, SlicesAreWhole2MiBUnits) {
  constexpr uint64_t MiB = 1 << 20;
  struct Case {
    int i, n;
    uint64_t size, start, end;
  } cases[] = {
      // clang-format off
      {0, 1, 16 * MiB, 0, 16 * MiB},          {0, 3, 16 * MiB, 0, 6 * MiB},
      {1, 3, 16 * MiB, 6 * MiB, 12 * MiB},    {2, 3, 16 * MiB, 12 * MiB, 16 * MiB},
      {0, 16, 1 * MiB, 0, 1 * MiB},           {1, 16, 1 * MiB, 1 * MiB, 1 * MiB},
      {15, 16, 1 * MiB, 1 * MiB, 1 * MiB},    {3, 4, 6 * MiB, 6 * MiB, 6 * MiB},
      {2, 4, 6 * MiB, 4 * MiB, 6 * MiB},      {1, 2, 3 * MiB, 2 * MiB, 3 * MiB},
      // clang-format on
  };
  for (const Case& c : cases) {
    uint64_t start, end;
    tt_clear_slice(c.i, c.n, c.size, &start, &end);
    EXPECT_EQ(start, c.start) << "thread " << c.i << " of " << c.n;
    EXPECT_EQ(end, c.end) << "thread " << c.i << " of " << c.n;
  }
}

bool all_zero(const void* p, size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; i++)
    if (b[i]) return false;
  return true;
}

TEST_F(TTTest, ClearZeroesTheWholeTableWithEveryThread) {
  threads_set_number(3);
  tt_allocate(10, false);  // 5 units of 2 MiB for 3 threads: slices of 4, 4 and 2 MiB
  const size_t size = TT.clusterCount * sizeof(TTCluster);
  // A nonzero fill makes a gap between two slices visible, since newly mapped memory is zero
  // already.
  memset(TT.table, 0xAB, size);
  tt_clear();
  EXPECT_TRUE(all_zero(TT.table, size));
  for (int i = 0; i < Threads.threadCount; i++) {
    // The action is shared with the worker thread, so it is read under that thread's mutex.
    // Finding ACTION_SLEEP shows that the clear waited for the threads to finish.
    std::lock_guard lock(Threads.threadList[i]->mutex);
    EXPECT_EQ(Threads.threadList[i]->action, ACTION_SLEEP) << "thread " << i;
  }
  threads_set_number(1);
  memset(TT.table, 0xCD, size);
  tt_clear();
  EXPECT_TRUE(all_zero(TT.table, size)) << "one thread clears it all";

  // More threads than 2 MiB units: the first does the work, the others nothing.
  threads_set_number(5);
  tt_allocate(1, false);
  memset(TT.table, 0xEF, 1 << 20);
  tt_clear();
  EXPECT_TRUE(all_zero(TT.table, 1 << 20));
  // The thread pool is global and the fixture does not reset it, so the test goes back to one
  // thread itself.
  threads_set_number(1);
}

TEST_F(TTTest, ClearWithoutATableDoesNothing) {
  tt_free();
  tt_clear();
  EXPECT_EQ(TT.mapping, nullptr);
}

// A new mapping must succeed before the old one is given up, so a refused size leaves address and
// cluster count as they were.
TEST_F(TTTest, FailedMappingKeepsTheTableInUse) {
  TTEntry* e = &TT.table[7].entry[1];
  *e = entry(TAG, 9, 0);
  void* mapping = TT.mapping;
  // 2^30 MB is more address space than any process has; 2^50 MB would overflow the byte count
  // and is refused the same way, not wrapped to a small table.
  for (uint64_t mb : {1ULL << 30, 1ULL << 50}) {
    EXPECT_FALSE(tt_allocate(mb, false)) << mb;
    EXPECT_FALSE(tt_allocate(mb, true)) << mb;
    EXPECT_EQ(TT.mapping, mapping);
    EXPECT_EQ(TT.clusterCount, 32768u);
    EXPECT_EQ(TT.table[7].entry[1].storedDepth, e->storedDepth);
  }
  // A refusal leaves nothing behind that blocks a later, reasonable size.
  EXPECT_TRUE(tt_allocate(2, false));
  EXPECT_EQ(TT.clusterCount, 65536u);
}

}  // namespace
