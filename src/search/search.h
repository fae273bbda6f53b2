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

// What a finished search answered.
struct SearchResult {
  Move bestMove;    // MOVE_NONE when the position has no legal move
  Move ponderMove;  // MOVE_NONE when none is known
  Value score;      // of the best move, for the side to move
  Depth depth;      // the last iteration completed by the thread whose move was chosen
  uint64_t nodes;   // of all threads
};

// Runs a search of pos with the limits in Limits and returns its result once it has answered.
// Only for searches that end by themselves: an infinite search would wait for "stop".
SearchResult search_and_wait(Pos* pos);

// The running search as the command thread sees it. search_wait returns when the main thread
// has answered and sleeps (at once when no search runs); search_resume_main wakes a main
// thread that waits for "stop" or "ponderhit"; search_main_asleep tells whether it sleeps.
void search_wait();
void search_resume_main();
bool search_main_asleep();
