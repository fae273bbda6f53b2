// Adam, the optimiser: (0.9, 0.999, 1e-8), the bias corrections folded into the rate of each
// step, and a decoupled decay of the king-specific transformer rows.
#pragma once

#include <cstdint>

struct Adam {
  float lr, b1, b2, eps;  // lr with the bias corrections folded in
  float rowKeep;          // factor applied to a king-specific row after its step
  // One step of n weights w with their moments m and v on the gradients g; the weights are
  // kept within [lo, hi].
  void update(float* w, float* m, float* v, const float* g, int n, float lo, float hi) const;
};

// The optimiser of step number `step` (from 1) at the rate lr: after t steps the moments
// average (1 - b^t) of their weights, so the rate is lr * sqrt(1 - b2^t) / (1 - b1^t). The
// first step therefore moves every weight with a gradient by about lr.
Adam adam_for_step(double lr, uint64_t step, double rowDecay);
