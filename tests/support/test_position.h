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
