// Endgame tablebases: registry and probes of WDL, DTZ and DTM tables.
//
// Every probe needs a position without castling rights and with at most TB_MaxCardinality
// pieces; callers test this. Probes may run on any number of threads at once. Moves are
// generated into the thread's move buffer from the previous ply record's endMoves on.
#pragma once

#include <cstdio>

#include "board/position.h"

extern int TB_MaxCardinality;     // largest piece count of any registered WDL table
extern int TB_MaxCardinalityDTM;  // the same for DTM tables
extern int TB_Cardinality;        // probing limit of the search
extern int TB_CardinalityDTM;

// Replaces the registry with the tables found in the ":"-separated directory list; "" or
// "<empty>" leaves no tables. Its "info string" lines (the tables found, unusable files and
// directories) go to info, by default the engine's standard output; null drops them (the
// problems are also told on standard error).
void TB_init(const char* path, FILE* info = stdout);
void TB_release();  // unmaps all loaded files, keeps the registry
void TB_free();     // drops everything; last call at shutdown

// Probes: the value from the side to move's view and a success flag (0 = failed).
// WDL: -2 loss, -1 loss saved by the 50-move rule, 0 draw, 1 win spoilt by it, 2 win;
// success 2 means the value comes from a capture (or an en passant capture).
int TB_probe_wdl(Pos* pos, int* success);
// DTZ: 0 draw, positive win, negative loss; 1 + plies to the next zeroing move, 101 + for
// results that the 50-move rule turns into draws.
int TB_probe_dtz(Pos* pos, int* success);
// DTM of a decided position (wdl its non-zero WDL value): VALUE_MATE - plies for a win,
// -VALUE_MATE + plies for a loss.
Value TB_probe_dtm(Pos* pos, int wdl, int* success);

// Building blocks for the root probes.
constexpr int WdlToDtz[5] = {-1, -101, 0, 101, 1};
int probe_wdl_table(Pos* pos, int* success);
int probe_dtz_table(Pos* pos, int wdl, int* success);  // success -1: the file holds the other side
int probe_ab(Pos* pos, int alpha, int beta, int* success);
Value probe_dtm_win(Pos* pos, int* success);
Value probe_dtm_loss(Pos* pos, int* success);
int probe_dtm_table(Pos* pos, int* success);
