// The shape of the evaluation network and the byte layout of its weight file. Every other
// file of the network code takes its sizes and offsets from here.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "board/types.h"

// Layer sizes ------------------------------------------------------------------------------

// clang-format off
constexpr int NNUE_KING_BLOCK   = 641;                  // feature slots per king square
constexpr int NNUE_INPUTS       = 64 * NNUE_KING_BLOCK; // features per perspective
constexpr int NNUE_HALF         = NNUE_HALF_DIMENSIONS; // transformer outputs per perspective
constexpr int NNUE_L1_INPUTS    = 2 * NNUE_HALF;        // both perspectives, side to move first
constexpr int NNUE_L1           = 32;                   // first hidden layer outputs
constexpr int NNUE_L2           = 32;                   // second hidden layer outputs
constexpr int NNUE_SHIFT        = 6;                    // hidden sums are scaled down by 64
constexpr int NNUE_CLIP         = 127;                  // every activation is clipped to 0..127
constexpr int NNUE_OUTPUT_SCALE = 16;                   // the output sum is divided by this
// A move changes at most three pieces; a full refresh adds at most one row per non-king piece.
constexpr int NNUE_MAX_CHANGED = 3;
constexpr int NNUE_MAX_ACTIVE  = 64;
// How many moves back an update may start from the nearest computed accumulator of the line.
constexpr int NNUE_MAX_WALK    = 8;
// clang-format on

static_assert(NNUE_INPUTS == 41024);
static_assert(NNUE_HALF == 256);

// Weight file -------------------------------------------------------------------------------

// clang-format off
constexpr uint32_t NNUE_VERSION            = 0x7AF32F16;
constexpr uint32_t NNUE_NETWORK_HASH       = 0x3E5AA6EE;
constexpr uint32_t NNUE_DESCRIPTION_LENGTH = 177;
constexpr uint32_t NNUE_TRANSFORMER_HASH   = 0x5D69D7B8;
constexpr uint32_t NNUE_LAYERS_HASH        = 0x63337156;

// Byte offsets of the sections; all integers are little-endian.
constexpr uint64_t NNUE_OFF_VERSION            = 0;
constexpr uint64_t NNUE_OFF_NETWORK_HASH       = 4;
constexpr uint64_t NNUE_OFF_DESCRIPTION_LENGTH = 8;
constexpr uint64_t NNUE_OFF_DESCRIPTION        = 12;
constexpr uint64_t NNUE_OFF_TRANSFORMER_HASH   = NNUE_OFF_DESCRIPTION + NNUE_DESCRIPTION_LENGTH;
constexpr uint64_t NNUE_OFF_FT_BIASES          = NNUE_OFF_TRANSFORMER_HASH + 4;
constexpr uint64_t NNUE_OFF_FT_WEIGHTS         = NNUE_OFF_FT_BIASES + 2 * NNUE_HALF;
constexpr uint64_t NNUE_OFF_LAYERS_HASH = NNUE_OFF_FT_WEIGHTS + 2ull * NNUE_INPUTS * NNUE_HALF;
constexpr uint64_t NNUE_OFF_H1_BIASES   = NNUE_OFF_LAYERS_HASH + 4;
constexpr uint64_t NNUE_OFF_H1_WEIGHTS  = NNUE_OFF_H1_BIASES + 4 * NNUE_L1;
constexpr uint64_t NNUE_OFF_H2_BIASES   = NNUE_OFF_H1_WEIGHTS + NNUE_L1 * NNUE_L1_INPUTS;
constexpr uint64_t NNUE_OFF_H2_WEIGHTS  = NNUE_OFF_H2_BIASES + 4 * NNUE_L2;
constexpr uint64_t NNUE_OFF_OUT_BIAS    = NNUE_OFF_H2_WEIGHTS + NNUE_L2 * NNUE_L1;
constexpr uint64_t NNUE_OFF_OUT_WEIGHTS = NNUE_OFF_OUT_BIAS + 4;
constexpr uint64_t NNUE_FILE_SIZE       = NNUE_OFF_OUT_WEIGHTS + NNUE_L2;
// clang-format on

static_assert(NNUE_OFF_FT_WEIGHTS == 705);
static_assert(NNUE_OFF_LAYERS_HASH == 21004993);
static_assert(NNUE_OFF_H1_WEIGHTS == 21005125);
static_assert(NNUE_OFF_OUT_BIAS == 21022661);
static_assert(NNUE_FILE_SIZE == 21022697);

// Input features ----------------------------------------------------------------------------

// Slot of a piece within a king block, by perspective and piece code: the perspective's own
// pieces first (pawn 1, knight 129, ...), the other side's 64 slots later; kings have none.
inline constexpr int32_t PieceToIndex[2][16] = {
    {0, 1, 129, 257, 385, 513, 0, 0, 0, 65, 193, 321, 449, 577, 0, 0},
    {0, 65, 193, 321, 449, 577, 0, 0, 0, 1, 129, 257, 385, 513, 0, 0}};

// Black sees the board rotated by 180 degrees, so both perspectives share the weight rows.
constexpr int feature_index(Color perspective, Piece pc, Square s, Square ksq) {
  int flip = perspective == WHITE ? 0 : 63;
  return NNUE_KING_BLOCK * (ksq ^ flip) + PieceToIndex[perspective][pc] + (s ^ flip);
}

static_assert(feature_index(WHITE, W_PAWN, SQ_A1, SQ_A1) == 1);
static_assert(feature_index(BLACK, W_QUEEN, SQ_A1, SQ_H8) == 577 + 63);
static_assert(feature_index(WHITE, B_QUEEN, SQ_H8, SQ_H8) == NNUE_INPUTS - 1);
