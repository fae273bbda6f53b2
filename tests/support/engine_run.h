// The engine binary run once with a whole standard input, and helpers to read its output.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/test_files.h"

namespace enginetest {

struct EngineRun {
  std::string out, err;
  int status;
};

// Runs the engine with the given arguments and standard input; the arguments are fixed texts
// of the tests.
inline EngineRun run_engine(const std::string& input, const std::string& args = "") {
  char dir[] = "/tmp/vantelo-transcript-XXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  std::string d = dir;
  {
    std::ofstream in(d + "/in", std::ios::binary);
    in << input;
  }
  std::string command = std::string("'") + VANTELO_BINARY + "' " + args + " < " + d + "/in > " + d +
                        "/out 2> " + d + "/err";
  int rc = std::system(command.c_str());
  EngineRun r{slurp(d + "/out"), slurp(d + "/err"), WIFEXITED(rc) ? WEXITSTATUS(rc) : -1};
  std::remove((d + "/in").c_str());
  std::remove((d + "/out").c_str());
  std::remove((d + "/err").c_str());
  rmdir(dir);
  return r;
}

inline int count_lines_with(const std::string& text, const std::string& part) {
  int n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) n += line.find(part) != std::string::npos;
  return n;
}

}  // namespace enginetest
