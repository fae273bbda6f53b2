// Measures how long after its move time a "go movetime T" search answers: the time from
// writing the command to reading the bestmove line, minus T. The answer is due within
// T + Move Overhead (10 ms by default) + 10 ms.
// Usage: movetime_latency [engine] [T ms] [runs] [threads]
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/support/engine_session.h"
#include "tool_args.h"

namespace {

const char USAGE[] =
    "usage: movetime_latency [engine] [T ms] [runs] [threads]\n"
    "Measures how long after its move time a \"go movetime T\" search answers (defaults:\n"
    "build/vantelo, 100 ms, 20 runs, 1 thread).\n";

}  // namespace

int main(int argc, char** argv) {
  if (tool_help(argc, argv, USAGE)) return 0;
  const char* engine = argc > 1 ? argv[1] : "build/vantelo";
  // A move time of 0 would be a search without end; a number that is not one, too.
  ToolNumber args[3] = {{"T", 1, 1e6, 100}, {"runs", 1, 1e6, 20}, {"threads", 1, 512, 1}};
  if (!tool_numbers(argc, argv, 2, args, 3, "movetime_latency", USAGE)) return 1;
  int movetime = int(args[0].value), runs = int(args[1].value), threads = int(args[2].value);
  const int overhead = 10, allowance = 10;

  // The session's child would fail only after the fork, silently: look first.
  if (access(engine, X_OK) != 0) {
    fprintf(stderr, "movetime_latency: cannot run %s: %s\n", engine, strerror(errno));
    return 1;
  }
  EngineSession e(engine);
  if (!e.started()) {
    fprintf(stderr, "movetime_latency: cannot start %s\n", engine);
    return 1;
  }
  auto no_answer = [&](const char* command) {
    fprintf(stderr, "movetime_latency: %s gave no answer to \"%s\"\n", engine, command);
    return 1;
  };
  e.send("setoption name Threads value " + std::to_string(threads));
  e.send("isready");
  if (e.wait_for("readyok", 30000) == std::string::npos) return no_answer("isready");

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
    if (e.wait_for("readyok", 30000, from) == std::string::npos) return no_answer("isready");
    from = e.output().size();
    auto start = std::chrono::steady_clock::now();
    e.send("go movetime " + std::to_string(movetime));
    if (e.wait_for("bestmove ", movetime + 30000, from) == std::string::npos)
      return no_answer("go movetime");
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
