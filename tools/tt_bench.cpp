// Transposition-table timings: allocation with the first-touch parallel clear, a repeated
// clear, the allocation on one thread beside a plain zeroing of a large-page mapping of the
// same size (alternating rounds, medians), and probe/store throughput of one thread on random
// keys.
//   tt_bench [megabytes=256] [max threads=4] [probes in millions=10] [rounds=5]
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command/startup.h"
#include "search/thread.h"
#include "search/tt.h"
#include "tool_args.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// What the table's allocation is measured against: map, ask for large pages, zero it all.
double plain_zeroing(uint64_t mb) {
  auto t = std::chrono::steady_clock::now();
  size_t size = size_t(mb) << 20, length = size + TT_LARGE_PAGE_SIZE;
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return -1;
#if defined(MADV_HUGEPAGE)
  madvise(p, length, MADV_HUGEPAGE);
#endif
  memset(p, 0, length);
  double s = seconds_since(t);
  munmap(p, length);
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string usage = "usage: tt_bench [megabytes] [max threads 1-" +
                            std::to_string(MAX_THREADS) +
                            "] [probes in millions] [rounds]\n"
                            "Times the transposition table's allocation, clear, probes and stores "
                            "(defaults: 256 MB, 4 threads, 10 million probes, 5 rounds).\n";
  if (tool_help(argc, argv, usage.c_str())) return 0;
  // The largest size is the Hash option's.
  ToolNumber numbers[4] = {{"megabytes", 1, 33554432, 256},
                           {"max threads", 1, MAX_THREADS, 4},
                           {"probes in millions", 1, 1e6, 10},
                           {"rounds", 1, 1000, 5}};
  if (!tool_numbers(argc, argv, 1, numbers, 4, "tt_bench", usage.c_str())) return 1;
  uint64_t mb = uint64_t(numbers[0].value);
  int maxThreads = int(numbers[1].value);
  long probes = long(numbers[2].value) * 1000000L;
  int rounds = int(numbers[3].value);
  tables_init();
  threads_init();

  for (int n = 1; n <= maxThreads; n *= 2) {
    threads_set_number(n);
    auto t = std::chrono::steady_clock::now();
    if (!tt_allocate(mb, true)) {
      fprintf(stderr, "Failed to allocate %lluMB for transposition table.\n",
              (unsigned long long)mb);
      return 1;
    }
    double alloc = seconds_since(t);
    t = std::chrono::steady_clock::now();
    tt_clear();
    double clear = seconds_since(t);
    printf("threads %3d  allocate+first clear %8.1f ms  clear %8.1f ms  (%llu MB)\n", n,
           alloc * 1000, clear * 1000, (unsigned long long)mb);
  }

  // One thread, as an engine whose Threads option is 1 allocates at "isready".
  threads_set_number(1);
  std::vector<double> plain, table;
  for (int r = 0; r < rounds; r++) {
    tt_free();
    plain.push_back(plain_zeroing(mb));
    auto t = std::chrono::steady_clock::now();
    if (!tt_allocate(mb, true)) return 1;
    table.push_back(seconds_since(t));
    printf("round %d  plain large-page zeroing %8.1f ms  allocate+first clear %8.1f ms\n", r,
           plain.back() * 1000, table.back() * 1000);
  }
  printf("medians  plain %.1f ms  table %.1f ms  ratio %.2f\n", median(plain) * 1000,
         median(table) * 1000, median(table) / median(plain));

  uint64_t state = 0x2545F4914F6CDD1DULL, hits = 0;
  auto t = std::chrono::steady_clock::now();
  for (long i = 0; i < probes; i++) {
    state ^= state >> 12, state ^= state << 25, state ^= state >> 27;
    // Keys from a set of three times the entry count: the table fills and must replace.
    Key key = (state * 0x2545F4914F6CDD1DULL) % (TT.clusterCount * 3) * 0x9E3779B97F4A7C15ULL;
    bool found;
    TTEntry* e = tt_probe(key, &found);
    hits += found;
    tt_store(e, key, Value(i & 1023), false, BOUND_LOWER, int(i & 31), Move(i & 0xFFF), 0);
  }
  double probe = seconds_since(t);
  printf("probe+store  %.1f M/s on one thread, %.1f%% hits, hashfull %d\n", probes / probe / 1e6,
         100.0 * hits / probes, tt_hashfull());

  threads_exit();
  tt_free();
  return 0;
}
