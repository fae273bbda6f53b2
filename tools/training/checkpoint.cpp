/*
 * Saves the float model as a header and two raw float arrays, and loads it back only where magic,
 * shape and length all match this build.
 */
#include "training/checkpoint.h"

#include <cstdio>
#include <cstring>

#include "util/file.h"

namespace {

constexpr char CHECKPOINT_MAGIC[4] = {'V', 'T', 'F', '1'};
constexpr uint32_t CHECKPOINT_SHAPE[3] = {NNUE_TRAIN_ROWS, NNUE_HALF, DENSE_SIZE};

}  // namespace

bool model_save_checkpoint(const FloatModel& m, const char* path, std::string* error) {
  const FilePiece pieces[] = {{CHECKPOINT_MAGIC, sizeof CHECKPOINT_MAGIC},
                              {CHECKPOINT_SHAPE, sizeof CHECKPOINT_SHAPE},
                              {m.ft.data(), m.ft.size() * sizeof(float)},
                              {m.dense.data(), m.dense.size() * sizeof(float)}};
  return file_replace(path, pieces, 4, error);
}

bool model_load_checkpoint(FloatModel* m, const char* path, std::string* error) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    *error = std::string("cannot open ") + path;
    return false;
  }
  // Sizes both arrays before the reads, which take their lengths from them. From here on a failure
  // leaves the model zeroed or partly filled, so the old contents are lost.
  model_alloc(m);
  char magic[4];
  uint32_t shape[3];
  // The order matters: the shape is compared before the floats are read, and the last fgetc
  // refuses a file with bytes left over.
  bool ok = std::fread(magic, 4, 1, f) == 1 && std::memcmp(magic, CHECKPOINT_MAGIC, 4) == 0 &&
            std::fread(shape, sizeof shape, 1, f) == 1 &&
            std::memcmp(shape, CHECKPOINT_SHAPE, sizeof shape) == 0 &&
            std::fread(m->ft.data(), sizeof(float), m->ft.size(), f) == m->ft.size() &&
            std::fread(m->dense.data(), sizeof(float), m->dense.size(), f) == m->dense.size() &&
            std::fgetc(f) == EOF;
  std::fclose(f);
  if (!ok) *error = std::string(path) + " is not a checkpoint of this trainer";
  return ok;
}
