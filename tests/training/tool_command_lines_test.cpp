// The command lines of the tools: every tool shows its usage on --help and -h, a number
// given as an empty text is refused (never read as 0), and a network seed is a whole number.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "nnue/architecture.h"
#include "support/scratch_dir.h"
#include "support/test_files.h"
#include "support/tool_run.h"

namespace {

const char* const FIXTURE = "tests/training/data/fixture.vtg";

// The programs in build/tools.
std::vector<std::string> built_tools() {
  std::vector<std::string> names;
  std::string directory = tool_path("");
  if (DIR* d = opendir(directory.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string path = directory + e->d_name;
      struct stat st;
      if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0)
        names.push_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Each tool answers --help and -h with its usage on standard output and status 0, whatever
// else is on the command line, and does nothing else: it runs in an empty directory, so that a
// tool that took the option for a file name or ran its work would show it.
TEST(ToolCommandLines, EveryToolShowsItsUsageOnHelp) {
  std::vector<std::string> tools = built_tools();
  if (tools.empty()) GTEST_SKIP() << "no tools built in " << tool_path("");
  for (const char* expected : {"train", "selfplay", "nnue_make_net", "book_probe", "tb_probe"})
    EXPECT_NE(std::find(tools.begin(), tools.end(), expected), tools.end()) << expected;
  for (const std::string& name : tools) {
    for (const char* option : {"--help", "-h", "x --help"}) {
      ScratchDir dir;
      ScriptRun r =
          run_script("cd " + dir.path + " && timeout 20 " + tool_path(name) + " " + option, dir);
      EXPECT_EQ(r.status, 0) << name << " " << option << "\n" << r.err;
      EXPECT_EQ(r.out.rfind("usage: " + name + " ", 0), 0u) << name << " " << option << "\n"
                                                            << r.out;
      EXPECT_EQ(r.err, "") << name << " " << option;
    }
  }
}

// A number option given as '' is refused with the tool's usage status and message and no
// output, for every numeric option whose range holds 0 (where an empty text read as 0 would
// pass) and some whose range does not.
TEST(ToolCommandLines, EmptyNumbersAreRefused) {
  for (const char* name : {"train", "selfplay", "nnue_make_net"})
    if (access(tool_path(name).c_str(), X_OK) != 0)
      GTEST_SKIP() << tool_path(name) << " is not built";
  ScratchDir dir;
  std::string out = dir.path + "/out";
  std::string train = tool_path("train") + " --data " + FIXTURE + " --out " + out +
                      " --epochs 1 --batch 512 --threads 1 --max-positions 500";
  std::string selfplay = tool_path("selfplay") + " --out " + out +
                         " --games 1 --nodes 100 --threads 1 --tb ''";
  struct Case {
    std::string command, message;
    int status;
  } cases[] = {
      {train + " --seed ''", "train: bad value for --seed: \n", 1},
      {train + " --lambda ''", "train: bad value for --lambda: \n", 1},
      {train + " --validation ''", "train: bad value for --validation: \n", 1},
      {train + " --row-decay ''", "train: bad value for --row-decay: \n", 1},
      {train + " --max-positions ''", "train: bad value for --max-positions: \n", 1},
      {train + " --epochs ''", "train: bad value for --epochs: \n", 1},
      {train + " --lr ''", "train: bad value for --lr: \n", 1},
      {selfplay + " --skip-plies ''", "selfplay: bad value for --skip-plies:  (", 2},
      {selfplay + " --random-plies ''", "selfplay: bad value for --random-plies:  (", 2},
      {selfplay + " --seed ''", "selfplay: bad value for --seed:  (", 2},
      {selfplay + " --positions ''", "selfplay: bad value for --positions:  (", 2},
      {selfplay + " --seconds ''", "selfplay: bad value for --seconds:  (", 2},
      {selfplay + " --nodes ''", "selfplay: bad value for --nodes:  (", 2},
      {tool_path("nnue_make_net") + " random '' plausible " + out, "nnue_make_net: bad seed: \n",
       2},
  };
  for (const Case& c : cases) {
    ScriptRun r = run_script(c.command + "\n", dir);
    EXPECT_EQ(r.status, c.status) << c.command << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.command << "\n" << r.err;
    EXPECT_NE(r.err.find("usage: "), std::string::npos) << c.command << "\n" << r.err;
    EXPECT_NE(access(out.c_str(), F_OK), 0) << c.command << " wrote its output";
    unlink(out.c_str());
  }
}

// The trainer's counts are whole numbers and its seed is read exactly, as digits: a fraction
// would be cut off unseen, and through a double 2^53 + 1 would train 2^53's network.
TEST(ToolCommandLines, TrainCountsAndSeedsAreWholeNumbers) {
  if (access(tool_path("train").c_str(), X_OK) != 0)
    GTEST_SKIP() << tool_path("train") << " is not built";
  ScratchDir dir;
  std::string out = dir.path + "/out";
  std::string train = tool_path("train") + " --data " + FIXTURE +
                      " --epochs 1 --batch 512 --threads 1 --max-positions 500 --validation 0";
  for (const char* option :
       {"--epochs 1.5", "--batch 512.5", "--threads 1.5", "--max-positions 499.5", "--seed 1.5",
        "--seed 1e3", "--seed -1", "--seed ' 1'", "--seed 18446744073709551616"}) {
    ScriptRun r = run_script(train + " --out " + out + " " + option + "\n", dir);
    std::string name(option, std::strchr(option, ' '));
    EXPECT_EQ(r.status, 1) << option << "\n" << r.err;
    EXPECT_NE(r.err.find("train: bad value for " + name + ": "), std::string::npos)
        << option << "\n"
        << r.err;
    EXPECT_NE(access(out.c_str(), F_OK), 0) << option << " wrote its output";
    unlink(out.c_str());
  }
  const char* seeds[] = {"9007199254740992", "9007199254740993"};
  std::string nets[2];
  for (int i = 0; i < 2; i++) {
    std::string net = dir.path + "/net" + std::to_string(i) + ".nnue";
    ScriptRun r = run_script(train + " --out " + net + " --seed " + seeds[i] + "\n", dir);
    ASSERT_EQ(r.status, 0) << seeds[i] << "\n" << r.err;
    nets[i] = slurp(net);
    ASSERT_EQ(nets[i].size(), size_t(NNUE_FILE_SIZE)) << seeds[i];
  }
  EXPECT_NE(nets[0], nets[1]) << "two seeds trained one network";
}

// The measuring tools read their numbers with the tools' one reader: text, NaN, fractions and
// numbers out of range are refused at once (status 1, the usage, nothing measured) instead of
// being read as 0 or as nonsense. tb_probe refuses positions with castling rights, which the
// tables do not hold, and movetime_latency says why it cannot measure a missing engine.
TEST(ToolCommandLines, MeasuringToolsRefuseWhatTheyCannotUse) {
  for (const char* name : {"nnue_bench", "eval_bench", "tb_bench", "startup_time",
                           "movetime_latency", "tb_probe", "tt_bench", "book_probe"})
    if (access(tool_path(name).c_str(), X_OK) != 0)
      GTEST_SKIP() << tool_path(name) << " is not built";
  ScratchDir dir;
  const std::string engine = VANTELO_BINARY, net = "nets/vantelo-default.nnue";
  struct Case {
    std::string arguments, message;
    std::string out = "";  // all of standard output
  } cases[] = {
      {"nnue_bench " + net + " abc", "nnue_bench: bad value for games: abc ("},
      {"nnue_bench " + net + " 0", "nnue_bench: bad value for games: 0 ("},
      {"nnue_bench " + net + " 10 nan", "nnue_bench: bad value for plies per game: nan ("},
      {"nnue_bench " + net + " 10 2000", "nnue_bench: bad value for plies per game: 2000 ("},
      {"eval_bench abc", "eval_bench: bad value for rounds: abc ("},
      {"eval_bench 2 1.5", "eval_bench: bad value for plies: 1.5 ("},
      {"tb_bench " + dir.path + " two", "tb_bench: bad value for threads: two ("},
      {"tb_bench " + dir.path + " 2 nan", "tb_bench: bad value for positions: nan ("},
      {"startup_time " + engine + " abc", "startup_time: bad value for runs: abc ("},
      {"startup_time " + engine + " -nan", "startup_time: bad value for runs: -nan ("},
      {"tt_bench 1e3x", "tt_bench: bad value for megabytes: 1e3x ("},
      {"tt_bench 256 0", "tt_bench: bad value for max threads: 0 ("},
      {"tt_bench 256 4 1.5", "tt_bench: bad value for probes in millions: 1.5 ("},
      {"book_probe /nonexistent.bin --bench 1e3x", "book_probe: bad value for probes: 1e3x ("},
      {"movetime_latency /nonexistent/engine", "movetime_latency: cannot run /nonexistent/engine"},
      {"tb_probe " + dir.path + " '4k3/8/8/8/8/8/8/4K2R w K - 0 1'",
       "Not in the tablebases: the position has castling rights\n",
       "info string Found 0 WDL, 0 DTM and 0 DTZ tablebase files.\n"},
  };
  for (const Case& c : cases) {
    ScriptRun r = run_script(tool_path("") + c.arguments + "\n", dir);
    EXPECT_EQ(r.status, 1) << c.arguments << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.arguments;
  }
}

// The seed of a random network is a whole number from 0 to 2^64 - 1, read exactly; text, NaN,
// signs, fractions and larger numbers are refused with the usage (status 2) and write nothing.
TEST(ToolCommandLines, NetworkSeedIsAWholeNumber) {
  std::string bin = tool_path("nnue_make_net");
  if (access(bin.c_str(), X_OK) != 0) GTEST_SKIP() << bin << " is not built";
  ScratchDir dir;
  std::string net = dir.path + "/net.nnue";
  for (const char* seed : {"abc", "nan", "-1", "1x", "' 1'", "+1", "1.5", "1e3", "0x10",
                           "18446744073709551616", "99999999999999999999"}) {
    ScriptRun r = run_script(bin + " random " + seed + " plausible " + net + "\n", dir);
    EXPECT_EQ(r.status, 2) << seed << "\n" << r.err;
    EXPECT_NE(r.err.find("nnue_make_net: bad seed: "), std::string::npos) << seed << "\n" << r.err;
    EXPECT_NE(access(net.c_str(), F_OK), 0) << seed;
    unlink(net.c_str());
  }
  // The largest seeds differ in their last digit, which a double would not keep.
  std::string images[2];
  const char* seeds[] = {"18446744073709551615", "18446744073709551614"};
  for (int i = 0; i < 2; i++) {
    ScriptRun r = run_script(bin + " random " + seeds[i] + " plausible " + net + "\n", dir);
    EXPECT_EQ(r.status, 0) << seeds[i] << "\n" << r.err;
    images[i] = slurp(net);
    EXPECT_EQ(images[i].size(), size_t(NNUE_FILE_SIZE)) << seeds[i];
  }
  EXPECT_FALSE(images[0] == images[1]);
  ScriptRun zero = run_script(bin + " random 0 garbage " + net + "\n", dir);
  EXPECT_EQ(zero.status, 0) << zero.err;
}

}  // namespace
