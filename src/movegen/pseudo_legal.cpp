// The pseudo-legality test of a move from outside the generators (the table, killers,
// counter moves). Castling is checked against the generated quiet moves, so it lives with the
// generators.
#include "movegen/movegen.h"

bool is_pseudo_legal(Pos* pos, Move m) {
  Color us = pos->sideToMove;
  Square from = from_sq(m), to = to_sq(m);
  Piece pc = piece_on(pos, from);

  if (m == MOVE_NONE || m == MOVE_NULL || pc == NO_PIECE || color_of(pc) != us) return false;

  if (type_of_move(m) == CASTLING) {
    if (checkers(pos)) return false;
    ScoredMove list[MAX_MOVES];
    ScoredMove* end = generate_quiets(pos, list);
    for (ScoredMove* p = list; p < end; p++)
      if (p->move == m) return is_legal(pos, m);
    return false;
  }

  if (pieces_c(pos, us) & sq_bb(to)) return false;

  if (type_of(pc) == PAWN) {
    Bitboard attacks = PawnAttacks[us][from];
    bool capture = (attacks & sq_bb(to)) && (pieces_c(pos, us ^ 1) & sq_bb(to));
    bool singlePush = to == from + pawn_push(us) && is_empty(pos, to);
    if (type_of_move(m) == ENPASSANT) {
      // epSquare 0 means none, so it cannot stand for a capture onto a1.
      if (!ep_square(pos) || to != ep_square(pos) || !(attacks & sq_bb(to))) return false;
      // In check, only the capture of a checking pawn evades, as the evasion generator has it.
      Bitboard chk = checkers(pos);
      if (!chk) return true;
      Square capsq = to ^ 8;
      return !more_than_one(chk) &&
             (sq_bb(capsq) & (chk | BetweenBB[lsb(chk)][king_square(pos, us)]));
    }
    if (type_of_move(m) == PROMOTION) {
      if (relative_rank_of(us, to) != RANK_8) return false;
      if (!capture && !singlePush) return false;
    } else {
      if (sq_bb(to) & (Rank1BB | Rank8BB)) return false;
      bool doublePush = relative_rank_of(us, from) == RANK_2 && to == from + 2 * pawn_push(us) &&
                        is_empty(pos, to) && is_empty(pos, from + pawn_push(us));
      if (!capture && !singlePush && !doublePush) return false;
    }
  } else {
    if (type_of_move(m) != NORMAL) return false;
    if (!(attacks_bb(type_of(pc), from, pieces(pos)) & sq_bb(to))) return false;
    if (type_of(pc) == KING) {
      if (!checkers(pos)) return true;
      return !(attackers_to_occ(pos, to, pieces(pos) ^ sq_bb(from)) & pieces_c(pos, us ^ 1));
    }
  }

  // Evasions: a move that is not a king move must capture the single checker or block it.
  Bitboard chk = checkers(pos);
  if (!chk) return true;
  if (more_than_one(chk)) return false;
  Square c = lsb(chk);
  return to == c || (BetweenBB[c][king_square(pos, us)] & sq_bb(to));
}
