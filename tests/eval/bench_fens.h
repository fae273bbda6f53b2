// The positions of the engine's built-in benchmark list (without their moves), for the
// evaluation tests and the evaluation benchmark.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "board/bench_positions.h"

namespace bench_fens_detail {

struct BenchLists {
  std::vector<std::string> standard;
  std::string chess960;  // the list's Chess960 position
};

inline const BenchLists& lists() {
  static const BenchLists l = [] {
    BenchLists out;
    bool chess960 = false;
    for (int i = 0; i < DefaultsCount; i++) {
      std::string line = Defaults[i];
      if (line.rfind("setoption", 0) == 0) {
        chess960 = line.find("value true") != std::string::npos;
        continue;
      }
      std::string fen = line.substr(0, line.find(" moves"));
      if (chess960)
        out.chess960 = fen;
      else
        out.standard.push_back(fen);
    }
    return out;
  }();
  return l;
}

}  // namespace bench_fens_detail

// The standard-chess positions of the list.
inline const std::vector<std::string>& bench_fens() { return bench_fens_detail::lists().standard; }
// The Chess960 position of the list.
inline const char* const BenchChess960Fen = bench_fens_detail::lists().chess960.c_str();
