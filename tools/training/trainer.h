// The network trainer: the training of the float model by Adam on self-play positions, in
// epochs with a falling rate, each epoch a shuffled pass over the training positions in
// batches, followed by the loss of the held-out validation positions.
//
// The pieces it is built from: the float model (training/model.h), the integer grid and the
// export (grid.h), checkpoints (checkpoint.h), the positions (dataset.h), the optimiser
// (adam.h), the threads (pool.h) and the report (report.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "training/checkpoint.h"
#include "training/dataset.h"
#include "training/grid.h"
#include "training/model.h"
#include "training/report.h"

// The engine's raw network output for one position by the float model, in raw units
// (NNUE_TRAIN_RAW_SCALE * y).
double model_raw_eval(const FloatModel& m, const TrainingSet& set, size_t index);

struct TrainOptions {
  int epochs = 10;
  double lr = 0.001;
  double lrDecay = 0.95;  // the rate is multiplied by this after every epoch
  // Decoupled weight decay of the king-specific transformer rows (not of the factor rows),
  // per unit of the learning rate: with little data the model then keeps to the
  // king-independent values unless the positions say otherwise.
  double rowDecay = 0;
  int batch = 16384;
  double lambda = 0.75;  // weight of the search score in the target, the rest the result
  double scale = 410;    // K of the sigmoid, internal units
  double validation = 0.02;
  int threads = 0;  // 0: all cores
  uint64_t seed = 1;
  MirrorMode mirror = MIRROR_OFF;
};

// Adam state and the work buffers of a training run on a model. The optimiser's moments and
// step count are those of `state` when given (sized and zeroed if empty), else its own.
struct Trainer;
Trainer* trainer_new(FloatModel* model, const TrainOptions& options, TrainState* state = nullptr);
void trainer_free(Trainer* t);
// One optimiser step on the given positions (indices into set, MIRRORED ones for their mirror
// images) at the given rate; returns the mean loss of those positions before the step.
double trainer_step(Trainer* t, const TrainingSet& set, const uint32_t* indices, size_t count,
                    double lr);
// Mean loss of the positions [begin, end) of the set, without training.
double trainer_loss(Trainer* t, const TrainingSet& set, size_t begin, size_t end);
// Rows of the feature transformer that no step has changed: weights and Adam state.
bool trainer_row_untouched(const Trainer* t, int row);

// The whole run: epochs over the training part of the set (the last options.validation
// fraction, split at a game boundary, is kept for validation: training_split), calling report
// after each epoch. The callback returns false to stop.
//
// With a state, the run continues it: the epochs it has finished are not trained again (their
// shuffles and rates are replayed, so that epoch e is the epoch e of the uninterrupted run),
// options.epochs counts the whole run, and each epoch's report is added to the state (with
// the optimiser's moments and the best validation loss) before the callback sees it.
//
// Returns false, with *error, when an epoch's loss or the weights are no longer finite (NaN or
// infinity): such a model only gets worse, so the run stops before that epoch is reported.
using EpochCallback = bool (*)(const EpochReport& report, void* context);
bool train(FloatModel* model, const TrainingSet& set, const TrainOptions& options,
           EpochCallback report, void* context, TrainState* state = nullptr,
           std::string* error = nullptr);
