// The trainer keeps its word: a resumed run continues the interrupted one (the best network of
// the epochs before, the CSV lines, the chart), a checkpoint that is no regular file or holds
// bad values is refused, a loss that is not a number stops the run before it writes a network,
// a run without training positions says why, the chart draws each loss from its own column,
// --best follows the validation loss, and the Chess960 starts have their usual numbers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "support/test_files.h"
#include "train_command.h"
#include "training/chess960.h"

namespace {

const char* const FIXTURE = "tests/training/data/fixture.vtg";

// On the fixture with these options the validation loss is lowest after epoch 2 and rises
// after it, while the training loss falls in every epoch: the held-out games are predicted
// worse once the model fits the few training games.
const std::string OPTIONS = std::string(" --data ") + FIXTURE +
                            " --batch 256 --threads 2 --validation 0.1 --lr 0.01 --seed 1";
constexpr int LOWEST_VALIDATION_EPOCH = 2;

#define SKIP_WITHOUT_TRAIN()                                           \
  if (access(train_binary().c_str(), X_OK) != 0) GTEST_SKIP() << train_binary() << " is not built"

// One line of the loss CSV.
struct CsvLine {
  int epoch;
  double lr, train, validation;
  std::string text;  // up to the timing columns
};

std::vector<CsvLine> read_csv(const std::string& path, int* headers) {
  std::istringstream in(slurp(path));
  std::vector<CsvLine> lines;
  *headers = 0;
  for (std::string line; std::getline(in, line);) {
    if (line == "epoch,lr,train_loss,validation_loss,positions_per_second,seconds") {
      ++*headers;
      continue;
    }
    CsvLine l;
    EXPECT_EQ(std::sscanf(line.c_str(), "%d,%lf,%lf,%lf", &l.epoch, &l.lr, &l.train,
                          &l.validation),
              4)
        << line;
    size_t commas = 0, at = 0;
    while (commas < 4 && at < line.size()) commas += line[at++] == ',';
    l.text = line.substr(0, at);
    lines.push_back(l);
  }
  return lines;
}

int lowest(const std::vector<CsvLine>& lines, double CsvLine::*loss) {
  int best = 0;
  for (size_t i = 1; i < lines.size(); i++)
    if (lines[i].*loss < lines[best].*loss) best = int(i);
  return lines.empty() ? 0 : lines[best].epoch;
}

// A run of the trainer on the fixture; returns its exit status, its output in *log.
int train_run(const std::string& args, std::string* log) {
  return run_logged(train_binary() + OPTIONS + args, log);
}

// A resumed run is the run that was not interrupted: the same network after every epoch, the
// same best network, the same CSV lines (but for the timing columns, and with one header) and
// the same chart.
TEST(TrainResume, ContinuesTheInterruptedRunExactly) {
  SKIP_WITHOUT_TRAIN();
  ScratchDir dir;
  std::string log;
  auto outputs = [&](const std::string& name) {
    std::string p = dir.path + "/" + name;
    return " --out " + p + ".nnue --best " + p + "-best.nnue --csv " + p + ".csv --plot " + p +
           ".svg";
  };
  ASSERT_EQ(train_run(outputs("whole") + " --epochs 4", &log), 0) << log;
  std::string checkpoint = " --checkpoint " + dir.path + "/run.ckpt";
  ASSERT_EQ(train_run(outputs("parts") + checkpoint + " --epochs 2", &log), 0) << log;
  ASSERT_EQ(train_run(outputs("parts") + checkpoint + " --epochs 4 --resume " + dir.path +
                          "/run.ckpt",
                      &log),
            0)
      << log;
  EXPECT_NE(log.find("epoch   3"), std::string::npos) << log;
  EXPECT_EQ(log.find("epoch   1"), std::string::npos) << log;
  for (const char* file : {".nnue", "-best.nnue", ".svg"})
    EXPECT_TRUE(slurp(dir.path + "/whole" + file) == slurp(dir.path + "/parts" + file)) << file;
  int wholeHeaders = 0, partsHeaders = 0;
  std::vector<CsvLine> whole = read_csv(dir.path + "/whole.csv", &wholeHeaders);
  std::vector<CsvLine> parts = read_csv(dir.path + "/parts.csv", &partsHeaders);
  EXPECT_EQ(wholeHeaders, 1);
  EXPECT_EQ(partsHeaders, 1);
  ASSERT_EQ(whole.size(), 4u);
  ASSERT_EQ(parts.size(), 4u);
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(parts[i].epoch, int(i + 1));
    EXPECT_EQ(parts[i].text, whole[i].text);
  }

  // The checkpoint has the four epochs now: nothing is left to train.
  EXPECT_EQ(train_run(outputs("parts") + " --epochs 4 --resume " + dir.path + "/run.ckpt", &log),
            1);
  EXPECT_NE(log.find("leaves no epoch to train"), std::string::npos) << log;
}

// The network that --best kept before the interruption stays when the resumed epochs
// validate worse: the checkpoint carries the lowest validation loss of the epochs before.
TEST(TrainResume, KeepsTheBestNetworkOfTheEpochsBefore) {
  SKIP_WITHOUT_TRAIN();
  ScratchDir dir;
  std::string log, out = dir.path + "/net.nnue", best = dir.path + "/best.nnue";
  std::string args = " --out " + out + " --best " + best + " --csv " + dir.path +
                     "/loss.csv --checkpoint " + dir.path + "/run.ckpt";
  ASSERT_EQ(train_run(args + " --epochs " + std::to_string(LOWEST_VALIDATION_EPOCH), &log), 0)
      << log;
  std::string bestBefore = slurp(best);
  EXPECT_TRUE(bestBefore == slurp(out));
  ASSERT_EQ(train_run(args + " --epochs 4 --resume " + dir.path + "/run.ckpt", &log), 0) << log;
  EXPECT_TRUE(slurp(best) == bestBefore) << "a resumed epoch of higher validation loss replaced "
                                            "the best network";
  int headers = 0;
  std::vector<CsvLine> lines = read_csv(dir.path + "/loss.csv", &headers);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lowest(lines, &CsvLine::validation), LOWEST_VALIDATION_EPOCH);
}

// A checkpoint that is a FIFO (or a directory) is refused at once: opening a FIFO for reading
// would wait for a writer.
TEST(TrainResume, RefusesACheckpointThatIsNoRegularFile) {
  SKIP_WITHOUT_TRAIN();
  ScratchDir dir;
  std::string fifo = dir.fifo("run.ckpt");
  for (const std::string& path : {fifo, dir.path}) {
    std::string log;
    int status = run_logged("timeout -k 5 30 " + train_binary() + OPTIONS + " --epochs 1 --out " +
                                dir.path + "/net.nnue --resume " + path,
                            &log);
    EXPECT_EQ(status, 1) << path << ": " << log;
    EXPECT_NE(log.find("train: cannot read " + path + ": it is not a regular file"),
              std::string::npos)
        << log;
    EXPECT_NE(access((dir.path + "/net.nnue").c_str(), F_OK), 0);
  }
}

void put_float(std::string* data, size_t at, float value) {
  ASSERT_LE(at + 4, data->size());
  std::memcpy(&(*data)[at], &value, 4);
}

// A checkpoint with one byte too many or too few, or with a value that is not finite, is
// refused with a message; nothing is trained or written.
TEST(TrainResume, RefusesACheckpointWithBadContent) {
  SKIP_WITHOUT_TRAIN();
  ScratchDir dir;
  std::string log, good = dir.path + "/good.ckpt";
  ASSERT_EQ(train_run(" --epochs 1 --out " + dir.path + "/first.nnue --checkpoint " + good, &log),
            0)
      << log;
  const std::string valid = slurp(good);
  ASSERT_GT(valid.size(), 40000000u);
  // Float positions inside the transformer weights (the first third of the file or more) and
  // the last value of the file.
  size_t weight = valid.size() / 4 & ~size_t(3), last = valid.size() - 4;
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {{"one byte more", valid + '\0'},
               {"one byte less", valid.substr(0, valid.size() - 1)},
               {"NaN weight", valid},
               {"infinite weight", valid},
               {"NaN at the end", valid}};
  put_float(&cases[2].data, weight, std::numeric_limits<float>::quiet_NaN());
  put_float(&cases[3].data, weight, -std::numeric_limits<float>::infinity());
  put_float(&cases[4].data, last, std::numeric_limits<float>::quiet_NaN());
  std::string out = dir.path + "/net.nnue";
  for (const Case& c : cases) {
    std::string path = dir.file("bad.ckpt", c.data);
    EXPECT_EQ(train_run(" --epochs 2 --out " + out + " --resume " + path, &log), 1)
        << c.name << ": " << log;
    EXPECT_NE(log.find("train: " + path), std::string::npos) << c.name << ": " << log;
    EXPECT_NE(access(out.c_str(), F_OK), 0) << c.name << ": a network was written";
  }
  // The valid one is read.
  EXPECT_EQ(train_run(" --epochs 2 --out " + out + " --resume " + good, &log), 0) << log;
}

// Every position in validation leaves nothing to train on: the run says so and why.
TEST(TrainCommand, SaysWhenEveryPositionWentToValidation) {
  SKIP_WITHOUT_TRAIN();
  ScratchDir dir;
  std::string log, out = " --out " + dir.path + "/net.nnue";
  // The first 20 positions are part of the first game, which the split keeps for validation.
  EXPECT_EQ(train_run(out + " --max-positions 20", &log), 1) << log;
  EXPECT_NE(log.find("train: no positions to train on: all 20 positions (1 game) went to "
                     "validation"),
            std::string::npos)
      << log;
  std::string empty = dir.file("empty.vtg", "");
  EXPECT_EQ(run_logged(train_binary() + " --data " + empty + out, &log), 1) << log;
  EXPECT_NE(log.find("train: no positions to train on: the data holds no scored positions"),
            std::string::npos)
      << log;
}

// The points of a polyline of the chart.
std::vector<std::pair<double, double>> polyline_points(const std::string& svg,
                                                       const std::string& colour) {
  std::vector<std::pair<double, double>> points;
  size_t at = svg.find("<polyline fill=\"none\" stroke=\"" + colour + "\"");
  if (at == std::string::npos) return points;
  at = svg.find("points=\"", at) + 8;
  std::istringstream in(svg.substr(at, svg.find('"', at) - at));
  double x, y;
  char comma;
  while (in >> x >> comma >> y) points.push_back({x, y});
  return points;
}

// The colour of the line that the legend names.
std::string legend_colour(const std::string& svg, const std::string& name) {
  size_t at = svg.find("\">" + name + "</text>");
  if (at == std::string::npos) return "";
  size_t fill = svg.rfind("fill=\"", at) + 6;
  return svg.substr(fill, at - fill);
}

// Each line of the chart follows its own column of the CSV: one point per epoch, from left to
// right, at a height that is one and the same linear function of the loss for both lines.
TEST(TrainCommand, ChartDrawsEachLossFromItsOwnColumn) {
  SKIP_WITHOUT_TRAIN();
  ScratchDir dir;
  std::string log, csv = dir.path + "/loss.csv", svg = dir.path + "/loss.svg";
  ASSERT_EQ(train_run(" --epochs 5 --out " + dir.path + "/net.nnue --csv " + csv + " --plot " +
                          svg,
                      &log),
            0)
      << log;
  int headers = 0;
  std::vector<CsvLine> lines = read_csv(csv, &headers);
  ASSERT_EQ(lines.size(), 5u);
  std::string chart = slurp(svg);
  std::vector<std::pair<double, double>> loss;  // (loss, height) of every point
  const struct {
    const char* name;
    double CsvLine::*column;
  } series[] = {{"train loss", &CsvLine::train}, {"validation loss", &CsvLine::validation}};
  std::vector<double> xs[2];
  for (int k = 0; k < 2; k++) {
    std::string colour = legend_colour(chart, series[k].name);
    ASSERT_FALSE(colour.empty()) << series[k].name << "\n" << chart;
    auto points = polyline_points(chart, colour);
    ASSERT_EQ(points.size(), lines.size()) << series[k].name << "\n" << chart;
    for (size_t i = 0; i < points.size(); i++) {
      if (i) {
        EXPECT_GT(points[i].first, points[i - 1].first) << series[k].name;
      }
      xs[k].push_back(points[i].first);
      loss.push_back({lines[i].*series[k].column, points[i].second});
    }
  }
  EXPECT_EQ(xs[0], xs[1]);
  // The premise: the two columns differ by far more than the drawing's rounding.
  double spread = 0;
  for (const CsvLine& l : lines) spread = std::max(spread, std::abs(l.train - l.validation));
  ASSERT_GT(spread, 0.01);
  // Least squares fit of height = a + b * loss over both lines; every point lies on it within
  // the rounding of the coordinates (0.05) and of the CSV's eight decimals.
  double n = double(loss.size()), sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (auto [l, y] : loss) sx += l, sy += y, sxx += l * l, sxy += l * y;
  double b = (n * sxy - sx * sy) / (n * sxx - sx * sx), a = (sy - b * sx) / n;
  EXPECT_LT(b, 0) << "a higher loss is drawn higher up";
  for (size_t i = 0; i < loss.size(); i++) {
    EXPECT_NEAR(loss[i].second, a + b * loss[i].first, 0.1)
        << series[i / lines.size()].name << ", epoch " << i % lines.size() + 1;
  }
}

// --best keeps the network of the epoch with the lowest validation loss, not the one of the
// lowest training loss: here epoch 2 of 4, the network that a run of two epochs ends with.
TEST(TrainCommand, BestIsTheEpochOfTheLowestValidationLoss) {
  SKIP_WITHOUT_TRAIN();
  ScratchDir dir;
  std::string log, csv = dir.path + "/loss.csv";
  ASSERT_EQ(train_run(" --epochs 4 --out " + dir.path + "/last.nnue --best " + dir.path +
                          "/best.nnue --csv " + csv,
                      &log),
            0)
      << log;
  int headers = 0;
  std::vector<CsvLine> lines = read_csv(csv, &headers);
  ASSERT_EQ(lines.size(), 4u);
  ASSERT_EQ(lowest(lines, &CsvLine::validation), LOWEST_VALIDATION_EPOCH);
  ASSERT_EQ(lowest(lines, &CsvLine::train), 4);
  ASSERT_EQ(train_run(" --epochs " + std::to_string(LOWEST_VALIDATION_EPOCH) + " --out " +
                          dir.path + "/short.nnue",
                      &log),
            0)
      << log;
  std::string best = slurp(dir.path + "/best.nnue");
  EXPECT_EQ(best.size(), slurp(dir.path + "/short.nnue").size());
  EXPECT_TRUE(best == slurp(dir.path + "/short.nnue"));
  EXPECT_FALSE(best == slurp(dir.path + "/last.nnue"));
}

// One start position of each block of 96 in the usual numbering: the light-squared bishop by
// n % 4 (b, d, f, h), the dark-squared one by n / 4 % 4 (a, c, e, g), the queen by n / 16 % 6
// on the free squares, the knights by n / 96 from the ten pairs of the five squares left
// (ab ac ad ae bc bd be cd ce de), then rook, king, rook. The ranks below were worked out by
// hand from those rules; 0, 518 and 959 are the published ones.
TEST(Chess960Starts, OnePositionOfEachBlockHasItsNumber) {
  const struct {
    int number;
    const char* rank;
  } starts[] = {{0, "BBQNNRKR"},   {133, "NRBBQNKR"}, {242, "BNRKQBNR"}, {363, "NRKRBQNB"},
                {394, "QRNNBBKR"}, {518, "RNBQKBNR"}, {667, "RNKRBNQB"}, {697, "RQKBBNNR"},
                {828, "RBKNQRBN"}, {959, "RKRNNQBB"}};
  for (int block = 0; block < 10; block++) {
    const auto& s = starts[block];
    ASSERT_EQ(s.number / 96, block);
    std::string white = s.rank, black;
    for (char c : white) black += char(c - 'A' + 'a');
    std::string rooks;  // the castling rooks, the h-side one first
    for (int f = 7; f >= 0; f--)
      if (white[f] == 'R') rooks += char('A' + f);
    std::string castling = rooks + char(rooks[0] - 'A' + 'a') + char(rooks[1] - 'A' + 'a');
    EXPECT_EQ(chess960_start_fen(s.number),
              black + "/pppppppp/8/8/8/8/PPPPPPPP/" + white + " w " + castling + " - 0 1")
        << s.number;
  }
}

}  // namespace
