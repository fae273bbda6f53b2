// The search as its callers see it: starting a search and clearing its state between games.
#pragma once

#include "board/position.h"
#include "movegen/rootmoves.h"

// Clears the table, the histories and what the main thread keeps between searches. Returns
// false, clearing nothing, when it cannot yet: without a table or while a search runs.
bool search_clear();

// Starts a search of pos with the limits in Limits on the pool and returns at once; thread 0
// answers with "bestmove". With ponder set the search waits for "ponderhit" or "stop".
void start_thinking(Pos* pos, bool ponder);
