// The "bench" command: a fixed search or perft run over a list of positions.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "board/notation.h"
#include "command/options.h"
#include "command/uci.h"
#include "eval/evaluate.h"
#include "movegen/movegen.h"
#include "search/limits.h"
#include "search/search.h"
#include "util/file.h"

const char* const Defaults[] = {
    "setoption name UCI_Chess960 value false",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 11",
    "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19",
    "rq3rk1/ppp2ppp/1bnpb3/3N2B1/3NP3/7P/PPPQ1PP1/2KR3R w - - 7 14 moves d4e6",
    "r1bq1r1k/1pp1n1pp/1p1p4/4p2Q/4Pp2/1BNP4/PPP2PPP/3R1RK1 w - - 2 14 moves g2g4",
    "r3r1k1/2p2ppp/p1p1bn2/8/1q2P3/2NPQN2/PPP3PP/R4RK1 b - - 2 15",
    "r1bbk1nr/pp3p1p/2n5/1N4p1/2Np1B2/8/PPP2PPP/2KR1B1R w kq - 0 13",
    "r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16",
    "4r1k1/r1q2ppp/ppp2n2/4P3/5Rb1/1N1BQ3/PPP3PP/R5K1 w - - 1 17",
    "2rqkb1r/ppp2p2/2npb1p1/1N1Nn2p/2P1PP2/8/PP2B1PP/R1BQK2R b KQ - 0 11",
    "r1bq1r1k/b1p1npp1/p2p3p/1p6/3PP3/1B2NN2/PP3PPP/R2Q1RK1 w - - 1 16",
    "3r1rk1/p5pp/bpp1pp2/8/q1PP1P2/b3P3/P2NQRPP/1R2B1K1 b - - 6 22",
    "r1q2rk1/2p1bppp/2Pp4/p6b/Q1PNp3/4B3/PP1R1PPP/2K4R w - - 2 18",
    "4k2r/1pb2ppp/1p2p3/1R1p4/3P4/2r1PN2/P4PPP/1R4K1 b - - 3 22",
    "3q2k1/pb3p1p/4pbp1/2r5/PpN2N2/1P2P2P/5PP1/Q2R2K1 b - - 4 26",
    "6k1/6p1/6Pp/ppp5/3pn2P/1P3K2/1PP2P2/3N4 b - - 0 1",
    "3b4/5kp1/1p1p1p1p/pP1PpP1P/P1P1P3/3KN3/8/8 w - - 0 1",
    "2K5/p7/7P/5pR1/8/5k2/r7/8 w - - 0 1 moves g5g6 f3e3 g6g5 e3f3",
    "8/6pk/1p6/8/PP3p1p/5P2/4KP1q/3Q4 w - - 0 1",
    "7k/3p2pp/4q3/8/4Q3/5Kp1/P6b/8 w - - 0 1",
    "8/2p5/8/2kPKp1p/2p4P/2P5/3P4/8 w - - 0 1",
    "8/1p3pp1/7p/5P1P/2k3P1/8/2K2P2/8 w - - 0 1",
    "8/pp2r1k1/2p1p3/3pP2p/1P1P1P1P/P5KR/8/8 w - - 0 1",
    "8/3p4/p1bk3p/Pp6/1Kp1PpPp/2P2P1P/2P5/5B2 b - - 0 1",
    "5k2/7R/4P2p/5K2/p1r2P1p/8/8/8 b - - 0 1",
    "6k1/6p1/P6p/r1N5/5p2/7P/1b3PP1/4R1K1 w - - 0 1",
    "1r3k2/4q3/2Pp3b/3Bp3/2Q2p2/1p1P2P1/1P2KP2/3N4 w - - 0 1",
    "6k1/4pp1p/3p2p1/P1pPb3/R7/1r2P1PP/3B1P2/6K1 w - - 0 1",
    "8/3p3B/5p2/5P2/p7/PP5b/k7/6K1 w - - 0 1",
    "5rk1/q6p/2p3bR/1pPp1rP1/1P1Pp3/P3B1Q1/1K3P2/R7 w - - 93 90",
    "4rrk1/1p1nq3/p7/2p1P1pp/3P2bp/3Q1Bn1/PPPB4/1K2R1NR w - - 40 21",
    "r3k2r/3nnpbp/q2pp1p1/p7/Pp1PPPP1/4BNN1/1P5P/R2Q1RK1 w kq - 0 16",
    "3Qb1k1/1r2ppb1/pN1n2q1/Pp1Pp1Pr/4P2p/4BP2/4B1R1/1R5K b - - 11 40",
    "4k3/3q1r2/1N2r1b1/3ppN2/2nPP3/1B1R2n1/2R1Q3/3K4 w - - 5 1",
    "8/8/8/8/5kp1/P7/8/1K1N4 w - - 0 1",
    "8/8/8/5N2/8/p7/8/2NK3k w - - 0 1",
    "8/3k4/8/8/8/4B3/4KB2/2B5 w - - 0 1",
    "8/8/1P6/5pr1/8/4R3/7k/2K5 w - - 0 1",
    "8/2p4P/8/kr6/6R1/8/8/1K6 w - - 0 1",
    "8/8/3P3k/8/1p6/8/1P6/1K3n2 b - - 0 1",
    "8/R7/2q5/8/6k1/8/1P5p/K6R w - - 0 124",
    "6k1/3b3r/1p1p4/p1n2p2/1PPNpP1q/P3Q1p1/1R1RB1P1/5K2 b - - 0 1",
    "r2r1n2/pp2bk2/2p1p2p/3q4/3PN1QP/2P3R1/P4PP1/5RK1 w - - 0 1",
    "8/8/8/8/8/6k1/6p1/6K1 w - -",
    "7k/7P/6K1/8/3B4/8/8/8 b - -",
    "setoption name UCI_Chess960 value true",
    "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1 moves g2g3 d7d5 d2d4 c8h3 c1g5 e8d6 g5e7 f7f6",
    "setoption name UCI_Chess960 value false",
};
const int DefaultsCount = int(sizeof Defaults / sizeof Defaults[0]);

static bool is_setoption_line(const char* line) { return !strncmp(line, "setoption", 9); }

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

// Puts back the options, the table, the pool and the evaluation mode as the options say.
static void end_benchmark(OptionsSnapshot* saved) {
  options_restore(saved);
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

  // The run's own sizes and its setoption lines last only for the run (see end_benchmark).
  OptionsSnapshot saved;
  options_save(&saved);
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
    // A position without a mate that short would be searched for ever: the search also ends
    // ten plies beyond the mate's own length (longer than the mates the search finds need).
    Limits.depth = std::min(2 * Limits.mate + 10, MAX_PLY - 1);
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
      end_benchmark(&saved);
      return;
    }
    lines = fileLines.lines;
    lineCount = fileLines.count;
  }

  int numPositions = 0;
  for (int i = 0; i < lineCount; i++) numPositions += !is_setoption_line(lines[i]);

  Pos* pos = pos_create(217, 10000);
  uint64_t nodes = 0;
  int64_t start = now_ms();
  int positionNumber = 0;

  for (int i = 0; i < lineCount; i++) {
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
      setoption(text);
      free(text);
      continue;
    }
    memcpy(text, "fen ", 4);
    memcpy(text + 4, lines[i], length + 1);
    positionNumber++;
    bool usable = position(pos, text);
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
      nodes += search_and_wait(pos, &UciReporter).nodes;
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
  end_benchmark(&saved);
}
