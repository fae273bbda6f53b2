// The self-play generator: its games are the same for a seed however many workers play
// them, they keep the generator's filters and adjudication rules, and bad arguments and
// openings are refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/scratch_dir.h"
#include "training/selfplay_support.h"
#include "tablebases/tbprobe.h"

namespace {

TEST(SelfPlay, SameGamesForASeedWhateverTheNumberOfWorkers) {
  ScratchDir dir;
  std::string a = dir.path + "/a.vtg", b = dir.path + "/b.vtg", c = dir.path + "/c.vtg";
  ASSERT_EQ(run_selfplay(a, "--threads 1 --games 4 --tb ''"), 0);
  ASSERT_EQ(run_selfplay(b, "--threads 1 --games 4 --tb ''"), 0);
  ASSERT_EQ(run_selfplay(c, "--threads 3 --games 4 --tb ''"), 0);
  std::string bytes = slurp(a);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes, slurp(b));  // one worker: the same file
  EXPECT_EQ(games_of(a).size(), 4u);
  EXPECT_EQ(games_of(a), games_of(c));
  bool ok;
  std::string error;
  read_all(a, &ok, &error);
  EXPECT_TRUE(ok) << error;
}

// A seed is read exactly, as digits: 2^53 and 2^53 + 1, which are one double, play games of
// their own, and the largest seed is taken.
TEST(SelfPlay, SeedsAreReadExactly) {
  ScratchDir dir;
  const char* seeds[] = {"9007199254740992", "9007199254740993", "18446744073709551615"};
  std::vector<std::string> games[3];
  for (int i = 0; i < 3; i++) {
    std::string out = dir.path + "/" + std::to_string(i) + ".vtg";
    ASSERT_EQ(run_selfplay(out, std::string("--threads 1 --games 2 --tb '' --seed ") + seeds[i]), 0)
        << seeds[i];
    games[i] = games_of(out);
    EXPECT_EQ(games[i].size(), 2u) << seeds[i];
  }
  EXPECT_NE(games[0], games[1]);
}

TEST(SelfPlay, Chess960GamesStartFromTheNumberedPositionsAndReplay) {
  ScratchDir dir;
  std::string out = dir.path + "/960.vtg";
  ASSERT_EQ(run_selfplay(out, "--threads 1 --games 4 --random-plies 2 --chess960 --tb ''"), 0);
  std::vector<std::string> games = games_of(out);
  ASSERT_EQ(games.size(), 4u);
  int standard = 0;
  for (const std::string& game : games) {
    std::string fen = game.substr(5, uint8_t(game[4]));
    // Two random plies leave the back ranks and the rooks' castling letters as they were.
    EXPECT_TRUE(fen_names_rook_files(fen.c_str())) << fen;
    standard += fen.rfind("rnbqkbnr/", 0) == 0;
  }
  EXPECT_LT(standard, 4);
  bool ok;
  std::string error;
  EXPECT_GT(read_all(out, &ok, &error).size(), 0u);
  EXPECT_TRUE(ok) << error;
}

// Freshly played games carry no score before --skip-plies and one at that ply where the
// position is quiet (its opening search scores far from any mate).
TEST(SelfPlay, ScoresStartAtTheSkippedPlies) {
  ScratchDir dir;
  for (int skip : {0, 3}) {
    std::string out = dir.path + "/skip" + std::to_string(skip) + ".vtg";
    ASSERT_EQ(
        run_selfplay(out, "--threads 1 --games 6 --tb '' --skip-plies " + std::to_string(skip)), 0);
    int scoredAtSkip = 0;
    for (const PlayedGame& g : played_games(out)) {
      ASSERT_GT(int(g.scores.size()), skip);
      for (int ply = 0; ply < skip; ply++) EXPECT_EQ(g.scores[ply], RECORD_NO_SCORE) << ply;
      for (size_t ply = 0; ply < g.scores.size(); ply++)
        if (!g.quiet[ply]) {
          EXPECT_EQ(g.scores[ply], RECORD_NO_SCORE) << ply;
        }
      if (g.quiet[skip]) {
        EXPECT_NE(g.scores[skip], RECORD_NO_SCORE) << "skip " << skip;
        scoredAtSkip++;
      }
    }
    EXPECT_GE(scoredAtSkip, 3) << "skip " << skip << ": games with a quiet first scored ply";
  }
}

// A game won on the board's scores ends at the sixth ply in a row that scores 1000 or more
// for the winner, not later: the ply before that run does not score so.
TEST(SelfPlay, WinAdjudicationEndsAtTheSixthWinningPly) {
  constexpr int WinScore = 1000, WinPlies = 6;
  ScratchDir dir;
  std::string out = dir.path + "/won.vtg";
  ASSERT_EQ(run_selfplay(out, "--threads 1 --games 8 --tb '' --skip-plies 0"), 0);
  int adjudicated = 0, runStartsSeen = 0;
  for (const PlayedGame& g : played_games(out)) {
    if (g.result == RESULT_DRAW || g.endsInMate) continue;
    adjudicated++;
    int winner = g.result == RESULT_WHITE_WINS ? 1 : -1, plies = int(g.scores.size());
    ASSERT_GE(plies, WinPlies);
    auto for_winner = [&](int ply) { return g.scores[ply] * g.whiteSign[ply] * winner; };
    for (int ply = plies - WinPlies; ply < plies; ply++)
      if (g.scores[ply] != RECORD_NO_SCORE) {
        EXPECT_GE(for_winner(ply), WinScore) << ply;
      }
    int before = plies - WinPlies - 1;
    if (before >= 0 && g.scores[before] != RECORD_NO_SCORE) {
      EXPECT_LT(for_winner(before), WinScore) << "the run had reached six plies one ply earlier";
      runStartsSeen++;
    }
  }
  EXPECT_GE(adjudicated, 3);
  EXPECT_GE(runStartsSeen, 2) << "games whose ply before the winning run carries a score";
}

TEST(SelfPlay, RefusesBadArguments) {
  ScratchDir dir;
  std::string out = dir.path + "/x.vtg";
  for (const char* args : {"", "--games 1 --eval fancy", "--games 1 --nodes 0",
                           "--games 1 --openings /nonexistent", "--games 1 --bogus 1"})
    EXPECT_NE(run_selfplay(out, args), 0) << args;
  // Numbers outside their ranges, NaN and infinities are refused with the usage text (they
  // started no worker, never stopped or could not be stopped, and reported success).
  for (const char* args :
       {"--games 1 --threads nan", "--games 1 --threads inf", "--games 1 --threads 1e10",
        "--games 1 --threads 0", "--seconds nan", "--seconds inf", "--games nan", "--games -1",
        "--games 1 --nodes nan", "--games 1 --skip-plies nan", "--games 1 --random-plies 1000000",
        "--games 1 --hash nan", "--games 1 --seed nan",
        // Counts and seeds are whole numbers: a fraction would be cut off unseen.
        "--games 2.5", "--games 1 --threads 1.5", "--games 1 --first-game 0.5",
        "--games 1 --nodes 100.5", "--games 1 --seed 1.5", "--games 1 --seed 1e3",
        "--games 1 --seed -1", "--games 1 --seed 18446744073709551616"}) {
    std::string log;
    EXPECT_EQ(run_selfplay(out, std::string(args) + " --tb ''", &log), 2) << args << "\n" << log;
    EXPECT_NE(log.find("selfplay: bad value for --"), std::string::npos) << args << "\n" << log;
  }
  EXPECT_EQ(access(out.c_str(), F_OK), -1) << "nothing was played";
}

// The openings file is checked when it is read: each unusable line is named with its number
// and reason, whole however long, and the run goes on with the usable ones; without any it is
// an error. Chess960 positions (rook-file castling letters) start games only with --chess960.
TEST(SelfPlay, OpeningsAreCheckedWhenRead) {
  ScratchDir dir;
  const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  const std::string chess960 = chess960_start_fen(0);
  std::string file =
      dir.file("openings.fen",
               "this is not a fen\n"                    // 1
               "# a comment, then an empty line\n\n" +  // 2, 3
                   start +
                   std::string(600, ' ') + "x\n" +          // 4: one line, not two
                   start + " moves e2e4\n" +                // 5
                   "7k/6Q1/6K1/8/8/8/8/8 b - - 0 1\n"       // 6: checkmate
                   "8/8/8/8/8/8/8/K1k5 w - - 0 1\n"         // 7: bare kings
                   "4k3/8/8/8/8/8/8/4K2R w K - 100 80\n" +  // 8: fifty moves
                   chess960 +
                   "\n" +                                                          // 9
                   "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - x 1\n" +  // 10
                   start + "\n");  // 11: the usable one
  std::string out = dir.path + "/games.vtg", log;
  ASSERT_EQ(run_selfplay(out, "--threads 1 --games 2 --tb '' --openings " + file, &log), 0) << log;
  const std::pair<int, const char*> refused[] = {
      {1, "not a usable FEN: "},
      {4, "more than the six fields of a FEN"},
      {5, "more than the six fields of a FEN"},
      {6, "the game is already over: checkmate"},
      {7, "the game is already over: bare kings"},
      {8, "the game is already over: the fifty-move rule"},
      {9, "castling letters name rook files (a Chess960 position): give --chess960"},
      {10, "the halfmove clock is not a number"},
  };
  for (const auto& [line, reason] : refused)
    EXPECT_NE(log.find("selfplay: " + file + ":" + std::to_string(line) + ": " + reason),
              std::string::npos)
        << line << "\n"
        << log;
  for (int line : {2, 3, 11})
    EXPECT_EQ(log.find(file + ":" + std::to_string(line) + ":"), std::string::npos) << log;
  EXPECT_EQ(games_of(out).size(), 2u);

  // Nothing usable: an error before any game.
  std::string bad = dir.file("bad.fen", "this is not a fen\n" + chess960 + "\n");
  std::string none = dir.path + "/none.vtg";
  EXPECT_EQ(run_selfplay(none, "--threads 1 --games 6 --tb '' --openings " + bad, &log), 1);
  EXPECT_NE(log.find("selfplay: no usable opening in " + bad), std::string::npos) << log;
  EXPECT_TRUE(games_of(none).empty());

  // With --chess960 the Chess960 line starts the games.
  std::string only960 = dir.file("960.fen", chess960 + "\n");
  std::string games960 = dir.path + "/960.vtg";
  ASSERT_EQ(run_selfplay(games960,
                         "--threads 2 --games 4 --random-plies 1 --chess960 --tb '' --openings " +
                             only960,
                         &log),
            0)
      << log;
  std::vector<std::string> games = games_of(games960);
  EXPECT_EQ(games.size(), 4u);
  for (const std::string& game : games)
    EXPECT_TRUE(fen_names_rook_files(game.substr(5, uint8_t(game[4])).c_str())) << log;
}

// A worker that finds no start for its game says why and the run fails: it ended short of
// its limits. (Every start here is a queen or more up, beyond the balance an opening needs.)
TEST(SelfPlay, RunEndingShortOfItsLimitsFails) {
  ScratchDir dir;
  std::string file = dir.file("lopsided.fen", "4k3/8/8/8/8/8/8/QQQ1K3 w - - 0 1\n");
  std::string out = dir.path + "/games.vtg", log;
  EXPECT_EQ(run_selfplay(out, "--threads 2 --games 4 --tb '' --openings " + file, &log), 1);
  for (int worker : {0, 1})
    EXPECT_NE(log.find("selfplay: worker " + std::to_string(worker) + ": no start for game " +
                       std::to_string(worker) + " in 100 tries (0 refused, 0 ended during the " +
                       "2 random plies, 100 scored beyond 400)"),
              std::string::npos)
        << log;
  EXPECT_NE(log.find("selfplay: the run ended short of its limits"), std::string::npos) << log;
  // The most random plies there may be, and the time limit still ends the run.
  EXPECT_EQ(run_selfplay(out, "--threads 1 --seconds 1 --random-plies 100 --tb ''", &log), 0)
      << log;
}

const char* const TABLES = "../shared/tablebases";

// The games of a two-worker run of 24 games from the given openings, with the tables and
// every ply scored; false (with the reason) when the tables are missing or the run failed.
bool games_with_tables(const ScratchDir& dir, const std::string& openings, int randomPlies,
                       std::vector<PlayedGame>* games, std::string* why) {
  if (access((std::string(TABLES) + "/KRPvKR.rtbw").c_str(), R_OK) != 0) {
    *why = std::string("no tablebases in ") + TABLES;
    return false;
  }
  std::string file = dir.file("openings.fen", openings), out = dir.path + "/tables.vtg", log;
  int status = run_selfplay(out,
                            "--threads 2 --games 24 --skip-plies 0 --random-plies " +
                                std::to_string(randomPlies) + " --tb " + TABLES + " --openings " +
                                file,
                            &log);
  *games = played_games(out);
  *why = "status " + std::to_string(status) + ", " + std::to_string(games->size()) + " games\n" +
         log;
  return status == 0 && games->size() == 24;
}

// Games that start one piece above the tables and end in them with a capture: the worker
// probes the position its own move made (a record no search has generated a list on), and
// every such game carries the tables' result from White's view. Earlier games of a worker
// leave nothing the probe depends on, so a run of several games per worker must finish.
TEST(SelfPlay, GamesEndingInTheTablesCarryTheirResult) {
  ScratchDir dir;
  std::vector<PlayedGame> games;
  std::string why;
  if (!games_with_tables(dir,
                         "8/5k2/8/2r5/8/1PP5/3K4/4R3 w - - 0 1\n"
                         "8/1k6/3r4/8/2PP4/8/5K2/6R1 b - - 0 1\n"
                         "4k3/6r1/8/8/8/5PP1/8/3RK3 w - - 0 1\n"
                         "2r1k3/8/4PP2/8/8/8/8/4K2R b - - 0 1\n",
                         2, &games, &why)) {
    if (why.rfind("no tablebases", 0) == 0) GTEST_SKIP() << why;
    FAIL() << why;
  }
  TB_init(TABLES);
  int inTables = 0, decisive = 0;
  for (const PlayedGame& g : games) {
    TestPosition p(g.endFen);
    if (popcount(pieces(p.get())) > TB_MaxCardinality) continue;
    int success = 0;
    int wdl = TB_probe_wdl(p.get(), &success);
    if (!success) continue;  // five pieces without a table of their own
    inTables++;
    int white = p->sideToMove == WHITE ? wdl : -wdl;
    uint8_t expected = white == 2    ? RESULT_WHITE_WINS
                       : white == -2 ? RESULT_BLACK_WINS
                                     : RESULT_DRAW;
    EXPECT_EQ(g.result, expected) << g.endFen << " wdl " << wdl;
    decisive += expected != RESULT_DRAW;
  }
  TB_free();
  EXPECT_GE(inTables, 8) << "games that ended in the tables";
  EXPECT_GE(decisive, 2) << "of them won for one side";
}

// The games of one seed split over runs: --first-game K --games N plays games K..K+N-1, so
// shards of any sizes and worker counts join by concatenation to the games of one run. A
// worker's game must not depend on the games it played before (enough games that state
// carried from one to the next shows).
TEST(SelfPlay, ShardsOfASeedJoinToTheGamesOfOneRun) {
  ScratchDir dir;
  std::string whole = dir.path + "/whole.vtg", three = dir.path + "/three.vtg";
  std::string first = dir.path + "/first.vtg", second = dir.path + "/second.vtg";
  ASSERT_EQ(run_selfplay(whole, "--threads 1 --games 120 --tb ''"), 0);
  ASSERT_EQ(run_selfplay(three, "--threads 3 --games 120 --tb ''"), 0);
  ASSERT_EQ(run_selfplay(first, "--threads 1 --first-game 0 --games 50 --tb ''"), 0);
  ASSERT_EQ(run_selfplay(second, "--threads 2 --first-game 50 --games 70 --tb ''"), 0);
  std::vector<std::string> games = games_of(whole);
  ASSERT_EQ(games.size(), 120u);
  EXPECT_EQ(games_of(three), games);
  std::vector<std::string> joined = games_of(first), rest = games_of(second);
  EXPECT_EQ(joined.size(), 50u);
  joined.insert(joined.end(), rest.begin(), rest.end());
  std::sort(joined.begin(), joined.end());
  EXPECT_EQ(joined, games);
}

// What the report of a run says of its workers: "worker W: N games, first unfinished game U".
struct WorkerLine {
  int worker;
  long long games, firstUnfinished;
};

std::vector<WorkerLine> worker_lines(const std::string& log) {
  std::vector<WorkerLine> lines;
  for (size_t at = log.find("selfplay: worker "); at != std::string::npos;
       at = log.find("selfplay: worker ", at + 1)) {
    WorkerLine w{};
    if (std::sscanf(log.c_str() + at, "selfplay: worker %d: %lld games, first unfinished game %lld",
                    &w.worker, &w.games, &w.firstUnfinished) == 3)
      lines.push_back(w);
  }
  return lines;
}

// A run ended by its time limit names, per worker, the first game it did not finish: the file
// holds exactly the games before it, which a run of --games plays again.
TEST(SelfPlay, RunEndedByTimeSaysWhichGamesItFinished) {
  ScratchDir dir;
  std::string timed = dir.path + "/timed.vtg", log;
  ASSERT_EQ(run_selfplay(timed, "--threads 2 --first-game 10 --seconds 2 --tb ''", &log), 0) << log;
  std::vector<WorkerLine> lines = worker_lines(log);
  ASSERT_EQ(lines.size(), 2u) << log;
  long long finished = 0, until = 0;
  for (const WorkerLine& w : lines) {
    EXPECT_EQ(w.firstUnfinished, 10 + w.worker + 2 * w.games) << log;
    finished += w.games;
    until = std::max(until, w.firstUnfinished);
  }
  std::vector<std::string> played = games_of(timed);
  ASSERT_EQ(played.size(), size_t(finished));
  ASSERT_GT(finished, 0);
  std::string again = dir.path + "/again.vtg";
  ASSERT_EQ(run_selfplay(again, "--threads 3 --first-game 10 --games " +
                                    std::to_string(until - 10) + " --tb ''"),
            0);
  std::vector<std::string> all = games_of(again);
  EXPECT_TRUE(std::includes(all.begin(), all.end(), played.begin(), played.end()));
}

// A worker that dies is named with its signal and the game it was playing, and the run fails.
TEST(SelfPlay, DeadWorkerIsNamedWithItsSignalAndGame) {
  ScratchDir dir;
  std::string out = dir.path + "/games.vtg", log = dir.path + "/log";
  // The oldest child of the run is worker 0; the parent is stopped once it has died.
  std::string script = dir.file("kill.sh", "'" + selfplay_binary() + "' --out '" + out +
                                               "' --threads 2 --nodes 300 --games 100000 --tb '' "
                                               "2>'" +
                                               log +
                                               "' & p=$!\n"
                                               "sleep 1; pkill -KILL -o -P $p; sleep 0.5\n"
                                               "kill -TERM $p; wait $p\n");
  int status = std::system(("timeout -k 5 60 sh '" + script + "'").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::string text = slurp(log);
  std::vector<WorkerLine> lines = worker_lines(text);
  ASSERT_EQ(lines.size(), 2u) << text;
  std::string named = "selfplay: worker 0 was killed by signal 9 (" + std::string(strsignal(9)) +
                      ") in game " + std::to_string(lines[0].firstUnfinished) + "\n";
  EXPECT_NE(text.find(named), std::string::npos) << text;
  EXPECT_NE(text.find("selfplay: 1 worker(s) failed"), std::string::npos) << text;
}

// The colour-swapped twins of the lopsided start above: here the side to move is the one a
// queen or more down, and its start is just as unbalanced.
TEST(SelfPlay, OpeningsLostForTheSideToMoveAreRedrawn) {
  ScratchDir dir;
  for (const char* fen : {"4k3/8/8/8/8/8/8/QQQ1K3 b - - 0 1", "qqq1k3/8/8/8/8/8/8/4K3 w - - 0 1"}) {
    std::string file = dir.file("lost.fen", std::string(fen) + "\n");
    std::string out = dir.path + "/lost.vtg", log;
    EXPECT_EQ(run_selfplay(out, "--threads 1 --games 2 --tb '' --openings " + file, &log), 1)
        << fen << "\n"
        << log;
    EXPECT_NE(log.find("selfplay: worker 0: no start for game 0 in 100 tries (0 refused, 0 ended "
                       "during the 2 random plies, 100 scored beyond 400)"),
              std::string::npos)
        << fen << "\n"
        << log;
    EXPECT_TRUE(games_of(out).empty()) << fen;
  }
}

// A repetition draw comes with the third occurrence of a position, not the second, and no
// game plays on past one. Behind the locked pawns the kings can only walk about, so every
// game ends by repetition.
TEST(SelfPlay, RepetitionDrawComesWithTheThirdOccurrence) {
  ScratchDir dir;
  std::string file = dir.file("locked.fen", "8/8/4k3/p1p1p1p1/P1P1P1P1/4K3/8/8 w - - 0 1\n");
  std::string out = dir.path + "/games.vtg", log;
  ASSERT_EQ(run_selfplay(out, "--threads 2 --games 8 --tb '' --openings " + file, &log), 0) << log;
  std::vector<PlayedGame> games = played_games(out);
  ASSERT_EQ(games.size(), 8u) << log;
  for (const PlayedGame& g : games) {
    EXPECT_EQ(g.result, RESULT_DRAW) << g.endFen;
    EXPECT_EQ(g.endOccurrences, 3) << g.endFen;
    for (size_t ply = 0; ply < g.occurrences.size(); ply++)
      EXPECT_LT(g.occurrences[ply], 3)
          << "the game went on after a threefold repetition at " << ply;
  }
}

// The draw twin of the win rule: from ply 80 on, a game whose scores stay within 10 of zero
// (White's view) ends as a draw at the twelfth such ply in a row, not later and not earlier.
// Behind locked pawns, with bishops of opposite colours that cannot reach them, the scores
// stay near zero, and the pieces have room enough to reach ply 80 without a repetition.
TEST(SelfPlay, DrawAdjudicationEndsAtTheTwelfthDrawnPly) {
  constexpr int DrawScore = 10, DrawPlies = 12, DrawFromPly = 80;
  ScratchDir dir;
  std::string file = dir.file("blocked.fen", "8/8/3bk3/p1p1p1p1/P1P1P1P1/3BK3/8/8 w - - 0 1\n");
  std::string out = dir.path + "/drawn.vtg", log;
  ASSERT_EQ(
      run_selfplay(out, "--threads 4 --games 12 --tb '' --skip-plies 0 --openings " + file, &log),
      0)
      << log;
  int adjudicated = 0;
  for (const PlayedGame& g : played_games(out)) {
    int plies = int(g.scores.size());
    auto drawn = [&](int ply) {
      return ply >= DrawFromPly && g.scores[ply] != RECORD_NO_SCORE &&
             std::abs(g.scores[ply]) <= DrawScore;
    };
    // No run of twelve before the last ply: the game would have ended there.
    for (int ply = 0, run = 0; ply + 1 < plies; ply++) {
      run = drawn(ply) ? run + 1 : 0;
      EXPECT_LT(run, DrawPlies) << "the game went on after its drawn run at ply " << ply;
    }
    bool overOnTheBoard = g.endOccurrences >= 3 || g.endRule50 >= 100 || g.endLegalMoves == 0;
    if (g.result != RESULT_DRAW || overOnTheBoard || plies >= 400) continue;
    adjudicated++;
    ASSERT_GE(plies, DrawFromPly + DrawPlies);
    for (int ply = plies - DrawPlies; ply < plies; ply++)
      EXPECT_TRUE(drawn(ply)) << "adjudicated before twelve drawn plies: ply " << ply;
    EXPECT_FALSE(drawn(plies - DrawPlies - 1))
        << "the run had reached twelve plies one ply earlier";
  }
  EXPECT_GE(adjudicated, 6) << "games drawn on their scores";
}

// A game that reaches the limit of 400 plies is a draw of exactly 400 plies. Bishops of
// opposite colours behind locked pawns, White two spare pawns up: the scores stay beyond the
// draw band and below the win band, and the spare pawns' moves keep the fifty-move rule away,
// so a few of the games are long enough.
TEST(SelfPlay, GamesEndAtFourHundredPlies) {
  constexpr int MaxPlies = 400;
  ScratchDir dir;
  std::string file =
      dir.file("fortress.fen", "3b4/1p5p/7k/p1p1p1p1/P1P1P1P1/3BK3/1P1P1P1P/8 w - - 0 1\n");
  std::string out = dir.path + "/long.vtg", log;
  ASSERT_EQ(
      run_selfplay(out, "--threads 4 --games 96 --nodes 100 --tb '' --openings " + file, &log), 0)
      << log;
  int capped = 0;
  for (const PlayedGame& g : played_games(out)) {
    EXPECT_LE(int(g.scores.size()), MaxPlies);
    if (int(g.scores.size()) < MaxPlies) continue;
    capped++;
    EXPECT_EQ(g.result, RESULT_DRAW) << g.endFen;
  }
  EXPECT_GE(capped, 2) << "games that reached the limit";
}

// Mate and tablebase scores are no training scores: no recorded score reaches the bound of
// table wins. The games start one piece above the tables, so their searches find table wins
// and mates; the quiet positions past the skipped plies that carry no score are those.
TEST(SelfPlay, MateAndTableScoresAreNotRecorded) {
  ScratchDir dir;
  std::vector<PlayedGame> games;
  std::string why;
  if (!games_with_tables(dir,
                         "8/5k2/8/5n2/3p4/8/3P4/2R2K2 w - - 0 1\n"
                         "2r2k2/3p4/8/3P4/5N2/8/5K2/8 b - - 0 1\n"
                         "8/5k2/8/2r5/8/1PP5/3K4/4R3 w - - 0 1\n"
                         "2r1k3/8/4PP2/8/8/8/8/4K2R b - - 0 1\n",
                         4, &games, &why)) {
    if (why.rfind("no tablebases", 0) == 0) GTEST_SKIP() << why;
    FAIL() << why;
  }
  int scored = 0, decided = 0;
  for (const PlayedGame& g : games)
    for (size_t ply = 0; ply < g.scores.size(); ply++) {
      if (g.scores[ply] != RECORD_NO_SCORE) {
        EXPECT_LT(std::abs(g.scores[ply]), VALUE_TB_WIN_IN_MAX_PLY) << ply;
        scored++;
      } else if (g.quiet[ply]) {
        decided++;
      }
    }
  EXPECT_GE(scored, 100);
  EXPECT_GE(decided, 10) << "quiet positions whose search found a mate or a table result";
}

// A run ended by SIGTERM has done what it was asked: it reports its games and succeeds.
TEST(SelfPlay, RunStoppedBySigtermSucceeds) {
  ScratchDir dir;
  std::string out = dir.path + "/games.vtg", errors = dir.path + "/errors.log";
  std::string binary = selfplay_binary();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 2) < 0) _exit(127);
    execl(binary.c_str(), binary.c_str(), "--out", out.c_str(), "--threads", "2", "--games",
          "1000000", "--nodes", "300", "--tb", "", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Stopped once it has written a game: its workers run then, with the handlers in place.
  for (int i = 0; i < 600 && slurp(out).empty(); i++) usleep(100000);
  EXPECT_FALSE(slurp(out).empty()) << "no game after a minute";
  kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 600 && waitpid(pid, &status, WNOHANG) == 0; i++) usleep(100000);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the run did not end within a minute of SIGTERM";
  }
  std::string log = slurp(errors);
  ASSERT_TRUE(WIFEXITED(status)) << log;
  EXPECT_EQ(WEXITSTATUS(status), 0) << log;
  EXPECT_NE(log.find("done: games "), std::string::npos) << log;
  EXPECT_EQ(log.find("ended short"), std::string::npos) << log;
  EXPECT_EQ(log.find("failed"), std::string::npos) << log;
  bool ok;
  std::string error;
  read_all(out, &ok, &error);
  EXPECT_TRUE(ok) << error;
}

// The output file may not be the openings file under any name: appending games to it would
// corrupt the openings. The run is refused before anything is written.
TEST(SelfPlay, OutputThatIsTheOpeningsFileIsRefused) {
  ScratchDir dir;
  const std::string text = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n";
  std::string file = dir.file("openings.fen", text);
  std::string link = dir.path + "/other-name.fen";
  ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
  for (const std::string& out : {file, dir.path + "/./openings.fen", link}) {
    std::string log;
    EXPECT_EQ(run_selfplay(out, "--threads 1 --games 1 --tb '' --openings " + file, &log), 1)
        << out << "\n"
        << log;
    EXPECT_NE(log.find("is the openings file"), std::string::npos) << out << "\n" << log;
    EXPECT_EQ(slurp(file), text) << out;
  }
}

// A file whose last game was cut off (a run killed during a write, a full disk) is cut back to
// its last whole game before new games are appended, and says so: the trainer reads every
// game then. Whole files are appended to as they are; data that is no game record before the
// end refuses the file, and a file that another run is writing to (it holds the lock) is left
// as it is.
TEST(SelfPlay, CutOffLastGameIsCutAwayBeforeAppending) {
  ScratchDir dir;
  std::string out = dir.path + "/games.vtg", log;
  ASSERT_EQ(run_selfplay(out, "--threads 1 --games 2 --tb ''", &log), 0) << log;
  ASSERT_EQ(run_selfplay(out, "--threads 1 --games 1 --tb ''", &log), 0) << log;
  EXPECT_EQ(log.find("cut"), std::string::npos) << log;
  std::string whole = slurp(out);
  ASSERT_EQ(games_of(out).size(), 3u);
  std::string first = whole.substr(0, 8 + uint8_t(whole[4]) +
                                          4 * (uint8_t(whole[6 + uint8_t(whole[4])]) |
                                               uint8_t(whole[7 + uint8_t(whole[4])]) << 8));
  ASSERT_EQ(whole.find("VTG1", 4), first.size());

  for (size_t cut : {size_t(1), size_t(7), first.size() - 1}) {
    std::string broken = dir.file("broken.vtg", whole + first.substr(0, cut));
    ASSERT_EQ(run_selfplay(broken, "--threads 1 --games 2 --tb ''", &log), 0) << log;
    EXPECT_NE(log.find("selfplay: " + broken +
                       " ends inside a game (a run stopped during a "
                       "write): cut its last " +
                       std::to_string(cut) + " bytes"),
              std::string::npos)
        << log;
    EXPECT_TRUE(slurp(broken).substr(0, whole.size()) == whole) << "cut " << cut;
    bool ok;
    std::string error;
    RecordReadReport report;
    read_all(broken, &ok, &error, &report);
    EXPECT_TRUE(ok) << error;
    EXPECT_EQ(report.games, 5u) << "cut " << cut;
    EXPECT_EQ(report.warning, "");
  }

  // Damage before the end: refused, the file unchanged.
  std::string damaged = whole;
  damaged[first.size()] = 'X';
  std::string bad = dir.file("damaged.vtg", damaged);
  EXPECT_EQ(run_selfplay(bad, "--threads 1 --games 1 --tb ''", &log), 1) << log;
  EXPECT_NE(log.find("selfplay: " + bad + ": the data after byte "), std::string::npos) << log;
  EXPECT_TRUE(slurp(bad) == damaged);

  // Another run's lock: its last game may be in the middle of its write.
  std::string busy = dir.file("busy.vtg", whole + first.substr(0, 7));
  int fd = open(busy.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_SH), 0);
  EXPECT_EQ(run_selfplay(busy, "--threads 1 --games 1 --tb ''", &log), 0) << log;
  close(fd);
  EXPECT_EQ(log.find("cut"), std::string::npos) << log;
  EXPECT_TRUE(slurp(busy).substr(0, whole.size() + 7) == whole + first.substr(0, 7));
}

// A network file that does not load is reported with its reason before any game is played
// (the workers inherit the network loaded once); the classical players use no network, so
// there a bad --evalfile is only noted.
TEST(SelfPlay, NetworkThatDoesNotLoadIsReportedBeforeAnyGame) {
  ScratchDir dir;
  std::string shortFile = dir.file("short.nnue", "not a network");
  std::string sub = dir.path + "/sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  const std::pair<std::string, std::string> cases[] = {
      {dir.path + "/missing.nnue", "cannot open it: No such file or directory"},
      {sub, "it is not a regular file"},
      {shortFile, "it has 13 bytes, a network of this engine has "},
  };
  std::string out = dir.path + "/games.vtg";
  for (const char* mode : {"pure", "hybrid"})
    for (const auto& [file, reason] : cases) {
      std::string log;
      EXPECT_EQ(run_selfplay(out,
                             std::string("--threads 2 --games 2 --tb '' --eval ") + mode +
                                 " --evalfile " + file,
                             &log),
                1)
          << log;
      EXPECT_NE(log.find("selfplay: cannot load the network file " + file + ": " + reason),
                std::string::npos)
          << mode << "\n"
          << log;
      EXPECT_EQ(log.find("worker"), std::string::npos) << log;
      EXPECT_EQ(access(out.c_str(), F_OK), -1) << "nothing was played";
    }
  std::string log;
  EXPECT_EQ(run_selfplay(out, "--threads 1 --games 1 --tb '' --evalfile " + shortFile, &log), 0)
      << log;
  EXPECT_NE(log.find("selfplay: --evalfile " + shortFile + " is not used"), std::string::npos)
      << log;
  EXPECT_EQ(games_of(out).size(), 1u);
}

// --help and -h print the usage on standard output and succeed; a run prints nothing there
// (the workers' loading of the tables reports nothing).
TEST(SelfPlay, HelpPrintsTheUsage) {
  ScratchDir dir;
  std::string out = dir.path + "/games.vtg";
  for (const char* help : {"--help", "-h"}) {
    std::string log, printed;
    EXPECT_EQ(run_selfplay(out, help, &log, &printed), 0) << log;
    EXPECT_EQ(printed.rfind("usage: selfplay --out FILE", 0), 0u) << printed;
    EXPECT_NE(printed.find("[--chess960]"), std::string::npos) << printed;
    EXPECT_EQ(log, "");
  }
  EXPECT_EQ(access(out.c_str(), F_OK), -1);
  std::string log, printed;
  EXPECT_EQ(run_selfplay(out, "--threads 2 --games 2 --eval hybrid --tb " + std::string(TABLES),
                         &log, &printed),
            0)
      << log;
  EXPECT_EQ(printed, "");
}

}  // namespace
