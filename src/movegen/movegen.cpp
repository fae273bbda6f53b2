// Move generation. The order in which moves are written is the order in which moves of equal
// ordering score are tried, so every loop below emits in a fixed order: pawn moves by group,
// then knights, bishops, rooks and queens in piece-list order, then the king and castling;
// bit loops go from the lowest square up.
#include "movegen/movegen.h"

#include <initializer_list>

namespace {

// CAPTURES and QUIETS split the non-evasions without overlap: queen promotions and checking knight
// promotions go to CAPTURES even by a push, the other promotions to QUIETS even when they capture.
// The kind is a template argument, so branches for other kinds drop out at compile time.
enum GenType { CAPTURES, QUIETS, QUIET_CHECKS, EVASIONS, NON_EVASIONS };

inline ScoredMove* emit(ScoredMove* list, Move m) {
  list->move = m;
  return list + 1;
}

// Pawn steps and ranks seen from the side to move.
template <Color Us> struct PawnDirections {
  static constexpr Color Them = Us ^ 1;
  static constexpr int Up = Us == WHITE ? 8 : -8;
  static constexpr int UpRight = Us == WHITE ? 9 : -9;  // towards the h-file for White
  static constexpr int UpLeft = Us == WHITE ? 7 : -7;
  static constexpr Bitboard Rank3 = Us == WHITE ? Rank3BB : Rank6BB;
  static constexpr Bitboard Rank7 = Us == WHITE ? Rank7BB : Rank2BB;
  static constexpr Bitboard Rank8 = Us == WHITE ? Rank8BB : Rank1BB;
};

template <GenType Type, int D>
ScoredMove* make_promotions(ScoredMove* list, Square to, Square ksq) {
  bool knightChecks = PseudoAttacks[KNIGHT][to] & sq_bb(ksq);
  if constexpr (Type == CAPTURES || Type == EVASIONS || Type == NON_EVASIONS) {
    list = emit(list, make_promotion(to - D, to, QUEEN));
    if (knightChecks) list = emit(list, make_promotion(to - D, to, KNIGHT));
  }
  if constexpr (Type == QUIETS || Type == EVASIONS || Type == NON_EVASIONS) {
    list = emit(list, make_promotion(to - D, to, ROOK));
    list = emit(list, make_promotion(to - D, to, BISHOP));
    if (!knightChecks) list = emit(list, make_promotion(to - D, to, KNIGHT));
  }
  return list;
}

// Writes pseudo-legal pawn moves; pins are not looked at. What target means depends on the kind:
// enemy pieces for CAPTURES, empty squares for QUIETS and QUIET_CHECKS, the checker and the
// squares between it and the king for EVASIONS. NON_EVASIONS does not read it here.
template <Color Us, GenType Type>
ScoredMove* generate_pawn_moves(const Pos* pos, ScoredMove* list, Bitboard target) {
  using D = PawnDirections<Us>;
  constexpr Color Them = D::Them;
  constexpr int Up = D::Up, UpRight = D::UpRight, UpLeft = D::UpLeft;
  constexpr Bitboard Rank7 = D::Rank7, Rank3 = D::Rank3;
  constexpr Bitboard Rank8 = D::Rank8;

  const Square ksq = pos->st->ksq;
  const Bitboard pawnsOn7 = pieces_cp(pos, Us, PAWN) & Rank7;
  const Bitboard pawnsNotOn7 = pieces_cp(pos, Us, PAWN) & ~Rank7;
  const Bitboard enemies = Type == EVASIONS   ? pieces_c(pos, Them) & target
                           : Type == CAPTURES ? target
                                              : pieces_c(pos, Them);
  const Bitboard emptySquares = (Type == QUIETS || Type == QUIET_CHECKS) ? target : ~pieces(pos);

  // Single and double pushes.
  if constexpr (Type != CAPTURES) {
    Bitboard b1 = shift_bb<Up>(pawnsNotOn7) & emptySquares;
    Bitboard b2 = shift_bb<Up>(b1 & Rank3) & emptySquares;
    if constexpr (Type == EVASIONS) {
      // The mask comes after b2 is built: a double push to e4 may block a check although e3, the
      // square it passes, blocks nothing.
      b1 &= target;
      b2 &= target;
    }
    if constexpr (Type == QUIET_CHECKS) {
      // The squares a pawn of the other side would attack from ksq are those from which ours
      // attack it: with Black's king on e5, White's pawns check from d4 and f4.
      b1 &= PawnAttacks[Them][ksq];
      b2 &= PawnAttacks[Them][ksq];
      // Pushes that uncover a check; a pawn on the king's file would need to capture.
      Bitboard candidates = blockers_for_king(pos, Them) & pawnsNotOn7;
      if (candidates) {
        Bitboard dc1 = shift_bb<Up>(candidates) & emptySquares & ~FileBB[file_of(ksq)];
        Bitboard dc2 = shift_bb<Up>(dc1 & Rank3) & emptySquares;
        b1 |= dc1;
        b2 |= dc2;
      }
    }
    while (b1) {
      Square to = pop_lsb(&b1);
      list = emit(list, make_move(to - Up, to));
    }
    while (b2) {
      Square to = pop_lsb(&b2);
      list = emit(list, make_move(to - 2 * Up, to));
    }
  }

  // Promotions: right captures, left captures, pushes.
  if (pawnsOn7 && (Type != EVASIONS || (target & Rank8))) {
    Bitboard b1 = shift_bb<UpRight>(pawnsOn7) & enemies;
    Bitboard b2 = shift_bb<UpLeft>(pawnsOn7) & enemies;
    Bitboard b3 = shift_bb<Up>(pawnsOn7) & emptySquares;
    if constexpr (Type == EVASIONS) b3 &= target;
    while (b1) list = make_promotions<Type, UpRight>(list, pop_lsb(&b1), ksq);
    while (b2) list = make_promotions<Type, UpLeft>(list, pop_lsb(&b2), ksq);
    while (b3) list = make_promotions<Type, Up>(list, pop_lsb(&b3), ksq);
  }

  // Captures without promotion, then en passant.
  if constexpr (Type == CAPTURES || Type == EVASIONS || Type == NON_EVASIONS) {
    Bitboard b1 = shift_bb<UpRight>(pawnsNotOn7) & enemies;
    Bitboard b2 = shift_bb<UpLeft>(pawnsNotOn7) & enemies;
    while (b1) {
      Square to = pop_lsb(&b1);
      list = emit(list, make_move(to - UpRight, to));
    }
    while (b2) {
      Square to = pop_lsb(&b2);
      list = emit(list, make_move(to - UpLeft, to));
    }
    // With White to move and ep on e6 (44), the pawn that can be taken stands on 44 - 8 = 36, e5;
    // for evasions that square is looked up in target.
    Square ep = ep_square(pos);
    if (ep) {
      // In evasions en passant helps only when the double-pushed pawn gives the check.
      if (Type == EVASIONS && !(target & sq_bb(ep - Up))) return list;
      Bitboard b = pawnsNotOn7 & PawnAttacks[Them][ep];
      while (b) list = emit(list, make_special(ENPASSANT, pop_lsb(&b), ep));
    }
  }
  return list;
}

template <PieceType Pt, bool Checks>
ScoredMove* generate_piece_moves(const Pos* pos, ScoredMove* list, Color us, Bitboard target) {
  const uint8_t* pl = piece_list(pos, make_piece(us, Pt));
  for (Square from = *pl; from != SQ_NONE; from = *++pl) {
    if constexpr (Checks) {
      // On an empty board a slider reaches at least what it reaches now, so if even that meets no
      // checking square, the lookup with the real occupancy can be skipped.
      if ((Pt == BISHOP || Pt == ROOK || Pt == QUEEN) &&
          !(PseudoAttacks[Pt][from] & target & pos->st->checkSquares[Pt]))
        continue;
      // generate_quiet_checks has already written the quiet moves of these pieces; without the
      // skip, those that also check directly would appear twice.
      if (blockers_for_king(pos, us ^ 1) & sq_bb(from)) continue;  // done as discovered checks
    }
    Bitboard b = attacks_bb(Pt, from, pieces(pos)) & target;
    if constexpr (Checks) b &= pos->st->checkSquares[Pt];
    while (b) list = emit(list, make_move(from, pop_lsb(&b)));
  }
  return list;
}

template <Color Us, GenType Type>
ScoredMove* generate_all(const Pos* pos, ScoredMove* list, Bitboard target) {
  constexpr bool Checks = Type == QUIET_CHECKS;
  list = generate_pawn_moves<Us, Type>(pos, list, target);
  list = generate_piece_moves<KNIGHT, Checks>(pos, list, Us, target);
  list = generate_piece_moves<BISHOP, Checks>(pos, list, Us, target);
  list = generate_piece_moves<ROOK, Checks>(pos, list, Us, target);
  list = generate_piece_moves<QUEEN, Checks>(pos, list, Us, target);

  // The king cannot check directly, and its uncovering moves are written by generate_quiet_checks;
  // generate_evasions writes its own king moves before calling here.
  if constexpr (Type != QUIET_CHECKS && Type != EVASIONS) {
    Square ksq = king_square(pos, Us);
    Bitboard b = PseudoAttacks[KING][ksq] & target;
    while (b) list = emit(list, make_move(ksq, pop_lsb(&b)));

    if constexpr (Type != CAPTURES) {
      // A castling move is stored as the king going to its own rook's square. Only the emptiness
      // of the path is tested here.
      for (int cr : {Us == WHITE ? WHITE_OO : BLACK_OO, Us == WHITE ? WHITE_OOO : BLACK_OOO})
        if (can_castle(pos, cr) && !(pos->castlingPath[cr] & pieces(pos)))
          list = emit(list, make_special(CASTLING, ksq, pos->castlingRookSquare[cr]));
    }
  }
  return list;
}

template <GenType Type> ScoredMove* generate(const Pos* pos, ScoredMove* list) {
  Color us = pos->sideToMove;
  Bitboard target = Type == CAPTURES       ? pieces_c(pos, us ^ 1)
                    : Type == QUIETS       ? ~pieces(pos)
                    : Type == NON_EVASIONS ? ~pieces_c(pos, us)
                                           : 0;
  return us == WHITE ? generate_all<WHITE, Type>(pos, list, target)
                     : generate_all<BLACK, Type>(pos, list, target);
}

}  // namespace

ScoredMove* generate_captures(const Pos* pos, ScoredMove* list) {
  return generate<CAPTURES>(pos, list);
}

ScoredMove* generate_quiets(const Pos* pos, ScoredMove* list) {
  return generate<QUIETS>(pos, list);
}

ScoredMove* generate_non_evasions(const Pos* pos, ScoredMove* list) {
  return generate<NON_EVASIONS>(pos, list);
}

// First come the moves of pieces that uncover a check by leaving their line, then pawn pushes and
// direct checks by the other pieces. The two groups do not overlap, so no move is written twice.
ScoredMove* generate_quiet_checks(const Pos* pos, ScoredMove* list) {
  Color us = pos->sideToMove;
  Bitboard empty = ~pieces(pos);
  Square ksq = pos->st->ksq;

  // Discovered checks by pieces other than pawns (pawn pushes are handled with the pawns).
  Bitboard candidates = blockers_for_king(pos, us ^ 1) & pieces_c(pos, us);
  while (candidates) {
    Square from = pop_lsb(&candidates);
    PieceType pt = type_of(piece_on(pos, from));
    if (pt == PAWN) continue;
    Bitboard b = attacks_bb(pt, from, pieces(pos)) & empty;
    // A king may step along the line and keep it closed, so squares on ksq's lines are dropped.
    // Other pieces need no such filter: a knight always leaves the line, and a slider that could
    // move along it would already attack the king.
    if (pt == KING) b &= ~PseudoAttacks[QUEEN][ksq];
    while (b) list = emit(list, make_move(from, pop_lsb(&b)));
  }
  return us == WHITE ? generate_all<WHITE, QUIET_CHECKS>(pos, list, empty)
                     : generate_all<BLACK, QUIET_CHECKS>(pos, list, empty);
}

// Must be called in check, since lsb below needs a checker to find. King moves come first, then
// blocks and captures of a single checker. The result is still pseudo-legal: pinned pieces may be
// among the movers, and king steps are screened only against the checking lines.
ScoredMove* generate_evasions(const Pos* pos, ScoredMove* list) {
  Color us = pos->sideToMove;
  Square ksq = king_square(pos, us);
  Bitboard sliderAttacks = 0;
  Bitboard sliders = checkers(pos) & ~pieces_pp(pos, KNIGHT, PAWN);

  // The king may not step back along a checking line.
  while (sliders) {
    Square checksq = pop_lsb(&sliders);
    // LineBB runs through both squares and beyond. The checker's own square is taken out so that
    // the king may capture it: with a rook on e5 and the king on e4, e3 is barred and e5 stays
    // open.
    sliderAttacks |= LineBB[checksq][ksq] ^ sq_bb(checksq);
  }
  Bitboard b = PseudoAttacks[KING][ksq] & ~pieces_c(pos, us) & ~sliderAttacks;
  while (b) list = emit(list, make_move(ksq, pop_lsb(&b)));

  if (more_than_one(checkers(pos))) return list;  // double check: only the king can move

  Square checksq = lsb(checkers(pos));
  Bitboard target = BetweenBB[checksq][ksq] | sq_bb(checksq);
  return us == WHITE ? generate_all<WHITE, EVASIONS>(pos, list, target)
                     : generate_all<BLACK, EVASIONS>(pos, list, target);
}

// Filters in place: a rejected move is overwritten by the last one, which is then tested in the
// same slot. The generated order is thus not kept: a, b, c, d with only b illegal becomes a, d, c.
ScoredMove* generate_legal(const Pos* pos, ScoredMove* list) {
  Color us = pos->sideToMove;
  Bitboard pinned = blockers_for_king(pos, us) & pieces_c(pos, us);
  Square ksq = king_square(pos, us);
  ScoredMove* cur = list;
  ScoredMove* end = checkers(pos) ? generate_evasions(pos, list) : generate_non_evasions(pos, list);
  while (cur != end) {
    // is_legal is called only where a move could expose the king: when some own piece is pinned,
    // for king moves (castling included, as it starts from ksq), and for en passant, which takes
    // two pawns off one rank at once.
    Move m = cur->move;
    if ((pinned || from_sq(m) == ksq || type_of_move(m) == ENPASSANT) && !is_legal(pos, m))
      cur->move = (--end)->move;
    else
      ++cur;
  }
  return end;
}

namespace {

// The number of legal moves, without writing them: the bulk count of perft's last ply.
// It counts exactly the moves that generate_legal would keep.
template <Color Us> int count_legal_quiet_position(const Pos* pos) {
  using D = PawnDirections<Us>;
  constexpr Color Them = D::Them;
  constexpr int Up = D::Up, UpRight = D::UpRight, UpLeft = D::UpLeft;
  constexpr Bitboard Rank7 = D::Rank7, Rank3 = D::Rank3;

  const Square ksq = king_square(pos, Us);
  // Not being in check is a precondition: then no enemy slider's line reaches the king, so leaving
  // the king on its square hides no attack on the squares behind it.
  const Bitboard occupied = pieces(pos);
  const Bitboard targets = ~pieces_c(pos, Us);
  const Bitboard enemies = pieces_c(pos, Them);
  const Bitboard pinned = blockers_for_king(pos, Us) & pieces_c(pos, Us);
  int count = 0;

  // Pawns. A pinned pawn keeps only the moves along its pin line.
  Bitboard pawns = pieces_cp(pos, Us, PAWN);
  Bitboard free = pawns & ~pinned;
  Bitboard pushable = shift_bb<Up>(free & ~Rank7) & ~occupied;
  count += popcount(pushable) + popcount(shift_bb<Up>(pushable & Rank3) & ~occupied);
  count += popcount(shift_bb<UpRight>(free & ~Rank7) & enemies);
  count += popcount(shift_bb<UpLeft>(free & ~Rank7) & enemies);
  Bitboard promoting = free & Rank7;
  count += 4 * (popcount(shift_bb<Up>(promoting) & ~occupied) +
                popcount(shift_bb<UpRight>(promoting) & enemies) +
                popcount(shift_bb<UpLeft>(promoting) & enemies));
  for (Bitboard b = pawns & pinned; b;) {
    Square from = pop_lsb(&b);
    Bitboard line = LineBB[from][ksq];
    Bitboard pushes = sq_bb(from + Up) & ~occupied;
    if (pushes && (relative_rank_of(Us, from) == RANK_2))
      pushes |= sq_bb(from + 2 * Up) & ~occupied;
    // Example: king e1, pawn d2 pinned by a bishop on c3. The pushes to d3 and d4 are off the
    // line, the capture on c3 is on it, so one move counts.
    Bitboard moves = (pushes | (PawnAttacks[Us][from] & enemies)) & line;
    count += (relative_rank_of(Us, from) == RANK_7 ? 4 : 1) * popcount(moves);
  }
  // The sets above miss en passant, because ep is an empty square and so not in enemies. Pinned
  // pawns are tried too; is_legal decides for each.
  if (Square ep = ep_square(pos)) {
    for (Bitboard b = pawns & ~Rank7 & PawnAttacks[Them][ep]; b;)
      count += is_legal(pos, make_special(ENPASSANT, pop_lsb(&b), ep));
  }

  // Pieces. A pinned knight cannot move; a pinned slider moves along the pin line.
  for (Bitboard b = pieces_cp(pos, Us, KNIGHT) & ~pinned; b;)
    count += popcount(PseudoAttacks[KNIGHT][pop_lsb(&b)] & targets);
  // A queen is counted in two parts: diagonals here, ranks and files in the next loop. If it is
  // pinned along a file, its diagonal moves miss the line and add 0.
  for (Bitboard b = pieces_cpp(pos, Us, BISHOP, QUEEN); b;) {
    Square from = pop_lsb(&b);
    Bitboard moves = bishop_attacks(from, occupied) & targets;
    count += popcount(pinned & sq_bb(from) ? moves & LineBB[from][ksq] : moves);
  }
  for (Bitboard b = pieces_cpp(pos, Us, ROOK, QUEEN); b;) {
    Square from = pop_lsb(&b);
    Bitboard moves = rook_attacks(from, occupied) & targets;
    count += popcount(pinned & sq_bb(from) ? moves & LineBB[from][ksq] : moves);
  }

  // The king, with the occupancy of the current position as in is_legal.
  for (Bitboard b = PseudoAttacks[KING][ksq] & targets; b;)
    count += !(attackers_to_occ(pos, pop_lsb(&b), occupied) & enemies);
  for (int cr : {Us == WHITE ? WHITE_OO : BLACK_OO, Us == WHITE ? WHITE_OOO : BLACK_OOO})
    if (can_castle(pos, cr) && !(pos->castlingPath[cr] & occupied))
      count += is_legal(pos, make_special(CASTLING, ksq, pos->castlingRookSquare[cr]));
  return count;
}

}  // namespace

// scratch is written only in check, where the full list is built and measured; otherwise the count
// needs no list.
int count_legal(const Pos* pos, ScoredMove* scratch) {
  if (checkers(pos)) return int(generate_legal(pos, scratch) - scratch);
  return pos->sideToMove == WHITE ? count_legal_quiet_position<WHITE>(pos)
                                  : count_legal_quiet_position<BLACK>(pos);
}
