/*
 * Fills the tables of square sets, distances, step attacks, sliding attacks and lines that the
 * inline lookups of bitboard.h read. bitboards_init must run before any of those lookups, and its
 * stages build on each other. Single squares and distances come first because sliding_attack needs
 * them to find the board edge, init_magics then stores the result of sliding_attack for each
 * relevant occupancy, and the line tables come last because they call the finished lookups.
 */
#include "board/bitboard.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

Bitboard SquareBB[64];
Bitboard FileBB[8];
Bitboard RankBB[8];
Bitboard ForwardRanksBB[2][8];
Bitboard ForwardFileBB[2][64];
Bitboard PawnAttackSpan[2][64];
Bitboard PassedPawnSpan[2][64];
uint8_t SquareDistance[64][64];
Bitboard DistanceRingBB[64][8];
Bitboard PawnAttacks[2][64];
Bitboard PseudoAttacks[8][64];
Bitboard LineBB[64][64];
Bitboard BetweenBB[64][64];
Bitboard RookMasks[64], RookMagics[64];
Bitboard* RookAttacks[64];
Bitboard BishopMasks[64], BishopMagics[64];
Bitboard* BishopAttacks[64];
Bitboard AttacksTable[ATTACKS_TABLE_SIZE];

const int RookDeltas[4] = {8, 1, -8, -1};
const int BishopDeltas[4] = {9, -7, -9, 7};

#include "board/magics.inc"

// Walks each direction until the board ends or a piece is met; the blocking square itself is
// included, whatever its colour. The distance test stops wrapping: from h1 (7) a step of 1 gives
// a2 (8), seven files away.
Bitboard sliding_attack(const int deltas[4], Square s, Bitboard occupied) {
  Bitboard attack = 0;
  for (int i = 0; i < 4; i++) {
    Square prev = s;
    for (Square t = s + deltas[i]; t >= 0 && t < 64 && SquareDistance[prev][t] == 1;
         prev = t, t += deltas[i]) {
      attack |= SquareBB[t];
      if (occupied & SquareBB[t]) break;
    }
  }
  return attack;
}

namespace {

void init_magics(const MagicInit init[64], Bitboard masks[64], Bitboard magics[64],
                 Bitboard* attacks[64], const int deltas[4], int shift) {
  for (Square s = 0; s < 64; s++) {
    magics[s] = init[s].magic;
    attacks[s] = AttacksTable + init[s].index;
    // A piece on the far edge cannot shorten a ray, so edge squares are left out of the mask. An
    // edge the slider itself stands on is kept: a rook on a1 has the mask a2-a7 and b1-g1, 12
    // bits.
    Bitboard edges = ((Rank1BB | Rank8BB) & ~RankBB[rank_of(s)]) |
                     ((FileABB | FileHBB) & ~FileBB[file_of(s)]);
    masks[s] = sliding_attack(deltas, s, 0) & ~edges;
    Bitboard b = 0;
    // Visits every subset of the mask, starting and ending at the empty one: the mask 101 in
    // binary gives 000, 001, 100, 101 and then 000 again.
    do {
      // Subsets that share an index must have equal attacks, since a later write replaces an
      // earlier one.
      attacks[s][(b * magics[s]) >> shift] = sliding_attack(deltas, s, b);
      b = (b - masks[s]) & masks[s];
    } while (b);
  }
}

}  // namespace

void bitboards_init() {
  for (Square s = 0; s < 64; s++) SquareBB[s] = 1ULL << s;
  for (int f = 0; f < 8; f++) FileBB[f] = FileABB << f;
  for (int r = 0; r < 8; r++) RankBB[r] = Rank1BB << (8 * r);

  ForwardRanksBB[BLACK][RANK_1] = 0;
  for (int r = RANK_1; r < RANK_8; r++) {
    ForwardRanksBB[BLACK][r + 1] = ForwardRanksBB[BLACK][r] | RankBB[r];
    // Everything not at or below rank r lies ahead for White: at the third rank Black's next entry
    // holds ranks 1-3, so this one holds 4-8.
    ForwardRanksBB[WHITE][r] = ~ForwardRanksBB[BLACK][r + 1];
  }
  ForwardRanksBB[WHITE][RANK_8] = 0;

  for (Color c = WHITE; c <= BLACK; c++)
    for (Square s = 0; s < 64; s++) {
      Bitboard fwd = ForwardRanksBB[c][rank_of(s)];
      // Without the masks the h-file shifted by one would spill onto the a-file of the next rank.
      Bitboard adjacent = ((FileBB[file_of(s)] & ~FileHBB) << 1) |
                          ((FileBB[file_of(s)] & ~FileABB) >> 1);
      ForwardFileBB[c][s] = fwd & FileBB[file_of(s)];
      PawnAttackSpan[c][s] = fwd & adjacent;
      PassedPawnSpan[c][s] = ForwardFileBB[c][s] | PawnAttackSpan[c][s];
    }

  for (Square s1 = 0; s1 < 64; s1++)
    for (Square s2 = 0; s2 < 64; s2++)
      if (s1 != s2) {
        int d = file_distance(s1, s2) > rank_distance(s1, s2) ? file_distance(s1, s2)
                                                              : rank_distance(s1, s2);
        SquareDistance[s1][s2] = uint8_t(d);
        DistanceRingBB[s1][d] |= SquareBB[s2];
      }

  static const int StepDeltas[7][8] = {{}, {7, 9}, {6, 10, 15, 17}, {}, {}, {}, {1, 7, 8, 9}};
  static const int StepCount[7] = {0, 2, 4, 0, 0, 0, 4};
  for (Color c = WHITE; c <= BLACK; c++)
    for (PieceType pt : {PAWN, KNIGHT, KING})
      for (Square s = 0; s < 64; s++)
        for (int i = 0; i < StepCount[pt]; i++) {
          // Only pawns depend on the colour; for knights and kings the second pass sets the same
          // bits again.
          int delta = c == WHITE ? StepDeltas[pt][i] : -StepDeltas[pt][i];
          for (int sign : {1, -1}) {
            // Pawns step one way only; knights and kings in both directions.
            if (pt == PAWN && sign < 0) continue;
            Square t = s + sign * delta;
            // A step that wraps round the side of the board lands at least six files away, so the
            // limit of 2 rejects it and still admits knight moves.
            if (t >= 0 && t < 64 && SquareDistance[s][t] <= 2) {
              if (pt == PAWN)
                PawnAttacks[c][s] |= SquareBB[t];
              else
                PseudoAttacks[pt][s] |= SquareBB[t];
            }
          }
        }

  // The shifts keep the top 12 and 9 bits of the product, matching slices of 4096 and 512 entries.
  init_magics(rook_init, RookMasks, RookMagics, RookAttacks, RookDeltas, 52);
  init_magics(bishop_init, BishopMasks, BishopMagics, BishopAttacks, BishopDeltas, 55);

  for (Square s1 = 0; s1 < 64; s1++) {
    PseudoAttacks[BISHOP][s1] = bishop_attacks(s1, 0);
    PseudoAttacks[ROOK][s1] = rook_attacks(s1, 0);
    PseudoAttacks[QUEEN][s1] = PseudoAttacks[BISHOP][s1] | PseudoAttacks[ROOK][s1];
    for (PieceType pt : {BISHOP, ROOK})
      for (Square s2 = 0; s2 < 64; s2++) {
        if (!(PseudoAttacks[pt][s1] & SquareBB[s2])) continue;
        // Each square attacks the other but not itself, so the intersection lacks both ends and
        // they are added back.
        LineBB[s1][s2] = (attacks_bb(pt, s1, 0) & attacks_bb(pt, s2, 0)) | SquareBB[s1] |
                         SquareBB[s2];
        // Each square blocks the other's ray, which leaves only the squares strictly between;
        // neighbours give an empty set.
        BetweenBB[s1][s2] = attacks_bb(pt, s1, SquareBB[s2]) & attacks_bb(pt, s2, SquareBB[s1]);
      }
  }
}

void print_pretty(Bitboard b) {
  std::printf("+---+---+---+---+---+---+---+---+\n");
  for (int r = RANK_8; r >= RANK_1; r--) {
    for (int f = FILE_A; f <= FILE_H; f++)
      std::printf("%s", (b & SquareBB[make_square(f, r)]) ? "| X " : "|   ");
    std::printf("| %d\n+---+---+---+---+---+---+---+---+\n", r + 1);
  }
  std::printf("  a   b   c   d   e   f   g   h\n");
}
