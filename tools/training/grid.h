// The model on the engine's integer grid: the integer types and scales of the network file's
// values, the export of the model into a network file, and a network file read back into a
// model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "training/model.h"

// Transformer weights stay within the 16-bit range, each of a real row and its factor row.
constexpr float FT_LIMIT = 32767 / NNUE_FT_SCALE;

// A dense parameter's integer in the file: its scale and the range of its type.
struct DenseKind {
  double scale, lo, hi;
};
DenseKind dense_kind(int i);

// The small layers as the engine has them: every value on the grid of its integer type.
// The forward and backward passes use these (the updates go to the float values), so the
// model computes with the weights the export writes; the rounding of a hidden weight, times
// the sum of up to 512 inputs, would otherwise move the engine's result far from the model's.
void dense_on_grid(const std::vector<float>& dense, std::vector<float>* out);

// How many exported values were clipped to the range of their integer type.
struct ExportStats {
  uint64_t clipped = 0;
};
// Quantises the model (factor rows folded in) into a complete file image of NNUE_FILE_SIZE
// bytes, laid out by the engine's writer. A model with a value that is not finite (NaN or
// infinity) has no such image: false, and the image is left empty.
bool model_export(const FloatModel& m, std::vector<uint8_t>* image, ExportStats* stats,
                  const char* description);
// Exports and writes the image to a temporary name, checks it, and renames it to path; a
// model that cannot be exported writes nothing.
bool model_save(const FloatModel& m, const char* path, ExportStats* stats, std::string* error);

// Dequantises a network file image (checked with verify_net first) into the real rows, with
// zero factor rows. The image is read directly; the engine's weight arrays are not touched.
bool model_from_image(FloatModel* m, const uint8_t* image, uint64_t size);
bool model_load_file(FloatModel* m, const char* path, std::string* error);
