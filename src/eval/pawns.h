// The per-thread pawn table: pawn-structure terms and king shelter, cached by pawn key.
#pragma once

#include "board/position.h"

struct PawnEntry {
  Key key;
  Bitboard passedPawns[2];
  Bitboard pawnAttacks[2];
  Bitboard attackSpan[2];
  Score shelter[2];
  Score score;            // White minus Black
  uint8_t kingSquare[2];  // king square the shelter was computed for; 64 = none
  uint8_t castling[2];    // castling bits the shelter was computed for
  uint8_t semiOpenFiles[2];
  uint8_t pawnsOnColor[2][2];  // light squares, dark squares
  uint8_t blockedCount;
  uint8_t passedCount;
  uint8_t openFileCount;
};
static_assert(sizeof(PawnEntry) == PAWN_ENTRY_SIZE);

constexpr int PAWN_TABLE_SIZE = 16384;

void pawn_entry_fill(const Pos* pos, PawnEntry* entry, Key key);
Score do_king_safety_white(PawnEntry* entry, const Pos* pos, Square ksq);
Score do_king_safety_black(PawnEntry* entry, const Pos* pos, Square ksq);

inline PawnEntry* pawn_probe(Pos* pos) {
  Key key = pos->st->pawnKey;
  PawnEntry* e = &pos->pawnTable[key & (PAWN_TABLE_SIZE - 1)];
  if (e->key != key) pawn_entry_fill(pos, e, key);
  return e;
}

// The king-safety Score of colour c from its own point of view, from the cache when the king
// square and castling rights are those it was computed for.
inline Score king_safety(PawnEntry* e, const Pos* pos, Color c) {
  Square ksq = king_square(pos, c);
  uint8_t cr = uint8_t(castling_rights(pos) & (c == WHITE ? 3 : 12));
  if (e->kingSquare[c] == ksq && e->castling[c] == cr) return e->shelter[c];
  e->shelter[c] = c == WHITE ? do_king_safety_white(e, pos, ksq)
                             : do_king_safety_black(e, pos, ksq);
  return e->shelter[c];
}

// Colour c's own pawn-structure score (the table keeps only the difference); for the trace.
Score pawn_structure_score(const Pos* pos, Color c);
