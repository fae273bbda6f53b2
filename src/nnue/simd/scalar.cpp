// Scalar network arithmetic: the fallback for builds without vector instructions and the
// reference that the benchmark and the tests hold the vector code against.
#include <algorithm>

#include "nnue/architecture.h"
#include "nnue/simd/kernels.h"

namespace {

template <typename Row>
NNUE_SCALAR_FUNCTION void accumulate_rows(int16_t* dst, const int16_t* src, const Row* const* sub,
                                          int subCount, const Row* const* add, int addCount) {
  NNUE_SCALAR_LOOP
  for (int i = 0; i < NNUE_HALF; i++) {
    // Sums taken modulo 2^16, as the 16-bit lanes of the vector code do; bytes count with
    // their signs.
    uint16_t v = uint16_t(src[i]);
    // The step through int16_t sign-extends a byte row before the unsigned arithmetic: a weight of
    // -1 becomes 0xFFFF, so subtracting it adds 1.
    for (int j = 0; j < subCount; j++) v = uint16_t(v - uint16_t(int16_t(sub[j][i])));
    for (int j = 0; j < addCount; j++) v = uint16_t(v + uint16_t(int16_t(add[j][i])));
    // Written only after lane i has taken in every row, so dst may be the same array as src.
    dst[i] = int16_t(v);
  }
}

inline uint8_t clip(int v) { return uint8_t(v < 0 ? 0 : v > NNUE_CLIP ? NNUE_CLIP : v); }

NNUE_SCALAR_FUNCTION
void transform_scalar(uint8_t* out, const int16_t* us, const int16_t* them) {
  NNUE_SCALAR_LOOP
  for (int i = 0; i < NNUE_HALF; i++) out[i] = clip(us[i]);
  NNUE_SCALAR_LOOP
  for (int i = 0; i < NNUE_HALF; i++) out[NNUE_HALF + i] = clip(them[i]);
}

NNUE_SCALAR_FUNCTION
void hidden_scalar(uint8_t* out, const uint8_t* in, const NnueLayer& layer) {
  NNUE_SCALAR_LOOP
  for (int o = 0; o < NNUE_LAYER_OUTPUTS; o++) {
    const int8_t* row = layer.rows + o * layer.inCount;
    // Summed unsigned so that overflow wraps modulo 2^32 as the vector lanes do; signed overflow
    // would be undefined.
    uint32_t sum = uint32_t(layer.biases[o]);
    NNUE_SCALAR_LOOP
    for (int i = 0; i < layer.inCount; i++) sum += uint32_t(int(in[i]) * int(row[i]));
    // Back to signed before the shift, so that a negative sum stays negative and clips to 0. A sum
    // of 8000 gives 125, and 8192 gives 128, which is capped at 127.
    out[o] = clip(int32_t(sum) >> NNUE_SHIFT);
  }
}

NNUE_SCALAR_FUNCTION
int32_t output_scalar(const uint8_t* in, const int8_t* weights, int32_t bias) {
  uint32_t sum = uint32_t(bias);
  NNUE_SCALAR_LOOP
  for (int i = 0; i < NNUE_L2; i++) sum += uint32_t(int(in[i]) * int(weights[i]));
  return int32_t(sum);
}

int32_t forward_scalar(const int16_t* us, const int16_t* them, const NnueNetwork& net) {
  // No recursion: the shared steps call only the transform, hidden and output entries of the
  // table, not forward.
  return nnue_forward_steps(ScalarKernels, us, them, net);
}

}  // namespace

int32_t nnue_forward_steps(const NnueKernels& k, const int16_t* us, const int16_t* them,
                           const NnueNetwork& net) {
  alignas(64) uint8_t input[NNUE_L1_INPUTS];
  alignas(64) uint8_t h1[NNUE_L1];
  alignas(64) uint8_t h2[NNUE_L2];
  k.transform(input, us, them);
  k.hidden(h1, input, net.hidden1);
  k.hidden(h2, h1, net.hidden2);
  return k.output(h2, net.outputWeights, *net.outputBias);
}

void nnue_prepare_layer(int8_t* blocks, uint8_t* runs, uint64_t* pairable, const int8_t* rows,
                        int inCount) {
  int blockCount = inCount / NNUE_BLOCK;
  int cost[NNUE_MAX_BLOCKS];
  // Cleared first because the loop below only ORs bits in.
  for (int w = 0; w < (blockCount + 63) / 64; w++) pairable[w] = 0;
  for (int b = 0; b < blockCount; b++) {
    cost[b] = 0;
    for (int o = 0; o < NNUE_LAYER_OUTPUTS; o++)
      for (int k = 0; k < NNUE_BLOCK; k++) {
        int w = rows[o * inCount + NNUE_BLOCK * b + k];
        // Output 3's weight for input 5 has b = 1 and k = 1, so it lands at (1 * 32 + 3) * 4 + 1 =
        // 141.
        blocks[(b * NNUE_LAYER_OUTPUTS + o) * NNUE_BLOCK + k] = int8_t(w);
        // Inputs 0 and 1 of a block share a 16-bit lane, as do 2 and 3, so each pair is measured
        // once, at its odd member. The signs are totalled apart because an input may be 0 and then
        // cancels nothing: weights 100 and -50 cost 100, not 50.
        if (k % 2 == 1) {
          int other = rows[o * inCount + NNUE_BLOCK * b + k - 1];
          int positive = (w > 0 ? w : 0) + (other > 0 ? other : 0);
          int negative = (w < 0 ? -w : 0) + (other < 0 ? -other : 0);
          cost[b] = std::max({cost[b], positive, negative});
        }
      }
    if (cost[b] <= NNUE_PAIR_LIMIT) pairable[b / 64] |= uint64_t(1) << (b % 64);
  }
  // The longest runs into which a whole group can be cut.
  for (int g = 0; g < blockCount / NNUE_GROUP; g++) {
    int length = NNUE_GROUP;
    // Tries 8, 4, then 2, and ends at 1 if none fits. Eight blocks of cost 60 total 480, over 258,
    // but each four total 240, so the length is 4. A single block costs at most 2 * 128 = 256 and
    // needs no check.
    for (; length > 1; length /= 2) {
      bool fits = true;
      for (int first = g * NNUE_GROUP; first < (g + 1) * NNUE_GROUP; first += length) {
        int sum = 0;
        for (int b = first; b < first + length; b++) sum += cost[b];
        fits = fits && sum <= NNUE_LANE_BUDGET;
      }
      if (fits) break;
    }
    // One length serves the whole group, so a single costly block shortens the runs of its seven
    // neighbours too.
    runs[g] = uint8_t(length);
  }
}

const NnueKernels ScalarKernels = {"scalar",
                                   accumulate_rows<int16_t>,
                                   accumulate_rows<int8_t>,
                                   transform_scalar,
                                   hidden_scalar,
                                   output_scalar,
                                   forward_scalar};

const NnueKernels* const NnueKernelSets[] = {
#if defined(NNUE_HAS_AVX512)
    &Avx512Kernels,
#endif
#if defined(__AVX2__)
    &Avx2Kernels,
#endif
#if defined(__SSSE3__)
    &Ssse3Kernels,
#endif
#if defined(__SSE2__)
    &Sse2Kernels,
#endif
    &ScalarKernels, nullptr};
