// Material configuration: game phase, imbalance and the choice of endgame functions.
#include "eval/material.h"

#include <initializer_list>

#include "eval/endgame.h"

namespace {

// Quadratic imbalance coefficients, by piece kind: bishop pair, pawn, knight, bishop, rook,
// queen. Row k1 holds the weights of the kinds k2 <= k1 (own) and k2 < k1 (opponent's).
// clang-format off
constexpr int Ours[6][6] = {
    {1438},
    {40, 38},
    {32, 255, -62},
    {0, 104, 4, 0},
    {-26, -2, 47, 105, -208},
    {-189, 24, 117, 133, -134, -6}};
constexpr int Theirs[6][6] = {
    {},
    {36},
    {9, 63},
    {59, 65, 42},
    {46, 39, 24, -24},
    {97, 100, -42, 137, 268}};
// clang-format on

constexpr int count_in_key(Key key, int shift) { return int((key >> shift) & 15); }

}  // namespace

// Second-degree polynomial in the piece counts of one side: each own count multiplies a sum of
// weighted counts, so its own weight acts on the square. Index 0 is the bishop-pair flag, not a
// count. Two bishops and a pawn against a bare king give 1438 + 78 + 208 = 1724.
int imbalance(Color us, const int imbalanceCounts[2][8]) {
  const int* our = imbalanceCounts[us];
  const int* their = imbalanceCounts[us ^ 1];
  int bonus = 0;
  for (int k1 = 0; k1 <= 5; k1++) {
    if (!our[k1]) continue;
    int v = Ours[k1][k1] * our[k1];
    // The opponent's same kind is left out because that product is equal for both sides and
    // cancels in the caller's subtraction.
    for (int k2 = 0; k2 < k1; k2++) v += Ours[k1][k2] * our[k2] + Theirs[k1][k2] * their[k2];
    bonus += our[k1] * v;
  }
  return bonus;
}

void material_entry_fill(const Pos* pos, MaterialEntry* e, Key key) {
  e->key = key;
  // The slot may hold another configuration and the early returns below skip later steps, so each
  // result needs its default first.
  e->phase = 0;
  e->imbalanceValue = 0;
  e->evalIndex = 0;
  e->evalSide = 0;
  e->scaleIndex[WHITE] = e->scaleIndex[BLACK] = 0;
  e->scaleFactor[WHITE] = e->scaleFactor[BLACK] = SCALE_NORMAL;

  Value npm[2] = {non_pawn_material_c(pos, WHITE), non_pawn_material_c(pos, BLACK)};
  int n = npm[WHITE] + npm[BLACK];
  // Clamping keeps the phase within 0..128; a total of 9587 gives 5672 * 128 / 11343 = 64.
  n = n > 15258 ? 15258 : n < 3915 ? 3915 : n;
  e->phase = ((n - 3915) * PHASE_MIDGAME) / (15258 - 3915);

  // Keys come in pairs, one per strong side: i = 5 gives evalIndex 3 and evalSide 1. The added 1
  // keeps 0 free for none.
  for (int i = 0; i < 2 * EVAL_CODE_COUNT; i++)
    if (endgame_keys[i] == key) {
      e->evalIndex = uint8_t(i / 2 + 1);
      e->evalSide = uint8_t(i & 1);
      return;
    }

  for (Color c : {WHITE, BLACK}) {
    Color them = c ^ 1;
    if (!(pieces_c(pos, them) & ~pieces_p(pos, KING)) && npm[c] >= RookValueMg) {
      e->evalIndex = EVAL_KXK;
      e->evalSide = uint8_t(c);
      return;
    }
  }

  for (int i = 2 * EVAL_CODE_COUNT; i < ENDGAME_KEY_COUNT; i++)
    if (endgame_keys[i] == key) {
      // The scaling codes must follow SCALE_KRPKR in the same order as these key pairs.
      e->scaleIndex[i & 1] = uint8_t(SCALE_KRPKR + (i - 2 * EVAL_CODE_COUNT) / 2);
      return;
    }

  int pawns[2] = {piece_count_cp(pos, WHITE, PAWN), piece_count_cp(pos, BLACK, PAWN)};
  for (Color us : {WHITE, BLACK}) {
    Color them = us ^ 1;
    if (npm[us] == BishopValueMg && pawns[us] >= 1)
      e->scaleIndex[us] = SCALE_KBPSK;
    else if (npm[us] == QueenValueMg && !pawns[us] && piece_count_cp(pos, them, ROOK) == 1 &&
             pawns[them] >= 1)
      e->scaleIndex[us] = SCALE_KQKRPS;
  }

  if (npm[WHITE] + npm[BLACK] == 0 && pieces_p(pos, PAWN)) {
    if (!pawns[BLACK])
      e->scaleIndex[WHITE] = SCALE_KPSK;
    else if (!pawns[WHITE])
      e->scaleIndex[BLACK] = SCALE_KPSK;
    else if (pawns[WHITE] == 1 && pawns[BLACK] == 1)
      e->scaleIndex[WHITE] = e->scaleIndex[BLACK] = SCALE_KPKP;
  }

  for (Color us : {WHITE, BLACK}) {
    Color them = us ^ 1;
    // Without pawns, a lead of at most a bishop is hard to convert, so the factor falls far below
    // normal; rook against rook gets 14.
    if (!pawns[us] && npm[us] - npm[them] <= BishopValueMg)
      e->scaleFactor[us] = uint8_t(npm[us] < RookValueMg        ? SCALE_DRAW
                                   : npm[them] <= BishopValueMg ? 4
                                                                : 14);
  }

  int counts[2][8] = {};
  for (Color c : {WHITE, BLACK}) {
    int base = c == WHITE ? 8 : 28;
    // The key itself carries the counts in four-bit fields, White's from bit 8 and Black's from
    // bit 28; White's bishops sit at bit 16.
    for (int k = 1; k <= 5; k++) counts[c][k] = count_in_key(key, base + 4 * (k - 1));
    counts[c][0] = counts[c][3] >= 2;
  }
  e->imbalanceValue = int16_t((imbalance(WHITE, counts) - imbalance(BLACK, counts)) / 16);
}
