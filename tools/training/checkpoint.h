// Checkpoints: the float model itself (factor rows kept apart, no rounding), to continue a run.
// A header ("VTF1", the row count, the row width and the size of the small layers, 32-bit) and
// the floats in the byte order of the machine. Written to a temporary name, then renamed.
#pragma once

#include <string>

#include "training/model.h"

bool model_save_checkpoint(const FloatModel& m, const char* path, std::string* error);
bool model_load_checkpoint(FloatModel* m, const char* path, std::string* error);
