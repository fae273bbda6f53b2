// The report of a training run: one record per epoch, the CSV file of the losses and the SVG
// chart of both loss curves.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct EpochReport {
  int epoch = 0;
  double lr = 0, trainLoss = 0, validationLoss = 0, positionsPerSecond = 0, seconds = 0;
  bool validated = false;  // false: no validation positions, validationLoss means nothing
  // The lowest validation loss of the run so far, the epochs before a resume included.
  bool best = false;
};

// The CSV file: a header, then one line per epoch (an empty validation loss without
// validation positions).
std::string loss_csv_header();
std::string loss_csv_line(const EpochReport& r);

// Writes an SVG chart of the train and validation losses by epoch (as a whole, to a
// temporary name, then renamed); false with *error when it cannot be written.
bool write_loss_svg(const char* path, const std::vector<EpochReport>& epochs, std::string* error);
