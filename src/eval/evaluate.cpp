// Placeholder until the classical evaluation lands: the network value alone.
#include "eval/evaluate.h"

#include <cstdio>

#include "nnue/nnue.h"

int useNNUE = EVAL_HYBRID;

Value nnue_value(Pos* pos) { return nnue_evaluate(pos) * 5 / 4 + 28; }
Value evaluate_classical(Pos* pos) { return 0; }
Value evaluate(Pos* pos) { return nnue_value(pos); }

void print_eval(Pos* pos) {
  std::printf("NNUE evaluation: %d\n", nnue_value(pos));
  std::fflush(stdout);
}

void bitbases_init() {}
void endgames_init() {}
