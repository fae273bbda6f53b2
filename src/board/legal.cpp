// Legality and check tests around a move, and static exchange evaluation.
#include "board/position.h"
#include "board/psqt.h"

// Tests what the move exposes, not whether it answers a check already on the board: an unpinned
// piece passes even then. The caller must therefore supply moves that already deal with a check.
bool is_legal(const Pos* pos, Move m) {
  Color us = pos->sideToMove, them = us ^ 1;
  Square from = from_sq(m), to = to_sq(m);
  Square ksq = king_square(pos, us);

  if (type_of_move(m) == ENPASSANT) {
    // Flipping bit 3 swaps ranks 5 and 6, or 3 and 4: for a capture on e6 (44) the pawn stands on
    // e5 (36).
    Square capsq = to ^ 8;
    // Two pawns leave their squares at once, which can open a line that no pin test on a single
    // piece would notice, so the sliders are looked up on the resulting board.
    Bitboard occupied = (pieces(pos) ^ sq_bb(from) ^ sq_bb(capsq)) | sq_bb(to);
    return !(rook_attacks(ksq, occupied) & pieces_cpp(pos, them, QUEEN, ROOK)) &&
           !(bishop_attacks(ksq, occupied) & pieces_cpp(pos, them, QUEEN, BISHOP));
  }

  if (type_of_move(m) == CASTLING) {
    // Castling is stored as the king taking its own rook, so the destination square only tells the
    // side.
    Square kto = relative_square(us, to > from ? SQ_G1 : SQ_C1);
    // From e1 to g1 this tests g1 and f1. The king's start square is not tested.
    int step = kto > from ? -1 : 1;  // from the destination back towards the king
    for (Square s = kto; s != from; s += step)
      if (attackers_to(pos, s) & pieces_c(pos, them)) return false;
    // An enemy rook or queen on the back rank screened by the castling rook.
    return !pos->chess960 ||
           !(rook_attacks(kto, pieces(pos) ^ sq_bb(to)) & pieces_cpp(pos, them, ROOK, QUEEN));
  }

  if (type_of(piece_on(pos, from)) == KING) return !(attackers_to(pos, to) & pieces_c(pos, them));

  // A piece shielding the king may still move along the line through the king, towards the pinner
  // or away from it.
  return !(blockers_for_king(pos, us) & sq_bb(from)) || (LineBB[from][to] & sq_bb(ksq));
}

// Decides before the move is made whether it attacks the enemy king, from the check squares and
// blockers that pos_set_check_info stored in the record.
bool gives_check_special(const Pos* pos, const PlyRecord* st, Move m) {
  Color us = pos->sideToMove;
  Square from = from_sq(m), to = to_sq(m);
  Square ksq = st->ksq;

  // Discovered check by a piece leaving the line to their king.
  if ((st->blockersForKing[us ^ 1] & sq_bb(from)) && !(LineBB[from][to] & sq_bb(ksq))) return true;

  switch (type_of_move(m)) {
    case NORMAL:
      return st->checkSquares[type_of(piece_on(pos, from))] & sq_bb(to);
    case PROMOTION:
      // The pawn is taken off first because it may stand between the new piece and the king: with
      // the king on e5, a queen made by e7-e8 checks through the vacated e7.
      return attacks_bb(promotion_type(m), to, pieces(pos) ^ sq_bb(from)) & sq_bb(ksq);
    case ENPASSANT: {
      if (st->checkSquares[PAWN] & sq_bb(to)) return true;
      Square capsq = make_square(file_of(to), rank_of(from));
      // Removing the captured pawn can also uncover a slider, which the test of the moving pawn
      // above does not see.
      Bitboard occupied = (pieces(pos) ^ sq_bb(from) ^ sq_bb(capsq)) | sq_bb(to);
      return (rook_attacks(ksq, occupied) & pieces_cpp(pos, us, QUEEN, ROOK)) ||
             (bishop_attacks(ksq, occupied) & pieces_cpp(pos, us, QUEEN, BISHOP));
    }
    default: {  // CASTLING
      bool kingSide = to > from;
      Square kto = relative_square(us, kingSide ? SQ_G1 : SQ_C1);
      Square rto = relative_square(us, kingSide ? SQ_F1 : SQ_D1);
      // A cheap rejection: without a shared rank or file the rook cannot give check, whatever
      // stands between.
      if (!(PseudoAttacks[ROOK][rto] & sq_bb(ksq))) return false;
      // Both start squares are cleared before the targets are set, so a king or rook that stays on
      // its square in Chess960 remains in the set.
      Bitboard occupied = (pieces(pos) ^ sq_bb(from) ^ sq_bb(to)) | sq_bb(kto) | sq_bb(rto);
      return rook_attacks(rto, occupied) & sq_bb(ksq);
    }
  }
}

// Tells whether the exchanges on the destination square bring the mover at least the threshold,
// each side capturing with its cheapest piece first. Special moves count as an even exchange.
bool see_test(const Pos* pos, Move m, Value threshold) {
  if (type_of_move(m) != NORMAL) return threshold <= 0;

  Square from = from_sq(m), to = to_sq(m);
  // If even a capture without reply falls short, the answer is no.
  int swap = PieceValue[MG][piece_on(pos, to)] - threshold;
  if (swap < 0) return false;
  // If losing the moved piece still leaves enough, the answer is yes. With values of 100 and 500
  // and threshold 0, a rook taking a pawn gives 100, then 400, so the replies matter; a pawn
  // recapture gives 100 - 400 = -300, which ends the loop with a no.
  swap = PieceValue[MG][piece_on(pos, from)] - swap;
  if (swap <= 0) return true;

  Bitboard occupied = pieces(pos) ^ sq_bb(from) ^ sq_bb(to);
  Color stm = color_of(piece_on(pos, from));
  // Holds the attackers of both colours; pieces already used drop out through the occupancy.
  Bitboard attackers = attackers_to_occ(pos, to, occupied) & occupied;
  int res = 1;

  while (true) {
    stm ^= 1;
    attackers &= occupied;
    Bitboard stmAttackers = attackers & pieces_c(pos, stm);
    if (!stmAttackers) break;
    // Pinned pieces may not join the exchange while their pinner is still on the board.
    if ((stmAttackers & pos->st->blockersForKing[stm]) && (pos->st->pinnersForKing[stm] & occupied))
      stmAttackers &= ~pos->st->blockersForKing[stm];
    if (!stmAttackers) break;
    // Holds the answer if the exchange stops with this side's capture. Comparing with it below
    // settles ties for the original mover: the mover stops at a swap of 0, the opponent only below
    // 0.
    res ^= 1;

    Bitboard bb;
    if ((bb = stmAttackers & pieces_p(pos, PAWN))) {
      if ((swap = PawnValueMg - swap) < res) break;
      occupied ^= bb & -bb;
      // Removing the capturer may uncover a bishop or queen behind it on the diagonal, which then
      // joins in. A knight's departure opens no line to the target.
      attackers |= bishop_attacks(to, occupied) & pieces_pp(pos, BISHOP, QUEEN);
    } else if ((bb = stmAttackers & pieces_p(pos, KNIGHT))) {
      if ((swap = KnightValueMg - swap) < res) break;
      occupied ^= bb & -bb;
    } else if ((bb = stmAttackers & pieces_p(pos, BISHOP))) {
      if ((swap = BishopValueMg - swap) < res) break;
      occupied ^= bb & -bb;
      attackers |= bishop_attacks(to, occupied) & pieces_pp(pos, BISHOP, QUEEN);
    } else if ((bb = stmAttackers & pieces_p(pos, ROOK))) {
      if ((swap = RookValueMg - swap) < res) break;
      occupied ^= bb & -bb;
      attackers |= rook_attacks(to, occupied) & pieces_pp(pos, ROOK, QUEEN);
    } else if ((bb = stmAttackers & pieces_p(pos, QUEEN))) {
      if ((swap = QueenValueMg - swap) < res) break;
      occupied ^= bb & -bb;
      attackers |= (bishop_attacks(to, occupied) & pieces_pp(pos, BISHOP, QUEEN)) |
                   (rook_attacks(to, occupied) & pieces_pp(pos, ROOK, QUEEN));
    } else  // the king may take only if the other side has no attacker left
      return (attackers & ~pieces_c(pos, stm)) ? res ^ 1 : res;
  }
  return bool(res);
}
