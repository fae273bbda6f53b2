// Retrograde solution of king and pawn against king.
#include "eval/bitbase.h"

#include <cstdlib>

#include "board/bitboard.h"
#include "eval/evaluate.h"

// One bit per position: index 70 is bit 6 of word 2. A clear bit means not won, which covers draws
// and impossible positions alike.
uint32_t KPKBitbase[KPK_MAX_INDEX / 32];

namespace {

// Bit values, so that the results of several successors combine with OR.
enum : uint8_t { INVALID = 0, UNKNOWN = 1, DRAW = 2, WIN = 4 };

struct KPKPosition {
  Color stm;
  Square ksq[2];  // White's king, Black's king
  Square psq;
};

// Must stay the inverse of kpk_index. Two file bits cover only files A to D, and the rank counts
// down from the seventh, so idx >> 15 equal to 5 gives the second rank.
KPKPosition decode(unsigned idx) {
  KPKPosition p;
  p.ksq[WHITE] = Square(idx & 0x3F);
  p.ksq[BLACK] = Square((idx >> 6) & 0x3F);
  p.stm = Color((idx >> 12) & 1);
  p.psq = make_square(int((idx >> 13) & 3), RANK_7 - int(idx >> 15));
  return p;
}

uint8_t classify_initial(const KPKPosition& p) {
  Square wk = p.ksq[WHITE], bk = p.ksq[BLACK], ps = p.psq;
  if (distance(wk, bk) <= 1 || wk == ps || bk == ps ||
      (p.stm == WHITE && (PawnAttacks[WHITE][ps] & sq_bb(bk))))
    return INVALID;

  if (p.stm == WHITE) {
    // A pawn on the seventh promotes at once unless the new queen can simply be taken.
    Square q = ps + 8;
    // Black's king may stand next to q only if White's king guards it.
    if (rank_of(ps) == RANK_7 && wk != q && (distance(bk, q) > 1 || distance(wk, q) == 1))
      return WIN;
    return UNKNOWN;
  }
  // Black draws at once with no square to go to, or by taking an unguarded pawn. Settling the
  // first case here matters: with no valid successor, classify_from_successors would return WIN
  // for Black to move.
  Bitboard escapes = PseudoAttacks[KING][bk] & ~(PseudoAttacks[KING][wk] | PawnAttacks[WHITE][ps]);
  if (!escapes || ((PseudoAttacks[KING][bk] & sq_bb(ps)) && !(PseudoAttacks[KING][wk] & sq_bb(ps))))
    return DRAW;
  return UNKNOWN;
}

// Impossible successors add 0, so illegal king moves need no test. White needs one WIN, Black one
// DRAW; otherwise an UNKNOWN keeps the verdict open. With Black to move, WIN | UNKNOWN is 5 and
// stays UNKNOWN, while 4 alone is WIN.
uint8_t classify_from_successors(const uint8_t* db, const KPKPosition& p) {
  Color us = p.stm, them = us ^ 1;
  uint8_t r = INVALID;
  Bitboard b = PseudoAttacks[KING][p.ksq[us]];
  while (b) {
    Square to = pop_lsb(&b);
    r |= us == WHITE ? db[kpk_index(them, p.ksq[BLACK], to, p.psq)]
                     : db[kpk_index(them, to, p.ksq[WHITE], p.psq)];
  }
  if (us == WHITE) {
    if (rank_of(p.psq) < RANK_7) r |= db[kpk_index(them, p.ksq[BLACK], p.ksq[WHITE], p.psq + 8)];
    // Only the square jumped over is tested, as an occupied target square makes the successor
    // INVALID.
    if (rank_of(p.psq) == RANK_2 && p.psq + 8 != p.ksq[WHITE] && p.psq + 8 != p.ksq[BLACK])
      r |= db[kpk_index(them, p.ksq[BLACK], p.ksq[WHITE], p.psq + 16)];
    return (r & WIN) ? WIN : (r & UNKNOWN) ? UNKNOWN : DRAW;
  }
  return (r & DRAW) ? DRAW : (r & UNKNOWN) ? UNKNOWN : WIN;
}

}  // namespace

void bitbases_init() {
  uint8_t* db = static_cast<uint8_t*>(std::malloc(KPK_MAX_INDEX));
  if (!db) std::abort();
  for (unsigned idx = 0; idx < unsigned(KPK_MAX_INDEX); idx++)
    db[idx] = classify_initial(decode(idx));

  bool changed = true;
  // Results are updated in place and a settled entry is never revisited, so the passes must end.
  // Entries still UNKNOWN then are not forced wins and leave their bit clear.
  while (changed) {
    changed = false;
    for (unsigned idx = 0; idx < unsigned(KPK_MAX_INDEX); idx++)
      if (db[idx] == UNKNOWN) {
        db[idx] = classify_from_successors(db, decode(idx));
        changed |= db[idx] != UNKNOWN;
      }
  }

  for (unsigned i = 0; i < unsigned(KPK_MAX_INDEX / 32); i++) KPKBitbase[i] = 0;
  for (unsigned idx = 0; idx < unsigned(KPK_MAX_INDEX); idx++)
    if (db[idx] == WIN) KPKBitbase[idx / 32] |= 1u << (idx & 31);
  std::free(db);
}

// Returns 1 when White wins, and needs bitbases_init to have run.
int bitbases_probe(Square wksq, Square wpsq, Square bksq, Color stm) {
  unsigned idx = kpk_index(stm, bksq, wksq, wpsq);
  return (KPKBitbase[idx / 32] >> (idx & 31)) & 1;
}
