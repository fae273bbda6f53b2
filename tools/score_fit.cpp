// Measures how well the search scores of self-play records predict the game results, for the
// trainer's scale K (its --scale): the mean squared error of sigmoid(score / K) against the
// result at a few K and at the K that fits best, and a table by score band.
//
//   score_fit FILE|- [FILE ...]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command/startup.h"
#include "tool_args.h"
#include "training/score_fit.h"

namespace {

const char USAGE[] =
    "usage: score_fit FILE [FILE ...]\n"
    "Measures how well the search scores of self-play records (FILE -: standard input) predict\n"
    "the game results: the mean squared error of sigmoid(score / K) against the result for a\n"
    "few K and the K of the lowest error, and the positions by score band.\n";

// The trainer's default scale and the range searched for the best one.
constexpr double DEFAULT_SCALE = 410, LOWEST_SCALE = 50, HIGHEST_SCALE = 2000;

// Returns the failure status itself, so main can end with `return usage(...)` after the problem
// and the usage text have gone to stderr.
int usage(const std::string& problem) {
  std::fprintf(stderr, "score_fit: %s\n%s", problem.c_str(), USAGE);
  return 1;
}

// The fitted column's heading is built from best, while the last sigmoid column's heading spells
// out 410: changing DEFAULT_SCALE means changing that text too. The order of the two scales passed
// to score_fit_bands has to match the order of the meanSigmoid columns printed below.
void print_bands(const ScoreFit& fit, double best) {
  char fitted[32];
  std::snprintf(fitted, sizeof fitted, "sigmoid(s/%.1f)", best);
  std::printf("%-10s %12s %12s %18s %16s %8s\n", "|score|", "positions", "mean result", fitted,
              "sigmoid(s/410)", "draws");
  for (const ScoreBand& b : score_fit_bands(fit, best, DEFAULT_SCALE)) {
    char band[32];
    // An upper bound of 0 marks the open-ended band, printed as its lower bound and a plus sign.
    if (b.hi)
      std::snprintf(band, sizeof band, "%d-%d", b.lo, b.hi);
    else
      std::snprintf(band, sizeof band, "%d+", b.lo);
    // An empty band has no draw share: the division by b.positions below would be 0 / 0, so its
    // row ends after the count.
    if (!b.positions) {
      std::printf("%-10s %12d\n", band, 0);
      continue;
    }
    std::printf("%-10s %12llu %12.4f %18.4f %16.4f %7.1f%%\n", band,
                (unsigned long long)b.positions, b.meanResult, b.meanSigmoid[0], b.meanSigmoid[1],
                100.0 * double(b.draws) / double(b.positions));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (tool_help(argc, argv, USAGE)) return 0;
  std::vector<const char*> files;
  for (int i = 1; i < argc; i++) {
    // A lone "-" passes, as its second character is the terminating zero; "-x" is refused before
    // any file is read. A file whose name starts with a dash can be given as "./-x".
    if (argv[i][0] == '-' && argv[i][1]) return usage(std::string("unknown option ") + argv[i]);
    files.push_back(argv[i]);
  }
  if (files.empty()) return usage("give at least one record file");

  tables_init();
  auto start = std::chrono::steady_clock::now();
  ScoreFit fit;
  // All files go into the one fit, so the results describe them together; one that fails to read
  // ends the run before any result is printed.
  for (const char* path : files) {
    std::string error, warning;
    if (!score_fit_read(path, &fit, &error, &warning)) {
      std::fprintf(stderr, "score_fit: %s\n", error.c_str());
      return 1;
    }
    record_print_warnings(stderr, warning);
  }
  if (fit.positions == 0) {
    std::fprintf(stderr, "score_fit: the data holds no scored positions\n");
    return 1;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%llu positions (%llu games, %zu file%s) read in %.1f s\n\n",
              (unsigned long long)fit.positions, (unsigned long long)fit.games, files.size(),
              files.size() == 1 ? "" : "s", seconds);

  ScoreFitBest best = score_fit_best(fit, LOWEST_SCALE, HIGHEST_SCALE);
  std::printf("%8s  %s\n", "K", "mean squared error");
  // The default's row is found by an exact comparison of doubles, which holds because the list
  // contains the same constant.
  for (double k : {250.0, 300.0, 350.0, DEFAULT_SCALE, 500.0})
    std::printf("%8.0f  %.6f%s\n", k, score_fit_error(fit, k),
                k == DEFAULT_SCALE ? "  (the trainer's default)" : "");
  std::printf("%8.1f  %.6f  (the lowest)\n\n", best.k, best.error);
  // Within 1 of either end counts as the edge: 50.6 or 1999.4 is flagged, 51.0 is not.
  bool edge = best.k < LOWEST_SCALE + 1 || best.k > HIGHEST_SCALE - 1;
  std::printf("best K: %.1f (searched from %.0f to %.0f%s)\n\n", best.k, LOWEST_SCALE,
              HIGHEST_SCALE, edge ? "; at the end of the range, the error may fall beyond it" : "");
  print_bands(fit, best.k);
  return 0;
}
