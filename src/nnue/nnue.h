// Network evaluation: loading the weight file and inference with the incremental accumulator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "board/position.h"
#include "nnue/architecture.h"

struct NnueKernels;

// The name of the network built into the binary, used when no file of that name opens.
inline constexpr const char* NNUE_DEFAULT_FILE = "vantelo.nnue";

enum EvalMode : int { EVAL_HYBRID, EVAL_PURE, EVAL_CLASSICAL };
extern int useNNUE;  // the evaluation mode in force

// Sets the evaluation mode (an EvalMode) and loads the network file when its name changed.
// False when the network cannot be loaded, with the reason in *why (when given): the loader
// prints nothing, its caller reports (the engine with nnue_load_failed).
bool nnue_init(const char* fileName, int mode, std::string* why = nullptr);
void nnue_free();
// Raw network output for the side to move; brings the accumulator up to date first.
int nnue_evaluate(Pos* pos);
void update_eval(Pos* pos);
// Asks the memory for the weight rows that the last move's update will read, so that they
// arrive while the search does other work before it evaluates.
void nnue_prefetch_update(const Pos* pos);

// Weights, as copied from the file sections; read-only while searches run.
extern int16_t ft_biases[NNUE_HALF];
extern int16_t ft_weights[NNUE_INPUTS][NNUE_HALF];
extern int32_t hidden1_biases[NNUE_L1];
extern int8_t hidden1_weights[NNUE_L1][NNUE_L1_INPUTS];
extern int32_t hidden2_biases[NNUE_L2];
extern int8_t hidden2_weights[NNUE_L2][NNUE_L1];
extern int32_t output_bias;
extern int8_t output_weights[NNUE_L2];
// The transformer weights again as bytes, filled when every one of them fits in a byte
// (ftWeightsFitBytes); the updates then read these rows instead.
extern int8_t ft_weights_bytes[NNUE_INPUTS][NNUE_HALF];
extern bool ftWeightsFitBytes;

// The name of the last network loaded successfully, or null.
extern char* loadedFile;

// Changes with every copy of weights into the arrays (never 0). An accumulator computed with
// other weights is stale wherever it lies (the command loop's position, a test's or a tool's):
// it is computed again, never used.
extern uint32_t nnueWeightsStamp;
inline bool accumulator_ready(const Accumulator& acc) { return acc.computed == nnueWeightsStamp; }

// Evaluation mode for a "Use NNUE" text (lower case): one of the EvalMode constants.
int nnue_mode_from_text(const char* text);
bool verify_net(const void* data, uint64_t size);
void init_weights(const void* data);
// Loads the named network unless it is the one already loaded. A name equal to the built-in
// network's that opens no file loads the built-in copy. False when nothing usable was found;
// the weights are then unchanged and *why (when given) says what is wrong with the file.
bool nnue_load(const char* name, std::string* why = nullptr);
// The engine's report of a network that did not load: three lines on standard output, then
// exit status 1.
[[noreturn]] void nnue_load_failed(const char* name);
// The network file image carried inside the binary.
const uint8_t* nnue_builtin_net(uint64_t* size);

// The arithmetic in use: the best set of the build unless a test or benchmark picks another.
extern const NnueKernels* nnueKernels;
