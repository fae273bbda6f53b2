// Breakdown of the classical evaluation for the "eval" console command. Only the trace
// instantiation of the evaluation writes it; the search's instantiation never touches it.
#pragma once

#include "board/position.h"

// clang-format off
enum TraceTerm : int {
  TERM_MATERIAL, TERM_IMBALANCE, TERM_PAWNS, TERM_KNIGHTS, TERM_BISHOPS, TERM_ROOKS,
  TERM_QUEENS, TERM_MOBILITY, TERM_KING, TERM_THREATS, TERM_PASSED, TERM_SPACE,
  TERM_WINNABLE, TERM_TOTAL, TERM_COUNT
};
// clang-format on

enum TraceExit : int { EXIT_NONE, EXIT_ENDGAME, EXIT_LAZY_FIRST, EXIT_LAZY_SECOND };

struct EvalTrace {
  Score scores[TERM_COUNT][2];  // per colour, each from that colour's point of view
  bool perColour[TERM_COUNT];   // false: only the difference (held in the White column)
  int exitTaken;
  int scaleFactor;
  int phase;
  Value whiteValue;  // blended value from White's point of view, before the tempo bonus
};

extern EvalTrace evalTrace;

// The classical evaluation that fills evalTrace on the way.
Value evaluate_classical_trace(Pos* pos);
