// Network arithmetic with 256-bit AVX2 vectors.
#include "nnue/simd/kernels.h"

#if defined(__AVX2__)

#include <immintrin.h>

#include <cstring>

#include "nnue/architecture.h"

namespace {

// Eight 256-bit registers of 16 lanes: a block of 128 accumulator values at a time, which
// leaves registers free for the loads.
constexpr int AVX2_BLOCK = 128;

inline __m256i load256(const void* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

void accumulate_avx2(int16_t* dst, const int16_t* src, const int16_t* const* sub, int subCount,
                     const int16_t* const* add, int addCount) {
  for (int c = 0; c < NNUE_HALF; c += AVX2_BLOCK) {
    __m256i r[8];
    for (int k = 0; k < 8; k++) r[k] = load256(src + c + 16 * k);
    for (int j = 0; j < subCount; j++)
      for (int k = 0; k < 8; k++) r[k] = _mm256_sub_epi16(r[k], load256(sub[j] + c + 16 * k));
    for (int j = 0; j < addCount; j++)
      for (int k = 0; k < 8; k++) r[k] = _mm256_add_epi16(r[k], load256(add[j] + c + 16 * k));
    for (int k = 0; k < 8; k++)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + c + 16 * k), r[k]);
  }
}

// The saturating pack caps at 127 and works within 128-bit lanes, so the quarters are put
// back in order before the negative lanes are raised to 0.
inline void clip_half(uint8_t* out, const int16_t* in) {
  const __m256i zero = _mm256_setzero_si256();
  for (int i = 0; i < NNUE_HALF; i += 32) {
    __m256i packed = _mm256_packs_epi16(load256(in + i), load256(in + i + 16));
    packed = _mm256_max_epi8(_mm256_permute4x64_epi64(packed, 0xD8), zero);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
  }
}

void transform_avx2(uint8_t* out, const int16_t* us, const int16_t* them) {
  clip_half(out, us);
  clip_half(out + NNUE_HALF, them);
}

// 32 input bytes (0..127) times 32 signed weight bytes: neighbouring products are added into
// 16 bits (never more than 2 * 127 * 128 in size, so no saturation), then widened to 32 bits.
inline __m256i dot32(__m256i x, const int8_t* w) {
  return _mm256_madd_epi16(_mm256_maddubs_epi16(x, load256(w)), _mm256_set1_epi16(1));
}

// The hidden layers go through the inputs block by block (nnue_prepare_layer's layout): the
// block's four bytes against its 128 weight bytes add one term to each of the 32 outputs in
// four registers of eight sums, and blocks of four zero inputs are skipped. Two pairable
// blocks share the widening to 32 bits.
template <int InCount> void hidden_blocks(uint8_t* out, const uint8_t* in, const NnueLayer& layer) {
  constexpr int Blocks = InCount / NNUE_BLOCK;
  const __m256i zero = _mm256_setzero_si256();
  // A block is four bytes of 0..127: non-zero exactly when it is positive as a 32-bit lane.
  // Finding them does not pay for a layer of a few blocks, which goes through all of them.
  uint64_t nonzero[(Blocks + 63) / 64] = {};
  for (int i = 0; i < InCount / 32; i++) {
    uint64_t bits = 0xFF;
    if constexpr (Blocks > 8)
      bits = uint32_t(
          _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(load256(in + 32 * i), zero))));
    nonzero[i / 8] |= bits << (8 * (i % 8));
  }
  const __m256i one = _mm256_set1_epi16(1);
  constexpr int BlockBytes = NNUE_BLOCK * NNUE_LAYER_OUTPUTS;
  __m256i acc[4] = {zero, zero, zero, zero};
  // A small layer's inputs, just stored by the layer before, are read as one vector: four-byte
  // loads out of a wider store may wait for the store to complete.
  const __m256i whole = Blocks <= 8 ? load256(in) : zero;
  auto broadcast_block = [&](size_t b) {
    if constexpr (Blocks <= 8) return _mm256_permutevar8x32_epi32(whole, _mm256_set1_epi32(int(b)));
    int32_t v;
    std::memcpy(&v, in + NNUE_BLOCK * b, sizeof v);
    return _mm256_set1_epi32(v);
  };
  nnue_for_each_block<Blocks>(
      nonzero, layer.pairable,
      [&](size_t b) {
        __m256i x = broadcast_block(b);
        const int8_t* w = layer.blocks + b * BlockBytes;
        for (int k = 0; k < 4; k++) acc[k] = _mm256_add_epi32(acc[k], dot32(x, w + 32 * k));
      },
      [&](size_t a, size_t b) {
        __m256i x = broadcast_block(a), y = broadcast_block(b);
        const int8_t* v = layer.blocks + a * BlockBytes;
        const int8_t* w = layer.blocks + b * BlockBytes;
        for (int k = 0; k < 4; k++) {
          __m256i p = _mm256_add_epi16(_mm256_maddubs_epi16(x, load256(v + 32 * k)),
                                       _mm256_maddubs_epi16(y, load256(w + 32 * k)));
          acc[k] = _mm256_add_epi32(acc[k], _mm256_madd_epi16(p, one));
        }
      });
  for (int k = 0; k < 4; k++)
    acc[k] = _mm256_srai_epi32(_mm256_add_epi32(acc[k], load256(layer.biases + 8 * k)), NNUE_SHIFT);
  // Both packs saturate, which does not change the clipped values; they work within 128-bit
  // lanes, so the eight groups of four outputs are put back in order before the negative
  // bytes are raised to 0.
  __m256i packed =
      _mm256_packs_epi16(_mm256_packs_epi32(acc[0], acc[1]), _mm256_packs_epi32(acc[2], acc[3]));
  packed = _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_max_epi8(packed, zero));
}

void hidden_avx2(uint8_t* out, const uint8_t* in, const NnueLayer& layer) {
  if (layer.inCount == NNUE_L1_INPUTS)
    hidden_blocks<NNUE_L1_INPUTS>(out, in, layer);
  else
    hidden_blocks<NNUE_L1>(out, in, layer);
}

int32_t output_avx2(const uint8_t* in, const int8_t* weights, int32_t bias) {
  static_assert(NNUE_L2 == 32);
  __m256i p = dot32(load256(in), weights);
  __m128i v = _mm_add_epi32(_mm256_castsi256_si128(p), _mm256_extracti128_si256(p, 1));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
  return int32_t(uint32_t(bias) + uint32_t(_mm_cvtsi128_si32(v)));
}

}  // namespace

const NnueKernels Avx2Kernels = {"avx2", accumulate_avx2, transform_avx2, hidden_avx2, output_avx2};

#endif
