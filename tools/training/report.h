// The report of a training run: one record per epoch, the CSV file of the losses and the SVG
// chart of both loss curves.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct EpochReport {
  int epoch;
  double lr, trainLoss, validationLoss, positionsPerSecond, seconds;
  bool validated;  // false: no validation positions, validationLoss means nothing
};

// The CSV file: a header, then one line per epoch (an empty validation loss without
// validation positions).
void loss_csv_header(FILE* f);
void loss_csv_line(FILE* f, const EpochReport& r);

// Writes an SVG chart of the train and validation losses by epoch (as a whole, to a
// temporary name, then renamed); false with *error when it cannot be written.
bool write_loss_svg(const char* path, const std::vector<EpochReport>& epochs, std::string* error);
