/*
 * Formats the epochs of a training run as CSV text and as an SVG chart. The CSV functions return
 * strings, while the chart is printed into a memory stream and handed to file_replace in one
 * piece. Its value range and last epoch are settled first, because axis labels and curves are
 * placed through the same mappings.
 */
#include "training/report.h"

#include <algorithm>
#include <cstdlib>

#include "util/file.h"

std::string loss_csv_header() {
  return "epoch,lr,train_loss,validation_loss,positions_per_second,seconds\n";
}

std::string loss_csv_line(const EpochReport& r) {
  // Stays empty for an epoch without validation, so the line keeps its six columns with nothing
  // between two commas.
  char validation[32] = "", line[1024];
  if (r.validated) std::snprintf(validation, sizeof validation, "%.8f", r.validationLoss);
  std::snprintf(line, sizeof line, "%d,%.8g,%.8f,%s,%.0f,%.3f\n", r.epoch, r.lr, r.trainLoss,
                validation, r.positionsPerSecond, r.seconds);
  return line;
}

bool write_loss_svg(const char* path, const std::vector<EpochReport>& epochs, std::string* error) {
  // Made in memory, then written as a whole.
  char* text = nullptr;
  size_t length = 0;
  FILE* f = open_memstream(&text, &length);
  if (!f) {
    *error = std::string("cannot write ") + path;
    return false;
  }
  bool validated = !epochs.empty() && epochs.back().validated;
  const double W = 640, H = 400, L = 70, R = 20, T = 30, B = 50;
  double lo = 1e300, hi = -1e300;
  for (const EpochReport& e : epochs) {
    // Without validation the training loss stands in, so a meaningless validationLoss can't
    // stretch the range.
    double v = validated ? e.validationLoss : e.trainLoss;
    lo = std::min({lo, e.trainLoss, v});
    hi = std::max({hi, e.trainLoss, v});
  }
  if (epochs.empty()) lo = 0, hi = 1;
  // Equal losses would make Y divide by zero.
  if (hi - lo < 1e-12) hi = lo + 1e-6;
  double pad = (hi - lo) * 0.05;
  lo -= pad, hi += pad;
  // At least 2 when there are epochs, since X divides by last - 1.
  int last = epochs.empty() ? 1 : std::max(epochs.back().epoch, 2);
  auto X = [&](double epoch) { return L + (epoch - 1) / (last - 1) * (W - L - R); };
  // SVG y grows downwards, so hi lands at T (30) and lo at H - B (350).
  auto Y = [&](double loss) { return T + (hi - loss) / (hi - lo) * (H - T - B); };
  std::fprintf(f,
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
               "font-family=\"sans-serif\" font-size=\"12\">\n"
               "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
               W, H);
  std::fprintf(f,
               "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"black\"/>\n"
               "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"black\"/>\n",
               L, H - B, W - R, H - B, L, T, L, H - B);
  for (int i = 0; i <= 4; i++) {
    double v = lo + (hi - lo) * i / 4;
    std::fprintf(f, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%.5f</text>\n", L - 5,
                 Y(v) + 4, v);
  }
  std::fprintf(f, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">epoch (1 to %d)</text>\n",
               (L + W - R) / 2, H - 15, last);
  const char* colour[2] = {"#1f77b4", "#d62728"};
  const char* name[2] = {"train loss", "validation loss"};
  for (int k = 0; k < (validated ? 2 : 1); k++) {
    std::fprintf(f, "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"2\" points=\"",
                 colour[k]);
    for (const EpochReport& e : epochs)
      std::fprintf(f, "%.1f,%.1f ", X(e.epoch), Y(k ? e.validationLoss : e.trainLoss));
    std::fprintf(f, "\"/>\n<text x=\"%.1f\" y=\"%.1f\" fill=\"%s\">%s</text>\n", W - R - 120,
                 T + 15.0 * (k + 1), colour[k], name[k]);
  }
  std::fprintf(f, "</svg>\n");
  // Closing flushes the stream; text and length are dependable only after that, so the piece is
  // built below it.
  bool ok = std::fclose(f) == 0;
  const FilePiece piece{text, length};
  ok = ok ? file_replace(path, &piece, 1, error)
          : (*error = std::string("cannot write ") + path, false);
  // The stream's buffer is malloc memory owned here, whether or not the write succeeded.
  std::free(text);
  return ok;
}
