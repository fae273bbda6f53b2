// The UCI command loop.
#include "command/uci.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "board/notation.h"
#include "command/options.h"
#include "eval/evaluate.h"
#include "movegen/movegen.h"
#include "search/limits.h"
#include "search/search.h"
#include "search/thread.h"

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Some adaptors and GUIs end lines with CR LF. A carriage return is never part of a command, a
// move or an option value: at the end of the line it goes with the line feed, anywhere else
// it separates words as a blank does.
static void clean_line(char* line) {
  size_t length = strlen(line);
  if (length && line[length - 1] == '\n') line[--length] = 0;
  while (length && line[length - 1] == '\r') line[--length] = 0;
  for (char* cr = line; (cr = strchr(cr, '\r'));) *cr = ' ';
}

// A search given on the command line cannot be stopped by a GUI, and mate N in a position
// without such a mate would never end by itself: it ends at the benchmark's depth for mates.
static bool commandLineRun = false;

void stop_search() {
  if (!Threads.searching) return;
  Threads.stop.store(true, std::memory_order_release);
  std::lock_guard<std::mutex> lock(Threads.waitLock);
  if (Threads.mainWaiting) {
    search_resume_main();
    Threads.mainWaiting = false;
  }
}

void wait_for_search() {
  if (!Threads.searching) return;
  // The running search is ended first: this thread reads no "stop" while it waits, and a
  // search without limits, an infinite or a ponder search would never end by itself.
  stop_search();
  search_wait();
}

static void ponderhit() {
  Threads.pondering.store(false, std::memory_order_release);
  // Analysis ("infinite") goes on until "stop", whether or not it was pondering.
  if (Limits.infinite) return;
  // Written by the main search thread while the search runs.
  if (std::atomic_ref<bool>(Threads.stopOnPonderhit).load(std::memory_order_acquire))
    Threads.stop.store(true, std::memory_order_release);
  std::lock_guard<std::mutex> lock(Threads.waitLock);
  if (Threads.mainWaiting) {
    Threads.stop.store(true, std::memory_order_release);
    search_resume_main();
    Threads.mainWaiting = false;
  }
}

static void run_perft(Pos* pos, int depth) {
  char text[64];
  snprintf(text, sizeof text, "%d %d %d current perft", option_value(OPT_HASH),
           option_value(OPT_THREADS), depth);
  benchmark(pos, text);
}

static int next_int(char** save) {
  const char* token = strtok_r(nullptr, " \t", save);
  return token ? parse_int(token) : 0;
}

static void go(Pos* pos, char* args) {
  wait_for_search();
  process_delayed_settings();
  Limits = SearchLimits{};
  Limits.startTime = now_ms();
  bool ponder = false;

  char* save = nullptr;
  for (char* token = strtok_r(args, " \t", &save); token; token = strtok_r(nullptr, " \t", &save)) {
    if (!strcmp(token, "searchmoves")) {
      ScoredMove list[MAX_MOVES];
      ScoredMove* end = generate_legal(pos, list);
      char buffer[8];
      // Every remaining token is a move; only the first MAX_MOVES fit in the list.
      while ((token = strtok_r(nullptr, " \t", &save)) && Limits.numSearchmoves < MAX_MOVES) {
        if (strlen(token) == 5) token[4] = char(tolower(static_cast<unsigned char>(token[4])));
        Move m = MOVE_NONE;
        for (ScoredMove* sm = list; sm < end && m == MOVE_NONE; sm++)
          if (!strcmp(token, uci_move(buffer, sm->move, pos->chess960))) m = sm->move;
        Limits.searchmoves[Limits.numSearchmoves++] = m;
      }
      break;
    } else if (!strcmp(token, "wtime")) {
      Limits.time[WHITE] = next_int(&save);
      Limits.clockGiven = 1;
    } else if (!strcmp(token, "btime")) {
      Limits.time[BLACK] = next_int(&save);
      Limits.clockGiven = 1;
    } else if (!strcmp(token, "winc"))
      Limits.inc[WHITE] = next_int(&save);
    else if (!strcmp(token, "binc"))
      Limits.inc[BLACK] = next_int(&save);
    else if (!strcmp(token, "movestogo"))
      Limits.movestogo = next_int(&save);
    else if (!strcmp(token, "depth"))
      Limits.depth = next_int(&save);
    else if (!strcmp(token, "nodes"))
      Limits.nodesLimit = next_int(&save);
    else if (!strcmp(token, "movetime"))
      Limits.movetime = next_int(&save);
    else if (!strcmp(token, "mate"))
      Limits.mate = next_int(&save);
    else if (!strcmp(token, "infinite"))
      Limits.infinite = 1;
    else if (!strcmp(token, "ponder"))
      ponder = true;
    else if (!strcmp(token, "perft")) {
      run_perft(pos, next_int(&save));
      return;
    }
  }
  if (commandLineRun) limit_mate_search_depth(&Limits);
  start_thinking(pos, ponder, search_settings_from_options(), &UciReporter);
}

bool uci_command(Pos* pos, char* line) {
  clean_line(line);

  char* command = line;
  while (is_blank(*command)) command++;
  char* args = command;
  while (*args && !is_blank(*args)) args++;
  if (*args) {
    *args++ = 0;
    while (is_blank(*args)) args++;
  }

  if (!strcmp(command, "quit")) {
    stop_search();
    return false;
  } else if (!strcmp(command, "stop"))
    stop_search();
  else if (!strcmp(command, "ponderhit"))
    ponderhit();
  else if (!strcmp(command, "uci")) {
    flockfile(stdout);
    printf("id name ");
    print_engine_info(true);
    printf("\n");
    print_options();
    printf("uciok\n");
    fflush(stdout);
    funlockfile(stdout);
  } else if (!strcmp(command, "ucinewgame")) {
    wait_for_search();
    process_delayed_settings();
    request_search_clear();
  } else if (!strcmp(command, "isready")) {
    // During a search nothing can be pending: every command that changes settings waits
    // for the search to end first.
    if (!Threads.searching) process_delayed_settings();
    fputs("readyok\n", stdout);
    fflush(stdout);
  } else if (!strcmp(command, "go"))
    go(pos, args);
  else if (!strcmp(command, "position"))
    position(pos, args);
  else if (!strcmp(command, "setoption")) {
    // Handlers may release tablebases or a book that a running search still reads.
    wait_for_search();
    setoption(args);
  } else if (!strcmp(command, "bench")) {
    wait_for_search();
    benchmark(pos, args);
  } else if (!strcmp(command, "d")) {
    flockfile(stdout);
    print_pos(pos);
    fflush(stdout);
    funlockfile(stdout);
  } else if (!strcmp(command, "eval")) {
    wait_for_search();
    // The network and the evaluation mode are applied with the settings, as for "go".
    process_delayed_settings();
    print_eval(pos);
    fflush(stdout);
  } else if (!strcmp(command, "perft")) {
    wait_for_search();
    run_perft(pos, parse_int(args));
  } else if (!strcmp(command, "compiler"))
    print_compiler_info();
  else {
    printf("Unknown command: %s %s\n", command, args);
    fflush(stdout);
  }
  return true;
}

// Whether the running search ends without a "stop": it has a limit and waits neither for
// "stop" (infinite) nor for "ponderhit".
static bool search_ends_by_itself() {
  if (Limits.infinite || Threads.pondering.load(std::memory_order_acquire)) return false;
  return Limits.clockGiven || Limits.time[WHITE] || Limits.time[BLACK] || Limits.depth > 0 ||
         Limits.movetime > 0 || Limits.nodesLimit > 0 || Limits.mate > 0;
}

// While a search started from the command line runs, standard input is read for the commands
// that act on a search ("stop", "quit", "ponderhit"); other lines are ignored. The end of the
// input stops a search that would never end by itself (infinite, ponder, or without limits);
// a search with a limit runs to its end. Input is read only as far as it has arrived, so the
// search's own end is noticed within a few milliseconds.
static void watch_command_line_search(Pos* pos) {
  char buffer[1024];
  size_t used = 0;
  bool skipping = false;  // inside a line too long to be one of those commands
  while (Threads.searching && !search_main_asleep()) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, 10) <= 0) continue;
    ssize_t n = read(STDIN_FILENO, buffer + used, sizeof buffer - 1 - used);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      if (!search_ends_by_itself()) stop_search();
      break;
    }
    used += size_t(n);
    char* start = buffer;
    for (char* end; (end = static_cast<char*>(memchr(start, '\n', used - size_t(start - buffer))));
         start = end + 1) {
      *end = 0;
      clean_line(start);
      char* word = start;
      while (is_blank(*word)) word++;
      size_t length = strcspn(word, " \t");
      bool control = !skipping &&
                     ((length == 4 && (!strncmp(word, "stop", 4) || !strncmp(word, "quit", 4))) ||
                      (length == 9 && !strncmp(word, "ponderhit", 9)));
      skipping = false;
      if (control && !uci_command(pos, word)) return;  // "quit"
    }
    used -= size_t(start - buffer);
    memmove(buffer, start, used);
    if (used == sizeof buffer - 1) used = 0, skipping = true;
  }
  search_wait();
}

void uci_loop(int argc, char** argv) {
  Threads.searching = false;
  {
    std::lock_guard<std::mutex> lock(Threads.waitLock);
    Threads.mainWaiting = false;
  }
  Pos* pos = pos_create(215, 1000);

  size_t capacity = 1024;
  if (argc >= 2) {
    size_t joined = 1;
    for (int i = 1; i < argc; i++) joined += strlen(argv[i]) + 1;
    if (joined > capacity) capacity = joined;
  }
  char* line = static_cast<char*>(malloc(capacity));
  if (!line) {
    fputs("Out of memory.\n", stdout);
    exit(1);
  }

  if (argc >= 2) {
    line[0] = 0;
    char* end = line;
    for (int i = 1; i < argc; i++) {
      size_t n = strlen(argv[i]);
      memcpy(end, argv[i], n);
      end[n] = ' ';
      end += n + 1;
    }
    *end = 0;
    commandLineRun = true;
    if (uci_command(pos, line)) watch_command_line_search(pos);
  } else {
    for (;;) {
      if (!uci_getline(&line, &capacity, stdin)) strcpy(line, "quit");
      if (!uci_command(pos, line)) break;
    }
  }

  search_wait();
  free(line);
  pos_destroy(pos);
}
