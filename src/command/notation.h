// Text forms of the protocol: moves, squares and scores, and the number reading of commands.
#pragma once

#include <cstdint>

#include "board/types.h"

// "(none)" for MOVE_NONE and "0000" for MOVE_NULL (constant texts, buffer untouched); otherwise
// the coordinate text written into buffer (at least 6 bytes). Castling is the king's move to the
// g- or c-file unless chess960, where it is the king capturing its own rook.
const char* uci_move(char* buffer, Move m, bool chess960);
// "cp %d" in centipawns of the end-game pawn, or "mate %d" in moves (negative: being mated).
// The buffer needs 16 bytes.
char* uci_value(char* buffer, Value v);
char* uci_square(char* buffer, Square s);  // two characters and the terminator

// Decimal number as the commands read it: leading blanks and a sign, digits up to the first
// other character, 0 without digits. Saturates instead of overflowing.
int64_t parse_int64(const char* s);
// The same, clamped to the 32-bit range.
int parse_int(const char* s);
