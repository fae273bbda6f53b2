// The evaluation entry (network, classical or hybrid) and the classical evaluation.
#include "eval/evaluate.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "eval/endgame.h"
#include "eval/eval_terms.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "eval/trace.h"
#include "nnue/nnue.h"

// Gives the side to move a value from the network, the classical terms or a mix chosen by
// evaluate_in_mode. The classical path probes the material entry first and may hand over to a
// specialised ending; otherwise it sums White-minus-Black scores, leaving early when the sum is
// already large. EvalInfo carries attack maps from init_colour through evaluate_pieces to the
// king, passed pawn, threat and space terms, so these must run in that order. The total is then
// adjusted by winnable, scaled and blended by phase. Traced runs record the terms in this global,
// so two at once would overwrite each other.
EvalTrace evalTrace;

namespace {

#define S(mg, eg) make_score(mg, eg)

constexpr Bitboard CenterFiles = FileCBB | FileDBB | FileEBB | FileFBB;
constexpr Bitboard QueenSide = FileABB | FileBBB | FileCBB | FileDBB;
constexpr Bitboard KingSide = FileEBB | FileFBB | FileGBB | FileHBB;
// The four squares d4, e4, d5 and e5.
constexpr Bitboard Center = (FileDBB | FileEBB) & (Rank4BB | Rank5BB);
constexpr Bitboard AllSquares = ~Bitboard(0);

// clang-format off
constexpr Bitboard KingFlank[8] = {
    QueenSide ^ FileDBB, QueenSide, QueenSide, CenterFiles,
    CenterFiles,         KingSide,  KingSide,  KingSide ^ FileEBB};

// Indexed by piece kind from the knight on, then by reachable squares in the mobility area. The
// rows fill 9, 14, 15 and 28 entries, one more than the most squares each piece can attack.
constexpr Score MobilityBonus[4][28] = {
    {S(-62, -81), S(-53, -56), S(-12, -31), S(-4, -16), S(3, 5), S(13, 11), S(22, 17), S(28, 20),
     S(33, 25)},
    {S(-48, -59), S(-20, -23), S(16, -3), S(26, 13), S(38, 24), S(51, 42), S(55, 54), S(63, 57),
     S(63, 65), S(68, 73), S(81, 78), S(81, 86), S(91, 88), S(98, 97)},
    {S(-60, -78), S(-20, -17), S(2, 23), S(3, 39), S(3, 70), S(11, 99), S(22, 103), S(31, 121),
     S(40, 134), S(40, 139), S(41, 158), S(48, 164), S(57, 168), S(57, 169), S(62, 172)},
    {S(-30, -48), S(-12, -30), S(-8, -7), S(-9, 19), S(20, 40), S(23, 55), S(23, 59),
     S(35, 75), S(38, 78), S(53, 96), S(64, 96), S(65, 100), S(65, 121), S(66, 127),
     S(67, 131), S(67, 133), S(72, 136), S(72, 141), S(77, 147), S(79, 150), S(93, 151),
     S(108, 168), S(108, 168), S(108, 171), S(110, 182), S(114, 182), S(114, 192), S(116, 219)}};

// Index 0 is a file free of our pawns only, index 1 a file free of both sides' pawns.
constexpr Score RookOnFile[2] = {S(19, 7), S(48, 27)};

constexpr Score Outpost[2] = {S(56, 34), S(31, 23)};  // knight, bishop
constexpr Score UncontestedOutpost = S(-7, 36);
constexpr Score ReachableOutpost = S(31, 22);
constexpr Score MinorBehindPawn = S(18, 3);
constexpr Score KingProtector[2] = {S(8, 9), S(6, 9)};  // knight, bishop; per square
constexpr Score BishopPawns = S(3, 7);
constexpr Score BishopXRayPawns = S(4, 5);
constexpr Score LongDiagonalBishop = S(45, 0);
constexpr Score BishopOnKingRing = S(24, 0);
constexpr Score CorneredBishop = S(50, 50);
constexpr Score RookOnKingRing = S(16, 0);
constexpr Score RookOnQueenFile = S(6, 11);
constexpr Score TrappedRook = S(55, 13);
constexpr Score WeakQueen = S(56, 15);
constexpr Score PawnlessFlank = S(17, 95);
constexpr Score FlankAttacks = S(8, 0);

// Both tables are indexed by piece kind. The second index of SafeCheck is 1 when there is more
// than one safe checking square.
constexpr int KingAttackWeights[7] = {0, 0, 81, 52, 44, 10, 0};
constexpr int SafeCheck[7][2] = {{}, {}, {792, 1283}, {645, 967}, {1084, 1897}, {772, 1119}, {}};

// Indexed by relative rank; a pawn never stands on the first or last, so those entries are 0.
constexpr int PassedRankMg[8] = {0, 9, 15, 17, 64, 171, 277, 0};
constexpr int PassedRankEg[8] = {0, 28, 31, 39, 70, 177, 260, 0};
constexpr Score PassedFile[8] = {S(0, 0),   S(11, 8),  S(22, 16), S(33, 24),
                                 S(33, 24), S(22, 16), S(11, 8),  S(0, 0)};

// Indexed by the kind of the attacked piece, not of the attacker.
constexpr Score ThreatByMinor[8] = {S(0, 0),   S(5, 32),   S(55, 41), S(77, 56),
                                    S(89, 119), S(79, 162), S(0, 0),   S(0, 0)};
constexpr Score ThreatByRook[8] = {S(0, 0), S(3, 44), S(37, 68), S(42, 60),
                                   S(0, 39), S(58, 43), S(0, 0),  S(0, 0)};
// clang-format on
constexpr Score ThreatByKing = S(24, 89);
constexpr Score Hanging = S(69, 36);
constexpr Score WeakQueenProtection = S(14, 0);
constexpr Score RestrictedPiece = S(7, 7);
constexpr Score ThreatBySafePawn = S(173, 94);
constexpr Score ThreatByPawnPush = S(48, 39);
constexpr Score KnightOnQueen = S(16, 11);
constexpr Score SliderOnQueen = S(60, 18);

// Must equal the bonus that blend adds, since the trace subtracts it to show a value without
// tempo.
constexpr int TEMPO = 28;
constexpr int LAZY_THRESHOLD_1 = 1400, LAZY_THRESHOLD_2 = 1300;
constexpr int SPACE_THRESHOLD = 12222;

#undef S

template <int D> constexpr Bitboard shift(Bitboard b) { return shift_bb<D>(b); }

// Intersecting the two capture directions leaves squares hit by two pawns: white pawns on c4 and
// e4 both reach d5.
template <Color Us> constexpr Bitboard pawn_double_attacks(Bitboard b) {
  return Us == WHITE ? shift_bb<9>(b) & shift_bb<7>(b) : shift_bb<-7>(b) & shift_bb<-9>(b);
}

// State of one call of the classical evaluation.
struct EvalInfo {
  Pos* pos;
  MaterialEntry* me;
  PawnEntry* pe;
  // Squares counted for mobility; also used by evaluate_threats to pick safe squares.
  Bitboard mobilityArea[2];
  Score mobility[2];
  // Complete only after evaluate_pieces has run for the four piece kinds of that colour.
  Bitboard attacks[2][7];  // by piece kind; index ALL_PIECES: all of the colour's attacks
  Bitboard doubleAttacks[2];
  // Indexed by the colour of the king inside the zone, whereas the three counters below are
  // indexed by the attacking colour.
  Bitboard kingZone[2];
  int zoneAttackerCount[2];
  int zoneAttackerWeight[2];
  int kingAdjacentHits[2];
};

// With Trace off the body is discarded at compile time. Terms without a split by colour pass a
// single score.
template <bool Trace> inline void trace_add(int term, Score w, Score b = SCORE_ZERO) {
  if constexpr (Trace) {
    evalTrace.scores[term][WHITE] = w;
    evalTrace.scores[term][BLACK] = b;
  }
}

// Fills this colour's maps but also resets the other colour's attack counters, so it has to run
// for both colours before any evaluate_pieces call.
template <Color Us> void init_colour(EvalInfo& ei) {
  constexpr Color Them = Us ^ 1;
  constexpr int Down = Us == WHITE ? -8 : 8;
  constexpr Bitboard LowRanks = Us == WHITE ? Rank2BB | Rank3BB : Rank7BB | Rank6BB;
  const Pos* pos = ei.pos;
  const Square ksq = king_square(pos, Us);
  const Bitboard ourPawns = pieces_cp(pos, Us, PAWN);
  const Bitboard dblAttackByPawn = pawn_double_attacks<Us>(ourPawns);

  // Our pawns that are blocked or still on their first two ranks; squares they occupy give no
  // mobility.
  Bitboard b = ourPawns & (shift<Down>(pieces(pos)) | LowRanks);
  // Only our own blockers leave the area: an enemy piece shielding our king can still be
  // captured, so attacking it counts.
  ei.mobilityArea[Us] = ~(b | pieces_cpp(pos, Us, KING, QUEEN) |
                          (blockers_for_king(pos, Us) & pieces_c(pos, Us)) |
                          ei.pe->pawnAttacks[Them]);

  ei.attacks[Us][KING] = PseudoAttacks[KING][ksq];
  ei.attacks[Us][PAWN] = ei.pe->pawnAttacks[Us];
  ei.attacks[Us][KNIGHT] = ei.attacks[Us][BISHOP] = 0;
  ei.attacks[Us][ROOK] = ei.attacks[Us][QUEEN] = 0;
  // Sliders and knights are added later, so this starts with king and pawns only.
  ei.attacks[Us][ALL_PIECES] = ei.attacks[Us][KING] | ei.attacks[Us][PAWN];
  ei.doubleAttacks[Us] = dblAttackByPawn | (ei.attacks[Us][KING] & ei.attacks[Us][PAWN]);

  // Moving the centre off the edge keeps the zone at nine squares: a king on h1 gets the zone
  // around g2.
  Square s = make_square(std::clamp(file_of(ksq), int(FILE_B), int(FILE_G)),
                         std::clamp(rank_of(ksq), int(RANK_2), int(RANK_7)));
  ei.kingZone[Us] = PseudoAttacks[KING][s] | sq_bb(s);
  // Pawn hits are counted before the next step shrinks the zone, so squares guarded by two of our
  // pawns still count here.
  ei.zoneAttackerCount[Them] = popcount(ei.kingZone[Us] & ei.pe->pawnAttacks[Them]);
  ei.zoneAttackerWeight[Them] = ei.kingAdjacentHits[Them] = 0;
  // A square covered by two of our pawns is too well defended to count as an entry point.
  ei.kingZone[Us] &= ~dblAttackByPawn;
  ei.mobility[Us] = SCORE_ZERO;
}

template <Color Us, PieceType Pt> Score evaluate_pieces(EvalInfo& ei) {
  constexpr Color Them = Us ^ 1;
  constexpr int Down = Us == WHITE ? -8 : 8;
  constexpr Bitboard OutpostRanks = Us == WHITE ? Rank4BB | Rank5BB | Rank6BB
                                                : Rank5BB | Rank4BB | Rank3BB;
  const Pos* pos = ei.pos;
  const Square ksq = king_square(pos, Us);
  Score score = SCORE_ZERO;

  // The piece list ends with SQ_NONE, so a side without this piece scores zero.
  for (const uint8_t* pl = piece_list(pos, make_piece(Us, Pt)); *pl != SQ_NONE; pl++) {
    Square s = *pl;
    // Bishops see through queens of both colours, rooks also through our other rooks, so batteries
    // count as attacks on the squares behind.
    Bitboard b = Pt == BISHOP ? bishop_attacks(s, pieces(pos) ^ pieces_p(pos, QUEEN))
                 : Pt == ROOK ? rook_attacks(s, pieces(pos) ^ pieces_p(pos, QUEEN) ^
                                                    pieces_cp(pos, Us, ROOK))
                              : attacks_bb(Pt, s, pieces(pos));
    // A pinned piece keeps only moves along the line to its king.
    if (blockers_for_king(pos, Us) & sq_bb(s)) b &= LineBB[ksq][s];

    // Must come before the next line: once b is merged into ALL_PIECES, every square of b would
    // look doubly attacked.
    ei.doubleAttacks[Us] |= ei.attacks[Us][ALL_PIECES] & b;
    ei.attacks[Us][ALL_PIECES] |= b;
    ei.attacks[Us][Pt] |= b;

    // Direct pressure feeds the danger sum in evaluate_king. A rook or bishop that misses the zone
    // may still earn a small bonus for its file or for a diagonal blocked by pieces but not pawns.
    if (b & ei.kingZone[Them]) {
      ei.zoneAttackerCount[Us]++;
      ei.zoneAttackerWeight[Us] += KingAttackWeights[Pt];
      ei.kingAdjacentHits[Us] += popcount(b & ei.attacks[Them][KING]);
    } else if (Pt == ROOK && (FileBB[file_of(s)] & ei.kingZone[Them])) {
      score += RookOnKingRing;
    } else if (Pt == BISHOP && (bishop_attacks(s, pieces_p(pos, PAWN)) & ei.kingZone[Them])) {
      score += BishopOnKingRing;
    }

    int mob = popcount(b & ei.mobilityArea[Us]);
    ei.mobility[Us] += MobilityBonus[Pt - KNIGHT][mob];

    if constexpr (Pt == KNIGHT || Pt == BISHOP) {
      // An outpost is on the fourth to sixth rank, supported by our pawn or right behind any pawn,
      // and outside every square the enemy pawns' attack span covers.
      Bitboard outposts = OutpostRanks & (ei.attacks[Us][PAWN] | shift<Down>(pieces_p(pos, PAWN))) &
                          ~ei.pe->attackSpan[Them];
      Bitboard targets = pieces_c(pos, Them) & ~pieces_p(pos, PAWN);
      // A knight on an outer file with nothing to attack and at most one enemy piece on that wing
      // gets the mixed score instead of the full outpost bonus.
      if (Pt == KNIGHT && (outposts & sq_bb(s) & ~CenterFiles) && !(b & targets) &&
          !more_than_one(targets & ((sq_bb(s) & QueenSide) ? QueenSide : KingSide)))
        score += UncontestedOutpost;
      else if (outposts & sq_bb(s))
        score += Outpost[Pt == BISHOP];
      else if (Pt == KNIGHT && (outposts & b & ~pieces_c(pos, Us)))
        score += ReachableOutpost;

      if (shift<Down>(pieces_p(pos, PAWN)) & sq_bb(s)) score += MinorBehindPawn;
      // Grows with each square from the king: a knight four squares away costs (32, 36).
      score -= KingProtector[Pt == BISHOP] * distance(ksq, s);

      if constexpr (Pt == BISHOP) {
        Bitboard blocked = pieces_cp(pos, Us, PAWN) & shift<Down>(pieces(pos));
        int colour = (DarkSquares & sq_bb(s)) ? 1 : 0;
        // The count of our pawns on the bishop's colour is multiplied by the blocked central
        // pawns, plus one if no pawn protects the bishop. Four such pawns, two blocked and no
        // protection give 4 * 3 = 12 times the penalty.
        score -= BishopPawns * ei.pe->pawnsOnColor[Us][colour] *
                 (popcount(blocked & CenterFiles) + !(ei.attacks[Us][PAWN] & sq_bb(s)));
        // Uses the empty-board diagonals, so pawns hidden behind other pieces count too.
        score -= BishopXRayPawns * popcount(PseudoAttacks[BISHOP][s] & pieces_cp(pos, Them, PAWN));
        // Only pawns block this view, so a bishop on b2 sees d4 and e5 through pieces, but a pawn
        // on d4 hides e5.
        if (more_than_one(bishop_attacks(s, pieces_p(pos, PAWN)) & Center))
          score += LongDiagonalBishop;

        // A bishop shut in a corner by its own pawn (possible only in Chess960 set-ups).
        if (pos->chess960 && (s == relative_square(Us, SQ_A1) || s == relative_square(Us, SQ_H1))) {
          // The diagonal step out of the corner, +9 from a1 and +7 from h1 for White. The penalty
          // is quadrupled if our pawn there is blocked and doubled if another of our pawns stands
          // one diagonal step further.
          int d = pawn_push(Us) + (file_of(s) == FILE_A ? 1 : -1);
          Piece ourPawn = make_piece(Us, PAWN);
          if (piece_on(pos, s + d) == ourPawn)
            score -= CorneredBishop * (!is_empty(pos, s + d + pawn_push(Us)) ? 4
                                       : piece_on(pos, s + d + d) == ourPawn ? 2
                                                                             : 1);
        }
      }
    }

    if constexpr (Pt == ROOK) {
      if (FileBB[file_of(s)] & pieces_p(pos, QUEEN)) score += RookOnQueenFile;
      // Low mobility is punished only on files that hold one of our pawns, since elsewhere the
      // rook can leave along the file.
      if (ei.pe->semiOpenFiles[Us] & (1 << file_of(s))) {
        score += RookOnFile[(ei.pe->semiOpenFiles[Them] >> file_of(s)) & 1];
      } else if (mob <= 3) {
        int kf = file_of(ksq);
        // True when the rook is on the edge side of its king: king g1 and rook h1, for example.
        // Without castling rights the penalty doubles.
        if ((kf < FILE_E) == (file_of(s) < kf))
          score -= TrappedRook * (1 + !can_castle(pos, Us == WHITE ? WHITE_OO | WHITE_OOO
                                                                   : BLACK_OO | BLACK_OOO));
      }
    }

    if constexpr (Pt == QUEEN) {
      Bitboard queenPinners;
      // A blocker between the queen and an enemy rook or bishop means a pin or a discovered attack
      // may follow.
      if (slider_blockers(pos, pieces_cpp(pos, Them, ROOK, BISHOP), s, &queenPinners))
        score -= WeakQueen;
    }
  }
  return score;
}

// Reads both colours' attack maps and mobility, so it has to follow the last evaluate_pieces call.
// The danger count is gathered in plain units and turned into a score only at the end.
template <Color Us> Score evaluate_king(EvalInfo& ei) {
  constexpr Color Them = Us ^ 1;
  constexpr Bitboard Camp = Us == WHITE ? AllSquares ^ Rank6BB ^ Rank7BB ^ Rank8BB
                                        : AllSquares ^ Rank1BB ^ Rank2BB ^ Rank3BB;
  const Pos* pos = ei.pos;
  const Square ksq = king_square(pos, Us);

  Score score = king_safety(ei.pe, pos, Us);
  int danger = 0;
  Bitboard unsafeChecks = 0;

  // Squares the enemy attacks and we defend at most once, with nothing better than king or queen.
  Bitboard weak = ei.attacks[Them][ALL_PIECES] & ~ei.doubleAttacks[Us] &
                  (~ei.attacks[Us][ALL_PIECES] | ei.attacks[Us][KING] | ei.attacks[Us][QUEEN]);
  // A checking square is safe if we do not cover it, or if it is weak and the enemy attacks it
  // twice.
  Bitboard safe = ~pieces_c(pos, Them) &
                  (~ei.attacks[Us][ALL_PIECES] | (weak & ei.doubleAttacks[Them]));

  // Our queen is removed so that checks along her lines are not treated as shut off by her.
  Bitboard occ = pieces(pos) ^ pieces_cp(pos, Us, QUEEN);
  Bitboard r = rook_attacks(ksq, occ), d = bishop_attacks(ksq, occ);

  Bitboard rookChecks = r & ei.attacks[Them][ROOK] & safe;
  if (rookChecks)
    danger += SafeCheck[ROOK][more_than_one(rookChecks)];
  else
    unsafeChecks |= r & ei.attacks[Them][ROOK];

  // Squares where a rook already checks safely are left out to avoid counting them twice; those
  // our queen covers are left out since she could trade herself off.
  Bitboard queenChecks = (r | d) & ei.attacks[Them][QUEEN] & safe &
                         ~(ei.attacks[Us][QUEEN] | rookChecks);
  if (queenChecks) danger += SafeCheck[QUEEN][more_than_one(queenChecks)];

  // Here the queen's safe checks take precedence, for the same reason.
  Bitboard bishopChecks = d & ei.attacks[Them][BISHOP] & safe & ~queenChecks;
  if (bishopChecks)
    danger += SafeCheck[BISHOP][more_than_one(bishopChecks)];
  else
    unsafeChecks |= d & ei.attacks[Them][BISHOP];

  // Checks without a safe square are collected in unsafeChecks as a set, so a square shared by two
  // kinds of piece counts once.
  Bitboard knightChecks = PseudoAttacks[KNIGHT][ksq] & ei.attacks[Them][KNIGHT];
  if (knightChecks & safe)
    danger += SafeCheck[KNIGHT][more_than_one(knightChecks & safe)];
  else
    unsafeChecks |= knightChecks;

  Bitboard flank = KingFlank[file_of(ksq)] & Camp;
  // A square attacked twice counts twice here, while the defence below counts each square once.
  int flankAttack = popcount(ei.attacks[Them][ALL_PIECES] & flank) +
                    popcount(ei.attacks[Them][ALL_PIECES] & flank & ei.doubleAttacks[Them]);
  int flankDefense = popcount(ei.attacks[Us][ALL_PIECES] & flank);

  // Attacker count times weight makes a joint attack grow faster than its parts: a knight, bishop
  // and rook give 3 * (81 + 52 + 44) = 531. A missing enemy queen takes off 873, and a good pawn
  // shelter lowers the sum through mg_value(score).
  danger += ei.zoneAttackerCount[Them] * ei.zoneAttackerWeight[Them] +
            185 * popcount(ei.kingZone[Us] & weak) + 148 * popcount(unsafeChecks) +
            98 * popcount(blockers_for_king(pos, Us)) + 69 * ei.kingAdjacentHits[Them] +
            3 * flankAttack * flankAttack / 8 + mg_value(ei.mobility[Them] - ei.mobility[Us]) -
            873 * !pieces_cp(pos, Them, QUEEN) -
            100 * bool(ei.attacks[Us][KNIGHT] & ei.attacks[Us][KING]) - 6 * mg_value(score) / 8 -
            4 * flankDefense + 37;

  // Danger up to 100 costs nothing; beyond that the middlegame part is quadratic, so 2048 costs
  // (1024, 128).
  score -= king_danger_penalty(danger);
  if (!(pieces_p(pos, PAWN) & KingFlank[file_of(ksq)])) score -= PawnlessFlank;
  score -= FlankAttacks * flankAttack;
  return score;
}

template <Color Us> Score evaluate_passed(const EvalInfo& ei) {
  constexpr Color Them = Us ^ 1;
  constexpr int Up = Us == WHITE ? 8 : -8;
  constexpr int Down = -Up;
  const Pos* pos = ei.pos;
  const Square ourKing = king_square(pos, Us), theirKing = king_square(pos, Them);

  Bitboard b = ei.pe->passedPawns[Us];
  Bitboard blockedPassers = b & shift<Down>(pieces_cp(pos, Them, PAWN));
  // A passer stopped by an enemy pawn is kept only if a neighbouring pawn can step up beside it
  // and challenge the blocker. With d5 facing d6, a pawn on c4 that can reach c5 keeps d5.
  if (blockedPassers) {
    Bitboard helpers = shift<Up>(pieces_cp(pos, Us, PAWN)) & ~pieces_c(pos, Them) &
                       (~ei.doubleAttacks[Them] | ei.attacks[Us][ALL_PIECES]);
    b &= ~blockedPassers | shift<-1>(helpers) | shift<1>(helpers);
  }

  Score score = SCORE_ZERO;
  while (b) {
    Square s = pop_lsb(&b);
    int r = relative_rank_of(Us, s);
    int mg = PassedRankMg[r], eg = PassedRankEg[r];
    if (r >= RANK_4) {
      // Runs from 2 on the fourth rank to 17 on the seventh, so king distance and a free path
      // matter more as the pawn advances.
      int w = 5 * r - 13;
      Square blockSq = s + Up;
      // Distances are capped at 5: a far enemy king adds up to 23 and our own far king takes off
      // up to 10, before the factor w.
      int kingDistances = (std::min(distance(theirKing, blockSq), 5) * 19) / 4 -
                          std::min(distance(ourKing, blockSq), 5) * 2;
      eg += kingDistances * w;
      // On the seventh rank blockSq is the queening square and the next one would be off the
      // board.
      if (r != RANK_7) eg -= std::min(distance(ourKing, blockSq + Up), 5) * w;

      if (is_empty(pos, blockSq)) {
        Bitboard squaresToQueen = ForwardFileBB[Us][s];
        Bitboard unsafe = PassedPawnSpan[Us][s];
        Bitboard behind = ForwardFileBB[Them][s] & pieces_pp(pos, ROOK, QUEEN);
        // An enemy rook or queen behind the pawn makes the whole span unsafe; otherwise only
        // squares the enemy attacks remain.
        if (!(pieces_c(pos, Them) & behind)) unsafe &= ei.attacks[Them][ALL_PIECES];
        // clang-format off
        int k = !unsafe                       ? 35
              : !(unsafe & squaresToQueen)    ? 20
              : !(unsafe & sq_bb(blockSq))    ? 9
                                              : 0;
        // clang-format on
        if ((pieces_c(pos, Us) & behind) || (ei.attacks[Us][ALL_PIECES] & sq_bb(blockSq))) k += 5;
        // A clear span with support gives k = 35 + 5 = 40, which on the seventh rank adds 40 * 17
        // = 680 to both halves.
        mg += k * w;
        eg += k * w;
      }
    }
    // The file term is subtracted, so central passers lose (33, 24) and edge passers nothing.
    score += make_score(mg, eg) - PassedFile[file_of(s)];
  }
  return score;
}

template <Color Us> Score evaluate_threats(const EvalInfo& ei) {
  constexpr Color Them = Us ^ 1;
  constexpr int Up = Us == WHITE ? 8 : -8;
  constexpr Bitboard Rank3 = Us == WHITE ? Rank3BB : Rank6BB;
  const Pos* pos = ei.pos;
  Score score = SCORE_ZERO;

  Bitboard nonPawnEnemies = pieces_c(pos, Them) & ~pieces_p(pos, PAWN);
  // Guarded by a pawn, or guarded twice without our attacking it twice as well.
  Bitboard stronglyProtected = ei.attacks[Them][PAWN] |
                               (ei.doubleAttacks[Them] & ~ei.doubleAttacks[Us]);
  Bitboard defended = nonPawnEnemies & stronglyProtected;
  Bitboard weak = pieces_c(pos, Them) & ~stronglyProtected & ei.attacks[Us][ALL_PIECES];

  if (defended | weak) {
    // Minor pieces also threaten well defended pieces, since the exchange may still gain; rooks
    // and the king below are credited only against weak ones.
    Bitboard b = (defended | weak) & (ei.attacks[Us][KNIGHT] | ei.attacks[Us][BISHOP]);
    while (b) score += ThreatByMinor[type_of(piece_on(pos, pop_lsb(&b)))];
    b = weak & ei.attacks[Us][ROOK];
    while (b) score += ThreatByRook[type_of(piece_on(pos, pop_lsb(&b)))];
    if (weak & ei.attacks[Us][KING]) score += ThreatByKing;
    // A weak piece hangs if nothing defends it, or if it is no pawn and we attack it twice.
    b = ~ei.attacks[Them][ALL_PIECES] | (nonPawnEnemies & ei.doubleAttacks[Us]);
    score += Hanging * popcount(weak & b);
    score += WeakQueenProtection * popcount(weak & ei.attacks[Them][QUEEN]);
  }

  // Contested squares that the enemy reaches but does not firmly hold limit where its pieces can
  // go.
  Bitboard b = ei.attacks[Them][ALL_PIECES] & ~stronglyProtected & ei.attacks[Us][ALL_PIECES];
  score += RestrictedPiece * popcount(b);

  Bitboard safe = ~ei.attacks[Them][ALL_PIECES] | ei.attacks[Us][ALL_PIECES];
  b = pawn_attacks_bb<Us>(pieces_cp(pos, Us, PAWN) & safe) & nonPawnEnemies;
  score += ThreatBySafePawn * popcount(b);

  b = shift<Up>(pieces_cp(pos, Us, PAWN)) & ~pieces(pos);
  // A second step is added only from the third rank, where a pawn from its start square lands, and
  // both squares must be empty.
  b |= shift<Up>(b & Rank3) & ~pieces(pos);
  // The pushed pawn must not be capturable by a pawn and must stand on a square that is undefended
  // or covered by us.
  b &= ~ei.attacks[Them][PAWN] & safe;
  b = pawn_attacks_bb<Us>(b) & nonPawnEnemies;
  score += ThreatByPawnPush * popcount(b);

  // With two enemy queens square_of would name just one of them, so the term is limited to a
  // single queen. It counts double when we have no queen ourselves.
  if (piece_count_cp(pos, Them, QUEEN) == 1) {
    int factor = pieces_cp(pos, Us, QUEEN) ? 1 : 2;
    Square q = square_of(pos, Them, QUEEN);
    Bitboard safeSq = ei.mobilityArea[Us] & ~pieces_cp(pos, Us, PAWN) & ~stronglyProtected;
    // Squares our knights can reach now and would attack the queen from on the next move.
    b = ei.attacks[Us][KNIGHT] & PseudoAttacks[KNIGHT][q];
    score += KnightOnQueen * popcount(b & safeSq) * factor;
    b = (ei.attacks[Us][BISHOP] & bishop_attacks(q, pieces(pos))) |
        (ei.attacks[Us][ROOK] & rook_attacks(q, pieces(pos)));
    // The queen herself covers these squares, as they lie on her lines, so the slider needs a
    // second attacker behind it.
    score += SliderOnQueen * popcount(b & safeSq & ei.doubleAttacks[Us]) * factor;
  }
  return score;
}

template <Color Us> Score evaluate_space(const EvalInfo& ei) {
  constexpr Color Them = Us ^ 1;
  constexpr int Down = Us == WHITE ? -8 : 8;
  constexpr Bitboard SpaceMask = Us == WHITE ? CenterFiles & (Rank2BB | Rank3BB | Rank4BB)
                                             : CenterFiles & (Rank7BB | Rank6BB | Rank5BB);
  const Pos* pos = ei.pos;
  Bitboard area = SpaceMask & ~pieces_cp(pos, Us, PAWN) & ~ei.attacks[Them][PAWN];
  Bitboard behind = pieces_cp(pos, Us, PAWN);
  // Two shifts mark three squares behind each pawn: first one step, then both rows by two more.
  behind |= shift<Down>(behind);
  behind |= shift<Down + Down>(behind);
  // A free square behind our pawns counts twice unless the enemy attacks it.
  int bonus = popcount(area) + popcount(area & behind & ~ei.attacks[Them][ALL_PIECES]);
  int weight = popcount(pieces_c(pos, Us)) - 3 + std::min(int(ei.pe->blockedCount), 9);
  // Middlegame only, and quadratic in the weight: bonus 12 with 16 men and two blocked pawns has
  // weight 15 and gives 12 * 225 / 16 = 168.
  return make_score(bonus * weight * weight / 16, 0);
}

// Adjusts both halves towards zero for positions that are hard to win.
Score winnable(const Pos* pos, const PawnEntry* pe, Score score) {
  Square wk = king_square(pos, WHITE), bk = king_square(pos, BLACK);
  // Positive when the kings are further apart in files than in ranks, which gives one of them room
  // to go around.
  int outflanking = file_distance(wk, bk) - rank_distance(wk, bk);
  bool bothFlanks = (pieces_p(pos, PAWN) & QueenSide) && (pieces_p(pos, PAWN) & KingSide);
  bool almostUnwinnable = outflanking < 0 && !bothFlanks;
  bool infiltration = rank_of(wk) > RANK_4 || rank_of(bk) < RANK_5;
  // All 16 pawns with kings on e1 and e8, no passers and pieces left give 192 - 63 + 21 - 110 =
  // 40.
  int complexity = 9 * pe->passedCount + 12 * popcount(pieces_p(pos, PAWN)) + 9 * outflanking +
                   21 * bothFlanks + 24 * infiltration + 51 * (non_pawn_material(pos) == 0) -
                   43 * almostUnwinnable - 110;
  // The middlegame half can only shrink, while positive complexity enlarges a non-zero end-game
  // half. Neither half can change sign.
  return winnable_adjustment(mg_value(score), eg_value(score), complexity);
}

int scale_factor(const Pos* pos, const MaterialEntry* me, const PawnEntry* pe, Value eg) {
  // The end-game half decides who is strong; an exact zero falls to Black, where the factor has
  // nothing to scale.
  Color strong = eg > 0 ? WHITE : BLACK, weak = strong ^ 1;
  int sf = SCALE_NONE;
  // A specialised function has the first word; SCALE_NONE passes the decision to the material
  // entry, and only a normal factor there reaches the general rules.
  if (me->scaleIndex[strong]) sf = endgame_funcs[me->scaleIndex[strong]](pos, strong);
  if (sf == SCALE_NONE) sf = me->scaleFactor[strong];
  if (sf != SCALE_NORMAL) return sf;

  Value npmW = non_pawn_material_c(pos, WHITE), npmB = non_pawn_material_c(pos, BLACK);
  if (piece_count_cp(pos, WHITE, BISHOP) == 1 && piece_count_cp(pos, BLACK, BISHOP) == 1 &&
      opposite_colors(square_of(pos, WHITE, BISHOP), square_of(pos, BLACK, BISHOP))) {
    // With nothing but the two bishops besides pawns, passers are the main winning chance: two
    // give 18 + 8 = 26.
    if (npmW == BishopValueMg && npmB == BishopValueMg)
      return 18 + 4 * popcount(pe->passedPawns[strong]);
    return 22 + 3 * popcount(pieces_c(pos, strong));
  }
  Bitboard strongPawns = pieces_cp(pos, strong, PAWN);
  // Rook ending with at most one extra pawn, the strong side's pawns all on one wing and the
  // defending king next to a pawn of its own.
  if (npmW == RookValueMg && npmB == RookValueMg &&
      piece_count_cp(pos, strong, PAWN) - piece_count_cp(pos, weak, PAWN) <= 1 &&
      bool(KingSide & strongPawns) != bool(QueenSide & strongPawns) &&
      (PseudoAttacks[KING][king_square(pos, weak)] & pieces_cp(pos, weak, PAWN)))
    return 36;
  if (popcount(pieces_p(pos, QUEEN)) == 1) {
    Color without = piece_count_cp(pos, WHITE, QUEEN) == 1 ? BLACK : WHITE;
    return 37 + 3 * (piece_count_cp(pos, without, KNIGHT) + piece_count_cp(pos, without, BISHOP));
  }
  // Few pawns make a win harder: three give 57, and from four on the factor is the normal 64.
  return std::min(36 + 7 * piece_count_cp(pos, strong, PAWN), int(SCALE_NORMAL));
}

template <bool Trace> Value classical(Pos* pos) {
  MaterialEntry* me = material_probe(pos);
  if constexpr (Trace) {
    // Clears what an earlier trace left, since an early exit fills only some of the terms.
    evalTrace = EvalTrace{};
    evalTrace.phase = me->phase;
  }
  // The specialised value is already signed for the side to move, so it bypasses scaling and
  // blending.
  if (me->evalIndex) {
    if constexpr (Trace) evalTrace.exitTaken = EXIT_ENDGAME;
    return endgame_funcs[me->evalIndex](pos, me->evalSide);
  }

  PawnEntry* pe = pawn_probe(pos);
  Score score = pos->st->psq + make_score(me->imbalanceValue, me->imbalanceValue) + pos->contempt +
                pe->score;
  const int npm = non_pawn_material(pos);
  // Captures score by reference, so the second test sees the terms added in between. With npm =
  // 6400 the first bar is 1400 + 100 = 1500.
  auto lazy = [&](int threshold) { return lazy_exit(score, threshold, npm); };
  if constexpr (Trace) {
    trace_add<Trace>(TERM_MATERIAL, pos->st->psq);
    trace_add<Trace>(TERM_IMBALANCE, make_score(me->imbalanceValue, me->imbalanceValue));
    trace_add<Trace>(TERM_PAWNS, pawn_structure_score(pos, WHITE),
                     pawn_structure_score(pos, BLACK));
    for (int t = TERM_PAWNS; t <= TERM_SPACE; t++) evalTrace.perColour[t] = true;
  }

  // A lazy exit skips only the remaining terms; winnable, the scale factor and the blend still
  // apply.
  if (lazy(LAZY_THRESHOLD_1)) {
    if constexpr (Trace) evalTrace.exitTaken = EXIT_LAZY_FIRST;
  } else {
    EvalInfo ei;
    ei.pos = pos;
    ei.me = me;
    ei.pe = pe;
    // Both calls come before any piece is scored, because evaluate_pieces reads the enemy king's
    // zone and attacks.
    init_colour<WHITE>(ei);
    init_colour<BLACK>(ei);

    Score nW = evaluate_pieces<WHITE, KNIGHT>(ei), nB = evaluate_pieces<BLACK, KNIGHT>(ei);
    Score bW = evaluate_pieces<WHITE, BISHOP>(ei), bB = evaluate_pieces<BLACK, BISHOP>(ei);
    Score rW = evaluate_pieces<WHITE, ROOK>(ei), rB = evaluate_pieces<BLACK, ROOK>(ei);
    Score qW = evaluate_pieces<WHITE, QUEEN>(ei), qB = evaluate_pieces<BLACK, QUEEN>(ei);
    score += nW - nB + bW - bB + rW - rB + qW - qB;
    // Mobility is final only now, after the last piece kind of both colours.
    score += ei.mobility[WHITE] - ei.mobility[BLACK];
    Score kW = evaluate_king<WHITE>(ei), kB = evaluate_king<BLACK>(ei);
    score += kW - kB;
    Score pW = evaluate_passed<WHITE>(ei), pB = evaluate_passed<BLACK>(ei);
    score += pW - pB;
    if constexpr (Trace) {
      trace_add<Trace>(TERM_KNIGHTS, nW, nB);
      trace_add<Trace>(TERM_BISHOPS, bW, bB);
      trace_add<Trace>(TERM_ROOKS, rW, rB);
      trace_add<Trace>(TERM_QUEENS, qW, qB);
      trace_add<Trace>(TERM_MOBILITY, ei.mobility[WHITE], ei.mobility[BLACK]);
      trace_add<Trace>(TERM_KING, kW, kB);
      trace_add<Trace>(TERM_PASSED, pW, pB);
    }

    if (lazy(LAZY_THRESHOLD_2)) {
      if constexpr (Trace) evalTrace.exitTaken = EXIT_LAZY_SECOND;
    } else {
      Score tW = evaluate_threats<WHITE>(ei), tB = evaluate_threats<BLACK>(ei);
      score += tW - tB;
      Score sW = SCORE_ZERO, sB = SCORE_ZERO;
      // Space matters only while enough pieces remain; below the threshold both sides stay at
      // zero.
      if (npm >= SPACE_THRESHOLD) {
        sW = evaluate_space<WHITE>(ei);
        sB = evaluate_space<BLACK>(ei);
      }
      score += sW - sB;
      if constexpr (Trace) {
        trace_add<Trace>(TERM_THREATS, tW, tB);
        trace_add<Trace>(TERM_SPACE, sW, sB);
      }
    }
  }

  Score w = winnable(pos, pe, score);
  score += w;
  int mg = mg_value(score), eg = eg_value(score);
  // Uses the adjusted end-game half, so the factor belongs to the side that is ahead after
  // winnable.
  int sf = scale_factor(pos, me, pe, eg);
  Value v = blend(mg, eg, me->phase, sf, pos->sideToMove);
  if constexpr (Trace) {
    trace_add<Trace>(TERM_WINNABLE, w);
    trace_add<Trace>(TERM_TOTAL, score);
    evalTrace.scaleFactor = sf;
    // Blended as if White were to move, giving a value from White's view whoever has the move.
    evalTrace.whiteValue = blend(mg, eg, me->phase, sf, WHITE) - TEMPO;
  }
  return v;
}

}  // namespace

Value evaluate_classical(Pos* pos) { return classical<false>(pos); }
Value evaluate_classical_trace(Pos* pos) { return classical<true>(pos); }

// Not damped or clamped here; evaluate does that for network and classical values alike.
Value nnue_value(Pos* pos) { return nnue_scale(nnue_evaluate(pos)); }

// The classical mode never reads the network, so its update would be wasted work.
void evaluate_prefetch(const Pos* pos) {
  if (useNNUE != EVAL_CLASSICAL) nnue_prefetch_update(pos);
}

Value evaluate(Pos* pos) {
  // Both evaluations are passed as callables so that the unused one costs nothing; hybrid mode may
  // run both when the classical result is too small.
  return evaluate_in_mode(
      useNNUE, rule50_count(pos), eg_value(pos->st->psq), [pos] { return evaluate_classical(pos); },
      [pos] { return nnue_value(pos); });
}
