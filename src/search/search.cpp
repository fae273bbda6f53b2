// The main search and the quiescence search, the reduction table and clearing between games.
#include "search/search.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "board/psqt.h"
#include "eval/evaluate.h"
#include "movegen/movegen.h"
#include "search/limits.h"
#include "search/movepick.h"
#include "search/search_internal.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "tablebases/tbprobe.h"
#include "tablebases/tbroot.h"

int reductionTable[256];

void search_init() {
  // More threads reduce a little more: each one has less of the tree to itself.
  int threads = Threads.threadCount > 0 ? Threads.threadCount : 1;
  double factor = 22.0 + std::log(double(threads));
  reductionTable[0] = 0;
  for (int i = 1; i < 256; i++) reductionTable[i] = int(factor * std::log(double(i)));
}

namespace {

// Whether the main thread is busy with a search right now (not merely not yet found asleep).
bool search_running() {
  if (!Threads.searching || Threads.threadCount == 0) return false;
  SearchThread* main = Threads.threadList[0];
  std::lock_guard lock(main->mutex);
  return main->action != ACTION_SLEEP;
}

}  // namespace

bool search_clear() {
  // Without a table, or while the threads still use their tables, the clear has to wait.
  if (!TT.table || search_running()) return false;
  Time.availableNodes = 0;
  tt_clear();
  for (int i = 0; i < numCmhTables; i++)
    if (cmhTables[i]) cmh_table_reset(cmhTables[i]);
  for (int i = 0; i < Threads.threadCount; i++) {
    SearchThread* th = Threads.threadList[i];
    thread_clear_histories(th);
    // The node count to the next limit check starts afresh too: carried over, it would make
    // where a node limit stops the next search depend on the searches before.
    th->resetCheckCounter.store(false, std::memory_order_relaxed);
    th->checkCountdown = 0;
  }
  TB_release();
  mainThread.previousSearchScore = VALUE_INFINITE;
  mainThread.previousTimeReduction = 1.0;
  return true;
}

// ---------------------------------------------------------------------------------------
// The main search and the quiescence search. One body each, specialised by node type (and,
// for the quiescence search, by whether the side to move is in check).

namespace {

enum NodeType { NonPV, PV };

template <NodeType NT> constexpr bool is_node_type = NT == PV || NT == NonPV;

// Margins and reduction constants of the search, in one place.
constexpr Value RAZOR_MARGIN = 510;
constexpr Value FUTILITY_MARGIN = 223;
constexpr int NULL_HISTORY_LIMIT = 22976;
constexpr int NULL_DEPTH_MARGIN = 30, NULL_IMPROVING_MARGIN = 28, NULL_PV_MARGIN = 84;
constexpr int NULL_BASE_MARGIN = 182;
constexpr int NULL_VERIFY_DEPTH = 13;
constexpr Value PROBCUT_MARGIN = 176, PROBCUT_IMPROVING = 49;
constexpr Value NULL_MOVE_EVAL_TEMPO = 56;  // static eval after a null move: 56 - parent's
constexpr Value CAPTURE_FUTILITY_BASE = 169, CAPTURE_FUTILITY_PER_DEPTH = 244;
constexpr int CAPTURE_SEE_PER_DEPTH = 221;
constexpr Value QUIET_FUTILITY_BASE = 283, QUIET_FUTILITY_PER_DEPTH = 170;
constexpr int QUIET_FUTILITY_HISTORY = 27376;
constexpr int HISTORY_SCORE_OFFSET = 5287, HISTORY_SCORE_DIVISOR = 14884;
constexpr int LMR_CAPTURE_MARGIN = 213;
constexpr uint64_t TT_HIT_AVERAGE_LOW = 427 * 4096, TT_HIT_AVERAGE_HIGH = 509 * 4096;
constexpr Value QS_FUTILITY_MARGIN = 145;
constexpr Value TB_WIN_SCORE = VALUE_MATE_IN_MAX_PLY - 1;  // 31753, less the ply of the node
constexpr Depth EARLY_PLY_MIN_DEPTH = 13;  // early-ply history from deep PV nodes of plies 1-4
constexpr int EARLY_PLY_LAST = 4;
constexpr int TT_CUTOFF_RULE50_LIMIT = 90;  // beyond it a stored score may not hold
constexpr Depth TB_STORE_DEPTH_BONUS = 6;
constexpr Depth FUTILITY_MAX_DEPTH = 8;
constexpr int NULL_R_BASE = 817, NULL_R_PER_DEPTH = 71, NULL_R_DIVISOR = 213;
constexpr int NULL_R_EVAL_DIVISOR = 192, NULL_R_EVAL_MAX = 3;
constexpr Depth PROBCUT_MIN_DEPTH = 5, PROBCUT_REDUCTION = 4, PROBCUT_TT_DEPTH_SLACK = 3;
constexpr Depth IIR_MIN_DEPTH = 6, IIR_REDUCTION = 2;
constexpr int BREADCRUMB_LAST_PLY = 7;
constexpr Depth SINGULAR_MIN_DEPTH = 7, SINGULAR_TT_DEPTH_SLACK = 3;
// The singular margin is (4 + formerPv) / 2 per ply of depth; a node that was on a PV
// searches its alternatives 3/2 plies deeper.
constexpr int SINGULAR_MARGIN = 4, SINGULAR_FORMER_PV_DEPTH = 3;
constexpr int PROBCUT_TRIES_CUT_NODE = 4, PROBCUT_TRIES = 2;  // captures tried before giving up
constexpr Depth LMR_MIN_DEPTH = 3;
constexpr int LATE_IRREVERSIBLE_RULE50 = 80;
constexpr int QUIETS_TRIED_MAX = 64, CAPTURES_TRIED_MAX = 32;
// Late-move reduction adjustments: a parent that tried many moves, an early move of a shallow
// cut node, and a capture late in a shallow node.
constexpr int LMR_BUSY_PARENT_MOVES = 13;
constexpr Depth LMR_CUT_NODE_MAX_DEPTH = 10;
constexpr int LMR_CUT_NODE_EARLY_MOVES = 2;
constexpr Depth LMR_LATE_CAPTURE_MAX_DEPTH = 8;
constexpr int LMR_LATE_CAPTURE_MOVES = 2;
// Thresholds of the history score (historyScore) of this move and of the parent's move: a
// move rated well after a parent move rated badly is reduced less, and the other way round.
constexpr int HISTORY_RISING_SCORE = -106, HISTORY_RISING_PARENT = -104;
constexpr int HISTORY_FALLING_PARENT = -119, HISTORY_FALLING_SCORE = -140;

// Multiplier and increment of Knuth's MMIX generator: they make the key of a search with an
// excluded move independent of the key of the full search of the same position.
constexpr Key EXCLUSION_MUL = 0x5851F42D4C957F2DULL, EXCLUSION_ADD = 0x14057B7EF767814FULL;


inline int futility_move_count(bool improving, Depth depth) {
  return improving ? 3 + depth * depth : (3 + depth * depth) / 2;
}

inline PieceToHistory* base_followup(const Pos* pos) {
  return &pos->counterMoveHistory[0][0][0][0];
}

// The PV of a node: its move followed by the child's line.
inline void update_pv(Move* pv, Move move, const Move* childPv) {
  *pv++ = move;
  if (childPv)
    while (*childPv != MOVE_NONE) *pv++ = *childPv++;
  *pv = MOVE_NONE;
}

inline void prefetch_cluster(Key key) { __builtin_prefetch(tt_cluster(key)); }

inline void add_tb_hit(Pos* pos) {
  std::atomic_ref<uint64_t>(pos->tbHits).store(pos->tbHits + 1, std::memory_order_relaxed);
}

inline bool stop_requested() { return Threads.stop.load(std::memory_order_acquire); }

template <NodeType NT, bool InCheck>
Value qsearch(Pos* pos, PlyRecord* ss, Value alpha, Value beta, Depth depth);

template <NodeType NT>
Value search(Pos* pos, PlyRecord* ss, Value alpha, Value beta, Depth depth, bool cutNode);

// Enters the quiescence search of the node type, in the variant the position needs.
template <NodeType NT>
inline Value qsearch_any(Pos* pos, PlyRecord* ss, Value alpha, Value beta, Depth depth,
                         bool inCheck) {
  return inCheck ? qsearch<NT, true>(pos, ss, alpha, beta, depth)
                 : qsearch<NT, false>(pos, ss, alpha, beta, depth);
}

template <NodeType NT>
Value search(Pos* pos, PlyRecord* ss, Value alpha, Value beta, Depth depth, bool cutNode) {
  static_assert(is_node_type<NT>, "a node is a PV or a non-PV node");
  constexpr bool PvNode = NT == PV;
  const bool rootNode = PvNode && ss->ply == 0;
  assert(-VALUE_INFINITE <= alpha && alpha < beta && beta <= VALUE_INFINITE);
  assert(PvNode || alpha == beta - 1);
  assert(!(PvNode && cutNode));
  assert(ss == pos->st && ss->ply < MAX_PLY + 1);

  // 1. Upcoming repetition: if a move leads back to a position of the line, the side to move
  // can at least draw, so a window below the draw score can be raised at once.
  if (!rootNode && alpha < VALUE_DRAW && ss->pliesFromNull >= 3 && has_game_cycle(pos, ss->ply)) {
    alpha = draw_score(pos);
    if (alpha >= beta) return alpha;
  }

  // 2. At the horizon the quiescence search resolves the captures.
  if (depth <= 0) return qsearch_any<NT>(pos, ss, alpha, beta, 0, ss->checkersBB != 0);
  assert(depth < 256);

  // 3-5. Node set-up, the time check, the selective depth.
  const bool inCheck = ss->checkersBB != 0;
  const Color us = pos->sideToMove;
  const int ply = ss->ply;
  ss->moveCount = 0;
  Value bestValue = -VALUE_INFINITE, maxValue = VALUE_INFINITE;
  check_time(pos);
  if constexpr (PvNode)
    if (pos->selDepth < ply) pos->selDepth = ply;

  // 6. Stop, draw and ply limit; then mate-distance pruning: no line from here can beat a
  // mate already found nearer the root.
  if (!rootNode) {
    if (stop_requested() || is_draw(pos) || ply >= MAX_PLY)
      return ply >= MAX_PLY && !inCheck ? evaluate(pos) : draw_score(pos);
    alpha = std::max(mated_in(ply), alpha);
    beta = std::min(mate_in(ply + 1), beta);
    if (alpha >= beta) return alpha;
  }

  // 7. Fields the children expect empty.
  (ss + 1)->onPvPath = false;
  (ss + 1)->excludedMove = MOVE_NONE;
  (ss + 2)->killers[0] = (ss + 2)->killers[1] = MOVE_NONE;
  (ss + (rootNode ? 4 : 2))->historyScore = 0;
  const Move prevMove = (ss - 1)->currentMove;
  const Square prevSq = to_sq(prevMove);
  const bool priorCapture = captured_piece(pos) != NO_PIECE;

  // 8. Table probe. A search that leaves a move out has a key of its own.
  const Move excludedMove = ss->excludedMove;
  const Key key = excludedMove ? ss->key ^ (Key(excludedMove) * EXCLUSION_MUL + EXCLUSION_ADD)
                               : ss->key;
  bool ttHit;
  TTEntry* tte = tt_probe(key, &ttHit);
  const Value ttValue = ttHit ? value_from_tt(tte_value(tte), ply, ss->rule50) : VALUE_NONE;
  const Move ttMove = rootNode ? pos->rootMoves->move[pos->pvIndex].pv[0]
                      : ttHit  ? tte_move(tte)
                               : MOVE_NONE;

  // 9. The PV flag: set on PV nodes, inherited from the table elsewhere.
  if (!excludedMove) ss->onPvPath = PvNode || (ttHit && tte_is_pv(tte));

  // 10. Early-ply history: reward the quiet move that led to a deep node on the PV.
  if (depth >= EARLY_PLY_MIN_DEPTH && ss->onPvPath && ply >= 1 && ply <= EARLY_PLY_LAST &&
      !priorCapture && move_is_ok(prevMove))
    history_update<HISTORY_DIVISOR>(pos->earlyPlyHistory[ply - 1][from_to(prevMove)],
                                    history_bonus(depth - 5));

  // 11. How often the table answers lately: a busy table makes reductions safer.
  pos->tableHitAverage =
      pos->tableHitAverage * (TT_HIT_AVERAGE_WINDOW - 1) / TT_HIT_AVERAGE_WINDOW + 1024 * ttHit;

  // 12. Table cutoff in non-PV nodes, with the statistics the cut move earns.
  if (!PvNode && ttHit && ttValue != VALUE_NONE && tte_depth(tte) >= depth &&
      (tte_bound(tte) & (ttValue >= beta ? BOUND_LOWER : BOUND_UPPER))) {
    if (ttMove) {
      if (ttValue >= beta) {
        if (!is_capture_or_promotion(pos, ttMove))
          update_quiet_stats(pos, ss, ttMove, history_bonus(depth), depth);
        // The previous ply's early quiet move did not refute this position.
        if ((ss - 1)->moveCount <= 2 && !priorCapture)
          update_cm_stats(ss - 1, piece_on(pos, prevSq), prevSq, -history_bonus(depth + 1));
      } else if (!is_capture_or_promotion(pos, ttMove)) {
        int penalty = -history_bonus(depth);
        history_update<HISTORY_DIVISOR>(pos->moveHistory[us][from_to(ttMove)], penalty);
        update_cm_stats(ss, moved_piece(pos, ttMove), to_sq(ttMove), penalty);
      }
    }
    // Near the fifty-move limit a stored score may no longer hold.
    if (ss->rule50 < TT_CUTOFF_RULE50_LIMIT) return ttValue;
  }

  // 13. Tablebase probe.
  if (!rootNode && TB_Cardinality) {
    int pieceCount = popcount(pieces(pos));
    if (pieceCount <= TB_Cardinality && (pieceCount < TB_Cardinality || depth >= tbMinProbeDepth) &&
        ss->rule50 == 0 && !castling_rights(pos)) {
      int ok;
      int wdl = TB_probe_wdl(pos, &ok);
      if (ok) {
        add_tb_hit(pos);
        int ds = tbRule50 ? 1 : 0;
        Value value;
        int bound;
        if (wdl < -ds) {
          value = -(TB_WIN_SCORE - ply);
          bound = BOUND_UPPER;
        } else if (wdl > ds) {
          value = TB_WIN_SCORE - ply;
          bound = BOUND_LOWER;
        } else {
          value = 2 * wdl * ds;
          bound = BOUND_EXACT;
        }
        if (bound == BOUND_EXACT || (bound == BOUND_LOWER ? value >= beta : value <= alpha)) {
          tt_store(tte, key, value_to_tt(value, ply), ss->onPvPath, bound,
                   std::min(depth + TB_STORE_DEPTH_BONUS, MAX_PLY - 1), MOVE_NONE, VALUE_NONE);
          return value;
        }
        if (TB_CardinalityDTM >= pieceCount) {
          Value dtm = TB_probe_dtm(pos, wdl, &ok);
          if (ok) {
            value = wdl > 0 ? dtm - ply : dtm + ply;
            tt_store_dtm(tte, key, value_to_tt(value, ply), ss->onPvPath, depth);
            return value;
          }
        }
        if (PvNode) {
          if (bound == BOUND_LOWER) {
            bestValue = value;
            alpha = std::max(alpha, value);
          } else
            maxValue = value;
        }
      }
    }
  }

  // 14. Static evaluation, cached in the table entry.
  Value eval;
  bool improving;
  if (inCheck) {
    ss->staticEval = eval = VALUE_NONE;
    improving = false;
    goto moves_loop;
  }
  if (ttHit) {
    eval = tte_eval(tte);
    if (eval == VALUE_NONE) eval = evaluate(pos);
    ss->staticEval = eval;
    if (eval == 0) eval = draw_score(pos);
    // The stored score is a better guess where its bound allows.
    if (ttValue != VALUE_NONE && (tte_bound(tte) & (ttValue > eval ? BOUND_LOWER : BOUND_UPPER)))
      eval = ttValue;
  } else {
    eval = prevMove == MOVE_NULL ? NULL_MOVE_EVAL_TEMPO - (ss - 1)->staticEval : evaluate(pos);
    ss->staticEval = eval;
    tt_store(tte, key, VALUE_NONE, ss->onPvPath, BOUND_NONE, DEPTH_NONE, MOVE_NONE, eval);
  }

  // 15. Razoring: one ply from the horizon and far below alpha, only a capture can help.
  if (!rootNode && depth == 1 && eval <= alpha - RAZOR_MARGIN)
    return qsearch<NT, false>(pos, ss, alpha, beta, 0);

  // 16. Whether the position got better than two plies ago.
  improving = (ss - 2)->staticEval == VALUE_NONE
                  ? ss->staticEval > (ss - 4)->staticEval || (ss - 4)->staticEval == VALUE_NONE
                  : ss->staticEval > (ss - 2)->staticEval;

  if constexpr (!PvNode) {
    // 17. Futility pruning: far enough above beta, a shallow search will not fall below it.
    if (depth < FUTILITY_MAX_DEPTH && eval < VALUE_KNOWN_WIN &&
        eval - FUTILITY_MARGIN * (depth - improving) >= beta)
      return eval;

    // 18. Null move: if passing still fails high, a real move would too. Not with pawns
    // only, where passing is often the best move (zugzwang).
    if (prevMove != MOVE_NULL && eval >= beta && eval >= ss->staticEval &&
        (ss - 1)->historyScore <= NULL_HISTORY_LIMIT && !excludedMove &&
        ss->staticEval >= beta - NULL_DEPTH_MARGIN * depth - NULL_IMPROVING_MARGIN * improving +
                              NULL_PV_MARGIN * ss->onPvPath + NULL_BASE_MARGIN &&
        non_pawn_material_c(pos, us) && (ply >= pos->nullMoveMinPly || us != pos->nullMoveColor)) {
      Depth R = (NULL_R_BASE + NULL_R_PER_DEPTH * depth) / NULL_R_DIVISOR +
                std::min((eval - beta) / NULL_R_EVAL_DIVISOR, NULL_R_EVAL_MAX);
      ss->currentMove = MOVE_NULL;
      ss->followUpTable = base_followup(pos);
      ss->endMoves = (ss - 1)->endMoves;
      do_null_move(pos);
      prefetch_cluster(pos->st->key);
      Value nullValue = -search<NonPV>(pos, ss + 1, -beta, -beta + 1, depth - R, !cutNode);
      undo_null_move(pos);

      if (nullValue >= beta) {
        // A mate found by passing is not proven.
        if (nullValue >= VALUE_TB_WIN_IN_MAX_PLY) nullValue = beta;
        if (pos->nullMoveMinPly || (depth < NULL_VERIFY_DEPTH && std::abs(beta) < VALUE_KNOWN_WIN))
          return nullValue;
        // Deep down, verify with null moves off for this side for a while.
        pos->nullMoveMinPly = ply + 3 * (depth - R) / 4;
        pos->nullMoveColor = uint8_t(us);
        Value v = search<NonPV>(pos, ss, beta - 1, beta, depth - R, false);
        pos->nullMoveMinPly = 0;
        if (v >= beta) return nullValue;
      }
    }

    // 19. ProbCut: a good capture whose shallow search beats beta by a margin makes the
    // full search very likely to fail high too.
    if (depth >= PROBCUT_MIN_DEPTH && std::abs(beta) < VALUE_TB_WIN_IN_MAX_PLY) {
      Value probCutBeta = beta + PROBCUT_MARGIN - PROBCUT_IMPROVING * improving;
      bool deep = ttHit && tte_depth(tte) >= depth - PROBCUT_TT_DEPTH_SLACK &&
                  ttValue != VALUE_NONE;
      if (deep && ttValue >= probCutBeta && ttMove && is_capture_or_promotion(pos, ttMove))
        return probCutBeta;
      if (!(deep && ttValue < probCutBeta)) {
        picker_init_probcut(pos, ttMove, probCutBeta - ss->staticEval);
        int limit = cutNode ? PROBCUT_TRIES_CUT_NODE : PROBCUT_TRIES;
        bool savedPv = ss->onPvPath;
        ss->onPvPath = false;
        Move move;
        while (limit > 0 && (move = next_move(pos, false)) != MOVE_NONE) {
          if (move == excludedMove || !is_legal(pos, move)) continue;
          bool capture = is_capture_or_promotion(pos, move);
          Piece moved = moved_piece(pos, move);
          ss->currentMove = move;
          ss->followUpTable = &pos->counterMoveHistory[0][capture][moved][to_sq(move)];
          bool givesCheck = gives_check(pos, ss, move);
          do_move(pos, move, givesCheck);
          evaluate_prefetch(pos);
          Value value =
              -qsearch_any<NonPV>(pos, ss + 1, -probCutBeta, -probCutBeta + 1, 0, givesCheck);
          limit--;
          if (value >= probCutBeta)
            value = -search<NonPV>(pos, ss + 1, -probCutBeta, -probCutBeta + 1,
                                   depth - PROBCUT_REDUCTION, !cutNode);
          undo_move(pos, move);
          if (value >= probCutBeta) {
            if (!deep)
              tt_store(tte, key, value_to_tt(value, ply), savedPv, BOUND_LOWER,
                       depth - PROBCUT_TT_DEPTH_SLACK, move, ss->staticEval);
            return value;
          }
        }
        ss->onPvPath = savedPv;
      }
    }
  }

  // 20. A PV node the table knows nothing of is searched shallower first (internal
  // iterative reduction): the next iteration finds it in the table.
  if (PvNode && !ttMove && depth >= IIR_MIN_DEPTH) depth -= IIR_REDUCTION;

moves_loop:
  // The move loop. Continuation histories of the moves 1, 2, 4 and 6 plies up.
  const PieceToHistory& c1 = *(ss - 1)->followUpTable;
  const PieceToHistory& c2 = *(ss - 2)->followUpTable;
  const PieceToHistory& c4 = *(ss - 4)->followUpTable;
  const PieceToHistory& c6 = *(ss - 6)->followUpTable;

  picker_init(pos, ttMove, depth, ply);
  const bool ttCapture = ttMove && is_capture_or_promotion(pos, ttMove);

  // Another thread searching this position right now: reduce a little more and let it work.
  const BreadcrumbGuard crumb =
      ply <= BREADCRUMB_LAST_PLY ? BreadcrumbGuard(&breadcrumbs[key & 1023], key, pos->threadIndex)
                                 : BreadcrumbGuard();

  int moveCount = 0, quietCount = 0, captureCount = 0;
  bool moveCountPruning = false, singularQuietLMR = false;
  const bool formerPv = !PvNode && ss->onPvPath;
  Move bestMove = MOVE_NONE;
  Move quietsTried[QUIETS_TRIED_MAX], capturesTried[CAPTURES_TRIED_MAX];
  Move pv[MAX_PLY + 1];
  Value value = bestValue;

  Move move;
  while ((move = next_move(pos, moveCountPruning)) != MOVE_NONE) {
    // The picker hands out the table move only when it fits the position.
    assert(move != ttMove || is_pseudo_legal(pos, move));
    // 1. Moves that this node does not search.
    if (move == excludedMove) continue;
    if (rootNode) {
      bool listed = false;
      for (int i = pos->pvIndex; i < pos->pvLast && !listed; i++)
        listed = pos->rootMoves->move[i].pv[0] == move;
      if (!listed) continue;
    }
    if (!is_legal(pos, move)) continue;

    // 2-4. Count the move; at the root of a long search the main thread announces it; a PV
    // child starts without a line until it is searched as a PV node.
    ss->moveCount = ++moveCount;
    if (rootNode && pos->threadIndex == 0 && time_elapsed() > VERBOSE_AFTER_MS)
      searchReporter->current_move(depth, move, moveCount + pos->pvIndex, pos->chess960);
    if constexpr (PvNode) (ss + 1)->pv = nullptr;

    // 5. What the move does: capture or promotion, the piece that moves, check.
    const bool capture = is_capture_or_promotion(pos, move);
    const Piece moved = moved_piece(pos, move);
    const Square to = to_sq(move);
    const bool givesCheck = gives_check(pos, ss, move);

    // 6. Shallow-depth pruning, never while only losing lines are known.
    if (!rootNode && bestValue > VALUE_TB_LOSS_IN_MAX_PLY && non_pawn_material_c(pos, us)) {
      moveCountPruning = moveCount >= futility_move_count(improving, depth);
      int lmrDepth = std::max(depth - 1 - reduction(improving, depth, moveCount), 0);
      if (capture || givesCheck) {
        PieceType victim = type_of(piece_on(pos, to));
        // 6.3.1 Captures with bad history at the horizon.
        if (!givesCheck && lmrDepth == 0 && pos->captureHistory[moved][to][victim] < 0) continue;
        // 6.3.2 Futility for captures: even winning the piece stays below alpha.
        if (!givesCheck && lmrDepth <= 5 && !(PvNode && std::abs(bestValue) < 2) && !inCheck &&
            PieceValue[MG][type_of(moved)] >= PieceValue[MG][victim] &&
            ss->staticEval + CAPTURE_FUTILITY_BASE + CAPTURE_FUTILITY_PER_DEPTH * lmrDepth +
                    PieceValue[MG][victim] <=
                alpha)
          continue;
        // 6.3.3 Captures and checks that lose too much material.
        if (!see_test(pos, move, -CAPTURE_SEE_PER_DEPTH * depth)) continue;
      } else {
        // 6.4.1 Quiet moves with bad continuation history.
        if (lmrDepth < 4 + ((ss - 1)->historyScore > 0 || (ss - 1)->moveCount == 1) &&
            c1[moved][to] < 0 && c2[moved][to] < 0)
          continue;
        // 6.4.2 Futility for quiet moves.
        if (lmrDepth <= 6 && !inCheck &&
            ss->staticEval + QUIET_FUTILITY_BASE + QUIET_FUTILITY_PER_DEPTH * lmrDepth <= alpha &&
            c1[moved][to] + c2[moved][to] + c4[moved][to] + c6[moved][to] / 2 <
                QUIET_FUTILITY_HISTORY)
          continue;
        // 6.4.3 Quiet moves that lose material.
        if (!see_test(pos, move, lmrDepth * lmrDepth * (std::min(lmrDepth, 18) - 29))) continue;
      }
    }

    // 7. Extensions.
    int ext = 0;
    if (depth >= SINGULAR_MIN_DEPTH && move == ttMove && !rootNode && !excludedMove &&
        std::abs(ttValue) < VALUE_KNOWN_WIN && (tte_bound(tte) & BOUND_LOWER) &&
        tte_depth(tte) >= depth - SINGULAR_TT_DEPTH_SLACK) {
      // 7.1 Singular extension: the table move is much better than every other move.
      Value singularBeta = ttValue - ((SINGULAR_MARGIN + formerPv) * depth) / 2;
      Depth singularDepth = (depth - 1 + SINGULAR_FORMER_PV_DEPTH * formerPv) / 2;
      Move savedCounter = ss->counterMove;
      Move savedKillers[2] = {ss->pickerKillers[0], ss->pickerKillers[1]};
      ss->excludedMove = move;
      Value v = search<NonPV>(pos, ss, singularBeta - 1, singularBeta, singularDepth,
                              PvNode ? false : cutNode);
      ss->excludedMove = MOVE_NONE;
      if (v < singularBeta) {
        ext = 1;
        singularQuietLMR = !ttCapture;
      } else if (singularBeta >= beta) {
        // Multi-cut: even without the table move the node fails high.
        return singularBeta;
      } else if (ttValue >= beta) {
        ss->excludedMove = move;
        v = search<NonPV>(pos, ss, beta - 1, beta, (depth + 3) / 2, PvNode ? false : cutNode);
        ss->excludedMove = MOVE_NONE;
        if (v >= beta) return beta;
      }
      // The verification searches ran on this record: set the picker back to just after the
      // table move, which is the move being searched.
      picker_init(pos, ttMove, depth, ply);
      ss->stage++;
      ss->counterMove = savedCounter;
      ss->pickerKillers[0] = savedKillers[0];
      ss->pickerKillers[1] = savedKillers[1];
    } else if (givesCheck && ((blockers_for_king(pos, us ^ 1) & sq_bb(from_sq(move))) ||
                              see_test(pos, move, 0))) {
      // 7.2 Check extension for discovered checks and checks that do not lose material.
      ext = 1;
    } else if (priorCapture && PieceValue[EG][captured_piece(pos)] > PawnValueEg &&
               non_pawn_material(pos) <= 2 * RookValueMg) {
      // 7.3 Last-capture extension: recapture sequences into the endgame decide it.
      ext = 1;
    }
    // 7.4 Castling extension while the king's side of the board is still thin.
    if (type_of_move(move) == CASTLING &&
        popcount(pieces_c(pos, us) & ~pieces_p(pos, PAWN) &
                 ((to & 3) ? FileEBB | FileFBB | FileGBB | FileHBB
                           : FileABB | FileBBB | FileCBB | FileDBB)) < 3)
      ext = 1;
    // 7.5 Late irreversible extension: near the fifty-move limit a capture or pawn move
    // changes the result.
    if (move == ttMove && ss->rule50 > LATE_IRREVERSIBLE_RULE50 &&
        (capture || type_of(moved) == PAWN))
      ext = 2;

    // 8-11. Make the move.
    const Depth newDepth = depth - 1 + ext;
    prefetch_cluster(key_after(pos, move));
    ss->currentMove = move;
    ss->followUpTable = &pos->counterMoveHistory[inCheck][capture][moved][to];
    do_move(pos, move, givesCheck);
    evaluate_prefetch(pos);
    if (rootNode) ss->key ^= pos->rootKeyFlip;

    // 12. Search the move: reduced null window first for late moves, full depth when it
    // beats alpha, full window only for PV candidates.
    if (depth >= LMR_MIN_DEPTH &&
        moveCount > 1 + 2 * rootNode + 2 * (PvNode && std::abs(bestValue) < 2) &&
        (!capture || moveCountPruning ||
         ss->staticEval + PieceValue[EG][captured_piece(pos)] <= alpha || cutNode ||
         pos->tableHitAverage < TT_HIT_AVERAGE_LOW)) {
      int r = reduction(improving, depth, moveCount);
      if (pos->tableHitAverage > TT_HIT_AVERAGE_HIGH) r--;
      if (crumb.marked) r++;
      if (ss->onPvPath) r -= 2;
      if (moveCountPruning && !formerPv) r++;
      if ((ss - 1)->moveCount > LMR_BUSY_PARENT_MOVES) r--;
      if (singularQuietLMR) r -= 1 + formerPv;
      if (!PvNode && cutNode && depth <= LMR_CUT_NODE_MAX_DEPTH &&
          moveCount <= LMR_CUT_NODE_EARLY_MOVES && !inCheck)
        r--;

      if (capture) {
        if (depth < LMR_LATE_CAPTURE_MAX_DEPTH && moveCount > LMR_LATE_CAPTURE_MOVES) r++;
        if (!givesCheck &&
            ss->staticEval + PieceValue[EG][captured_piece(pos)] + LMR_CAPTURE_MARGIN * depth <=
                alpha)
          r++;
      } else {
        if (ttCapture) r++;
        if (cutNode)
          r += 2;
        else if (type_of_move(move) == NORMAL && !see_test(pos, make_move(to, from_sq(move)), 0))
          // The move escapes a capture: keep it.
          r -= 2 + ss->onPvPath - (type_of(moved) == PAWN);

        ss->historyScore = pos->moveHistory[us][from_to(move)] + c1[moved][to] + c2[moved][to] +
                           c4[moved][to] - HISTORY_SCORE_OFFSET;
        if (ss->historyScore >= HISTORY_RISING_SCORE &&
            (ss - 1)->historyScore < HISTORY_RISING_PARENT)
          r--;
        else if ((ss - 1)->historyScore >= HISTORY_FALLING_PARENT &&
                 ss->historyScore < HISTORY_FALLING_SCORE)
          r++;
        r -= ss->historyScore / HISTORY_SCORE_DIVISOR;
      }

      Depth d = std::clamp(newDepth - r, 1, newDepth);
      value = -search<NonPV>(pos, ss + 1, -(alpha + 1), -alpha, d, true);
      if (value > alpha && d != newDepth) {
        value = -search<NonPV>(pos, ss + 1, -(alpha + 1), -alpha, newDepth, !cutNode);
        if (!capture) {
          int bonus = value > alpha ? history_bonus(newDepth) : -history_bonus(newDepth);
          if (move == ss->killers[0]) bonus += bonus / 4;
          update_cm_stats(ss, moved, to, bonus);
        }
      }
    } else if (!PvNode || moveCount > 1) {
      value = -search<NonPV>(pos, ss + 1, -(alpha + 1), -alpha, newDepth, !cutNode);
    }

    if (PvNode && (moveCount == 1 || (value > alpha && (rootNode || value < beta)))) {
      (ss + 1)->pv = pv;
      pv[0] = MOVE_NONE;
      value = -search<PV>(pos, ss + 1, -beta, -alpha, newDepth, false);
    }

    // 13-14. Unmake the move. After a stop the value means nothing: leave at once, storing
    // nothing.
    if (rootNode) ss->key ^= pos->rootKeyFlip;
    undo_move(pos, move);
    assert(value > -VALUE_INFINITE && value < VALUE_INFINITE);
    if (stop_requested()) return 0;

    // 15. The root list keeps the score and line of every fully searched move.
    if (rootNode) {
      RootMove* rm = pos->rootMoves->move;
      while (rm->pv[0] != move) rm++;
      if (moveCount == 1 || value > alpha) {
        rm->score = value;
        rm->selDepth = pos->selDepth;
        int n = 1;
        for (const Move* m = (ss + 1)->pv; m && *m != MOVE_NONE && n < MAX_PLY; m++)
          rm->pv[n++] = *m;
        rm->pvSize = n;
        if (moveCount > 1)
          std::atomic_ref<uint64_t>(pos->pvChanges)
              .store(pos->pvChanges + 1, std::memory_order_relaxed);
      } else
        rm->score = -VALUE_INFINITE;
    }

    // 16. A new best move.
    if (value > bestValue) {
      bestValue = value;
      if (value > alpha) {
        bestMove = move;
        if (PvNode && !rootNode) update_pv(ss->pv, move, (ss + 1)->pv);
        if (PvNode && value < beta)
          alpha = value;
        else {
          ss->historyScore = 0;
          break;
        }
      }
    }

    // 17. Moves that did not cut are punished in the statistics.
    if (move != bestMove) {
      if (capture && captureCount < CAPTURES_TRIED_MAX)
        capturesTried[captureCount++] = move;
      else if (!capture && quietCount < QUIETS_TRIED_MAX)
        quietsTried[quietCount++] = move;
    }
  }

  // End of the node (the breadcrumb goes back as the node returns).
  if (!moveCount)
    bestValue = excludedMove ? alpha : inCheck ? mated_in(ply) : VALUE_DRAW;
  else
    update_node_stats<PvNode>(pos, ss, bestMove, bestValue, beta, depth, quietsTried, quietCount,
                              capturesTried, captureCount);

  if constexpr (PvNode) bestValue = std::min(bestValue, maxValue);

  if (bestValue <= alpha)
    ss->onPvPath = ss->onPvPath || ((ss - 1)->onPvPath && depth > 3);
  else if (depth > 3)
    ss->onPvPath = ss->onPvPath && (ss + 1)->onPvPath;

  if (!excludedMove && !(rootNode && pos->pvIndex))
    tt_store(tte, key, value_to_tt(bestValue, ply), ss->onPvPath,
             bestValue >= beta                 ? BOUND_LOWER
             : PvNode && bestMove != MOVE_NONE ? BOUND_EXACT
                                               : BOUND_UPPER,
             depth, bestMove, ss->staticEval);

  assert(bestValue > -VALUE_INFINITE && bestValue < VALUE_INFINITE);
  return bestValue;
}

template <NodeType NT, bool InCheck>
Value qsearch(Pos* pos, PlyRecord* ss, Value alpha, Value beta, Depth depth) {
  static_assert(is_node_type<NT>, "a node is a PV or a non-PV node");
  constexpr bool PvNode = NT == PV;
  assert(-VALUE_INFINITE <= alpha && alpha < beta && beta <= VALUE_INFINITE);
  assert(PvNode || alpha == beta - 1);
  assert(depth <= 0 && ss == pos->st);
  assert(InCheck == (ss->checkersBB != 0));

  Move pv[MAX_PLY + 1];
  const Value oldAlpha = alpha;
  const int ply = ss->ply;

  // 1. A PV node hands its children a line buffer and starts with an empty line itself.
  if constexpr (PvNode) {
    (ss + 1)->pv = pv;
    ss->pv[0] = MOVE_NONE;
  }

  // 2. Draw and ply limit.
  if (is_draw(pos) || ply >= MAX_PLY)
    return !InCheck && ply >= MAX_PLY ? evaluate(pos) : VALUE_DRAW;

  // 3. Table probe. Below the first quiescence ply no quiet checks are searched, which is
  // worth less than a search with them.
  const Depth ttDepth = InCheck || depth >= DEPTH_QS_CHECKS ? DEPTH_QS_CHECKS : DEPTH_QS_NO_CHECKS;
  const Key key = ss->key;
  bool ttHit;
  TTEntry* tte = tt_probe(key, &ttHit);
  const Value ttValue = ttHit ? value_from_tt(tte_value(tte), ply, ss->rule50) : VALUE_NONE;
  const Move ttMove = ttHit ? tte_move(tte) : MOVE_NONE;
  const bool pvHit = ttHit && tte_is_pv(tte);

  // 4. Table cutoff.
  if (!PvNode && ttHit && ttValue != VALUE_NONE && tte_depth(tte) >= ttDepth &&
      (tte_bound(tte) & (ttValue >= beta ? BOUND_LOWER : BOUND_UPPER)))
    return ttValue;

  // 5. Stand pat: out of check the side to move need not capture at all.
  Value bestValue, futilityBase;
  if constexpr (InCheck) {
    ss->staticEval = VALUE_NONE;
    bestValue = futilityBase = -VALUE_INFINITE;
  } else {
    if (ttHit) {
      Value e = tte_eval(tte);
      ss->staticEval = bestValue = e == VALUE_NONE ? evaluate(pos) : e;
      if (ttValue != VALUE_NONE &&
          (tte_bound(tte) & (ttValue > bestValue ? BOUND_LOWER : BOUND_UPPER)))
        bestValue = ttValue;
    } else
      ss->staticEval = bestValue = (ss - 1)->currentMove == MOVE_NULL
                                       ? NULL_MOVE_EVAL_TEMPO - (ss - 1)->staticEval
                                       : evaluate(pos);
    if (bestValue >= beta) {
      if (!ttHit)
        tt_store(tte, key, value_to_tt(bestValue, ply), false, BOUND_LOWER, DEPTH_NONE, MOVE_NONE,
                 ss->staticEval);
      return bestValue;
    }
    if (PvNode && bestValue > alpha) alpha = bestValue;
    futilityBase = bestValue + QS_FUTILITY_MARGIN;
  }

  // 6. Picker set-up; the continuation histories of the last two moves for the quiet checks
  // and evasions.
  ss->followUpTable = base_followup(pos);
  picker_init_qsearch(pos, ttMove, depth);
  const PieceToHistory& c1 = *(ss - 1)->followUpTable;
  const PieceToHistory& c2 = *(ss - 2)->followUpTable;
  const Color us = pos->sideToMove;

  // 7. The move loop.
  Move bestMove = MOVE_NONE, move;
  int count = 0;
  while ((move = next_move(pos, false)) != MOVE_NONE) {
    assert(move != ttMove || is_pseudo_legal(pos, move));
    const bool givesCheck = gives_check(pos, ss, move);
    const Piece moved = moved_piece(pos, move);
    const Square to = to_sq(move);

    if constexpr (!InCheck) {
      // 7.2 Futility: captures that cannot lift the score to alpha, and late moves.
      if (!givesCheck && futilityBase > -VALUE_KNOWN_WIN &&
          !(type_of(moved) == PAWN && relative_rank_of(us, from_sq(move)) >= RANK_5)) {
        if (count >= 2) {
          count++;
          continue;
        }
        Value futilityValue = futilityBase + PieceValue[EG][piece_on(pos, to)];
        if (futilityValue <= alpha) {
          bestValue = std::max(bestValue, futilityValue);
          count++;
          continue;
        }
        if (futilityBase <= alpha && !see_test(pos, move, 1)) {
          bestValue = std::max(bestValue, futilityBase);
          count++;
          continue;
        }
      }
      // 7.3 Moves that lose material.
      if (!see_test(pos, move, 0)) {
        count++;
        continue;
      }
    }

    // 7.4-7.5 Prefetch the child's table entry; skip illegal moves; record the move made.
    prefetch_cluster(key_after(pos, move));
    if (!is_legal(pos, move)) continue;
    count++;
    const bool capture = is_capture_or_promotion(pos, move);
    ss->currentMove = move;
    ss->followUpTable = &pos->counterMoveHistory[InCheck][capture][moved][to];

    // 7.6 Quiet checks and evasions that both recent continuations dislike. In check, not
    // while no evasion has shown a way out of mate: the node would claim a mate (or a nearer
    // one) that an evasion it never looked at escapes.
    if (!capture && (!InCheck || bestValue > VALUE_TB_LOSS_IN_MAX_PLY) && c1[moved][to] < 0 &&
        c2[moved][to] < 0)
      continue;

    // 7.7 Search the move one ply deeper into the quiescence search.
    do_move(pos, move, givesCheck);
    evaluate_prefetch(pos);
    Value value = -qsearch_any<NT>(pos, ss + 1, -beta, -alpha, depth - 1, givesCheck);
    undo_move(pos, move);
    assert(value > -VALUE_INFINITE && value < VALUE_INFINITE);

    // 7.8 A new best move: the PV node keeps its line, a fail high ends the loop.
    if (value > bestValue) {
      bestValue = value;
      if (value > alpha) {
        bestMove = move;
        if (PvNode) update_pv(ss->pv, move, (ss + 1)->pv);
        if (PvNode && value < beta)
          alpha = value;
        else
          break;
      }
    }
  }

  // 8. In check without a move: mated.
  if (InCheck && bestValue == -VALUE_INFINITE) return mated_in(ply);

  // 9. Store the result: exact only for a PV node that raised alpha.
  tt_store(tte, key, value_to_tt(bestValue, ply), pvHit,
           bestValue >= beta                ? BOUND_LOWER
           : PvNode && bestValue > oldAlpha ? BOUND_EXACT
                                            : BOUND_UPPER,
           ttDepth, bestMove, ss->staticEval);
  assert(bestValue > -VALUE_INFINITE && bestValue < VALUE_INFINITE);
  return bestValue;
}

}  // namespace

Value search_PV(Pos* pos, PlyRecord* ss, Value alpha, Value beta, Depth depth) {
  return search<PV>(pos, ss, alpha, beta, depth, false);
}
Value search_NonPV(Pos* pos, PlyRecord* ss, Value alpha, Depth depth, bool cutNode) {
  return search<NonPV>(pos, ss, alpha, alpha + 1, depth, cutNode);
}
