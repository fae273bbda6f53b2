// The train tool run from the tests: its binary (built beside the engine) and one run's
// output and exit status.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/test_files.h"

inline std::string train_binary() {
  std::string engine = VANTELO_BINARY;
  return engine.substr(0, engine.rfind('/')) + "/tools/train";
}

// The output of a run, standard output and standard error together, and its exit status.
inline int run_logged(const std::string& command, std::string* log) {
  char name[] = "/tmp/vantelo-train-log-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return -1;
  close(fd);
  int status = std::system((command + " >" + name + " 2>&1").c_str());
  *log = slurp(name);
  unlink(name);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
