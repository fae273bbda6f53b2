// The trainer keeps its word: a resumed run continues the interrupted one (the best network of
// the epochs before, the CSV lines, the chart), a checkpoint that is no regular file or holds
// bad values is refused, a loss that is not a number stops the run before it writes a network,
// a run without training positions says why, the chart draws each loss from its own column,
// --best follows the validation loss, and the Chess960 starts have their usual numbers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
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
#include "training/random.h"
#include "training/trainer.h"

namespace {

const char* const FIXTURE = "tests/training/data/fixture.vtg";

// On the fixture with these options the validation loss is lowest after epoch 2 and rises
// after it, while the training loss falls in every epoch: the held-out games are predicted
// worse once the model fits the few training games.
const std::string OPTIONS = std::string(" --data ") + FIXTURE +
                            " --batch 256 --threads 2 --validation 0.1 --lr 0.01 --seed 1";
constexpr int LOWEST_VALIDATION_EPOCH = 2;

#define SKIP_WITHOUT_TRAIN() \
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
    EXPECT_EQ(std::sscanf(line.c_str(), "%d,%lf,%lf,%lf", &l.epoch, &l.lr, &l.train, &l.validation),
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
  ASSERT_EQ(
      train_run(outputs("parts") + checkpoint + " --epochs 4 --resume " + dir.path + "/run.ckpt",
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
    unlink(out.c_str());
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
  ASSERT_EQ(train_run(" --epochs 5 --out " + dir.path + "/net.nnue --csv " + csv + " --plot " + svg,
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

// The fixture's positions, read by the trainer's loader.
TrainingSet fixture_set() {
  TrainingSet set;
  std::string error;
  EXPECT_TRUE(training_set_load(&set, {FIXTURE}, 0, nullptr, &error)) << error;
  return set;
}

// The API's run of the command's OPTIONS (without mirror images: the API's default).
TrainOptions fixture_options(int epochs) {
  TrainOptions o;
  o.epochs = epochs;
  o.batch = 256;
  o.threads = 2;
  o.validation = 0.1;
  o.lr = 0.01;
  return o;
}

bool keep_reports(const EpochReport& r, void* context) {
  static_cast<std::vector<EpochReport>*>(context)->push_back(r);
  return true;
}

void fill(std::vector<float>* v, size_t n, uint64_t seed, float lo, float hi) {
  XorshiftRandom random{seed};
  v->resize(n);
  for (float& x : *v) x = lo + (hi - lo) * (random.uniform(0.5f) + 0.5f);
}

// A state as a run leaves it: three epochs (the second the best), steps and moments.
TrainState some_state() {
  TrainState s;
  for (int e = 1; e <= 3; e++) {
    EpochReport r;
    r.epoch = e;
    r.lr = 0.01 * e;
    r.trainLoss = 0.05 - 0.001 * e;
    r.validationLoss = e == 2 ? 0.03 : 0.04;
    r.validated = true;
    r.best = e <= 2;
    r.positionsPerSecond = 1000 + e;
    r.seconds = 0.5 * e;
    s.history.push_back(r);
  }
  s.steps = 36;
  s.hasBest = true;
  s.bestValidationLoss = 0.03;
  size_t ft = size_t(NNUE_TRAIN_ROWS) * NNUE_HALF;
  fill(&s.ftM, ft, 1, -1e-3f, 1e-3f);
  fill(&s.ftV, ft, 2, 0, 1e-6f);
  fill(&s.denseM, DENSE_SIZE, 3, -1e-3f, 1e-3f);
  fill(&s.denseV, DENSE_SIZE, 4, 0, 1e-6f);
  return s;
}

bool same_reports(const std::vector<EpochReport>& a, const std::vector<EpochReport>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.epoch == y.epoch && x.lr == y.lr && x.trainLoss == y.trainLoss &&
           x.validationLoss == y.validationLoss && x.validated == y.validated && x.best == y.best &&
           x.positionsPerSecond == y.positionsPerSecond && x.seconds == y.seconds;
  });
}

// A random model and some_state() saved as a checkpoint in a scratch directory.
struct SavedCheckpoint {
  ScratchDir dir;
  FloatModel m;
  TrainState s = some_state();
  std::string path = dir.path + "/run.ckpt";
  explicit SavedCheckpoint(uint64_t seed) {
    model_random(&m, seed);
    std::string error;
    EXPECT_TRUE(model_save_checkpoint(m, s, path.c_str(), &error)) << error;
  }
};

TEST(Checkpoint, KeepsTheModelAndTheStateOfItsRun) {
  SavedCheckpoint saved(21);
  const FloatModel& m = saved.m;
  const TrainState& s = saved.s;
  FloatModel back;
  TrainState read;
  std::string error;
  int version = 0;
  ASSERT_TRUE(model_load_checkpoint(&back, &read, saved.path.c_str(), &error, &version)) << error;
  EXPECT_EQ(version, 2);
  EXPECT_TRUE(back.ft == m.ft && back.dense == m.dense);
  EXPECT_TRUE(same_reports(read.history, s.history));
  EXPECT_EQ(read.steps, s.steps);
  EXPECT_TRUE(read.hasBest);
  EXPECT_EQ(read.bestValidationLoss, s.bestValidationLoss);
  EXPECT_TRUE(read.ftM == s.ftM && read.ftV == s.ftV && read.denseM == s.denseM &&
              read.denseV == s.denseV);
}

// The first format, the model alone, still reads: with the state of a run that has not begun.
TEST(Checkpoint, ReadsTheFirstFormat) {
  ScratchDir dir;
  FloatModel m, back;
  model_random(&m, 5);
  const uint32_t shape[3] = {NNUE_TRAIN_ROWS, NNUE_HALF, DENSE_SIZE};
  std::string data = "VTF1" + std::string(reinterpret_cast<const char*>(shape), sizeof shape) +
                     std::string(reinterpret_cast<const char*>(m.ft.data()), m.ft.size() * 4) +
                     std::string(reinterpret_cast<const char*>(m.dense.data()), DENSE_SIZE * 4);
  std::string path = dir.file("old.ckpt", data), error;
  TrainState read = some_state();
  int version = 0;
  ASSERT_TRUE(model_load_checkpoint(&back, &read, path.c_str(), &error, &version)) << error;
  EXPECT_EQ(version, 1);
  EXPECT_TRUE(back.ft == m.ft && back.dense == m.dense);
  EXPECT_TRUE(read.history.empty());
  EXPECT_FALSE(read.hasBest);
  EXPECT_EQ(read.steps, 0u);
  EXPECT_TRUE(values_finite(read.ftM) && read.ftM.empty());
  EXPECT_FALSE(
      model_load_checkpoint(&back, &read, dir.file("cut.ckpt", data + "x").c_str(), &error));

  // The run starts at epoch 1; an existing --best file is not replaced by a network of
  // unknown rank.
  if (access(train_binary().c_str(), X_OK) != 0) GTEST_SKIP() << train_binary() << " is not built";
  std::string log, best = dir.file("best.nnue", "kept");
  std::string args = " --epochs 1 --out " + dir.path + "/net.nnue --resume " + path;
  EXPECT_EQ(train_run(args + " --best " + best, &log), 1) << log;
  EXPECT_NE(log.find("train: " + path + " has no best validation loss"), std::string::npos) << log;
  EXPECT_EQ(slurp(best), "kept");
  EXPECT_EQ(train_run(args, &log), 0) << log;
  EXPECT_NE(log.find("checkpoint of the first format"), std::string::npos) << log;
  EXPECT_NE(log.find("epoch   1"), std::string::npos) << log;
}

// Each part of a checkpoint is checked for values that are not finite (and for a negative
// second moment), when it is written and when it is read.
TEST(Checkpoint, RefusesValuesThatAreNotFinite) {
  SavedCheckpoint saved(3);
  const ScratchDir& dir = saved.dir;
  const FloatModel& m = saved.m;
  const TrainState& s = saved.s;
  const std::string& path = saved.path;
  FloatModel back;
  TrainState read;
  std::string error;
  const std::string valid = slurp(path);
  ASSERT_GT(valid.size(), 0u);
  const size_t ft = size_t(NNUE_TRAIN_ROWS) * NNUE_HALF * 4, dense = DENSE_SIZE * 4;
  const size_t weights = 16 + 24 + 3 * 48;  // after the header and the epoch records
  const float nan = std::numeric_limits<float>::quiet_NaN(),
              inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* part;
    size_t at;
    float value;
  } cases[] = {{"transformer weight", weights + 4 * 1000, nan},
               {"factor row", weights + ft - 4, -inf},
               {"small layer", weights + ft + 8, inf},
               {"first moment", weights + ft + dense + 4 * 77, nan},
               {"second moment", weights + 2 * ft + dense + 4 * 5, -1e-7f},
               {"dense second moment", weights + 3 * ft + 2 * dense - 4, nan},
               // 0x7FF80000: a NaN as a float, and as the upper half of the epoch's rate
               {"epoch record", 16 + 24 + 48 + 8 + 4, std::bit_cast<float>(0x7FF80000u)}};
  for (const auto& c : cases) {
    std::string data = valid;
    put_float(&data, c.at, c.value);
    std::string bad = dir.file("bad.ckpt", data);
    EXPECT_FALSE(model_load_checkpoint(&back, &read, bad.c_str(), &error)) << c.part;
    EXPECT_EQ(error.find(bad + ": the checkpoint holds "), 0u) << c.part << ": " << error;
  }
  // The writer refuses them too (the checkpoint before stays).
  FloatModel nanModel = m;
  nanModel.ft[12345] = nan;
  TrainState negative = s;
  negative.denseV[3] = -1;
  TrainState nanBest = s;
  nanBest.bestValidationLoss = nan;
  using Saved = std::pair<const FloatModel*, const TrainState*>;
  for (auto [model, state] : {Saved{&nanModel, &s}, Saved{&m, &negative}, Saved{&m, &nanBest}}) {
    EXPECT_FALSE(model_save_checkpoint(*model, *state, path.c_str(), &error));
    EXPECT_NE(error.find("no checkpoint written to " + path), std::string::npos) << error;
  }
  EXPECT_TRUE(slurp(path) == valid);
}

// A value put into the model that is not finite.
struct Poison {
  const char* name;
  size_t denseAt, ftAt;  // where it goes (SIZE_MAX: nowhere)
  float value;
  int afterEpoch;  // after this epoch's report (0: before the run)
  const char* message;
};

void poison(const Poison& c, FloatModel* m) {
  if (c.denseAt != SIZE_MAX) m->dense[c.denseAt] = c.value;
  if (c.ftAt != SIZE_MAX) m->ft[c.ftAt] = c.value;
}

// A loss that is not a number ends the run before that epoch is reported (so nothing of it is
// exported), also when it appears in a later epoch; so does a weight that is not finite.
TEST(Trainer, NonFiniteLossOrWeightStopsTheRun) {
  TrainingSet set = fixture_set();
  ASSERT_GT(set.size(), 1000u);
  const float nan = std::numeric_limits<float>::quiet_NaN(),
              inf = std::numeric_limits<float>::infinity();
  // Slot 0 of a king's block is no feature: a value there changes no loss.
  const Poison cases[] = {
      {"NaN output bias", DENSE_BO, SIZE_MAX, nan, 0, "epoch 1: the training loss"},
      {"NaN hidden weight after epoch 2", DENSE_W1 + 7, SIZE_MAX, nan, 2,
       "epoch 3: the training loss"},
      {"infinite weight in an unused row", SIZE_MAX, size_t(NNUE_KING_BLOCK) * 5 * NNUE_HALF, inf,
       0, "epoch 1: a weight"}};
  for (const Poison& c : cases) {
    FloatModel m;
    model_random(&m, 2);
    struct Context {
      const Poison* c;
      FloatModel* m;
      int reports = 0;
    } context{&c, &m};
    if (c.afterEpoch == 0) poison(c, &m);
    std::string error;
    TrainState state;
    bool ok = train(
        &m, set, fixture_options(4),
        [](const EpochReport& r, void* p) {
          Context* x = static_cast<Context*>(p);
          x->reports++;
          if (r.epoch == x->c->afterEpoch) poison(*x->c, x->m);
          return true;
        },
        &context, &state, &error);
    EXPECT_FALSE(ok) << c.name;
    EXPECT_EQ(context.reports, c.afterEpoch) << c.name;
    EXPECT_EQ(int(state.history.size()), c.afterEpoch) << c.name;
    EXPECT_EQ(error.find(c.message), 0u) << c.name << ": " << error;
    EXPECT_NE(error.find("not a finite number"), std::string::npos) << error;
  }
}

// The export never turns a value that is not finite into an integer: no image, no file, and
// the file that was there stays.
TEST(Trainer, ExportRefusesWeightsThatAreNotFinite) {
  ScratchDir dir;
  FloatModel good;
  model_random(&good, 4);
  std::string path = dir.path + "/net.nnue", error;
  ExportStats stats;
  ASSERT_TRUE(model_save(good, path.c_str(), &stats, &error)) << error;
  const std::string before = slurp(path);
  const float nan = std::numeric_limits<float>::quiet_NaN(),
              inf = std::numeric_limits<float>::infinity();
  const size_t factor = size_t(NNUE_INPUTS) * NNUE_HALF + 300;
  const struct {
    bool dense;
    size_t at;
    float value;
  } cases[] = {{false, 1000, nan},    {false, factor, inf},      {false, 7, -inf},
               {true, DENSE_BO, nan}, {true, DENSE_W2 + 3, inf}, {true, DENSE_FT_B, -inf}};
  for (const auto& c : cases) {
    FloatModel m = good;
    (c.dense ? m.dense : m.ft)[c.at] = c.value;
    std::vector<uint8_t> image(10, 1);
    EXPECT_FALSE(model_export(m, &image, &stats, "bad")) << c.at;
    EXPECT_TRUE(image.empty());
    EXPECT_FALSE(model_save(m, path.c_str(), &stats, &error)) << c.at;
    EXPECT_NE(error.find("not finite"), std::string::npos) << error;
    EXPECT_FALSE(model_save(m, (dir.path + "/new.nnue").c_str(), &stats, &error));
    EXPECT_NE(access((dir.path + "/new.nnue").c_str(), F_OK), 0);
  }
  EXPECT_TRUE(slurp(path) == before);
}

// The epochs marked best are those whose validation loss is below every one before, whatever
// the training loss does; a run continued from its state after two epochs marks the same and
// ends with the same model as the run of four.
TEST(Trainer, BestFollowsTheValidationLossAcrossAResume) {
  TrainingSet set = fixture_set();
  FloatModel whole, parts;
  model_random(&whole, 1);
  parts = whole;
  std::vector<EpochReport> reports, resumed;
  ASSERT_TRUE(train(&whole, set, fixture_options(5), keep_reports, &reports));
  ASSERT_EQ(reports.size(), 5u);
  double lowest = 1e300;
  bool trainLossDisagrees = false;
  for (const EpochReport& r : reports) {
    EXPECT_EQ(r.best, r.validationLoss < lowest) << r.epoch;
    lowest = std::min(lowest, r.validationLoss);
    trainLossDisagrees = trainLossDisagrees || (!r.best && r.trainLoss < reports[0].trainLoss);
  }
  EXPECT_TRUE(trainLossDisagrees) << "the premise: an epoch of lower training loss is no best";
  TrainState state;
  ASSERT_TRUE(train(&parts, set, fixture_options(2), keep_reports, &resumed, &state));
  ASSERT_TRUE(train(&parts, set, fixture_options(5), keep_reports, &resumed, &state));
  EXPECT_TRUE(same_reports(state.history, resumed));
  ASSERT_EQ(resumed.size(), 5u);
  for (size_t i = 0; i < 5; i++) {
    EXPECT_EQ(resumed[i].best, reports[i].best) << i;
    EXPECT_EQ(resumed[i].validationLoss, reports[i].validationLoss) << i;
  }
  EXPECT_TRUE(parts.ft == whole.ft && parts.dense == whole.dense);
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
