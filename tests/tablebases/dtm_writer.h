// A test-only writer of distance-to-mate files, fed by the retrograde solver. It stores the
// distances of lost positions (in moves) per sub-table and side, either directly or through
// a value map, with constant sub-tables and sub-tables of literal symbols under a
// fixed-length code.
#pragma once

#include <string>
#include <vector>

#include "retro_solver.h"

struct DtmWriterOptions {
  bool lossesOnly = false;   // no value maps: the table holds the distances themselves
  bool split = true;         // both sides to move stored
  bool swapColours = false;  // list the pieces with the colours exchanged (pawn tables)
  int blockSizeLog2 = 6;
  int indexBits = 7;
};

// The file bytes, or an empty vector with *error set (for instance when two positions that
// the indexing puts at one index have different values).
std::vector<uint8_t> write_dtm_file(const SolvedTable& t, const DtmWriterOptions& opt,
                                    std::string* error);
