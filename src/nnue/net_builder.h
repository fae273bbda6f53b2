// Writers of network files: the built-in default network and seeded random networks for
// tests. Both produce complete file images in the weight-file format.
#pragma once

#include <cstdint>
#include <string>

#include "board/types.h"

enum NetKind : int {
  NET_RANDOM_PLAUSIBLE,  // small weights: activations spread over the whole clipping range
  NET_RANDOM_GARBAGE,    // every byte after the header random: wrap-around everywhere
  NET_RANDOM_EXTREME,    // weights and biases at the limits of their types
};

// The default network's weight, in its units of a quarter internal unit, of a piece of the
// perspective's own colour on perspective square s (the board as that side sees it).
int net_default_unit(PieceType pt, Square s);
// Output weight and first-layer scale of the default network (see net_builder.cpp).
constexpr int NET_DEFAULT_LAYER_WEIGHT = 64;
constexpr int NET_DEFAULT_OUTPUT_WEIGHT = 51;

// The weight arrays of a network in the shapes and element order of the engine's arrays.
struct NetWeights {
  const int16_t* ftBiases;       // NNUE_HALF
  const int16_t* ftWeights;      // NNUE_INPUTS x NNUE_HALF
  const int32_t* hidden1Biases;  // NNUE_L1
  const int8_t* hidden1Weights;  // NNUE_L1 x NNUE_L1_INPUTS
  const int32_t* hidden2Biases;  // NNUE_L2
  const int8_t* hidden2Weights;  // NNUE_L2 x NNUE_L1
  int32_t outputBias;
  const int8_t* outputWeights;  // NNUE_L2
};

// Writes the complete file image of the weights (out holds NNUE_FILE_SIZE bytes); the
// description is cut or padded with blanks to its fixed length.
void net_write_image(uint8_t* out, const char* description, const NetWeights& w);

// Writes the NNUE_FILE_SIZE bytes of the image to a temporary name and renames it to path, so
// that an interrupted run leaves no half file behind (file_replace). False when the file
// cannot be written, or path exists and is not a regular file; *error then says why.
bool net_save_file(const char* path, const uint8_t* image, std::string* error = nullptr);

// out must hold NNUE_FILE_SIZE bytes. The default network needs psqt_init() to have run.
void net_build_default(uint8_t* out);
void net_build_random(uint8_t* out, uint64_t seed, int kind);
