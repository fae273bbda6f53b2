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
  int report;  // the lines of one report share its number, counted from 0
};

struct RecordedCurrentMove {
  Depth depth;
  Move move;
  int number;
  int linesBefore;  // lines reported before it
};

struct SearchRecord {
  int evaluationMode = -1;
  std::vector<RecordedLine> lines;
  int reports = 0;
  std::vector<RecordedCurrentMove> currentMoves;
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

inline void record_mode(int mode) { searchRecord.evaluationMode = mode; }

inline void record_lines(const PvLine* lines, int count, bool) {
  for (const PvLine* l = lines; l < lines + count; l++)
    searchRecord.lines.push_back({l->depth, l->multiPV, l->score, l->bound,
                                  std::vector<Move>(l->pv, l->pv + l->pvSize),
                                  searchRecord.reports});
  searchRecord.reports++;
}

inline void record_current_move(Depth depth, Move move, int number, bool) {
  searchRecord.currentMoves.push_back({depth, move, number, int(searchRecord.lines.size())});
}

inline void record_no_move(Value score) {
  searchRecord.noMove = true;
  searchRecord.noMoveScore = score;
}

inline void record_answer(Move best, Move ponder, bool) {
  searchRecord.answers++;
  searchRecord.best = best;
  searchRecord.ponder = ponder;
}

inline const SearchReporter RecordingReporter = {record_mode, record_lines, record_current_move,
                                                 record_no_move, record_answer};
