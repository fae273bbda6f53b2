// Every instruction set computes the same integers as a direct computation, including at the
// limits of the types; the output keeps its truncations.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "eval/evaluate.h"
#include "nnue/simd/kernels.h"
#include "nnue_support.h"

namespace {

// Input bytes are activations (0..127); the extremes are the ones that stress the byte
// multiply: 127 times -128 in both products of a pair.
struct KernelData {
  alignas(64) uint8_t in[512];
  alignas(64) int8_t w[32 * 512];
  alignas(64) int32_t b[32];
  alignas(64) int16_t acc[4][256];
};

void fill(KernelData& d, std::mt19937& g, int pattern) {
  std::uniform_int_distribution<int> byte(0, 255), word(0, 65535);
  for (auto& v : d.in) v = pattern == 1 ? 127 : uint8_t(byte(g) % 128);
  for (auto& v : d.w)
    v = pattern == 1 ? int8_t(-128) : pattern == 2 ? int8_t(127) : int8_t(byte(g));
  for (auto& v : d.b) v = int32_t(uint32_t(word(g)) << 16 | uint32_t(word(g)));
  for (auto& a : d.acc)
    for (auto& v : a) v = pattern == 3 ? int16_t(byte(g) < 128 ? 32767 : -32768) : int16_t(word(g));
}

// Biases that bring each output's sum near the clip range, as a trained network's do: most
// outputs land strictly inside 0..127 and a few just outside, so every step of the layer's
// arithmetic shows in its result. Full-range biases drive almost every output to the clip;
// they are kept for the other rounds because they make the 32-bit sums wrap.
void fit_biases(const KernelData& d, int inCount, std::mt19937& g, int32_t* b) {
  std::uniform_int_distribution<int> level(-4, 131), low(0, 63);
  for (int o = 0; o < 32; o++) {
    int64_t dot = 0;
    for (int i = 0; i < inCount; i++) dot += int64_t(d.in[i]) * d.w[o * inCount + i];
    b[o] = int32_t(64 * level(g) + low(g) - dot);
  }
}

TEST(NnueKernels, AllSetsAgreeWithDirectComputation) {
  std::mt19937 g(7);
  KernelData d;
  const int inCounts[2] = {512, 32};
  int inside = 0, fittedOutputs = 0;
  for (int round = 0; round < 40; round++) {
    fill(d, g, round % 4);
    bool fitted = (round / 4) % 2 == 0;
    int32_t biases[2][32];
    for (int n = 0; n < 2; n++) {
      if (fitted)
        fit_biases(d, inCounts[n], g, biases[n]);
      else
        std::memcpy(biases[n], d.b, sizeof d.b);
    }
    for (const NnueKernels* const* k = NnueKernelSets; *k; k++) {
      SCOPED_TRACE(std::string((*k)->name) + " round " + std::to_string(round));
      // Accumulator: one copy plus up to three rows each way, wrapping in 16 bits.
      const int16_t* sub[3] = {d.acc[1], d.acc[2], d.acc[3]};
      const int16_t* add[3] = {d.acc[3], d.acc[1], d.acc[2]};
      int ns = round % 4, na = (round / 4) % 4;
      int16_t out[256];
      (*k)->accumulate(out, d.acc[0], sub, ns, add, na);
      for (int i = 0; i < 256; i++) {
        int32_t e = d.acc[0][i];
        for (int j = 0; j < ns; j++) e -= sub[j][i];
        for (int j = 0; j < na; j++) e += add[j][i];
        ASSERT_EQ(out[i], int16_t(e)) << i;
      }
      // In place, as a refresh from the biases does not need but an update may.
      int16_t copy[256];
      std::memcpy(copy, d.acc[0], sizeof(copy));
      (*k)->accumulate(copy, copy, sub, ns, add, na);
      ASSERT_EQ(std::memcmp(copy, out, sizeof(out)), 0);

      uint8_t t[512];
      (*k)->transform(t, d.acc[1], d.acc[2]);
      for (int i = 0; i < 256; i++) {
        ASSERT_EQ(t[i], ref::clip(d.acc[1][i])) << i;
        ASSERT_EQ(t[256 + i], ref::clip(d.acc[2][i])) << i;
      }

      for (int n = 0; n < 2; n++) {
        int inCount = inCounts[n];
        uint8_t h[32];
        (*k)->hidden(h, d.in, d.w, biases[n], inCount, 32);
        for (int o = 0; o < 32; o++) {
          int64_t sum = biases[n][o];
          for (int i = 0; i < inCount; i++) sum += int64_t(d.in[i]) * d.w[o * inCount + i];
          ASSERT_EQ(h[o], ref::clip(ref::wrap32(sum) >> 6)) << "output " << o << " of " << inCount;
          if (fitted) {
            fittedOutputs++;
            inside += h[o] > 0 && h[o] < 127;
          }
        }
      }
      int64_t sum = d.b[0];
      for (int i = 0; i < 32; i++) sum += int64_t(d.in[i]) * d.w[i];
      ASSERT_EQ((*k)->output(d.in, d.w, d.b[0]), ref::wrap32(sum));
    }
  }
  // The fitted rounds compare the hidden layers' values, not only their clipping.
  EXPECT_GT(inside, fittedOutputs * 4 / 5);
}

// A network whose output is its bias alone: raw values and the engine's scaled value N.
struct OutputCase {
  int32_t bias;
  int raw;
  int scaled;
};

TEST(NnueOutput, TruncatesTowardZero) {
  NetGuard guard;
  TestNet t;
  t.bytes = default_test_net().bytes;
  std::memset(t.bytes.data() + 21022665, 0, 32);  // output weights
  const OutputCase Cases[] = {
      {-31, -1, 27},    {31, 1, 29},        {-15, 0, 28},       {15, 0, 28},
      {1600, 100, 153}, {-1616, -101, -98}, {-1617, -101, -98}, {16, 1, 29},
  };
  TestPosition tp;
  for (const OutputCase& c : Cases) {
    for (int i = 0; i < 4; i++) t.bytes[21022661 + i] = uint8_t(uint32_t(c.bias) >> (8 * i));
    use_test_net(t);
    for (const NnueKernels* const* k = NnueKernelSets; *k; k++) {
      nnueKernels = *k;
      tp->st->accumulator.computed = 0;
      EXPECT_EQ(nnue_evaluate(tp.get()), c.raw) << "bias " << c.bias << " with " << (*k)->name;
      EXPECT_EQ(nnue_value(tp.get()), c.scaled) << "bias " << c.bias;
    }
  }
}

// Accumulator values beyond 0..127 are clipped only on the way into the next layer.
TEST(NnueOutput, StoredAccumulatorKeepsFullRange) {
  NetGuard guard;
  const TestNet& net = random_test_net(NET_RANDOM_EXTREME);
  use_test_net(net);
  TestPosition tp;
  tp->st->accumulator.computed = 0;
  EXPECT_EQ(nnue_evaluate(tp.get()), ref::evaluate(net.net, tp.get()));
  int outside = 0;
  for (int p = 0; p < 2; p++)
    for (int i = 0; i < 256; i++) {
      int v = tp->st->accumulator.accumulation[p][i];
      outside += v < 0 || v > 127;
    }
  EXPECT_GT(outside, 0);
  EXPECT_TRUE(accumulator_matches(net.net, tp.get()));
}

}  // namespace
