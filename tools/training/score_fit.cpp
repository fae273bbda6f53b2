/*
 * Reduces scored positions to counts of results per score, then works from those counts alone.
 * Reading a record file calls score_fit_add for each visited position; the error, the search for K
 * and the bands only read the ScoreFit. The search packs the non-empty bins once and reuses them
 * for each K it tries.
 */
#include "training/score_fit.h"

#include <algorithm>
#include <cmath>

namespace {

inline double sigmoid(double x) { return 1 / (1 + std::exp(-x)); }

// A score that some position has, with its counts as numbers for the error.
struct Bin {
  double score, losses, draws, wins;
};

std::vector<Bin> used_bins(const ScoreFit& f) {
  std::vector<Bin> bins;
  for (int i = 0; i < SCORE_FIT_BINS; i++) {
    const std::array<uint64_t, 3>& c = f.counts[i];
    if (c[0] | c[1] | c[2])
      bins.push_back({double(i + SCORE_FIT_MIN), double(c[0]), double(c[1]), double(c[2])});
  }
  return bins;
}

// The results 0, 0.5 and 1 give three squared terms per bin, weighted by its counts: at score 0, p
// is 0.5, so a win or a loss adds 0.25 and a draw nothing.
double error_of(const std::vector<Bin>& bins, uint64_t positions, double k) {
  if (positions == 0) return 0;
  double sum = 0;
  for (const Bin& b : bins) {
    double p = sigmoid(b.score / k);
    sum += b.losses * p * p + b.draws * (p - 0.5) * (p - 0.5) + b.wins * (1 - p) * (1 - p);
  }
  return sum / double(positions);
}

}  // namespace

void score_fit_add(ScoreFit* f, int score, int result, uint64_t count) {
  score = std::clamp(score, SCORE_FIT_MIN, SCORE_FIT_MAX);
  f->counts[score - SCORE_FIT_MIN][std::clamp(result, -1, 1) + 1] += count;
  f->positions += count;
}

// Counts add to what f already holds, so several files can go into one fit; *warning is replaced
// by each call.
bool score_fit_read(const char* path, ScoreFit* f, std::string* error, std::string* warning) {
  RecordReadReport report;
  bool ok = record_read(
      path, [f](Pos*, int score, int result) { score_fit_add(f, score, result); }, error, 0,
      &report);
  f->games += report.games;
  *warning = report.warning;
  return ok;
}

double score_fit_error(const ScoreFit& f, double k) {
  return error_of(used_bins(f), f.positions, k);
}

ScoreFitBest score_fit_best(const ScoreFit& f, double lo, double hi) {
  std::vector<Bin> bins = used_bins(f);
  ScoreFitBest best{lo, error_of(bins, f.positions, lo)};
  for (double k = std::ceil(lo); k <= hi; k++) {
    double e = error_of(bins, f.positions, k);
    if (e < best.error) best = {k, e};
  }
  // Golden-section search between the whole K on either side of the best one.
  const double ratio = (std::sqrt(5.0) - 1) / 2;
  double a = std::max(lo, best.k - 1), b = std::min(hi, best.k + 1);
  double c = b - ratio * (b - a), d = a + ratio * (b - a);
  double ec = error_of(bins, f.positions, c), ed = error_of(bins, f.positions, d);
  while (b - a > 0.01) {
    // The ratio makes the surviving inner point an inner point of the narrowed interval too, so
    // each round needs just one new evaluation.
    if (ec < ed) {
      b = d, d = c, ed = ec;
      c = b - ratio * (b - a);
      ec = error_of(bins, f.positions, c);
    } else {
      a = c, c = d, ec = ed;
      d = a + ratio * (b - a);
      ed = error_of(bins, f.positions, d);
    }
  }
  double k = (a + b) / 2, e = error_of(bins, f.positions, k);
  // The whole K stays unless the refined one is strictly better.
  if (e < best.error) best = {k, e};
  return best;
}

std::vector<ScoreBand> score_fit_bands(const ScoreFit& f, double k0, double k1) {
  std::vector<ScoreBand> bands(SCORE_BANDS);
  for (int i = 0; i < SCORE_BANDS; i++) {
    bands[i].lo = SCORE_BAND_EDGES[i];
    bands[i].hi = i + 1 < SCORE_BANDS ? SCORE_BAND_EDGES[i + 1] : 0;
  }
  for (int i = 0; i < SCORE_FIT_BINS; i++) {
    const std::array<uint64_t, 3>& c = f.counts[i];
    uint64_t n = c[0] + c[1] + c[2];
    if (!n) continue;
    int score = i + SCORE_FIT_MIN;
    bool flip = score < 0;
    // A score of -150 with 3 losses counts as 3 wins at 150.
    int ahead = flip ? -score : score;
    // Picks the last edge not above the score: for 150, upper_bound finds 200 at index 4, and one
    // less is the band from 100.
    ScoreBand& band =
        bands[std::upper_bound(SCORE_BAND_EDGES, SCORE_BAND_EDGES + SCORE_BANDS, ahead) -
              SCORE_BAND_EDGES - 1];
    band.positions += n;
    band.wins += flip ? c[0] : c[2];
    band.draws += c[1];
    band.losses += flip ? c[2] : c[0];
    band.meanSigmoid[0] += double(n) * sigmoid(ahead / k0);
    band.meanSigmoid[1] += double(n) * sigmoid(ahead / k1);
  }
  for (ScoreBand& band : bands) {
    // Empty bands keep their zeros instead of dividing by 0.
    if (!band.positions) continue;
    double n = double(band.positions);
    band.meanResult = (double(band.wins) + 0.5 * double(band.draws)) / n;
    band.meanSigmoid[0] /= n;
    band.meanSigmoid[1] /= n;
  }
  return bands;
}
