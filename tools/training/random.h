// Seeded pseudo-random numbers for the training tools. Every stream is a plain value started
// from a seed, so that a run depends only on its seeds: self-play's games on the seed and the
// game number, the trainer's random weights, shuffle and mirror draws on its --seed.
#pragma once

#include <cstdint>

#include "board/position.h"

// The finaliser of splitmix64: a well-mixed 64-bit value of x, to derive seeds.
constexpr uint64_t random_mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A stream that mixes its state again for every number (self-play's openings).
struct MixRandom {
  uint64_t state;
  uint64_t next() { return state = random_mix(state); }
  int below(int n) { return int(next() % uint64_t(n)); }
};

// xorshift64*, the board's prng_rand: a fast stream (the trainer's weights, shuffles and mirror
// draws). The state must not be zero.
struct XorshiftRandom {
  uint64_t state;
  uint64_t next() { return prng_rand(&state); }
  // Uniform in [-a, a), from the top 53 bits.
  float uniform(float a) {
    double u = double(next() >> 11) / double(1ULL << 53);
    return float((2 * u - 1) * a);
  }
};
