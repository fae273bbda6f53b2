// Network evaluation: the weight file, the accumulator kept in the ply records, and the
// forward pass. The arithmetic itself lives in nnue/simd/, one file per instruction set.
#include "nnue/nnue.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nnue/simd/kernels.h"
#include "util/file.h"
#include "util/memory.h"

int useNNUE = EVAL_HYBRID;

alignas(64) int16_t ft_biases[NNUE_HALF];
alignas(64) int16_t ft_weights[NNUE_INPUTS][NNUE_HALF];
alignas(64) int32_t hidden1_biases[NNUE_L1];
alignas(64) int8_t hidden1_weights[NNUE_L1][NNUE_L1_INPUTS];
alignas(64) int32_t hidden2_biases[NNUE_L2];
alignas(64) int8_t hidden2_weights[NNUE_L2][NNUE_L1];
int32_t output_bias;
alignas(64) int8_t output_weights[NNUE_L2];
alignas(64) int8_t ft_weights_bytes[NNUE_INPUTS][NNUE_HALF];
bool ftWeightsFitBytes;

namespace {

// The hidden layers' weights regrouped for the vector code (nnue_prepare_layer), beside the
// plain copies above; prepared again whenever weights are loaded.
alignas(64) int8_t hidden1_blocks[NNUE_L1_INPUTS * NNUE_L1];
alignas(64) int8_t hidden2_blocks[NNUE_L1 * NNUE_L2];
uint8_t hidden1_runs[NNUE_L1_INPUTS / NNUE_BLOCK / NNUE_GROUP];
uint8_t hidden2_runs[NNUE_L1 / NNUE_BLOCK / NNUE_GROUP];
uint64_t hidden1_pairable[NNUE_BLOCK_WORDS];
uint64_t hidden2_pairable[NNUE_BLOCK_WORDS];

const NnueNetwork Network = {{&hidden1_weights[0][0], hidden1_blocks, hidden1_runs,
                              hidden1_pairable, hidden1_biases, NNUE_L1_INPUTS},
                             {&hidden2_weights[0][0], hidden2_blocks, hidden2_runs,
                              hidden2_pairable, hidden2_biases, NNUE_L1},
                             output_weights,
                             &output_bias};

}  // namespace

char* loadedFile;
uint32_t nnueWeightsStamp = 1;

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

// The transformer's weight row of a feature, in the table of the given element type.
template <typename Row> inline const Row* weight_row(int feature) {
  if constexpr (sizeof(Row) == 1)
    return ft_weights_bytes[feature];
  else
    return ft_weights[feature];
}

// Asks for every cache line of a weight row.
template <typename Row> inline void prefetch_row(const Row* row) {
  for (int i = 0; i < NNUE_HALF; i += 64 / int(sizeof(Row))) __builtin_prefetch(row + i);
}

// The number of rows a full recomputation of one perspective adds: every piece but the kings.
int active_count(const Pos* pos) { return popcount(pieces(pos) & ~pieces_p(pos, KING)); }

// The rows of every piece but the kings, seen from `perspective`: a full recomputation is
// the biases plus these.
template <typename Row> int active_rows(const Pos* pos, Color perspective, const Row** rows) {
  int count = 0;
  // Only positions refused by pos_problem lack a king; the mask keeps them inside the table.
  Square ksq = king_square(pos, perspective) & 63;
  Bitboard b = pieces(pos) & ~pieces_p(pos, KING);
  while (b) {
    Square s = pop_lsb(&b);
    rows[count++] = weight_row<Row>(feature_index(perspective, piece_on(pos, s), s, ksq));
  }
  return count;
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
  // The transformer rows are read at random all over their 21 MB; large pages must be asked
  // for before the first copy touches them.
  advise_large_pages(ft_weights, sizeof ft_weights);
  copy_section(ft_biases, d, NNUE_OFF_FT_BIASES, NNUE_HALF);
  copy_section(&ft_weights[0][0], d, NNUE_OFF_FT_WEIGHTS, size_t(NNUE_INPUTS) * NNUE_HALF);
  // Weights that all fit in a byte are read from a copy of half the size: half the memory
  // traffic of the updates, with the same sums.
  const int16_t* all = &ft_weights[0][0];
  const size_t count = size_t(NNUE_INPUTS) * NNUE_HALF;
  ftWeightsFitBytes = std::all_of(all, all + count, [](int16_t w) { return w == int8_t(w); });
  if (ftWeightsFitBytes) {
    advise_large_pages(ft_weights_bytes, sizeof ft_weights_bytes);
    std::copy(all, all + count, &ft_weights_bytes[0][0]);
  }
  copy_section(hidden1_biases, d, NNUE_OFF_H1_BIASES, NNUE_L1);
  copy_section(&hidden1_weights[0][0], d, NNUE_OFF_H1_WEIGHTS, NNUE_L1 * NNUE_L1_INPUTS);
  copy_section(hidden2_biases, d, NNUE_OFF_H2_BIASES, NNUE_L2);
  copy_section(&hidden2_weights[0][0], d, NNUE_OFF_H2_WEIGHTS, NNUE_L2 * NNUE_L1);
  copy_section(&output_bias, d, NNUE_OFF_OUT_BIAS, 1);
  copy_section(output_weights, d, NNUE_OFF_OUT_WEIGHTS, NNUE_L2);
  nnue_prepare_layer(hidden1_blocks, hidden1_runs, hidden1_pairable, &hidden1_weights[0][0],
                     NNUE_L1_INPUTS);
  nnue_prepare_layer(hidden2_blocks, hidden2_runs, hidden2_pairable, &hidden2_weights[0][0],
                     NNUE_L1);
  if (++nnueWeightsStamp == 0) nnueWeightsStamp = 1;
}

const uint8_t* nnue_builtin_net(uint64_t* size) {
  *size = uint64_t(vantelo_default_net_end - vantelo_default_net);
  return vantelo_default_net;
}

bool nnue_load(const char* name, std::string* why) {
  if (loadedFile && std::strcmp(loadedFile, name) == 0) return true;
  std::free(loadedFile);
  loadedFile = nullptr;

  std::string problem;
  int fd = open_file(name);
  if (fd >= 0) {
    uint64_t length = 0;
    void* data = map_file(fd, &length);
    close_file(fd);
    if (data && verify_net(data, length))
      init_weights(data);
    else if (length != NNUE_FILE_SIZE)
      problem = "it has " + std::to_string(length) + " bytes, a network of this engine has " +
                std::to_string(NNUE_FILE_SIZE);
    else
      problem = data ? "its header is not that of this engine's network (version or layers)"
                     : "it cannot be read";
    unmap_file(data, length);
  } else if (std::strcmp(name, NNUE_DEFAULT_FILE) == 0) {
    // No file of the default name here: the copy inside the binary, checked the same way.
    uint64_t length = 0;
    const uint8_t* data = nnue_builtin_net(&length);
    if (verify_net(data, length))
      init_weights(data);
    else
      problem = "the built-in network is damaged";
  } else {
    struct stat st;
    problem = stat(name, &st) != 0 ? std::string("cannot open it: ") + std::strerror(errno)
                                   : "it is not a regular file";
  }
  if (problem.empty()) loadedFile = strdup(name);
  if (why) *why = problem;
  return problem.empty();
}

void nnue_load_failed(const char* name) {
  std::printf("info string ERROR: The network file %s was not loaded successfully.\n", name);
  // There is nothing to download: the default network is inside the binary.
  std::printf("info string ERROR: The default net is built in: EvalFile %s selects it.\n",
              NNUE_DEFAULT_FILE);
  std::printf("info string ERROR: Other networks: see \"Network evaluation\" in the README.\n");
  std::fflush(stdout);
  std::exit(1);
}

bool nnue_init(const char* fileName, int mode, std::string* why) {
  useNNUE = mode;
  return nnue_load(fileName ? fileName : "", why);
}

void nnue_free() {
  std::free(loadedFile);
  loadedFile = nullptr;
}

// Inference -----------------------------------------------------------------------------------

namespace {

// The rows that bring one perspective's accumulator up to date: `base` (the accumulator of an
// earlier record, or the biases) less the removed rows plus the added ones.
template <typename Row> struct Change {
  const int16_t* base;
  const Row* removed[NNUE_MAX_WALK * NNUE_MAX_CHANGED];
  const Row* added[NNUE_MAX_ACTIVE];
  int removedCount = 0, addedCount = 0;
};
static_assert(NNUE_MAX_WALK * NNUE_MAX_CHANGED <= NNUE_MAX_ACTIVE);

void accumulate_change(int16_t* dst, const Change<int16_t>& c) {
  nnueKernels->accumulate(dst, c.base, c.removed, c.removedCount, c.added, c.addedCount);
}
void accumulate_change(int16_t* dst, const Change<int8_t>& c) {
  nnueKernels->accumulate_bytes(dst, c.base, c.removed, c.removedCount, c.added, c.addedCount);
}

// A piece on a square, as one number: the lists below compare these.
constexpr int piece_square(int pc, int s) { return pc << 6 | s; }

// Takes ps out of the first `*count` entries of list; false when it is not there.
bool take_out(int* list, int* count, int ps) {
  for (int i = 0; i < *count; i++)
    if (list[i] == ps) {
      list[i] = list[--*count];
      return true;
    }
  return false;
}

// The pieces other than kings that the moves of the records (from, to] took off a square and
// put on one. Over several moves, a piece that one move puts on a square and a later move
// takes away again is in neither list.
struct LineChanges {
  int removed[NNUE_MAX_WALK * NNUE_MAX_CHANGED], added[NNUE_MAX_WALK * NNUE_MAX_CHANGED];
  int removedCount = 0, addedCount = 0;
};

void line_changes(const PlyRecord* from, const PlyRecord* to, LineChanges* c) {
  const bool oneMove = to == from + 1;
  for (const PlyRecord* r = from + 1; r <= to; r++) {
    const DirtyPiece& dp = r->dirtyPiece;
    for (int j = 0; j < dp.dirtyNum; j++) {
      int pc = dp.pc[j];
      if (type_of(Piece(pc)) == KING) continue;
      if (dp.from[j] != SQ_NONE) {
        int ps = piece_square(pc, dp.from[j]);
        if (oneMove || !take_out(c->added, &c->addedCount, ps)) c->removed[c->removedCount++] = ps;
      }
      if (dp.to[j] != SQ_NONE) {
        int ps = piece_square(pc, dp.to[j]);
        if (oneMove || !take_out(c->removed, &c->removedCount, ps)) c->added[c->addedCount++] = ps;
      }
    }
  }
}

template <typename Row> void update_accumulator(Pos* pos) {
  PlyRecord* st = pos->st;
  Accumulator& acc = st->accumulator;

  // The nearest record of the line whose accumulator is computed, at most NNUE_MAX_WALK moves
  // back: the dirty lists of the records after it say what changed since. A record without a
  // move (set up from scratch, the search root, a null move) ends the walk; so does a king
  // move of each side, whose features all changed.
  const PlyRecord* from = nullptr;
  bool kingMoved[2] = {false, false};
  for (const PlyRecord* r = st; r > st - NNUE_MAX_WALK; r--) {
    const DirtyPiece& dp = r->dirtyPiece;
    if (dp.dirtyNum < 1 || dp.dirtyNum > NNUE_MAX_CHANGED) break;
    kingMoved[WHITE] |= dp.pc[0] == W_KING;
    kingMoved[BLACK] |= dp.pc[0] == B_KING;
    if (kingMoved[WHITE] && kingMoved[BLACK]) break;
    if (accumulator_ready((r - 1)->accumulator)) {
      from = r - 1;
      break;
    }
  }
  LineChanges line;
  if (from) line_changes(from, st, &line);
  // An update from further back is made only where it reads fewer rows than a recomputation.
  const bool cheaper = line.removedCount + line.addedCount <= active_count(pos);

  // The rows of an update from the record below were asked for when the move was made
  // (nnue_prefetch_update). A recomputation adds all its rows to the biases.
  Change<Row> change[2];
  for (Color p = WHITE; p <= BLACK; p++) {
    Change<Row>& c = change[p];
    if (!from || kingMoved[p] || !cheaper) {
      c.base = ft_biases;
      c.addedCount = active_rows(pos, p, c.added);
      continue;
    }
    c.base = from->accumulator.accumulation[p];
    Square ksq = king_square(pos, p) & 63;
    for (int j = 0; j < line.removedCount; j++) {
      int ps = line.removed[j];
      c.removed[c.removedCount++] = weight_row<Row>(feature_index(p, Piece(ps >> 6), ps & 63, ksq));
    }
    for (int j = 0; j < line.addedCount; j++) {
      int ps = line.added[j];
      c.added[c.addedCount++] = weight_row<Row>(feature_index(p, Piece(ps >> 6), ps & 63, ksq));
    }
  }
  for (Color p = WHITE; p <= BLACK; p++) accumulate_change(acc.accumulation[p], change[p]);
  acc.computed = nnueWeightsStamp;
}

}  // namespace

void update_eval(Pos* pos) {
  if (accumulator_ready(pos->st->accumulator)) return;
  if (ftWeightsFitBytes)
    update_accumulator<int8_t>(pos);
  else
    update_accumulator<int16_t>(pos);
}

void nnue_prefetch_update(const Pos* pos) {
  const DirtyPiece& dp = pos->st->dirtyPiece;
  if (dp.dirtyNum < 1 || dp.dirtyNum > NNUE_MAX_CHANGED) return;
  for (Color p = WHITE; p <= BLACK; p++) {
    if (dp.pc[0] == make_piece(p, KING)) continue;  // that side is recomputed
    Square ksq = king_square(pos, p) & 63;
    for (int j = 0; j < dp.dirtyNum; j++) {
      Piece pc = Piece(dp.pc[j]);
      if (type_of(pc) == KING) continue;
      for (int s : {dp.from[j], dp.to[j]}) {
        if (s == SQ_NONE) continue;
        int feature = feature_index(p, pc, Square(s), ksq);
        if (ftWeightsFitBytes)
          prefetch_row(weight_row<int8_t>(feature));
        else
          prefetch_row(weight_row<int16_t>(feature));
      }
    }
  }
}

int nnue_evaluate(Pos* pos) {
  update_eval(pos);
  const Accumulator& acc = pos->st->accumulator;
  Color us = pos->sideToMove;
  return nnueKernels->forward(acc.accumulation[us], acc.accumulation[us ^ 1], Network) /
         NNUE_OUTPUT_SCALE;
}
