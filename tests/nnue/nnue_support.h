// Test support for the network code: a plain reference computation of the network, written
// from the file layout and the forward pass without any of the engine's network code, and
// helpers to load networks and to find moves.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "board/position.h"
#include "movegen/movegen.h"
#include "nnue/net_builder.h"
#include "nnue/nnue.h"
#include "support/test_position.h"

namespace ref {

constexpr size_t FILE_SIZE = 21022697;

struct Net {
  std::vector<int16_t> ftBiases;   // 256
  std::vector<int16_t> ftWeights;  // 41024 x 256
  std::vector<int32_t> b1, b2;     // 32 each
  std::vector<int8_t> w1, w2;      // 32 x 512, 32 x 32
  int32_t bOut = 0;
  std::vector<int8_t> wOut;  // 32
};

inline uint32_t u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline int16_t i16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

// Reads the sections at their byte offsets in the file.
inline Net parse(const std::vector<uint8_t>& f) {
  Net n;
  const uint8_t* p = f.data();
  for (int i = 0; i < 256; i++) n.ftBiases.push_back(i16(p + 193 + 2 * i));
  n.ftWeights.resize(size_t(41024) * 256);
  for (size_t i = 0; i < n.ftWeights.size(); i++) n.ftWeights[i] = i16(p + 705 + 2 * i);
  for (int i = 0; i < 32; i++) n.b1.push_back(int32_t(u32(p + 21004997 + 4 * i)));
  for (int i = 0; i < 32 * 512; i++) n.w1.push_back(int8_t(p[21005125 + i]));
  for (int i = 0; i < 32; i++) n.b2.push_back(int32_t(u32(p + 21021509 + 4 * i)));
  for (int i = 0; i < 32 * 32; i++) n.w2.push_back(int8_t(p[21021637 + i]));
  n.bOut = int32_t(u32(p + 21022661));
  for (int i = 0; i < 32; i++) n.wOut.push_back(int8_t(p[21022665 + i]));
  return n;
}

// Feature index: king block of 641 slots, own pieces at 1 + 128 * (type - 1), the other side's
// at 65 + 128 * (type - 1), black's view rotated by 180 degrees.
inline int feature(Color p, Piece pc, Square s, Square ksq) {
  bool own = color_of(pc) == p;
  int slot = (own ? 1 : 65) + 128 * (type_of(pc) - 1);
  if (p == BLACK) {
    s ^= 63;
    ksq ^= 63;
  }
  return 641 * ksq + slot + s;
}

// First layer from scratch: biases plus one row per piece other than the kings, modulo 2^16.
inline void accumulator(const Net& n, const Pos* pos, Color p, int16_t* out) {
  Square ksq = king_square(pos, p);
  for (int i = 0; i < 256; i++) {
    int32_t sum = n.ftBiases[i];
    for (Square s = 0; s < 64; s++) {
      Piece pc = piece_on(pos, s);
      if (pc == NO_PIECE || type_of(pc) == KING) continue;
      sum += n.ftWeights[size_t(feature(p, pc, s, ksq)) * 256 + i];
    }
    out[i] = int16_t(sum);
  }
}

inline int clip(int64_t v) { return v < 0 ? 0 : v > 127 ? 127 : int(v); }
// 32-bit two's complement wrap of an exact sum.
inline int32_t wrap32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// The forward pass on given accumulators: the side to move's half first.
inline int evaluate(const Net& n, const int16_t acc[2][256], Color us) {
  int input[512], h1[32], h2[32];
  for (int i = 0; i < 256; i++) {
    input[i] = clip(acc[us][i]);
    input[256 + i] = clip(acc[us ^ 1][i]);
  }
  for (int o = 0; o < 32; o++) {
    int64_t sum = n.b1[o];
    for (int i = 0; i < 512; i++) sum += int64_t(input[i]) * n.w1[o * 512 + i];
    h1[o] = clip(wrap32(sum) >> 6);
  }
  for (int o = 0; o < 32; o++) {
    int64_t sum = n.b2[o];
    for (int i = 0; i < 32; i++) sum += int64_t(h1[i]) * n.w2[o * 32 + i];
    h2[o] = clip(wrap32(sum) >> 6);
  }
  int64_t out = n.bOut;
  for (int i = 0; i < 32; i++) out += int64_t(h2[i]) * n.wOut[i];
  return wrap32(out) / 16;
}

inline int evaluate(const Net& n, const Pos* pos) {
  int16_t acc[2][256];
  accumulator(n, pos, WHITE, acc[WHITE]);
  accumulator(n, pos, BLACK, acc[BLACK]);
  return evaluate(n, acc, pos->sideToMove);
}

}  // namespace ref

// A network file image with its reference parse.
struct TestNet {
  std::vector<uint8_t> bytes;
  ref::Net net;
};

// Built once per process: the constructed network (material and piece-square values) and
// seeded random networks of every kind.
inline const TestNet& default_test_net() {
  static const TestNet n = [] {
    TestNet t;
    t.bytes.resize(ref::FILE_SIZE);
    net_build_default(t.bytes.data());
    t.net = ref::parse(t.bytes);
    return t;
  }();
  return n;
}

// The network built into the engine (the file of nets/), with its reference parse.
inline const TestNet& builtin_test_net() {
  static const TestNet n = [] {
    TestNet t;
    uint64_t size = 0;
    const uint8_t* data = nnue_builtin_net(&size);
    t.bytes.assign(data, data + size);
    t.net = ref::parse(t.bytes);
    return t;
  }();
  return n;
}

inline const TestNet& random_test_net(int kind) {
  static TestNet nets[3];
  TestNet& t = nets[kind];
  if (t.bytes.empty()) {
    t.bytes.resize(ref::FILE_SIZE);
    net_build_random(t.bytes.data(), 1000 + kind, kind);
    t.net = ref::parse(t.bytes);
  }
  return t;
}

// Puts the weights into the engine directly; forgets the loaded name, so that a later load by
// name reads its file again.
inline void use_test_net(const TestNet& t) {
  ASSERT_TRUE(verify_net(t.bytes.data(), t.bytes.size()));
  init_weights(t.bytes.data());
  nnue_free();
}

// The built-in network, whose transformer weights all fit in bytes (the updates read byte
// rows), and a random one with wider weights (16-bit rows). Leaves the second one loaded.
inline std::array<const TestNet*, 2> byte_and_wide_nets() {
  std::array<const TestNet*, 2> nets = {&builtin_test_net(), &random_test_net(NET_RANDOM_GARBAGE)};
  use_test_net(*nets[0]);
  EXPECT_TRUE(ftWeightsFitBytes);
  use_test_net(*nets[1]);
  EXPECT_FALSE(ftWeightsFitBytes);
  return nets;
}

// Restores the default network and the best arithmetic after a test.
struct NetGuard {
  const NnueKernels* saved = nnueKernels;
  ~NetGuard() {
    nnueKernels = saved;
    init_weights(default_test_net().bytes.data());
    nnue_free();
  }
};

// The legal move written as from and to squares ("e2e4"), castling as the king taking its own
// rook ("e1h1"), promotions with a letter ("e7e8q"); MOVE_NONE when there is none.
inline Move find_move(Pos* pos, const std::string& text) {
  ScoredMove list[MAX_MOVES];
  ScoredMove* end = generate_legal(pos, list);
  for (ScoredMove* m = list; m < end; m++) {
    Move mv = m->move;
    std::string t;
    for (Square s : {from_sq(mv), to_sq(mv)}) {
      t += char('a' + file_of(s));
      t += char('1' + rank_of(s));
    }
    if (type_of_move(mv) == PROMOTION) t += " pnbrqk"[promotion_type(mv)];
    if (t == text) return mv;
  }
  return MOVE_NONE;
}

inline void play(Pos* pos, Move m) { do_move(pos, m, gives_check(pos, pos->st, m)); }

// Both perspectives of the current record equal a recomputation from the board.
inline ::testing::AssertionResult accumulator_matches(const ref::Net& n, const Pos* pos) {
  for (Color p = WHITE; p <= BLACK; p++) {
    int16_t expected[256];
    ref::accumulator(n, pos, p, expected);
    for (int i = 0; i < 256; i++)
      if (pos->st->accumulator.accumulation[p][i] != expected[i])
        return ::testing::AssertionFailure()
               << (p == WHITE ? "white" : "black") << " perspective differs at " << i << ": "
               << pos->st->accumulator.accumulation[p][i] << " instead of " << expected[i];
  }
  return ::testing::AssertionSuccess();
}
