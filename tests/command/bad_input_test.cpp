// End-to-end: the engine binary given hostile files, sizes, lines and input streams.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/engine_run.h"

namespace {

using namespace enginetest;

// A scratch directory removed with everything in it (one level of subdirectories).
struct ScratchDir {
  std::string path;
  ScratchDir() {
    char pattern[] = "/tmp/vantelo-bad-input-XXXXXX";
    path = mkdtemp(pattern) ? pattern : "";
  }
  ~ScratchDir() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
  std::string file(const std::string& name, const std::string& content) const {
    std::string p = path + "/" + name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::string fifo(const std::string& name) const {
    std::string p = path + "/" + name;
    EXPECT_EQ(mkfifo(p.c_str(), 0600), 0) << p;
    return p;
  }
};

TEST(BadInput, FifosAreFilesThatCannotBeOpened) {
  ScratchDir dir;
  std::string f = dir.fifo("f");
  mkdir((dir.path + "/tb").c_str(), 0700);
  dir.fifo("tb/KQvK.rtbw");
  dir.fifo("tb/KRvK.rtbz");
  dir.file("tb/KRvK.rtbw", std::string(16, '\0'));  // a valid size: registered
  EngineRun r = run_engine("setoption name BookFile value " + f +
                               "\nsetoption name TolvanePath value " + dir.path +
                               "/tb\nbench 16 1 1 " + f + " perft\nsetoption name EvalFile value " +
                               f + "\nisready\n",
                           "", "", 20);
  EXPECT_NE(r.out.find("info string Could not open " + f + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("info string Found 1 WDL, 0 DTM and 0 DTZ tablebase files.\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("Unable to open file " + f + "\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("info string ERROR: The network file " + f + " was not loaded"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.status, 1);
}

}  // namespace
