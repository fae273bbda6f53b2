// Measures the time from starting the engine to its "readyok" answer to the first "isready"
// (all tables built, default options applied). Usage: startup_time [engine] [runs]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tool_args.h"

// Each run starts a fresh engine process with pipes as its standard input and output, sends one
// command and takes the time until the answer is read. The runs follow one another, each engine
// being waited for before the next starts. A negative time stands for a failed run and ends the
// tool with status 1.
extern char** environ;

static const char USAGE[] =
    "usage: startup_time [engine] [runs]\n"
    "Measures the time from starting the engine to its first readyok (defaults: build/vantelo,\n"
    "20 runs).\n";

static double one_run(const char* engine) {
  int toEngine[2], fromEngine[2];
  if (pipe(toEngine) || pipe(fromEngine)) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toEngine[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromEngine[1], 1);
  // If the engine kept its own copy of this write end, it would never see end of input when the
  // tool closes its end.
  posix_spawn_file_actions_addclose(&actions, toEngine[1]);
  posix_spawn_file_actions_addclose(&actions, fromEngine[0]);
  char* argv[] = {const_cast<char*>(engine), nullptr};

  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, engine, &actions, nullptr, argv, environ)) return -1;
  posix_spawn_file_actions_destroy(&actions);
  close(toEngine[0]);
  // While the tool held this write end open, the reads below could never report end of file.
  close(fromEngine[1]);
  if (write(toEngine[1], "isready\n", 8) != 8) return -1;

  std::vector<char> seen;
  char buffer[4096];
  // Stays negative when the output ends before the answer arrives.
  double ms = -1;
  for (;;) {
    ssize_t n = read(fromEngine[0], buffer, sizeof buffer);
    if (n <= 0) break;
    seen.insert(seen.end(), buffer, buffer + n);
    // The zero ends the text for strstr and is then removed, so an answer split over two reads,
    // "read" and "yok\n", is still found.
    seen.push_back(0);
    bool ready = strstr(seen.data(), "readyok\n") != nullptr;
    seen.pop_back();
    if (ready) {
      ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
               .count();
      break;
    }
  }
  if (write(toEngine[1], "quit\n", 5) != 5) ms = -1;
  close(toEngine[1]);
  // Draining to end of file keeps the engine from blocking on a full pipe before it exits.
  while (read(fromEngine[0], buffer, sizeof buffer) > 0) {
  }
  close(fromEngine[0]);
  int status;
  waitpid(pid, &status, 0);
  return ms;
}

int main(int argc, char** argv) {
  if (tool_help(argc, argv, USAGE)) return 0;
  const char* engine = argc > 1 ? argv[1] : "build/vantelo";
  ToolNumber number = {"runs", 1, 1e6, 20};
  if (!tool_numbers(argc, argv, 2, &number, 1, "startup_time", USAGE)) return 1;
  int runs = int(number.value);
  std::vector<double> times;
  for (int i = 0; i < runs; i++) {
    double ms = one_run(engine);
    if (ms < 0) {
      fprintf(stderr, "could not run %s\n", engine);
      return 1;
    }
    times.push_back(ms);
  }
  std::sort(times.begin(), times.end());
  // At least one run is guaranteed by the range above; with 20 runs the median is index 10, the
  // upper of the two middle times.
  printf("start-up to readyok over %d runs: min %.1f ms, median %.1f ms, max %.1f ms\n", runs,
         times.front(), times[times.size() / 2], times.back());
  return 0;
}
