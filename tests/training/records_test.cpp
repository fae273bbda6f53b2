// Game records: what the writer encodes the reader gives back, damaged files are refused where
// the damage starts, and the stored fixture keeps the generator's filters.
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
#include "training/selfplay_support.h"

namespace {

// The path is relative, so the tests that read the fixture depend on the working directory they
// are started from.
const char* const FIXTURE = "tests/training/data/fixture.vtg";

// A short game from the start position: 1. e4 e5 2. Nf3 Nc6, black to move won.
GameRecord sample_game() {
  TestPosition p;
  GameRecord g;
  g.startFen = StartFEN;
  g.result = RESULT_BLACK_WINS;
  const char* moves[] = {"e2e4", "e7e5", "g1f3", "b8c6"};
  // Each score belongs to the position before the move of the same index, seen from the side to
  // move there. The first has none, so four plies give three scored positions: -30 with black to
  // move after e2e4, 45 for white, -52 for black.
  int16_t scores[] = {RECORD_NO_SCORE, -30, 45, -52};
  for (int i = 0; i < 4; i++) {
    Move m = find_move_text(p.get(), moves[i]);
    g.moves.push_back(uint16_t(m));
    g.scores.push_back(scores[i]);
    // The move has to be played before the next text is looked up, because find_move_text works on
    // the current position.
    do_move(p.get(), m, gives_check(p.get(), p->st, m));
  }
  return g;
}

// Built from the iterator range, the string keeps zero bytes, and games can then be joined with +
// or cut with substr.
std::string bytes_of(const GameRecord& g) {
  std::vector<uint8_t> b;
  record_encode(g, &b);
  return std::string(b.begin(), b.end());
}

TEST(GameRecords, RoundTripGivesTheScoredPositionsWithResultsForTheSideToMove) {
  ScratchDir dir;
  std::string one = bytes_of(sample_game());
  // Eight bytes besides the FEN text, then four per ply: a 16-bit move and a 16-bit score. The 56
  // characters of the start FEN make it 8 + 56 + 16 = 80.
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
  // Both copies must give the same three positions, so i % 3 also checks that the second game
  // starts afresh from its own FEN, with nothing carried over from the first.
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(v[i].score, scores[i % 3]) << i;
    EXPECT_EQ(v[i].result, results[i % 3]) << i;
  }

  std::vector<TrainingPosition> positions;
  ASSERT_TRUE(record_read_positions(path.c_str(), &positions, &error, 4)) << error;
  // The limit counts positions and not games: three come from the first copy and one from the
  // second, so reading stops in the middle of a game.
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
  // The last rank describes seven squares only, so the FEN cannot be set up.
  badFen.startFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq - 0 1";
  std::string badResult = good;
  // The result byte comes straight after the FEN, which starts at offset 5; 3 is a value the
  // reader has to refuse.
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
    // A lower bound, because the game with the illegal move has a scored position before the bad
    // ply, which may have been delivered already.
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
  // With a game of 80 bytes the cuts keep 77, 79, 2, 10 and 63 bytes. The last leaves one byte of
  // the two-byte ply count.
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
    // Nothing of the third game may be delivered, even when only its last byte is missing and its
    // earlier plies are intact.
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
  // The same source is replayed below, so counting must leave it readable from the first game.
  record_count(s, &c);
  uint64_t positions = 0, features = 0;
  RecordReadReport report;
  ASSERT_TRUE(record_read_source(
      s,
      [&](Pos* pos, int, int) {
        positions++;
        // Every piece except the two kings counts twice: 32 pieces on the board give 2 * (32 - 2)
        // = 60.
        features += 2 * (popcount(pieces(pos)) - 2);
      },
      &error, 0, &report))
      << error;
  EXPECT_EQ(c.positions, positions);
  EXPECT_EQ(c.games, report.games);
  EXPECT_GE(c.features, features);  // a bound: captures remove pieces
  // Keeps the bound useful: an estimate of twice the real number or more would fail.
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
  // Castling is written as the king moving onto its own rook. The closing a2a3 is there because a
  // record holds the position before its move; without it the position after black's castling
  // would not be visited.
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
  // No Chess960 flag is passed here; the rook files in the start FEN are what marks the game.
  std::vector<Visited> v = read_all(path, &ok, &error);
  ASSERT_TRUE(ok) << error;
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].fen, start);
  EXPECT_EQ(v[1].fen, "rk6/pppppppp/8/8/8/8/PPPPPPPP/2KR4 b a - 1 1");
  EXPECT_EQ(v[2].fen, "2kr4/pppppppp/8/8/8/8/PPPPPPPP/2KR4 w - - 2 2");
}

// Bishops on opposite colours can stand in 4 * 4 ways, the queen then has 6 squares and the
// knights 10 pairs, and the last three squares must take rook, king, rook. That makes 960, so as
// many distinct ranks that keep these rules are the complete set.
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
    // Square colours alternate along a rank, so an odd sum of files means opposite colours: in
    // position 518 the bishops stand on 2 and 5, sum 7.
    EXPECT_EQ((b1 + b2) % 2, 1u) << fen;   // bishops on squares of both colours
    EXPECT_TRUE(fen_names_rook_files(fen.c_str())) << fen;
    TestPosition p;
    // Starting 100 records into the stack leaves entries below for code that looks back through
    // st[-1]. The FEN is set directly so that the returned error can be checked; null means
    // accepted.
    p->st = p.stack.get() + 100;
    EXPECT_EQ(position_set_fen(p.get(), fen.c_str(), true), nullptr) << fen;
    EXPECT_EQ(p.fen(), fen);
  }
  std::sort(ranks.begin(), ranks.end());
  // std::unique drops neighbouring equals only, hence the sort; it returns the end when no rank
  // occurs twice.
  EXPECT_EQ(std::unique(ranks.begin(), ranks.end()), ranks.end());
  // The last FEN has a file letter in its en passant field, which must not be taken for a rook
  // file.
  for (const char* fen : {StartFEN, "4k3/8/8/8/8/8/8/4K3 w - - 0 1", "8/8/8/8/8/8/8/8 w KQ c3"})
    EXPECT_FALSE(fen_names_rook_files(fen)) << fen;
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
        // The entries stay empty; only their number is used, to show that the checks above ran on
        // a sizeable set.
        positions.emplace_back();
      },
      &error);
  ASSERT_TRUE(ok) << error;
  EXPECT_GT(positions.size(), 2000u);
}

}  // namespace
