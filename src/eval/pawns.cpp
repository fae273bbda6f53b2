// Pawn structure and king shelter.
#include "eval/pawns.h"

#include <algorithm>

namespace {

#define S(mg, eg) make_score(mg, eg)

constexpr int Connected[8] = {0, 7, 8, 11, 24, 45, 85, 0};
// Indexed from relative rank 5. Two entries suffice, since a pawn on the seventh cannot have an
// enemy pawn in front of it.
constexpr Score BlockedPawn[2] = {S(-13, -4), S(-4, 3)};

constexpr Score Isolated = S(5, 17);
constexpr Score Backward = S(8, 27);
constexpr Score Doubled = S(11, 55);
constexpr Score WeakLever = S(2, 54);
constexpr Score WeakUnopposed = S(15, 25);

// Indexed by the file's distance from the nearer edge and by a relative rank (0: no pawn).
// clang-format off
constexpr int ShelterStrength[4][8] = {
    {-6, 81, 93, 58, 39, 18, 25, 0},
    {-43, 61, 35, -49, -29, -11, -63, 0},
    {-10, 75, 23, -2, 32, 3, -45, 0},
    {-39, -13, -29, -52, -48, -67, -166, 0}};
// These values are subtracted from the shelter, so a negative entry helps the king's side. Rank 0,
// no enemy pawn on the file, has its own value too.
constexpr int UnblockedStorm[4][8] = {
    {85, -289, -166, 97, 50, 45, 50, 0},
    {46, -25, 122, 45, 37, -10, 20, 0},
    {-6, 51, 168, 34, -2, -22, -14, 0},
    {-15, -11, 101, 4, 11, -15, -29, 0}};
constexpr int BlockedStorm[8][2] = {{0, 0}, {0, 0}, {76, 78}, {-10, 15}, {-7, 10}, {-4, 6}, {-1, 2}, {0, 0}};
// clang-format on

#undef S

inline Bitboard adjacent_files(Square s) {
  Bitboard f = FileBB[file_of(s)];
  return shift_bb<1>(f) | shift_bb<-1>(f);
}

// Intersecting the two capture directions leaves the squares attacked by two pawns at once.
template <Color Us> Bitboard pawn_double_attacks(Bitboard b) {
  return Us == WHITE ? shift_bb<9>(b) & shift_bb<7>(b) : shift_bb<-7>(b) & shift_bb<-9>(b);
}

// Fills the Us half of the entry and returns the score from that side's own view. blockedCount is
// added to, not set, so the caller must clear it before the first colour.
template <Color Us> Score evaluate_pawns(const Pos* pos, PawnEntry* e) {
  constexpr Color Them = Us ^ 1;
  constexpr int Up = Us == WHITE ? 8 : -8;
  const Bitboard ourPawns = pieces_cp(pos, Us, PAWN), theirPawns = pieces_cp(pos, Them, PAWN);
  const Bitboard doubleAttackThem = pawn_double_attacks<Them>(theirPawns);

  e->passedPawns[Us] = 0;
  e->semiOpenFiles[Us] = 0xFF;
  // No king stands on square 64, so the next king_safety call must recompute the shelter for this
  // pawn structure.
  e->kingSquare[Us] = 64;
  e->pawnAttacks[Us] = e->attackSpan[Us] = pawn_attacks_bb<Us>(ourPawns);
  e->pawnsOnColor[Us][0] = uint8_t(popcount(ourPawns & ~DarkSquares));
  e->pawnsOnColor[Us][1] = uint8_t(popcount(ourPawns & DarkSquares));
  e->blockedCount += uint8_t(popcount(shift_bb<Up>(ourPawns) & (theirPawns | doubleAttackThem)));

  Score score = SCORE_ZERO;
  for (const uint8_t* pl = piece_list(pos, make_piece(Us, PAWN)); *pl != SQ_NONE; pl++) {
    Square s = *pl;
    int r = relative_rank_of(Us, s);
    e->semiOpenFiles[Us] &= uint8_t(~(1u << file_of(s)));

    Bitboard opposed = theirPawns & ForwardFileBB[Us][s];
    Bitboard blocked = theirPawns & sq_bb(s + Up);
    Bitboard stoppers = theirPawns & PassedPawnSpan[Us][s];
    Bitboard lever = theirPawns & PawnAttacks[Us][s];
    Bitboard leverPush = theirPawns & PawnAttacks[Us][s + Up];
    Bitboard doubled = ourPawns & sq_bb(s - Up);
    Bitboard neighbours = ourPawns & adjacent_files(s);
    Bitboard phalanx = neighbours & RankBB[rank_of(s)];
    Bitboard support = neighbours & RankBB[rank_of(s - Up)];

    // No neighbour stands level or behind to help, and an enemy pawn occupies or guards the square
    // in front. A White pawn on e3 with its neighbour on d4 and a Black pawn on d5 is backward.
    bool backward = !(neighbours & ForwardRanksBB[Them][rank_of(s + Up)]) && (leverPush | blocked);

    if (!backward && !blocked) e->attackSpan[Us] |= PawnAttackSpan[Us][s];

    // Passed if the only stoppers can be captured now, or can be met after one push with enough
    // pawns alongside, or are a lone blocker that a supporter may challenge by advancing. An own
    // pawn ahead rules it out, so only the front pawn of a file counts.
    bool passed = (stoppers == lever ||
                   (stoppers == leverPush && popcount(phalanx) >= popcount(leverPush)) ||
                   (stoppers == blocked && r >= RANK_5 &&
                    (shift_bb<Up>(support) & ~(theirPawns | doubleAttackThem)))) &&
                  !(ForwardFileBB[Us][s] & ourPawns);
    if (passed) e->passedPawns[Us] |= sq_bb(s);

    if (support | phalanx) {
      // On the fourth rank (r = 3), unopposed with a phalanx and one supporter, v = 11 * 3 + 21 =
      // 54 and the endgame half is 54 * 1 / 4 = 13. The endgame half is negative on the second
      // rank and zero on the third.
      int v = Connected[r] * (2 + (phalanx ? 1 : 0) - (opposed ? 1 : 0)) + 21 * popcount(support);
      score += make_score(v, v * (r - 2) / 4);
    } else if (!neighbours) {
      // An isolated pawn with an own pawn behind it, an enemy pawn ahead and no enemy pawns on
      // adjacent files takes the Doubled penalty in place of Isolated.
      if (opposed && (ourPawns & ForwardFileBB[Them][s]) && !(theirPawns & adjacent_files(s)))
        score -= Doubled;
      else
        score -= Isolated + (opposed ? SCORE_ZERO : WeakUnopposed);
    } else if (backward) {
      score -= Backward + (opposed ? SCORE_ZERO : WeakUnopposed);
    }
    if (!support) {
      if (doubled) score -= Doubled;
      if (more_than_one(lever)) score -= WeakLever;
    }
    if (blocked && r >= RANK_5) score += BlockedPawn[r - RANK_5];
  }
  return score;
}

// Scores the shelter for a king on ksq, which may be a castling destination instead of its present
// square. It reads the enemy's pawnAttacks, so both colours must have gone through evaluate_pawns.
template <Color Us> Score evaluate_shelter(const PawnEntry* e, const Pos* pos, Square ksq) {
  constexpr Color Them = Us ^ 1;
  // Pawns behind the king are dropped; those on its own rank stay.
  Bitboard b = pieces_p(pos, PAWN) & ~ForwardRanksBB[Them][rank_of(ksq)];
  Bitboard ourPawns = b & pieces_c(pos, Us) & ~e->pawnAttacks[Them];
  Bitboard theirPawns = b & pieces_c(pos, Them);

  int mg = 5, eg = 5;
  // Keeps three files on the board: a king on the a-file is judged on files a to c.
  int center = std::clamp(file_of(ksq), int(FILE_B), int(FILE_G));
  for (int f = center - 1; f <= center + 1; f++) {
    Bitboard ours = ourPawns & FileBB[f], theirs = theirPawns & FileBB[f];
    // Takes the own pawn nearest the home rank. Zero can mean no pawn because pawns never stand on
    // the first rank.
    int ourRank = ours ? relative_rank_of(Us, Us == WHITE ? lsb(ours) : msb(ours)) : 0;
    int theirRank = theirs ? relative_rank_of(Us, Us == WHITE ? lsb(theirs) : msb(theirs)) : 0;
    int d = std::min(f, 7 - f);
    mg += ShelterStrength[d][ourRank];
    // The test for a nonzero ourRank matters when an enemy pawn has reached rank index 1 and there
    // is no own pawn: 0 == 1 - 1 would otherwise count as blocked.
    if (ourRank && ourRank == theirRank - 1) {
      mg -= BlockedStorm[theirRank][MG];
      eg -= BlockedStorm[theirRank][EG];
    } else {
      mg -= UnblockedStorm[d][theirRank];
    }
  }
  return make_score(mg, eg);
}

// Records the king square and castling rights that king_safety compares on its next call; storing
// the returned score is left to that caller.
template <Color Us> Score do_king_safety(PawnEntry* e, const Pos* pos, Square ksq) {
  constexpr int OO = Us == WHITE ? WHITE_OO : BLACK_OO;
  constexpr int OOO = Us == WHITE ? WHITE_OOO : BLACK_OOO;
  e->kingSquare[Us] = uint8_t(ksq);
  e->castling[Us] = uint8_t(castling_rights(pos) & (OO | OOO));

  Score shelter = evaluate_shelter<Us>(e, pos, ksq);
  // While castling is still allowed, the king is credited with the best shelter it could reach,
  // compared by the middlegame half alone.
  if (can_castle(pos, OO)) {
    Score s = evaluate_shelter<Us>(e, pos, relative_square(Us, SQ_G1));
    if (mg_value(s) > mg_value(shelter)) shelter = s;
  }
  if (can_castle(pos, OOO)) {
    Score s = evaluate_shelter<Us>(e, pos, relative_square(Us, SQ_C1));
    if (mg_value(s) > mg_value(shelter)) shelter = s;
  }

  // Distance is measured from the real king square even if a castled shelter won. It stops at 1,
  // the minimum; with no pawns it stays 6 and costs 96 in the endgame half.
  int minPawnDist = 6;
  for (Bitboard pawns = pieces_cp(pos, Us, PAWN); pawns && minPawnDist > 1;)
    minPawnDist = std::min(minPawnDist, distance(ksq, pop_lsb(&pawns)));
  return shelter - make_score(0, 16 * minPawnDist);
}

}  // namespace

// Both colours are evaluated here, before any shelter is computed, because each shelter needs the
// other side's pawn attacks.
void pawn_entry_fill(const Pos* pos, PawnEntry* e, Key key) {
  e->key = key;
  e->blockedCount = 0;
  Score w = evaluate_pawns<WHITE>(pos, e);
  Score b = evaluate_pawns<BLACK>(pos, e);
  e->score = w - b;
  e->openFileCount = uint8_t(popcount(Bitboard(e->semiOpenFiles[WHITE] & e->semiOpenFiles[BLACK])));
  e->passedCount = uint8_t(popcount(e->passedPawns[WHITE] | e->passedPawns[BLACK]));
}

Score do_king_safety_white(PawnEntry* e, const Pos* pos, Square ksq) {
  return do_king_safety<WHITE>(e, pos, ksq);
}
Score do_king_safety_black(PawnEntry* e, const Pos* pos, Square ksq) {
  return do_king_safety<BLACK>(e, pos, ksq);
}

Score pawn_structure_score(const Pos* pos, Color c) {
  // A zeroed scratch entry leaves the pawn table untouched and gives blockedCount a defined start.
  PawnEntry scratch{};
  return c == WHITE ? evaluate_pawns<WHITE>(pos, &scratch) : evaluate_pawns<BLACK>(pos, &scratch);
}
