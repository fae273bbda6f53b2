// The arithmetic of the network, one set of routines per instruction set. Every set computes
// the same integers; the scalar set is the plain reference the vector sets are checked against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "nnue/architecture.h"

// A hidden layer of 32 outputs, in the two weight layouts the sets read.
//  - rows: the file's layout, one row of inCount weights per output.
//  - blocks: the same weights regrouped by blocks of four consecutive inputs. Block b holds
//    output 0's weights for inputs 4b..4b+3, then output 1's, ... (128 bytes per block), so
//    that four input bytes broadcast over a vector meet every output's weights in consecutive
//    lanes and a block of four zero inputs can be skipped as a whole.
//  - runs: for each group of eight consecutive blocks, the length (8, 4, 2 or 1) of the runs
//    of consecutive blocks it is cut into whose byte products may be summed in 16-bit lanes
//    without overflow before they are widened to 32 bits. With runs of 1, neighbours that are
//    both pairable are still summed two at a time.
//  - pairable: one bit per block that may be summed so with any other pairable block.
// nnue_prepare_layer fills the last three and says when blocks may be summed.
struct NnueLayer {
  const int8_t* rows;
  const int8_t* blocks;
  const uint8_t* runs;
  const uint64_t* pairable;
  const int32_t* biases;
  int inCount;  // NNUE_L1_INPUTS or NNUE_L1 (the vector sets know these two)
};

constexpr int NNUE_LAYER_OUTPUTS = 32;  // every hidden layer has this many outputs
constexpr int NNUE_BLOCK = 4;           // inputs per block
constexpr int NNUE_MAX_BLOCKS = NNUE_L1_INPUTS / NNUE_BLOCK;
constexpr int NNUE_BLOCK_WORDS = (NNUE_MAX_BLOCKS + 63) / 64;  // 64-bit words of block masks
static_assert(NNUE_L1 == NNUE_LAYER_OUTPUTS && NNUE_L2 == NNUE_LAYER_OUTPUTS);

// A 16-bit lane of the byte multiply holds two products of an input (0..127) and a weight. A
// block's cost is the largest sum, over the pairs of weights that share a lane, of the pair's
// positive weights or of its negative weights' magnitudes: the lanes of blocks whose costs add
// up to at most NNUE_LANE_BUDGET can be added together and stay within 16 bits (127 * 258 =
// 32766). Blocks of cost at most NNUE_PAIR_LIMIT go together two by two in any order.
constexpr int NNUE_LANE_BUDGET = 258;
constexpr int NNUE_PAIR_LIMIT = NNUE_LANE_BUDGET / 2;
constexpr int NNUE_GROUP = 8;  // blocks per group of runs
static_assert(NNUE_CLIP * NNUE_LANE_BUDGET <= 32767);

// Everything after the accumulator: both hidden layers and the output.
struct NnueNetwork {
  NnueLayer hidden1, hidden2;
  const int8_t* outputWeights;
  const int32_t* outputBias;
};

// Fills the block layout, the run lengths (inCount / 32 bytes) and the pairable bits of a layer
// from its rows (32 x inCount).
void nnue_prepare_layer(int8_t* blocks, uint8_t* runs, uint64_t* pairable, const int8_t* rows,
                        int inCount);

struct NnueKernels {
  const char* name;
  // dst = src - the rows of sub + the rows of add; 256 signed 16-bit lanes that wrap around.
  // dst may equal src.
  void (*accumulate)(int16_t* dst, const int16_t* src, const int16_t* const* sub, int subCount,
                     const int16_t* const* add, int addCount);
  // The same with rows of signed bytes, each widened to 16 bits.
  void (*accumulate_bytes)(int16_t* dst, const int16_t* src, const int8_t* const* sub, int subCount,
                           const int8_t* const* add, int addCount);
  // out[0..255] = clip(us), out[256..511] = clip(them), each lane clipped to 0..127.
  void (*transform)(uint8_t* out, const int16_t* us, const int16_t* them);
  // out[o] = clip((biases[o] + sum of in[i] * rows[o * inCount + i]) >> 6) for the 32 outputs.
  // in holds values 0..127; the 32-bit sums wrap around.
  void (*hidden)(uint8_t* out, const uint8_t* in, const NnueLayer& layer);
  // bias + sum of in[i] * weights[i] over 32 inputs, wrapping in 32 bits.
  int32_t (*output)(const uint8_t* in, const int8_t* weights, int32_t bias);
  // The output sum of the network for the accumulator halves us and them: transform, both
  // hidden layers and output one after another, as nnue_forward_steps does with the entries
  // above (a set may keep the values in registers between the steps).
  int32_t (*forward)(const int16_t* us, const int16_t* them, const NnueNetwork& net);
};

int32_t nnue_forward_steps(const NnueKernels& k, const int16_t* us, const int16_t* them,
                           const NnueNetwork& net);

extern const NnueKernels ScalarKernels;
#if defined(__SSE2__)
extern const NnueKernels Sse2Kernels;
#endif
#if defined(__SSSE3__)
extern const NnueKernels Ssse3Kernels;
#endif
#if defined(__AVX2__)
extern const NnueKernels Avx2Kernels;
#endif
// The 512-bit set needs the byte dot product and the 256-bit forms of the new instructions.
#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VL__) && \
    defined(__AVX512VNNI__)
#define NNUE_HAS_AVX512 1
extern const NnueKernels Avx512Kernels;
#endif

// Every set this build has, best first, ending with the scalar set and a null entry.
extern const NnueKernels* const NnueKernelSets[];

// Visits the blocks whose bits are set in `nonzero` (words of 64 blocks, lowest first) for
// the multiply-accumulate: run(n, first) for n consecutive blocks summed together (n a
// std::integral_constant), pair(a, b) for two pairable blocks. Visiting a zero block as well
// never changes a sum: when most blocks are set, every block is visited, group by group,
// which saves finding the set bits and the branches that end those searches unpredictably.
// Otherwise the set blocks go two pairable ones at a time, the others one by one.
template <int Blocks, class Run, class Pair>
inline void nnue_for_each_block(const uint64_t* nonzero, const NnueLayer& layer, Run run,
                                Pair pair) {
  static_assert(Blocks % NNUE_GROUP == 0 && NNUE_GROUP == 8);
  constexpr int Words = (Blocks + 63) / 64;
  constexpr std::integral_constant<int, 1> One;
  constexpr std::integral_constant<int, 2> Two;
  int count = 0;
  for (int w = 0; w < Words; w++) count += __builtin_popcountll(nonzero[w]);
  if (count >= Blocks * 3 / 4) {
    for (size_t b = 0; b < size_t(Blocks); b += NNUE_GROUP) {
      switch (layer.runs[b / NNUE_GROUP]) {
        case 8:
          run(std::integral_constant<int, 8>{}, b);
          break;
        case 4:
          run(std::integral_constant<int, 4>{}, b);
          run(std::integral_constant<int, 4>{}, b + 4);
          break;
        case 2:
          for (size_t j = 0; j < 8; j += 2) run(Two, b + j);
          break;
        default:
          for (size_t j = b; j < b + 8; j += 2) {
            if ((layer.pairable[j / 64] >> (j % 64) & 3) == 3) {
              run(Two, j);
            } else {
              run(One, j);
              run(One, j + 1);
            }
          }
      }
    }
    return;
  }
  size_t held = 0;
  bool holding = false;
  for (int w = 0; w < Words; w++) {
    const size_t base = 64 * size_t(w);
    uint64_t m = nonzero[w] & layer.pairable[w];
    if (holding && m) {
      pair(held, base + size_t(__builtin_ctzll(m)));
      m &= m - 1;
      holding = false;
    }
    while (m) {
      size_t a = base + size_t(__builtin_ctzll(m));
      m &= m - 1;
      if (!m) {
        held = a;
        holding = true;
        break;
      }
      pair(a, base + size_t(__builtin_ctzll(m)));
      m &= m - 1;
    }
    for (uint64_t s = nonzero[w] & ~layer.pairable[w]; s; s &= s - 1)
      run(One, base + size_t(__builtin_ctzll(s)));
  }
  if (holding) run(One, held);
}

// Keeps the compiler from turning the reference loops into vector code of its own, so that
// the reference stays a plain scalar computation.
#if defined(__clang__)
#define NNUE_SCALAR_LOOP _Pragma("clang loop vectorize(disable) interleave(disable)")
#define NNUE_SCALAR_FUNCTION
#elif defined(__GNUC__)
#define NNUE_SCALAR_LOOP
#define NNUE_SCALAR_FUNCTION __attribute__((optimize("no-tree-vectorize")))
#else
#define NNUE_SCALAR_LOOP
#define NNUE_SCALAR_FUNCTION
#endif
