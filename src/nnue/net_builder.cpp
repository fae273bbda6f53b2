// Network file writers.
//
// The default network is a hand-built stand-in until a trained one exists. It computes the
// difference of the two sides' material and piece-square values, from the side to move's view:
//
// 1. Feature transformer. Each perspective's 256 outputs hold the value of that side's own
//    pieces; the other side's pieces and the king square do not matter (all 64 king blocks are
//    the same). A piece of type pt on perspective square s is worth
//        u = round((mg(s) + eg(s) + mg(s^7) + eg(s^7)) / 16),
//    with mg and eg the halves of White's piece-square score psqt[pt][s] (material included):
//    the average of the middle-game and end-game values, averaged with the mirror square on
//    the other wing (black's perspective sees the board rotated, not mirrored, so only a
//    wing-symmetric value is the same for both colours), in quarters of an internal unit.
//    Those u units are spread over the 256 outputs (output j gets
//    floor(u(j+1)/256) - floor(uj/256)), so every output stays far inside 0..127 and the
//    clipped outputs still add up to the exact sum of the pieces' units. Biases are 0.
// 2. Hidden layer 1. With D = (units of the side to move) - (units of the other side),
//    outputs 0..15 give clip(D - 127k) and outputs 16..31 give clip(-D - 127k), k = 0..15:
//    weights +-64 on the two halves and a bias of -127k * 64, so that the shift by 6 is exact.
//    Outputs 0..15 add up to min(max(D, 0), 2032), outputs 16..31 to the same for -D.
// 3. Hidden layer 2 passes the 32 values on unchanged (weight 64 on the diagonal).
// 4. Output: +51 on the positive half, -51 on the negative half, bias 0: a raw result of
//    51 * D / 16, about 0.8 of the value difference, so that the engine's scaling by 5/4 puts
//    the network's value close to the piece-square difference itself.
//
// Hence: the start position gives 0, more material gives more, and colour-mirrored positions
// give the same value for their side to move.
#include "nnue/net_builder.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "board/psqt.h"
#include "nnue/architecture.h"
#include "util/file.h"

namespace {

void put_u32(uint8_t* out, uint64_t offset, uint32_t v) {
  for (int i = 0; i < 4; i++) out[offset + i] = uint8_t(v >> (8 * i));
}

void put_header(uint8_t* out, const char* description) {
  put_u32(out, NNUE_OFF_VERSION, NNUE_VERSION);
  put_u32(out, NNUE_OFF_NETWORK_HASH, NNUE_NETWORK_HASH);
  put_u32(out, NNUE_OFF_DESCRIPTION_LENGTH, NNUE_DESCRIPTION_LENGTH);
  // The description is padded with blanks to its fixed length.
  size_t n = std::strlen(description);
  if (n > NNUE_DESCRIPTION_LENGTH) n = NNUE_DESCRIPTION_LENGTH;
  std::memset(out + NNUE_OFF_DESCRIPTION, ' ', NNUE_DESCRIPTION_LENGTH);
  std::memcpy(out + NNUE_OFF_DESCRIPTION, description, n);
  put_u32(out, NNUE_OFF_TRANSFORMER_HASH, NNUE_TRANSFORMER_HASH);
  put_u32(out, NNUE_OFF_LAYERS_HASH, NNUE_LAYERS_HASH);
}

// A section of count little-endian integers of type T.
template <typename T> void put_section(uint8_t* out, uint64_t offset, const T* v, size_t count) {
  for (size_t i = 0; i < count; i++)
    for (size_t b = 0; b < sizeof(T); b++)
      out[offset + i * sizeof(T) + b] = uint8_t(std::make_unsigned_t<T>(v[i]) >> (8 * b));
}

// Storage for the arrays of a network that a builder fills before writing it.
struct NetArrays {
  std::vector<int16_t> ftBiases = std::vector<int16_t>(NNUE_HALF);
  std::vector<int16_t> ftWeights = std::vector<int16_t>(size_t(NNUE_INPUTS) * NNUE_HALF);
  std::vector<int32_t> b1 = std::vector<int32_t>(NNUE_L1);
  std::vector<int8_t> w1 = std::vector<int8_t>(NNUE_L1 * NNUE_L1_INPUTS);
  std::vector<int32_t> b2 = std::vector<int32_t>(NNUE_L2);
  std::vector<int8_t> w2 = std::vector<int8_t>(NNUE_L2 * NNUE_L1);
  int32_t bOut = 0;
  std::vector<int8_t> wOut = std::vector<int8_t>(NNUE_L2);

  int16_t& ft(int feature, int output) {
    return ftWeights[size_t(feature) * NNUE_HALF + size_t(output)];
  }
  void write(uint8_t* out, const char* description) const {
    net_write_image(out, description,
                    {ftBiases.data(), ftWeights.data(), b1.data(), w1.data(), b2.data(), w2.data(),
                     bOut, wOut.data()});
  }
};

// xorshift64*: small and good enough for test weights.
struct Rng {
  uint64_t s;
  uint64_t next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 2685821657736338717ULL;
  }
  // Uniform in lo..hi (inclusive).
  int64_t range(int64_t lo, int64_t hi) { return lo + int64_t(next() % uint64_t(hi - lo + 1)); }
  template <typename T, size_t N> T pick(const T (&values)[N]) { return values[next() % N]; }
};

}  // namespace

void net_write_image(uint8_t* out, const char* description, const NetWeights& w) {
  put_header(out, description);
  put_section(out, NNUE_OFF_FT_BIASES, w.ftBiases, NNUE_HALF);
  put_section(out, NNUE_OFF_FT_WEIGHTS, w.ftWeights, size_t(NNUE_INPUTS) * NNUE_HALF);
  put_section(out, NNUE_OFF_H1_BIASES, w.hidden1Biases, NNUE_L1);
  put_section(out, NNUE_OFF_H1_WEIGHTS, w.hidden1Weights, NNUE_L1 * NNUE_L1_INPUTS);
  put_section(out, NNUE_OFF_H2_BIASES, w.hidden2Biases, NNUE_L2);
  put_section(out, NNUE_OFF_H2_WEIGHTS, w.hidden2Weights, NNUE_L2 * NNUE_L1);
  put_section(out, NNUE_OFF_OUT_BIAS, &w.outputBias, 1);
  put_section(out, NNUE_OFF_OUT_WEIGHTS, w.outputWeights, NNUE_L2);
}

bool net_save_file(const char* path, const uint8_t* image, std::string* error) {
  FilePiece piece{image, NNUE_FILE_SIZE};
  return file_replace(path, &piece, 1, error);
}

int net_default_unit(PieceType pt, Square s) {
  Score a = psqt[make_piece(WHITE, pt)][s];
  Score b = psqt[make_piece(WHITE, pt)][s ^ 7];
  int sum = mg_value(a) + eg_value(a) + mg_value(b) + eg_value(b);
  return (sum + 8) / 16;  // all values are positive: material dominates every square bonus
}

void net_build_default(uint8_t* out) {
  NetArrays n;
  int16_t row[6][64][NNUE_HALF];
  for (PieceType pt = PAWN; pt <= QUEEN; pt++)
    for (Square s = 0; s < 64; s++) {
      int u = net_default_unit(pt, s);
      for (int j = 0; j < NNUE_HALF; j++)
        row[pt][s][j] = int16_t(u * (j + 1) / NNUE_HALF - u * j / NNUE_HALF);
    }
  for (Square k = 0; k < 64; k++)
    for (PieceType pt = PAWN; pt <= QUEEN; pt++)
      for (Square s = 0; s < 64; s++) {
        // Only the perspective's own pieces carry weight.
        int feature = NNUE_KING_BLOCK * k + PieceToIndex[WHITE][make_piece(WHITE, pt)] + s;
        for (int j = 0; j < NNUE_HALF; j++) n.ft(feature, j) = row[pt][s][j];
      }

  constexpr int W = NET_DEFAULT_LAYER_WEIGHT;
  for (int o = 0; o < NNUE_L1; o++) {
    int k = o % 16, sign = o < 16 ? 1 : -1;
    n.b1[o] = -NNUE_CLIP * k * W;
    for (int i = 0; i < NNUE_L1_INPUTS; i++)
      n.w1[o * NNUE_L1_INPUTS + i] = int8_t(i < NNUE_HALF ? sign * W : -sign * W);
  }
  for (int o = 0; o < NNUE_L2; o++) n.w2[o * NNUE_L1 + o] = int8_t(W);
  for (int i = 0; i < NNUE_L2; i++)
    n.wOut[i] = int8_t(i < 16 ? NET_DEFAULT_OUTPUT_WEIGHT : -NET_DEFAULT_OUTPUT_WEIGHT);
  n.write(out,
          "Vantelo default network: the material and piece-square difference of the two "
          "sides from the side to move's view, built by tools/nnue_make_net; no training.");
}

void net_build_random(uint8_t* out, uint64_t seed, int kind) {
  Rng rng{seed * 0x9E3779B97F4A7C15ULL + 0x5DEECE66DULL};
  for (int i = 0; i < 8; i++) rng.next();

  if (kind == NET_RANDOM_GARBAGE) {
    for (uint64_t i = 0; i < NNUE_FILE_SIZE; i += 8) {
      uint64_t r = rng.next();
      for (uint64_t j = i; j < i + 8 && j < NNUE_FILE_SIZE; j++, r >>= 8) out[j] = uint8_t(r);
    }
    put_header(out, "Vantelo random network: random bytes");
    return;
  }

  NetArrays n;
  if (kind == NET_RANDOM_EXTREME) {
    static const int16_t ft[] = {-32768, 32767, -1, 0, 1, 127, 128, 0};
    static const int8_t w8[] = {-128, 127, -128, 127, 0, 1};
    static const int32_t b32[] = {INT32_MIN, INT32_MAX, 0, 127 * 64, -127 * 64, 64 * 64};
    for (int16_t& v : n.ftBiases) v = rng.pick(ft);
    for (int16_t& v : n.ftWeights) v = rng.pick(ft);
    for (int32_t& v : n.b1) v = rng.pick(b32);
    for (int8_t& v : n.w1) v = rng.pick(w8);
    for (int32_t& v : n.b2) v = rng.pick(b32);
    for (int8_t& v : n.w2) v = rng.pick(w8);
    n.bOut = rng.pick(b32);
    for (int8_t& v : n.wOut) v = rng.pick(w8);
    n.write(out, "Vantelo random network: limit values");
    return;
  }

  // Plausible: accumulators of a few dozen rows straddle 0..127, and the hidden sums land
  // around the clipping range, so that every layer clips some values and passes others.
  for (int16_t& v : n.ftBiases) v = int16_t(rng.range(-40, 160));
  for (int16_t& v : n.ftWeights) v = int16_t(rng.range(-24, 24));
  for (int32_t& v : n.b1) v = int32_t(rng.range(-2000, 8000));
  // Mostly small weights, now and then one at the limits of the type.
  static const int8_t limits[] = {-128, 127};
  for (int8_t& v : n.w1) v = rng.next() % 64 == 0 ? rng.pick(limits) : int8_t(rng.range(-3, 3));
  for (int32_t& v : n.b2) v = int32_t(rng.range(-2000, 8000));
  for (int8_t& v : n.w2) v = int8_t(rng.range(-8, 8));
  n.bOut = int32_t(rng.range(-5000, 5000));
  for (int8_t& v : n.wOut) v = int8_t(rng.range(-128, 127));
  n.write(out, "Vantelo random network: small weights");
}
