// A search reporter for tests: keeps what the search reported instead of printing it.
#pragma once

#include <vector>

#include "search/search.h"

struct RecordedLine {
  Depth depth;
  int multiPV;
  Value score;
  PvBound bound;
  std::vector<Move> pv;
};

struct SearchRecord {
  int evaluationMode = -1;
  std::vector<RecordedLine> lines;
  int currentMoves = 0;
  bool noMove = false;
  Value noMoveScore = VALUE_NONE;
  int answers = 0;
  Move best = MOVE_NONE, ponder = MOVE_NONE;

  // Lines reported for an iteration of this depth.
  int lines_at(Depth d) const {
    int n = 0;
    for (const RecordedLine& l : lines) n += l.depth == d;
    return n;
  }
};

// What the last searches reported; the main search thread writes it, the test reads it once
// the search has ended.
inline SearchRecord searchRecord;

inline const SearchReporter RecordingReporter = {
    [](int mode) { searchRecord.evaluationMode = mode; },
    [](const PvLine* lines, int count, bool) {
      for (const PvLine* l = lines; l < lines + count; l++)
        searchRecord.lines.push_back({l->depth, l->multiPV, l->score, l->bound,
                                      std::vector<Move>(l->pv, l->pv + l->pvSize)});
    },
    [](Depth, Move, int, bool) { searchRecord.currentMoves++; },
    [](Value score) {
      searchRecord.noMove = true;
      searchRecord.noMoveScore = score;
    },
    [](Move best, Move ponder, bool) {
      searchRecord.answers++;
      searchRecord.best = best;
      searchRecord.ponder = ponder;
    },
};
