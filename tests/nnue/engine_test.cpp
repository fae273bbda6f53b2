// The engine binary: the network is applied with the settings, works from any directory by its
// built-in copy, and an unusable file ends the engine with the three error lines.
#include <gtest/gtest.h>

#include "support/test_files.h"
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "nnue_support.h"
#include "support/scratch_dir.h"

namespace {

struct EngineRun {
  std::string out;
  int status;
};

struct EngineDir : ScratchDir {
  const std::string& dir = path;
  void write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream f(dir + "/" + name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // Runs the engine inside the directory, which holds no network file of the default name.
  EngineRun run(const std::string& input) {
    {
      std::ofstream in(dir + "/in", std::ios::binary);
      in << input;
    }
    std::string command = "cd '" + dir + "' && '" + VANTELO_BINARY + "' < in > out 2>/dev/null";
    int rc = std::system(command.c_str());
    return {slurp(dir + "/out"), WIFEXITED(rc) ? WEXITSTATUS(rc) : -1};
  }
};

// The lines name what holds: the network inside the binary, and the README's section on
// networks (which must exist).
std::string error_lines(const std::string& name) {
  return "info string ERROR: The network file " + name +
         " was not loaded successfully.\n"
         "info string ERROR: The default net is built in: EvalFile vantelo.nnue selects it.\n"
         "info string ERROR: Other networks: see \"Network evaluation\" in the README.\n";
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The "eval" line for a position under a network (the built-in one by default):
// raw * 5 / 4 + 28.
std::string eval_line(const char* fen, const TestNet& net = builtin_test_net()) {
  TestPosition tp(fen);
  int raw = ref::evaluate(net.net, tp.get());
  return "NNUE evaluation: " + std::to_string(raw * 5 / 4 + 28) + "\n";
}

TEST(NnueEngine, BuiltInNetworkWorksFromAnyDirectory) {
  EngineDir d;
  const char* fen = "rnbqkb1r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  EngineRun r = d.run(std::string("isready\neval\nposition fen ") + fen + "\neval\nquit\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("readyok\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(eval_line(StartFEN)), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(eval_line(fen)), std::string::npos) << r.out;
  EXPECT_NE(eval_line(StartFEN), eval_line(fen));
}

// "eval" after another EvalFile shows the new network's value, not one computed from the
// accumulator of the network before: from byte rows to 16-bit rows and back.
TEST(NnueEngine, EvalAfterAnotherEvalFileUsesTheNewNetwork) {
  EngineDir d;
  NetGuard guard;
  const std::array<const TestNet*, 2> nets = byte_and_wide_nets();
  d.write("a.nnue", nets[0]->bytes);
  d.write("b.nnue", nets[1]->bytes);
  const char* fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10";
  ASSERT_NE(eval_line(fen, *nets[0]), eval_line(fen, *nets[1]));
  for (const char* order : {"ab", "ba"}) {
    std::string input = std::string("position fen ") + fen + "\n";
    std::string expected;
    for (const char* c = order; *c; c++) {
      std::string name = std::string(1, *c) + ".nnue";
      input += "setoption name EvalFile value " + name + "\nisready\neval\n";
      expected += eval_line(fen, *nets[*c - 'a']);
    }
    EngineRun r = d.run(input + "quit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    std::string shown;
    for (size_t at = 0; (at = r.out.find("NNUE evaluation: ", at)) != std::string::npos; at++)
      shown += r.out.substr(at, r.out.find('\n', at) + 1 - at);
    EXPECT_EQ(shown, expected) << order;
  }
}

struct FailureCase {
  const char* name;
  const char* input;  // %s stands for the file name given to EvalFile
  const char* file;
};

const FailureCase FailureCases[] = {
    {"missing file at isready", "setoption name EvalFile value %s\nisready\n", "missing.nnue"},
    {"missing file at ucinewgame", "setoption name EvalFile value %s\nucinewgame\n",
     "missing.nnue"},
    {"missing file at go", "setoption name EvalFile value %s\ngo depth 1\n", "missing.nnue"},
    {"classical mode still loads",
     "setoption name Use NNUE value Classical\nsetoption name EvalFile value %s\nisready\n",
     "missing.nnue"},
    {"directory", "setoption name EvalFile value %s\nisready\n", "sub"},
    {"wrong magic", "setoption name EvalFile value %s\nisready\n", "bad.nnue"},
    {"one byte long", "setoption name EvalFile value %s\nisready\n", "long.nnue"},
};

TEST(NnueEngine, UnusableFileEndsWithThreeLinesAndStatusOne) {
  EngineDir d;
  std::vector<uint8_t> bad = default_test_net().bytes;
  bad[0] ^= 1;
  d.write("bad.nnue", bad);
  std::vector<uint8_t> longer = default_test_net().bytes;
  longer.push_back(0);
  d.write("long.nnue", longer);
  ASSERT_EQ(mkdir((d.dir + "/sub").c_str(), 0700), 0);
  for (const FailureCase& c : FailureCases) {
    char input[512];
    std::snprintf(input, sizeof input, c.input, c.file);
    EngineRun r = d.run(std::string(input) + "quit\n");
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.out;
    EXPECT_TRUE(ends_with(r.out, error_lines(c.file))) << c.name << ": " << r.out;
    EXPECT_EQ(r.out.find("readyok"), std::string::npos) << c.name;
  }
  EXPECT_NE(slurp(VANTELO_SOURCE_DIR "/README.md").find("\n## Network evaluation\n"),
            std::string::npos);
}

// The option takes effect when the settings are applied: a bad name set and replaced before
// "isready" is never loaded, and the default name is not reloaded.
TEST(NnueEngine, EvalFileIsAppliedAtIsReady) {
  EngineDir d;
  EngineRun r = d.run(
      "setoption name EvalFile value missing.nnue\nsetoption name EvalFile value vantelo.nnue\n"
      "isready\nsetoption name EvalFile value vantelo.nnue\nisready\nquit\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
}

}  // namespace
