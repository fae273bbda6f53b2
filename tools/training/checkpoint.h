// Checkpoints: the float model itself (factor rows kept apart, no rounding) and the state of
// its run, so that a resumed run continues as the uninterrupted one would have.
//
// Format "VTF2", numbers in the byte order of the machine: the magic; the row count, the row
// width and the size of the small layers (32-bit); the number of finished epochs and the
// flags (1: a best validation loss is known), 32-bit; the lowest validation loss so far
// (double); the optimiser steps taken (64-bit); one record per finished epoch (epoch and flags, 1 validated,
// 2 best, 32-bit each, then the rate, the training and validation losses, the positions per
// second and the seconds as doubles: 48 bytes); then the floats of the transformer rows, the
// small layers, and Adam's two moments of each. The file must be exactly that long, and every
// value finite.
//
// The first format, "VTF1" (the header and the two weight arrays alone), is still read: it
// gives the model and a fresh state (no epochs finished, no best loss, zero moments).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "training/model.h"
#include "training/report.h"

// The state of a training run beside its model.
struct TrainState {
  std::vector<EpochReport> history;  // the finished epochs, from 1
  uint64_t steps = 0;                // optimiser steps taken (for Adam's bias corrections)
  bool hasBest = false;
  double bestValidationLoss = 0;      // the lowest of the finished epochs, when hasBest
  std::vector<float> ftM, ftV;        // Adam's moments of the transformer rows
  std::vector<float> denseM, denseV;  // and of the small layers (empty: all zero)
};

// Refuses (writes nothing) what the loader would refuse: values that are not finite.
bool model_save_checkpoint(const FloatModel& m, const TrainState& s, const char* path,
                           std::string* error);
// Reads a checkpoint of either format; *version (if given) is 1 or 2. A file that is not a
// regular file (a FIFO, a device, a directory) is refused without waiting on it.
bool model_load_checkpoint(FloatModel* m, TrainState* s, const char* path, std::string* error,
                           int* version = nullptr);
