// How well the search scores of self-play records predict the game results: the trainer turns
// a score s into a win probability sigmoid(s / K) (its --scale K), and this measures the mean
// squared error (sigmoid(s / K) - r)^2 against the result r (1, 0.5, 0 for the side to move)
// for any K, finds the K of the lowest error, and shows by score band how far the two agree.
//
// The positions are kept as counts of losses, draws and wins per score. A record holds 16-bit
// scores, so one bin per possible score keeps the measurement exact at any K in 1.5 MB.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "training/records.h"

constexpr int SCORE_FIT_MIN = INT16_MIN, SCORE_FIT_MAX = INT16_MAX;
constexpr int SCORE_FIT_BINS = SCORE_FIT_MAX - SCORE_FIT_MIN + 1;

// counts[score - SCORE_FIT_MIN][result + 1]: the positions of that score (side to move's
// view) that the side to move lost (0), drew (1) or won (2).
struct ScoreFit {
  std::vector<std::array<uint64_t, 3>> counts =
      std::vector<std::array<uint64_t, 3>>(SCORE_FIT_BINS);
  uint64_t positions = 0;
  uint64_t games = 0;  // whole games read by score_fit_read
};

// Counts `count` positions of one score and result (1 won, 0 drawn, -1 lost); scores beyond
// the 16-bit range are clamped into it.
void score_fit_add(ScoreFit* f, int score, int result, uint64_t count = 1);

// Adds the scored positions of a record file ("-": standard input), read with record_read;
// false with the reason in *error when the file cannot be read or is damaged (the positions
// before the damage are counted). Games cut off by a writer that stopped are dropped and
// described in *warning, a line each.
bool score_fit_read(const char* path, ScoreFit* f, std::string* error, std::string* warning);

// The mean over the positions of (sigmoid(s / k) - r)^2; 0 without positions.
double score_fit_error(const ScoreFit& f, double k);

// The K within [lo, hi] of the lowest error: a search at every whole K (the error need not
// have a single minimum), refined to a hundredth around the best of them.
struct ScoreFitBest {
  double k = 0, error = 0;
};
ScoreFitBest score_fit_best(const ScoreFit& f, double lo = 50, double hi = 2000);

// The positions by |score|, the score made that of the side ahead (a negative score is
// negated and its result flipped), in the bands [lo, hi) of SCORE_BAND_EDGES, the last one
// open: the share of the points the side ahead took, against the mean of sigmoid(s / k) at
// two scales.
constexpr int SCORE_BAND_EDGES[] = {0, 25, 50, 100, 200, 400, 800, 2000};
constexpr int SCORE_BANDS = int(sizeof SCORE_BAND_EDGES / sizeof SCORE_BAND_EDGES[0]);
struct ScoreBand {
  int lo = 0, hi = 0;  // hi 0: no upper end
  uint64_t positions = 0, wins = 0, draws = 0, losses = 0;
  double meanResult = 0;       // (wins + draws / 2) / positions
  double meanSigmoid[2] = {};  // at the two scales asked for
};
std::vector<ScoreBand> score_fit_bands(const ScoreFit& f, double k0, double k1);
