// Endgame tablebases: registry and probes of WDL, DTZ and DTM tables.
#pragma once

#include "board/position.h"

extern int TB_MaxCardinality;     // largest piece count of any registered WDL table
extern int TB_MaxCardinalityDTM;  // the same for DTM tables
extern int TB_Cardinality;        // probing limit of the search
extern int TB_CardinalityDTM;

void TB_init(const char* path);
void TB_release();
void TB_free();

// Probes: the value from the side to move's view and a success flag (0 = failed).
int TB_probe_wdl(Pos* pos, int* success);
int TB_probe_dtz(Pos* pos, int* success);
Value TB_probe_dtm(Pos* pos, int wdl, int* success);
