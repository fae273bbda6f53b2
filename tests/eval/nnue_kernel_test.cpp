// Every instruction set computes the same integers as a direct computation, including at the
// limits of the types; the output keeps its truncations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "eval/evaluate.h"
#include "nnue/simd/kernels.h"
#include "nnue/nnue_support.h"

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

// A layer's rows with the block layout the vector sets read, prepared as the engine does.
struct PreparedLayer {
  alignas(64) int8_t blocks[32 * 512];
  uint8_t runs[NNUE_MAX_BLOCKS / NNUE_GROUP];
  uint64_t pairable[NNUE_BLOCK_WORDS];
  NnueLayer layer;
  PreparedLayer(const int8_t* rows, const int32_t* biases, int inCount) {
    nnue_prepare_layer(blocks, runs, pairable, rows, inCount);
    layer = {rows, blocks, runs, pairable, biases, inCount};
  }
};

// Output o of a hidden layer, computed directly from the rows.
int direct_hidden(const uint8_t* in, const int8_t* rows, const int32_t* biases, int inCount,
                  int o) {
  int64_t sum = biases[o];
  for (int i = 0; i < inCount; i++) sum += int64_t(in[i]) * rows[o * inCount + i];
  return ref::clip(ref::wrap32(sum) >> 6);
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
      // Byte rows (the weights' patterns hold -128 and 127), widened with their signs.
      const int8_t* subBytes[3] = {d.w, d.w + 256, d.w + 512};
      const int8_t* addBytes[3] = {d.w + 768, d.w, d.w + 1024};
      (*k)->accumulate_bytes(out, d.acc[0], subBytes, ns, addBytes, na);
      for (int i = 0; i < 256; i++) {
        int32_t e = d.acc[0][i];
        for (int j = 0; j < ns; j++) e -= subBytes[j][i];
        for (int j = 0; j < na; j++) e += addBytes[j][i];
        ASSERT_EQ(out[i], int16_t(e)) << "byte rows, " << i;
      }

      uint8_t t[512];
      (*k)->transform(t, d.acc[1], d.acc[2]);
      for (int i = 0; i < 256; i++) {
        ASSERT_EQ(t[i], ref::clip(d.acc[1][i])) << i;
        ASSERT_EQ(t[256 + i], ref::clip(d.acc[2][i])) << i;
      }

      for (int n = 0; n < 2; n++) {
        int inCount = inCounts[n];
        uint8_t h[32];
        PreparedLayer prepared(d.w, biases[n], inCount);
        (*k)->hidden(h, d.in, prepared.layer);
        for (int o = 0; o < 32; o++) {
          ASSERT_EQ(h[o], direct_hidden(d.in, d.w, biases[n], inCount, o))
              << "output " << o << " of " << inCount;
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

// The block layout holds output o's weights for inputs 4b..4b+3 at (32 * b + o) * 4. A block's
// cost is the largest sum, over the pairs of weights sharing a 16-bit lane of the byte multiply
// (inputs 4b, 4b+1 and 4b+2, 4b+3 of one output), of the pair's positive weights or of its
// negative weights' magnitudes. Pairable blocks cost at most 129. Each group of eight blocks
// is cut into the longest runs (8, 4, 2 or 1 blocks) whose costs add up to at most 258.
struct CostCase {
  int8_t w[4];
  int cost;
};

const CostCase CostCases[] = {
    {{127, 2, 0, 0}, 129},           {{127, 3, 0, 0}, 130},       {{2, 127, 0, 0}, 129},
    {{3, 127, 0, 0}, 130},           {{0, 0, 64, 65}, 129},       {{0, 0, 65, 65}, 130},
    {{-128, -1, 0, 0}, 129},         {{-128, -2, 0, 0}, 130},     {{0, 0, -2, -128}, 130},
    {{127, -128, 127, -128}, 128},   {{127, 0, 0, 127}, 127},     {{-128, 127, -1, 2}, 129},
    {{-65, -65, 0, 0}, 130},         {{100, 29, -100, -29}, 129}, {{100, 29, -100, -30}, 130},
    {{-128, -128, -128, -128}, 256}, {{60, 60, -30, -30}, 120},   {{1, 1, 1, 1}, 2},
};

// Groups of eight block costs (2 where not given) and the run length each must get.
struct GroupCase {
  int first;  // block
  std::vector<int> costs;
  int runs;
};

TEST(NnuePrepare, BlockLayoutRunsAndPairableBits) {
  const GroupCase GroupCases[] = {
      {40, {129, 129}, 2},                        // a pair at the budget, the rest cheap
      {48, {32, 32, 32, 32, 32, 32, 32, 32}, 8},  // 256: one run
      {56, {33, 33, 33, 33, 33, 33, 33, 33}, 4},  // 264: halves of 132
      {64, {64, 64, 65, 65, 66, 66, 65, 65}, 2},  // 258 in the first half, 262 in the other
      {72, {130, 128}, 2},                        // 258: a run, though 130 is not pairable
      {104, {130, 129}, 1},                       // 259
      {80, {254, 2, 2, 2}, 2},                    // 260 in the first half, 256 in its pair
      {88, {2, 2, 2, 2, 2, 2, 2, 2}, 8},
  };
  for (int inCount : {512, 32}) {
    SCOPED_TRACE(inCount);
    int blockCount = inCount / 4;
    // Weights of 1 elsewhere: every block costs 2 but for those given one. The cases go into
    // one output of one block each; some share a block in the small layer.
    std::vector<int8_t> rows(32 * inCount, 1);
    std::vector<int> cost(blockCount, 2);
    int c = 0;
    for (const CostCase& cc : CostCases) {
      int b = (7 * c) % std::min(blockCount, 40), o = (3 * c) % 32;
      for (int k = 0; k < 4; k++) rows[o * inCount + 4 * b + k] = cc.w[k];
      cost[b] = std::max(cost[b], cc.cost);
      c++;
    }
    if (blockCount > 64) {
      for (const GroupCase& gc : GroupCases)
        for (size_t j = 0; j < gc.costs.size(); j++) {
          int b = gc.first + int(j), big = std::min(gc.costs[j], 127);
          rows[5 * inCount + 4 * b] = int8_t(big);
          rows[5 * inCount + 4 * b + 1] = int8_t(gc.costs[j] - big);
          cost[b] = gc.costs[j];
        }
    }
    std::vector<int8_t> blocks(32 * inCount);
    uint8_t runs[NNUE_MAX_BLOCKS / NNUE_GROUP];
    uint64_t pairable[NNUE_BLOCK_WORDS] = {~uint64_t(0), ~uint64_t(0)};
    nnue_prepare_layer(blocks.data(), runs, pairable, rows.data(), inCount);
    for (int b = 0; b < blockCount; b++) {
      EXPECT_EQ(int(pairable[b / 64] >> (b % 64) & 1), int(cost[b] <= 129)) << "block " << b;
      for (int o = 0; o < 32; o++)
        for (int k = 0; k < 4; k++)
          ASSERT_EQ(blocks[(32 * b + o) * 4 + k], rows[o * inCount + 4 * b + k]) << b << " " << o;
    }
    // Bits past the layer's blocks stay clear.
    if (blockCount < 64) {
      EXPECT_EQ(pairable[0] >> blockCount, 0u);
    }
    // Whether the group starting at block `first` cuts into runs of `length` within budget.
    auto fits = [&](int first, int length) {
      for (int run = first; run < first + 8; run += length) {
        int sum = 0;
        for (int b = run; b < run + length; b++) sum += cost[b];
        if (sum > 258) return false;
      }
      return true;
    };
    for (int g = 0; g < blockCount / 8; g++) {
      int expected = 8;
      while (expected > 1 && !fits(8 * g, expected)) expected /= 2;
      EXPECT_EQ(runs[g], expected) << "group " << g;
    }
    if (blockCount > 64) {
      for (const GroupCase& gc : GroupCases) EXPECT_EQ(runs[gc.first / 8], gc.runs) << gc.first;
    }
  }
}

// Weights of a layer, by kind: how many blocks may be summed in 16 bits, and whether those
// sums sit at the very edge of the lanes.
enum WeightKind {
  FULL_RANGE,  // any byte: almost no block pairable, runs of one block
  SMALL,       // -64..64: every block pairable, runs of two
  MIXED,       // blocks of either kind
  AT_COST,     // every lane's pair of weights costs exactly `cost`, with one sign per output
               // and lane across the blocks: with inputs of 127, a run or pair of one block
               // too many overflows the 16-bit lanes
};

// The rows of a 32-output layer of the given kind.
std::vector<int8_t> layer_rows(WeightKind kind, int cost, int inCount, std::mt19937& g) {
  std::uniform_int_distribution<int> byte(-128, 127), small(-64, 64), coin(0, 1);
  std::uniform_int_distribution<int> split(std::max(0, cost - 127), std::min(cost, 127));
  std::vector<int8_t> rows(32 * inCount);
  std::vector<int> sign(64);
  for (int& v : sign) v = coin(g) ? 1 : -1;
  for (int b = 0; b < inCount / 4; b++) {
    WeightKind blockKind = kind == MIXED ? (coin(g) ? SMALL : FULL_RANGE) : kind;
    for (int o = 0; o < 32; o++)
      for (int k = 0; k < 4; k += 2) {
        int8_t* w = &rows[o * inCount + 4 * b + k];
        if (blockKind == FULL_RANGE) {
          w[0] = int8_t(byte(g)), w[1] = int8_t(byte(g));
        } else if (blockKind == SMALL) {
          w[0] = int8_t(small(g)), w[1] = int8_t(small(g));
        } else {
          // The pair adds up to cost or to -cost (cost at most 254).
          int s = sign[2 * o + k / 2], first = split(g);
          w[0] = int8_t(s * first), w[1] = int8_t(s * (cost - first));
        }
      }
  }
  return rows;
}

// Inputs with `nonzero` of the blocks not all zero (chosen at random), each such block with
// one to four non-zero bytes, or all 127 when saturated.
void fill_inputs(uint8_t* in, int inCount, int nonzero, bool saturated, std::mt19937& g) {
  int blockCount = inCount / 4;
  std::vector<int> order(blockCount);
  for (int b = 0; b < blockCount; b++) order[b] = b;
  std::shuffle(order.begin(), order.end(), g);
  std::memset(in, 0, inCount);
  std::uniform_int_distribution<int> value(1, 127), lane(0, 3), coin(0, 2);
  for (int j = 0; j < nonzero && j < blockCount; j++) {
    uint8_t* block = in + 4 * order[j];
    block[lane(g)] = uint8_t(saturated ? 127 : value(g));
    for (int k = 0; k < 4; k++)
      if (saturated || coin(g)) block[k] = uint8_t(saturated ? 127 : value(g));
  }
}

// Every set, whichever way it goes through the blocks (all of them run by run, or only the
// non-zero ones, paired or one at a time), gives the direct result: with no zero block, a few,
// about three quarters (either side of where the vector sets stop visiting every block), most,
// all but one, and all of them zero; with weights of every kind, and at block costs on either
// side of each run length: 254 and 130 (runs of one block), 129 and 65 (two), 64 and 33
// (four), 32 and 10 (eight).
TEST(NnueKernels, HiddenLayersOnSparseInputs) {
  std::mt19937 g(3);
  const int NonZeroBlocks[] = {128, 120, 97, 96, 95, 64, 38, 12, 1, 0};
  struct Weights {
    WeightKind kind;
    int cost;
  };
  const Weights Kinds[] = {{FULL_RANGE, 0}, {SMALL, 0},     {MIXED, 0},    {AT_COST, 254},
                           {AT_COST, 130},  {AT_COST, 129}, {AT_COST, 65}, {AT_COST, 64},
                           {AT_COST, 33},   {AT_COST, 32},  {AT_COST, 10}};
  int checked = 0, inside = 0;
  for (auto [kind, cost] : Kinds) {
    for (int inCount : {512, 32}) {
      std::vector<int8_t> rows = layer_rows(kind, cost, inCount, g);
      for (int nonzero : NonZeroBlocks) {
        for (bool saturated : {false, true}) {
          alignas(64) uint8_t in[512];
          fill_inputs(in, inCount, nonzero * inCount / 512, saturated, g);
          // Biases that put the sums near the clip range, then ones of any size.
          int32_t biases[2][32];
          std::uniform_int_distribution<int> level(-4, 131), low(0, 63), word(0, 65535);
          for (int o = 0; o < 32; o++) {
            int64_t dot = 0;
            for (int i = 0; i < inCount; i++) dot += int64_t(in[i]) * rows[o * inCount + i];
            biases[0][o] = int32_t(64 * level(g) + low(g) - dot);
            biases[1][o] = int32_t(uint32_t(word(g)) << 16 | uint32_t(word(g)));
          }
          for (const int32_t* b : biases) {
            PreparedLayer prepared(rows.data(), b, inCount);
            for (const NnueKernels* const* k = NnueKernelSets; *k; k++) {
              SCOPED_TRACE(std::string((*k)->name) + ", weights " + std::to_string(kind) +
                           " cost " + std::to_string(cost) + ", " + std::to_string(inCount) +
                           " inputs, " + std::to_string(nonzero) + " of 128 blocks" +
                           (saturated ? " at 127" : ""));
              uint8_t h[32];
              (*k)->hidden(h, in, prepared.layer);
              for (int o = 0; o < 32; o++) {
                int expected = direct_hidden(in, rows.data(), b, inCount, o);
                ASSERT_EQ(h[o], expected) << "output " << o;
                inside += b == biases[0] && expected > 0 && expected < 127;
                checked += b == biases[0];
              }
            }
          }
        }
      }
    }
  }
  EXPECT_GT(inside, checked * 3 / 4);
}

// The whole pass after the accumulator, as each set does it in one go, equals the reference
// forward pass: on accumulators with every lane, about half, a quarter or none of the lanes
// positive, with first-layer weights of each kind and biases that keep both layers inside
// their clip ranges.
TEST(NnueKernels, ForwardPassEqualsReference) {
  std::mt19937 g(5);
  std::uniform_int_distribution<int> word(-32768, 32767), small(1, 300), byte(-128, 127),
      level(-4, 131), low(0, 63), percent(0, 99);
  int checked = 0;
  for (auto [kind, cost] : {std::pair{FULL_RANGE, 0},
                            {SMALL, 0},
                            {MIXED, 0},
                            {AT_COST, 129},
                            {AT_COST, 43},
                            {AT_COST, 10}}) {
    for (int positive : {100, 50, 25, 0}) {
      for (int round = 0; round < 3; round++) {
        int16_t acc[2][256];
        for (auto& half : acc)
          for (auto& v : half)
            v = int16_t(percent(g) < positive ? (round == 0 ? word(g) & 0x7FFF : small(g))
                                              : -small(g));
        ref::Net n;
        n.w1 = layer_rows(kind, cost, 512, g);
        n.w2 = layer_rows(kind, cost, 32, g);
        n.wOut.resize(32);
        for (auto& v : n.wOut) v = int8_t(byte(g));
        n.bOut = word(g);
        // Biases that put the sums of both layers near their clip ranges.
        uint8_t in[512], h1[32];
        for (int i = 0; i < 256; i++) {
          in[i] = uint8_t(ref::clip(acc[WHITE][i]));
          in[256 + i] = uint8_t(ref::clip(acc[BLACK][i]));
        }
        n.b1.assign(32, 0);
        n.b2.assign(32, 0);
        for (int o = 0; o < 32; o++) {
          int64_t dot = 0;
          for (int i = 0; i < 512; i++) dot += int64_t(in[i]) * n.w1[o * 512 + i];
          n.b1[o] = int32_t(64 * level(g) + low(g) - dot);
          h1[o] = uint8_t(direct_hidden(in, n.w1.data(), n.b1.data(), 512, o));
        }
        for (int o = 0; o < 32; o++) {
          int64_t dot = 0;
          for (int i = 0; i < 32; i++) dot += int64_t(h1[i]) * n.w2[o * 32 + i];
          n.b2[o] = int32_t(64 * level(g) + low(g) - dot);
        }
        PreparedLayer first(n.w1.data(), n.b1.data(), 512), second(n.w2.data(), n.b2.data(), 32);
        NnueNetwork network = {first.layer, second.layer, n.wOut.data(), &n.bOut};
        int32_t steps = nnue_forward_steps(ScalarKernels, acc[WHITE], acc[BLACK], network);
        for (const NnueKernels* const* k = NnueKernelSets; *k; k++) {
          SCOPED_TRACE(std::string((*k)->name) + ", weights " + std::to_string(kind) + " cost " +
                       std::to_string(cost) + ", " + std::to_string(positive) + "% positive");
          int32_t out = (*k)->forward(acc[WHITE], acc[BLACK], network);
          ASSERT_EQ(out, steps);
          ASSERT_EQ(out / 16, ref::evaluate(n, acc, WHITE));
          checked++;
        }
      }
    }
  }
  EXPECT_GT(checked, 0);
}

// The vector sets read the block layout prepared at load time: it follows every network put
// in, so that each evaluates as the reference of the network last loaded.
TEST(NnueKernels, PreparedLayoutFollowsEveryLoad) {
  NetGuard guard;
  const TestNet* nets[] = {&default_test_net(), &random_test_net(NET_RANDOM_GARBAGE),
                           &random_test_net(NET_RANDOM_PLAUSIBLE), &default_test_net(),
                           &random_test_net(NET_RANDOM_EXTREME)};
  for (const TestNet* net : nets) {
    use_test_net(*net);
    for (const NnueKernels* const* k = NnueKernelSets; *k; k++) {
      nnueKernels = *k;
      for (const char* fen :
           {StartFEN, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
            "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 b - - 0 1"}) {
        TestPosition tp(fen);
        tp->st->accumulator.computed = 0;
        EXPECT_EQ(nnue_evaluate(tp.get()), ref::evaluate(net->net, tp.get()))
            << fen << " with " << (*k)->name;
      }
    }
  }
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
