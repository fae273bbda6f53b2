// The command lines of the tools: numbers, and the usage on request.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// tool_number for a count: the number must also be whole ("2.5" is refused, "1e6" is read).
// The ranges of counts stay within 2^53, where every whole number is a double.
inline bool tool_whole(const char* text, double lo, double hi, double* value) {
  double x;
  if (!tool_number(text, lo, hi, &x) || x != double(int64_t(x))) return false;
  *value = x;
  return true;
}

// A number argument that a tool takes by its place on the command line.
struct ToolNumber {
  const char* name;
  double lo, hi;
  double value;  // the default, replaced by the argument when one is given
};

// Reads argv[first], argv[first + 1], ... as far as they are given into numbers[0..count-1],
// each a whole number within its range (read with tool_number). A bad one is reported with the
// usage on standard error ("<tool>: bad value for <name>: <text> ..."): false.
inline bool tool_numbers(int argc, char** argv, int first, ToolNumber* numbers, int count,
                         const char* tool, const char* usage) {
  for (int i = 0; i < count && first + i < argc; i++) {
    ToolNumber& n = numbers[i];
    const char* text = argv[first + i];
    double x;
    if (!tool_whole(text, n.lo, n.hi, &x)) {
      std::fprintf(stderr, "%s: bad value for %s: %s (a whole number from %.0f to %.0f)\n%s", tool,
                   n.name, text, n.lo, n.hi, usage);
      return false;
    }
    n.value = x;
  }
  return true;
}

// Reads the whole of text as a whole number from 0 to max, in decimal digits only, exactly
// (a seed must not lose its low digits to a double). Empty text, signs, spaces, other
// characters and values beyond max are refused (false, *value unchanged).
inline bool tool_unsigned(const char* text, uint64_t max, uint64_t* value) {
  uint64_t x = 0;
  if (!*text) return false;
  for (const char* p = text; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    uint64_t digit = uint64_t(*p - '0');
    if (digit > max || x > (max - digit) / 10) return false;
    x = x * 10 + digit;
  }
  *value = x;
  return true;
}

// Whether any argument asks for the usage (--help or -h); if so it goes to standard output,
// for the caller to end with status 0.
inline bool tool_help(int argc, char** argv, const char* usage) {
  for (int i = 1; i < argc; i++)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(usage, stdout);
      return true;
    }
  return false;
}
