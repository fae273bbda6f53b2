// The search as its callers see it: starting a search and clearing its state between games.
#pragma once

#include "board/position.h"
#include "movegen/rootmoves.h"
#include "search/timeman.h"
#include "tablebases/tbroot.h"

// Whom the contempt favours in analysis (infinite searches, or UCI_AnalyseMode set): nobody,
// only White, only Black, or the side to move as in play.
enum AnalysisContempt : int {
  ANALYSIS_CONTEMPT_OFF,
  ANALYSIS_CONTEMPT_WHITE,
  ANALYSIS_CONTEMPT_BLACK,
  ANALYSIS_CONTEMPT_AS_IN_PLAY,
};

// The settings of a search, filled by its caller (the command layer from the options) and
// fixed for the search. The defaults are those of the options.
struct SearchSettings {
  int multiPV = 1;    // lines reported
  int contempt = 24;  // centipawns given away to avoid a draw
  AnalysisContempt analysisContempt = ANALYSIS_CONTEMPT_OFF;
  bool analyseMode = false;  // the GUI analyses: contempt as in analysis
  TimeSettings time;
  TbProbeSettings tb;
};

// Clears the table, the histories and what the main thread keeps between searches. Returns
// false, clearing nothing, when it cannot yet: without a table or while a search runs.
bool search_clear();

// One reported line of the search: a root move's score and principal variation.
enum PvBound : int { PV_EXACT, PV_LOWER, PV_UPPER };  // only the line being searched has bounds
struct PvLine {
  Depth depth;
  int selDepth;
  int multiPV;  // 1 for the best line
  Value score;
  PvBound bound;
  uint64_t nodes;
  uint64_t nps;
  int hashfull;  // per mille; -1 in the first second, when it is not worth the look
  uint64_t tbHits;
  int64_t time;  // ms since "go" plus 1, or nodes plus 1 in nodestime mode
  const Move* pv;
  int pvSize;
};

// Where a search's output goes, chosen by the caller of the search: a table of functions that
// the main search thread calls (the UCI one prints the protocol text; bench prints it too;
// self-play and tests stay silent or record).
struct SearchReporter {
  // The evaluation in use (an EvalMode), announced as the search starts.
  void (*evaluation_mode)(int mode);
  // The lines of the root moves after an iteration or part of one, best first.
  void (*pv_lines)(const PvLine* lines, int count, bool chess960);
  // The root move the main thread starts on, numbered from 1, in long searches.
  void (*current_move)(Depth depth, Move move, int number, bool chess960);
  // The root has no legal move: the score is mated or stalemate.
  void (*no_move)(Value score);
  // The answer; ponder is MOVE_NONE when none is known.
  void (*best_move)(Move best, Move ponder, bool chess960);
};
// Reports nothing.
extern const SearchReporter SilentReporter;

// Starts a search of pos with the limits in Limits and the given settings on the pool and
// returns at once; the main thread reports to reporter and answers with its best_move. With
// ponder set the search waits for "ponderhit" or "stop".
void start_thinking(Pos* pos, bool ponder, const SearchSettings& settings,
                    const SearchReporter* reporter);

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
SearchResult search_and_wait(Pos* pos, const SearchSettings& settings,
                             const SearchReporter* reporter);

// The same search run on the calling thread instead of the pool's main thread, for a pool of
// one thread: a program that searches move after move (self-play) then wakes no other thread
// and waits for none. The caller's thread needs the stack of a search thread
// (run_on_search_stack); no other search may run.
SearchResult search_here(Pos* pos, const SearchSettings& settings, const SearchReporter* reporter);

// The running search as the command thread sees it. search_wait returns when the main thread
// has answered and sleeps (at once when no search runs); search_resume_main wakes a main
// thread that waits for "stop" or "ponderhit"; search_main_asleep tells whether it sleeps.
void search_wait();
void search_resume_main();
bool search_main_asleep();
