// The tools of the build run from tests: where they are, and a shell script's exit status and
// output.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/scratch_dir.h"
#include "support/test_files.h"

// build/tools/<name>, beside the engine.
inline std::string tool_path(const std::string& name) {
  std::string engine = VANTELO_BINARY;
  return engine.substr(0, engine.rfind('/')) + "/tools/" + name;
}

// A sanitizer's shadow memory does not fit under a limit of the address space.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool TOOL_RUN_SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool TOOL_RUN_SANITIZED = true;
#else
constexpr bool TOOL_RUN_SANITIZED = false;
#endif
#else
constexpr bool TOOL_RUN_SANITIZED = false;
#endif

// A shell line that keeps the commands after it within 4 GiB of address space, so that a tool
// that reads without end fails instead of taking the machine's memory.
inline std::string memory_limit() { return TOOL_RUN_SANITIZED ? "" : "ulimit -v 4194304\n"; }

struct ScriptRun {
  int status;  // the script's exit status; 124 when it had to be ended
  std::string out, err;
};

// Runs a bash script (from the checkout root, standard input empty) in the scratch
// directory's files script.sh, .out and .err; one that hangs (on a FIFO) is ended after two
// minutes.
inline ScriptRun run_script(const std::string& script, const ScratchDir& dir) {
  std::string file = dir.path + "/script.sh";
  std::ofstream(file) << script;
  int rc = std::system(
      ("timeout -k 5 120 bash " + file + " >" + file + ".out 2>" + file + ".err </dev/null")
          .c_str());
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(file + ".out"), slurp(file + ".err")};
}
