// The staged move picker, the history statistics it reads and their updates after a node.
#include "search/movepick.h"

#include <algorithm>
#include <utility>

#include "board/psqt.h"
#include "movegen/movegen.h"

namespace {

// A good capture may lose up to GOOD_CAPTURE_SEE_SLACK / 1024 of its ordering value in
// material, so that captures that history rates well go early.
constexpr int GOOD_CAPTURE_SEE_SLACK = 69;
// Quiet moves rated below -QUIET_SORT_PER_DEPTH * depth stay unsorted at the end of the list.
constexpr int QUIET_SORT_PER_DEPTH = 3000;

// A node's list starts where the previous ply's list ends.
inline ScoredMove* list_start(const PlyRecord* ss) { return ss[-1].endMoves; }

// Moves the first entry of greatest value in [cur, end) to cur; later equal values never win,
// so equal scores go out in generation order.
inline ScoredMove* pick_best(ScoredMove* cur, ScoredMove* end) {
  ScoredMove* best = cur;
  for (ScoredMove* p = cur + 1; p < end; p++)
    if (p->value > best->value) best = p;
  std::swap(*best, *cur);
  return cur;
}

// Captures by the value of the victim, then by how such captures fared before.
void score_captures(const Pos* pos, ScoredMove* begin, ScoredMove* end) {
  for (ScoredMove* p = begin; p < end; p++) {
    Piece victim = piece_on(pos, to_sq(p->move));
    p->value = 6 * PieceValue[MG][victim] + capture_history(pos, p->move);
  }
}

void score_quiets(const Pos* pos, const PlyRecord* ss, ScoredMove* begin, ScoredMove* end) {
  const PieceToHistory& c1 = *ss[-1].followUpTable;
  const PieceToHistory& c2 = *ss[-2].followUpTable;
  const PieceToHistory& c4 = *ss[-4].followUpTable;
  const PieceToHistory& c6 = *ss[-6].followUpTable;
  const int16_t* history = pos->moveHistory[pos->sideToMove];
  // Near the root the early-ply history counts more the deeper the node.
  const int16_t* early = ss->pickerPly < 4 ? pos->earlyPlyHistory[ss->pickerPly] : nullptr;
  int earlyWeight = std::min(ss->pickerDepth / 3, 4);
  for (ScoredMove* p = begin; p < end; p++) {
    Move m = p->move;
    Piece pc = moved_piece(pos, m);
    Square to = to_sq(m);
    int v = history[from_to(m)] + 2 * (c1[pc][to] + c2[pc][to] + c4[pc][to]) + c6[pc][to];
    if (early) v += earlyWeight * early[from_to(m)];
    p->value = v;
  }
}

// Captures first, most valuable victim and least valuable attacker first; then the other
// evasions by their history.
void score_evasions(const Pos* pos, const PlyRecord* ss, ScoredMove* begin, ScoredMove* end) {
  const PieceToHistory& c1 = *ss[-1].followUpTable;
  const int16_t* history = pos->moveHistory[pos->sideToMove];
  for (ScoredMove* p = begin; p < end; p++) {
    Move m = p->move;
    Piece pc = moved_piece(pos, m);
    Square to = to_sq(m);
    if (is_capture(pos, m))
      p->value = PieceValue[MG][piece_on(pos, to)] - type_of(pc);
    else
      p->value = history[from_to(m)] + c1[pc][to] - (1 << 28);
  }
}

// Sorts the entries of value >= limit to the front in descending order, equal values in list
// order; the others stay behind them unsorted.
void partial_insertion_sort(ScoredMove* begin, ScoredMove* end, int limit) {
  if (begin == end) return;
  for (ScoredMove *sortedEnd = begin, *p = begin + 1; p < end; p++)
    if (p->value >= limit) {
      ScoredMove tmp = *p;
      *p = *++sortedEnd;
      ScoredMove* q = sortedEnd;
      for (; q != begin && (q - 1)->value < tmp.value; q--) *q = *(q - 1);
      *q = tmp;
    }
}

// A killer or counter move is tried on its own only as a quiet move of this position; a
// capture comes with the captures instead.
inline bool refutation_ok(Pos* pos, const PlyRecord* ss, Move m) {
  return m != MOVE_NONE && m != ss->tableMove && !is_capture(pos, m) && is_pseudo_legal(pos, m);
}

}  // namespace

void picker_init(Pos* pos, Move ttMove, Depth depth, int ply) {
  PlyRecord* ss = pos->st;
  ss->pickerDepth = depth;
  ss->pickerPly = uint8_t(ply);
  // Read for any previous move, also a null or missing one: the table entry is harmless then.
  Square prevSq = to_sq(ss[-1].currentMove);
  ss->counterMove = pos->counterMoveTable[piece_on(pos, prevSq)][prevSq];
  ss->pickerKillers[0] = ss->killers[0];
  ss->pickerKillers[1] = ss->killers[1];
  ss->tableMove = ttMove;
  ss->stage = checkers(pos) ? STAGE_EVASION_TT : STAGE_MAIN_TT;
  // A table move can come from another position (key collision or a torn entry).
  if (ttMove == MOVE_NONE || !is_pseudo_legal(pos, ttMove)) ss->stage++;
}

void picker_init_qsearch(Pos* pos, Move ttMove, Depth depth) {
  PlyRecord* ss = pos->st;
  ss->tableMove = ttMove;
  ss->pickerDepth = depth;
  ss->recaptureSquare = uint8_t(to_sq(ss[-1].currentMove));
  ss->stage = checkers(pos) ? STAGE_EVASION_TT : STAGE_QSEARCH_TT;
  if (ttMove == MOVE_NONE || !is_pseudo_legal(pos, ttMove) ||
      (depth <= DEPTH_QS_RECAPTURES && to_sq(ttMove) != ss->recaptureSquare))
    ss->stage++;
}

void picker_init_probcut(Pos* pos, Move ttMove, Value threshold) {
  PlyRecord* ss = pos->st;
  ss->tableMove = ttMove;
  ss->seeThreshold = threshold;
  ss->stage = STAGE_PROBCUT_TT;
  if (ttMove == MOVE_NONE || !is_pseudo_legal(pos, ttMove) || !is_capture(pos, ttMove) ||
      !see_test(pos, ttMove, threshold))
    ss->stage++;
}

Move next_move(Pos* pos, bool skipQuiets) {
  PlyRecord* ss = pos->st;
  ScoredMove* m;
  Move move;

  // Every case returns or sets the stage to go on with.
  for (;;) switch (ss->stage) {
      case STAGE_MAIN_TT:
      case STAGE_EVASION_TT:
      case STAGE_QSEARCH_TT:
      case STAGE_PROBCUT_TT:
        // Nothing generated yet: the children's lists start at this node's.
        ss->endMoves = list_start(ss);
        ss->stage++;
        return ss->tableMove;

      case STAGE_CAPTURE_INIT:
      case STAGE_QCAPTURE_INIT:
      case STAGE_PROBCUT_INIT:
        ss->cursor = ss->badCapturesEnd = list_start(ss);
        ss->endMoves = generate_captures(pos, ss->cursor);
        score_captures(pos, ss->cursor, ss->endMoves);
        ss->stage++;
        continue;

      case STAGE_GOOD_CAPTURES:
        while (ss->cursor < ss->endMoves) {
          m = pick_best(ss->cursor++, ss->endMoves);
          if (m->move == ss->tableMove) continue;
          // A capture that history rates well may lose a little material and still go early.
          if (see_test(pos, m->move, -GOOD_CAPTURE_SEE_SLACK * m->value / 1024)) return m->move;
          // Set aside over the entries already handed out, behind the earlier losers.
          *ss->badCapturesEnd++ = *m;
        }
        ss->stage = STAGE_SECOND_KILLER;
        move = ss->pickerKillers[0];
        if (refutation_ok(pos, ss, move)) return move;
        [[fallthrough]];

      case STAGE_SECOND_KILLER:
        ss->stage = STAGE_COUNTER_MOVE;
        move = ss->pickerKillers[1];
        if (refutation_ok(pos, ss, move)) return move;
        [[fallthrough]];

      case STAGE_COUNTER_MOVE:
        ss->stage = STAGE_QUIET_INIT;
        move = ss->counterMove;
        if (move != ss->pickerKillers[0] && move != ss->pickerKillers[1] &&
            refutation_ok(pos, ss, move))
          return move;
        [[fallthrough]];

      case STAGE_QUIET_INIT:
        if (!skipQuiets) {
          // The quiets overwrite the captures already handed out, not the losing ones.
          ss->cursor = ss->badCapturesEnd;
          ss->endMoves = generate_quiets(pos, ss->cursor);
          score_quiets(pos, ss, ss->cursor, ss->endMoves);
          partial_insertion_sort(ss->cursor, ss->endMoves, -QUIET_SORT_PER_DEPTH * ss->pickerDepth);
        }
        ss->stage = STAGE_QUIETS;
        [[fallthrough]];

      case STAGE_QUIETS:
        if (!skipQuiets)
          while (ss->cursor < ss->endMoves) {
            move = (ss->cursor++)->move;
            if (move != ss->tableMove && move != ss->pickerKillers[0] &&
                move != ss->pickerKillers[1] && move != ss->counterMove)
              return move;
          }
        ss->stage = STAGE_BAD_CAPTURES;
        ss->cursor = list_start(ss);
        [[fallthrough]];

      case STAGE_BAD_CAPTURES:
        if (ss->cursor < ss->badCapturesEnd) return (ss->cursor++)->move;
        return MOVE_NONE;

      case STAGE_EVASION_INIT:
        ss->cursor = list_start(ss);
        ss->endMoves = generate_evasions(pos, ss->cursor);
        score_evasions(pos, ss, ss->cursor, ss->endMoves);
        ss->stage = STAGE_EVASIONS;
        [[fallthrough]];

      case STAGE_EVASIONS:
        while (ss->cursor < ss->endMoves) {
          m = pick_best(ss->cursor++, ss->endMoves);
          if (m->move != ss->tableMove) return m->move;
        }
        return MOVE_NONE;

      case STAGE_QCAPTURES:
        while (ss->cursor < ss->endMoves) {
          m = pick_best(ss->cursor++, ss->endMoves);
          if (m->move == ss->tableMove) continue;
          // Deep in the quiescence search only recaptures are worth it.
          if (ss->pickerDepth > DEPTH_QS_RECAPTURES || to_sq(m->move) == ss->recaptureSquare)
            return m->move;
        }
        if (ss->pickerDepth < DEPTH_QS_CHECKS) return MOVE_NONE;
        ss->cursor = list_start(ss);
        ss->endMoves = generate_quiet_checks(pos, ss->cursor);
        ss->stage = STAGE_QCHECKS;
        [[fallthrough]];

      case STAGE_QCHECKS:
        while (ss->cursor < ss->endMoves) {
          move = (ss->cursor++)->move;
          if (move != ss->tableMove) return move;
        }
        return MOVE_NONE;

      case STAGE_PROBCUT:
        while (ss->cursor < ss->endMoves) {
          m = pick_best(ss->cursor++, ss->endMoves);
          if (m->move != ss->tableMove && see_test(pos, m->move, ss->seeThreshold)) return m->move;
        }
        return MOVE_NONE;

      default:
        return MOVE_NONE;
    }
}

// Statistics ---------------------------------------------------------------------------------

void update_cm_stats(PlyRecord* ss, Piece pc, Square to, int bonus) {
  // In check the moves further back say little about the evasion.
  int plies = ss->checkersBB ? 2 : 6;
  for (int k : {1, 2, 4, 6}) {
    if (k > plies) break;
    if (move_is_ok(ss[-k].currentMove))
      history_update<CM_HISTORY_DIVISOR>((*ss[-k].followUpTable)[pc][to], bonus);
  }
}

void update_quiet_stats(Pos* pos, PlyRecord* ss, Move move, int bonus, Depth depth) {
  if (ss->killers[0] != move) {
    ss->killers[1] = ss->killers[0];
    ss->killers[0] = move;
  }
  Color us = pos->sideToMove;
  Square from = from_sq(move), to = to_sq(move);
  Piece pc = moved_piece(pos, move);
  history_update<HISTORY_DIVISOR>(pos->moveHistory[us][from_to(move)], bonus);
  update_cm_stats(ss, pc, to, bonus);
  // Moving straight back is rarely good after a move that worked; pawns cannot.
  if (type_of(pc) != PAWN)
    history_update<HISTORY_DIVISOR>(pos->moveHistory[us][to * 64 + from], -bonus);
  Move prev = ss[-1].currentMove;
  if (move_is_ok(prev)) pos->counterMoveTable[piece_on(pos, to_sq(prev))][to_sq(prev)] = move;
  if (depth >= 12 && ss->ply < 4)
    history_update<HISTORY_DIVISOR>(pos->earlyPlyHistory[ss->ply][from_to(move)],
                                    history_bonus(depth - 7));
}

template <bool PvNode>
void update_node_stats(Pos* pos, PlyRecord* ss, Move bestMove, Value bestValue, Value beta,
                       Depth depth, const Move* quiets, int quietCount, const Move* captures,
                       int captureCount) {
  Square prevSq = to_sq(ss[-1].currentMove);
  bool quietArrival = !ss->capturedPiece;  // the move that led here captured nothing

  if (bestMove == MOVE_NONE) {
    // Every move failed low: the opponent's previous move was good.
    if ((PvNode || depth >= 3) && quietArrival)
      update_cm_stats(ss - 1, piece_on(pos, prevSq), prevSq, history_bonus(depth));
    return;
  }

  int bonus1 = history_bonus(depth + 1);
  if (!is_capture_or_promotion(pos, bestMove)) {
    int bonus2 = bestValue > beta + PawnValueMg ? bonus1 : history_bonus(depth);
    update_quiet_stats(pos, ss, bestMove, bonus2, depth);
    int16_t* history = pos->moveHistory[pos->sideToMove];
    for (int i = 0; i < quietCount; i++) {
      history_update<HISTORY_DIVISOR>(history[from_to(quiets[i])], -bonus2);
      update_cm_stats(ss, moved_piece(pos, quiets[i]), to_sq(quiets[i]), -bonus2);
    }
  } else
    history_update<HISTORY_DIVISOR>(capture_history(pos, bestMove), bonus1);

  for (int i = 0; i < captureCount; i++)
    history_update<HISTORY_DIVISOR>(capture_history(pos, captures[i]), -bonus1);

  // The previous move was refuted early, although it was tried first or was a killer.
  if ((ss[-1].moveCount == 1 || ss[-1].currentMove == ss[-1].killers[0]) && quietArrival)
    update_cm_stats(ss - 1, piece_on(pos, prevSq), prevSq, -bonus1);
}

template void update_node_stats<true>(Pos*, PlyRecord*, Move, Value, Value, Depth, const Move*, int,
                                      const Move*, int);
template void update_node_stats<false>(Pos*, PlyRecord*, Move, Value, Value, Depth, const Move*,
                                       int, const Move*, int);
