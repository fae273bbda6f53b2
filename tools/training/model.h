// The float model of the evaluation network: its layout, its start values, the forward and
// backward pass of one position, and the folding of the factor rows.
//
// The float model computes what the engine computes, in units where every activation lies
// in 0..1: the engine's integers are the float values times the scales below, so that the
// engine's raw network output is about NNUE_TRAIN_RAW_SCALE * y for the model's output y.
//
// Besides the NNUE_INPUTS rows of the feature transformer the model trains NNUE_FACTORS
// king-independent rows, one per piece-square slot: every real feature also activates the
// row of its slot (index mod NNUE_KING_BLOCK), so what is learnt about a piece on a square
// is shared by all king squares. The export adds each factor row into its real rows.
#pragma once

#include <cstdint>
#include <vector>

#include "nnue/architecture.h"

// clang-format off
constexpr int    NNUE_FACTORS         = NNUE_KING_BLOCK - 1;          // slot 0 is never used
constexpr int    NNUE_TRAIN_ROWS      = NNUE_INPUTS + NNUE_FACTORS;
constexpr double NNUE_TRAIN_RAW_SCALE = 600.0;                        // raw output per unit of y
constexpr double NNUE_FT_SCALE        = NNUE_CLIP;                    // transformer weights, biases
constexpr double NNUE_HIDDEN_SCALE    = 1 << NNUE_SHIFT;              // hidden weights
constexpr double NNUE_HIDDEN_BIAS_SCALE = NNUE_CLIP * NNUE_HIDDEN_SCALE;
constexpr double NNUE_OUT_BIAS_SCALE  = NNUE_TRAIN_RAW_SCALE * NNUE_OUTPUT_SCALE;
constexpr double NNUE_OUT_SCALE       = NNUE_OUT_BIAS_SCALE / NNUE_CLIP;
// clang-format on
static_assert(NNUE_TRAIN_ROWS < 65536, "feature indices are kept in 16 bits");

// The factor row that a real feature also activates.
constexpr int nnue_factor_row(int feature) { return NNUE_INPUTS + feature % NNUE_KING_BLOCK - 1; }
static_assert(nnue_factor_row(1) == NNUE_INPUTS);
static_assert(nnue_factor_row(NNUE_INPUTS - 1) == NNUE_TRAIN_ROWS - 1);

// Parameters of the float model. The small layers sit in one array (`dense`, at the offsets
// below) so that their gradients, their Adam state and their reduction over threads are one
// loop each.
// clang-format off
constexpr int DENSE_FT_B  = 0;
constexpr int DENSE_W1    = DENSE_FT_B + NNUE_HALF;
constexpr int DENSE_B1    = DENSE_W1 + NNUE_L1 * NNUE_L1_INPUTS;
constexpr int DENSE_W2    = DENSE_B1 + NNUE_L1;
constexpr int DENSE_B2    = DENSE_W2 + NNUE_L2 * NNUE_L1;
constexpr int DENSE_WO    = DENSE_B2 + NNUE_L2;
constexpr int DENSE_BO    = DENSE_WO + NNUE_L2;
constexpr int DENSE_SIZE  = DENSE_BO + 1;
// clang-format on

struct FloatModel {
  std::vector<float> ft;     // NNUE_TRAIN_ROWS x NNUE_HALF: real rows, then factor rows
  std::vector<float> dense;  // DENSE_SIZE
};

// Zero-filled model of the right size.
void model_alloc(FloatModel* m);
// Small random weights (seeded), zero factor rows: a start without a network file.
void model_random(FloatModel* m, uint64_t seed);
// Adds each factor row into its real rows and zeroes the factor rows.
void model_fold_factors(FloatModel* m);
// Whether every value is a number and finite: a NaN or an infinity has no integer to export
// and spreads through every later step.
bool values_finite(const std::vector<float>& v);
bool model_finite(const FloatModel& m);

// The activations of one position.
struct Forward {
  alignas(32) float acc[2][NNUE_HALF];  // before clipping
  alignas(32) float x[NNUE_L1_INPUTS];
  alignas(32) float z1[NNUE_L1], h1[NNUE_L1], z2[NNUE_L2], h2[NNUE_L2];
  float y;
};

// The forward pass of one position: n features per perspective in f, the side to move's
// first, on the transformer rows ft and the small layers dense (the step passes them on their
// integer grid, so that only the transformer's rounding and the engine's integer flooring
// part the result from the engine's).
void model_forward(const float* ft, const float* dense, const uint16_t* f, int n, Forward* a);

// The backward pass of one position from gy, the gradient of its output y: the small layers'
// gradients (the transformer biases included) are added to denseGrad, and the gradient of
// each perspective's transformer output goes to ftGrad (zero where the accumulator is
// clipped), to be added to the rows of that perspective's features.
void model_backward(const float* dense, const Forward& a, float gy, float* denseGrad,
                    float (*ftGrad)[NNUE_HALF]);
