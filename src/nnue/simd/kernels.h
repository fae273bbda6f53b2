// The arithmetic of the network, one set of routines per instruction set. Every set computes
// the same integers; the scalar set is the plain reference the vector sets are checked against.
#pragma once

#include <cstdint>

struct NnueKernels {
  const char* name;
  // dst = src - the rows of sub + the rows of add; 256 signed 16-bit lanes that wrap around.
  // dst may equal src.
  void (*accumulate)(int16_t* dst, const int16_t* src, const int16_t* const* sub, int subCount,
                     const int16_t* const* add, int addCount);
  // out[0..255] = clip(us), out[256..511] = clip(them), each lane clipped to 0..127.
  void (*transform)(uint8_t* out, const int16_t* us, const int16_t* them);
  // out[o] = clip((biases[o] + sum of in[i] * weights[o * inCount + i]) >> 6) for o < outCount.
  // in holds values 0..127; inCount is a multiple of 32 and outCount of 8. The 32-bit sums
  // wrap around.
  void (*hidden)(uint8_t* out, const uint8_t* in, const int8_t* weights, const int32_t* biases,
                 int inCount, int outCount);
  // bias + sum of in[i] * weights[i] over 32 inputs, wrapping in 32 bits.
  int32_t (*output)(const uint8_t* in, const int8_t* weights, int32_t bias);
};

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

// Every set this build has, best first, ending with the scalar set and a null entry.
extern const NnueKernels* const NnueKernelSets[];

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
