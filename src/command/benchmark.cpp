// The "bench" command: a fixed search or perft run over a list of positions.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "board/bench_positions.h"
#include "board/notation.h"
#include "command/options.h"
#include "command/uci.h"
#include "eval/evaluate.h"
#include "movegen/movegen.h"
#include "search/limits.h"
#include "search/search.h"
#include "util/file.h"

static bool is_setoption_line(const char* line) { return !strncmp(line, "setoption", 9); }
// An empty line, or one of blanks only, between the positions of a file is no position.
static bool is_blank_line(const char* line) { return !line[strspn(line, " \t\r\n")]; }

// Lines of a position file without their line ends, in a list grown 100 at a time.
struct LineList {
  char** lines;
  int count;
  int capacity;
};

static void list_add(LineList* list, char* line) {
  if (list->count == list->capacity) {
    int grown = list->capacity + 100;
    char** p = static_cast<char**>(realloc(list->lines, size_t(grown) * sizeof(char*)));
    if (!p) {
      fputs("Out of memory.\n", stdout);
      exit(1);
    }
    list->lines = p;
    list->capacity = grown;
  }
  list->lines[list->count++] = line;
}

static void list_free(LineList* list) {
  for (int i = 0; i < list->count; i++) free(list->lines[i]);
  free(list->lines);
}

// Reads a position file; false when it cannot be opened. Only regular files are read (see
// open_file), so a pipe can neither hold the engine at the open nor feed the list forever.
static bool read_position_file(const char* name, LineList* list) {
  int fd = open_file(name);
  FILE* f = fd >= 0 ? fdopen(fd, "r") : nullptr;
  if (!f) {
    if (fd >= 0) close_file(fd);
    return false;
  }
  for (;;) {
    char* line = nullptr;
    size_t capacity = 0;
    if (!uci_getline(&line, &capacity, f)) {
      free(line);
      break;
    }
    // Without the line end the last move of a "moves" list still matches.
    line[strcspn(line, "\r\n")] = 0;
    list_add(list, line);
  }
  fclose(f);
  return true;
}

// Puts back the options the run set, the table size, the pool and the evaluation mode as the
// options say.
static void end_benchmark(const Settings& requested, OptionsPutAside* aside) {
  options_put_back(aside);
  delayedSettings.ttSize = requested.ttSize;
  delayedSettings.numThreads = requested.numThreads;
  delayedSettings.largePages = requested.largePages;
  process_delayed_settings();
}

static int clamp_int(int64_t v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : int(v); }

// A whole decimal number with an optional sign; blanks around it (a carriage return at the
// end of the line) are allowed.
static bool is_number(const char* s) {
  s += strspn(s, " \t\r\n");
  if (*s == '-' || *s == '+') s++;
  size_t digits = strspn(s, "0123456789");
  return digits && !s[digits + strspn(s + digits, " \t\r\n")];
}

// The numbers of the command: a word where a number belongs, or a limit that sets no limit
// (0 or below), would leave the run without an end, so such a run is refused.
static bool bench_arguments_usable(const char* const tokens[6], bool perftRun) {
  const char* names[3] = {"table size", "thread count", "limit"};
  for (int i = 0; i < 3; i++)
    if (!is_number(tokens[i])) {
      fprintf(stderr, "bench: the %s must be a number, not \"%s\"\n", names[i], tokens[i]);
      return false;
    }
  if (!perftRun && parse_int64(tokens[2]) < 1) {
    fprintf(stderr, "bench: the limit must be 1 or more, not %s\n", tokens[2]);
    return false;
  }
  return true;
}

void benchmark(Pos* current, char* args) {
  Limits = SearchLimits{};

  const char* tokens[6] = {"16", "1", "13", "default", "depth", "mixed"};
  char* save = nullptr;
  int t = 0;
  for (char* token = strtok_r(args, " ", &save); token && t < 6;
       token = strtok_r(nullptr, " ", &save))
    tokens[t++] = token;

  // Kept within the option ranges: the pool and the table cannot take other sizes.
  int hash = clamp_int(parse_int64(tokens[0]), 1, optionsMap[OPT_HASH].maxValue);
  int threads = clamp_int(parse_int64(tokens[1]), 1, optionsMap[OPT_THREADS].maxValue);
  int64_t limit = parse_int64(tokens[2]);
  const char* source = tokens[3];
  const char* limitType = tokens[4];
  const char* evalMode = tokens[5];
  bool perftRun = !strcasecmp(limitType, "perft");
  if (!bench_arguments_usable(tokens, perftRun)) return;

  // The run has its own sizes, and its own settings that its setoption lines change: the
  // options stay as they are, and the sizes last only for the run (see end_benchmark).
  RunSettings run = run_settings_from_options();
  OptionsPutAside aside{};
  Settings requested = delayedSettings;
  delayedSettings.ttSize = uint64_t(hash);
  delayedSettings.numThreads = uint64_t(threads);
  process_delayed_settings();
  request_search_clear();

  if (!strcmp(limitType, "time"))
    Limits.movetime = clamp_int(limit, INT32_MIN, INT32_MAX);
  else if (!strcmp(limitType, "nodes"))
    Limits.nodesLimit = limit;
  else if (!strcmp(limitType, "mate")) {
    Limits.mate = clamp_int(limit, 1, MAX_PLY);
    limit_mate_search_depth(&Limits);
  } else if (perftRun)
    // Depth 0 and below count as 1; deeper than MAX_PERFT_DEPTH would overrun the stack.
    Limits.depth = clamp_int(limit, 1, MAX_PERFT_DEPTH);
  else
    Limits.depth = clamp_int(limit, INT32_MIN, INT32_MAX);

  LineList fileLines{};
  const char* const* lines = Defaults;
  int lineCount = DefaultsCount;
  char currentFen[128];
  const char* currentLine[1] = {currentFen};
  if (!strcasecmp(source, "current")) {
    pos_fen(current, currentFen);
    lines = currentLine;
    lineCount = 1;
  } else if (strcasecmp(source, "default")) {
    if (!read_position_file(source, &fileLines)) {
      fprintf(stderr, "Unable to open file %s\n", source);
      end_benchmark(requested, &aside);
      return;
    }
    lines = fileLines.lines;
    lineCount = fileLines.count;
  }

  int numPositions = 0;
  for (int i = 0; i < lineCount; i++)
    numPositions += !is_setoption_line(lines[i]) && !is_blank_line(lines[i]);

  Pos* pos = pos_create(217, 10000);
  uint64_t nodes = 0;
  int64_t start = now_ms();
  int positionNumber = 0;

  for (int i = 0; i < lineCount; i++) {
    if (is_blank_line(lines[i])) continue;
    // Whole lines, however long: a cut "moves" list would give another position. Both
    // commands write into their text, so each gets a copy.
    size_t length = strlen(lines[i]);
    char* text = static_cast<char*>(malloc(length + 5));
    if (!text) {
      fputs("Out of memory.\n", stdout);
      exit(1);
    }
    if (is_setoption_line(lines[i])) {
      strcpy(text, length > 10 ? lines[i] + 10 : "");
      run_setoption(&run, text, &aside);
      free(text);
      continue;
    }
    memcpy(text, "fen ", 4);
    memcpy(text + 4, lines[i], length + 1);
    positionNumber++;
    bool usable = position_set(pos, text, run.chess960);
    free(text);
    if (!usable) continue;  // refused: reported by position
    fprintf(stderr, "\nPosition: %d/%d\n", positionNumber, numPositions);
    if (perftRun) {
      nodes += perft(pos, Limits.depth);
    } else {
      if (!strcasecmp(evalMode, "classical"))
        useNNUE = EVAL_CLASSICAL;
      else if (!strcasecmp(evalMode, "pure"))
        useNNUE = EVAL_PURE;
      else if (!strcasecmp(evalMode, "nnue"))
        useNNUE = EVAL_HYBRID;
      else if (!strcasecmp(evalMode, "mixed"))
        useNNUE = positionNumber % 2 ? EVAL_CLASSICAL : EVAL_HYBRID;
      Limits.startTime = now_ms();
      nodes += search_and_wait(pos, run.search, &UciReporter).nodes;
    }
  }

  uint64_t elapsed = uint64_t(now_ms() - start) + 1;
  fprintf(stderr,
          "\n===========================\nTotal time (ms) : %llu\nNodes searched  : %llu\n"
          "Nodes/second    : %llu\n",
          (unsigned long long)elapsed, (unsigned long long)nodes,
          (unsigned long long)(nodes * 1000 / elapsed));

  list_free(&fileLines);
  pos_destroy(pos);
  end_benchmark(requested, &aside);
}
