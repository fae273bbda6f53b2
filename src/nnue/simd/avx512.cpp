// Network arithmetic with 512-bit AVX-512 vectors and the VNNI byte dot product.
#include "nnue/simd/kernels.h"

#if defined(NNUE_HAS_AVX512)

#include <immintrin.h>

#include <cstring>

#include "nnue/architecture.h"

namespace {

// A whole half of the accumulator in eight registers of 32 lanes.
constexpr int HALF_REGISTERS = NNUE_HALF / 32;
static_assert(NNUE_HALF % 32 == 0 && HALF_REGISTERS == 8);

inline __m512i load512(const void* p) { return _mm512_loadu_si512(p); }

// 32 lanes of a row: 16-bit weights as they are, bytes widened with their signs.
inline __m512i load_row(const int16_t* p) { return load512(p); }
inline __m512i load_row(const int8_t* p) {
  return _mm512_cvtepi8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// The eight registers are named one by one: held in an array, they go through the stack
// between the loops.
template <typename Row>
void accumulate_rows(int16_t* dst, const int16_t* src, const Row* const* sub, int subCount,
                     const Row* const* add, int addCount) {
  static_assert(HALF_REGISTERS == 8);
  __m512i r0 = load512(src), r1 = load512(src + 32), r2 = load512(src + 64), r3 = load512(src + 96),
          r4 = load512(src + 128), r5 = load512(src + 160), r6 = load512(src + 192),
          r7 = load512(src + 224);
  // Each row of the list, 32 lanes at a time, into the registers with `op`.
  auto take_rows = [&](const Row* const* rows, int count, auto op) {
    for (int j = 0; j < count; j++) {
      const Row* w = rows[j];
      r0 = op(r0, load_row(w));
      r1 = op(r1, load_row(w + 32));
      r2 = op(r2, load_row(w + 64));
      r3 = op(r3, load_row(w + 96));
      r4 = op(r4, load_row(w + 128));
      r5 = op(r5, load_row(w + 160));
      r6 = op(r6, load_row(w + 192));
      r7 = op(r7, load_row(w + 224));
    }
  };
  take_rows(sub, subCount, [](__m512i a, __m512i b) { return _mm512_sub_epi16(a, b); });
  take_rows(add, addCount, [](__m512i a, __m512i b) { return _mm512_add_epi16(a, b); });
  _mm512_storeu_si512(dst, r0);
  _mm512_storeu_si512(dst + 32, r1);
  _mm512_storeu_si512(dst + 64, r2);
  _mm512_storeu_si512(dst + 96, r3);
  _mm512_storeu_si512(dst + 128, r4);
  _mm512_storeu_si512(dst + 160, r5);
  _mm512_storeu_si512(dst + 192, r6);
  _mm512_storeu_si512(dst + 224, r7);
}

// Clips a half to 0..127 and returns the bits of its 64 non-zero blocks (four bytes each). The
// saturating pack caps at 127 and works within 128-bit lanes, so the eight-byte pieces are put
// back in order before the negative lanes are raised to 0.
inline uint64_t clip_half(uint8_t* out, const int16_t* in) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
  uint64_t nonzero = 0;
  for (int i = 0; i < NNUE_HALF; i += 64) {
    __m512i packed = _mm512_packs_epi16(load512(in + i), load512(in + i + 32));
    packed = _mm512_max_epi8(_mm512_permutexvar_epi64(order, packed), zero);
    _mm512_storeu_si512(out + i, packed);
    nonzero |= uint64_t(_mm512_test_epi32_mask(packed, packed)) << (i / NNUE_BLOCK);
  }
  return nonzero;
}
static_assert(NNUE_HALF / NNUE_BLOCK == 64);

void transform_avx512(uint8_t* out, const int16_t* us, const int16_t* them) {
  clip_half(out, us);
  clip_half(out + NNUE_HALF, them);
}

// A hidden layer block by block (nnue_prepare_layer's layout): the block's four input bytes,
// broadcast, against its 128 weight bytes add one term to each of the 32 outputs, the first 16
// in one register and the last 16 in another. The dot product sums the four byte products of a
// lane in 32 bits directly, so no block needs the 16-bit runs of the narrower sets. Blocks go
// round four pairs of sums, which keeps four multiplies in flight; zero blocks are skipped
// where they are many. Returns the 32 clipped outputs in order.
template <int InCount>
__m256i layer_outputs(const uint8_t* in, const uint64_t* nonzero, const NnueLayer& layer) {
  constexpr int Blocks = InCount / NNUE_BLOCK;
  constexpr int BlockBytes = NNUE_BLOCK * NNUE_LAYER_OUTPUTS;
  constexpr int Words = (Blocks + 63) / 64;
  static_assert(Blocks % 4 == 0);
  const __m512i zero = _mm512_setzero_si512();
  __m512i lo[4] = {zero, zero, zero, zero}, hi[4] = {zero, zero, zero, zero};
  auto add_block = [&](int k, size_t b) {
    int32_t v;
    std::memcpy(&v, in + NNUE_BLOCK * b, sizeof v);
    const __m512i x = _mm512_set1_epi32(v);
    const int8_t* w = layer.blocks + b * BlockBytes;
    lo[k] = _mm512_dpbusd_epi32(lo[k], x, load512(w));
    hi[k] = _mm512_dpbusd_epi32(hi[k], x, load512(w + 64));
  };
  int count = 0;
  for (int w = 0; w < Words; w++) count += __builtin_popcountll(nonzero[w]);
  if (count >= Blocks * 3 / 4) {
    for (size_t b = 0; b < size_t(Blocks); b += 4)
      for (int k = 0; k < 4; k++) add_block(k, b + size_t(k));
  } else {
    int k = 0;
    for (int w = 0; w < Words; w++)
      for (uint64_t m = nonzero[w]; m; m &= m - 1) {
        add_block(k, 64 * size_t(w) + size_t(__builtin_ctzll(m)));
        k = (k + 1) & 3;
      }
  }
  __m512i sumLo = _mm512_add_epi32(_mm512_add_epi32(lo[0], lo[1]), _mm512_add_epi32(lo[2], lo[3]));
  __m512i sumHi = _mm512_add_epi32(_mm512_add_epi32(hi[0], hi[1]), _mm512_add_epi32(hi[2], hi[3]));
  const __m512i top = _mm512_set1_epi32(NNUE_CLIP);
  auto clip = [&](__m512i sum, const int32_t* biases) {
    __m512i v = _mm512_srai_epi32(_mm512_add_epi32(sum, load512(biases)), NNUE_SHIFT);
    return _mm512_cvtepi32_epi8(_mm512_min_epi32(_mm512_max_epi32(v, zero), top));
  };
  return _mm256_set_m128i(clip(sumHi, layer.biases + 16), clip(sumLo, layer.biases));
}

// The second layer's eight blocks are too few for skipping to pay: all of them are visited.
constexpr uint64_t AllBlocks[NNUE_BLOCK_WORDS] = {~uint64_t(0), ~uint64_t(0)};

void hidden_avx512(uint8_t* out, const uint8_t* in, const NnueLayer& layer) {
  __m256i result;
  if (layer.inCount == NNUE_L1_INPUTS) {
    uint64_t nonzero[NNUE_BLOCK_WORDS] = {};
    for (int i = 0; i < NNUE_L1_INPUTS; i += 64) {
      __m512i x = load512(in + i);
      nonzero[i / 256] |= uint64_t(_mm512_test_epi32_mask(x, x)) << (i % 256 / NNUE_BLOCK);
    }
    result = layer_outputs<NNUE_L1_INPUTS>(in, nonzero, layer);
  } else {
    result = layer_outputs<NNUE_L1>(in, AllBlocks, layer);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), result);
}

inline int32_t output_sum(__m256i in, const int8_t* weights, int32_t bias) {
  static_assert(NNUE_L2 == 32);
  __m256i p = _mm256_dpbusd_epi32(_mm256_setzero_si256(), in,
                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights)));
  __m128i v = _mm_add_epi32(_mm256_castsi256_si128(p), _mm256_extracti128_si256(p, 1));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
  return int32_t(uint32_t(bias) + uint32_t(_mm_cvtsi128_si32(v)));
}

int32_t output_avx512(const uint8_t* in, const int8_t* weights, int32_t bias) {
  return output_sum(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), weights, bias);
}

// The whole pass: the clip finds the non-zero blocks on the way.
int32_t forward_avx512(const int16_t* us, const int16_t* them, const NnueNetwork& net) {
  alignas(64) uint8_t input[NNUE_L1_INPUTS];
  alignas(32) uint8_t h1[NNUE_L1];
  const uint64_t nonzero[NNUE_BLOCK_WORDS] = {clip_half(input, us),
                                              clip_half(input + NNUE_HALF, them)};
  _mm256_store_si256(reinterpret_cast<__m256i*>(h1),
                     layer_outputs<NNUE_L1_INPUTS>(input, nonzero, net.hidden1));
  __m256i h2 = layer_outputs<NNUE_L1>(h1, AllBlocks, net.hidden2);
  return output_sum(h2, net.outputWeights, *net.outputBias);
}

}  // namespace

const NnueKernels Avx512Kernels = {"avx512",
                                   accumulate_rows<int16_t>,
                                   accumulate_rows<int8_t>,
                                   transform_avx512,
                                   hidden_avx512,
                                   output_avx512,
                                   forward_avx512};

#endif
