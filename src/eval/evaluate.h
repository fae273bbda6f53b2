// The evaluation entry: network, classical or hybrid evaluation of a position.
#pragma once

#include "board/position.h"
#include "nnue/nnue.h"  // the evaluation mode (useNNUE) is set where the network is loaded

Value evaluate(Pos* pos);
// After a move: prepares the memory for the evaluation of the new position.
void evaluate_prefetch(const Pos* pos);
Value evaluate_classical(Pos* pos);
// N(pos): the network's value in internal units from the side to move's view.
Value nnue_value(Pos* pos);
// The "eval" console command.
void print_eval(Pos* pos);

// Tables built at start-up.
void bitbases_init();
void endgames_init();
