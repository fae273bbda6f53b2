/*
 * Applies one Adam step in place to weights and their two moments, with eight floats per turn
 * under AVX and a scalar loop for the rest. The rate in the struct already holds the bias
 * corrections of one step number, so adam_for_step has to build a new one for each step.
 */
#include "training/adam.h"

#include <cmath>

#ifdef __AVX__
#include <immintrin.h>
#endif

void Adam::update(float* w, float* m, float* v, const float* g, int n, float lo, float hi) const {
  int i = 0;
#ifdef __AVX__
  const __m256 B1 = _mm256_set1_ps(b1), C1 = _mm256_set1_ps(1 - b1);
  const __m256 B2 = _mm256_set1_ps(b2), C2 = _mm256_set1_ps(1 - b2);
  const __m256 LR = _mm256_set1_ps(lr), EPS = _mm256_set1_ps(eps);
  const __m256 LO = _mm256_set1_ps(lo), HI = _mm256_set1_ps(hi);
  // Unaligned loads and stores, so the arrays need no 32-byte alignment. With n = 19 this loop
  // takes 0 to 15 and the scalar one 16 to 18.
  for (; i + 8 <= n; i += 8) {
    __m256 gi = _mm256_loadu_ps(g + i);
    __m256 mi = _mm256_add_ps(_mm256_mul_ps(B1, _mm256_loadu_ps(m + i)), _mm256_mul_ps(C1, gi));
    __m256 vi = _mm256_add_ps(_mm256_mul_ps(B2, _mm256_loadu_ps(v + i)),
                              _mm256_mul_ps(C2, _mm256_mul_ps(gi, gi)));
    __m256 step = _mm256_div_ps(_mm256_mul_ps(LR, mi), _mm256_add_ps(_mm256_sqrt_ps(vi), EPS));
    __m256 wi = _mm256_sub_ps(_mm256_loadu_ps(w + i), step);
    _mm256_storeu_ps(m + i, mi);
    _mm256_storeu_ps(v + i, vi);
    _mm256_storeu_ps(w + i, _mm256_min_ps(_mm256_max_ps(wi, LO), HI));
  }
#endif
  for (; i < n; i++) {
    m[i] = b1 * m[i] + (1 - b1) * g[i];
    v[i] = b2 * v[i] + (1 - b2) * g[i] * g[i];
    float x = w[i] - lr * m[i] / (std::sqrt(v[i]) + eps);
    w[i] = x < lo ? lo : x > hi ? hi : x;
  }
}

// Computed in double and narrowed at the end. Step 0 would divide 0 by 0; step 1 gives lr *
// sqrt(0.001) / 0.1, about 0.316 lr.
Adam adam_for_step(double lr, uint64_t step, double rowDecay) {
  const double b1 = 0.9, b2 = 0.999;
  return {float(lr * std::sqrt(1 - std::pow(b2, double(step))) / (1 - std::pow(b1, double(step)))),
          float(b1), float(b2), 1e-8f, float(1 - lr * rowDecay)};
}
