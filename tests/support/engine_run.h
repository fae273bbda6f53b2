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
  int status;  // exit status; 124 when the run had to be ended after `seconds`
};

// Runs the engine with the given arguments (fixed texts of the tests) and standard input. The
// input is a file unless `feeder` is given: then it is a shell command whose output is piped
// in (for input that arrives late or ends late). A hanging engine is ended after `seconds`.
inline EngineRun run_engine(const std::string& input, const std::string& args = "",
                            const std::string& feeder = "", int seconds = 600) {
  char dir[] = "/tmp/vantelo-transcript-XXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  std::string d = dir;
  {
    std::ofstream in(d + "/in", std::ios::binary);
    in << input;
  }
  std::string engine = "timeout -k 5 " + std::to_string(seconds) + " '" + VANTELO_BINARY + "' " +
                       args + " > " + d + "/out 2> " + d + "/err";
  std::string command = feeder.empty() ? engine + " < " + d + "/in"
                                       : "(" + feeder + ") | " + engine;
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
