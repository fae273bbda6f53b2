// Network evaluation: loading the weight file and inference with the incremental accumulator.
#pragma once

#include "board/position.h"

// Sets the evaluation mode from "Use NNUE" and loads "EvalFile" when its name changed.
void nnue_init();
void nnue_free();
// Raw network output for the side to move; brings the accumulator up to date first.
int nnue_evaluate(Pos* pos);
void update_eval(Pos* pos);
