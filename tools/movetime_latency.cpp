// Measures how long after its move time a "go movetime T" search answers: the time from
// writing the command to reading the bestmove line, minus T. The answer is due within
// T + Move Overhead (10 ms by default) + 10 ms.
// Usage: movetime_latency [engine] [T ms] [runs] [threads]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/support/engine_session.h"

int main(int argc, char** argv) {
  const char* engine = argc > 1 ? argv[1] : "build/vantelo";
  int movetime = argc > 2 ? atoi(argv[2]) : 100;
  int runs = argc > 3 ? atoi(argv[3]) : 20;
  int threads = argc > 4 ? atoi(argv[4]) : 1;
  const int overhead = 10, allowance = 10;

  EngineSession e(engine);
  if (!e.started()) {
    fprintf(stderr, "cannot start %s\n", engine);
    return 1;
  }
  e.send("setoption name Threads value " + std::to_string(threads));
  e.send("isready");
  if (e.wait_for("readyok", 30000) == std::string::npos) return 1;

  std::vector<double> late;
  const char* positions[] = {
      "position startpos",
      "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
      "position fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 11",
  };
  for (int i = 0; i < runs; i++) {
    e.send(positions[i % 3]);
    e.send("isready");
    size_t from = e.output().size();
    if (e.wait_for("readyok", 30000, from) == std::string::npos) return 1;
    from = e.output().size();
    auto start = std::chrono::steady_clock::now();
    e.send("go movetime " + std::to_string(movetime));
    if (e.wait_for("bestmove ", movetime + 30000, from) == std::string::npos) return 1;
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    late.push_back(ms - movetime);
  }
  e.send("quit");
  e.wait_exit(5000);

  std::sort(late.begin(), late.end());
  int over = int(
      std::count_if(late.begin(), late.end(), [&](double l) { return l > overhead + allowance; }));
  printf(
      "movetime %d ms, %d runs, %d threads: answer after T + min %.2f / median %.2f / max %.2f ms; "
      "%d over T + %d ms\n",
      movetime, runs, threads, late.front(), late[late.size() / 2], late.back(), over,
      overhead + allowance);
  return over ? 2 : 0;
}
