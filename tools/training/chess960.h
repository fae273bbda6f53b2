// The 960 start positions of Chess960, numbered as usual (518 is the standard start).
#pragma once

#include <string>

constexpr int CHESS960_POSITIONS = 960;

// The FEN of start position `index` (0..959), castling rights named by the rooks' files
// ("HAha" for the standard placement), so that it sets up as Chess960 wherever it is read.
std::string chess960_start_fen(int index);

// True when a FEN's castling field names rook files (Shredder notation): the position is
// meant to be played as Chess960.
bool fen_names_rook_files(const char* fen);
