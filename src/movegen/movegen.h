// Move generation by kind, the legal-move list, and perft.
#pragma once

#include "board/position.h"

// Each generator writes moves from `list` on and returns the end of what it wrote.
ScoredMove* generate_captures(const Pos* pos, ScoredMove* list);      // not in check
ScoredMove* generate_quiets(const Pos* pos, ScoredMove* list);        // not in check
ScoredMove* generate_non_evasions(const Pos* pos, ScoredMove* list);  // not in check
ScoredMove* generate_quiet_checks(const Pos* pos, ScoredMove* list);  // not in check
ScoredMove* generate_evasions(const Pos* pos, ScoredMove* list);      // in check
ScoredMove* generate_legal(const Pos* pos, ScoredMove* list);         // any position

// The number of legal moves (scratch: room for a move list, used when in check).
int count_legal(const Pos* pos, ScoredMove* scratch);

// Whether m, taken from outside the generators (the table, killers, counter moves), is one the
// generators could have written here; whether it leaves the king attacked is is_legal's test.
bool is_pseudo_legal(Pos* pos, Move m);

// Draws: here because the fifty-move rule needs a legal move to tell a draw from a mate.
bool is_draw(Pos* pos);
bool has_game_cycle(const Pos* pos, int ply);

// Leaf count of the legal move tree; prints one "move: count" line per root move.
uint64_t perft(Pos* pos, Depth depth);
uint64_t perft_helper(Pos* pos, Depth depth);
