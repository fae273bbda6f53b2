// Board and piece-list updates shared by set-up and move making.
#pragma once

#include "board/position.h"

inline void put_piece(Pos* pos, Piece pc, Square s) {
  pos->board[s] = uint8_t(pc);
  pos->byTypeBB[ALL_PIECES] |= SquareBB[s];
  pos->byTypeBB[type_of(pc)] |= SquareBB[s];
  pos->byColorBB[color_of(pc)] |= SquareBB[s];
  pos->pieceIndex[s] = pos->pieceCount[pc]++;
  pos->pieceList[pos->pieceIndex[s]] = uint8_t(s);
}

// The last square of the piece's block fills the freed slot.
inline void remove_piece(Pos* pos, Piece pc, Square s) {
  pos->byTypeBB[ALL_PIECES] ^= SquareBB[s];
  pos->byTypeBB[type_of(pc)] ^= SquareBB[s];
  pos->byColorBB[color_of(pc)] ^= SquareBB[s];
  uint8_t lastSquare = pos->pieceList[--pos->pieceCount[pc]];
  pos->pieceIndex[lastSquare] = pos->pieceIndex[s];
  pos->pieceList[pos->pieceIndex[lastSquare]] = lastSquare;
  pos->pieceList[pos->pieceCount[pc]] = SQ_NONE;
}

// The piece keeps its slot.
inline void move_piece(Pos* pos, Piece pc, Square from, Square to) {
  Bitboard fromTo = SquareBB[from] ^ SquareBB[to];
  pos->byTypeBB[ALL_PIECES] ^= fromTo;
  pos->byTypeBB[type_of(pc)] ^= fromTo;
  pos->byColorBB[color_of(pc)] ^= fromTo;
  pos->board[from] = NO_PIECE;
  pos->board[to] = uint8_t(pc);
  pos->pieceIndex[to] = pos->pieceIndex[from];
  pos->pieceList[pos->pieceIndex[to]] = uint8_t(to);
}
