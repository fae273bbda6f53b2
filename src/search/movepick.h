// Move ordering: the history statistics and the staged move picker.
#pragma once

#include "board/position.h"
#include "movegen/rootmoves.h"

// What the next call of next_move does (stored in the node's PlyRecord::stage).
enum PickerStage : uint8_t {
  STAGE_MAIN_TT,
  STAGE_CAPTURE_INIT,
  STAGE_GOOD_CAPTURES,
  STAGE_SECOND_KILLER,
  STAGE_COUNTER_MOVE,
  STAGE_QUIET_INIT,
  STAGE_QUIETS,
  STAGE_BAD_CAPTURES,
  STAGE_EVASION_TT,
  STAGE_EVASION_INIT,
  STAGE_EVASIONS,
  STAGE_QSEARCH_TT,
  STAGE_QCAPTURE_INIT,
  STAGE_QCAPTURES,
  STAGE_QCHECKS,
  STAGE_PROBCUT_TT,
  STAGE_PROBCUT_INIT,
  STAGE_PROBCUT,
};

constexpr int HISTORY_DIVISOR = 10692;     // move, capture and early-ply histories
constexpr int CM_HISTORY_DIVISOR = 29952;  // continuation histories

// Bonus for a statistic after a cutoff at depth d.
constexpr int history_bonus(Depth d) { return d > 13 ? 29 : 17 * d * d + 134 * d - 134; }
static_assert(history_bonus(1) == 17 && history_bonus(13) == 4481 && history_bonus(14) == 29);

// Bounded update: with |bonus| <= D the entry stays within [-D, D].
template <int D> inline void history_update(int16_t& entry, int bonus) {
  int e = entry;
  e += bonus - e * (bonus < 0 ? -bonus : bonus) / D;
  entry = int16_t(e);
}

// The capture-history entry of a capture or promotion: moved piece, destination and the type
// of the piece standing there (0 for en passant and quiet promotions).
inline int16_t& capture_history(const Pos* pos, Move m) {
  return pos->captureHistory[moved_piece(pos, m)][to_sq(m)][type_of(piece_on(pos, to_sq(m)))];
}

// The picker of the node pos->st: its list starts at the previous record's endMoves, and the
// children's lists at its own endMoves. The table move is used only if pseudo-legal.
void picker_init(Pos* pos, Move ttMove, Depth depth, int ply);
void picker_init_qsearch(Pos* pos, Move ttMove, Depth depth);
void picker_init_probcut(Pos* pos, Move ttMove, Value threshold);
// The next pseudo-legal move, MOVE_NONE when none is left. skipQuiets drops the quiet moves
// still to come, but not the killers and the counter move.
Move next_move(Pos* pos, bool skipQuiets);

// A quiet move that was best at ss: killers, histories, counter move.
void update_quiet_stats(Pos* pos, PlyRecord* ss, Move move, int bonus, Depth depth);
// The continuation histories of the move (pc, to) made at ss, as seen from the moves 1, 2, 4
// and 6 plies back (only 1 and 2 when the side to move at ss is in check).
void update_cm_stats(PlyRecord* ss, Piece pc, Square to, int bonus);

// The statistics update at the end of a node whose move loop tried a move: rewards bestMove
// (MOVE_NONE when every move failed low) and punishes the quiets and captures tried before
// it. After a fail low the previous move is rewarded instead, in non-PV nodes only from
// depth 3 on.
template <bool PvNode>
void update_node_stats(Pos* pos, PlyRecord* ss, Move bestMove, Value bestValue, Value beta,
                       Depth depth, const Move* quiets, int quietCount, const Move* captures,
                       int captureCount);
