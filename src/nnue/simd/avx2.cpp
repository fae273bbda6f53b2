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

// 16 lanes of a row: 16-bit weights as they are, bytes widened with their signs.
inline __m256i load_row(const int16_t* p) { return load256(p); }
inline __m256i load_row(const int8_t* p) {
  return _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

template <typename Row>
void accumulate_rows(int16_t* dst, const int16_t* src, const Row* const* sub, int subCount,
                     const Row* const* add, int addCount) {
  for (int c = 0; c < NNUE_HALF; c += AVX2_BLOCK) {
    __m256i r[8];
    for (int k = 0; k < 8; k++) r[k] = load256(src + c + 16 * k);
    for (int j = 0; j < subCount; j++)
      for (int k = 0; k < 8; k++) r[k] = _mm256_sub_epi16(r[k], load_row(sub[j] + c + 16 * k));
    for (int j = 0; j < addCount; j++)
      for (int k = 0; k < 8; k++) r[k] = _mm256_add_epi16(r[k], load_row(add[j] + c + 16 * k));
    for (int k = 0; k < 8; k++)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + c + 16 * k), r[k]);
  }
}

// A block is four bytes of 0..127: not all zero exactly when it is positive as a 32-bit lane.
// The bits of the eight blocks of 32 bytes.
inline uint64_t nonzero_blocks(__m256i bytes) {
  __m256i positive = _mm256_cmpgt_epi32(bytes, _mm256_setzero_si256());
  return uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(positive)));
}

// Clips a half to 0..127 and returns the bits of its 64 non-zero blocks. The saturating pack
// caps at 127 and works within 128-bit lanes, so the quarters are put back in order before the
// negative lanes are raised to 0.
inline uint64_t clip_half(uint8_t* out, const int16_t* in) {
  const __m256i zero = _mm256_setzero_si256();
  uint64_t nonzero = 0;
  for (int i = 0; i < NNUE_HALF; i += 32) {
    __m256i packed = _mm256_packs_epi16(load256(in + i), load256(in + i + 16));
    packed = _mm256_max_epi8(_mm256_permute4x64_epi64(packed, 0xD8), zero);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
    nonzero |= nonzero_blocks(packed) << (i / NNUE_BLOCK);
  }
  return nonzero;
}
static_assert(NNUE_HALF / NNUE_BLOCK == 64);

void transform_avx2(uint8_t* out, const int16_t* us, const int16_t* them) {
  clip_half(out, us);
  clip_half(out + NNUE_HALF, them);
}

// 32 input bytes (0..127) times 32 signed weight bytes: neighbouring products are added into
// 16 bits (never more than 2 * 127 * 128 in size, so no saturation), then widened to 32 bits.
inline __m256i dot32(__m256i x, const int8_t* w) {
  return _mm256_madd_epi16(_mm256_maddubs_epi16(x, load256(w)), _mm256_set1_epi16(1));
}

// A hidden layer block by block (nnue_prepare_layer's layout): the block's four bytes against
// its 128 weight bytes add one term to each of the 32 outputs in four registers of eight sums.
// The blocks whose bits are clear in `nonzero` are zero and may be skipped; blocks summed
// together in 16 bits share the widening to 32 bits. A layer of at most eight blocks takes its
// inputs in one register (`whole`) instead of from `in`. Returns the 32 clipped outputs in
// order.
template <int InCount>
__m256i layer_outputs(const uint8_t* in, __m256i whole, const uint64_t* nonzero,
                      const NnueLayer& layer) {
  constexpr int Blocks = InCount / NNUE_BLOCK;
  constexpr int BlockBytes = NNUE_BLOCK * NNUE_LAYER_OUTPUTS;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i one = _mm256_set1_epi16(1);
  __m256i acc[4] = {zero, zero, zero, zero};
  // The four input bytes of block b in every 32-bit lane.
  auto broadcast_block = [&](size_t b) {
    if constexpr (Blocks <= 8) {
      return _mm256_permutevar8x32_epi32(whole, _mm256_set1_epi32(int(b)));
    } else {
      int32_t v;
      std::memcpy(&v, in + NNUE_BLOCK * b, sizeof v);
      return _mm256_set1_epi32(v);
    }
  };
  // The 16-bit products of block b, added to p.
  auto add_products = [&](__m256i* p, size_t b) {
    __m256i x = broadcast_block(b);
    const int8_t* w = layer.blocks + b * BlockBytes;
    for (int k = 0; k < 4; k++)
      p[k] = _mm256_add_epi16(p[k], _mm256_maddubs_epi16(x, load256(w + 32 * k)));
    // Left alone, the compiler starts every multiply of a run before the first add and runs
    // out of registers.
    asm("" : "+x"(p[0]), "+x"(p[1]), "+x"(p[2]), "+x"(p[3]));
  };
  auto widen = [&](const __m256i* p) {
    for (int k = 0; k < 4; k++) acc[k] = _mm256_add_epi32(acc[k], _mm256_madd_epi16(p[k], one));
  };
  nnue_for_each_block<Blocks>(
      nonzero, layer,
      [&](auto n, size_t first) {
        __m256i p[4] = {zero, zero, zero, zero};
        for (int j = 0; j < decltype(n)::value; j++) add_products(p, first + size_t(j));
        widen(p);
      },
      [&](size_t a, size_t b) {
        __m256i p[4] = {zero, zero, zero, zero};
        add_products(p, a);
        add_products(p, b);
        widen(p);
      });
  for (int k = 0; k < 4; k++)
    acc[k] = _mm256_srai_epi32(_mm256_add_epi32(acc[k], load256(layer.biases + 8 * k)), NNUE_SHIFT);
  // Both packs saturate, which does not change the clipped values; they work within 128-bit
  // lanes, so the eight groups of four outputs are put back in order before the negative
  // bytes are raised to 0.
  __m256i packed =
      _mm256_packs_epi16(_mm256_packs_epi32(acc[0], acc[1]), _mm256_packs_epi32(acc[2], acc[3]));
  packed = _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  return _mm256_max_epi8(packed, zero);
}

// The second layer has too few blocks for skipping to pay: it goes through all of them.
constexpr uint64_t AllBlocks[NNUE_BLOCK_WORDS] = {~uint64_t(0), ~uint64_t(0)};

void hidden_avx2(uint8_t* out, const uint8_t* in, const NnueLayer& layer) {
  __m256i result;
  if (layer.inCount == NNUE_L1_INPUTS) {
    uint64_t nonzero[NNUE_BLOCK_WORDS] = {};
    for (int i = 0; i < NNUE_L1_INPUTS; i += 32)
      nonzero[i / 256] |= nonzero_blocks(load256(in + i)) << (i % 256 / NNUE_BLOCK);
    result = layer_outputs<NNUE_L1_INPUTS>(in, _mm256_setzero_si256(), nonzero, layer);
  } else {
    result = layer_outputs<NNUE_L1>(in, load256(in), AllBlocks, layer);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), result);
}

inline int32_t output_sum(__m256i in, const int8_t* weights, int32_t bias) {
  static_assert(NNUE_L2 == 32);
  __m256i p = dot32(in, weights);
  __m128i v = _mm_add_epi32(_mm256_castsi256_si128(p), _mm256_extracti128_si256(p, 1));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
  return int32_t(uint32_t(bias) + uint32_t(_mm_cvtsi128_si32(v)));
}

int32_t output_avx2(const uint8_t* in, const int8_t* weights, int32_t bias) {
  return output_sum(load256(in), weights, bias);
}

// The whole pass: the clip finds the non-zero blocks on the way, and the small layers' values
// stay in registers.
int32_t forward_avx2(const int16_t* us, const int16_t* them, const NnueNetwork& net) {
  alignas(32) uint8_t input[NNUE_L1_INPUTS];
  const uint64_t nonzero[NNUE_BLOCK_WORDS] = {clip_half(input, us),
                                              clip_half(input + NNUE_HALF, them)};
  __m256i h1 = layer_outputs<NNUE_L1_INPUTS>(input, _mm256_setzero_si256(), nonzero, net.hidden1);
  __m256i h2 = layer_outputs<NNUE_L1>(nullptr, h1, AllBlocks, net.hidden2);
  return output_sum(h2, net.outputWeights, *net.outputBias);
}

}  // namespace

const NnueKernels Avx2Kernels = {"avx2",
                                 accumulate_rows<int16_t>,
                                 accumulate_rows<int8_t>,
                                 transform_avx2,
                                 hidden_avx2,
                                 output_avx2,
                                 forward_avx2};

#endif
