// Network evaluation: the weight file, the accumulator kept in the ply records, and the
// forward pass. The arithmetic itself lives in nnue/simd/, one file per instruction set.
#include "nnue/nnue.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nnue/simd/kernels.h"
#include "util/file.h"

int useNNUE = EVAL_HYBRID;

alignas(64) int16_t ft_biases[NNUE_HALF];
alignas(64) int16_t ft_weights[NNUE_INPUTS][NNUE_HALF];
alignas(64) int32_t hidden1_biases[NNUE_L1];
alignas(64) int8_t hidden1_weights[NNUE_L1][NNUE_L1_INPUTS];
alignas(64) int32_t hidden2_biases[NNUE_L2];
alignas(64) int8_t hidden2_weights[NNUE_L2][NNUE_L1];
int32_t output_bias;
alignas(64) int8_t output_weights[NNUE_L2];

char* loadedFile;

const NnueKernels* nnueKernels = NnueKernelSets[0];

// The default network, embedded by nnue/default_net.S.
extern "C" const uint8_t vantelo_default_net[];
extern "C" const uint8_t vantelo_default_net_end[];

namespace {

uint32_t read_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Copies a little-endian section into an array of `count` elements of type T.
template <typename T>
void copy_section(T* dst, const uint8_t* data, uint64_t offset, size_t count) {
  std::memcpy(dst, data + offset, count * sizeof(T));
  if constexpr (std::endian::native == std::endian::big && sizeof(T) == 2)
    for (size_t i = 0; i < count; i++) dst[i] = T(__builtin_bswap16(uint16_t(dst[i])));
  if constexpr (std::endian::native == std::endian::big && sizeof(T) == 4)
    for (size_t i = 0; i < count; i++) dst[i] = T(__builtin_bswap32(uint32_t(dst[i])));
}

// accumulation = biases + the rows of every piece but the kings, seen from `perspective`.
void refresh_accumulator(const Pos* pos, Color perspective, int16_t* accumulation) {
  const int16_t* rows[NNUE_MAX_ACTIVE];
  int count = 0;
  // Only positions refused by pos_problem lack a king; the mask keeps them inside the table.
  Square ksq = king_square(pos, perspective) & 63;
  Bitboard b = pieces(pos) & ~pieces_p(pos, KING);
  while (b) {
    Square s = pop_lsb(&b);
    rows[count++] = ft_weights[feature_index(perspective, piece_on(pos, s), s, ksq)];
  }
  nnueKernels->accumulate(accumulation, ft_biases, nullptr, 0, rows, count);
}

}  // namespace

// Loading -------------------------------------------------------------------------------------

int nnue_mode_from_text(const char* text) {
  if (text && std::strcmp(text, "classical") == 0) return EVAL_CLASSICAL;
  if (text && std::strcmp(text, "pure") == 0) return EVAL_PURE;
  return EVAL_HYBRID;
}

bool verify_net(const void* data, uint64_t size) {
  if (!data || size != NNUE_FILE_SIZE) return false;
  const uint8_t* d = static_cast<const uint8_t*>(data);
  return read_u32(d + NNUE_OFF_VERSION) == NNUE_VERSION &&
         read_u32(d + NNUE_OFF_NETWORK_HASH) == NNUE_NETWORK_HASH &&
         read_u32(d + NNUE_OFF_DESCRIPTION_LENGTH) == NNUE_DESCRIPTION_LENGTH &&
         read_u32(d + NNUE_OFF_TRANSFORMER_HASH) == NNUE_TRANSFORMER_HASH &&
         read_u32(d + NNUE_OFF_LAYERS_HASH) == NNUE_LAYERS_HASH;
}

void init_weights(const void* data) {
  const uint8_t* d = static_cast<const uint8_t*>(data);
  copy_section(ft_biases, d, NNUE_OFF_FT_BIASES, NNUE_HALF);
  copy_section(&ft_weights[0][0], d, NNUE_OFF_FT_WEIGHTS, size_t(NNUE_INPUTS) * NNUE_HALF);
  copy_section(hidden1_biases, d, NNUE_OFF_H1_BIASES, NNUE_L1);
  copy_section(&hidden1_weights[0][0], d, NNUE_OFF_H1_WEIGHTS, NNUE_L1 * NNUE_L1_INPUTS);
  copy_section(hidden2_biases, d, NNUE_OFF_H2_BIASES, NNUE_L2);
  copy_section(&hidden2_weights[0][0], d, NNUE_OFF_H2_WEIGHTS, NNUE_L2 * NNUE_L1);
  copy_section(&output_bias, d, NNUE_OFF_OUT_BIAS, 1);
  copy_section(output_weights, d, NNUE_OFF_OUT_WEIGHTS, NNUE_L2);
}

const uint8_t* nnue_builtin_net(uint64_t* size) {
  *size = uint64_t(vantelo_default_net_end - vantelo_default_net);
  return vantelo_default_net;
}

bool nnue_load(const char* name) {
  if (loadedFile && std::strcmp(loadedFile, name) == 0) return true;
  std::free(loadedFile);
  loadedFile = nullptr;

  bool ok = false;
  int fd = open_file(name);
  if (fd >= 0) {
    uint64_t length = 0;
    void* data = map_file(fd, &length);
    close_file(fd);
    if (data && verify_net(data, length)) {
      init_weights(data);
      ok = true;
    }
    unmap_file(data, length);
  } else if (std::strcmp(name, NNUE_DEFAULT_FILE) == 0) {
    // No file of the default name here: the copy inside the binary, checked the same way.
    uint64_t length = 0;
    const uint8_t* data = nnue_builtin_net(&length);
    if (verify_net(data, length)) {
      init_weights(data);
      ok = true;
    }
  }
  if (ok) loadedFile = strdup(name);
  return ok;
}

void nnue_load_failed(const char* name) {
  std::printf("info string ERROR: The network file %s was not loaded successfully.\n", name);
  std::printf("info string ERROR: The default net can be downloaded from:\n");
  std::printf("info string ERROR: %s\n", NNUE_DEFAULT_NET_URL);
  std::fflush(stdout);
  std::exit(1);
}

void nnue_init(const char* fileName, int mode) {
  useNNUE = mode;
  const char* name = fileName ? fileName : "";
  if (!nnue_load(name)) nnue_load_failed(name);
}

void nnue_free() {
  std::free(loadedFile);
  loadedFile = nullptr;
}

// Inference -----------------------------------------------------------------------------------

void update_eval(Pos* pos) {
  PlyRecord* st = pos->st;
  Accumulator& acc = st->accumulator;
  if (acc.computed) return;

  const PlyRecord* prev = st - 1;
  const DirtyPiece& dp = st->dirtyPiece;
  // A record set up from scratch carries no move: its dirty list is not trusted then.
  bool incremental = prev->accumulator.computed && dp.dirtyNum >= 1 &&
                     dp.dirtyNum <= NNUE_MAX_CHANGED;
  for (Color p = WHITE; p <= BLACK; p++) {
    if (!incremental || dp.pc[0] == make_piece(p, KING)) {
      refresh_accumulator(pos, p, acc.accumulation[p]);
      continue;
    }
    const int16_t* removed[NNUE_MAX_CHANGED];
    const int16_t* added[NNUE_MAX_CHANGED];
    int removedCount = 0, addedCount = 0;
    Square ksq = king_square(pos, p) & 63;
    for (int j = 0; j < dp.dirtyNum; j++) {
      Piece pc = dp.pc[j];
      if (type_of(pc) == KING) continue;
      if (dp.from[j] != SQ_NONE)
        removed[removedCount++] = ft_weights[feature_index(p, pc, dp.from[j], ksq)];
      if (dp.to[j] != SQ_NONE)
        added[addedCount++] = ft_weights[feature_index(p, pc, dp.to[j], ksq)];
    }
    nnueKernels->accumulate(acc.accumulation[p], prev->accumulator.accumulation[p], removed,
                            removedCount, added, addedCount);
  }
  acc.computed = 1;
}

int nnue_evaluate(Pos* pos) {
  update_eval(pos);
  const Accumulator& acc = pos->st->accumulator;
  Color us = pos->sideToMove;
  const NnueKernels* k = nnueKernels;

  alignas(64) uint8_t input[NNUE_L1_INPUTS];
  alignas(64) uint8_t h1[NNUE_L1];
  alignas(64) uint8_t h2[NNUE_L2];
  k->transform(input, acc.accumulation[us], acc.accumulation[us ^ 1]);
  k->hidden(h1, input, &hidden1_weights[0][0], hidden1_biases, NNUE_L1_INPUTS, NNUE_L1);
  k->hidden(h2, h1, &hidden2_weights[0][0], hidden2_biases, NNUE_L1, NNUE_L2);
  return k->output(h2, output_weights, output_bias) / NNUE_OUTPUT_SCALE;
}
