// Helpers for the book tests: positions with a state stack, move notation, and small book
// files written on the fly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "board/position.h"
#include "book/book.h"
#include "movegen/movegen.h"

namespace booktest {

// A position with room for a game's worth of records below and above it.
struct Game {
  PlyRecord stack[400];
  ScoredMove buffer[4096];
  Pos pos{};
};

inline std::unique_ptr<Game> make_game(const char* fen) {
  auto g = std::make_unique<Game>();
  g->pos.st = g->stack + 100;
  g->stack[99].endMoves = g->buffer;
  pos_set(&g->pos, fen, false);
  return g;
}

inline Square square_from(const char* s) { return make_square(s[0] - 'a', s[1] - '1'); }

inline std::string square_name(Square s) {
  return std::string{char('a' + file_of(s)), char('1' + rank_of(s))};
}

// Standard notation, castling as the king's two-square step.
inline std::string move_name(Move m) {
  if (m == MOVE_NONE) return "(none)";
  Square from = from_sq(m), to = to_sq(m);
  if (type_of_move(m) == CASTLING) to = make_square(to > from ? FILE_G : FILE_C, rank_of(from));
  std::string s = square_name(from) + square_name(to);
  if (type_of_move(m) == PROMOTION) s += "nbrq"[promotion_type(m) - KNIGHT];
  return s;
}

inline std::vector<Move> legal_moves(Game* g) {
  ScoredMove list[MAX_MOVES];
  ScoredMove* end = generate_legal(&g->pos, list);
  std::vector<Move> moves;
  for (ScoredMove* it = list; it != end; it++) moves.push_back(it->move & 0xFFFF);
  return moves;
}

// Plays a space-separated list of moves in standard notation; fails the test on a bad one.
inline void play(Game* g, const std::string& moves) {
  size_t i = 0;
  while (i < moves.size()) {
    size_t j = moves.find(' ', i);
    if (j == std::string::npos) j = moves.size();
    std::string name = moves.substr(i, j - i);
    i = j + 1;
    if (name.empty()) continue;
    Move found = MOVE_NONE;
    for (Move m : legal_moves(g))
      if (move_name(m) == name) found = m;
    ASSERT_NE(found, MOVE_NONE) << "illegal move " << name;
    g->pos.st->endMoves = g->pos.st[-1].endMoves;
    do_move(&g->pos, found, gives_check(&g->pos, g->pos.st, found));
  }
}

// A 16-bit book move: origin, destination, promotion piece (1 knight .. 4 queen).
inline uint16_t book_move(const char* from, const char* to, int promo = 0) {
  return uint16_t(promo << 12 | square_from(from) << 6 | square_from(to));
}

struct TestEntry {
  Key key;
  uint16_t move;
  uint16_t weight;
};

inline std::string encode(const std::vector<TestEntry>& entries) {
  std::string bytes;
  for (const TestEntry& e : entries) {
    for (int i = 7; i >= 0; i--) bytes += char(e.key >> (8 * i));
    bytes += char(e.move >> 8);
    bytes += char(e.move);
    bytes += char(e.weight >> 8);
    bytes += char(e.weight);
    bytes += std::string(4, '\0');
  }
  return bytes;
}

// A scratch directory for the book files of this test program.
std::filesystem::path scratch_dir();
std::string write_file(const std::string& name, const std::string& bytes);
// Sorts by key (stable, so entries of one key keep their order) and writes the book.
std::string write_book(const std::string& name, std::vector<TestEntry> entries);

// pb_init with its output captured.
std::string load_book(const char* path);
// Back to the state of a freshly started engine: nothing loaded, default options.
void reset_book();

}  // namespace booktest
