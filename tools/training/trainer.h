// The network trainer: a float model of the evaluation network, its training by Adam on
// self-play positions, and the export into the engine's weight file.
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
#include <cstdio>
#include <string>
#include <vector>

#include "nnue/architecture.h"
#include "training/records.h"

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
// Dequantises a network file image (checked with verify_net first) into the real rows, with
// zero factor rows. Uses the engine's loader, so the engine's weight arrays are overwritten.
bool model_from_image(FloatModel* m, const uint8_t* image, uint64_t size);
bool model_load_file(FloatModel* m, const char* path, std::string* error);
// Adds each factor row into its real rows and zeroes the factor rows.
void model_fold_factors(FloatModel* m);

// How many exported values were clipped to the range of their integer type.
struct ExportStats {
  uint64_t clipped = 0;
};
// Quantises the model (factor rows folded in) into a complete file image of NNUE_FILE_SIZE
// bytes, laid out by the engine's writer.
void model_export(const FloatModel& m, std::vector<uint8_t>* image, ExportStats* stats,
                  const char* description);
// Exports and writes the image to a temporary name, checks it, and renames it to path.
bool model_save(const FloatModel& m, const char* path, ExportStats* stats, std::string* error);

// The float model itself (factor rows kept apart, no rounding), to continue a run: a header
// ("VTF1", the row count, the row width and the size of the small layers, 32-bit) and the
// floats in the byte order of the machine. Written to a temporary name, then renamed.
bool model_save_checkpoint(const FloatModel& m, const char* path, std::string* error);
bool model_load_checkpoint(FloatModel* m, const char* path, std::string* error);

// Mirror images. Without castling rights the rules are symmetric under the mirror across
// the line between the d- and e-files, so the mirror image of such a position is another
// legal position with the same score and result, and its features are other rows: new
// training signal. The mirror of a feature mirrors the files of its king square and of its
// piece's square; black's 180-degree rotation commutes with that, so one formula serves
// both perspectives.
constexpr int mirror_feature(int feature) {
  int king = feature / NNUE_KING_BLOCK, slot = feature % NNUE_KING_BLOCK;
  int square = (slot - 1) % 64;
  return NNUE_KING_BLOCK * (king ^ 7) + slot - square + (square ^ 7);
}
static_assert(mirror_feature(feature_index(WHITE, W_KNIGHT, SQ_B1, SQ_E1)) ==
              feature_index(WHITE, W_KNIGHT, SQ_G1, SQ_D1));
static_assert(mirror_feature(feature_index(BLACK, W_QUEEN, SQ_A1, SQ_C8)) ==
              feature_index(BLACK, W_QUEEN, SQ_H1, SQ_F8));
static_assert(mirror_feature(mirror_feature(NNUE_INPUTS - 1)) == NNUE_INPUTS - 1);

// An index into a training set with this bit set stands for the mirror image of the position.
constexpr uint32_t MIRRORED = 1u << 31;

// Positions as the trainer reads them: per position the active features of the side to
// move's perspective, then as many of the other side's, and the labels.
struct TrainingSet {
  std::vector<uint16_t> features;
  std::vector<uint64_t> start;      // size() + 1 entries: position i uses [start[i], start[i+1])
  std::vector<int16_t> score;       // search score, side to move's view, internal units
  std::vector<int8_t> result;       // side to move: 1 won, 0 drawn, -1 lost
  std::vector<uint8_t> mirrorable;  // 1: no castling rights, so its mirror image trains too
  size_t size() const { return score.size(); }
};

void training_set_add(TrainingSet* set, const TrainingPosition& p);
// The features of the position `index` (with MIRRORED: of its mirror image) as the step
// trains them, in the set's order; returns their count, twice the count per perspective.
int training_features(const TrainingSet& set, uint32_t index, uint16_t* out);
// Reads the scored positions of the record files ("-": standard input) in the order given;
// maxPositions > 0 stops when the set holds that many. The files are counted first and the
// set's arrays reserved once (no growth by doubling, whose copies would need up to three
// times the memory). Progress, and a warning for a file that ends inside a game (its whole
// games are kept), go to `messages` (null: none).
bool training_set_load(TrainingSet* set, const std::vector<const char*>& paths,
                       uint64_t maxPositions, FILE* messages, std::string* error);
// The bytes the set's positions take.
uint64_t training_set_bytes(const TrainingSet& set);

// The engine's raw network output for one position by the float model, in raw units
// (NNUE_TRAIN_RAW_SCALE * y).
double model_raw_eval(const FloatModel& m, const TrainingSet& set, size_t index);

// Which mirror images of the eligible positions an epoch trains: none; one version of each
// such position, mirrored or not at random, drawn again every epoch; or both versions.
enum MirrorMode { MIRROR_OFF, MIRROR_RANDOM, MIRROR_ALL };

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

// The order of the training positions [0, trainCount) over the epochs: shuffled anew every
// epoch (seeded), with the mirror images that options.mirror asks for (MIRRORED indices).
struct EpochOrder {
  std::vector<uint32_t> order;
  uint64_t shuffleState, mirrorState;
};
void epoch_order_init(EpochOrder* e, const TrainingSet& set, size_t trainCount,
                      const TrainOptions& options);
void epoch_order_next(EpochOrder* e, const TrainingSet& set, const TrainOptions& options);

struct EpochReport {
  int epoch;
  double lr, trainLoss, validationLoss, positionsPerSecond, seconds;
};

// Adam state and the work buffers of a training run on a model.
struct Trainer;
Trainer* trainer_new(FloatModel* model, const TrainOptions& options);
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
// fraction is kept for validation), calling report after each epoch. The callback returns
// false to stop.
using EpochCallback = bool (*)(const EpochReport& report, void* context);
void train(FloatModel* model, const TrainingSet& set, const TrainOptions& options,
           EpochCallback report, void* context);

// Writes an SVG chart of the train and validation losses by epoch.
bool write_loss_svg(const char* path, const std::vector<EpochReport>& epochs);
