// Text of moves, squares and scores in the notation of the UCI protocol.
#pragma once

#include "board/types.h"

// "(none)" and "0000" for MOVE_NONE and MOVE_NULL; otherwise writes into buffer (>= 6 bytes).
const char* uci_move(char* buffer, Move m, bool chess960);
// "cp %d" or "mate %d" (buffer >= 20 bytes).
const char* uci_value(char* buffer, Value v);
// Two characters and a terminator (buffer >= 3 bytes).
const char* uci_square(char* buffer, Square s);
