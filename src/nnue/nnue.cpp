// Placeholder until the network lands: evaluates every position as 0.
#include "nnue/nnue.h"

void nnue_init() {}
void nnue_free() {}
int nnue_evaluate(Pos*) { return 0; }
void update_eval(Pos*) {}
