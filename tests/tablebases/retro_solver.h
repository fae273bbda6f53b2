// A small retrograde solver for tests: exact distance to mate of every position of a
// material combination, by backward induction from the mates. Positions are kept without
// any symmetry reduction (one entry per placement and side to move), which is simple and
// independent of the tablebase indexing, and fast enough for three pieces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/bitboard.h"

struct SolverPiece {
  Color color;
  PieceType type;
};

// A position of a solved combination: one square per piece, in the combination's order.
struct SolverBoard {
  int sq[8];
  Color stm;
};

// Distance values: 0 draw, d > 0 win in d plies, -(d + 1) loss in d plies (-1: mated).
struct SolvedTable {
  std::string name;  // e.g. "KQvK": white's pieces, then black's
  std::vector<SolverPiece> pieces;
  std::vector<int16_t> value;  // by index(); 0 also for illegal placements
  std::vector<uint8_t> legal;

  size_t index(const SolverBoard& b) const {
    size_t i = size_t(b.stm);
    for (size_t k = 0; k < pieces.size(); k++) i = i * 64 + size_t(b.sq[k]);
    return i;
  }
  SolverBoard board(size_t i) const {
    SolverBoard b{};
    for (size_t k = pieces.size(); k-- > 0;) {
      b.sq[k] = int(i % 64);
      i /= 64;
    }
    b.stm = Color(i);
    return b;
  }
  size_t states() const {
    size_t n = 2;
    for (size_t k = 0; k < pieces.size(); k++) n *= 64;
    return n;
  }
};

// Solves the combination named like "KQvK" or "KPvK". Positions that leave it (captures,
// promotions) are valued with the tables in `known` (matched with either colour
// assignment); combinations that cannot mate (bare kings, a lone minor piece) are draws.
SolvedTable solve_material(const std::string& name, const std::vector<const SolvedTable*>& known);

// The three-piece tables, each solved once per test process on first use.
const SolvedTable& solved_kqk();
const SolvedTable& solved_krk();
const SolvedTable& solved_kpk();

// The FEN of a solver position (no castling, no en passant).
std::string solver_fen(const SolvedTable& t, const SolverBoard& b);
