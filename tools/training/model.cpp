/*
 * Allocates, initialises and folds the float model, and runs one position through it forwards and
 * backwards. model_forward turns feature indices into two accumulators, then two clipped hidden
 * layers and a linear output, and leaves every intermediate value in Forward. model_backward reads
 * those values, so it must follow a forward pass of the same position with the same dense weights.
 * Both passes keep no state of their own.
 */
#include "training/model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "training/random.h"
#include "training/vectors.h"

void model_alloc(FloatModel* m) {
  m->ft.assign(size_t(NNUE_TRAIN_ROWS) * NNUE_HALF, 0.0f);
  m->dense.assign(DENSE_SIZE, 0.0f);
}

void model_random(FloatModel* m, uint64_t seed) {
  model_alloc(m);
  XorshiftRandom random{seed * 0x9E3779B97F4A7C15ULL + 0x2545F4914F6CDD1DULL};
  auto uniform = [&](float a) { return random.uniform(a); };
  // Accumulators of some thirty rows around the middle of 0..1, hidden sums likewise, and a
  // small output: every layer starts in its linear range.
  for (int f = 0; f < NNUE_INPUTS; f++)
    if (f % NNUE_KING_BLOCK != 0)
      for (int j = 0; j < NNUE_HALF; j++) m->ft[size_t(f) * NNUE_HALF + j] = uniform(0.05f);
  // All draws come from one stream, so changing the order or the length of these loops changes the
  // network that a seed gives.
  float* d = m->dense.data();
  for (int j = 0; j < NNUE_HALF; j++) d[DENSE_FT_B + j] = 0.5f;
  for (int i = 0; i < NNUE_L1 * NNUE_L1_INPUTS; i++) d[DENSE_W1 + i] = uniform(0.077f);
  for (int o = 0; o < NNUE_L1; o++) d[DENSE_B1 + o] = 0.5f;
  for (int i = 0; i < NNUE_L2 * NNUE_L1; i++) d[DENSE_W2 + i] = uniform(0.3f);
  for (int o = 0; o < NNUE_L2; o++) d[DENSE_B2 + o] = 0.5f;
  for (int i = 0; i < NNUE_L2; i++) d[DENSE_WO + i] = uniform(0.06f);
  d[DENSE_BO] = 0;
}

void model_fold_factors(FloatModel* m) {
  for (int f = 0; f < NNUE_INPUTS; f++)
    if (f % NNUE_KING_BLOCK != 0)
      add_row(&m->ft[size_t(f) * NNUE_HALF], &m->ft[size_t(nnue_factor_row(f)) * NNUE_HALF]);
  // Zeroed only after the whole loop, because one factor row is added into the rows of every king
  // square. A real 0.25 with a factor 0.5 becomes 0.75 and 0, so the forward sum stays the same.
  std::fill(m->ft.begin() + size_t(NNUE_INPUTS) * NNUE_HALF, m->ft.end(), 0.0f);
}

bool values_finite(const std::vector<float>& v) {
  return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

bool model_finite(const FloatModel& m) { return values_finite(m.ft) && values_finite(m.dense); }

void model_forward(const float* ft, const float* dense, const uint16_t* f, int n, Forward* a) {
  // Room for a real and a factor row per feature, so n must not exceed NNUE_MAX_ACTIVE.
  const float* rows[2 * NNUE_MAX_ACTIVE];
  for (int h = 0; h < 2; h++) {
    for (int k = 0; k < n; k++) {
      // With n = 3 the other side's features start at f[3]. Both perspectives use the same rows
      // and biases.
      int row = f[h * n + k];
      rows[2 * k] = ft + size_t(row) * NNUE_HALF;
      rows[2 * k + 1] = ft + size_t(nnue_factor_row(row)) * NNUE_HALF;
    }
    sum_rows(a->acc[h], dense + DENSE_FT_B, rows, 2 * n);
    for (int j = 0; j < NNUE_HALF; j++) a->x[h * NNUE_HALF + j] = clamp01(a->acc[h][j]);
  }
  for (int o = 0; o < NNUE_L1; o++) {
    a->z1[o] = dense[DENSE_B1 + o] +
               dot(dense + DENSE_W1 + o * NNUE_L1_INPUTS, a->x, NNUE_L1_INPUTS);
    a->h1[o] = clamp01(a->z1[o]);
  }
  for (int o = 0; o < NNUE_L2; o++) {
    a->z2[o] = dense[DENSE_B2 + o] + dot(dense + DENSE_W2 + o * NNUE_L1, a->h1, NNUE_L1);
    a->h2[o] = clamp01(a->z2[o]);
  }
  a->y = dense[DENSE_BO] + dot(dense + DENSE_WO, a->h2, NNUE_L2);
}

void model_backward(const float* dense, const Forward& a, float gy, float* denseGrad,
                    float (*ftGrad)[NNUE_HALF]) {
  float* dg = denseGrad;
  alignas(32) float gx[NNUE_L1_INPUTS], g1[NNUE_L1], g2[NNUE_L2];
  dg[DENSE_BO] += gy;
  for (int i = 0; i < NNUE_L2; i++) {
    dg[DENSE_WO + i] += gy * a.h2[i];
    // The clamp has slope 1 strictly inside 0..1 and slope 0 elsewhere. With gy = 0.5 and z2 =
    // 1.3, h2 is 1: the output weight still gets 0.5, but nothing flows back into the unit.
    g2[i] = a.z2[i] > 0 && a.z2[i] < 1 ? gy * dense[DENSE_WO + i] : 0;
  }
  std::memset(g1, 0, sizeof g1);
  for (int o = 0; o < NNUE_L2; o++) {
    if (g2[o] == 0) continue;
    dg[DENSE_B2 + o] += g2[o];
    axpy(dg + DENSE_W2 + o * NNUE_L1, g2[o], a.h1, NNUE_L1);
    // g1 collects from all second-layer units and must be complete before the first layer is
    // handled.
    axpy(g1, g2[o], dense + DENSE_W2 + o * NNUE_L1, NNUE_L1);
  }
  std::memset(gx, 0, sizeof gx);
  for (int o = 0; o < NNUE_L1; o++) {
    if (!(a.z1[o] > 0 && a.z1[o] < 1) || g1[o] == 0) continue;
    dg[DENSE_B1 + o] += g1[o];
    axpy(dg + DENSE_W1 + o * NNUE_L1_INPUTS, g1[o], a.x, NNUE_L1_INPUTS);
    axpy(gx, g1[o], dense + DENSE_W1 + o * NNUE_L1_INPUTS, NNUE_L1_INPUTS);
  }
  for (int h = 0; h < 2; h++) {
    float* g = ftGrad[h];
    for (int j = 0; j < NNUE_HALF; j++) {
      float acc = a.acc[h][j];
      // Assigned, not added, so ftGrad needs no clearing, whereas denseGrad accumulates and is the
      // caller's to zero.
      g[j] = acc > 0 && acc < 1 ? gx[h * NNUE_HALF + j] : 0;
    }
    // Runs once per perspective, since the shared biases feed both accumulators and their
    // gradients sum.
    add_row(dg + DENSE_FT_B, g);
  }
}
