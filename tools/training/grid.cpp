/*
 * Converts the float model into the integers of the network file and back. On the way out,
 * model_save has model_export scale, round and clip the values into one image in memory, and hands
 * it to the file writer only if it passes verify_net. On the way in, model_load_file maps a file
 * and model_from_image divides by the same scales. dense_on_grid rounds with the same quantise but
 * stays in float. The scales in dense_kind must agree with those the export and the import name
 * themselves.
 */
#include "training/grid.h"

#include <cmath>
#include <limits>

#include "nnue/net_builder.h"
#include "nnue/nnue.h"
#include "util/file.h"

// The chain tests exclusive upper bounds, so it relies on the DENSE_ offsets ascending in this
// order. Each bias has the scale of an input activation times a weight of its layer (NNUE_CLIP *
// NNUE_HIDDEN_SCALE, for example), so that the bias and the products add up in one unit.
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

namespace {

// The narrower range applies to the sum of a real row and its factor row, although the result is
// stored in 16 bits.
constexpr DenseKind FtWeightKind{NNUE_FT_SCALE, INT8_MIN, INT8_MAX};

// Rounds first and compares afterwards, so a value that rounds back to a limit is not counted.
// With an 8-bit kind a scaled 127.4 gives 127 uncounted, while 130.6 rounds to 131, becomes 127
// and adds one to clipped. A NaN passes both comparisons unchanged, so a caller that converts to
// an integer must rule it out before.
double quantise(double x, const DenseKind& k, ExportStats* stats) {
  double r = std::nearbyint(x * k.scale);
  if (r < k.lo || r > k.hi) {
    stats->clipped++;
    r = r < k.lo ? k.lo : k.hi;
  }
  return r;
}

// The limits of T are exact in a double, so the clipped value always fits the cast.
template <typename T> T quantise(double x, double scale, ExportStats* stats) {
  return T(quantise(
      x, {scale, double(std::numeric_limits<T>::min()), double(std::numeric_limits<T>::max())},
      stats));
}

// Little-endian integers of the image.
int16_t image_i16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
// Each byte is widened to unsigned before its shift, because a top byte of 128 or more would not
// fit a signed int after << 24. The bytes FE FF FF FF give 0xFFFFFFFE, which is -2.
int32_t image_i32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                 uint32_t(p[3]) << 24);
}
int8_t image_i8(const uint8_t* p) { return int8_t(*p); }

}  // namespace

// Clipping happens here as in the export, but its count is dropped.
void dense_on_grid(const std::vector<float>& dense, std::vector<float>* out) {
  out->resize(DENSE_SIZE);
  ExportStats ignored;
  for (int i = 0; i < DENSE_SIZE; i++) {
    DenseKind k = dense_kind(i);
    (*out)[i] = float(quantise(dense[i], k, &ignored) / k.scale);
  }
}


bool model_export(const FloatModel& m, std::vector<uint8_t>* image, ExportStats* stats,
                  const char* description) {
  *stats = ExportStats{};
  image->clear();
  // A NaN has no integer (its conversion is undefined), and an infinity would only be clipped
  // to a limit: either way the file would no longer be the model.
  if (!model_finite(m)) return false;
  std::vector<int16_t> ftB(NNUE_HALF), ftW(size_t(NNUE_INPUTS) * NNUE_HALF);
  std::vector<int32_t> b1(NNUE_L1), b2(NNUE_L2);
  std::vector<int8_t> w1(NNUE_L1 * NNUE_L1_INPUTS), w2(NNUE_L2 * NNUE_L1), wo(NNUE_L2);
  const float* d = m.dense.data();
  for (int j = 0; j < NNUE_HALF; j++)
    ftB[j] = quantise<int16_t>(d[DENSE_FT_B + j], NNUE_FT_SCALE, stats);
  for (int f = 0; f < NNUE_INPUTS; f++) {
    // The test on the slot matters: nnue_factor_row(0) would be NNUE_INPUTS - 1, the last real
    // row, and not a factor row.
    const float* real = &m.ft[size_t(f) * NNUE_HALF];
    // Slot 0 has no factor row (and no piece ever activates it).
    const float* factor = f % NNUE_KING_BLOCK ? &m.ft[size_t(nnue_factor_row(f)) * NNUE_HALF]
                                              : nullptr;
    for (int j = 0; j < NNUE_HALF; j++)
      // Summed in float as model_fold_factors does, so that folding changes no value. Kept
      // within a byte, which lets the engine read the rows from its byte copy (a few weights
      // of a trained network go a little beyond, and are clipped and counted).
      ftW[size_t(f) * NNUE_HALF + j] =
          int16_t(quantise(factor ? real[j] + factor[j] : real[j], FtWeightKind, stats));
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
  // net_write_image gets a bare pointer without a length, so the buffer must have its full size
  // before the call.
  image->assign(NNUE_FILE_SIZE, 0);
  net_write_image(
      image->data(), description,
      {ftB.data(), ftW.data(), b1.data(), w1.data(), b2.data(), w2.data(), bo, wo.data()});
  return true;
}

bool model_save(const FloatModel& m, const char* path, ExportStats* stats, std::string* error) {
  std::vector<uint8_t> image;
  if (!model_export(m, &image, stats, "Vantelo network trained by tools/train.")) {
    *error = std::string("no network written to ") + path +
             ": the model holds a value that is not finite (NaN or infinity)";
    return false;
  }
  // Checked in memory before the file is written, so a refused image never reaches path.
  if (!verify_net(image.data(), image.size())) {
    *error = "the exported image does not pass the network file check";
    return false;
  }
  return net_save_file(path, image.data(), error);
}

bool model_from_image(FloatModel* m, const uint8_t* image, uint64_t size) {
  // Comes before every read, since the offsets below are not compared with size. A refused image
  // leaves the model as it was.
  if (!verify_net(image, size)) return false;
  model_alloc(m);
  const uint8_t* w = image + NNUE_OFF_FT_WEIGHTS;
  // The scales are doubles, so this is no integer division. The full 16-bit range is read: a
  // stored 200 becomes 200 / NNUE_FT_SCALE, though a later export would clip it to 127 and count
  // it.
  for (size_t i = 0; i < size_t(NNUE_INPUTS) * NNUE_HALF; i++)
    m->ft[i] = float(image_i16(w + 2 * i) / NNUE_FT_SCALE);
  float* d = m->dense.data();
  for (int j = 0; j < NNUE_HALF; j++)
    d[DENSE_FT_B + j] = float(image_i16(image + NNUE_OFF_FT_BIASES + 2 * j) / NNUE_FT_SCALE);
  // File and model both keep the weights of one output together, so only the offset and the scale
  // differ between them.
  for (int o = 0; o < NNUE_L1; o++) {
    d[DENSE_B1 + o] = float(image_i32(image + NNUE_OFF_H1_BIASES + 4 * o) / NNUE_HIDDEN_BIAS_SCALE);
    for (int i = 0; i < NNUE_L1_INPUTS; i++)
      d[DENSE_W1 + o * NNUE_L1_INPUTS + i] =
          float(image_i8(image + NNUE_OFF_H1_WEIGHTS + o * NNUE_L1_INPUTS + i) / NNUE_HIDDEN_SCALE);
  }
  for (int o = 0; o < NNUE_L2; o++) {
    d[DENSE_B2 + o] = float(image_i32(image + NNUE_OFF_H2_BIASES + 4 * o) / NNUE_HIDDEN_BIAS_SCALE);
    for (int i = 0; i < NNUE_L1; i++)
      d[DENSE_W2 + o * NNUE_L1 + i] =
          float(image_i8(image + NNUE_OFF_H2_WEIGHTS + o * NNUE_L1 + i) / NNUE_HIDDEN_SCALE);
  }
  for (int i = 0; i < NNUE_L2; i++)
    d[DENSE_WO + i] = float(image_i8(image + NNUE_OFF_OUT_WEIGHTS + i) / NNUE_OUT_SCALE);
  d[DENSE_BO] = float(image_i32(image + NNUE_OFF_OUT_BIAS) / NNUE_OUT_BIAS_SCALE);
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
  // The mapping outlives the descriptor, which can be closed at once.
  close_file(fd);
  bool ok = data && model_from_image(m, static_cast<const uint8_t*>(data), length);
  // The model holds its own floats by now, so nothing points into the mapping any more.
  if (data) unmap_file(data, length);
  if (!ok) *error = std::string(path) + " is not a network file of this engine";
  return ok;
}
