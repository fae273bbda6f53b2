// The tools that write files refuse an output that exists and is not a regular file (a
// device, a FIFO): they say so and end with status 1, and the output stays what it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "support/scratch_dir.h"
#include "support/tool_run.h"

namespace {

const char* const FIXTURE = "tests/training/data/fixture.vtg";

std::string tool(const char* name) { return tool_path(name); }

struct ToolRun {
  int status;
  std::string err;
};

// Runs a tool command; one that waits on a FIFO is ended after a minute.
ToolRun run_tool(const std::string& command, const ScratchDir& dir) {
  std::string log = dir.path + "/log";
  int rc = std::system(("timeout -k 5 60 " + command + " >/dev/null 2>" + log).c_str());
  std::ifstream in(log);
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1,
          std::string(std::istreambuf_iterator<char>(in), {})};
}

bool is_fifo(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

TEST(OutputFiles, ToolsRefuseTargetsThatAreNotRegularFiles) {
  for (const char* name : {"train", "nnue_make_net", "selfplay"})
    if (access(tool(name).c_str(), X_OK) != 0) GTEST_SKIP() << tool(name) << " is not built";
  ScratchDir dir;
  std::string fifo = dir.fifo("fifo");
  std::string net = dir.path + "/net.nnue";
  std::string train = tool("train") + " --data " + FIXTURE + " --epochs 1 --batch 512 --threads 2";
  const std::string commands[] = {
      train + " --out " + fifo,
      train + " --out " + net + " --checkpoint " + fifo,
      train + " --out " + net + " --best " + fifo,
      tool("nnue_make_net") + " default " + fifo,
      tool("nnue_make_net") + " random 1 plausible " + fifo,
      tool("selfplay") + " --out " + fifo + " --threads 1 --nodes 100 --games 1 --tb ''",
  };
  for (const std::string& command : commands) {
    ToolRun r = run_tool(command, dir);
    EXPECT_EQ(r.status, 1) << command << "\n" << r.err;
    EXPECT_NE(r.err.find("cannot write " + fifo + ": it exists and is not a regular file\n"),
              std::string::npos)
        << command << "\n"
        << r.err;
    EXPECT_TRUE(is_fifo(fifo)) << command;
  }
  EXPECT_EQ(access(net.c_str(), F_OK), -1) << "refused before any work";
}

}  // namespace
