// FEN text of a board given as 64 piece letters (0 for an empty square, a1 first), for the
// tools and tests that generate positions.
#pragma once

#include <string>

#include "board/types.h"

inline std::string board_fen(const char board[64], Color sideToMove) {
  std::string fen;
  for (int r = RANK_8; r >= RANK_1; r--) {
    int empty = 0;
    for (int f = FILE_A; f <= FILE_H; f++) {
      char c = board[make_square(f, r)];
      if (!c) {
        empty++;
        continue;
      }
      if (empty) fen += char('0' + empty);
      empty = 0;
      fen += c;
    }
    if (empty) fen += char('0' + empty);
    if (r != RANK_1) fen += '/';
  }
  return fen + (sideToMove == WHITE ? " w - - 0 1" : " b - - 0 1");
}
