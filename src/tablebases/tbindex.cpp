// Position indexing: the order in which a table file stores its positions. Pieces are reduced
// by the board's symmetries and each group of like pieces is numbered combinatorially.
#include <array>

#include "tablebases/tbcore.h"

namespace {

// The tables below are written with rank 8 at the top, as one looks at a board; this turns
// such a picture into a table indexed by square (a1 = 0).
constexpr std::array<uint8_t, 64> from_picture(const std::array<uint8_t, 64>& p) {
  std::array<uint8_t, 64> t{};
  for (int r = 0; r < 8; r++)
    for (int f = 0; f < 8; f++) t[r * 8 + f] = p[(7 - r) * 8 + f];
  return t;
}

}  // namespace

// clang-format off
constexpr SquareTable Triangle = from_picture({
    6, 0, 1, 2, 2, 1, 0, 6,
    0, 7, 3, 4, 4, 3, 7, 0,
    1, 3, 8, 5, 5, 8, 3, 1,
    2, 4, 5, 9, 9, 5, 4, 2,
    2, 4, 5, 9, 9, 5, 4, 2,
    1, 3, 8, 5, 5, 8, 3, 1,
    0, 7, 3, 4, 4, 3, 7, 0,
    6, 0, 1, 2, 2, 1, 0, 6,
});

// The a1-h8 diagonal holds 0 to 7 and the h1-a8 diagonal 8 to 15. Elsewhere the 0 is only filler,
// so encode_piece tests off_diag before it reads this table.
constexpr SquareTable Diag = from_picture({
    15, 0,  0,  0,  0,  0,  0, 7,
    0,  14, 0,  0,  0,  0,  6, 0,
    0,  0,  13, 0,  0,  5,  0, 0,
    0,  0,  0,  12, 4,  0,  0, 0,
    0,  0,  0,  3,  11, 0,  0, 0,
    0,  0,  2,  0,  0,  10, 0, 0,
    0,  1,  0,  0,  0,  0,  9, 0,
    0,  0,  0,  0,  0,  0,  0, 8,
});

// Squares below the a1-h8 diagonal count from 0 to 27 and share their number with their mirror
// image: b1 and a2 are both 0. The diagonal itself takes 28 to 35.
constexpr SquareTable Lower = from_picture({
    6,  12, 17, 21, 24, 26, 27, 35,
    5,  11, 16, 20, 23, 25, 34, 27,
    4,  10, 15, 19, 22, 33, 25, 26,
    3,  9,  14, 18, 32, 22, 23, 24,
    2,  8,  13, 31, 18, 19, 20, 21,
    1,  7,  30, 13, 14, 15, 16, 17,
    0,  29, 7,  8,  9,  10, 11, 12,
    28, 0,  1,  2,  3,  4,  5,  6,
});

namespace {
// Counts up each file in turn: a2 is 0, a7 is 5, b2 is 6, d7 is 23, with files e to h mirrored.
// tb_index_init builds its sums in this same order, so the two must change together.
constexpr SquareTable Flap0 = from_picture({
    0, 0,  0,  0,  0,  0,  0,  0,
    5, 11, 17, 23, 23, 17, 11, 5,
    4, 10, 16, 22, 22, 16, 10, 4,
    3, 9,  15, 21, 21, 15, 9,  3,
    2, 8,  14, 20, 20, 14, 8,  2,
    1, 7,  13, 19, 19, 13, 7,  1,
    0, 6,  12, 18, 18, 12, 6,  0,
    0, 0,  0,  0,  0,  0,  0,  0,
});

// The same squares counted rank by rank: a2 is 0, d2 is 3, a3 is 4.
constexpr SquareTable Flap1 = from_picture({
    0,  0,  0,  0,  0,  0,  0,  0,
    20, 21, 22, 23, 23, 22, 21, 20,
    16, 17, 18, 19, 19, 18, 17, 16,
    12, 13, 14, 15, 15, 14, 13, 12,
    8,  9,  10, 11, 11, 10, 9,  8,
    4,  5,  6,  7,  7,  6,  5,  4,
    0,  1,  2,  3,  3,  2,  1,  0,
    0,  0,  0,  0,  0,  0,  0,  0,
});

// Orders the squares for the other pawns of the leading group, from a2 with 47 and h2 with 46 down
// to e7 with 0. The leading pawn's own value is also the number of lower squares left for its
// companions.
constexpr SquareTable Twist0 = from_picture({
    0,  0,  0,  0,  0,  0,  0,  0,
    37, 25, 13, 1,  0,  12, 24, 36,
    39, 27, 15, 3,  2,  14, 26, 38,
    41, 29, 17, 5,  4,  16, 28, 40,
    43, 31, 19, 7,  6,  18, 30, 42,
    45, 33, 21, 9,  8,  20, 32, 44,
    47, 35, 23, 11, 10, 22, 34, 46,
    0,  0,  0,  0,  0,  0,  0,  0,
});

constexpr SquareTable Twist1 = from_picture({
    0,  0,  0,  0,  0,  0,  0,  0,
    7,  5,  3,  1,  0,  2,  4,  6,
    15, 13, 11, 9,  8,  10, 12, 14,
    23, 21, 19, 17, 16, 18, 20, 22,
    31, 29, 27, 25, 24, 26, 28, 30,
    39, 37, 35, 33, 32, 34, 36, 38,
    47, 45, 43, 41, 40, 42, 44, 46,
    0,  0,  0,  0,  0,  0,  0,  0,
});

}  // namespace
// clang-format on

// The square mirrored in the a1-h8 diagonal.
constexpr SquareTable FlipDiag = [] {
  SquareTable t{};
  for (int s = 0; s < 64; s++) t[s] = uint8_t((s & 7) * 8 + (s >> 3));
  return t;
}();

constexpr std::array<SquareTable, 2> Flap = {Flap0, Flap1};
constexpr std::array<SquareTable, 2> PawnTwist = {Twist0, Twist1};
constexpr std::array<uint8_t, 8> FileToFile = {0, 1, 2, 3, 3, 2, 1, 0};

namespace {

// Also true when a equals b, so make_kk_idx rejects two kings on one square along with adjacent
// kings.
constexpr bool touches(int a, int b) {
  int df = (a & 7) - (b & 7), dr = (a >> 3) - (b >> 3);
  return df >= -1 && df <= 1 && dr >= -1 && dr <= 1;
}

// The second king's number for each placement of the first king in the a1-d1-d4 triangle.
constexpr KKTable make_kk_idx() {
  // The order must match Triangle, whose value selects the row: b1 is 0, d3 is 5, a1 is 6, d4 is
  // 9.
  constexpr int first[10] = {SQ_B1, SQ_C1, SQ_D1, SQ_C2, SQ_D2, SQ_D3, SQ_A1, SQ_B2, SQ_C3, SQ_D4};
  KKTable t{};
  int next = 0;
  for (int i = 0; i < 10; i++)
    for (int s = 0; s < 64; s++) {
      t.v[i][s] = -1;
      if (touches(first[i], s)) continue;
      // With the first king on the diagonal, encode_piece has already reflected a second king from
      // above it to below, so those entries stay -1. Squares on the diagonal wait for the second
      // pass.
      if (i >= 6 && (s >> 3) >= (s & 7)) continue;
      t.v[i][s] = int16_t(next++);
    }
  // Pairs with both kings on the diagonal come last, as 441 to 461. That gives 462 numbers in all,
  // the factor init_enc_info uses.
  for (int i = 6; i < 10; i++)
    for (int s = 0; s < 64; s++)
      if ((s >> 3) == (s & 7) && !touches(first[i], s)) t.v[i][s] = int16_t(next++);
  return t;
}
}  // namespace

constexpr KKTable KKIdx = make_kk_idx();
static_assert(KKIdx.v[6][SQ_C3] == 441);
static_assert(KKIdx.v[9][SQ_H8] == 461);

namespace {

constexpr bool off_diag(int s) { return (s & 7) != (s >> 3); }
constexpr bool above_diag(int s) { return (s >> 3) > (s & 7); }

// Positions of the leading pawn group: combinations of k pawns in the four files (or the six
// ranks) of the sub-table.
uint64_t binomial_exact(int n, int m) {
  // Multiplying everything before the single division keeps the result exact. For m = 0 both
  // products stay 1.
  uint64_t f = 1, l = 1;
  for (int i = 0; i < m; i++) {
    f *= uint64_t(n - i);
    l *= uint64_t(i + 1);
  }
  return f / l;
}

void sort_squares(int* sq, int n) {
  for (int i = 1; i < n; i++) {
    int v = sq[i], j = i - 1;
    for (; j >= 0 && sq[j] > v; j--) sq[j + 1] = sq[j];
    sq[j + 1] = v;
  }
}

// The groups after the first: each numbered by the combination of its squares among those
// that the earlier groups leave free.
uint64_t encode_rest(int* sq, const TbEncoding* enc, int k, int n, uint64_t idx) {
  while (k < n) {
    int g = enc->groupSize[k];
    if (g <= 0) break;
    // The sum below needs ascending squares, so that a set of like pieces gets one number whatever
    // order they were listed in. This reorders the caller's array.
    sort_squares(sq + k, g);
    uint64_t s = 0;
    for (int i = k; i < k + g; i++) {
      // Squares taken by earlier groups are skipped. With earlier pieces on 2 and 7, a pair on 5
      // and 9 becomes 4 and 7, giving 4 + 21 = 25.
      int c = 0;
      for (int j = 0; j < k; j++) c += sq[i] > sq[j];
      s += Binomial[i - k + 1][sq[i] - c];
    }
    idx += s * enc->factor[k];
    k += g;
  }
  return idx;
}

uint64_t encode_pawn(int* sq, const TbEncoding* enc, const TbRecord* r, int row) {
  int n = r->totalPieces, k = r->pawnCount[0];
  const uint8_t* twist = row == 0 ? Twist0.data() : Twist1.data();
  const uint8_t* flap = row == 0 ? Flap0.data() : Flap1.data();
  if (sq[0] & 4)
    for (int i = 0; i < n; i++) sq[i] ^= 7;
  // Puts the companions in descending twist order, as the sum below expects. sq[0] stays in place
  // because lead_pawns has already chosen it.
  for (int i = 1; i < k; i++)
    for (int j = i + 1; j < k; j++)
      if (twist[sq[i]] < twist[sq[j]]) {
        int tmp = sq[i];
        sq[i] = sq[j];
        sq[j] = tmp;
      }
  // With two pawns, file-wise, a lead on a3 starts at 47, the count of pairs led from a2, and a
  // companion on b2 adds its twist value 35, giving 82.
  uint64_t idx = LeadPawnIdx[row][k - 1][flap[sq[0]]];
  for (int i = 1; i < k; i++) idx += Binomial[k - i][twist[sq[i]]];
  idx *= enc->factor[0];
  if (r->pawnCount[1] > 0) {
    int t = k + r->pawnCount[1];
    sort_squares(sq + k, t - k);
    uint64_t s = 0;
    for (int i = k; i < t; i++) {
      int c = 0;
      for (int j = 0; j < k; j++) c += sq[i] > sq[j];
      // These pawns have only the 48 squares from a2 to h7, so the 8 squares of the first rank are
      // taken off as well.
      s += Binomial[i - k + 1][sq[i] - c - 8];
    }
    idx += s * enc->factor[k];
    k = t;
  }
  return encode_rest(sq, enc, k, n, idx);
}

}  // namespace

uint64_t Binomial[7][64];
uint64_t LeadPawnIdx[2][6][24];
uint64_t LeadPawnFactorFile[6][4];
uint64_t LeadPawnFactorRank[6][6];

void tb_index_init() {
  // This table must be filled first, since the sums below read it. Entries with n < k must be 0:
  // the lowest pair, 0 and 1, then gets number 0.
  for (int k = 0; k < 7; k++)
    for (int n = 0; n < 64; n++) Binomial[k][n] = n < k ? 0 : binomial_exact(n, k);

  for (int k = 1; k <= 6; k++) {
    uint64_t s = 0;
    for (int j = 0; j < 24; j++) {
      LeadPawnIdx[0][k - 1][j] = s;
      // Adds the placements of the other pawns for this leading square. For two pawns on the
      // a-file that is 47 + 45 + 43 + 41 + 39 + 37 = 252, stored as the file's factor before the
      // sum restarts.
      s += Binomial[k - 1][Twist0[(1 + j % 6) * 8 + j / 6]];
      if (j % 6 == 5) {
        LeadPawnFactorFile[k - 1][j / 6] = s;
        s = 0;
      }
    }
    s = 0;
    for (int j = 0; j < 24; j++) {
      LeadPawnIdx[1][k - 1][j] = s;
      s += Binomial[k - 1][Twist1[(1 + j / 4) * 8 + j % 4]];
      if (j % 4 == 3) {
        LeadPawnFactorRank[k - 1][j / 4] = s;
        s = 0;
      }
    }
  }
}

uint64_t init_enc_info(TbEncoding* enc, const TbRecord* r, const uint8_t* header, int shift, int t,
                       int scheme) {
  int n = r->totalPieces;
  int morePawns = scheme != SCHEME_PIECE && r->pawnCount[1] > 0;
  for (int i = 0; i < TB_PIECES; i++) {
    enc->pieces[i] = i < n ? (header[i + 1 + morePawns] >> shift) & 15 : 0;
    enc->groupSize[i] = 0;
    enc->factor[i] = 0;
  }
  // Gives the place of the leading group in the sequence of factors; order2 does so for the second
  // pawn group, with 15 standing for none.
  int order = (header[0] >> shift) & 15;
  int order2 = morePawns ? (header[1] >> shift) & 15 : 15;

  int k = enc->groupSize[0] = scheme != SCHEME_PIECE ? r->pawnCount[0]
                              : r->kingPairEncoding  ? 2
                                                     : 3;
  if (morePawns) {
    enc->groupSize[k] = r->pawnCount[1];
    k += r->pawnCount[1];
  }
  // Sizes are stored at the index of a group's first piece and stay 0 elsewhere, which is how
  // encode_rest steps from group to group.
  for (int i = k; i < n; i += enc->groupSize[i]) {
    int g = 1;
    while (i + g < n && enc->pieces[i + g] == enc->pieces[i]) g++;
    enc->groupSize[i] = uint8_t(g);
  }

  int free = 64 - k;
  uint64_t f = 1;
  // Each group's factor is the product of the sizes placed before it. A king-pair table with one
  // more piece and order 0 gets factors 1 and 462 and the size 462 * 62 = 28644. The extra tests
  // let pawn or leading groups still take their turn once the other pieces are used up.
  for (int i = 0; k < n || i == order || i == order2; i++) {
    if (i == order) {
      enc->factor[0] = f;
      f *= scheme == SCHEME_FILE   ? LeadPawnFactorFile[enc->groupSize[0] - 1][t]
           : scheme == SCHEME_RANK ? LeadPawnFactorRank[enc->groupSize[0] - 1][t]
           : r->kingPairEncoding   ? 462
                                   : 31332;
    } else if (i == order2) {
      enc->factor[enc->groupSize[0]] = f;
      f *= binomial_exact(48 - enc->groupSize[0], enc->groupSize[enc->groupSize[0]]);
    } else {
      enc->factor[k] = f;
      f *= binomial_exact(free, enc->groupSize[k]);
      free -= enc->groupSize[k];
      k += enc->groupSize[k];
    }
  }
  enc->size = f;
  return f;
}

uint64_t encode_piece(int* sq, const TbEncoding* enc, const TbRecord* r) {
  int n = r->totalPieces;
  if (sq[0] & 4)
    for (int i = 0; i < n; i++) sq[i] ^= 7;
  if (sq[0] & 32)
    for (int i = 0; i < n; i++) sq[i] ^= 56;
  // The first piece off the diagonal decides the reflection, but only within the leading group. If
  // that whole group lies on the diagonal, the board is left as it is.
  int i = 0;
  while (i < n && !off_diag(sq[i])) i++;
  if (i < n && i < (r->kingPairEncoding ? 2 : 3) && above_diag(sq[i]))
    for (int j = 0; j < n; j++) sq[j] = FlipDiag[sq[j]];

  uint64_t idx;
  int k;
  if (r->kingPairEncoding) {
    // A damaged file may put non-kings first; the index is range-checked by the caller.
    idx = uint64_t(int64_t(KKIdx.v[Triangle[sq[0]]][sq[1]]));
    k = 2;
  } else {
    // Closes the gaps left by the earlier pieces, so the second piece has 63 values and the third
    // 62.
    int s1 = sq[1] > sq[0];
    int s2 = (sq[2] > sq[0]) + (sq[2] > sq[1]);
    // The four cases fill consecutive ranges: 6 * 63 * 62 = 23436, then 4 * 28 * 62 up to 30380, 4
    // * 7 * 28 up to 31164, and 4 * 7 * 6 up to 31332.
    if (off_diag(sq[0]))
      idx = Triangle[sq[0]] * 3906 + (sq[1] - s1) * 62 + (sq[2] - s2);
    else if (off_diag(sq[1]))
      idx = 23436 + Diag[sq[0]] * 1736 + Lower[sq[1]] * 62 + (sq[2] - s2);
    else if (off_diag(sq[2]))
      idx = 30380 + Diag[sq[0]] * 196 + (Diag[sq[1]] - s1) * 28 + Lower[sq[2]];
    else
      idx = 31164 + Diag[sq[0]] * 42 + (Diag[sq[1]] - s1) * 6 + (Diag[sq[2]] - s2);
    k = 3;
  }
  idx *= enc->factor[0];
  return encode_rest(sq, enc, k, n, idx);
}

uint64_t encode_pawn_f(int* sq, const TbEncoding* enc, const TbRecord* r) {
  return encode_pawn(sq, enc, r, 0);
}

uint64_t encode_pawn_r(int* sq, const TbEncoding* enc, const TbRecord* r) {
  return encode_pawn(sq, enc, r, 1);
}
