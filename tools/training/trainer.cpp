// The network trainer.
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
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include <unistd.h>

#ifdef __AVX__
#include <immintrin.h>
#endif

#include "nnue/net_builder.h"
#include "nnue/nnue.h"
#include "util/file.h"

namespace {

// Eight floats: the vector loops of the layers are written with the compilers' vector
// extension, so that the float sums vectorise without relaxed floating-point rules.
typedef float vf8 __attribute__((vector_size(32)));

inline vf8 load8(const float* p) {
  vf8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store8(float* p, vf8 v) { std::memcpy(p, &v, sizeof v); }

float dot(const float* a, const float* b, int n) {
  vf8 s0 = {}, s1 = {};
  for (int i = 0; i < n; i += 16) {
    s0 += load8(a + i) * load8(b + i);
    s1 += load8(a + i + 8) * load8(b + i + 8);
  }
  s0 += s1;
  float r = 0;
  for (int i = 0; i < 8; i++) r += s0[i];
  return r;
}

// y += a * x
void axpy(float* y, float a, const float* x, int n) {
  vf8 av = a - vf8{};
  for (int i = 0; i < n; i += 8) store8(y + i, load8(y + i) + av * load8(x + i));
}

void add_row(float* y, const float* x) {
  for (int i = 0; i < NNUE_HALF; i += 8) store8(y + i, load8(y + i) + load8(x + i));
}

inline float clamp01(float x) { return x < 0 ? 0 : x > 1 ? 1 : x; }

// Transformer weights stay within the 16-bit range, each of a real row and its factor row.
constexpr float FT_LIMIT = 32767 / NNUE_FT_SCALE;

// The engine value of a network output y: raw * 5 / 4 + 28 with raw = 600 y.
constexpr double VALUE_PER_Y = NNUE_TRAIN_RAW_SCALE * 5 / 4;
constexpr double VALUE_OFFSET = 28;

struct Forward {
  alignas(32) float acc[2][NNUE_HALF];  // before clipping
  alignas(32) float x[NNUE_L1_INPUTS];
  alignas(32) float z1[NNUE_L1], h1[NNUE_L1], z2[NNUE_L2], h2[NNUE_L2];
  float y;
};

// out = first + the sum of the rows, 64 outputs at a time in registers.
void sum_rows(float* out, const float* first, const float* const* rows, int count) {
  for (int c = 0; c < NNUE_HALF; c += 64) {
    vf8 a[8];
    for (int k = 0; k < 8; k++) a[k] = load8(first + c + 8 * k);
    for (int r = 0; r < count; r++)
      for (int k = 0; k < 8; k++) a[k] += load8(rows[r] + c + 8 * k);
    for (int k = 0; k < 8; k++) store8(out + c + 8 * k, a[k]);
  }
}

// Rounds to the nearest integer, ties to even, as std::nearbyint does: adding and taking away
// 1.5 * 2^23 leaves no fraction bits for |x| < 2^22.
// The transformer gradients of the batch positions are kept in bfloat16, the upper half of a
// float rounded to nearest: half the memory traffic between the two phases, and precision
// enough for a term of a sum over a batch.
typedef uint32_t vu8 __attribute__((vector_size(32)));
typedef uint16_t vh8 __attribute__((vector_size(16)));

void store_bf16(uint16_t* out, const float* g) {
  for (int i = 0; i < NNUE_HALF; i += 8) {
    vu8 u;
    std::memcpy(&u, g + i, sizeof u);
    vh8 h = __builtin_convertvector((u + 0x7FFF + ((u >> 16) & 1)) >> 16, vh8);
    std::memcpy(out + i, &h, sizeof h);
  }
}

inline vf8 load_bf16(const uint16_t* p) {
  vh8 h;
  std::memcpy(&h, p, sizeof h);
  vu8 u = __builtin_convertvector(h, vu8) << 16;
  vf8 f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// out = the sum of the rows (plus out itself when accumulate), 64 outputs at a time.
void sum_bf16_rows(float* out, const uint16_t* const* rows, int count, bool accumulate) {
  for (int c = 0; c < NNUE_HALF; c += 64) {
    vf8 a[8];
    for (int k = 0; k < 8; k++) a[k] = accumulate ? load8(out + c + 8 * k) : vf8{};
    for (int r = 0; r < count; r++)
      for (int k = 0; k < 8; k++) a[k] += load_bf16(rows[r] + c + 8 * k);
    for (int k = 0; k < 8; k++) store8(out + c + 8 * k, a[k]);
  }
}

// The rows of the next position are fetched while the current one is computed.
void prefetch_rows(const float* ft, const uint16_t* f, int count) {
  for (int k = 0; k < count; k++) {
    const char* row = reinterpret_cast<const char*>(ft + size_t(f[k]) * NNUE_HALF);
    for (int line = 0; line < NNUE_HALF * 4; line += 128) __builtin_prefetch(row + line);
  }
}

// n features per perspective, the side to move's first. The small layers come on their grid
// (dense_on_grid), so that only the transformer's rounding and the engine's integer flooring
// part the result from the engine's.
void forward(const float* ft, const float* dense, const uint16_t* f, int n, Forward* a) {
  const float* rows[2 * NNUE_MAX_ACTIVE];
  for (int h = 0; h < 2; h++) {
    for (int k = 0; k < n; k++) {
      int row = f[h * n + k];
      rows[2 * k] = ft + size_t(row) * NNUE_HALF;
      rows[2 * k + 1] = ft + size_t(nnue_factor_row(row)) * NNUE_HALF;
    }
    sum_rows(a->acc[h], dense + DENSE_FT_B, rows, 2 * n);
    for (int j = 0; j < NNUE_HALF; j++) a->x[h * NNUE_HALF + j] = clamp01(a->acc[h][j]);
  }
  for (int o = 0; o < NNUE_L1; o++) {
    a->z1[o] = dense[DENSE_B1 + o] +
               dot(dense + DENSE_W1 + o * NNUE_L1_INPUTS, a->x, NNUE_L1_INPUTS);
    a->h1[o] = clamp01(a->z1[o]);
  }
  for (int o = 0; o < NNUE_L2; o++) {
    a->z2[o] = dense[DENSE_B2 + o] + dot(dense + DENSE_W2 + o * NNUE_L1, a->h1, NNUE_L1);
    a->h2[o] = clamp01(a->z2[o]);
  }
  a->y = dense[DENSE_BO] + dot(dense + DENSE_WO, a->h2, NNUE_L2);
}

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

// A pool of threads that run one job together; the caller is thread 0.
struct Pool {
  int count;
  std::vector<std::thread> threads;
  std::mutex lock;
  std::condition_variable wake, done;
  std::function<void(int)> job;
  uint64_t generation = 0;
  int running = 0;
  bool quit = false;

  explicit Pool(int n) : count(n) {
    for (int i = 1; i < n; i++) threads.emplace_back([this, i] { loop(i); });
  }
  ~Pool() {
    {
      std::lock_guard<std::mutex> g(lock);
      quit = true;
    }
    wake.notify_all();
    for (std::thread& t : threads) t.join();
  }
  void loop(int id) {
    uint64_t seen = 0;
    for (;;) {
      std::unique_lock<std::mutex> g(lock);
      wake.wait(g, [&] { return quit || generation != seen; });
      if (quit) return;
      seen = generation;
      g.unlock();
      job(id);
      g.lock();
      if (--running == 0) done.notify_one();
    }
  }
  void run(std::function<void(int)> f) {
    {
      std::lock_guard<std::mutex> g(lock);
      job = std::move(f);
      running = count - 1;
      generation++;
    }
    wake.notify_all();
    job(0);
    std::unique_lock<std::mutex> g(lock);
    done.wait(g, [&] { return running == 0; });
  }
};

// A real feature of a batch position: the row and where its perspective's gradient is.
struct Hit {
  uint32_t gradient;  // 2 * position in the batch + perspective
  uint16_t row;
};

// Slice [begin, end) of `total` items for thread i of n.
inline size_t slice_begin(size_t total, int i, int n) { return total * size_t(i) / size_t(n); }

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
  std::vector<float> ftM, ftV, denseM, denseV;
  std::vector<float> gridDense;     // the small layers on the integer grid, for the passes
  std::vector<uint32_t> rowCount;   // per real row, used by its owner in phase 2
  std::vector<uint8_t> owner;       // thread that owns each real row
  std::vector<uint16_t> batchGrad;  // per batch position and perspective: 256 gradients
  std::vector<ThreadState> state;
  std::vector<uint32_t> order;  // king squares of each batch position
  std::vector<uint32_t> kingBuckets;
  std::vector<uint16_t> batchFeatures;  // the features of the batch positions as trained
  std::vector<uint64_t> batchStart;     // position b uses [batchStart[b], batchStart[b + 1])
  std::vector<uint32_t> batch;          // the batch positions in the order of the king squares
  uint64_t steps = 0;

  Trainer(FloatModel* m, const TrainOptions& o, int n)
      : model(m), options(o), threads(n), pool(n), phase(n) {}
};

// Model -------------------------------------------------------------------------------------

void model_alloc(FloatModel* m) {
  m->ft.assign(size_t(NNUE_TRAIN_ROWS) * NNUE_HALF, 0.0f);
  m->dense.assign(DENSE_SIZE, 0.0f);
}

void model_random(FloatModel* m, uint64_t seed) {
  model_alloc(m);
  uint64_t s = seed * 0x9E3779B97F4A7C15ULL + 0x2545F4914F6CDD1DULL;
  auto uniform = [&](float a) {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    double u = double((s * 2685821657736338717ULL) >> 11) / double(1ULL << 53);
    return float((2 * u - 1) * a);
  };
  // Accumulators of some thirty rows around the middle of 0..1, hidden sums likewise, and a
  // small output: every layer starts in its linear range.
  for (int f = 0; f < NNUE_INPUTS; f++)
    if (f % NNUE_KING_BLOCK != 0)
      for (int j = 0; j < NNUE_HALF; j++) m->ft[size_t(f) * NNUE_HALF + j] = uniform(0.05f);
  float* d = m->dense.data();
  for (int j = 0; j < NNUE_HALF; j++) d[DENSE_FT_B + j] = 0.5f;
  for (int i = 0; i < NNUE_L1 * NNUE_L1_INPUTS; i++) d[DENSE_W1 + i] = uniform(0.077f);
  for (int o = 0; o < NNUE_L1; o++) d[DENSE_B1 + o] = 0.5f;
  for (int i = 0; i < NNUE_L2 * NNUE_L1; i++) d[DENSE_W2 + i] = uniform(0.3f);
  for (int o = 0; o < NNUE_L2; o++) d[DENSE_B2 + o] = 0.5f;
  for (int i = 0; i < NNUE_L2; i++) d[DENSE_WO + i] = uniform(0.06f);
  d[DENSE_BO] = 0;
}

bool model_from_image(FloatModel* m, const uint8_t* image, uint64_t size) {
  if (!verify_net(image, size)) return false;
  init_weights(image);
  nnue_free();  // the engine's arrays no longer hold the file it last loaded by name
  model_alloc(m);
  for (size_t i = 0; i < size_t(NNUE_INPUTS) * NNUE_HALF; i++)
    m->ft[i] = float((&ft_weights[0][0])[i] / NNUE_FT_SCALE);
  float* d = m->dense.data();
  for (int j = 0; j < NNUE_HALF; j++) d[DENSE_FT_B + j] = float(ft_biases[j] / NNUE_FT_SCALE);
  for (int o = 0; o < NNUE_L1; o++) {
    d[DENSE_B1 + o] = float(hidden1_biases[o] / NNUE_HIDDEN_BIAS_SCALE);
    for (int i = 0; i < NNUE_L1_INPUTS; i++)
      d[DENSE_W1 + o * NNUE_L1_INPUTS + i] = float(hidden1_weights[o][i] / NNUE_HIDDEN_SCALE);
  }
  for (int o = 0; o < NNUE_L2; o++) {
    d[DENSE_B2 + o] = float(hidden2_biases[o] / NNUE_HIDDEN_BIAS_SCALE);
    for (int i = 0; i < NNUE_L1; i++)
      d[DENSE_W2 + o * NNUE_L1 + i] = float(hidden2_weights[o][i] / NNUE_HIDDEN_SCALE);
  }
  for (int i = 0; i < NNUE_L2; i++) d[DENSE_WO + i] = float(output_weights[i] / NNUE_OUT_SCALE);
  d[DENSE_BO] = float(output_bias / NNUE_OUT_BIAS_SCALE);
  return true;
}

bool model_load_file(FloatModel* m, const char* path, std::string* error) {
  int fd = open_file(path);
  if (fd < 0) {
    *error = std::string("cannot open ") + path;
    return false;
  }
  uint64_t length = 0;
  void* data = map_file(fd, &length);
  close_file(fd);
  bool ok = data && model_from_image(m, static_cast<const uint8_t*>(data), length);
  if (data) unmap_file(data, length);
  if (!ok) *error = std::string(path) + " is not a network file of this engine";
  return ok;
}

void model_fold_factors(FloatModel* m) {
  for (int f = 0; f < NNUE_INPUTS; f++)
    if (f % NNUE_KING_BLOCK != 0)
      add_row(&m->ft[size_t(f) * NNUE_HALF], &m->ft[size_t(nnue_factor_row(f)) * NNUE_HALF]);
  std::fill(m->ft.begin() + size_t(NNUE_INPUTS) * NNUE_HALF, m->ft.end(), 0.0f);
}

namespace {

// A dense parameter's integer in the file: its scale and the range of its type.
struct DenseKind {
  double scale, lo, hi;
};
DenseKind dense_kind(int i) {
  constexpr DenseKind I16{NNUE_FT_SCALE, INT16_MIN, INT16_MAX};
  constexpr DenseKind W8{NNUE_HIDDEN_SCALE, INT8_MIN, INT8_MAX};
  constexpr DenseKind B32{NNUE_HIDDEN_BIAS_SCALE, INT32_MIN, INT32_MAX};
  return i < DENSE_W1   ? I16
         : i < DENSE_B1 ? W8
         : i < DENSE_W2 ? B32
         : i < DENSE_B2 ? W8
         : i < DENSE_WO ? B32
         : i < DENSE_BO ? DenseKind{NNUE_OUT_SCALE, INT8_MIN, INT8_MAX}
                        : DenseKind{NNUE_OUT_BIAS_SCALE, INT32_MIN, INT32_MAX};
}

double quantise(double x, const DenseKind& k, ExportStats* stats) {
  double r = std::nearbyint(x * k.scale);
  if (r < k.lo || r > k.hi) {
    stats->clipped++;
    r = r < k.lo ? k.lo : k.hi;
  }
  return r;
}

template <typename T> T quantise(double x, double scale, ExportStats* stats) {
  return T(quantise(
      x, {scale, double(std::numeric_limits<T>::min()), double(std::numeric_limits<T>::max())},
      stats));
}

// The small layers as the engine has them: every value on the grid of its integer type.
// The forward and backward passes use these (the updates go to the float values), so the
// model computes with the weights the export writes; the rounding of a hidden weight, times
// the sum of up to 512 inputs, would otherwise move the engine's result far from the model's.
void dense_on_grid(const std::vector<float>& dense, std::vector<float>* out) {
  out->resize(DENSE_SIZE);
  ExportStats ignored;
  for (int i = 0; i < DENSE_SIZE; i++) {
    DenseKind k = dense_kind(i);
    (*out)[i] = float(quantise(dense[i], k, &ignored) / k.scale);
  }
}

}  // namespace

void model_export(const FloatModel& m, std::vector<uint8_t>* image, ExportStats* stats,
                  const char* description) {
  *stats = ExportStats{};
  std::vector<int16_t> ftB(NNUE_HALF), ftW(size_t(NNUE_INPUTS) * NNUE_HALF);
  std::vector<int32_t> b1(NNUE_L1), b2(NNUE_L2);
  std::vector<int8_t> w1(NNUE_L1 * NNUE_L1_INPUTS), w2(NNUE_L2 * NNUE_L1), wo(NNUE_L2);
  const float* d = m.dense.data();
  for (int j = 0; j < NNUE_HALF; j++)
    ftB[j] = quantise<int16_t>(d[DENSE_FT_B + j], NNUE_FT_SCALE, stats);
  for (int f = 0; f < NNUE_INPUTS; f++) {
    const float* real = &m.ft[size_t(f) * NNUE_HALF];
    // Slot 0 has no factor row (and no piece ever activates it).
    const float* factor = f % NNUE_KING_BLOCK ? &m.ft[size_t(nnue_factor_row(f)) * NNUE_HALF]
                                              : nullptr;
    for (int j = 0; j < NNUE_HALF; j++)
      // Summed in float as model_fold_factors does, so that folding changes no value.
      ftW[size_t(f) * NNUE_HALF + j] =
          quantise<int16_t>(factor ? real[j] + factor[j] : real[j], NNUE_FT_SCALE, stats);
  }
  for (int i = 0; i < NNUE_L1; i++)
    b1[i] = quantise<int32_t>(d[DENSE_B1 + i], NNUE_HIDDEN_BIAS_SCALE, stats);
  for (int i = 0; i < NNUE_L1 * NNUE_L1_INPUTS; i++)
    w1[i] = quantise<int8_t>(d[DENSE_W1 + i], NNUE_HIDDEN_SCALE, stats);
  for (int i = 0; i < NNUE_L2; i++)
    b2[i] = quantise<int32_t>(d[DENSE_B2 + i], NNUE_HIDDEN_BIAS_SCALE, stats);
  for (int i = 0; i < NNUE_L2 * NNUE_L1; i++)
    w2[i] = quantise<int8_t>(d[DENSE_W2 + i], NNUE_HIDDEN_SCALE, stats);
  for (int i = 0; i < NNUE_L2; i++)
    wo[i] = quantise<int8_t>(d[DENSE_WO + i], NNUE_OUT_SCALE, stats);
  int32_t bo = quantise<int32_t>(d[DENSE_BO], NNUE_OUT_BIAS_SCALE, stats);
  image->assign(NNUE_FILE_SIZE, 0);
  net_write_image(
      image->data(), description,
      {ftB.data(), ftW.data(), b1.data(), w1.data(), b2.data(), w2.data(), bo, wo.data()});
}

bool model_save(const FloatModel& m, const char* path, ExportStats* stats, std::string* error) {
  std::vector<uint8_t> image;
  model_export(m, &image, stats, "Vantelo network trained by tools/train.");
  if (!verify_net(image.data(), image.size())) {
    *error = "the exported image does not pass the network file check";
    return false;
  }
  return net_save_file(path, image.data(), error);
}

namespace {

constexpr char CHECKPOINT_MAGIC[4] = {'V', 'T', 'F', '1'};
constexpr uint32_t CHECKPOINT_SHAPE[3] = {NNUE_TRAIN_ROWS, NNUE_HALF, DENSE_SIZE};

}  // namespace

bool model_save_checkpoint(const FloatModel& m, const char* path, std::string* error) {
  const FilePiece pieces[] = {{CHECKPOINT_MAGIC, sizeof CHECKPOINT_MAGIC},
                              {CHECKPOINT_SHAPE, sizeof CHECKPOINT_SHAPE},
                              {m.ft.data(), m.ft.size() * sizeof(float)},
                              {m.dense.data(), m.dense.size() * sizeof(float)}};
  return file_replace(path, pieces, 4, error);
}

bool model_load_checkpoint(FloatModel* m, const char* path, std::string* error) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    *error = std::string("cannot open ") + path;
    return false;
  }
  model_alloc(m);
  char magic[4];
  uint32_t shape[3];
  bool ok = std::fread(magic, 4, 1, f) == 1 && std::memcmp(magic, CHECKPOINT_MAGIC, 4) == 0 &&
            std::fread(shape, sizeof shape, 1, f) == 1 &&
            std::memcmp(shape, CHECKPOINT_SHAPE, sizeof shape) == 0 &&
            std::fread(m->ft.data(), sizeof(float), m->ft.size(), f) == m->ft.size() &&
            std::fread(m->dense.data(), sizeof(float), m->dense.size(), f) == m->dense.size() &&
            std::fgetc(f) == EOF;
  std::fclose(f);
  if (!ok) *error = std::string(path) + " is not a checkpoint of this trainer";
  return ok;
}

// Data --------------------------------------------------------------------------------------

void training_set_add(TrainingSet* set, const TrainingPosition& p) {
  if (set->start.empty()) set->start.push_back(0);
  Square ksq[2] = {SQ_A1, SQ_A1};
  for (int i = 0; i < p.pieceCount; i++)
    if (type_of(Piece(p.pieces[i])) == KING) ksq[color_of(Piece(p.pieces[i]))] = p.squares[i];
  Color us = Color(p.sideToMove);
  for (Color persp : {us, Color(us ^ 1)})
    for (int i = 0; i < p.pieceCount; i++) {
      Piece pc = Piece(p.pieces[i]);
      if (type_of(pc) != KING)
        set->features.push_back(
            uint16_t(feature_index(persp, pc, Square(p.squares[i]), ksq[persp])));
    }
  set->start.push_back(set->features.size());
  set->score.push_back(p.score);
  set->result.push_back(p.result);
  set->mirrorable.push_back(p.castlingRights == 0);
}

int training_features(const TrainingSet& set, uint32_t index, uint16_t* out) {
  size_t i = index & ~MIRRORED;
  const uint16_t* f = &set.features[set.start[i]];
  int n = int(set.start[i + 1] - set.start[i]);
  if (index & MIRRORED)
    for (int k = 0; k < n; k++) out[k] = uint16_t(mirror_feature(f[k]));
  else
    std::memcpy(out, f, n * sizeof *f);
  return n;
}

bool training_set_load(TrainingSet* set, const std::vector<const char*>& paths,
                       uint64_t maxPositions, FILE* messages, std::string* error) {
  std::vector<RecordSource> sources(paths.size());
  uint64_t positions = set->size(), features = set->features.size();
  for (size_t i = 0; i < paths.size(); i++) {
    if (!record_source_open(paths[i], &sources[i], error)) return false;
    RecordCount c;
    record_count(sources[i], &c);
    positions += c.positions;
    features += c.features;
  }
  if (maxPositions && positions > maxPositions) {
    features = std::min(features, set->features.size() +
                                      (maxPositions - set->size()) * 2 * (NNUE_MAX_ACTIVE / 2 - 2));
    positions = maxPositions;
  }
  // The feature count is a bound (captures remove pieces): the pages of the unused rest are
  // reserved but never touched.
  set->features.reserve(features);
  set->start.reserve(positions + 1);
  set->score.reserve(positions);
  set->result.reserve(positions);
  set->mirrorable.reserve(positions);

  bool terminal = messages && isatty(fileno(messages));
  for (RecordSource& source : sources) {
    if (maxPositions && set->size() >= maxPositions) break;
    uint64_t room = maxPositions ? maxPositions - set->size() : 0;
    RecordReadReport report;
    TrainingPosition tp;
    auto progress = [&](bool last) {
      if (!messages) return;
      std::fprintf(messages, "%sreading %s: %3.0f%%, %zu positions%s", terminal ? "\r" : "",
                   source.path.c_str(),
                   source.size ? 100.0 * double(report.bytes) / double(source.size) : 100.0,
                   set->size(), terminal && !last ? "" : "\n");
      std::fflush(messages);
    };
    // A line every million positions on a terminal, every ten million otherwise.
    uint64_t every = terminal ? 1 << 20 : 10 << 20;
    bool ok = record_read_source(
        source,
        [&](Pos* pos, int score, int result) {
          training_position_from(pos, score, result, &tp);
          training_set_add(set, tp);
          if (set->size() % every == 0) progress(false);
        },
        error, room, &report);
    record_source_close(&source);
    if (!ok) {
      if (terminal) std::fprintf(messages, "\n");
      return false;
    }
    progress(true);
    if (messages && !report.warning.empty())
      std::fprintf(messages, "warning: %s\n", report.warning.c_str());
  }
  return true;
}

uint64_t training_set_bytes(const TrainingSet& set) {
  return set.features.size() * sizeof(uint16_t) + set.start.size() * sizeof(uint64_t) +
         set.size() * (sizeof(int16_t) + sizeof(int8_t) + sizeof(uint8_t));
}

double model_raw_eval(const FloatModel& m, const TrainingSet& set, size_t index) {
  Forward a;
  int n = int(set.start[index + 1] - set.start[index]) / 2;
  std::vector<float> dense;
  dense_on_grid(m.dense, &dense);
  forward(m.ft.data(), dense.data(), &set.features[set.start[index]], n, &a);
  return NNUE_TRAIN_RAW_SCALE * a.y;
}

// Training ----------------------------------------------------------------------------------

Trainer* trainer_new(FloatModel* model, const TrainOptions& options) {
  int n = options.threads > 0 ? options.threads : int(std::thread::hardware_concurrency());
  n = std::clamp(n, 1, 256);
  Trainer* t = new Trainer(model, options, n);
  t->ftM.assign(model->ft.size(), 0.0f);
  t->ftV.assign(model->ft.size(), 0.0f);
  t->denseM.assign(DENSE_SIZE, 0.0f);
  t->denseV.assign(DENSE_SIZE, 0.0f);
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

struct Adam {
  float lr, b1, b2, eps;  // lr with the bias corrections folded in
  float rowKeep;          // factor applied to a king-specific row after its step
  void update(float* w, float* m, float* v, const float* g, int n, float lo, float hi) const {
    int i = 0;
#ifdef __AVX__
    const __m256 B1 = _mm256_set1_ps(b1), C1 = _mm256_set1_ps(1 - b1);
    const __m256 B2 = _mm256_set1_ps(b2), C2 = _mm256_set1_ps(1 - b2);
    const __m256 LR = _mm256_set1_ps(lr), EPS = _mm256_set1_ps(eps);
    const __m256 LO = _mm256_set1_ps(lo), HI = _mm256_set1_ps(hi);
    for (; i + 8 <= n; i += 8) {
      __m256 gi = _mm256_loadu_ps(g + i);
      __m256 mi = _mm256_add_ps(_mm256_mul_ps(B1, _mm256_loadu_ps(m + i)), _mm256_mul_ps(C1, gi));
      __m256 vi = _mm256_add_ps(_mm256_mul_ps(B2, _mm256_loadu_ps(v + i)),
                                _mm256_mul_ps(C2, _mm256_mul_ps(gi, gi)));
      __m256 step = _mm256_div_ps(_mm256_mul_ps(LR, mi), _mm256_add_ps(_mm256_sqrt_ps(vi), EPS));
      __m256 wi = _mm256_sub_ps(_mm256_loadu_ps(w + i), step);
      _mm256_storeu_ps(m + i, mi);
      _mm256_storeu_ps(v + i, vi);
      _mm256_storeu_ps(w + i, _mm256_min_ps(_mm256_max_ps(wi, LO), HI));
    }
#endif
    for (; i < n; i++) {
      m[i] = b1 * m[i] + (1 - b1) * g[i];
      v[i] = b2 * v[i] + (1 - b2) * g[i] * g[i];
      float x = w[i] - lr * m[i] / (std::sqrt(v[i]) + eps);
      w[i] = x < lo ? lo : x > hi ? hi : x;
    }
  }
};

// Phase 1 for positions [begin, end) of the king-square order of the batch.
void backward_slice(Trainer* t, int id, const TrainingSet& set, const uint32_t* indices,
                    size_t begin, size_t end, double gradScale) {
  ThreadState& s = t->state[id];
  const float* ft = t->model->ft.data();
  const float* dense = t->gridDense.data();
  const uint16_t* features = t->batchFeatures.data();
  const uint64_t* start = t->batchStart.data();
  float* dg = s.dense.data();
  Forward a;
  alignas(32) float gx[NNUE_L1_INPUTS], g1[NNUE_L1], g2[NNUE_L2];
  for (size_t b = begin; b < end; b++) {
    size_t local = t->batch[b], idx = indices[local] & ~MIRRORED;
    const uint16_t* f = features + start[local];
    int n = int(start[local + 1] - start[local]) / 2;
    if (b + 2 < end) {
      size_t next = t->batch[b + 2];
      prefetch_rows(ft, features + start[next], int(start[next + 1] - start[next]));
    }
    forward(ft, dense, f, n, &a);
    Loss l = position_loss(t->options, a.y, set.score[idx], set.result[idx]);
    s.loss += l.loss;
    float gy = float(gradScale * (l.p - l.t) * l.p * (1 - l.p));

    dg[DENSE_BO] += gy;
    for (int i = 0; i < NNUE_L2; i++) {
      dg[DENSE_WO + i] += gy * a.h2[i];
      g2[i] = a.z2[i] > 0 && a.z2[i] < 1 ? gy * dense[DENSE_WO + i] : 0;
    }
    std::memset(g1, 0, sizeof g1);
    for (int o = 0; o < NNUE_L2; o++) {
      if (g2[o] == 0) continue;
      dg[DENSE_B2 + o] += g2[o];
      axpy(dg + DENSE_W2 + o * NNUE_L1, g2[o], a.h1, NNUE_L1);
      axpy(g1, g2[o], dense + DENSE_W2 + o * NNUE_L1, NNUE_L1);
    }
    std::memset(gx, 0, sizeof gx);
    for (int o = 0; o < NNUE_L1; o++) {
      if (!(a.z1[o] > 0 && a.z1[o] < 1) || g1[o] == 0) continue;
      dg[DENSE_B1 + o] += g1[o];
      axpy(dg + DENSE_W1 + o * NNUE_L1_INPUTS, g1[o], a.x, NNUE_L1_INPUTS);
      axpy(gx, g1[o], dense + DENSE_W1 + o * NNUE_L1_INPUTS, NNUE_L1_INPUTS);
    }
    for (int h = 0; h < 2; h++) {
      alignas(32) float g[NNUE_HALF];
      for (int j = 0; j < NNUE_HALF; j++) {
        float acc = a.acc[h][j];
        g[j] = acc > 0 && acc < 1 ? gx[h * NNUE_HALF + j] : 0;
      }
      add_row(dg + DENSE_FT_B, g);
      store_bf16(&t->batchGrad[(2 * b + h) * NNUE_HALF], g);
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
    adam.update(ft + o, &t->ftM[o], &t->ftV[o], g, NNUE_HALF, -FT_LIMIT, FT_LIMIT);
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
    adam.update(ft + o, &t->ftM[o], &t->ftV[o], g, NNUE_HALF, -FT_LIMIT, FT_LIMIT);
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
    adam.update(w + i, &t->denseM[i], &t->denseV[i], &sum, 1, float(k.lo / k.scale),
                float(k.hi / k.scale));
  }
}

}  // namespace

double trainer_step(Trainer* t, const TrainingSet& set, const uint32_t* indices, size_t count,
                    double lr) {
  if (count == 0) return 0;
  if (t->batchGrad.size() < 2 * count * NNUE_HALF) t->batchGrad.resize(2 * count * NNUE_HALF);
  t->steps++;
  const double b1 = 0.9, b2 = 0.999;
  Adam adam{float(lr * std::sqrt(1 - std::pow(b2, double(t->steps))) /
                  (1 - std::pow(b1, double(t->steps)))),
            float(b1), float(b2), 1e-8f, float(1 - lr * t->options.rowDecay)};
  // d loss / d y for the mean of (p - t)^2 over the batch, p = sigmoid(v / K).
  double gradScale = 2.0 / double(count) * VALUE_PER_Y / t->options.scale;
  for (ThreadState& s : t->state) s.loss = 0;
  dense_on_grid(t->model->dense, &t->gridDense);
  // The batch in the order of the two king squares: positions with the same kings use the
  // same rows of the transformer, which then come from the cache of the thread that has them.
  // The order within a batch changes nothing else (the gradients are summed).
  // A counting sort by the 12 bits of the two kings, on the features as trained (a mirror
  // image has other kings).
  t->batchStart.resize(count + 1);
  t->batchStart[0] = 0;
  if (t->batchFeatures.size() < count * 2 * NNUE_MAX_ACTIVE)
    t->batchFeatures.resize(count * 2 * NNUE_MAX_ACTIVE);
  for (size_t b = 0; b < count; b++)
    t->batchStart[b + 1] = t->batchStart[b] +
                           training_features(set, indices[b], &t->batchFeatures[t->batchStart[b]]);
  t->order.resize(count);
  std::vector<uint32_t>& bucket = t->kingBuckets;
  bucket.assign(64 * 64 + 1, 0);
  for (size_t b = 0; b < count; b++) {
    uint64_t k = t->batchStart[b], n = (t->batchStart[b + 1] - k) / 2;
    uint32_t kings = n ? uint32_t(t->batchFeatures[k] / NNUE_KING_BLOCK) << 6 |
                             uint32_t(t->batchFeatures[k + n] / NNUE_KING_BLOCK)
                       : 0;
    t->order[b] = kings;
    bucket[kings + 1]++;
  }
  for (int k = 0; k < 64 * 64; k++) bucket[k + 1] += bucket[k];
  t->batch.resize(count);
  for (size_t b = 0; b < count; b++) t->batch[bucket[t->order[b]]++] = uint32_t(b);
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
      forward(t->model->ft.data(), t->gridDense.data(), &set.features[set.start[i]], count, &a);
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
    if (t->ftM[o + j] != 0 || t->ftV[o + j] != 0) return false;
  return true;
}

namespace {

// xorshift64*: the shuffle's generator.
uint64_t next_random(uint64_t* s) {
  *s ^= *s >> 12;
  *s ^= *s << 25;
  *s ^= *s >> 27;
  return *s * 2685821657736338717ULL;
}

}  // namespace

void epoch_order_init(EpochOrder* e, const TrainingSet& set, size_t trainCount,
                      const TrainOptions& options) {
  e->order.resize(trainCount);
  for (size_t i = 0; i < trainCount; i++) e->order[i] = uint32_t(i);
  if (options.mirror == MIRROR_ALL)
    for (size_t i = 0; i < trainCount; i++)
      if (set.mirrorable[i]) e->order.push_back(uint32_t(i) | MIRRORED);
  e->shuffleState = options.seed * 0x9E3779B97F4A7C15ULL + 1;
  // A stream of its own, so that the shuffle is the same with and without mirror images.
  e->mirrorState = options.seed * 0x9E3779B97F4A7C15ULL + 0x6A09E667F3BCC909ULL;
}

void epoch_order_next(EpochOrder* e, const TrainingSet& set, const TrainOptions& options) {
  std::vector<uint32_t>& order = e->order;
  for (size_t i = order.size(); i > 1; i--)
    std::swap(order[i - 1], order[next_random(&e->shuffleState) % i]);
  if (options.mirror == MIRROR_RANDOM)
    for (uint32_t& i : order) {
      i &= ~MIRRORED;
      if (set.mirrorable[i] && next_random(&e->mirrorState) >> 63) i |= MIRRORED;
    }
}

void train(FloatModel* model, const TrainingSet& set, const TrainOptions& options,
           EpochCallback report, void* context) {
  size_t total = set.size();
  size_t validation = size_t(double(total) * options.validation);
  size_t trainCount = total - validation;
  Trainer* t = trainer_new(model, options);
  EpochOrder e;
  epoch_order_init(&e, set, trainCount, options);
  const std::vector<uint32_t>& order = e.order;
  double lr = options.lr;
  size_t batch = size_t(std::max(options.batch, 1));
  for (int epoch = 1; epoch <= options.epochs; epoch++) {
    auto start = std::chrono::steady_clock::now();
    epoch_order_next(&e, set, options);
    double lossSum = 0;
    for (size_t b = 0; b < order.size(); b += batch) {
      size_t n = std::min(batch, order.size() - b);
      lossSum += trainer_step(t, set, &order[b], n, lr) * double(n);
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EpochReport r;
    r.epoch = epoch;
    r.lr = lr;
    r.trainLoss = order.empty() ? 0 : lossSum / double(order.size());
    r.validationLoss = trainer_loss(t, set, trainCount, total);
    r.seconds = seconds;
    r.positionsPerSecond = seconds > 0 ? double(order.size()) / seconds : 0;
    lr *= options.lrDecay;
    if (report && !report(r, context)) break;
  }
  trainer_free(t);
}

// Chart -------------------------------------------------------------------------------------

bool write_loss_svg(const char* path, const std::vector<EpochReport>& epochs) {
  FILE* f = std::fopen(path, "w");
  if (!f) return false;
  const double W = 640, H = 400, L = 70, R = 20, T = 30, B = 50;
  double lo = 1e300, hi = -1e300;
  for (const EpochReport& e : epochs) {
    lo = std::min({lo, e.trainLoss, e.validationLoss});
    hi = std::max({hi, e.trainLoss, e.validationLoss});
  }
  if (epochs.empty()) lo = 0, hi = 1;
  if (hi - lo < 1e-12) hi = lo + 1e-6;
  double pad = (hi - lo) * 0.05;
  lo -= pad, hi += pad;
  int last = epochs.empty() ? 1 : std::max(epochs.back().epoch, 2);
  auto X = [&](double epoch) { return L + (epoch - 1) / (last - 1) * (W - L - R); };
  auto Y = [&](double loss) { return T + (hi - loss) / (hi - lo) * (H - T - B); };
  std::fprintf(f,
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
               "font-family=\"sans-serif\" font-size=\"12\">\n"
               "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
               W, H);
  std::fprintf(f,
               "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"black\"/>\n"
               "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"black\"/>\n",
               L, H - B, W - R, H - B, L, T, L, H - B);
  for (int i = 0; i <= 4; i++) {
    double v = lo + (hi - lo) * i / 4;
    std::fprintf(f, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%.5f</text>\n", L - 5,
                 Y(v) + 4, v);
  }
  std::fprintf(f, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">epoch (1 to %d)</text>\n",
               (L + W - R) / 2, H - 15, last);
  const char* colour[2] = {"#1f77b4", "#d62728"};
  const char* name[2] = {"train loss", "validation loss"};
  for (int k = 0; k < 2; k++) {
    std::fprintf(f, "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"2\" points=\"",
                 colour[k]);
    for (const EpochReport& e : epochs)
      std::fprintf(f, "%.1f,%.1f ", X(e.epoch), Y(k ? e.validationLoss : e.trainLoss));
    std::fprintf(f, "\"/>\n<text x=\"%.1f\" y=\"%.1f\" fill=\"%s\">%s</text>\n", W - R - 120,
                 T + 15.0 * (k + 1), colour[k], name[k]);
  }
  std::fprintf(f, "</svg>\n");
  return std::fclose(f) == 0;
}
