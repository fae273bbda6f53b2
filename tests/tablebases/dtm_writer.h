// A test-only writer of distance-to-mate files, fed by the retrograde solver. It stores the
// distances of lost positions (in moves) per sub-table and side, either directly or through
// a value map, with constant sub-tables and sub-tables of literal symbols under a
// fixed-length code.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "retro_solver.h"
#include "tablebases/tbcore.h"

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

// The parts of a file fixed by the material alone: record, piece order, sub-table sizes and
// the leading headers. The writer uses it, and so does the symmetry-reduced solver, whose
// positions are the file's own indexes.
struct DtmLayout {
  std::unique_ptr<TbPieceRecord> pieceRec;
  std::unique_ptr<TbPawnRecord> pawnRec;
  TbRecord* rec = nullptr;
  bool hasPawns = false, swap = false;
  std::vector<int> order;       // file position -> index into the combination's pieces
  std::vector<uint8_t> codes;   // piece codes in file order
  std::vector<uint64_t> sizes;  // per sub-table
  std::vector<uint8_t> head;    // magic, flags and sub-table headers
  int num = 1, sides = 2;
};
// Per sub-table and side, per index: a distance in moves for a lost position, negative
// for anything else.
using DtmValues = std::vector<std::vector<std::vector<int>>>;

bool make_dtm_layout(const std::vector<SolverPiece>& pieces, const DtmWriterOptions& opt,
                     DtmLayout* layout, std::string* error);
// The index of a position given by its squares in file order; sets the sub-table.
uint64_t dtm_layout_index(const DtmLayout& layout, const int* fileSquares, int* t);
std::vector<uint8_t> finish_dtm_file(const DtmLayout& layout, const DtmValues& values,
                                     const DtmWriterOptions& opt);
