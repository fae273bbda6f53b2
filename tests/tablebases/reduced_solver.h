// The retrograde solver on the table's own index space: one state per class of positions
// that the board's symmetries map onto each other, numbered by one of the distance-to-mate
// file's indexes of the class. Four pieces fit in a few megabytes this way. Pawnless combinations only.
#pragma once

#include "dtm_writer.h"
#include "retro_solver.h"

struct ReducedTable {
  std::string name;
  std::vector<SolverPiece> pieces;  // in the file's order
  DtmLayout layout;
  uint64_t size = 0;                   // indexes per side
  std::vector<int16_t> value;          // [side * size + index], as SolvedTable::value
  std::vector<uint8_t> rep;            // one position per class: squares in file order, 255: none
  std::vector<uint32_t> classOfIndex;  // [side * size + index]: the class, UINT32_MAX: none
};

ReducedTable solve_reduced(const std::string& name, const std::vector<const SolvedTable*>& known);
