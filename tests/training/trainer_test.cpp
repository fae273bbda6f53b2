// The trainer: the engine evaluates an exported network as the float model does, a network
// file comes back unchanged through the model, factor rows fold without changing the network,
// an optimiser step touches only the rows of active features, training lowers the validation
// loss, and the command refuses bad options.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "eval/evaluate.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "movegen/movegen.h"
#include "nnue/net_builder.h"
#include "nnue/nnue.h"
#include "support/scratch_dir.h"
#include "support/test_position.h"
#include "train_command.h"
#include "training/trainer.h"

namespace {

const char* const FIXTURE = "tests/training/data/fixture.vtg";

// Puts the built-in network back into the engine after a test that loaded another one.
struct BuiltinNetGuard {
  ~BuiltinNetGuard() {
    uint64_t size = 0;
    init_weights(nnue_builtin_net(&size));
    nnue_free();
  }
};

std::vector<uint8_t> builtin_image() {
  uint64_t size = 0;
  const uint8_t* data = nnue_builtin_net(&size);
  return std::vector<uint8_t>(data, data + size);
}

// The fixture's positions, and the engine's raw output for each under the weights loaded
// when it was read.
struct Fixture {
  TrainingSet set;
  std::vector<int> engineRaw;
};

bool read_fixture(Fixture* f) {
  std::string error;
  TrainingPosition tp;
  bool ok = record_read(
      FIXTURE,
      [&](Pos* pos, int score, int result) {
        training_position_from(pos, score, result, &tp);
        training_set_add(&f->set, tp);
        pos->st->accumulator.computed = 0;
        f->engineRaw.push_back(nnue_evaluate(pos));
      },
      &error);
  EXPECT_TRUE(ok) << error;
  return ok && f->set.size() > 1000;
}

void uniform_fill(float* v, size_t n, float a, uint64_t seed) {
  // A linear congruential generator: any spread of values does.
  for (size_t i = 0; i < n; i++) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    v[i] = float((double(seed >> 11) / double(1ULL << 53) * 2 - 1) * a);
  }
}

// Non-zero factor rows: the model then differs from its real rows alone.
void random_factors(FloatModel* m, uint64_t seed) {
  size_t real = size_t(NNUE_INPUTS) * NNUE_HALF;
  uniform_fill(m->ft.data() + real, m->ft.size() - real, 0.03f, seed);
}

// A model trained briefly on the first 90% of the fixture from random weights with random
// factor rows: weights off the integer grid, in every layer.
void trained_model(const Fixture& f, FloatModel* m) {
  model_random(m, 17);
  random_factors(m, 7);
  TrainOptions o;
  o.epochs = 2;
  o.batch = 512;
  o.validation = 0.1;
  o.threads = 4;
  train(m, f.set, o, nullptr, nullptr);
}

TEST(Trainer, EngineEvaluatesTheExportAsTheFloatModel) {
  BuiltinNetGuard guard;
  Fixture f;
  ASSERT_TRUE(read_fixture(&f));
  FloatModel m;
  trained_model(f, &m);
  std::vector<uint8_t> image;
  ExportStats stats;
  model_export(m, &image, &stats, "test");
  EXPECT_EQ(stats.clipped, 0u);
  ASSERT_TRUE(verify_net(image.data(), image.size()));
  init_weights(image.data());
  nnue_free();

  // Held out: the positions the model was not trained on, read again under the export.
  Fixture exported;
  ASSERT_TRUE(read_fixture(&exported));
  size_t first = f.set.size() - size_t(double(f.set.size()) * 0.1);
  double sumAbs = 0, maxAbs = 0, spread = 0;
  for (size_t i = first; i < f.set.size(); i++) {
    double expected = model_raw_eval(m, f.set, i);
    double d = std::abs(exported.engineRaw[i] - expected);
    sumAbs += d;
    maxAbs = std::max(maxAbs, d);
    spread += std::abs(expected);
  }
  size_t n = f.set.size() - first;
  // The model computes its small layers with the exported integers already (on their grid),
  // so what remains is (1) the rounding of the transformer weights, at most half a step of
  // 1/127 each, some 31 of them in an accumulator: about 1.6 steps typically, spread over
  // 256 outputs of diverse weights; (2) the flooring of the two shifts, under one step per
  // hidden neuron; (3) the truncation of the final division, under one raw unit. That is
  // about one raw unit on average (measured 0.8) and a few at most (measured 4); the bounds
  // leave room for other seeds, and stay far below a pawn (some 160 raw units).
  EXPECT_LT(sumAbs / double(n), 3.0);
  EXPECT_LT(maxAbs, 15.0);
  // The comparison means something only when the network says something.
  EXPECT_GT(spread / double(n), 30.0);
}

// The transformer weights are exported within a byte (what the engine's byte rows take):
// beyond it they are clipped and counted.
TEST(Trainer, TransformerWeightsExportWithinAByte) {
  BuiltinNetGuard guard;
  std::vector<uint8_t> random(NNUE_FILE_SIZE);
  net_build_random(random.data(), 5, NET_RANDOM_PLAUSIBLE);
  FloatModel m;
  ASSERT_TRUE(model_from_image(&m, random.data(), random.size()));
  const struct {
    size_t at;
    float steps;
    int16_t exported;
  } cases[] = {{1000, 127.0f, 127},
               {1001, 127.6f, 127},
               {2000, -128.0f, -128},
               {2001, -157.0f, -128},
               {3000, 300.0f, 127}};
  for (const auto& c : cases) m.ft[c.at] = c.steps / float(NNUE_FT_SCALE);
  std::vector<uint8_t> image;
  ExportStats stats;
  model_export(m, &image, &stats, "bytes");
  EXPECT_EQ(stats.clipped, 3u);
  for (const auto& c : cases) {
    const uint8_t* p = &image[NNUE_OFF_FT_WEIGHTS + 2 * c.at];
    EXPECT_EQ(int16_t(uint16_t(p[0] | p[1] << 8)), c.exported) << c.steps;
  }
  ASSERT_TRUE(verify_net(image.data(), image.size()));
  init_weights(image.data());
  nnue_free();
  EXPECT_TRUE(ftWeightsFitBytes);
}

// A network file read into the model and exported again is the same network.
TEST(Trainer, NetworkFileRoundTripsThroughTheModel) {
  BuiltinNetGuard guard;
  std::vector<uint8_t> random(NNUE_FILE_SIZE);
  net_build_random(random.data(), 5, NET_RANDOM_PLAUSIBLE);
  // The image is read into the model alone: the engine's weights stay as they were.
  const int16_t* engineFt = &ft_weights[0][0];
  std::vector<int16_t> ftBefore(engineFt, engineFt + size_t(NNUE_INPUTS) * NNUE_HALF);
  std::vector<int8_t> hiddenBefore(&hidden1_weights[0][0],
                                   &hidden1_weights[0][0] + NNUE_L1 * NNUE_L1_INPUTS);
  for (const std::vector<uint8_t>& original : {random, builtin_image()}) {
    FloatModel m;
    ASSERT_TRUE(model_from_image(&m, original.data(), original.size()));
    EXPECT_TRUE(std::equal(ftBefore.begin(), ftBefore.end(), engineFt));
    EXPECT_TRUE(std::equal(hiddenBefore.begin(), hiddenBefore.end(), &hidden1_weights[0][0]));
    std::vector<uint8_t> image;
    ExportStats stats;
    model_export(m, &image, &stats, "round trip");
    EXPECT_EQ(stats.clipped, 0u);
    ASSERT_EQ(image.size(), original.size());
    // Everything but the description.
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + NNUE_OFF_DESCRIPTION, original.begin()));
    EXPECT_TRUE(std::equal(image.begin() + NNUE_OFF_TRANSFORMER_HASH, image.end(),
                           original.begin() + NNUE_OFF_TRANSFORMER_HASH));
  }
}

TEST(Trainer, CheckpointKeepsTheFloatModel) {
  ScratchDir dir;
  FloatModel m, back;
  model_random(&m, 21);
  random_factors(&m, 22);
  std::string path = dir.path + "/model.ckpt", error;
  TrainState state;
  ASSERT_TRUE(model_save_checkpoint(m, state, path.c_str(), &error)) << error;
  ASSERT_TRUE(model_load_checkpoint(&back, &state, path.c_str(), &error)) << error;
  EXPECT_TRUE(back.ft == m.ft);
  EXPECT_TRUE(back.dense == m.dense);
  // A network file is no checkpoint, and a checkpoint cut short is refused.
  std::vector<uint8_t> image = builtin_image();
  std::string net = dir.file("net.nnue", std::string(image.begin(), image.end()));
  EXPECT_FALSE(model_load_checkpoint(&back, &state, net.c_str(), &error));
  ASSERT_EQ(truncate(path.c_str(), 1000), 0);
  EXPECT_FALSE(model_load_checkpoint(&back, &state, path.c_str(), &error));
}

TEST(Trainer, LoadRefusesFilesThatAreNoNetwork) {
  ScratchDir dir;
  FloatModel m;
  std::string error;
  EXPECT_FALSE(model_load_file(&m, (dir.path + "/missing.nnue").c_str(), &error));
  EXPECT_FALSE(error.empty());
  std::vector<uint8_t> image = builtin_image();
  image.pop_back();
  std::string cut = dir.file("cut.nnue", std::string(image.begin(), image.end()));
  error.clear();
  EXPECT_FALSE(model_load_file(&m, cut.c_str(), &error));
  EXPECT_FALSE(error.empty());
}

// Folding moves the factor rows into the real rows: same float evaluations, same file.
TEST(Trainer, FoldedFactorsExportTheSameNetwork) {
  Fixture f;
  ASSERT_TRUE(read_fixture(&f));
  FloatModel m;
  model_random(&m, 3);
  random_factors(&m, 11);
  FloatModel folded = m;
  model_fold_factors(&folded);
  size_t real = size_t(NNUE_INPUTS) * NNUE_HALF;
  EXPECT_TRUE(
      std::all_of(folded.ft.begin() + real, folded.ft.end(), [](float x) { return x == 0; }));
  bool differs = false;
  for (size_t i = 0; i < f.set.size(); i += 7) {
    double a = model_raw_eval(m, f.set, i), b = model_raw_eval(folded, f.set, i);
    EXPECT_NEAR(a, b, 1e-3) << i;
    differs = differs || a != 0;
  }
  EXPECT_TRUE(differs);
  std::vector<uint8_t> a, b;
  ExportStats sa, sb;
  model_export(m, &a, &sa, "x");
  model_export(folded, &b, &sb, "x");
  EXPECT_TRUE(a == b);
  EXPECT_EQ(sa.clipped, sb.clipped);

  // The factor rows matter: dropping them changes the evaluations.
  FloatModel dropped = m;
  std::fill(dropped.ft.begin() + real, dropped.ft.end(), 0.0f);
  double change = 0;
  for (size_t i = 0; i < f.set.size(); i += 7)
    change += std::abs(model_raw_eval(m, f.set, i) - model_raw_eval(dropped, f.set, i));
  EXPECT_GT(change, 1.0);
}

// One step reads and writes the rows of the batch's features and no other row.
// The decay shrinks the king-specific rows that a step touched, by 1 - rate * decay, and
// leaves the factor rows and the small layers as the same step without decay leaves them.
TEST(Trainer, RowDecayShrinksOnlyKingSpecificRows) {
  Fixture f;
  ASSERT_TRUE(read_fixture(&f));
  FloatModel plain, decayed;
  model_random(&plain, 9);
  random_factors(&plain, 3);
  decayed = plain;
  TrainOptions o;
  o.threads = 2;
  Trainer* a = trainer_new(&plain, o);
  o.rowDecay = 50;
  Trainer* b = trainer_new(&decayed, o);
  std::vector<uint32_t> batch = {3, 700, 1500};
  trainer_step(a, f.set, batch.data(), batch.size(), 0.01);
  trainer_step(b, f.set, batch.data(), batch.size(), 0.01);
  int shrunk = 0;
  for (int row = 0; row < NNUE_TRAIN_ROWS; row++) {
    bool decays = row < NNUE_INPUTS && !trainer_row_untouched(a, row);
    shrunk += decays;
    for (size_t i = size_t(row) * NNUE_HALF; i < size_t(row + 1) * NNUE_HALF; i++)
      if (decays)
        ASSERT_NEAR(decayed.ft[i], plain.ft[i] * 0.5f, 1e-6f) << row;
      else
        ASSERT_EQ(decayed.ft[i], plain.ft[i]) << row;
  }
  EXPECT_GT(shrunk, 50);
  EXPECT_TRUE(decayed.dense == plain.dense);
  trainer_free(a);
  trainer_free(b);
}

TEST(Trainer, StepTouchesOnlyActiveRows) {
  Fixture f;
  ASSERT_TRUE(read_fixture(&f));
  FloatModel m;
  model_random(&m, 5);
  const std::vector<float> before = m.ft;
  TrainOptions o;
  o.threads = 3;
  Trainer* t = trainer_new(&m, o);
  std::vector<uint32_t> batch = {10, 500, 1200, 2000, 2001};
  std::vector<bool> active(NNUE_TRAIN_ROWS, false);
  for (uint32_t p : batch)
    for (uint64_t k = f.set.start[p]; k < f.set.start[p + 1]; k++) {
      active[f.set.features[k]] = true;
      active[nnue_factor_row(f.set.features[k])] = true;
    }
  trainer_step(t, f.set, batch.data(), batch.size(), 0.01);
  int activeRows = 0;
  for (int row = 0; row < NNUE_TRAIN_ROWS; row++) {
    bool same = std::equal(before.begin() + size_t(row) * NNUE_HALF,
                           before.begin() + size_t(row + 1) * NNUE_HALF,
                           m.ft.begin() + size_t(row) * NNUE_HALF);
    if (active[row]) {
      activeRows++;
      EXPECT_FALSE(same) << "active row " << row << " did not move";
      EXPECT_FALSE(trainer_row_untouched(t, row)) << row;
    } else {
      ASSERT_TRUE(same) << "inactive row " << row << " changed";
      ASSERT_TRUE(trainer_row_untouched(t, row)) << row;
    }
  }
  EXPECT_GT(activeRows, 100);
  trainer_free(t);
}

// Adam's first step moves every weight that has a gradient by the rate, whatever the size of
// its gradient: both moments are corrected for their start at zero, each with its own decay.
TEST(Trainer, FirstAdamStepMovesEachActiveWeightByTheRate) {
  Fixture f;
  ASSERT_TRUE(read_fixture(&f));
  FloatModel m;
  model_random(&m, 8);
  const FloatModel before = m;
  TrainOptions o;
  o.threads = 2;
  Trainer* t = trainer_new(&m, o);
  std::vector<uint32_t> batch = {3, 700, 1500, 2500};
  const double lr = 0.001;
  trainer_step(t, f.set, batch.data(), batch.size(), lr);
  trainer_free(t);
  int moved = 0, byTheRate = 0;
  double largest = 0;
  auto compare = [&](const std::vector<float>& a, const std::vector<float>& b) {
    for (size_t i = 0; i < a.size(); i++) {
      double step = std::abs(double(b[i]) - double(a[i]));
      if (step == 0) continue;
      moved++;
      largest = std::max(largest, step);
      byTheRate += step > 0.97 * lr && step < 1.03 * lr;
    }
  };
  compare(before.ft, m.ft);
  compare(before.dense, m.dense);
  EXPECT_GT(moved, 10000);
  EXPECT_LT(largest, 1.03 * lr);
  // Only gradients within a few eps of zero step by less.
  EXPECT_GT(byTheRate, moved * 95 / 100) << byTheRate << " of " << moved;
}

// The FEN of the position mirrored across the line between the d- and e-files, for a position
// without castling rights: every rank read backwards, the en passant file mirrored.
std::string mirror_fen(const std::string& fen) {
  std::string board = fen.substr(0, fen.find(' ')), rest = fen.substr(fen.find(' '));
  std::string out, rank;
  for (char c : board + "/") {
    if (c != '/') {
      rank.insert(rank.begin(), c);
      continue;
    }
    out += rank + "/";
    rank.clear();
  }
  out.pop_back();
  size_t ep = rest.find(' ', rest.find(' ', 1) + 1) + 1;  // after the castling field
  if (rest[ep] != '-') rest[ep] = char('a' + 'h' - rest[ep]);
  return out + rest;
}

TrainingPosition training_position(const std::string& fen, int score, int result) {
  TestPosition p(fen);
  EXPECT_EQ(p.fen(), fen);
  TrainingPosition tp;
  training_position_from(p.get(), score, result, &tp);
  return tp;
}

// Features of one perspective, sorted: the set's order is that of the squares.
std::vector<uint16_t> sorted(const uint16_t* f, int n) {
  std::vector<uint16_t> v(f, f + n);
  std::sort(v.begin(), v.end());
  return v;
}

TEST(Trainer, MirrorImagesAreTheMirroredPositionsWithTheirLabels) {
  const char* fens[] = {
      "r3k2r/pp3ppp/2n5/3p4/3P4/2N5/PP3PPP/R3K2R w - - 0 1",
      "8/5k2/3p4/1p1Pp2p/pP2Pp1P/P4P1K/8/8 b - - 3 40",
      "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2",  // en passant
      "1q4k1/6p1/8/8/8/8/1Q6/K7 b - - 0 1",
  };
  for (const char* fen : fens) {
    TrainingSet set, mirrored;
    training_set_add(&set, training_position(fen, 123, 1));
    training_set_add(&mirrored, training_position(mirror_fen(fen), -7, 0));
    EXPECT_EQ(set.mirrorable[0], 1) << fen;
    uint16_t a[2 * NNUE_MAX_ACTIVE], b[2 * NNUE_MAX_ACTIVE];
    int n = training_features(set, 0 | MIRRORED, a);
    ASSERT_EQ(training_features(mirrored, 0, b), n) << fen;
    for (int h = 0; h < 2; h++)
      EXPECT_EQ(sorted(a + h * n / 2, n / 2), sorted(b + h * n / 2, n / 2)) << fen << " " << h;
    EXPECT_NE(sorted(a, n / 2), sorted(&set.features[0], n / 2)) << fen;

    // A step on the mirror image is a step on the mirrored position with the labels of the
    // original: the same loss and the same new weights.
    TrainingSet labelled = mirrored;
    labelled.score[0] = set.score[0];
    labelled.result[0] = set.result[0];
    FloatModel m1, m2, m3;
    model_random(&m1, 3);
    m2 = m1;
    m3 = m1;
    TrainOptions o;
    o.threads = 2;
    Trainer* t1 = trainer_new(&m1, o);
    Trainer* t2 = trainer_new(&m2, o);
    Trainer* t3 = trainer_new(&m3, o);
    uint32_t image = 0 | MIRRORED, plain = 0;
    double loss = trainer_step(t1, set, &image, 1, 0.01);
    // (Only the order of the float sums differs.)
    EXPECT_NEAR(loss, trainer_step(t2, labelled, &plain, 1, 0.01), 1e-7) << fen;
    EXPECT_GT(std::abs(loss - trainer_step(t3, mirrored, &plain, 1, 0.01)), 1e-6) << fen;
    float most = 0;
    for (size_t i = 0; i < m1.ft.size(); i++) most = std::max(most, std::abs(m1.ft[i] - m2.ft[i]));
    EXPECT_LT(most, 1e-6f) << fen;
    for (Trainer* t : {t1, t2, t3}) trainer_free(t);
  }
}

TEST(Trainer, EpochOrderMirrorsOnlyPositionsWithoutCastlingRights) {
  // Even positions with castling rights, odd ones without; the last four for validation.
  TrainingSet set;
  for (int i = 0; i < 40; i++)
    training_set_add(&set, training_position(i % 2 ? "r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1"
                                                   : "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
                                             i, 0));
  const size_t trainCount = 36;
  for (MirrorMode mode : {MIRROR_OFF, MIRROR_RANDOM, MIRROR_ALL}) {
    EpochOrder e;
    epoch_order_init(&e, set, trainCount, mode, 1);
    int mirroredSeen = 0, epochs = 20;
    for (int epoch = 0; epoch < epochs; epoch++) {
      epoch_order_next(&e, set);
      std::vector<int> seen(set.size(), 0);
      for (uint32_t i : e.order) {
        uint32_t p = i & ~MIRRORED;
        ASSERT_LT(p, trainCount) << "a validation position is trained, mode " << mode;
        if (i & MIRRORED) {
          ASSERT_EQ(p % 2, 1u) << "a position with castling rights is mirrored, mode " << mode;
          mirroredSeen++;
        }
        seen[p]++;
      }
      for (size_t p = 0; p < trainCount; p++)
        ASSERT_EQ(seen[p], mode == MIRROR_ALL && p % 2 ? 2 : 1) << p << ", mode " << mode;
    }
    int eligible = int(trainCount / 2) * epochs;
    if (mode == MIRROR_OFF) {
      EXPECT_EQ(mirroredSeen, 0);
    } else if (mode == MIRROR_ALL) {
      EXPECT_EQ(mirroredSeen, eligible);
    } else {
      EXPECT_GT(mirroredSeen, eligible * 4 / 10);
      EXPECT_LT(mirroredSeen, eligible * 6 / 10);
    }
  }
}

// Random playouts scored by the classical evaluation, result by the sign of the score: a
// smooth function of the position, learnt from some 50000 positions. (The fixture's 3000 are
// too few: its last 12 games are predicted worse after any training, from random weights or
// from the default network, while the training loss falls; so are 150 playouts.)
TrainingSet playout_set(int games, int plies, uint64_t seed) {
  TrainingSet set;
  TestPosition p;
  TrainingPosition tp;
  std::unique_ptr<MaterialEntry[]> materialTable(new MaterialEntry[MATERIAL_TABLE_SIZE]());
  std::unique_ptr<PawnEntry[]> pawnTable(new PawnEntry[PAWN_TABLE_SIZE]());
  for (int g = 0; g < games; g++) {
    p.set(StartFEN);
    p->materialTable = materialTable.get();
    p->pawnTable = pawnTable.get();
    p->contempt = SCORE_ZERO;
    for (int ply = 0; ply < plies; ply++) {
      ScoredMove list[MAX_MOVES];
      ScoredMove* end = generate_legal(p.get(), list);
      if (end == list || p->st->rule50 >= 100) break;
      if (ply >= 4 && !checkers(p.get())) {
        int score = evaluate_classical(p.get());
        training_position_from(p.get(), score, score > 100 ? 1 : score < -100 ? -1 : 0, &tp);
        training_set_add(&set, tp);
      }
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      Move m = list[(seed >> 33) % uint64_t(end - list)].move;
      do_move(p.get(), m, gives_check(p.get(), p->st, m));
    }
  }
  return set;
}

// No held-out position reaches a training step: the rows that only validation positions use
// keep their weights through a whole run.
TEST(Trainer, ValidationPositionsAreNeverTrained) {
  TrainingSet set = playout_set(60, 60, 5);
  size_t trainCount = set.size();
  // Validation positions with the kings on h5 and a5: rows that the playouts hardly use (the
  // ones they do not use at all are found below).
  const char* held[] = {"8/8/8/k6K/8/8/3P4/8 w - - 0 1", "8/8/8/k6K/8/2n5/8/8 b - - 0 1",
                        "8/8/8/k6K/8/8/8/1R6 w - - 0 1"};
  for (int i = 0; i < 20; i++) training_set_add(&set, training_position(held[i % 3], 50, 1));
  std::vector<bool> trainRow(NNUE_INPUTS, false);
  for (uint64_t k = 0; k < set.start[trainCount]; k++) trainRow[set.features[k]] = true;
  std::vector<int> heldRows;
  for (uint64_t k = set.start[trainCount]; k < set.features.size(); k++)
    if (!trainRow[set.features[k]]) heldRows.push_back(set.features[k]);
  ASSERT_GE(heldRows.size(), 6u);
  FloatModel m;
  model_random(&m, 4);
  const std::vector<float> before = m.ft;
  TrainOptions o;
  o.epochs = 2;
  o.batch = 64;
  o.threads = 2;
  o.validation = double(set.size() - trainCount) / double(set.size()) + 1e-9;
  ASSERT_EQ(training_split(set, o.validation), trainCount);
  for (MirrorMode mode : {MIRROR_OFF, MIRROR_ALL}) {
    o.mirror = mode;
    train(&m, set, o, nullptr, nullptr);
    for (int row : heldRows)
      ASSERT_TRUE(std::equal(before.begin() + size_t(row) * NNUE_HALF,
                             before.begin() + size_t(row + 1) * NNUE_HALF,
                             m.ft.begin() + size_t(row) * NNUE_HALF))
          << "row " << row << " of a validation position was trained, mode " << mode;
  }
}

TEST(Trainer, TrainingLowersTheValidationLoss) {
  TrainingSet set = playout_set(800, 80, 3);
  ASSERT_GT(set.size(), 5000u);
  FloatModel m;
  model_random(&m, 9);
  TrainOptions o;
  o.epochs = 4;
  o.batch = 256;
  o.validation = 0.2;
  o.threads = 4;
  size_t total = set.size(), trainCount = total - size_t(double(total) * o.validation);
  Trainer* t = trainer_new(&m, o);
  double initial = trainer_loss(t, set, trainCount, total);
  trainer_free(t);
  std::vector<EpochReport> epochs;
  train(
      &m, set, o,
      [](const EpochReport& r, void* c) {
        static_cast<std::vector<EpochReport>*>(c)->push_back(r);
        return true;
      },
      &epochs);
  ASSERT_EQ(epochs.size(), 4u);
  EXPECT_LT(epochs.back().validationLoss, initial * 0.9);
  EXPECT_LT(epochs.back().trainLoss, epochs.front().trainLoss);
  for (const EpochReport& e : epochs) EXPECT_GT(e.positionsPerSecond, 0);
  EXPECT_NEAR(epochs[1].lr, o.lr * o.lrDecay, 1e-12);
}

int run(const std::string& command) {
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TrainCommand, RefusesBadOptions) {
  std::string bin = train_binary();
  if (access(bin.c_str(), X_OK) != 0) GTEST_SKIP() << bin << " is not built";
  ScratchDir dir;
  std::string out = " --out " + dir.path + "/net.nnue";
  std::string data = std::string(" --data ") + FIXTURE;
  for (const std::string& args :
       {out, data, data + out + " --epochs 0", data + out + " --lr x", data + out + " --batch",
        data + out + " --lambda 2", data + out + " --validation 1", data + out + " --frobnicate 1",
        data + out + " --mirror yes", " --data " + dir.path + "/missing.vtg" + out,
        data + out + " --init " + FIXTURE,
        // --best needs a validation loss; a chart that cannot be written is an error.
        data + out + " --validation 0 --best " + dir.path + "/best.nnue",
        data + out + " --epochs 1 --plot " + dir.path + "/no/such/dir/loss.svg"})
    EXPECT_EQ(run(bin + args), 1) << args;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(TrainCommand, ReadsStandardInputAndKeepsTheWholeGamesOfACutFile) {
  std::string bin = train_binary();
  if (access(bin.c_str(), X_OK) != 0) GTEST_SKIP() << bin << " is not built";
  ScratchDir dir;
  std::string args = " --epochs 1 --batch 512 --threads 2 --seed 3";
  ASSERT_EQ(run(bin + " --data " + FIXTURE + " --out " + dir.path + "/file.nnue" + args), 0);
  ASSERT_EQ(run(std::string("cat ") + FIXTURE + " | " + bin + " --data - --out " + dir.path +
                "/stdin.nnue" + args),
            0);
  std::string network = file_text(dir.path + "/file.nnue");
  EXPECT_EQ(network.size(), size_t(NNUE_FILE_SIZE));
  EXPECT_TRUE(network == file_text(dir.path + "/stdin.nnue"));

  // The fixture twice, the second copy cut after 50 bytes of its first game: the same
  // positions as the fixture, a warning, and success.
  std::string fixture = file_text(FIXTURE);
  std::string cut = dir.file("cut.vtg", fixture + fixture.substr(0, 50));
  std::string log = dir.path + "/log";
  int status = std::system(
      (bin + " --data " + cut + " --out " + dir.path + "/cut.nnue" + args + " >" + log + " 2>&1")
          .c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << file_text(log);
  std::string text = file_text(log);
  EXPECT_NE(text.find("warning: " + cut + ": the data ends inside game "), std::string::npos)
      << text;
  EXPECT_NE(text.find("(50 bytes); that game is dropped"), std::string::npos) << text;
  EXPECT_NE(text.find("bytes per position"), std::string::npos) << text;
  EXPECT_TRUE(network == file_text(dir.path + "/cut.nnue"));
}

TEST(TrainCommand, WithoutValidationSaysSoAndWritesNoValidationLoss) {
  std::string bin = train_binary();
  if (access(bin.c_str(), X_OK) != 0) GTEST_SKIP() << bin << " is not built";
  ScratchDir dir;
  std::string log, csv = dir.path + "/loss.csv";
  ASSERT_EQ(run_logged(bin + " --data " + FIXTURE + " --out " + dir.path + "/net.nnue --csv " +
                           csv + " --plot " + dir.path + "/loss.svg --validation 0 --epochs 2" +
                           " --batch 512 --threads 2",
                       &log),
            0)
      << log;
  EXPECT_NE(log.find("(0 for validation)"), std::string::npos) << log;
  EXPECT_NE(log.find("no validation positions: the epochs have no validation loss"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("validation loss 0"), std::string::npos) << log;
  std::string lines = file_text(csv);
  // epoch,lr,train_loss,(empty),positions_per_second,seconds
  EXPECT_NE(lines.find("\n1,0.001,0."), std::string::npos) << lines;
  for (const char* line : {"\n1,", "\n2,"}) {
    size_t at = lines.find(line);
    ASSERT_NE(at, std::string::npos) << lines;
    size_t third = lines.find(',', lines.find(',', at + 3) + 1);
    EXPECT_EQ(lines[third + 1], ',') << lines;
  }
  EXPECT_EQ(file_text(dir.path + "/loss.svg").find("validation loss"), std::string::npos);
}

// The validation positions are the last whole games: the split falls between two games.
TEST(TrainCommand, ValidationSplitsAtAGameBoundary) {
  std::string bin = train_binary();
  if (access(bin.c_str(), X_OK) != 0) GTEST_SKIP() << bin << " is not built";
  // The positions at which a game starts, from the reader's count of whole games.
  std::vector<size_t> boundaries;
  size_t total = 0;
  RecordReadReport report;
  std::string error;
  uint64_t game = UINT64_MAX;
  ASSERT_TRUE(record_read(
      FIXTURE,
      [&](Pos*, int, int) {
        if (report.games != game) boundaries.push_back(total);
        game = report.games;
        total++;
      },
      &error, 0, &report))
      << error;
  ASSERT_GT(boundaries.size(), 20u);
  ScratchDir dir;
  for (const char* fraction : {"0.05", "0.1", "0.25", "0.4"}) {
    std::string log;
    ASSERT_EQ(run_logged(bin + " --data " + FIXTURE + " --out " + dir.path +
                             "/net.nnue --epochs 1 --threads 1 --validation " + fraction,
                         &log),
              0)
        << log;
    size_t open = log.find(" positions (");
    ASSERT_NE(open, std::string::npos) << log;
    size_t line = log.rfind('\n', open) + 1;  // 0 on the first line
    EXPECT_EQ(std::stoul(log.substr(line)), total) << log;
    size_t validation = std::stoul(log.substr(open + 12));
    EXPECT_NE(std::find(boundaries.begin(), boundaries.end(), total - validation), boundaries.end())
        << fraction << ": " << validation << " validation positions of " << total;
    EXPECT_NEAR(double(validation), std::stod(fraction) * double(total), 0.5 * 90) << fraction;
  }
}

// A run stopped by SIGINT or SIGTERM while it writes an output leaves no <out>.tmp behind.
TEST(TrainCommand, SignalDuringAWriteRemovesTheTemporaryFile) {
  std::string bin = train_binary();
  if (access(bin.c_str(), X_OK) != 0) GTEST_SKIP() << bin << " is not built";
  for (int sig : {SIGTERM, SIGINT}) {
    ScratchDir dir;
    std::string out = dir.path + "/net.nnue", temporary = out + ".tmp";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      execl(bin.c_str(), bin.c_str(), "--data", FIXTURE, "--out", out.c_str(), "--epochs", "1000",
            "--batch", "4096", "--threads", "1", (char*)nullptr);
      _exit(127);
    }
    // Wait until a write is under way, then stop the run.
    bool seen = false;
    for (int i = 0; i < 2000000 && !seen; i++) {
      seen = access(temporary.c_str(), F_OK) == 0;
      if (!seen) usleep(20);
    }
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(seen) << "no write seen";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_NE(access(temporary.c_str(), F_OK), 0) << "signal " << sig << " left " << temporary;
  }
}

TEST(TrainCommand, WritesNetworkAndProgress) {
  std::string bin = train_binary();
  if (access(bin.c_str(), X_OK) != 0) GTEST_SKIP() << bin << " is not built";
  ScratchDir dir;
  std::string net = dir.path + "/net.nnue", csv = dir.path + "/loss.csv",
              svg = dir.path + "/loss.svg", best = dir.path + "/best.nnue";
  ASSERT_EQ(run(bin + " --data " + FIXTURE + " --out " + net + " --csv " + csv + " --plot " + svg +
                " --best " + best + " --epochs 2 --batch 512 --threads 2"),
            0);
  std::ifstream in(net, std::ios::binary);
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), {});
  EXPECT_TRUE(verify_net(image.data(), image.size()));
  std::ifstream c(csv);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(c, line)) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "epoch,lr,train_loss,validation_loss,positions_per_second,seconds");
  EXPECT_EQ(lines[2].substr(0, 2), "2,");
  // The best file holds the epoch of the lower validation loss: the last one or the first.
  auto validation = [](const std::string& l) {
    size_t a = l.find(',', l.find(',', l.find(',') + 1) + 1);
    return std::stod(l.substr(a + 1));
  };
  std::ifstream b(best, std::ios::binary);
  std::vector<uint8_t> bestImage((std::istreambuf_iterator<char>(b)), {});
  EXPECT_TRUE(verify_net(bestImage.data(), bestImage.size()));
  EXPECT_EQ(bestImage == image, validation(lines[2]) < validation(lines[1]));
  std::ifstream s(svg);
  std::string chart((std::istreambuf_iterator<char>(s)), {});
  EXPECT_NE(chart.find("<polyline"), std::string::npos);
  EXPECT_NE(chart.find("</svg>"), std::string::npos);
}

}  // namespace
