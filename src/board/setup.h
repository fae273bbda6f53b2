// Positions for the programs around the board: a position with its own state stack and move
// buffer, and the set-up from FEN text as the "position fen" command reads it, with the checks
// of the text that the board's own validation cannot see.
#pragma once

#include <cstddef>

#include "board/position.h"

// A position with its own state stack (`plyStack`, root on element 100 so that 100 earlier
// game states fit below it) and move buffer (`moveBuffer`, entered as `endMoves` of the record
// below the root), set up from StartFEN; for the command loop, the benchmark and the tools.
// Ends the process with "Out of memory." when the storage cannot be allocated.
Pos* pos_create(int records, int moves);
void pos_destroy(Pos* pos);

// Move lists generated at the current record (the tablebase probes', the book's, a search's
// root list) start where the record below it ended its own list. Inside the search that record
// is the parent node; outside a search nobody generated a list there, so a program that
// advances a position with do_move calls this before such a generation: the lists then start
// at the buffer's start.
inline void pos_start_lists(Pos* pos) { pos->st[-1].endMoves = pos->moveBuffer; }

// Copies FEN text into fen (cut to size - 1 characters, the rest zero, so fields missing at
// the end read as empty) with one blank between fields: any run of spaces and tabs separates
// two fields, as between the words of a command.
void copy_fen_fields(char* fen, size_t size, const char* text);
// Sets up pos from fields already separated by single blanks and tells what is wrong with the
// result, or null when it is usable.
const char* set_and_check(Pos* pos, const char* fen, bool chess960);
// Sets up pos (on the record pos->st points to) from FEN text read as "position fen" reads it,
// for programs that take positions from their users. Returns null when the position is usable,
// else the reason it is refused; a refused position must not be used.
const char* position_set_fen(Pos* pos, const char* text, bool chess960);

// Sets up pos (made by pos_create) from FEN text on its root record, element 100 of its state
// stack, read as "position fen" reads it. The text is checked on a scratch position first: a
// refused text leaves pos as it was and returns the reason; null when pos is set up.
const char* pos_set_root(Pos* pos, const char* text, bool chess960);

// Before a search of pos, whose n earlier states lie below it on its stack: keeps only the keys
// of earlier positions that already occurred twice, so that reaching one of them again in the
// search is a third occurrence; a position seen once before the root must be repeated inside
// the search to count. Sets hasRepeated, and rootKeyFlip when the root itself repeats. The
// other keys of the n states become 0.
void mark_repetitions(Pos* pos, int n);
