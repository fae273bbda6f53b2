// A position with its own state stack and move buffer, for tests.
#pragma once

#include <memory>
#include <string>

#include "board/position.h"

struct TestPosition {
  std::unique_ptr<PlyRecord[]> stack{new PlyRecord[1200]()};
  std::unique_ptr<ScoredMove[]> buffer{new ScoredMove[10000]()};
  Pos pos{};

  explicit TestPosition(const std::string& fen = StartFEN, bool chess960 = false) {
    set(fen, chess960);
  }
  void set(const std::string& fen, bool chess960 = false) {
    pos.st = stack.get() + 100;
    pos_set(&pos, fen.c_str(), chess960);
    pos.moveBuffer = buffer.get();
    pos.st[-1].endMoves = buffer.get();
  }
  Pos* operator->() { return &pos; }
  Pos* get() { return &pos; }
  std::string fen() const {
    char b[128];
    pos_fen(&pos, b);
    return b;
  }
};

#include <cstring>

#include "board/notation.h"
#include "movegen/movegen.h"

// The move of the legal list (or, with pseudo, of the pseudo-legal list) written as text.
inline Move find_move_text(Pos* pos, const char* text, bool pseudo = false) {
  ScoredMove list[MAX_MOVES];
  ScoredMove* end =
      pseudo ? (checkers(pos) ? generate_evasions(pos, list) : generate_non_evasions(pos, list))
             : generate_legal(pos, list);
  char buf[8];
  for (ScoredMove* m = list; m < end; m++)
    if (std::strcmp(uci_move(buf, m->move, pos->chess960), text) == 0) return m->move;
  return MOVE_NONE;
}
