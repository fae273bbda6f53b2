// Text of moves, squares and scores in the notation of the UCI protocol, and the number reading
// of the commands.
#pragma once

#include <cstdint>

#include "board/types.h"

// "(none)" and "0000" for MOVE_NONE and MOVE_NULL; otherwise writes into buffer (>= 6 bytes).
// Castling is the king's move to the g- or c-file unless chess960, where it is the king
// capturing its own rook.
const char* uci_move(char* buffer, Move m, bool chess960);
// "cp %d" in centipawns of the end-game pawn, or "mate %d" in moves, negative when the side to
// move is mated (buffer >= 20 bytes).
const char* uci_value(char* buffer, Value v);
// Two characters and a terminator (buffer >= 3 bytes).
const char* uci_square(char* buffer, Square s);

// A decimal number as the commands read it: leading blanks and a sign, digits up to the first
// other character, 0 without digits. Saturates instead of overflowing.
int64_t parse_int64(const char* s);
// The same, clamped to the 32-bit range.
int parse_int(const char* s);
