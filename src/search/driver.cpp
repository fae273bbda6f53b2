// The search driver: starting a search, iterative deepening and the protocol output.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "book/book.h"
#include "eval/evaluate.h"
#include "movegen/movegen.h"
#include "search/limits.h"
#include "search/movepick.h"
#include "search/search.h"
#include "search/search_internal.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "tablebases/tbprobe.h"
#include "tablebases/tbroot.h"

int base_ct;
const SearchReporter* searchReporter = &SilentReporter;
SearchSettings searchSettings;

namespace {

void report_nothing_mode(int) {}
void report_nothing_lines(const PvLine*, int, bool) {}
void report_nothing_move(Depth, Move, int, bool) {}
void report_nothing_score(Value) {}
void report_nothing_answer(Move, Move, bool) {}

}  // namespace

const SearchReporter SilentReporter = {report_nothing_mode, report_nothing_lines,
                                       report_nothing_move, report_nothing_score,
                                       report_nothing_answer};

namespace {

// The answer of the last search, written by the main thread before it goes to sleep.
SearchResult lastResult;

// Aspiration windows: from depth ASPIRATION_MIN_DEPTH on, a line is searched in a window of
// ASPIRATION_DELTA around its previous score, widened by a quarter and 5 after each failure.
constexpr Depth ASPIRATION_MIN_DEPTH = 4;
constexpr Value ASPIRATION_DELTA = 17;
constexpr int ASPIRATION_GROWTH_DIVISOR = 4, ASPIRATION_GROWTH_STEP = 5;
// Contempt follows the previous score: base + (CONTEMPT_FOLLOW - base / 2) * s / (|s| + 149).
constexpr int CONTEMPT_FOLLOW = 105, CONTEMPT_FOLLOW_SCALE = 149;
// Root moves ranked beyond this by the distance-to-mate tables are decided: not searched.
constexpr int TB_RANK_DECIDED = 1000;
// Past this share of the iteration's time budget the next iteration is not deepened.
constexpr double KEEP_DEPTH_TIME_SHARE = 0.58;
// The thread vote: each thread weighs its move by (score - lowest score + VOTE_SCORE_OFFSET)
// times its completed depth.
constexpr int VOTE_SCORE_OFFSET = 14;

void report_pv(Pos* pos, Depth depth, Value alpha, Value beta);

bool stopped() { return Threads.stop.load(std::memory_order_acquire); }
void raise_stop() { Threads.stop.store(true, std::memory_order_release); }

void set_stop_on_ponderhit(bool value) {
  std::atomic_ref<bool>(Threads.stopOnPonderhit).store(value, std::memory_order_release);
}
bool stop_on_ponderhit() {
  return std::atomic_ref<bool>(Threads.stopOnPonderhit).load(std::memory_order_acquire);
}

bool allowed_at_root(Move m) {
  if (Limits.numSearchmoves == 0) return true;
  for (int i = 0; i < Limits.numSearchmoves && i < MAX_MOVES; i++)
    if (Limits.searchmoves[i] == m) return true;
  return false;
}

// Gives a thread the root moves of the main thread and the position of pos with the recent
// state records below it.
void thread_prepare(SearchThread* th, const Pos* pos, const RootMoves* rootMoves) {
  th->selDepth = 0;
  th->nullMoveMinPly = 0;
  th->rootDepth = 0;
  th->nodes = 0;
  th->tbHits = 0;

  RootMoves* rm = th->rootMoves;
  rm->size = rootMoves->size;
  for (int i = 0; i < rootMoves->size; i++) {
    RootMove& r = rm->move[i];
    r.pvSize = 1;
    r.score = r.previousScore = -VALUE_INFINITE;
    r.selDepth = 0;
    r.pv[0] = rootMoves->move[i].pv[0];
    r.tbRank = rootMoves->move[i].tbRank;
    r.tbScore = rootMoves->move[i].tbScore;
  }

  memcpy(static_cast<void*>(static_cast<Pos*>(th)), static_cast<const void*>(pos),
         offsetof(Pos, moveBuffer));
  int n = std::max(int(pos->st->pliesFromNull), 7);
  n = std::min(n, 99);  // the command loop keeps 100 records below its root
  for (int k = 0; k <= n; k++)
    memcpy(static_cast<void*>(&th->plyStack[k]), static_cast<const void*>(pos->st - n + k),
           PLY_HEAD_SIZE);
  th->st = th->plyStack + n;
  th->st[-1].endMoves = th->moveBuffer;
  pos_set_check_info(th);
}

}  // namespace

// The records around the root start with empty search fields, and the plies above it know
// their distance from it (the search node tests prepare their nodes the same way).
void prepare_root_records(Pos* pos, Move* rootPv) {
  PlyRecord* ss = pos->st;
  constexpr size_t first = offsetof(PlyRecord, pv);
  constexpr size_t last = offsetof(PlyRecord, pickerPly) + sizeof(PlyRecord::pickerPly);
  for (PlyRecord* r = ss - 7; r <= ss + 2; r++) {
    memset(reinterpret_cast<char*>(r) + first, 0, last - first);
    r->accumulator.computed = 0;
  }
  // The records below the root hold no pieces of this line's moves: the network's updates
  // look back no further than the root.
  ss->dirtyPiece.dirtyNum = 0;
  ss[-1].endMoves = pos->moveBuffer;
  // Moves right after the root see the -1 entries of the base sub-table as history.
  for (PlyRecord* r = ss - 7; r < ss; r++) r->followUpTable = &pos->counterMoveHistory[0][0][0][0];
  for (int k = 0; k <= MAX_PLY; k++) ss[k].ply = uint8_t(k);
  ss->pv = rootPv;
}

namespace {

// The per-iteration decision of the main thread whether another iteration is worth it.
struct MainIteration {
  int iterIdx = 0;
  double timeReduction = 1.0;
  double totBestMoveChanges = 0;
  // The threads' best-move change counts taken so far: the counters are only read here, so
  // that their owners may keep counting while this thread takes the new changes.
  uint64_t pvChangesTaken[MAX_THREADS] = {};
};

void iteration_decision(Pos* pos, MainIteration& it, Value bestValue, Depth lastBestMoveDepth) {
  if (time_managed() && !stopped() && !stop_on_ponderhit()) {
    for (int i = 0; i < Threads.threadCount; i++) {
      uint64_t count = std::atomic_ref<uint64_t>(Threads.threadList[i]->pvChanges)
                           .load(std::memory_order_relaxed);
      it.totBestMoveChanges += double(count - it.pvChangesTaken[i]);
      it.pvChangesTaken[i] = count;
    }
    double instability = it.totBestMoveChanges / Threads.threadCount + 1;
    double totalTime = time_iteration_budget(
        mainThread.previousSearchScore, mainThread.iterationScores[it.iterIdx], bestValue,
        lastBestMoveDepth + 9 < pos->completedDepth, mainThread.previousTimeReduction, instability,
        pos->rootMoves->size, &it.timeReduction);
    double elapsed = double(time_elapsed());
    bool pondering = Threads.pondering.load(std::memory_order_acquire);
    if (elapsed > totalTime) {
      if (pondering)
        set_stop_on_ponderhit(true);
      else
        raise_stop();
    } else {
      bool increase = Threads.increaseDepth.load(std::memory_order_acquire);
      Threads.increaseDepth.store(
          !(increase && !pondering && elapsed > KEEP_DEPTH_TIME_SHARE * totalTime),
          std::memory_order_release);
    }
  }
  mainThread.iterationScores[it.iterIdx] = bestValue;
  it.iterIdx = (it.iterIdx + 1) & 3;
}

Score contempt_score(const Pos* pos, int ct) {
  Score s = make_score(ct, ct / 2);
  return pos->sideToMove == WHITE ? s : -s;
}

// The thread whose result is reported, from the threads' answers.
SearchThread* best_thread() {
  ThreadAnswer answers[MAX_THREADS];
  int n = Threads.threadCount;
  for (int i = 0; i < n; i++) {
    const SearchThread* t = Threads.threadList[i];
    answers[i] = {t->rootMoves->move[0].pv[0], t->rootMoves->move[0].score, t->completedDepth};
  }
  return Threads.threadList[vote_best_thread(answers, n)];
}

// The move to ponder on after the best move when the line has none: the table move of the
// position after it, if that is legal there.
Move ponder_from_table(Pos* pos, Move best) {
  Move ponder = MOVE_NONE;
  do_move(pos, best, gives_check(pos, pos->st, best));
  bool found;
  TTEntry* tte = tt_probe(pos->st->key, &found);
  if (found) {
    Move m = tte_move(tte);
    ScoredMove list[MAX_MOVES];
    ScoredMove* end = generate_legal(pos, list);
    for (ScoredMove* s = list; s < end; s++)
      if (s->move == m) ponder = m;
  }
  undo_move(pos, best);
  return ponder;
}

// A search stopped before its first iteration ended has searched no answer: the best move it
// knows is the table's move for the root, from the searches before, when that is a root move
// ranked with the best by the tablebases; else the first root move as ordered so far. The
// answer goes to the front of the thread's root moves.
void answer_known_move(SearchThread* th) {
  RootMoves* rm = th->rootMoves;
  if (!TT.table) return;
  bool found;
  TTEntry* tte = tt_probe(th->st->key, &found);
  if (!found) return;
  Move m = tte_move(tte);
  for (int i = 0; i < rm->size && rm->move[i].tbRank == rm->move[0].tbRank; i++)
    if (rm->move[i].pv[0] == m) {
      std::rotate(rm->move, rm->move + i, rm->move + i + 1);
      return;
    }
}

// The move to ponder on: the line's second move, or else the table's move after the best one.
Move ponder_move(Pos* pos, RootMove* rm) {
  Move ponder = rm->pvSize > 1 ? rm->pv[1] : MOVE_NONE;
  if (ponder == MOVE_NONE && rm->pv[0] != MOVE_NONE && TT.table) {
    ponder = ponder_from_table(pos, rm->pv[0]);
    if (ponder != MOVE_NONE) rm->pv[rm->pvSize++] = ponder;
  }
  return ponder;
}


int search_contempt(const Pos* pos) {
  int ct = searchSettings.contempt * PawnValueEg / 100;
  if (Limits.infinite || searchSettings.analyseMode) {
    AnalysisContempt mode = searchSettings.analysisContempt;
    if (mode == ANALYSIS_CONTEMPT_OFF)
      ct = 0;
    else if (mode == ANALYSIS_CONTEMPT_WHITE && pos->sideToMove == BLACK)
      ct = -ct;
    else if (mode == ANALYSIS_CONTEMPT_BLACK && pos->sideToMove == WHITE)
      ct = -ct;
  }
  return ct;
}

}  // namespace

// A vote of the threads' best moves weighted by score and completed depth; decisive scores
// overrule it.
int vote_best_thread(const ThreadAnswer* answers, int count) {
  Value minScore = answers[0].score;
  for (int i = 1; i < count; i++) minScore = std::min(minScore, answers[i].score);

  // The threads' moves in order of first appearance with their summed weights.
  Move moves[MAX_THREADS];
  int64_t votes[MAX_THREADS];
  int distinct = 0;
  auto slot = [&](Move m) {
    for (int k = 0; k < distinct; k++)
      if (moves[k] == m) return k;
    moves[distinct] = m;
    votes[distinct] = 0;
    return distinct++;
  };
  for (int i = 0; i < count; i++)
    votes[slot(answers[i].move)] += int64_t(answers[i].score - minScore + VOTE_SCORE_OFFSET) *
                                    answers[i].depth;

  int best = 0;
  for (int i = 1; i < count; i++) {
    const ThreadAnswer& t = answers[i];
    const ThreadAnswer& b = answers[best];
    if (std::abs(b.score) >= VALUE_TB_WIN_IN_MAX_PLY) {
      if (t.score > b.score) best = i;
    } else if (t.score >= VALUE_TB_WIN_IN_MAX_PLY ||
               (t.score > -VALUE_TB_WIN_IN_MAX_PLY && votes[slot(t.move)] > votes[slot(b.move)]))
      best = i;
  }
  return best;
}

namespace {

// Everything of a search start but waking the main thread: flags, root moves, the threads'
// records. Returns the main thread.
SearchThread* prepare_thinking(Pos* pos, bool ponder, const SearchSettings& settings,
                               const SearchReporter* reporter) {
  SearchThread* main = Threads.threadList[0];
  if (Threads.searching) thread_wait_until_sleeping(main);
  searchReporter = reporter;
  searchSettings = settings;

  set_stop_on_ponderhit(false);
  Threads.stop.store(false, std::memory_order_release);
  Threads.increaseDepth.store(true, std::memory_order_release);
  Threads.pondering.store(ponder, std::memory_order_release);
  limitsArmed.store(false, std::memory_order_release);
  for (auto& b : breadcrumbs) b.store(0, std::memory_order_relaxed);

  RootMoves* rm = main->rootMoves;
  ScoredMove list[MAX_MOVES];
  ScoredMove* end = generate_legal(pos, list);
  // When "searchmoves" names no legal move at all, the restriction is dropped: a position
  // with legal moves always gets one as the answer.
  bool restrict = false;
  for (ScoredMove* m = list; m < end; m++) restrict |= allowed_at_root(m->move);
  rm->size = 0;
  for (ScoredMove* m = list; m < end; m++)
    if (!restrict || allowed_at_root(m->move)) {
      RootMove& r = rm->move[rm->size++];
      r.pv[0] = m->move;
      r.tbRank = 0;
      r.tbScore = VALUE_ZERO;
    }

  TB_root_setup(pos, rm, searchSettings.tb);

  for (int i = 0; i < Threads.threadCount; i++) thread_prepare(Threads.threadList[i], pos, rm);
  if (tbRootProbed) main->tbHits = uint64_t(rm->size);

  Threads.searching = true;
  return main;
}

}  // namespace

void start_thinking(Pos* pos, bool ponder, const SearchSettings& settings,
                    const SearchReporter* reporter) {
  thread_wake_up(prepare_thinking(pos, ponder, settings, reporter), ACTION_SEARCH);
}

void mainthread_search() {
  SearchThread* th = Threads.threadList[0];
  Pos* pos = th;
  Color us = Color(pos->sideToMove);
  RootMoves* rm = pos->rootMoves;

  time_init(us, pos->gamePly, searchSettings.time);
  tt_new_search();
  searchReporter->evaluation_mode(useNNUE);
  base_ct = search_contempt(pos);

  bool bookMove = false;
  if (rm->size > 0) {
    Move m = Limits.infinite || Limits.mate ? MOVE_NONE : pb_probe(pos);
    for (int i = 0; m != MOVE_NONE && i < rm->size; i++)
      if (rm->move[i].pv[0] == m) {
        std::swap(rm->move[0], rm->move[i]);
        bookMove = true;
        break;
      }
    if (!bookMove) {
      for (int i = 0; i < Threads.threadCount; i++) Threads.threadList[i]->pvChanges = 0;
      for (int i = 1; i < Threads.threadCount; i++)
        thread_wake_up(Threads.threadList[i], ACTION_SEARCH);
      thread_search(pos);
    }
  }

  // An infinite or ponder search answers only after "stop" or "ponderhit".
  {
    std::unique_lock lock(Threads.waitLock);
    if (!stopped() && (Threads.pondering.load(std::memory_order_acquire) || Limits.infinite)) {
      Threads.mainWaiting = true;
      lock.unlock();
      thread_wait(th, &Threads.stop);
    }
  }
  raise_stop();

  if (rm->size == 0) {
    rm->size = 1;
    rm->move[0].pvSize = 1;
    rm->move[0].pv[0] = MOVE_NONE;
    rm->move[0].score = -VALUE_INFINITE;
    searchReporter->no_move(checkers(pos) ? -VALUE_MATE : VALUE_DRAW);
  } else if (!bookMove) {
    for (int i = 1; i < Threads.threadCount; i++) thread_wait_until_sleeping(Threads.threadList[i]);
  }

  time_account_nodes(us);

  SearchThread* best = th;
  if (searchSettings.multiPV == 1 && !Limits.depth && !bookMove && rm->move[0].pv[0] != MOVE_NONE)
    best = best_thread();
  if (!bookMove && best->completedDepth == 0 && best->rootMoves->move[0].pv[0] != MOVE_NONE)
    answer_known_move(best);

  mainThread.previousSearchScore = best->rootMoves->move[0].score;
  if (best != th) report_pv(best, best->completedDepth, -VALUE_INFINITE, VALUE_INFINITE);

  RootMove* answer = &best->rootMoves->move[0];
  Move ponder = ponder_move(pos, answer);
  lastResult = {answer->pv[0], ponder,
                answer->pv[0] == MOVE_NONE ? (checkers(pos) ? -VALUE_MATE : VALUE_DRAW)
                                           : answer->score,
                best->completedDepth, threads_nodes_searched()};
  searchReporter->best_move(answer->pv[0], ponder, pos->chess960);
}

SearchResult search_and_wait(Pos* pos, const SearchSettings& settings,
                             const SearchReporter* reporter) {
  start_thinking(pos, false, settings, reporter);
  search_wait();
  return lastResult;
}

SearchResult search_here(Pos* pos, const SearchSettings& settings, const SearchReporter* reporter) {
  prepare_thinking(pos, false, settings, reporter);
  mainthread_search();
  Threads.searching = false;
  return lastResult;
}

void search_wait() {
  if (Threads.searching) thread_wait_until_sleeping(Threads.threadList[0]);
  Threads.searching = false;
}

void search_resume_main() { thread_wake_up(Threads.threadList[0], ACTION_RESUME); }

bool search_main_asleep() {
  SearchThread* main = Threads.threadList[0];
  std::lock_guard lock(main->mutex);
  return main->action == ACTION_SLEEP;
}

void thread_search(Pos* pos) {
  bool isMain = pos->threadIndex == 0;
  RootMoves* rm = pos->rootMoves;
  Move rootPv[MAX_PLY + 1];

  prepare_root_records(pos, rootPv);
  pos->completedDepth = 0;

  if (isMain)
    for (int& s : mainThread.iterationScores)
      s = mainThread.previousSearchScore == VALUE_INFINITE ? 0 : mainThread.previousSearchScore;

  // The early-ply history moves two plies closer to the root with the game.
  memcpy(pos->earlyPlyHistory[0], pos->earlyPlyHistory[2], 2 * sizeof(pos->earlyPlyHistory[0]));
  memset(pos->earlyPlyHistory[2], 0, 2 * sizeof(pos->earlyPlyHistory[0]));

  int multiPV = std::min(searchSettings.multiPV, rm->size);
  pos->tableHitAverage = TT_HIT_AVERAGE_START;
  Value bestValue = -VALUE_INFINITE, alpha = -VALUE_INFINITE, beta = VALUE_INFINITE;
  Value delta = 0;
  int searchAgainCounter = 0;
  Move lastBestMove = MOVE_NONE;
  Depth lastBestMoveDepth = 0;
  MainIteration it;

  // A depth limit below 1 still gets the first iteration: every search answers a searched move.
  Depth depthLimit = Limits.depth ? std::max(Limits.depth, 1) : 0;

  while (++pos->rootDepth < MAX_PLY && !stopped() &&
         !(isMain && depthLimit && pos->rootDepth > depthLimit)) {
    if (isMain) it.totBestMoveChanges /= 2;

    for (int i = 0; i < rm->size; i++) rm->move[i].previousScore = rm->move[i].score;

    pos->contempt = contempt_score(pos, base_ct);
    if (!Threads.increaseDepth.load(std::memory_order_acquire)) searchAgainCounter++;

    int pvFirst = 0;
    pos->pvLast = 0;
    for (pos->pvIndex = 0; pos->pvIndex < multiPV && !stopped(); pos->pvIndex++) {
      if (pos->pvIndex == pos->pvLast) {
        pvFirst = pos->pvLast;
        for (pos->pvLast++; pos->pvLast < rm->size; pos->pvLast++)
          if (rm->move[pos->pvLast].tbRank != rm->move[pvFirst].tbRank) break;
      }
      pos->selDepth = 0;

      RootMove& line = rm->move[pos->pvIndex];
      if (std::abs(line.tbRank) > TB_RANK_DECIDED) {
        // Decided by the distance-to-mate tables: the table score stands, nothing to search.
        bestValue = line.score = line.tbScore;
        alpha = -VALUE_INFINITE;
        beta = VALUE_INFINITE;
      } else {
        if (pos->rootDepth >= ASPIRATION_MIN_DEPTH) {
          Value prev = line.previousScore;
          delta = ASPIRATION_DELTA;
          alpha = std::max<Value>(prev - delta, -VALUE_INFINITE);
          beta = std::min<Value>(prev + delta, VALUE_INFINITE);
          // Contempt follows the score: less of it when we are clearly better or worse.
          int dct = base_ct + (CONTEMPT_FOLLOW - base_ct / 2) * prev /
                                  (std::abs(prev) + CONTEMPT_FOLLOW_SCALE);
          pos->contempt = contempt_score(pos, dct);
        }

        int failedHighCnt = 0;
        for (;;) {
          Depth d = std::max(1, pos->rootDepth - failedHighCnt - searchAgainCounter);
          bestValue = search_PV(pos, pos->st, alpha, beta, d);
          stable_sort(rm->move + pos->pvIndex, pos->pvLast - pos->pvIndex);
          if (stopped()) break;

          if (isMain && multiPV == 1 && (bestValue <= alpha || bestValue >= beta) &&
              time_elapsed() > VERBOSE_AFTER_MS)
            report_pv(pos, pos->rootDepth, alpha, beta);

          if (bestValue <= alpha) {
            beta = (alpha + beta) / 2;
            alpha = std::max<Value>(bestValue - delta, -VALUE_INFINITE);
            failedHighCnt = 0;
            if (isMain) set_stop_on_ponderhit(false);
          } else if (bestValue >= beta) {
            beta = std::min<Value>(bestValue + delta, VALUE_INFINITE);
            failedHighCnt++;
          } else
            break;
          delta += delta / ASPIRATION_GROWTH_DIVISOR + ASPIRATION_GROWTH_STEP;
        }
        stable_sort(rm->move + pvFirst, pos->pvIndex - pvFirst + 1);
      }

      if (isMain && (stopped() || pos->pvIndex + 1 == multiPV || time_elapsed() > VERBOSE_AFTER_MS))
        report_pv(pos, pos->rootDepth, alpha, beta);
    }

    if (!stopped()) pos->completedDepth = pos->rootDepth;
    if (isMain && Limits.softNodes && int64_t(threads_nodes_searched()) >= Limits.softNodes)
      raise_stop();
    if (isMain && pos->completedDepth >= 1) limitsArmed.store(true, std::memory_order_release);

    if (rm->move[0].pv[0] != lastBestMove) {
      lastBestMove = rm->move[0].pv[0];
      lastBestMoveDepth = pos->rootDepth;
    }

    // The mate limit reads the best line (with MultiPV the last line searched is the worst).
    // While pondering the answer waits like every other: "ponderhit" ends the search at once.
    Value best = rm->move[0].score;
    if (Limits.mate && best >= VALUE_MATE_IN_MAX_PLY && VALUE_MATE - best <= 2 * Limits.mate) {
      if (Threads.pondering.load(std::memory_order_acquire))
        set_stop_on_ponderhit(true);
      else
        raise_stop();
    }

    if (isMain) iteration_decision(pos, it, bestValue, lastBestMoveDepth);
  }

  if (isMain) mainThread.previousTimeReduction = it.timeReduction;
}

namespace {

// The lines of pos's root moves, MultiPV many, to the reporter. A mate score shown with a
// shorter line is first lengthened from the distance-to-mate tables where it can be.
void report_pv(Pos* pos, Depth depth, Value alpha, Value beta) {
  int64_t elapsed = time_elapsed();
  RootMoves* rm = pos->rootMoves;
  int multiPV = std::min(searchSettings.multiPV, rm->size);
  uint64_t nodes = threads_nodes_searched();
  uint64_t tbHits = threads_tb_hits();
  PvLine lines[MAX_MOVES];
  int count = 0;

  for (int i = 0; i < multiPV; i++) {
    RootMove* r = &rm->move[i];
    bool updated = r->score != -VALUE_INFINITE;
    if (depth == 1 && i > 0 && !updated) continue;

    Depth d = updated ? depth : std::max(depth - 1, 1);
    Value v = updated ? r->score : r->previousScore;
    if (v == -VALUE_INFINITE) v = VALUE_ZERO;

    bool tb = tbRootProbed && std::abs(v) <= VALUE_MATE_IN_MAX_PLY - 1;
    if (tb) v = r->tbScore;

    if (std::abs(v) > VALUE_MATE_IN_MAX_PLY && r->pvSize < VALUE_MATE - std::abs(v) &&
        TB_MaxCardinalityDTM >= 1)
      TB_expand_mate(pos, r);

    PvLine& line = lines[count++];
    line.depth = d;
    line.selDepth = r->selDepth + 1;
    line.multiPV = i + 1;
    line.score = v;
    line.bound = i != pos->pvIndex || tb ? PV_EXACT
                 : v >= beta             ? PV_LOWER
                 : v <= alpha            ? PV_UPPER
                                         : PV_EXACT;
    line.nodes = nodes;
    line.nps = nodes * 1000 / uint64_t(std::max<int64_t>(elapsed, 0) + 1);
    line.hashfull = elapsed >= 1000 ? tt_hashfull() : -1;
    line.tbHits = tbHits;
    line.time = elapsed + 1;
    line.pv = r->pv;
    line.pvSize = r->pvSize;
  }
  searchReporter->pv_lines(lines, count, pos->chess960);
}

}  // namespace
