// Network arithmetic with 256-bit AVX2 vectors.
#include "nnue/simd/kernels.h"

#if defined(__AVX2__)

#include <immintrin.h>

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

void hidden_avx2(uint8_t* out, const uint8_t* in, const int8_t* weights, const int32_t* biases,
                 int inCount, int outCount) {
  for (int o = 0; o < outCount; o += 8) {
    const int8_t* row = weights + o * inCount;
    __m256i acc[8];
    for (int k = 0; k < 8; k++) acc[k] = _mm256_setzero_si256();
    for (int i = 0; i < inCount; i += 32) {
      __m256i x = load256(in + i);
      for (int k = 0; k < 8; k++)
        acc[k] = _mm256_add_epi32(acc[k], dot32(x, row + k * inCount + i));
    }
    // Horizontal sums: after the two rounds of pairwise adds each 128-bit lane holds one
    // partial sum per row; adding the lanes gives the eight totals in row order.
    __m256i h0 =
        _mm256_hadd_epi32(_mm256_hadd_epi32(acc[0], acc[1]), _mm256_hadd_epi32(acc[2], acc[3]));
    __m256i h1 =
        _mm256_hadd_epi32(_mm256_hadd_epi32(acc[4], acc[5]), _mm256_hadd_epi32(acc[6], acc[7]));
    __m256i sum = _mm256_add_epi32(_mm256_permute2x128_si256(h0, h1, 0x20),
                                   _mm256_permute2x128_si256(h0, h1, 0x31));
    sum = _mm256_add_epi32(sum, load256(biases + o));
    sum = _mm256_srai_epi32(sum, NNUE_SHIFT);
    // Saturating to 16 bits before the clip does not change the clipped value.
    __m128i v = _mm_packs_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    v = _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(NNUE_CLIP));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + o), _mm_packus_epi16(v, v));
  }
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
