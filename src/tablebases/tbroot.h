// Tablebases at the root of a search: ranking and scoring the root moves, the probing limits
// of the search, and the extension of mate lines from distance-to-mate tables.
#pragma once

#include "board/position.h"

struct RootMove;
struct RootMoves;

// Fixed at the start of every search.
extern bool tbRootProbed;   // the root moves carry tablebase ranks and scores
extern bool tbRule50;       // results the fifty-move rule turns into draws count as draws
extern int tbMinProbeDepth;

// Sets the probing limits from the options and ranks the root moves when the root is in the
// tables (sorting them best first); otherwise every tbRank is 0.
void TB_root_setup(Pos* pos, RootMoves* rm);

int TB_root_probe_dtz(Pos* pos, RootMoves* rm);
int TB_root_probe_wdl(Pos* pos, RootMoves* rm);
int TB_root_probe_dtm(Pos* pos, RootMoves* rm);
void TB_expand_mate(Pos* pos, RootMove* move);
