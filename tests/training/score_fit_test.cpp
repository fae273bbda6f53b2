// The fit of the trainer's scale: the error is the mean of (sigmoid(s / K) - r)^2, the search
// finds the K that results drawn from a known sigmoid follow, the bands see scores from the
// side ahead, and the tool reads what the record encoder wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "support/test_position.h"
#include "support/tool_run.h"
#include "training/records.h"
#include "training/score_fit.h"

namespace {

double sigmoid(double x) { return 1 / (1 + std::exp(-x)); }

// Results that follow sigmoid(s / K) at every score: a million positions per score, a fifth
// of them drawn and as many won as make the mean result the sigmoid's value.
TEST(ScoreFit, FindsTheScaleThatTheResultsFollow) {
  // The second scale lies between whole numbers, where the search refines its grid.
  for (double k : {300.0, 487.3}) {
    ScoreFit fit;
    const uint64_t n = 1000000, draws = n / 5;
    for (int s = -600; s <= 600; s += 5) {
      uint64_t wins = uint64_t(std::llround(sigmoid(s / k) * double(n) - double(draws) / 2));
      score_fit_add(&fit, s, 1, wins);
      score_fit_add(&fit, s, 0, draws);
      score_fit_add(&fit, s, -1, n - wins - draws);
    }
    ScoreFitBest best = score_fit_best(fit);
    EXPECT_NEAR(best.k, k, 0.1);
    EXPECT_NEAR(best.error, score_fit_error(fit, best.k), 1e-15);
    for (double other : {k - 1, k + 1, 410.0}) {
      if (other != k) {
        EXPECT_LT(best.error, score_fit_error(fit, other)) << k << " " << other;
      }
    }
  }
}

// Three positions: score 0 won, 410 lost, -410 drawn.
TEST(ScoreFit, ErrorIsTheMeanSquaredDifferenceFromTheResult) {
  ScoreFit fit;
  score_fit_add(&fit, 0, 1);
  score_fit_add(&fit, 410, -1);
  score_fit_add(&fit, -410, 0);
  EXPECT_EQ(fit.positions, 3u);
  // ((0.5 - 1)^2 + sigmoid(1)^2 + (sigmoid(-1) - 0.5)^2) / 3, and the same at s / 820.
  EXPECT_NEAR(score_fit_error(fit, 410), 0.2792782373823471, 1e-12);
  EXPECT_NEAR(score_fit_error(fit, 820), 0.2174839689328885, 1e-12);
  EXPECT_EQ(score_fit_error(ScoreFit(), 410), 0);
}

TEST(ScoreFit, BandsCountFromTheSideAhead) {
  ScoreFit fit;
  struct Position {
    int score, result;
  } positions[] = {{30, 1}, {-30, -1}, {-30, 1},    {25, 0},   {24, 1},
                   {0, 0},  {-150, 0}, {-2500, -1}, {2000, -1}};
  for (const Position& p : positions) score_fit_add(&fit, p.score, p.result);
  std::vector<ScoreBand> bands = score_fit_bands(fit, 300, 410);
  ASSERT_EQ(bands.size(), 8u);
  // clang-format off
  struct Expected {
    int lo, hi;
    uint64_t positions, wins, draws, losses;
    double meanResult;
    std::vector<int> scores;  // of the side ahead
  } expected[] = {
      {0, 25, 2, 1, 1, 0, 0.75, {24, 0}},
      {25, 50, 4, 2, 1, 1, 0.625, {30, 30, 30, 25}},
      {50, 100, 0, 0, 0, 0, 0, {}},
      {100, 200, 1, 0, 1, 0, 0.5, {150}},
      {200, 400, 0, 0, 0, 0, 0, {}},
      {400, 800, 0, 0, 0, 0, 0, {}},
      {800, 2000, 0, 0, 0, 0, 0, {}},
      {2000, 0, 2, 1, 0, 1, 0.5, {2500, 2000}},
  };
  // clang-format on
  for (int i = 0; i < 8; i++) {
    const Expected& e = expected[i];
    const ScoreBand& b = bands[i];
    EXPECT_EQ(b.lo, e.lo) << i;
    EXPECT_EQ(b.hi, e.hi) << i;
    EXPECT_EQ(b.positions, e.positions) << i;
    EXPECT_EQ(b.wins, e.wins) << i;
    EXPECT_EQ(b.draws, e.draws) << i;
    EXPECT_EQ(b.losses, e.losses) << i;
    EXPECT_DOUBLE_EQ(b.meanResult, e.meanResult) << i;
    double sum[2] = {0, 0};
    for (int s : e.scores) {
      sum[0] += sigmoid(s / 300.0);
      sum[1] += sigmoid(s / 410.0);
    }
    for (int k = 0; k < 2; k++)
      EXPECT_NEAR(b.meanSigmoid[k], e.scores.empty() ? 0 : sum[k] / double(e.scores.size()), 1e-12)
          << i << " " << k;
  }
}

// A game from the start position with a score per ply (RECORD_NO_SCORE: none).
std::string game_bytes(const std::vector<const char*>& moves, const std::vector<int16_t>& scores,
                       uint8_t result) {
  TestPosition p;
  GameRecord g;
  g.startFen = StartFEN;
  g.result = result;
  for (size_t i = 0; i < moves.size(); i++) {
    Move m = find_move_text(p.get(), moves[i]);
    g.moves.push_back(uint16_t(m));
    g.scores.push_back(scores[i]);
    do_move(p.get(), m, gives_check(p.get(), p->st, m));
  }
  std::vector<uint8_t> b;
  record_encode(g, &b);
  return std::string(b.begin(), b.end());
}

// The number after a line's label in the tool's output ("     410  0.123456 ..."), or NaN.
double printed_value(const std::string& out, const std::string& label) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string first;
    double value;
    if (fields >> first && first == label && fields >> value) return value;
  }
  return NAN;
}

// Two games of the encoder, white's win and a draw, read by the accumulator and by the tool
// from the file and from standard input; a damaged file is refused with nothing measured.
TEST(ScoreFit, ToolMeasuresTheScoresAndResultsOfARecordFile) {
  ScratchDir dir;
  const char* moves[] = {"e2e4", "e7e5", "g1f3", "b8c6"};
  std::string games =
      game_bytes({moves, moves + 4}, {RECORD_NO_SCORE, -30, 45, -52}, RESULT_WHITE_WINS) +
      game_bytes({moves, moves + 4}, {20, -20, 700, RECORD_NO_SCORE}, RESULT_DRAW);
  std::string path = dir.file("games.vtg", games);

  // Black to move after 1. e4 lost; white to move won; the second game is drawn throughout.
  ScoreFit expected;
  struct Position {
    int score, result;
  } positions[] = {{-30, -1}, {45, 1}, {-52, -1}, {20, 0}, {-20, 0}, {700, 0}};
  for (const Position& p : positions) score_fit_add(&expected, p.score, p.result);
  ScoreFit fit;
  std::string error, warning;
  ASSERT_TRUE(score_fit_read(path.c_str(), &fit, &error, &warning)) << error;
  EXPECT_EQ(warning, "");
  EXPECT_EQ(fit.games, 2u);
  EXPECT_EQ(fit.positions, 6u);
  EXPECT_TRUE(fit.counts == expected.counts);

  std::string bin = tool_path("score_fit");
  if (access(bin.c_str(), X_OK) != 0) GTEST_SKIP() << bin << " is not built";
  ScriptRun file = run_script(bin + " " + path + "\n", dir);
  ASSERT_EQ(file.status, 0) << file.err;
  EXPECT_EQ(file.err, "");
  EXPECT_EQ(file.out.rfind("6 positions (2 games, 1 file) read in ", 0), 0u) << file.out;
  EXPECT_NEAR(printed_value(file.out, "410"), score_fit_error(expected, 410), 1e-6) << file.out;
  EXPECT_NEAR(printed_value(file.out, "250"), score_fit_error(expected, 250), 1e-6) << file.out;
  ScoreFitBest best = score_fit_best(expected);
  size_t at = file.out.find("\nbest K: ");
  ASSERT_NE(at, std::string::npos) << file.out;
  EXPECT_NEAR(std::atof(file.out.c_str() + at + 9), best.k, 0.051) << file.out;
  // The two positions of 25-50 from the side ahead: both won.
  EXPECT_NE(file.out.find("\n25-50" + std::string(17, ' ') + "2" + std::string(7, ' ') + "1.0000"),
            std::string::npos)
      << file.out;

  // The same from standard input, but for the time taken.
  ScriptRun piped = run_script("cat " + path + " | " + bin + " -\n", dir);
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out.substr(piped.out.find('\n')), file.out.substr(file.out.find('\n')));

  std::string damaged = dir.file("damaged.vtg", games + "VTGX");
  ScriptRun bad = run_script(bin + " " + path + " " + damaged + "\n", dir);
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("score_fit: " + damaged + ": game 3: bad magic"), std::string::npos)
      << bad.err;
}

}  // namespace
