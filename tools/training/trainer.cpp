// The training step, the loss and the epochs.
//
// Work of one optimiser step, split over the threads in three phases:
// 1. Each thread takes a slice of the batch (ordered by the king squares, so that positions
//    sharing transformer rows follow one another): forward and backward pass per position,
//    with the gradients of the small layers summed in a buffer of its own. The gradient of
//    each perspective's transformer output is kept per position, and every active feature is
//    filed under the thread that owns its row.
// 2. Each thread adds up the gradients of the rows it owns (only rows active in the batch)
//    and runs Adam on those rows alone; the row sums also go into its factor row buffer.
// 3. The factor rows and the small layers are summed over the threads' buffers and updated
//    in slices, one slice per thread.
// No row is written by two threads, so the phases need no locks, only the barriers between
// them.
#include "training/trainer.h"

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "training/adam.h"
#include "training/pool.h"
#include "training/vectors.h"

namespace {

// The engine value of a network output y: raw * 5 / 4 + 28 with raw = 600 y.
constexpr double VALUE_PER_Y = NNUE_TRAIN_RAW_SCALE * 5 / 4;
constexpr double VALUE_OFFSET = 28;

inline double sigmoid(double x) { return 1 / (1 + std::exp(-x)); }

// Prediction, target and loss of one position.
struct Loss {
  double p, t, loss;
};
Loss position_loss(const TrainOptions& o, float y, int score, int result) {
  double v = VALUE_PER_Y * y + VALUE_OFFSET;
  double p = sigmoid(v / o.scale);
  double r = (result + 1) * 0.5;
  double t = o.lambda * sigmoid(score / o.scale) + (1 - o.lambda) * r;
  return {p, t, (p - t) * (p - t)};
}

// The rows of the next position are fetched while the current one is computed.
void prefetch_rows(const float* ft, const uint16_t* f, int count) {
  for (int k = 0; k < count; k++) {
    const char* row = reinterpret_cast<const char*>(ft + size_t(f[k]) * NNUE_HALF);
    for (int line = 0; line < NNUE_HALF * 4; line += 128) __builtin_prefetch(row + line);
  }
}

// A real feature of a batch position: the row and where its perspective's gradient is.
struct Hit {
  uint32_t gradient;  // 2 * position in the batch + perspective
  uint16_t row;
};

struct ThreadState {
  std::vector<float> dense;   // gradient of the small layers
  std::vector<float> factor;  // gradient of the factor rows
  std::vector<uint8_t> factorHit;
  std::vector<std::vector<Hit>> hits;  // by owning thread
  std::vector<uint16_t> touched;       // real rows owned and active in this batch
  std::vector<uint32_t> sorted;        // their hits' gradients, grouped by row
  double loss = 0;
};

}  // namespace

struct Trainer {
  FloatModel* model;
  TrainOptions options;
  int threads;
  Pool pool;
  std::barrier<> phase;
  TrainState ownState;
  TrainState* run;                  // the optimiser's moments and step count
  std::vector<float> gridDense;     // the small layers on the integer grid, for the passes
  std::vector<uint32_t> rowCount;   // per real row, used by its owner in phase 2
  std::vector<uint8_t> owner;       // thread that owns each real row
  std::vector<uint16_t> batchGrad;  // per batch position and perspective: 256 gradients
  std::vector<ThreadState> state;
  Batch batch;

  Trainer(FloatModel* m, const TrainOptions& o, int n, TrainState* s)
      : model(m), options(o), threads(n), pool(n), phase(n), run(s ? s : &ownState) {}
};

double model_raw_eval(const FloatModel& m, const TrainingSet& set, size_t index) {
  Forward a;
  int n = int(set.start[index + 1] - set.start[index]) / 2;
  std::vector<float> dense;
  dense_on_grid(m.dense, &dense);
  model_forward(m.ft.data(), dense.data(), &set.features[set.start[index]], n, &a);
  return NNUE_TRAIN_RAW_SCALE * a.y;
}

Trainer* trainer_new(FloatModel* model, const TrainOptions& options, TrainState* state) {
  int n = options.threads > 0 ? options.threads : int(std::thread::hardware_concurrency());
  n = std::clamp(n, 1, 256);
  Trainer* t = new Trainer(model, options, n, state);
  for (std::vector<float>* v : {&t->run->ftM, &t->run->ftV})
    if (v->size() != model->ft.size()) v->assign(model->ft.size(), 0.0f);
  for (std::vector<float>* v : {&t->run->denseM, &t->run->denseV})
    if (v->size() != DENSE_SIZE) v->assign(DENSE_SIZE, 0.0f);
  t->rowCount.assign(NNUE_INPUTS, 0);
  // Rows go to the threads in runs of 16, so that every thread gets rows of every king.
  t->owner.resize(NNUE_INPUTS);
  for (int f = 0; f < NNUE_INPUTS; f++) t->owner[f] = uint8_t((f / 16) % n);
  t->state.resize(n);
  for (ThreadState& s : t->state) {
    s.dense.assign(DENSE_SIZE, 0.0f);
    s.factor.assign(size_t(NNUE_FACTORS) * NNUE_HALF, 0.0f);
    s.factorHit.assign(NNUE_FACTORS, 0);
    s.hits.resize(n);
  }
  return t;
}

void trainer_free(Trainer* t) { delete t; }

namespace {

// Phase 1 for positions [begin, end) of the king-square order of the batch.
void backward_slice(Trainer* t, int id, const TrainingSet& set, const uint32_t* indices,
                    size_t begin, size_t end, double gradScale) {
  ThreadState& s = t->state[id];
  const float* ft = t->model->ft.data();
  const float* dense = t->gridDense.data();
  const Batch& batch = t->batch;
  const uint16_t* features = batch.features.data();
  const uint64_t* start = batch.start.data();
  Forward a;
  alignas(32) float g[2][NNUE_HALF];
  for (size_t b = begin; b < end; b++) {
    size_t local = batch.order[b], idx = indices[local] & ~MIRRORED;
    const uint16_t* f = features + start[local];
    int n = int(start[local + 1] - start[local]) / 2;
    if (b + 2 < end) {
      size_t next = batch.order[b + 2];
      prefetch_rows(ft, features + start[next], int(start[next + 1] - start[next]));
    }
    model_forward(ft, dense, f, n, &a);
    Loss l = position_loss(t->options, a.y, set.score[idx], set.result[idx]);
    s.loss += l.loss;
    float gy = float(gradScale * (l.p - l.t) * l.p * (1 - l.p));
    model_backward(dense, a, gy, s.dense.data(), g);
    for (int h = 0; h < 2; h++) {
      store_bf16(&t->batchGrad[(2 * b + h) * NNUE_HALF], g[h]);
      for (int k = 0; k < n; k++) {
        int row = f[h * n + k];
        s.hits[t->owner[row]].push_back({uint32_t(2 * b + h), uint16_t(row)});
      }
    }
  }
}

// Phase 2 for thread id: the real rows it owns.
void update_slice(Trainer* t, int id, const Adam& adam) {
  ThreadState& s = t->state[id];
  float* ft = t->model->ft.data();
  // The hits of the thread's rows, grouped by row (a counting sort), so that each row's
  // gradient is summed in registers and the row is read and written once.
  for (ThreadState& src : t->state)
    for (const Hit& hit : src.hits[id])
      if (t->rowCount[hit.row]++ == 0) s.touched.push_back(hit.row);
  uint32_t total = 0;
  for (uint16_t row : s.touched) {
    uint32_t c = t->rowCount[row];
    t->rowCount[row] = total;
    total += c;
  }
  s.sorted.resize(total);
  for (ThreadState& src : t->state) {
    for (const Hit& hit : src.hits[id]) s.sorted[t->rowCount[hit.row]++] = hit.gradient;
    src.hits[id].clear();
  }
  alignas(32) float g[NNUE_HALF];
  const uint16_t* rows[256];
  uint32_t begin = 0;
  for (uint16_t row : s.touched) {
    uint32_t end = t->rowCount[row];
    t->rowCount[row] = 0;
    for (uint32_t i = begin; i < end; i += 256) {
      int n = int(std::min<uint32_t>(256, end - i));
      for (int k = 0; k < n; k++) rows[k] = &t->batchGrad[size_t(s.sorted[i + k]) * NNUE_HALF];
      sum_bf16_rows(g, rows, n, i != begin);
    }
    begin = end;
    size_t o = size_t(row) * NNUE_HALF;
    adam.update(ft + o, &t->run->ftM[o], &t->run->ftV[o], g, NNUE_HALF, -FT_LIMIT, FT_LIMIT);
    if (adam.rowKeep != 1)
      for (int j = 0; j < NNUE_HALF; j++) ft[o + j] *= adam.rowKeep;
    // A factor row's gradient is the sum of its real rows' gradients.
    int slot = nnue_factor_row(row) - NNUE_INPUTS;
    add_row(&s.factor[size_t(slot) * NNUE_HALF], g);
    s.factorHit[slot] = 1;
  }
  s.touched.clear();
}

// Phase 3 for thread id: its slices of the factor rows and of the small layers.
void update_shared_slice(Trainer* t, int id, const Adam& adam) {
  float* ft = t->model->ft.data();
  alignas(32) float g[NNUE_HALF];

  for (size_t slot = slice_begin(NNUE_FACTORS, id, t->threads);
       slot < slice_begin(NNUE_FACTORS, id + 1, t->threads); slot++) {
    bool hit = false;
    std::memset(g, 0, sizeof g);
    for (ThreadState& src : t->state)
      if (src.factorHit[slot]) {
        hit = true;
        float* sg = &src.factor[slot * NNUE_HALF];
        add_row(g, sg);
        std::memset(sg, 0, NNUE_HALF * sizeof(float));
        src.factorHit[slot] = 0;
      }
    if (!hit) continue;
    size_t o = (NNUE_INPUTS + slot) * NNUE_HALF;
    adam.update(ft + o, &t->run->ftM[o], &t->run->ftV[o], g, NNUE_HALF, -FT_LIMIT, FT_LIMIT);
  }

  float* w = t->model->dense.data();
  for (size_t i = slice_begin(DENSE_SIZE, id, t->threads);
       i < slice_begin(DENSE_SIZE, id + 1, t->threads); i++) {
    float sum = 0;
    for (ThreadState& src : t->state) {
      sum += src.dense[i];
      src.dense[i] = 0;
    }
    // Within the range of the integer type, so that the export clips nothing.
    DenseKind k = dense_kind(int(i));
    adam.update(w + i, &t->run->denseM[i], &t->run->denseV[i], &sum, 1, float(k.lo / k.scale),
                float(k.hi / k.scale));
  }
}

}  // namespace

double trainer_step(Trainer* t, const TrainingSet& set, const uint32_t* indices, size_t count,
                    double lr) {
  if (count == 0) return 0;
  if (t->batchGrad.size() < 2 * count * NNUE_HALF) t->batchGrad.resize(2 * count * NNUE_HALF);
  Adam adam = adam_for_step(lr, ++t->run->steps, t->options.rowDecay);
  // d loss / d y for the mean of (p - t)^2 over the batch, p = sigmoid(v / K).
  double gradScale = 2.0 / double(count) * VALUE_PER_Y / t->options.scale;
  for (ThreadState& s : t->state) s.loss = 0;
  dense_on_grid(t->model->dense, &t->gridDense);
  batch_gather(&t->batch, set, indices, count);
  t->pool.run([&](int id) {
    backward_slice(t, id, set, indices, slice_begin(count, id, t->threads),
                   slice_begin(count, id + 1, t->threads), gradScale);
    t->phase.arrive_and_wait();
    update_slice(t, id, adam);
    t->phase.arrive_and_wait();
    update_shared_slice(t, id, adam);
  });
  double loss = 0;
  for (ThreadState& s : t->state) loss += s.loss;
  return loss / double(count);
}

double trainer_loss(Trainer* t, const TrainingSet& set, size_t begin, size_t end) {
  if (end <= begin) return 0;
  for (ThreadState& s : t->state) s.loss = 0;
  dense_on_grid(t->model->dense, &t->gridDense);
  t->pool.run([&](int id) {
    Forward a;
    ThreadState& s = t->state[id];
    size_t n = end - begin;
    for (size_t i = begin + slice_begin(n, id, t->threads);
         i < begin + slice_begin(n, id + 1, t->threads); i++) {
      int count = int(set.start[i + 1] - set.start[i]) / 2;
      model_forward(t->model->ft.data(), t->gridDense.data(), &set.features[set.start[i]], count,
                    &a);
      s.loss += position_loss(t->options, a.y, set.score[i], set.result[i]).loss;
    }
  });
  double loss = 0;
  for (ThreadState& s : t->state) loss += s.loss;
  return loss / double(end - begin);
}

bool trainer_row_untouched(const Trainer* t, int row) {
  size_t o = size_t(row) * NNUE_HALF;
  for (int j = 0; j < NNUE_HALF; j++)
    if (t->run->ftM[o + j] != 0 || t->run->ftV[o + j] != 0) return false;
  return true;
}

bool train(FloatModel* model, const TrainingSet& set, const TrainOptions& options,
           EpochCallback report, void* context, TrainState* state, std::string* error) {
  TrainState fresh;
  TrainState* run = state ? state : &fresh;
  size_t total = set.size();
  size_t trainCount = training_split(set, options.validation);
  Trainer* t = trainer_new(model, options, run);
  EpochOrder e;
  epoch_order_init(&e, set, trainCount, options.mirror, options.seed);
  const std::vector<uint32_t>& order = e.order;
  double lr = options.lr;
  // The epochs finished before a resume: each shuffle starts from the order the last one left
  // (and the mirror draws go on in their stream), so they are drawn again, untrained.
  int done = int(run->history.size());
  for (int epoch = 1; epoch <= done; epoch++) {
    epoch_order_next(&e, set);
    lr *= options.lrDecay;
  }
  size_t batch = size_t(std::max(options.batch, 1));
  bool finite = true;
  for (int epoch = done + 1; epoch <= options.epochs; epoch++) {
    auto start = std::chrono::steady_clock::now();
    epoch_order_next(&e, set);
    double lossSum = 0;
    for (size_t b = 0; b < order.size(); b += batch) {
      size_t n = std::min(batch, order.size() - b);
      double loss = trainer_step(t, set, &order[b], n, lr);
      lossSum += loss * double(n);
      // A NaN or an infinity spreads to every weight that a later step touches.
      if (!std::isfinite(loss)) break;
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EpochReport r;
    r.epoch = epoch;
    r.lr = lr;
    r.trainLoss = order.empty() ? 0 : lossSum / double(order.size());
    r.validated = trainCount < total;
    r.validationLoss = r.validated ? trainer_loss(t, set, trainCount, total) : 0;
    r.seconds = seconds;
    r.positionsPerSecond = seconds > 0 ? double(order.size()) / seconds : 0;
    const char* what = !std::isfinite(r.trainLoss)                       ? "the training loss"
                       : r.validated && !std::isfinite(r.validationLoss) ? "the validation loss"
                       : !model_finite(*model)                           ? "a weight"
                                                                         : nullptr;
    if (what) {
      if (error)
        *error = "epoch " + std::to_string(epoch) + ": " + what +
                 " is not a finite number (NaN or infinity); the run stops, and nothing of "
                 "this epoch is written";
      finite = false;
      break;
    }
    r.best = r.validated && (!run->hasBest || r.validationLoss < run->bestValidationLoss);
    if (r.best) {
      run->hasBest = true;
      run->bestValidationLoss = r.validationLoss;
    }
    run->history.push_back(r);
    lr *= options.lrDecay;
    if (report && !report(r, context)) break;
  }
  trainer_free(t);
  return finite;
}
