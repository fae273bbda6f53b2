// The search's output as UCI text: the "info" lines and the "bestmove" line, each output
// printed under the lock of standard output and flushed.
#include <cstdio>

#include "board/notation.h"
#include "command/uci.h"
#include "eval/evaluate.h"
#include "command/options.h"

namespace {

// Every mode except the two network ones is reported as classical. One printf writes the whole
// line, so no explicit lock is taken.
void print_evaluation_mode(int mode) {
  if (mode == EVAL_HYBRID || mode == EVAL_PURE)
    printf("info string %s NNUE evaluation using %s enabled.\n",
           mode == EVAL_HYBRID ? "Hybrid" : "Pure", option_string_value(OPT_EVAL_FILE));
  else
    printf("info string Classical evaluation enabled.\n");
  fflush(stdout);
}

// The lock is held over the whole batch: each line is built from several printf calls, and output
// from another thread could otherwise land inside it.
void print_pv_lines(const PvLine* lines, int count, bool chess960) {
  // Indexed by l->bound, which must be 0, 1 or 2; 0 adds no text.
  static const char* const boundText[] = {"", " lowerbound", " upperbound"};
  // Shared by the score and then each move, so every printf must use up the text before the next
  // conversion overwrites it.
  char buf[20];
  flockfile(stdout);
  for (const PvLine* l = lines; l < lines + count; l++) {
    printf("info depth %d seldepth %d multipv %d score %s%s", l->depth, l->selDepth, l->multiPV,
           uci_value(buf, l->score), boundText[l->bound]);
    printf(" nodes %llu nps %llu", (unsigned long long)l->nodes, (unsigned long long)l->nps);
    // A negative hashfull leaves the field out, while 0 is still printed.
    if (l->hashfull >= 0) printf(" hashfull %d", l->hashfull);
    printf(" tbhits %llu time %lli pv", (unsigned long long)l->tbHits, (long long)l->time);
    for (int k = 0; k < l->pvSize; k++) printf(" %s", uci_move(buf, l->pv[k], chess960));
    printf("\n");
  }
  fflush(stdout);
  funlockfile(stdout);
}

void print_current_move(Depth depth, Move move, int number, bool chess960) {
  char text[8];
  flockfile(stdout);
  printf("info depth %d currmove %s currmovenumber %d\n", depth, uci_move(text, move, chess960),
         number);
  fflush(stdout);
  funlockfile(stdout);
}

void print_no_move(Value score) {
  char buf[20];
  flockfile(stdout);
  printf("info depth 0 score %s\n", uci_value(buf, score));
  fflush(stdout);
  funlockfile(stdout);
}

void print_best_move(Move best, Move ponder, bool chess960) {
  // Two buffers keep the texts of both moves apart.
  char b1[8], b2[8];
  flockfile(stdout);
  printf("bestmove %s", uci_move(b1, best, chess960));
  if (ponder != MOVE_NONE) printf(" ponder %s", uci_move(b2, ponder, chess960));
  printf("\n");
  fflush(stdout);
  funlockfile(stdout);
}

}  // namespace

// Filled by position, so the order here must match the members of SearchReporter.
const SearchReporter UciReporter = {print_evaluation_mode, print_pv_lines, print_current_move,
                                    print_no_move, print_best_move};
