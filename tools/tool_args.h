// Numbers on the command lines of the tools.
#pragma once

#include <cstdlib>

// Reads the whole of text as a finite number within [lo, hi] into *value. Empty text, trailing
// characters, NaN, infinities and values outside the range are refused (false, *value
// unchanged).
inline bool tool_number(const char* text, double lo, double hi, double* value) {
  char* end = nullptr;
  double x = std::strtod(text, &end);
  if (!*text || *end || !(x >= lo && x <= hi)) return false;
  *value = x;
  return true;
}
