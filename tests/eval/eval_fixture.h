// A test position with its own material and pawn tables, and helpers shared by the tests.
#pragma once

#include <cctype>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_fens.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "support/test_position.h"

// Couples a test position with zeroed material and pawn tables of its own, so entries cached by
// one EvalPosition do not reach another. The object owns the tables, and pos holds only raw
// pointers to them. A separate helper mirrors a FEN, so a test can check that both colours are
// treated alike.
struct EvalPosition : TestPosition {
  std::unique_ptr<MaterialEntry[]> materialTable{new MaterialEntry[MATERIAL_TABLE_SIZE]()};
  std::unique_ptr<PawnEntry[]> pawnTable{new PawnEntry[PAWN_TABLE_SIZE]()};

  explicit EvalPosition(const std::string& fen = StartFEN, bool chess960 = false)
      : TestPosition(fen, chess960) {
    pos.materialTable = materialTable.get();
    pos.pawnTable = pawnTable.get();
    pos.contempt = SCORE_ZERO;
  }
  // Returns both tables to the all-zero state they had after construction; the pointers in pos
  // stay valid.
  void clear_tables() {
    std::memset(static_cast<void*>(materialTable.get()), 0,
                sizeof(MaterialEntry) * MATERIAL_TABLE_SIZE);
    std::memset(static_cast<void*>(pawnTable.get()), 0, sizeof(PawnEntry) * PAWN_TABLE_SIZE);
  }
};

// The colour-mirrored twin of a FEN: ranks flipped, colours and side to move swapped,
// castling and en passant mirrored.
inline std::string mirror_fen(const std::string& fen) {
  std::istringstream in(fen);
  std::string board, side, castling = "-", ep = "-", rest;
  in >> board >> side >> castling >> ep;
  // The remainder keeps its leading space, so it can be appended directly after the en passant
  // field.
  std::getline(in, rest);
  std::vector<std::string> ranks;
  std::string cur;
  for (char c : board) {
    if (c == '/') {
      ranks.push_back(cur);
      cur.clear();
    } else {
      cur += char(std::isupper(c) ? std::tolower(c) : std::toupper(c));
    }
  }
  // No slash follows the last rank, so the loop leaves it in cur.
  ranks.push_back(cur);
  std::string out;
  for (int i = int(ranks.size()) - 1; i >= 0; i--) out += ranks[i] + (i ? "/" : "");
  out += side == "w" ? " b " : " w ";
  std::string cr;
  if (castling == "-") {
    cr = "-";
  } else {
    for (char c : castling) cr += char(std::isupper(c) ? std::tolower(c) : std::toupper(c));
  }
  out += cr + " ";
  // Only the rank digit changes: e3 becomes e6, and e6 becomes e3.
  if (ep != "-" && ep.size() == 2) ep[1] = ep[1] == '3' ? '6' : '3';
  out += ep + rest;
  return out;
}
