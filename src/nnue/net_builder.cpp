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

#include <cstring>

#include "board/psqt.h"
#include "nnue/architecture.h"

namespace {

void put_u32(uint8_t* out, uint64_t offset, uint32_t v) {
  for (int i = 0; i < 4; i++) out[offset + i] = uint8_t(v >> (8 * i));
}
void put_i32(uint8_t* out, uint64_t offset, int32_t v) { put_u32(out, offset, uint32_t(v)); }
void put_i16(uint8_t* out, uint64_t offset, int16_t v) {
  out[offset] = uint8_t(uint16_t(v));
  out[offset + 1] = uint8_t(uint16_t(v) >> 8);
}
void put_i8(uint8_t* out, uint64_t offset, int8_t v) { out[offset] = uint8_t(v); }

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

uint64_t ft_weight_offset(int feature, int output) {
  return NNUE_OFF_FT_WEIGHTS + 2 * (uint64_t(feature) * NNUE_HALF + uint64_t(output));
}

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

int net_default_unit(PieceType pt, Square s) {
  Score a = psqt[make_piece(WHITE, pt)][s];
  Score b = psqt[make_piece(WHITE, pt)][s ^ 7];
  int sum = mg_value(a) + eg_value(a) + mg_value(b) + eg_value(b);
  return (sum + 8) / 16;  // all values are positive: material dominates every square bonus
}

void net_build_default(uint8_t* out) {
  std::memset(out, 0, NNUE_FILE_SIZE);
  put_header(out,
             "Vantelo default network: the material and piece-square difference of the two "
             "sides from the side to move's view, built by tools/nnue_make_net; no training.");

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
        for (int j = 0; j < NNUE_HALF; j++)
          put_i16(out, ft_weight_offset(feature, j), row[pt][s][j]);
      }

  constexpr int W = NET_DEFAULT_LAYER_WEIGHT;
  for (int o = 0; o < NNUE_L1; o++) {
    int k = o % 16, sign = o < 16 ? 1 : -1;
    put_i32(out, NNUE_OFF_H1_BIASES + 4 * o, -NNUE_CLIP * k * W);
    for (int i = 0; i < NNUE_L1_INPUTS; i++)
      put_i8(out, NNUE_OFF_H1_WEIGHTS + o * NNUE_L1_INPUTS + i,
             int8_t(i < NNUE_HALF ? sign * W : -sign * W));
  }
  for (int o = 0; o < NNUE_L2; o++) {
    put_i32(out, NNUE_OFF_H2_BIASES + 4 * o, 0);
    put_i8(out, NNUE_OFF_H2_WEIGHTS + o * NNUE_L1 + o, int8_t(W));
  }
  put_i32(out, NNUE_OFF_OUT_BIAS, 0);
  for (int i = 0; i < NNUE_L2; i++)
    put_i8(out, NNUE_OFF_OUT_WEIGHTS + i,
           int8_t(i < 16 ? NET_DEFAULT_OUTPUT_WEIGHT : -NET_DEFAULT_OUTPUT_WEIGHT));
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

  std::memset(out, 0, NNUE_FILE_SIZE);
  if (kind == NET_RANDOM_EXTREME) {
    put_header(out, "Vantelo random network: limit values");
    static const int16_t ft[] = {-32768, 32767, -1, 0, 1, 127, 128, 0};
    static const int8_t w8[] = {-128, 127, -128, 127, 0, 1};
    static const int32_t b32[] = {INT32_MIN, INT32_MAX, 0, 127 * 64, -127 * 64, 64 * 64};
    for (int i = 0; i < NNUE_HALF; i++) put_i16(out, NNUE_OFF_FT_BIASES + 2 * i, rng.pick(ft));
    for (int f = 0; f < NNUE_INPUTS; f++)
      for (int j = 0; j < NNUE_HALF; j++) put_i16(out, ft_weight_offset(f, j), rng.pick(ft));
    for (int o = 0; o < NNUE_L1; o++) put_i32(out, NNUE_OFF_H1_BIASES + 4 * o, rng.pick(b32));
    for (int i = 0; i < NNUE_L1 * NNUE_L1_INPUTS; i++)
      put_i8(out, NNUE_OFF_H1_WEIGHTS + i, rng.pick(w8));
    for (int o = 0; o < NNUE_L2; o++) put_i32(out, NNUE_OFF_H2_BIASES + 4 * o, rng.pick(b32));
    for (int i = 0; i < NNUE_L2 * NNUE_L1; i++) put_i8(out, NNUE_OFF_H2_WEIGHTS + i, rng.pick(w8));
    put_i32(out, NNUE_OFF_OUT_BIAS, rng.pick(b32));
    for (int i = 0; i < NNUE_L2; i++) put_i8(out, NNUE_OFF_OUT_WEIGHTS + i, rng.pick(w8));
    return;
  }

  // Plausible: accumulators of a few dozen rows straddle 0..127, and the hidden sums land
  // around the clipping range, so that every layer clips some values and passes others.
  put_header(out, "Vantelo random network: small weights");
  for (int i = 0; i < NNUE_HALF; i++)
    put_i16(out, NNUE_OFF_FT_BIASES + 2 * i, int16_t(rng.range(-40, 160)));
  for (int f = 0; f < NNUE_INPUTS; f++)
    for (int j = 0; j < NNUE_HALF; j++)
      put_i16(out, ft_weight_offset(f, j), int16_t(rng.range(-24, 24)));
  for (int o = 0; o < NNUE_L1; o++)
    put_i32(out, NNUE_OFF_H1_BIASES + 4 * o, int32_t(rng.range(-2000, 8000)));
  // Mostly small weights, now and then one at the limits of the type.
  static const int8_t limits[] = {-128, 127};
  for (int i = 0; i < NNUE_L1 * NNUE_L1_INPUTS; i++)
    put_i8(out, NNUE_OFF_H1_WEIGHTS + i,
           rng.next() % 64 == 0 ? rng.pick(limits) : int8_t(rng.range(-3, 3)));
  for (int o = 0; o < NNUE_L2; o++)
    put_i32(out, NNUE_OFF_H2_BIASES + 4 * o, int32_t(rng.range(-2000, 8000)));
  for (int i = 0; i < NNUE_L2 * NNUE_L1; i++)
    put_i8(out, NNUE_OFF_H2_WEIGHTS + i, int8_t(rng.range(-8, 8)));
  put_i32(out, NNUE_OFF_OUT_BIAS, int32_t(rng.range(-5000, 5000)));
  for (int i = 0; i < NNUE_L2; i++)
    put_i8(out, NNUE_OFF_OUT_WEIGHTS + i, int8_t(rng.range(-128, 127)));
}
