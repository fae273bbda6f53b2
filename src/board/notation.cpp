/*
 * Writes moves, squares and scores as UCI text and reads the numbers in commands. The writers fill
 * the caller's buffer and return it, except that the two special moves return literals and leave
 * the buffer untouched.
 */
#include "board/notation.h"

#include <climits>
#include <cstdio>

const char* uci_square(char* buffer, Square s) {
  buffer[0] = char('a' + file_of(s));
  buffer[1] = char('1' + rank_of(s));
  buffer[2] = 0;
  return buffer;
}

const char* uci_move(char* buffer, Move m, bool chess960) {
  if (m == MOVE_NONE) return "(none)";
  if (m == MOVE_NULL) return "0000";
  Square from = from_sq(m), to = to_sq(m);
  // Standard chess writes castling as the king's two-square move.
  if (type_of_move(m) == CASTLING && !chess960)
    to = make_square(to > from ? FILE_G : FILE_C, rank_of(from));
  uci_square(buffer, from);
  // Starts on the first square's terminator and overwrites it, giving one string such as e2e4.
  uci_square(buffer + 2, to);
  if (type_of_move(m) == PROMOTION) {
    buffer[4] = " pnbrqk"[promotion_type(m)];
    buffer[5] = 0;
  }
  return buffer;
}

const char* uci_value(char* buffer, Value v) {
  // Mate scores count plies and are turned into moves: VALUE_MATE - 3 gives (3 + 1) / 2 = 2.
  if (v > -VALUE_MATE_IN_MAX_PLY && v < VALUE_MATE_IN_MAX_PLY)
    snprintf(buffer, 20, "cp %d", v * 100 / PawnValueEg);
  else
    snprintf(buffer, 20, "mate %d", v > 0 ? (VALUE_MATE + 1 - v) / 2 : (-VALUE_MATE - v) / 2);
  return buffer;
}

int64_t parse_int64(const char* s) {
  while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\v' || *s == '\f') s++;
  bool negative = *s == '-';
  if (*s == '-' || *s == '+') s++;
  int64_t v = 0;
  for (; *s >= '0' && *s <= '9'; s++) {
    int d = *s - '0';
    // Checked before multiplying, so the next line cannot overflow.
    if (v > (INT64_MAX - d) / 10) return negative ? INT64_MIN : INT64_MAX;
    v = v * 10 + d;
  }
  return negative ? -v : v;
}

// Clamps the 64-bit result, because a plain narrowing could change the sign.
int parse_int(const char* s) {
  int64_t v = parse_int64(s);
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
}
