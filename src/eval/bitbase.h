// King and pawn against king, solved exactly at start-up: one bit per position.
#pragma once

#include "board/types.h"

// Positions with the pawn on files a to d, ranks 2 to 7: 2 sides x 24 pawn squares x 64 x 64.
constexpr int KPK_MAX_INDEX = 2 * 24 * 64 * 64;

extern uint32_t KPKBitbase[KPK_MAX_INDEX / 32];

// The pawn's side is White. wpsq must be on files a-d and ranks 2-7 (callers normalise first);
// stm is WHITE or BLACK. Returns 1 when White wins.
int bitbases_probe(Square wksq, Square wpsq, Square bksq, Color stm);
inline int bitbase_probe(Square wksq, Square wpsq, Square bksq, Color stm) {
  return bitbases_probe(wksq, wpsq, bksq, stm);
}

// Index of a position in the bitbase (exposed for tests).
constexpr unsigned kpk_index(Color stm, Square bksq, Square wksq, Square psq) {
  return unsigned(wksq) | unsigned(bksq) << 6 | unsigned(stm) << 12 | unsigned(file_of(psq)) << 13 |
         unsigned(RANK_7 - rank_of(psq)) << 15;
}
