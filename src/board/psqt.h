// Material values and piece-square tables.
#pragma once

#include "board/types.h"

extern Value PieceValue[2][16];
extern uint32_t NonPawnPieceValue[16];
extern Score psqt[16][64];

void psqt_init();
