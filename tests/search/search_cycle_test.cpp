// Starting and stopping searches through the pool's flags: normal, infinite and ponder
// searches, "stop" (also before the first iteration has ended), "ponderhit", a new search
// after a finished one; and what the main thread reports and answers on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "movegen/movegen.h"
#include "nnue/nnue.h"
#include "search/limits.h"
#include "search/search.h"
#include "search/search_internal.h"
#include "search/thread.h"
#include "search/tt.h"
#include "search_recorder.h"
#include "tablebases/tbprobe.h"

namespace {

// What the command loop does for "stop" and "ponderhit".
void command_stop() {
  if (!Threads.searching) return;
  Threads.stop.store(true, std::memory_order_release);
  std::lock_guard lock(Threads.waitLock);
  if (Threads.mainWaiting) search_resume_main();
  Threads.mainWaiting = false;
}

void command_ponderhit() {
  Threads.pondering.store(false, std::memory_order_release);
  if (std::atomic_ref<bool>(Threads.stopOnPonderhit).load())
    Threads.stop.store(true, std::memory_order_release);
  std::lock_guard lock(Threads.waitLock);
  if (Threads.mainWaiting) {
    Threads.stop.store(true, std::memory_order_release);
    search_resume_main();
    Threads.mainWaiting = false;
  }
}

// Blocks until the main thread has finished its own search and waits for the command loop.
void wait_for_main_waiting() {
  for (;;) {
    {
      std::lock_guard lock(Threads.waitLock);
      if (Threads.mainWaiting) return;
    }
    std::this_thread::yield();
  }
}

// The recording reporter with a "stop" that arrives before the first iteration has ended:
// the main thread raises the flag when it announces the evaluation, before it searches.
void record_mode_and_stop(int mode) {
  record_mode(mode);
  Threads.stop.store(true, std::memory_order_release);
}
const SearchReporter StopAtOnceReporter = {record_mode_and_stop, record_lines, record_current_move,
                                           record_no_move, record_answer};

// The recording reporter for searches with helper threads: the main thread's first report
// waits until thread 1 has searched a node, so that every thread has counted some.
const SearchReporter HelpersSearchReporter = {
    record_mode,
    [](const PvLine* lines, int count, bool chess960) {
      record_lines(lines, count, chess960);
      // Bounded, so that a helper that never searches fails the test instead of hanging it.
      auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (Threads.threadCount > 1 &&
             !std::atomic_ref<uint64_t>(Threads.threadList[1]->nodes).load() &&
             std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    },
    record_current_move, record_no_move, record_answer};

const char* const TablePath = "../shared/tablebases";

class SearchCycleTest : public ::testing::Test {
 protected:
  // The searches run with the default settings and the built-in network, as in the engine.
  static void SetUpTestSuite() { nnue_init(NNUE_DEFAULT_FILE, EVAL_HYBRID); }
  void SetUp() override {
    if (!TT.table) tt_allocate(1, false);
    searchRecord = SearchRecord{};
    new_limits();
    pos.st = stack + 100;
    stack[99].endMoves = moves;
    set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  }
  void TearDown() override {
    if (Threads.searching) {
      command_stop();
      search_wait();
    }
    memset(&Limits, 0, sizeof(Limits));
    if (Threads.threadCount != 1) threads_set_number(1);
  }
  void set(const char* fen) { pos_set(&pos, fen, false); }
  // No limits yet, the clock started: as "go" begins.
  static void new_limits() {
    memset(&Limits, 0, sizeof(Limits));
    Limits.startTime = now_ms();
  }
  // Whether m is a legal move of the position.
  bool is_legal(Move m) {
    ScoredMove* end = generate_legal(&pos, moves);
    for (ScoredMove* s = moves; s < end; s++)
      if (s->move == m) return true;
    return false;
  }
  // The answer is one of the legal moves.
  bool is_legal_answer() { return is_legal(searchRecord.best); }
  // The ponder move is none or a legal reply to the best move.
  bool is_legal_ponder(Move best, Move ponder) {
    if (ponder == MOVE_NONE) return true;
    do_move(&pos, best, gives_check(&pos, pos.st, best));
    bool legal = is_legal(ponder);
    undo_move(&pos, best);
    return legal;
  }
  // The legal move of the position written as `name` (MOVE_NONE if none).
  Move move_named(const std::string& name) {
    ScoredMove* end = generate_legal(&pos, moves);
    for (ScoredMove* s = moves; s < end; s++)
      if (text(s->move) == name) return s->move;
    return MOVE_NONE;
  }
  // Puts a table entry for the root whose move is m, as an earlier search would have left.
  void store_root_move(Move m) {
    bool found;
    TTEntry* e = tt_probe(pos.st->key, &found);
    tt_store(e, pos.st->key, VALUE_ZERO, true, BOUND_EXACT, 10, m, VALUE_ZERO);
  }
  static std::string text(Move m) {
    if (m == MOVE_NONE) return "(none)";
    std::string s;
    s += char('a' + file_of(from_sq(m)));
    s += char('1' + rank_of(from_sq(m)));
    s += char('a' + file_of(to_sq(m)));
    s += char('1' + rank_of(to_sq(m)));
    return s;
  }
  // Runs a search that answers by itself; what it reported is in searchRecord.
  void search_to_end() { result = search_and_wait(&pos, SearchSettings{}, &RecordingReporter); }

  SearchResult result{};
  static inline PlyRecord stack[400];
  static inline ScoredMove moves[1024];
  Pos pos{};
};

TEST_F(SearchCycleTest, PlainSearchAnswersAndSleeps) {
  Limits.depth = 2;
  search_to_end();
  EXPECT_TRUE(is_legal_answer());
  EXPECT_EQ(searchRecord.answers, 1);
  EXPECT_EQ(searchRecord.lines_at(2), 1);
  EXPECT_FALSE(Threads.searching) << "cleared once the main thread is found asleep";
  EXPECT_TRUE(Threads.stop.load());
  EXPECT_FALSE(Threads.mainWaiting);
}

TEST_F(SearchCycleTest, NoLegalMoveAnswersNone) {
  struct Case {
    const char* fen;
    Value score;
  } cases[] = {
      {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", -VALUE_MATE},  // checkmated
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", VALUE_DRAW},   // stalemate
  };
  for (const Case& c : cases) {
    searchRecord = SearchRecord{};
    set(c.fen);
    search_to_end();
    EXPECT_EQ(searchRecord.evaluationMode, EVAL_HYBRID) << c.fen;
    EXPECT_TRUE(searchRecord.noMove) << c.fen;
    EXPECT_EQ(searchRecord.noMoveScore, c.score) << c.fen;
    EXPECT_TRUE(searchRecord.lines.empty()) << c.fen;
    EXPECT_EQ(searchRecord.answers, 1) << c.fen;
    EXPECT_EQ(searchRecord.best, MOVE_NONE) << c.fen;
    EXPECT_EQ(searchRecord.ponder, MOVE_NONE) << c.fen;
    EXPECT_EQ(result.bestMove, MOVE_NONE) << c.fen;
    EXPECT_EQ(result.ponderMove, MOVE_NONE) << c.fen;
    EXPECT_EQ(result.score, c.score) << c.fen;
  }
}

// The result is what the search answered: its best and ponder moves, the score of its last
// line, the depth it completed and the nodes of all threads.
TEST_F(SearchCycleTest, SearchAndWaitReturnsTheAnswer) {
  for (int threads : {1, 2}) {
    threads_set_number(threads);
    searchRecord = SearchRecord{};
    Limits.depth = 4;
    result = search_and_wait(&pos, SearchSettings{}, &HelpersSearchReporter);
    EXPECT_FALSE(Threads.searching);
    EXPECT_EQ(searchRecord.answers, 1);
    EXPECT_EQ(result.bestMove, searchRecord.best);
    EXPECT_EQ(result.ponderMove, searchRecord.ponder);
    EXPECT_EQ(result.depth, 4);
    uint64_t sum = 0;
    for (int i = 0; i < threads; i++) {
      EXPECT_GT(Threads.threadList[i]->nodes, 0u) << "thread " << i << " of " << threads;
      sum += Threads.threadList[i]->nodes;
    }
    EXPECT_EQ(result.nodes, sum) << threads << " threads";
    EXPECT_EQ(result.nodes, threads_nodes_searched());
    ASSERT_FALSE(searchRecord.lines.empty());
    const RecordedLine& last = searchRecord.lines.back();
    EXPECT_EQ(last.depth, 4);
    EXPECT_EQ(last.score, result.score);
    ASSERT_FALSE(last.pv.empty());
    EXPECT_EQ(last.pv[0], result.bestMove);
  }
}

// A search stopped before its first iteration has ended (a GUI sends "stop" right after
// "go infinite" when the position changes) answers the best move it knows: the table's move
// for the root, left by the searches before, when it is one of the root moves; otherwise the
// first root move. Its ponder move is a legal reply to it, or none.
TEST_F(SearchCycleTest, StopBeforeTheFirstIterationAnswersTheKnownMove) {
  enum Known { EARLIER_SEARCH, NOTHING, ILLEGAL_MOVE };
  struct Case {
    const char* what;
    const char* fen;
    Known known;
    bool excludeKnown;     // "searchmoves" with every legal move but the known one
    const char* expected;  // "": the earlier search's move; "first": the first root move
  } cases[] = {
      {"after a search of the position", StartFEN, EARLIER_SEARCH, false, ""},
      {"a mate in two after a search of it",
       "r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1", EARLIER_SEARCH, false,
       "d5f6"},
      {"the table's move is left out by searchmoves", StartFEN, EARLIER_SEARCH, true, "first"},
      {"nothing known", StartFEN, NOTHING, false, "first"},
      {"the table's move is no legal move", StartFEN, ILLEGAL_MOVE, false, "first"},
  };
  for (const Case& c : cases) {
    set(c.fen);
    Move known = MOVE_NONE;
    if (c.known == EARLIER_SEARCH) {
      Limits.depth = 12;
      search_to_end();
      known = result.bestMove;
      if (*c.expected && strcmp(c.expected, "first")) {
        EXPECT_EQ(text(known), c.expected) << c.what;
      }
    } else {
      tt_clear();
      if (c.known == ILLEGAL_MOVE) store_root_move(make_move(SQ_E2, SQ_E5));
    }

    new_limits();
    Limits.infinite = 1;
    ScoredMove* end = generate_legal(&pos, moves);
    for (ScoredMove* s = moves; c.excludeKnown && s < end; s++)
      if (s->move != known) Limits.searchmoves[Limits.numSearchmoves++] = s->move;
    Move first = Limits.numSearchmoves ? Limits.searchmoves[0] : moves[0].move;

    searchRecord = SearchRecord{};
    result = search_and_wait(&pos, SearchSettings{}, &StopAtOnceReporter);
    new_limits();
    EXPECT_EQ(result.depth, 0) << c.what << ": stopped before the first iteration";
    EXPECT_TRUE(searchRecord.lines.empty()) << c.what;
    EXPECT_EQ(searchRecord.answers, 1) << c.what;
    EXPECT_EQ(text(result.bestMove), text(strcmp(c.expected, "first") ? known : first)) << c.what;
    EXPECT_EQ(result.bestMove, searchRecord.best) << c.what;
    EXPECT_TRUE(is_legal_ponder(result.bestMove, result.ponderMove))
        << c.what << ": " << text(result.bestMove) << " ponder " << text(result.ponderMove);
  }
}

// With the root in the tablebases the table's move is answered only when it ranks with the
// best root moves: here it gives the queen away, a draw among wins.
TEST_F(SearchCycleTest, StopBeforeTheFirstIterationKeepsTheTablebaseRanking) {
  std::FILE* f = std::fopen((std::string(TablePath) + "/KQvK.rtbz").c_str(), "rb");
  if (!f) GTEST_SKIP() << "KQvK.rtbz not found in " << TablePath;
  std::fclose(f);
  bool registered = TB_MaxCardinality > 0;
  if (!registered) TB_init(TablePath, nullptr);

  set("8/8/8/8/8/2k5/8/KQ6 w - - 0 1");
  const Move drawing = move_named("b1c2");
  ASSERT_NE(drawing, MOVE_NONE);
  for (int probeLimit : {7, 0}) {
    tt_clear();
    store_root_move(drawing);
    new_limits();
    Limits.infinite = 1;
    SearchSettings settings;
    settings.tb.probeLimit = probeLimit;
    searchRecord = SearchRecord{};
    result = search_and_wait(&pos, settings, &StopAtOnceReporter);
    EXPECT_EQ(result.depth, 0);
    EXPECT_TRUE(is_legal_ponder(result.bestMove, result.ponderMove));
    if (probeLimit == 0) {
      EXPECT_EQ(text(result.bestMove), "b1c2") << "without tablebases the table's move";
      continue;
    }
    const RootMoves* rm = Threads.threadList[0]->rootMoves;
    int bestRank = rm->move[0].tbRank, answerRank = -100000;
    for (int i = 0; i < rm->size; i++) {
      bestRank = std::max(bestRank, rm->move[i].tbRank);
      if (rm->move[i].pv[0] == result.bestMove) answerRank = rm->move[i].tbRank;
    }
    EXPECT_GT(bestRank, 0) << "the root is won";
    EXPECT_EQ(answerRank, bestRank) << text(result.bestMove);
  }
  if (!registered) TB_init("", nullptr);
}

// The contempt of a search for the side to move: "Contempt" x 208 / 100 in play; in an
// analysis (an infinite search, or UCI_AnalyseMode) "Analysis Contempt" gives it to nobody,
// to White only, to Black only, or to the side to move as in play.
TEST_F(SearchCycleTest, AnalysisContemptFavoursTheChosenSide) {
  const int ct = 24 * 208 / 100;
  struct Case {
    AnalysisContempt mode;
    Color us;
    int analysis;  // in play it is ct for every mode and side
  } cases[] = {
      {ANALYSIS_CONTEMPT_OFF, WHITE, 0},         {ANALYSIS_CONTEMPT_OFF, BLACK, 0},
      {ANALYSIS_CONTEMPT_WHITE, WHITE, ct},      {ANALYSIS_CONTEMPT_WHITE, BLACK, -ct},
      {ANALYSIS_CONTEMPT_BLACK, WHITE, -ct},     {ANALYSIS_CONTEMPT_BLACK, BLACK, ct},
      {ANALYSIS_CONTEMPT_AS_IN_PLAY, WHITE, ct}, {ANALYSIS_CONTEMPT_AS_IN_PLAY, BLACK, ct},
  };
  enum Kind { PLAY, ANALYSE_MODE, INFINITE };
  for (const Case& c : cases)
    for (Kind kind : {PLAY, ANALYSE_MODE, INFINITE}) {
      set(c.us == WHITE ? StartFEN : "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
      SearchSettings settings;
      settings.analysisContempt = c.mode;
      settings.analyseMode = kind == ANALYSE_MODE;
      new_limits();
      Limits.depth = 1;
      Limits.infinite = kind == INFINITE;
      base_ct = 12345;
      search_and_wait(&pos, settings, kind == INFINITE ? &StopAtOnceReporter : &RecordingReporter);
      EXPECT_EQ(base_ct, kind == PLAY ? ct : c.analysis)
          << "mode " << c.mode << ", " << (c.us == WHITE ? "White" : "Black") << " to move, "
          << (kind == PLAY           ? "play"
              : kind == ANALYSE_MODE ? "UCI_AnalyseMode"
                                     : "infinite");
    }
}

// Long searches (here: time counted in nodes, so from 3000 nodes on) report every line of
// an iteration as it is searched, and the root moves they start on. A line not searched again
// yet in the iteration shows one depth less, so the depths of a report never rise from one
// line to the next; and every line's search ends on its last root move, numbered after the
// lines before it, so each report follows the number of legal root moves.
TEST_F(SearchCycleTest, MultiPVReportsDepthsAndMoveNumbersOfEveryLine) {
  ASSERT_TRUE(search_clear());
  set("r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16");
  const int legalMoves = int(generate_legal(&pos, moves) - moves);
  SearchSettings settings;
  settings.multiPV = 3;
  settings.time.nodesTime = 1;
  Limits.depth = 9;
  result = search_and_wait(&pos, settings, &RecordingReporter);

  const std::vector<RecordedLine>& lines = searchRecord.lines;
  int oneLess = 0, numbered = 0;
  for (size_t i = 0; i < lines.size(); i++) {
    bool first = i == 0 || lines[i - 1].report != lines[i].report;
    if (first) {
      EXPECT_EQ(lines[i].multiPV, 1);
      // The last root move announced before this report, if one was.
      const RecordedCurrentMove* last = nullptr;
      for (const RecordedCurrentMove& m : searchRecord.currentMoves)
        if (m.linesBefore == int(i)) last = &m;
      if (last) {
        EXPECT_EQ(last->number, legalMoves) << "before report " << lines[i].report;
        numbered++;
      }
      continue;
    }
    const RecordedLine& above = lines[i - 1];
    EXPECT_EQ(lines[i].multiPV, above.multiPV + 1);
    EXPECT_LE(lines[i].depth, above.depth) << "report " << lines[i].report;
    EXPECT_GE(lines[i].depth, above.depth - 1) << "report " << lines[i].report;
    oneLess += lines[i].depth < above.depth;
  }
  EXPECT_GT(oneLess, 0) << "lines searched in the previous iteration only";
  EXPECT_GE(numbered, 3) << "reports after root moves were announced";
}

// A line whose aspiration window failed (reported in long searches: time counted in nodes
// here) carries the bound its score is. The first window of an iteration lies around the
// score before, and after a fail high the next one starts above its score, after a fail low
// below it: so a lowerbound shows a score above the one reported before it, and an upperbound
// below it (after another upperbound the window is set by the best of all moves, which may
// lie above the reported one: that pair is not compared).
TEST_F(SearchCycleTest, FailedWindowsReportTheirBound) {
  ASSERT_TRUE(search_clear());
  set("r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16");
  SearchSettings settings;
  settings.time.nodesTime = 1;
  Limits.depth = 11;
  result = search_and_wait(&pos, settings, &RecordingReporter);

  const std::vector<RecordedLine>& lines = searchRecord.lines;
  int bounds[3] = {};
  for (size_t i = 1; i < lines.size(); i++) {
    const RecordedLine &line = lines[i], &before = lines[i - 1];
    bounds[line.bound]++;
    if (line.bound == PV_EXACT || (line.bound == PV_UPPER && before.bound == PV_UPPER)) continue;
    EXPECT_EQ(line.bound == PV_LOWER, line.score > before.score)
        << "depth " << line.depth << (line.bound == PV_LOWER ? " lowerbound " : " upperbound ")
        << line.score << " after " << before.score;
    EXPECT_NE(line.score, before.score);
  }
  EXPECT_GT(bounds[PV_LOWER], 0);
  EXPECT_GT(bounds[PV_UPPER], 0);
}

TEST_F(SearchCycleTest, SearchmovesRestrictTheRoot) {
  ScoredMove* end = generate_legal(&pos, moves);
  ASSERT_GE(end - moves, 3);
  Move third = moves[2].move;
  Limits.numSearchmoves = 2;
  Limits.searchmoves[0] = MOVE_NONE;  // an unmatched token
  Limits.searchmoves[1] = third;
  Limits.depth = 3;
  search_to_end();
  EXPECT_EQ(searchRecord.best, third);
  for (const RecordedLine& l : searchRecord.lines) EXPECT_EQ(l.pv[0], third);
}

TEST_F(SearchCycleTest, InfiniteSearchWaitsForStop) {
  Limits.infinite = 1;
  Limits.depth = 2;  // the main thread finishes its iterations and then waits
  start_thinking(&pos, false, SearchSettings{}, &RecordingReporter);
  EXPECT_TRUE(Threads.searching);
  wait_for_main_waiting();
  EXPECT_FALSE(search_main_asleep()) << "no answer before stop";
  command_stop();
  search_wait();
  EXPECT_TRUE(is_legal_answer());
  EXPECT_EQ(searchRecord.answers, 1);
  EXPECT_FALSE(Threads.mainWaiting);
}

TEST_F(SearchCycleTest, PonderSearchEndsAtPonderhit) {
  Limits.depth = 2;  // the main thread finishes its iterations and then waits
  start_thinking(&pos, true, SearchSettings{}, &RecordingReporter);
  EXPECT_TRUE(Threads.pondering.load());
  wait_for_main_waiting();
  command_ponderhit();
  search_wait();
  EXPECT_TRUE(is_legal_answer());
  EXPECT_EQ(searchRecord.answers, 1);
  EXPECT_FALSE(Threads.pondering.load());
}

TEST_F(SearchCycleTest, PonderhitWithStopRequestedStopsAtOnce) {
  Limits.depth = 2;  // the main thread finishes its iterations and then waits
  start_thinking(&pos, true, SearchSettings{}, &RecordingReporter);
  EXPECT_FALSE(Threads.stopOnPonderhit) << "every search starts without the request";
  wait_for_main_waiting();
  std::atomic_ref<bool>(Threads.stopOnPonderhit).store(true);
  command_ponderhit();
  EXPECT_TRUE(Threads.stop.load());
  search_wait();
  EXPECT_TRUE(is_legal_answer());
  EXPECT_EQ(searchRecord.answers, 1);
}

TEST_F(SearchCycleTest, StopWithoutASearchDoesNothing) {
  ASSERT_FALSE(Threads.searching);
  Threads.stop.store(false);
  ::testing::internal::CaptureStdout();
  command_stop();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(Threads.stop.load());
  EXPECT_TRUE(search_main_asleep());
}

TEST_F(SearchCycleTest, NewSearchWaitsForTheRunningOne) {
  Limits.infinite = 1;
  Limits.depth = 2;  // the main thread finishes its iterations and then waits
  start_thinking(&pos, false, SearchSettings{}, &RecordingReporter);
  wait_for_main_waiting();
  command_stop();
  // No wait here: the next start must wait for the main thread itself. (The limits stay: the
  // first search may still read them.)
  start_thinking(&pos, false, SearchSettings{}, &RecordingReporter);
  wait_for_main_waiting();
  command_stop();
  search_wait();
  EXPECT_EQ(searchRecord.answers, 2);
  EXPECT_TRUE(is_legal_answer());
}

TEST_F(SearchCycleTest, ThreadGetsThePositionAndItsRecentHistory) {
  // Four reversible moves: the thread's stack must hold the heads of the last records.
  const char* line[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
  for (const char* m : line) {
    ScoredMove* end = generate_legal(&pos, moves);
    Move found = MOVE_NONE;
    for (ScoredMove* s = moves; s < end; s++)
      if (text(s->move) == m) found = s->move;
    ASSERT_NE(found, MOVE_NONE) << m;
    do_move(&pos, found, gives_check(&pos, pos.st, found));
  }
  ASSERT_EQ(pos.st->pliesFromNull, 4);
  Limits.depth = 1;
  search_to_end();
  SearchThread* th = Threads.threadList[0];
  EXPECT_EQ(th->st, th->plyStack + 7);
  for (int k = 0; k <= 4; k++) EXPECT_EQ(th->st[-k].key, pos.st[-k].key) << k << " plies back";
  EXPECT_EQ(th->st[-1].endMoves, th->moveBuffer);
  EXPECT_EQ(memcmp(th->board, pos.board, sizeof(pos.board)), 0);
  EXPECT_EQ(th->sideToMove, pos.sideToMove);
  // The node counter starts afresh with every search.
  th->nodes = uint64_t(1) << 60;
  search_to_end();
  EXPECT_LT(th->nodes, uint64_t(1) << 60);
  EXPECT_EQ(th->threadIndex, 0) << "the thread part is not overwritten";
}

}  // namespace
