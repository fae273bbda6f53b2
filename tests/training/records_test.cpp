// Game records: what the writer encodes the reader gives back, damaged files are refused where
// the damage starts, and the self-play generator writes games that keep its filters and are
// the same for a seed however many workers play them.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/scratch_dir.h"
#include "support/test_files.h"
#include "support/test_position.h"
#include "command/uci.h"
#include "training/chess960.h"
#include "training/records.h"

namespace {

const char* const FIXTURE = "tests/training/data/fixture.vtg";

struct Visited {
  std::string fen;
  int score, result;
};

std::vector<Visited> read_all(const std::string& path, bool* ok, std::string* error,
                              RecordReadReport* report = nullptr) {
  std::vector<Visited> v;
  *ok = record_read(
      path.c_str(),
      [&v](Pos* pos, int score, int result) {
        char fen[128];
        pos_fen(pos, fen);
        v.push_back({fen, score, result});
      },
      error, 0, report);
  return v;
}

// A short game from the start position: 1. e4 e5 2. Nf3 Nc6, black to move won.
GameRecord sample_game() {
  TestPosition p;
  GameRecord g;
  g.startFen = StartFEN;
  g.result = RESULT_BLACK_WINS;
  const char* moves[] = {"e2e4", "e7e5", "g1f3", "b8c6"};
  int16_t scores[] = {RECORD_NO_SCORE, -30, 45, -52};
  for (int i = 0; i < 4; i++) {
    Move m = find_move_text(p.get(), moves[i]);
    g.moves.push_back(uint16_t(m));
    g.scores.push_back(scores[i]);
    do_move(p.get(), m, gives_check(p.get(), p->st, m));
  }
  return g;
}

std::string bytes_of(const GameRecord& g) {
  std::vector<uint8_t> b;
  record_encode(g, &b);
  return std::string(b.begin(), b.end());
}

TEST(GameRecords, RoundTripGivesTheScoredPositionsWithResultsForTheSideToMove) {
  ScratchDir dir;
  std::string one = bytes_of(sample_game());
  EXPECT_EQ(one.size(), 8 + std::string(StartFEN).size() + 4 * 4);
  // Files are plain sequences of games: two copies read as two games.
  std::string path = dir.file("two.vtg", one + one);
  bool ok;
  std::string error;
  std::vector<Visited> v = read_all(path, &ok, &error);
  ASSERT_TRUE(ok) << error;
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0].fen, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  EXPECT_EQ(v[2].fen, "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2");
  int scores[] = {-30, 45, -52};
  int results[] = {1, -1, 1};  // black won: +1 with black to move
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(v[i].score, scores[i % 3]) << i;
    EXPECT_EQ(v[i].result, results[i % 3]) << i;
  }

  std::vector<TrainingPosition> positions;
  ASSERT_TRUE(record_read_positions(path.c_str(), &positions, &error, 4)) << error;
  ASSERT_EQ(positions.size(), 4u);  // the limit
  EXPECT_EQ(positions[0].pieceCount, 32);
  EXPECT_EQ(positions[0].sideToMove, BLACK);
  EXPECT_EQ(positions[0].score, -30);
  EXPECT_EQ(positions[1].result, -1);
}

TEST(GameRecords, DamagedFilesAreRefusedAfterTheGoodGames) {
  std::string good = bytes_of(sample_game());
  GameRecord illegal = sample_game();
  illegal.moves[2] = illegal.moves[0];  // e2e4 again, with black's pawn now on e5
  GameRecord badFen = sample_game();
  badFen.startFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq - 0 1";
  std::string badResult = good;
  badResult[5 + std::string(StartFEN).size()] = 3;
  std::string badMagic = good;
  badMagic[0] = 'X';
  struct Case {
    const char* name;
    std::string tail;
    const char* reason;
  } cases[] = {
      {"magic", badMagic, "bad magic"},
      {"short magic", "VX", "bad magic"},
      {"result", badResult, "bad result"},
      {"illegal", bytes_of(illegal), "illegal move"},
      {"fen", bytes_of(badFen), "start position refused"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    std::string path = dir.file(c.name, good + c.tail);
    bool ok;
    std::string error;
    std::vector<Visited> v = read_all(path, &ok, &error);
    EXPECT_FALSE(ok) << c.name;
    EXPECT_NE(error.find("game 2: " + std::string(c.reason)), std::string::npos)
        << c.name << ": " << error;
    EXPECT_GE(v.size(), 3u) << c.name;  // the first game was read
  }
  bool ok;
  std::string error;
  read_all(dir.path + "/missing", &ok, &error);
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("cannot open"), std::string::npos);
}

TEST(GameRecords, DataEndingInsideAGameKeepsTheWholeGamesWithAWarning) {
  std::string good = bytes_of(sample_game());
  size_t fen = std::string(StartFEN).size();
  struct Case {
    const char* name;
    size_t kept;  // bytes of the cut-off game
  } cases[] = {
      {"in the moves", good.size() - 3},
      {"in the scores", good.size() - 1},
      {"in the magic", 2},
      {"in the FEN", 10},
      {"in the ply count", 7 + fen},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    std::string path = dir.file("cut", good + good + good.substr(0, c.kept));
    bool ok;
    std::string error;
    RecordReadReport report;
    std::vector<Visited> v = read_all(path, &ok, &error, &report);
    EXPECT_TRUE(ok) << c.name << ": " << error;
    EXPECT_EQ(v.size(), 6u) << c.name;
    EXPECT_EQ(report.games, 2u) << c.name;
    EXPECT_EQ(report.positions, 6u) << c.name;
    std::string expected = "ends inside game 3 (" + std::to_string(c.kept) +
                           " bytes); that game is dropped, the 2 whole games before it are kept";
    EXPECT_NE(report.warning.find(expected), std::string::npos) << c.name << ": " << report.warning;
  }
  // Whole games: no warning; an empty file holds no games.
  for (const std::string& content : {good, std::string()}) {
    bool ok;
    std::string error;
    RecordReadReport report;
    read_all(dir.file("whole", content), &ok, &error, &report);
    EXPECT_TRUE(ok) << error;
    EXPECT_EQ(report.warning, "");
    EXPECT_EQ(report.games, content.empty() ? 0u : 1u);
  }
}

TEST(GameRecords, CountWithoutReplayMatchesTheRead) {
  RecordSource s;
  std::string error;
  ASSERT_TRUE(record_source_open(FIXTURE, &s, &error)) << error;
  RecordCount c;
  record_count(s, &c);
  uint64_t positions = 0, features = 0;
  RecordReadReport report;
  ASSERT_TRUE(record_read_source(
      s,
      [&](Pos* pos, int, int) {
        positions++;
        features += 2 * (popcount(pieces(pos)) - 2);
      },
      &error, 0, &report))
      << error;
  EXPECT_EQ(c.positions, positions);
  EXPECT_EQ(c.games, report.games);
  EXPECT_GE(c.features, features);  // a bound: captures remove pieces
  EXPECT_LT(c.features, features * 2);
  EXPECT_GT(positions, 1000u);
}

TEST(GameRecords, Chess960GameReplaysWithItsCastlingRights) {
  // King on b1 and rook on a1: castling long puts them on c1 and d1, which only Chess960
  // rules allow; the start FEN names the rooks by their files.
  const char* start = "rk6/pppppppp/8/8/8/8/PPPPPPPP/RK6 w Aa - 0 1";
  ASSERT_TRUE(fen_names_rook_files(start));
  TestPosition p(start, true);
  GameRecord g;
  g.startFen = start;
  g.result = RESULT_DRAW;
  for (const char* text : {"b1a1", "b8a8", "a2a3"}) {
    Move m = find_move_text(p.get(), text);
    ASSERT_NE(m, MOVE_NONE) << text;
    g.moves.push_back(uint16_t(m));
    g.scores.push_back(12);
    do_move(p.get(), m, gives_check(p.get(), p->st, m));
  }
  ScratchDir dir;
  std::string path = dir.file("960.vtg", bytes_of(g));
  bool ok;
  std::string error;
  std::vector<Visited> v = read_all(path, &ok, &error);
  ASSERT_TRUE(ok) << error;
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].fen, start);
  EXPECT_EQ(v[1].fen, "rk6/pppppppp/8/8/8/8/PPPPPPPP/2KR4 b a - 1 1");
  EXPECT_EQ(v[2].fen, "2kr4/pppppppp/8/8/8/8/PPPPPPPP/2KR4 w - - 2 2");
}

TEST(Chess960Starts, NumberedPositionsAreTheNineHundredSixtyLegalStarts) {
  EXPECT_EQ(chess960_start_fen(518), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1");
  EXPECT_EQ(chess960_start_fen(0), "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1");
  std::vector<std::string> ranks;
  for (int i = 0; i < CHESS960_POSITIONS; i++) {
    std::string fen = chess960_start_fen(i);
    std::string rank = fen.substr(0, 8);
    ranks.push_back(rank);
    size_t k = rank.find('k'), r1 = rank.find('r'), r2 = rank.rfind('r');
    size_t b1 = rank.find('b'), b2 = rank.rfind('b');
    EXPECT_TRUE(r1 < k && k < r2) << fen;  // the king between its rooks
    EXPECT_EQ((b1 + b2) % 2, 1u) << fen;   // bishops on squares of both colours
    EXPECT_TRUE(fen_names_rook_files(fen.c_str())) << fen;
    TestPosition p;
    p->st = p.stack.get() + 100;
    EXPECT_EQ(position_set_fen(p.get(), fen.c_str(), true), nullptr) << fen;
    EXPECT_EQ(p.fen(), fen);
  }
  std::sort(ranks.begin(), ranks.end());
  EXPECT_EQ(std::unique(ranks.begin(), ranks.end()), ranks.end());
  for (const char* fen : {StartFEN, "4k3/8/8/8/8/8/8/4K3 w - - 0 1", "8/8/8/8/8/8/8/8 w KQ c3"})
    EXPECT_FALSE(fen_names_rook_files(fen)) << fen;
}

// Sorted game records of a file, to compare runs whose workers finished in another order.
std::vector<std::string> games_of(const std::string& path) {
  std::string data = slurp(path);
  std::vector<std::string> games;
  size_t at = 0;
  while (at + 8 <= data.size()) {
    size_t n = uint8_t(data[at + 4]);
    size_t plies = uint8_t(data[at + 6 + n]) | uint8_t(data[at + 7 + n]) << 8;
    size_t size = 8 + n + 4 * plies;
    games.push_back(data.substr(at, size));
    at += size;
  }
  EXPECT_EQ(at, data.size());
  std::sort(games.begin(), games.end());
  return games;
}

std::string selfplay_binary() {
  std::string engine = VANTELO_BINARY;
  return engine.substr(0, engine.rfind('/')) + "/tools/selfplay";
}

// The exit status of a self-play run (a run that hangs is ended after two minutes: 124);
// its standard error goes to *log when given.
int run_selfplay(const std::string& out, const std::string& args, std::string* log = nullptr) {
  std::string errors = out + ".log";
  std::string command = "timeout -k 5 120 '" + selfplay_binary() + "' --out '" + out +
                        "' --nodes 300 --seed 5 " + args + " 2>'" + errors + "'";
  int status = std::system(command.c_str());
  if (log) *log = slurp(errors);
  std::remove(errors.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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

// A game of a self-play file with what its replay shows at each ply.
struct PlayedGame {
  uint8_t result;
  std::vector<int16_t> scores;
  std::vector<int> whiteSign;  // +1 with White to move at the ply, -1 with Black
  std::vector<bool> quiet;     // not in check, and the move played neither captures nor promotes
  bool endsInMate = false;     // the position after the last move is checkmate
};

std::vector<PlayedGame> played_games(const std::string& path) {
  std::vector<PlayedGame> games;
  for (const std::string& data : games_of(path)) {
    size_t n = uint8_t(data[4]);
    std::string fen = data.substr(5, n);
    PlayedGame g;
    g.result = uint8_t(data[5 + n]);
    TestPosition p(fen, fen_names_rook_files(fen.c_str()));
    for (size_t at = 8 + n; at + 4 <= data.size(); at += 4) {
      Move m = Move(uint8_t(data[at]) | uint8_t(data[at + 1]) << 8);
      g.scores.push_back(int16_t(uint8_t(data[at + 2]) | uint8_t(data[at + 3]) << 8));
      g.whiteSign.push_back(p->sideToMove == WHITE ? 1 : -1);
      g.quiet.push_back(!checkers(p.get()) && !is_capture_or_promotion(p.get(), m));
      do_move(p.get(), m, gives_check(p.get(), p->st, m));
    }
    ScoredMove list[MAX_MOVES];
    g.endsInMate = checkers(p.get()) && generate_legal(p.get(), list) == list;
    games.push_back(g);
  }
  return games;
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
        "--games 1 --hash nan", "--games 1 --seed nan"}) {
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

TEST(SelfPlay, FixtureKeepsTheFilters) {
  std::vector<TrainingPosition> positions;
  std::string error;
  bool ok = record_read(
      FIXTURE,
      [&](Pos* pos, int score, int result) {
        EXPECT_FALSE(checkers(pos));
        EXPECT_LT(std::abs(score), VALUE_TB_WIN_IN_MAX_PLY);
        EXPECT_GE(result, -1);
        EXPECT_LE(result, 1);
        positions.emplace_back();
      },
      &error);
  ASSERT_TRUE(ok) << error;
  EXPECT_GT(positions.size(), 2000u);
}

}  // namespace
