// Making and unmaking moves, with every field of the state record kept incrementally.
#include <atomic>
#include <cstring>

#include "board/position.h"
#include "board/position_internal.h"
#include "board/psqt.h"

namespace {

inline void prefetch(const void* addr) { __builtin_prefetch(addr); }

// The squares a castling move takes the king and rook to.
inline void castling_squares(Color us, Square kfrom, Square rfrom, Square* kto, Square* rto) {
  bool kingSide = rfrom > kfrom;
  *kto = relative_square(us, kingSide ? SQ_G1 : SQ_C1);
  *rto = relative_square(us, kingSide ? SQ_F1 : SQ_D1);
}

}  // namespace

void do_move(Pos* pos, Move m, bool givesCheck) {
  Key k = pos->st->key ^ zob.sideKey;

  // 1. The new record starts as a copy of the previous one's copied part.
  PlyRecord* prev = pos->st;
  PlyRecord* st = ++pos->st;
  std::memcpy(st, prev, PLY_COPY_SIZE);
  st->pliesFromNull++;
  st->rule50++;
  st->accumulator.computed = 0;
  st->dirtyPiece.dirtyNum = 1;

  Color us = pos->sideToMove, them = us ^ 1;
  Square from = from_sq(m), to = to_sq(m);
  Piece pc = piece_on(pos, from);
  Piece captured = type_of_move(m) == ENPASSANT ? make_piece(them, PAWN) : piece_on(pos, to);

  if (type_of_move(m) == CASTLING) {
    // 3. King takes own rook: both pieces leave before either arrives, which handles the
    // Chess960 positions where a destination is the other piece's start square.
    Square rfrom = to, kto, rto;
    castling_squares(us, from, rfrom, &kto, &rto);
    Piece rook = make_piece(us, ROOK);
    st->dirtyPiece.dirtyNum = 2;
    st->dirtyPiece.pc[1] = rook;
    st->dirtyPiece.from[1] = rfrom;
    st->dirtyPiece.to[1] = rto;
    remove_piece(pos, pc, from);
    remove_piece(pos, rook, rfrom);
    pos->board[from] = pos->board[rfrom] = NO_PIECE;
    put_piece(pos, pc, kto);
    put_piece(pos, rook, rto);
    st->psq += psqt[rook][rto] - psqt[rook][rfrom];
    k ^= zob.psqKeys[rook][rfrom] ^ zob.psqKeys[rook][rto];
    to = kto;
    captured = NO_PIECE;
  }

  if (captured) {
    // 4. Captures, en passant taking the pawn behind the destination.
    Square capsq = to;
    if (type_of_move(m) == ENPASSANT) capsq = to ^ 8;
    if (type_of(captured) == PAWN)
      st->pawnKey ^= zob.psqKeys[captured][capsq];
    else
      st->nonPawnMaterial -= NonPawnPieceValue[captured];
    st->dirtyPiece.dirtyNum = 2;
    st->dirtyPiece.pc[1] = captured;
    st->dirtyPiece.from[1] = capsq;
    st->dirtyPiece.to[1] = SQ_NONE;
    remove_piece(pos, captured, capsq);
    pos->board[capsq] = NO_PIECE;
    k ^= zob.psqKeys[captured][capsq];
    st->materialKey -= matKey[captured];
    if (pos->materialTable)
      prefetch(reinterpret_cast<const char*>(pos->materialTable) +
               (st->materialKey >> 51) * MATERIAL_ENTRY_SIZE);
    st->psq -= psqt[captured][capsq];
    st->rule50 = 0;
    st->pliesFromNull = 0;
  }

  // 5-8. Keys of the move, the expired en-passant square and lost castling rights.
  st->capturedPiece = uint8_t(captured);
  k ^= zob.psqKeys[pc][from] ^ zob.psqKeys[pc][to];
  if (prev->epSquare) {
    k ^= zob.enpassantKeys[file_of(prev->epSquare)];
    st->epSquare = 0;
  }
  if (st->castlingRights) {
    int lost = pos->castlingRightsMask[from] | pos->castlingRightsMask[to_sq(m)];
    if (lost & st->castlingRights) {
      k ^= zob.castlingKeys[st->castlingRights];
      st->castlingRights &= ~lost;
      k ^= zob.castlingKeys[st->castlingRights];
    }
  }

  // 9-10. The moving piece.
  st->dirtyPiece.pc[0] = pc;
  st->dirtyPiece.from[0] = from;
  st->dirtyPiece.to[0] = to;
  if (type_of_move(m) != CASTLING) move_piece(pos, pc, from, to);

  // 11. Pawn moves: the en-passant square after a double push, promotions, the pawn key.
  if (type_of(pc) == PAWN) {
    if ((to ^ from) == 16 && (PawnAttacks[us][to ^ 8] & pieces_cp(pos, them, PAWN))) {
      st->epSquare = uint8_t(to ^ 8);
      k ^= zob.enpassantKeys[file_of(to)];
    } else if (type_of_move(m) == PROMOTION) {
      Piece promotion = make_piece(us, promotion_type(m));
      remove_piece(pos, pc, to);
      pos->board[to] = uint8_t(promotion);
      put_piece(pos, promotion, to);
      DirtyPiece& dp = st->dirtyPiece;
      dp.to[0] = SQ_NONE;
      dp.pc[dp.dirtyNum] = promotion;
      dp.from[dp.dirtyNum] = SQ_NONE;
      dp.to[dp.dirtyNum] = to;
      dp.dirtyNum++;
      st->pawnKey ^= zob.psqKeys[pc][to];
      st->materialKey += matKey[promotion] - matKey[pc];
      k ^= zob.psqKeys[pc][to] ^ zob.psqKeys[promotion][to];
      st->psq += psqt[promotion][to] - psqt[pc][to];
      st->nonPawnMaterial += NonPawnPieceValue[promotion];
    }
    st->pawnKey ^= zob.psqKeys[pc][from] ^ zob.psqKeys[pc][to];
    if (pos->pawnTable) {
      // A pawn entry spans two cache lines.
      const char* entry = reinterpret_cast<const char*>(pos->pawnTable) +
                          (st->pawnKey & 16383) * PAWN_ENTRY_SIZE;
      prefetch(entry);
      prefetch(entry + 64);
    }
    st->rule50 = 0;
    st->pliesFromNull = 0;
  }

  // 12-16.
  st->psq += psqt[pc][to] - psqt[pc][from];
  st->key = k;
  st->checkersBB = givesCheck ? attackers_to(pos, king_square(pos, them)) & pieces_c(pos, us) : 0;
  pos->sideToMove = uint8_t(them);
  // Other threads sum the node counters while the search runs.
  std::atomic_ref<uint64_t>(pos->nodes).store(pos->nodes + 1, std::memory_order_relaxed);
  pos_set_check_info(pos);
}

void undo_move(Pos* pos, Move m) {
  Color us = pos->sideToMove ^= 1;
  Square from = from_sq(m), to = to_sq(m);

  if (type_of_move(m) == PROMOTION) {
    Piece promotion = piece_on(pos, to);
    remove_piece(pos, promotion, to);
    pos->board[to] = NO_PIECE;
    put_piece(pos, make_piece(us, PAWN), to);
  }

  if (type_of_move(m) == CASTLING) {
    Square rfrom = to, kto, rto;
    castling_squares(us, from, rfrom, &kto, &rto);
    Piece king = make_piece(us, KING), rook = make_piece(us, ROOK);
    remove_piece(pos, king, kto);
    remove_piece(pos, rook, rto);
    pos->board[kto] = pos->board[rto] = NO_PIECE;
    put_piece(pos, king, from);
    put_piece(pos, rook, rfrom);
    pos->st--;
    return;
  }

  move_piece(pos, piece_on(pos, to), to, from);
  Piece captured = pos->st->capturedPiece;
  if (captured) {
    Square capsq = type_of_move(m) == ENPASSANT ? to ^ 8 : to;
    put_piece(pos, captured, capsq);
  }
  pos->st--;
}

void do_null_move(Pos* pos) {
  PlyRecord* prev = pos->st;
  PlyRecord* st = ++pos->st;
  std::memcpy(st, prev, PLY_HEAD_SIZE);
  if (prev->accumulator.computed)
    std::memcpy(&st->accumulator, &prev->accumulator, sizeof(Accumulator));
  else
    st->accumulator.computed = 0;
  // No piece moved; the network's updates from further back stop here.
  st->dirtyPiece.dirtyNum = 0;
  if (st->epSquare) {
    st->key ^= zob.enpassantKeys[file_of(st->epSquare)];
    st->epSquare = 0;
  }
  st->key ^= zob.sideKey;
  st->rule50++;
  st->pliesFromNull = 0;
  pos->sideToMove ^= 1;
  pos_set_check_info(pos);
}

Key key_after(const Pos* pos, Move m) {
  Square from = from_sq(m), to = to_sq(m);
  Piece pc = piece_on(pos, from), captured = piece_on(pos, to);
  Key k = pos->st->key ^ zob.sideKey;
  if (captured) k ^= zob.psqKeys[captured][to];
  return k ^ zob.psqKeys[pc][to] ^ zob.psqKeys[pc][from];
}
