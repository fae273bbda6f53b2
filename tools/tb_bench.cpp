// WDL probe speed on random positions of the 4- and 5-piece tables, with one thread and
// with several at once, after the tables have been loaded.
//
//   tb_bench [directories] [threads] [positions]
//
// Each probe is measured together with setting up its position from a FEN; the set-up cost
// alone is measured as well and reported, so the net probe rate can be read off.
#include <dirent.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board/fen_text.h"
#include "command/startup.h"
#include "movegen/movegen.h"
#include "tablebases/tbprobe.h"
#include "tool_args.h"

namespace {

const char USAGE[] =
    "usage: tb_bench [directories] [threads] [positions]\n"
    "Times WDL probes of random 4- and 5-piece positions, on one thread and on several\n"
    "(defaults: ../shared/tablebases, 4 threads, 200000 positions).\n";

double now_ms() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0;
}

struct Worker {
  std::unique_ptr<PlyRecord[]> stack{new PlyRecord[64]()};
  std::unique_ptr<ScoredMove[]> buffer{new ScoredMove[4096]()};
  Pos pos{};
  void set(const std::string& fen) {
    pos.st = stack.get() + 8;
    pos_set(&pos, fen.c_str(), false);
    pos.moveBuffer = buffer.get();
    pos.st[-1].endMoves = buffer.get();
  }
};

uint64_t rng_state = 0x9E3779B97F4A7C15ULL;
uint64_t rnd() { return prng_rand(&rng_state); }

// A random legal placement of the material of a table name such as "KRPvKR".
std::string random_fen(const std::string& name, Worker& w) {
  size_t v = name.find('v');
  for (;;) {
    char board[64] = {};
    bool ok = true;
    for (size_t i = 0; i < name.size() && ok; i++) {
      if (i == v) continue;
      char c = i < v ? name[i] : char(name[i] - 'A' + 'a');
      int s, tries = 0;
      do s = int(rnd() % 64);
      while ((board[s] || ((c == 'P' || c == 'p') && (s < 8 || s >= 56))) && ++tries < 100);
      if (tries >= 100) ok = false;
      board[s] = c;
    }
    if (!ok) continue;
    std::string fen = board_fen(board, rnd() & 1 ? BLACK : WHITE);
    w.set(fen);
    Color them = w.pos.sideToMove ^ 1;
    if (attackers_to(&w.pos, king_square(&w.pos, them)) & pieces_c(&w.pos, w.pos.sideToMove))
      continue;
    if (distance(king_square(&w.pos, WHITE), king_square(&w.pos, BLACK)) < 2) continue;
    return fen;
  }
}

// Runs every thread over its share of the positions; returns the elapsed milliseconds.
double run(const std::vector<std::string>& fens, int threads, bool probe, uint64_t* failures) {
  std::atomic<uint64_t> failed{0};
  std::vector<std::thread> pool;
  double start = now_ms();
  for (int t = 0; t < threads; t++)
    pool.emplace_back([&, t] {
      Worker w;
      uint64_t bad = 0;
      for (size_t i = size_t(t); i < fens.size(); i += size_t(threads)) {
        w.set(fens[i]);
        if (probe) {
          int s;
          TB_probe_wdl(&w.pos, &s);
          bad += s == 0;
        }
      }
      failed += bad;
    });
  for (auto& th : pool) th.join();
  double elapsed = now_ms() - start;
  if (failures) *failures = failed;
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  if (tool_help(argc, argv, USAGE)) return 0;
  const char* dir = argc > 1 ? argv[1] : "../shared/tablebases";
  ToolNumber numbers[2] = {{"threads", 1, 512, 4}, {"positions", 1000, 1e7, 200000}};
  if (!tool_numbers(argc, argv, 2, numbers, 2, "tb_bench", USAGE)) return 1;
  int threads = int(numbers[0].value), count = int(numbers[1].value);
  tables_init();
  TB_init(dir);

  std::vector<std::string> names;
  if (DIR* d = opendir(dir)) {
    while (dirent* e = readdir(d)) {
      std::string f = e->d_name;
      if (f.size() > 5 && f.substr(f.size() - 5) == ".rtbw") {
        std::string name = f.substr(0, f.size() - 5);
        if (name.size() >= 5) names.push_back(name);  // four and five pieces ("KRvKR")
      }
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) {
    fprintf(stderr, "no 4- or 5-piece tables in %s\n", dir);
    return 1;
  }

  Worker w;
  std::vector<std::string> fens;
  for (int i = 0; i < count; i++) fens.push_back(random_fen(names[size_t(i) % names.size()], w));
  printf("%zu tables, %d random positions\n", names.size(), count);

  uint64_t failures;
  run(fens, 1, true, &failures);  // loads every table
  printf("warm-up: %llu probes failed (a capture into a table that is not here)\n",
         (unsigned long long)failures);

  for (int t : {1, threads}) {
    double setup = run(fens, t, false, nullptr);
    double total = run(fens, t, true, nullptr);
    double net = total - setup;
    printf("threads %d: %.0f probes/s with set-up, %.0f probes/s net (%.0f ms, set-up %.0f ms)\n",
           t, count / (total / 1000.0), net > 0 ? count / (net / 1000.0) : 0.0, total, setup);
    if (t == threads) break;
  }
  TB_free();
  return 0;
}
