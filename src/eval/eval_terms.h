// Small arithmetic pieces of the evaluation, kept apart so that their edge cases can be
// checked directly.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "board/types.h"

// The network's raw output in internal units, with the side-to-move bonus.
constexpr Value nnue_scale(int raw) { return raw * 5 / 4 + 28; }

constexpr Value STATIC_EVAL_LIMIT = VALUE_TB_WIN_IN_MAX_PLY - 1;

// Hybrid mode: the network answers positions whose end-game piece-square half is balanced...
constexpr bool hybrid_balanced(Value psqEg, int rule50) {
  return 16 * (psqEg < 0 ? -psqEg : psqEg) <= 8800 + 550 * rule50;
}
// ...and those where the classical result does not confirm the imbalance.
constexpr bool hybrid_classical_stands(Value classical, int rule50) {
  return 16 * (classical < 0 ? -classical : classical) >= 2400 + 150 * rule50;
}

// Damping by the fifty-move counter and the clamp below the tablebase range. A counter
// beyond 100 (possible from outside input) damps to zero instead of turning the sign around.
// The product is taken in 64 bits: a network with extreme weights gives values of up to 2^27,
// which times the damping factor would overflow 32 bits.
constexpr Value damp_and_clamp(Value v, int rule50) {
  int64_t damped = int64_t(100 - std::min(rule50, 100)) * v / 100;
  return Value(std::clamp<int64_t>(damped, -STATIC_EVAL_LIMIT, STATIC_EVAL_LIMIT));
}

// One evaluation in the given mode; `classical` and `network` are called only when needed.
template <class Classical, class Network>
inline Value evaluate_in_mode(int mode, int rule50, Value psqEg, Classical&& classical,
                              Network&& network) {
  Value v;
  if (mode == 1) {
    v = network();
  } else if (mode == 0) {
    if (hybrid_balanced(psqEg, rule50)) {
      v = network();
    } else {
      v = classical();
      if (!hybrid_classical_stands(v, rule50)) v = network();
    }
  } else {
    v = classical();
  }
  return damp_and_clamp(v, rule50);
}

constexpr bool lazy_exit(Score s, int threshold, int npm) {
  int sum = mg_value(s) + eg_value(s);
  return (sum < 0 ? -sum : sum) / 2 > threshold + npm / 64;
}

constexpr Score king_danger_penalty(int danger) {
  return danger > 100 ? make_score(danger * danger / 4096, danger / 16) : SCORE_ZERO;
}

constexpr int sign_of(int x) { return (x > 0) - (x < 0); }

// The adjustment of both halves towards zero for a given complexity.
constexpr Score winnable_adjustment(int mg, int eg, int complexity) {
  int absMg = mg < 0 ? -mg : mg, absEg = eg < 0 ? -eg : eg;
  int u = sign_of(mg) * std::clamp(complexity + 50, -absMg, 0);
  int v = sign_of(eg) * std::max(complexity, -absEg);
  return make_score(u, v);
}

// Blend by phase with the end-game scale factor, rounded toward zero to a multiple of 16,
// returned for the side to move with the tempo bonus.
constexpr Value blend(int mg, int eg, int phase, int sf, Color stm) {
  int v = (mg * phase + eg * (128 - phase) * sf / 64) / 128;
  v = v / 16 * 16;
  return (stm == WHITE ? v : -v) + 28;
}
