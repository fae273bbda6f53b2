// Polyglot opening book: a mapped file of 16-byte entries sorted by position key.
#pragma once

#include <cstdint>

#include "board/position.h"

// The published Polyglot random numbers: pieces 0..767, castling 768..771, en passant
// 772..779, side to move 780.
constexpr int PG_SIZE = 781;
extern const Key PG[PG_SIZE];

// Bytes per book entry: key (8), move (2), weight (2), learn data (4), all big-endian.
constexpr uint64_t BOOK_ENTRY_SIZE = 16;

// Process-wide book state, one record like the table and the pool. The per-game fields
// follow the games the probes see.
struct PolyglotBook {
  bool loaded = false;            // a book is mapped and enabled
  const uint8_t* data = nullptr;  // the mapped file
  uint64_t mapping = 0;           // mapping length for unmap_file
  uint64_t entryCount = 0;
  uint64_t rng = 0;            // state of the generator behind the weighted choice
  int bestMove = 1;            // BestBookMove: always play the heaviest move
  int depth = 255;             // BookDepth: book moves per game
  bool left = false;           // the book was given up for the current game
  int movesPlayed = 0;         // book moves returned in the current game
  int misses = 0;              // probes without an entry since the book was last given up
  Bitboard prevOccupancy = 0;  // occupied squares at the previous probe
  int prevPieceCount = 0;      // pieces at the previous probe
};
extern PolyglotBook Book;

void pb_init(const char* bookFile);
void pb_free();
Move pb_probe(Pos* pos);
void pb_set_best_book_move(int value);
void pb_set_book_depth(int value);

// The Polyglot key of the position.
Key pb_key(const Pos* pos);
// The Move that a 16-bit book move stands for in pos, or MOVE_NONE when it is no legal move.
// Generates the legal moves at the previous record's endMoves.
Move pb_decode_move(Pos* pos, uint16_t bookMove);
// Whether the position after m is a draw by repetition or the fifty-move rule.
bool check_draw(Pos* pos, Move m);
