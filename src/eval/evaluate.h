// The evaluation entry: network, classical or hybrid evaluation of a position.
#pragma once

#include "board/position.h"

enum EvalMode : int { EVAL_HYBRID, EVAL_PURE, EVAL_CLASSICAL };
extern int useNNUE;  // the evaluation mode in force

Value evaluate(Pos* pos);
Value evaluate_classical(Pos* pos);
// N(pos): the network's value in internal units from the side to move's view.
Value nnue_value(Pos* pos);
// The "eval" console command.
void print_eval(Pos* pos);

// Tables built at start-up.
void bitbases_init();
void endgames_init();
