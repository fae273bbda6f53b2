// Network arithmetic with 128-bit vectors: an SSE2 set, and an SSSE3 set that replaces the
// widening multiplies of the hidden layers by the unsigned-by-signed byte multiply and goes
// through their inputs block by block, skipping zero blocks, as the AVX2 set does.
#include "nnue/simd/kernels.h"

#if defined(__SSE2__)

#include <emmintrin.h>
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

#include <cstring>

#include "nnue/architecture.h"

namespace {

// Eight 128-bit registers of 8 lanes: a block of 64 accumulator values at a time.
constexpr int SSE_BLOCK = 64;

// Eight lanes of a row: 16-bit weights as they are; bytes each doubled into a lane, whose
// arithmetic shift by 8 leaves the byte's value with its sign.
inline __m128i load_row(const int16_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline __m128i load_row(const int8_t* p) {
  __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return _mm_srai_epi16(_mm_unpacklo_epi8(x, x), 8);
}

template <typename Row>
void accumulate_rows(int16_t* dst, const int16_t* src, const Row* const* sub, int subCount,
                     const Row* const* add, int addCount) {
  for (int c = 0; c < NNUE_HALF; c += SSE_BLOCK) {
    __m128i r[8];
    for (int k = 0; k < 8; k++) r[k] = load_row(src + c + 8 * k);
    for (int j = 0; j < subCount; j++)
      for (int k = 0; k < 8; k++) r[k] = _mm_sub_epi16(r[k], load_row(sub[j] + c + 8 * k));
    for (int j = 0; j < addCount; j++)
      for (int k = 0; k < 8; k++) r[k] = _mm_add_epi16(r[k], load_row(add[j] + c + 8 * k));
    for (int k = 0; k < 8; k++) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + c + 8 * k), r[k]);
  }
}

// Clips one half: negative lanes to 0 first, then the signed saturating pack caps at 127.
inline void clip_half(uint8_t* out, const int16_t* in) {
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < NNUE_HALF; i += 16) {
    __m128i a = _mm_max_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), zero);
    __m128i b = _mm_max_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8)), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi16(a, b));
  }
}

void transform_sse(uint8_t* out, const int16_t* us, const int16_t* them) {
  clip_half(out, us);
  clip_half(out + NNUE_HALF, them);
}

// Sums of four registers of four 32-bit lanes each: one total per register, in order.
inline __m128i sum4_sse2(__m128i a0, __m128i a1, __m128i a2, __m128i a3) {
  __m128i s01 = _mm_add_epi32(_mm_unpacklo_epi32(a0, a1), _mm_unpackhi_epi32(a0, a1));
  __m128i s23 = _mm_add_epi32(_mm_unpacklo_epi32(a2, a3), _mm_unpackhi_epi32(a2, a3));
  return _mm_add_epi32(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23));
}

// Adds the biases to eight sums, shifts, clips to 0..127 and stores eight bytes. Saturating
// to 16 bits before the clip does not change the clipped value.
inline void finish8(uint8_t* out, __m128i lo, __m128i hi, const int32_t* biases) {
  lo = _mm_srai_epi32(_mm_add_epi32(lo, _mm_loadu_si128(reinterpret_cast<const __m128i*>(biases))),
                      NNUE_SHIFT);
  hi = _mm_srai_epi32(
      _mm_add_epi32(hi, _mm_loadu_si128(reinterpret_cast<const __m128i*>(biases + 4))), NNUE_SHIFT);
  __m128i v = _mm_packs_epi32(lo, hi);
  v = _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(NNUE_CLIP));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
}

// Sum of the four 32-bit lanes.
inline int32_t hsum_sse2(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
  return _mm_cvtsi128_si32(v);
}

// The hidden and output layers share one loop; each instruction set supplies how 16 input
// bytes are prepared (load) and multiplied with 16 weight bytes into four 32-bit lanes (dot),
// and how four such accumulators are reduced to one lane each (sum4).
template <class Set> void hidden_layer(uint8_t* out, const uint8_t* in, const NnueLayer& layer) {
  const __m128i zero = _mm_setzero_si128();
  const int inCount = layer.inCount;
  const int8_t* weights = layer.rows;
  for (int o = 0; o < NNUE_LAYER_OUTPUTS; o += 8) {
    __m128i sums[2];
    for (int g = 0; g < 2; g++) {
      const int8_t* row = weights + (o + 4 * g) * inCount;
      __m128i acc[4] = {zero, zero, zero, zero};
      for (int i = 0; i < inCount; i += 16) {
        typename Set::Input x = Set::load(in + i);
        for (int k = 0; k < 4; k++)
          acc[k] = _mm_add_epi32(acc[k], Set::dot(x, row + k * inCount + i));
      }
      sums[g] = Set::sum4(acc[0], acc[1], acc[2], acc[3]);
    }
    finish8(out + o, sums[0], sums[1], layer.biases + o);
  }
}

template <class Set> int32_t output_layer(const uint8_t* in, const int8_t* weights, int32_t bias) {
  __m128i acc = _mm_setzero_si128();
  for (int i = 0; i < NNUE_L2; i += 16)
    acc = _mm_add_epi32(acc, Set::dot(Set::load(in + i), weights + i));
  return int32_t(uint32_t(bias) + uint32_t(hsum_sse2(acc)));
}

// SSE2 ----------------------------------------------------------------------------------------

// Input bytes (0..127) widened to 16 bits once, then multiplied with the weight bytes widened
// by sign, summed in pairs into four 32-bit lanes.
struct Sse2 {
  struct Input {
    __m128i lo, hi;
  };
  static Input load(const uint8_t* p) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return {_mm_unpacklo_epi8(x, _mm_setzero_si128()), _mm_unpackhi_epi8(x, _mm_setzero_si128())};
  }
  static __m128i dot(Input x, const int8_t* w) {
    __m128i wb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
    __m128i wlo = _mm_srai_epi16(_mm_unpacklo_epi8(wb, wb), 8);
    __m128i whi = _mm_srai_epi16(_mm_unpackhi_epi8(wb, wb), 8);
    return _mm_add_epi32(_mm_madd_epi16(x.lo, wlo), _mm_madd_epi16(x.hi, whi));
  }
  static __m128i sum4(__m128i a0, __m128i a1, __m128i a2, __m128i a3) {
    return sum4_sse2(a0, a1, a2, a3);
  }
};

void hidden_sse2(uint8_t* out, const uint8_t* in, const NnueLayer& layer) {
  hidden_layer<Sse2>(out, in, layer);
}

int32_t output_sse2(const uint8_t* in, const int8_t* weights, int32_t bias) {
  return output_layer<Sse2>(in, weights, bias);
}

// SSSE3 ---------------------------------------------------------------------------------------

#if defined(__SSSE3__)

// 16 input bytes (0..127) times 16 signed weight bytes: the byte multiply adds neighbouring
// products into 16 bits (at most 2 * 127 * 128 in size, so it never saturates), then the
// multiply by one widens the pairs into four 32-bit lanes.
struct Ssse3 {
  using Input = __m128i;
  static Input load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static __m128i dot(Input x, const int8_t* w) {
    __m128i p = _mm_maddubs_epi16(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
    return _mm_madd_epi16(p, _mm_set1_epi16(1));
  }
};

// The hidden layers block by block, as the AVX2 set does it (see there) with eight registers
// of four sums.
template <int InCount> void hidden_blocks(uint8_t* out, const uint8_t* in, const NnueLayer& layer) {
  constexpr int Blocks = InCount / NNUE_BLOCK;
  const __m128i zero = _mm_setzero_si128();
  uint64_t nonzero[(Blocks + 63) / 64] = {};
  for (int i = 0; i < InCount / 16; i++) {
    uint64_t bits = 0xF;
    if constexpr (Blocks > 8) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i));
      bits = uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(x, zero))));
    }
    nonzero[i / 16] |= bits << (4 * (i % 16));
  }
  const __m128i one = _mm_set1_epi16(1);
  constexpr int BlockBytes = NNUE_BLOCK * NNUE_LAYER_OUTPUTS;
  __m128i acc[8];
  for (__m128i& a : acc) a = zero;
  auto broadcast_block = [&](size_t b) {
    int32_t v;
    std::memcpy(&v, in + NNUE_BLOCK * b, sizeof v);
    return _mm_set1_epi32(v);
  };
  auto weights = [&](size_t b, int k) {
    return _mm_loadu_si128(
        reinterpret_cast<const __m128i*>(layer.blocks + b * BlockBytes + 16 * k));
  };
  auto single = [&](size_t b) {
    __m128i x = broadcast_block(b);
    for (int k = 0; k < 8; k++)
      acc[k] = _mm_add_epi32(acc[k], _mm_madd_epi16(_mm_maddubs_epi16(x, weights(b, k)), one));
  };
  // Two blocks summed in 16 bits: eight more registers for longer runs would be too many.
  auto pair = [&](size_t a, size_t b) {
    __m128i x = broadcast_block(a), y = broadcast_block(b);
    for (int k = 0; k < 8; k++) {
      __m128i p =
          _mm_add_epi16(_mm_maddubs_epi16(x, weights(a, k)), _mm_maddubs_epi16(y, weights(b, k)));
      acc[k] = _mm_add_epi32(acc[k], _mm_madd_epi16(p, one));
    }
  };
  nnue_for_each_block<Blocks>(
      nonzero, layer,
      [&](auto n, size_t first) {
        constexpr int N = decltype(n)::value;
        if constexpr (N == 1)
          single(first);
        else
          for (int j = 0; j < N; j += 2) pair(first + size_t(j), first + size_t(j) + 1);
      },
      pair);
  for (int k = 0; k < 8; k++) {
    __m128i bias = _mm_loadu_si128(reinterpret_cast<const __m128i*>(layer.biases + 4 * k));
    acc[k] = _mm_srai_epi32(_mm_add_epi32(acc[k], bias), NNUE_SHIFT);
  }
  // Saturating to 16 bits does not change the clipped values; the unsigned pack raises the
  // negative ones to 0.
  const __m128i clip = _mm_set1_epi16(NNUE_CLIP);
  for (int h = 0; h < 2; h++) {
    __m128i lo = _mm_min_epi16(_mm_packs_epi32(acc[4 * h], acc[4 * h + 1]), clip);
    __m128i hi = _mm_min_epi16(_mm_packs_epi32(acc[4 * h + 2], acc[4 * h + 3]), clip);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * h), _mm_packus_epi16(lo, hi));
  }
}

void hidden_ssse3(uint8_t* out, const uint8_t* in, const NnueLayer& layer) {
  if (layer.inCount == NNUE_L1_INPUTS)
    hidden_blocks<NNUE_L1_INPUTS>(out, in, layer);
  else
    hidden_blocks<NNUE_L1>(out, in, layer);
}

int32_t output_ssse3(const uint8_t* in, const int8_t* weights, int32_t bias) {
  return output_layer<Ssse3>(in, weights, bias);
}

#endif

int32_t forward_sse2(const int16_t* us, const int16_t* them, const NnueNetwork& net) {
  return nnue_forward_steps(Sse2Kernels, us, them, net);
}

#if defined(__SSSE3__)
int32_t forward_ssse3(const int16_t* us, const int16_t* them, const NnueNetwork& net) {
  return nnue_forward_steps(Ssse3Kernels, us, them, net);
}
#endif

}  // namespace

const NnueKernels Sse2Kernels = {"sse2",
                                 accumulate_rows<int16_t>,
                                 accumulate_rows<int8_t>,
                                 transform_sse,
                                 hidden_sse2,
                                 output_sse2,
                                 forward_sse2};
#if defined(__SSSE3__)
const NnueKernels Ssse3Kernels = {"ssse3",
                                  accumulate_rows<int16_t>,
                                  accumulate_rows<int8_t>,
                                  transform_sse,
                                  hidden_ssse3,
                                  output_ssse3,
                                  forward_ssse3};
#endif

#endif
