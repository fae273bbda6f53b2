// Bitboards: square sets with the precomputed tables and the attack lookups.
#pragma once

#include "board/types.h"

// Bit 0 is a1, bit 7 is h1 and bit 63 is h8, so a file is every eighth bit and a shift by one
// moves to the next file.
constexpr Bitboard FileABB = 0x0101010101010101ULL;
constexpr Bitboard FileBBB = FileABB << 1, FileCBB = FileABB << 2, FileDBB = FileABB << 3;
constexpr Bitboard FileEBB = FileABB << 4, FileFBB = FileABB << 5, FileGBB = FileABB << 6;
constexpr Bitboard FileHBB = FileABB << 7;
constexpr Bitboard Rank1BB = 0xFFULL;
constexpr Bitboard Rank2BB = Rank1BB << 8, Rank3BB = Rank1BB << 16, Rank4BB = Rank1BB << 24;
constexpr Bitboard Rank5BB = Rank1BB << 32, Rank6BB = Rank1BB << 40, Rank7BB = Rank1BB << 48;
constexpr Bitboard Rank8BB = Rank1BB << 56;
// The lowest byte, 0x55, sets a1, c1, e1 and g1; the pattern flips with each rank.
constexpr Bitboard DarkSquares = 0xAA55AA55AA55AA55ULL;

// Size of the shared store of sliding attacks: one 4096-entry slice per rook square and one
// 512-entry slice per bishop square (the fixed index widths of the magic lookup).
constexpr int ROOK_SLICE = 4096, BISHOP_SLICE = 512;
// 262144 + 32768 = 294912 entries.
constexpr int ATTACKS_TABLE_SIZE = 64 * ROOK_SLICE + 64 * BISHOP_SLICE;

extern Bitboard SquareBB[64];
extern Bitboard FileBB[8];
extern Bitboard RankBB[8];
// Ranks strictly ahead of the given rank as that colour advances; empty on its last rank.
extern Bitboard ForwardRanksBB[2][8];
extern Bitboard ForwardFileBB[2][64];
extern Bitboard PawnAttackSpan[2][64];
// The squares ahead on the pawn's own file and both neighbouring files: a pawn is passed when no
// enemy pawn stands there.
extern Bitboard PassedPawnSpan[2][64];
// Number of king steps, the larger of the file and rank distances: a1 to c2 is 2.
extern uint8_t SquareDistance[64][64];
// Squares at exactly the given distance; the entry for distance 0 stays empty.
extern Bitboard DistanceRingBB[64][8];
extern Bitboard PawnAttacks[2][64];
// Attacks on an empty board, indexed by piece type. The pawn row stays empty because pawn attacks
// depend on colour.
extern Bitboard PseudoAttacks[8][64];
// The whole line through both squares from edge to edge, or empty when they share no rank, file or
// diagonal.
extern Bitboard LineBB[64][64];
extern Bitboard BetweenBB[64][64];
extern Bitboard RookMasks[64], RookMagics[64];
// Points into AttacksTable, which holds the storage for both kinds of slider.
extern Bitboard* RookAttacks[64];
extern Bitboard BishopMasks[64], BishopMagics[64];
extern Bitboard* BishopAttacks[64];
extern Bitboard AttacksTable[ATTACKS_TABLE_SIZE];

// A magic record: the multiplier and the offset of the square's slice in AttacksTable.
struct MagicInit {
  Bitboard magic;
  int32_t index;
};
extern const MagicInit rook_init[64];
extern const MagicInit bishop_init[64];

extern const int RookDeltas[4];
extern const int BishopDeltas[4];

void bitboards_init();
Bitboard sliding_attack(const int deltas[4], Square s, Bitboard occupied);
void print_pretty(Bitboard b);

inline int popcount(Bitboard b) { return __builtin_popcountll(b); }
// The set must not be empty here or in msb and pop_lsb: the builtins are undefined for zero.
inline Square lsb(Bitboard b) { return __builtin_ctzll(b); }
// The count of leading zeros is 0 to 63, so the exclusive or equals 63 minus the count.
inline Square msb(Bitboard b) { return 63 ^ __builtin_clzll(b); }
inline Square pop_lsb(Bitboard* b) {
  Square s = lsb(*b);
  *b &= *b - 1;
  return s;
}
// Clearing the lowest bit leaves something only if there were two or more; an empty set gives
// false.
inline bool more_than_one(Bitboard b) { return (b & (b - 1)) != 0; }

inline Bitboard sq_bb(Square s) { return 1ULL << s; }
inline bool opposite_colors(Square s1, Square s2) {
  return ((s1 ^ s2) ^ ((s1 ^ s2) >> 3)) & 1;  // file parity differs from rank parity
}

// Steps that change the file first drop the edge file they would leave by, so nothing wraps to the
// other side. Vertical steps need no mask, as bits simply fall off the end. Any other D gives an
// empty set.
template <int D> constexpr Bitboard shift_bb(Bitboard b) {
  // clang-format off
  if constexpr (D == 8) return b << 8;
  else if constexpr (D == -8) return b >> 8;
  else if constexpr (D == 16) return b << 16;
  else if constexpr (D == -16) return b >> 16;
  else if constexpr (D == 1) return (b & ~FileHBB) << 1;
  else if constexpr (D == -1) return (b & ~FileABB) >> 1;
  else if constexpr (D == 9) return (b & ~FileHBB) << 9;
  else if constexpr (D == 7) return (b & ~FileABB) << 7;
  else if constexpr (D == -7) return (b & ~FileHBB) >> 7;
  else if constexpr (D == -9) return (b & ~FileABB) >> 9;
  else return 0;
  // clang-format on
}

// Squares attacked by all pawns of colour C in the set b.
template <Color C> constexpr Bitboard pawn_attacks_bb(Bitboard b) {
  return C == WHITE ? shift_bb<9>(b) | shift_bb<7>(b) : shift_bb<-7>(b) | shift_bb<-9>(b);
}
inline Bitboard pawn_attacks_bb(Color c, Bitboard b) {
  return c == WHITE ? pawn_attacks_bb<WHITE>(b) : pawn_attacks_bb<BLACK>(b);
}

inline int distance(Square a, Square b) { return SquareDistance[a][b]; }
inline int file_distance(Square a, Square b) {
  int d = file_of(a) - file_of(b);
  return d < 0 ? -d : d;
}
inline int rank_distance(Square a, Square b) {
  int d = rank_of(a) - rank_of(b);
  return d < 0 ? -d : d;
}

// The mask keeps only the squares whose occupancy matters, and the multiplication gathers them
// into a 12-bit index. The result includes the first piece met in each direction, so the caller
// must remove its own pieces.
inline Bitboard rook_attacks(Square s, Bitboard occupied) {
  return RookAttacks[s][((occupied & RookMasks[s]) * RookMagics[s]) >> 52];
}
inline Bitboard bishop_attacks(Square s, Bitboard occupied) {
  return BishopAttacks[s][((occupied & BishopMasks[s]) * BishopMagics[s]) >> 55];
}
inline Bitboard queen_attacks(Square s, Bitboard occupied) {
  return rook_attacks(s, occupied) | bishop_attacks(s, occupied);
}
// Only sliders depend on the occupancy. A pawn gets an empty set here; use PawnAttacks or
// pawn_attacks_bb instead.
inline Bitboard attacks_bb(PieceType pt, Square s, Bitboard occupied) {
  switch (pt) {
    case BISHOP:
      return bishop_attacks(s, occupied);
    case ROOK:
      return rook_attacks(s, occupied);
    case QUEEN:
      return queen_attacks(s, occupied);
    default:
      return PseudoAttacks[pt][s];
  }
}

// The two end squares count as aligned, and the result is false when a and b share no line.
inline bool aligned(Square a, Square b, Square c) { return LineBB[a][b] & sq_bb(c); }
