// Small file helpers for tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

// The whole content of a file (empty if it cannot be read).
inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
