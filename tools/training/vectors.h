// The float kernels of the model and of the training step: rows of NNUE_HALF floats and the
// bfloat16 copies of the step's gradients.
//
// The loops are written with the compilers' vector extension (eight floats), so that the
// float sums vectorise without relaxed floating-point rules.
#pragma once

#include <cstdint>
#include <cstring>

#include "nnue/architecture.h"

typedef float vf8 __attribute__((vector_size(32)));

inline vf8 load8(const float* p) {
  vf8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store8(float* p, vf8 v) { std::memcpy(p, &v, sizeof v); }

inline float dot(const float* a, const float* b, int n) {
  vf8 s0 = {}, s1 = {};
  for (int i = 0; i < n; i += 16) {
    s0 += load8(a + i) * load8(b + i);
    s1 += load8(a + i + 8) * load8(b + i + 8);
  }
  s0 += s1;
  float r = 0;
  for (int i = 0; i < 8; i++) r += s0[i];
  return r;
}

// y += a * x
inline void axpy(float* y, float a, const float* x, int n) {
  vf8 av = a - vf8{};
  for (int i = 0; i < n; i += 8) store8(y + i, load8(y + i) + av * load8(x + i));
}

inline void add_row(float* y, const float* x) {
  for (int i = 0; i < NNUE_HALF; i += 8) store8(y + i, load8(y + i) + load8(x + i));
}

inline float clamp01(float x) { return x < 0 ? 0 : x > 1 ? 1 : x; }

// out = first + the sum of the rows, 64 outputs at a time in registers.
inline void sum_rows(float* out, const float* first, const float* const* rows, int count) {
  for (int c = 0; c < NNUE_HALF; c += 64) {
    vf8 a[8];
    for (int k = 0; k < 8; k++) a[k] = load8(first + c + 8 * k);
    for (int r = 0; r < count; r++)
      for (int k = 0; k < 8; k++) a[k] += load8(rows[r] + c + 8 * k);
    for (int k = 0; k < 8; k++) store8(out + c + 8 * k, a[k]);
  }
}

// The transformer gradients of the batch positions are kept in bfloat16, the upper half of a
// float rounded to nearest: half the memory traffic between the step's phases, and precision
// enough for a term of a sum over a batch.
typedef uint32_t vu8 __attribute__((vector_size(32)));
typedef uint16_t vh8 __attribute__((vector_size(16)));

inline void store_bf16(uint16_t* out, const float* g) {
  for (int i = 0; i < NNUE_HALF; i += 8) {
    vu8 u;
    std::memcpy(&u, g + i, sizeof u);
    vh8 h = __builtin_convertvector((u + 0x7FFF + ((u >> 16) & 1)) >> 16, vh8);
    std::memcpy(out + i, &h, sizeof h);
  }
}

inline vf8 load_bf16(const uint16_t* p) {
  vh8 h;
  std::memcpy(&h, p, sizeof h);
  vu8 u = __builtin_convertvector(h, vu8) << 16;
  vf8 f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// out = the sum of the rows (plus out itself when accumulate), 64 outputs at a time.
inline void sum_bf16_rows(float* out, const uint16_t* const* rows, int count, bool accumulate) {
  for (int c = 0; c < NNUE_HALF; c += 64) {
    vf8 a[8];
    for (int k = 0; k < 8; k++) a[k] = accumulate ? load8(out + c + 8 * k) : vf8{};
    for (int r = 0; r < count; r++)
      for (int k = 0; k < 8; k++) a[k] += load_bf16(rows[r] + c + 8 * k);
    for (int k = 0; k < 8; k++) store8(out + c + 8 * k, a[k]);
  }
}
