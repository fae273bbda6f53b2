// End-to-end: the engine binary given hostile files, sizes, lines and input streams.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "support/engine_run.h"
#include "support/scratch_dir.h"

namespace {

using namespace enginetest;


TEST(BadInput, FifosAreFilesThatCannotBeOpened) {
  ScratchDir dir;
  std::string f = dir.fifo("f");
  mkdir((dir.path + "/tb").c_str(), 0700);
  dir.fifo("tb/KQvK.rtbw");
  dir.fifo("tb/KRvK.rtbz");
  dir.file("tb/KRvK.rtbw", std::string(16, '\0'));  // a valid size: registered
  EngineRun r = run_engine(
      "setoption name BookFile value " + f + "\nsetoption name TolvanePath value " + dir.path +
          "/tb\nbench 16 1 1 " + f + " perft\nsetoption name EvalFile value " + f + "\nisready\n",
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

// The tools that take positions from their users refuse what "position fen" refuses.
TEST(BadInput, ToolsRefuseInvalidFens) {
  std::string bin = VANTELO_BINARY;
  std::string tools = bin.substr(0, bin.rfind('/')) + "/tools/";
  ScratchDir dir;
  std::string book = dir.file("one.bin", std::string(16, '\0'));
  struct Case {
    std::string command;
  } cases[] = {
      {tools + "tb_probe " + dir.path + " '8/8/8/8/8/8/8/8 w - - 0 1'"},
      {tools + "tb_probe " + dir.path + " '4k3/8/8/8/8/8/8/RK6 w Q - 0 1'"},
      {tools + "book_probe " + book + " '8/8/8/8/8/8/8/8 w - - 0 1'"},
      {tools + "book_probe " + book + " 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1'"},
  };
  for (const Case& c : cases) {
    std::string err = dir.path + "/err";
    int rc = std::system((c.command + " > /dev/null 2> " + err).c_str());
    std::string text = slurp(err);
    EXPECT_NE(text.find("Invalid FEN: "), std::string::npos) << c.command << ": " << text;
    EXPECT_EQ(text.find("runtime error"), std::string::npos) << text;
    EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 1) << c.command;
  }
}

// Position-file lines are used whole however long they are: a long move list and a long
// option value.
TEST(BadInput, BenchFileLinesOfAnyLength) {
  ScratchDir dir;
  std::string moves;
  for (int i = 0; i < 10; i++) moves += " g1f3 g8f6 f3g1 f6g8";
  std::string longName = dir.path + "/" + std::string(200, 'b') + ".bin";
  std::string file =
      dir.file("positions", "setoption name BookFile value " + longName + "\n" +
                                "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 moves" +
                                moves + " e2e4 e7e5 d1h5\n");
  EngineRun r = run_engine("bench 16 1 1 " + file +
                           " perft\nposition startpos moves e2e4 e7e5 d1h5\nperft 1\n");
  EXPECT_NE(r.out.find("info string Could not open " + longName + "\n"), std::string::npos)
      << r.out;
  size_t first = r.err.find("Nodes searched  : ");
  size_t second = r.err.find("Nodes searched  : ", first + 1);
  ASSERT_NE(second, std::string::npos) << r.err;
  EXPECT_EQ(r.err.substr(first, r.err.find('\n', first) - first),
            r.err.substr(second, r.err.find('\n', second) - second));
  EXPECT_EQ(r.status, 0);
}

// Words for numbers and limits that set no limit would make a run without end (bench reads
// no "stop"): such runs are refused with a message, and the engine goes on reading.
TEST(BadInput, BenchRefusesArgumentsThatGiveNoEnd) {
  const std::pair<const char*, const char*> refused[] = {
      {"bench 16 1 0", "the limit must be 1 or more, not 0"},
      {"bench 16 1 -3 default nodes", "the limit must be 1 or more, not -3"},
      {"bench 16 1 0 default time", "the limit must be 1 or more, not 0"},
      {"bench 16 1 0 default mate", "the limit must be 1 or more, not 0"},
      {"bench abc def ghi", "the table size must be a number, not \"abc\""},
      {"bench 16 two", "the thread count must be a number, not \"two\""},
      {"bench 16 1 12abc", "the limit must be a number, not \"12abc\""},
  };
  for (const auto& [command, message] : refused) {
    EngineRun r = run_engine(std::string(command) + "\nisready\nquit\n", "", "", 60);
    EXPECT_EQ(r.status, 0) << command;
    EXPECT_NE(r.err.find(std::string("bench: ") + message + "\n"), std::string::npos)
        << command << "\n"
        << r.err;
    EXPECT_EQ(r.err.find("Position: "), std::string::npos) << command;
    EXPECT_NE(r.out.find("readyok"), std::string::npos) << command;
  }
  // A mate limit on a position without such a mate ends too (at a depth beyond the mate's
  // length); one with the mate ends at the mate. Perft depths below 1 still count as 1.
  EngineRun r = run_engine(
      "position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1 moves a1a2\nbench 16 1 1 current mate\n"
      "position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1\nbench 16 1 1 current mate\n"
      "bench 16 1 0 current perft\nquit\n",
      "", "", 120);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_lines_with(r.out, "bestmove "), 2) << r.out;
  EXPECT_NE(r.out.find("score mate 1 "), std::string::npos) << r.out;
  EXPECT_EQ(count_lines_with(r.err, "Nodes searched  : "), 3) << r.err;
}

// The latency tool refuses a move time that sets no limit, and words for numbers, at once.
TEST(BadInput, MovetimeLatencyRefusesArgumentsThatGiveNoEnd) {
  std::string engine = VANTELO_BINARY;
  std::string tool = engine.substr(0, engine.rfind('/')) + "/tools/movetime_latency";
  if (access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << tool << " is not built";
  ScratchDir dir;
  for (const char* args : {"0 2", "-5 2", "abc", "100 0", "100 2 nan"}) {
    std::string log = dir.path + "/log";
    int rc = std::system(
        ("timeout -k 5 60 '" + tool + "' '" + engine + "' " + args + " >/dev/null 2>" + log)
            .c_str());
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 1) << args;
    EXPECT_NE(text.find("movetime_latency: bad value for "), std::string::npos) << args << text;
  }
}

// Ten thousand directories in TolvanePath: each is looked at once, so "setoption" and
// "isready" answer at once (probing every table name in every directory took half a minute;
// the run is ended after 20 seconds).
TEST(BadInput, TolvanePathWithManyDirectories) {
  ScratchDir dir;
  mkdir((dir.path + "/tb").c_str(), 0700);
  dir.file("tb/KRvK.rtbw", std::string(16, '\0'));
  std::string path;
  for (int i = 0; i < 10000; i++) path += dir.path + "/missing" + std::to_string(i) + ":";
  path += dir.path + "/tb";
  EngineRun r = run_engine("setoption name TolvanePath value " + path + "\nisready\n", "", "", 20);
  EXPECT_EQ(r.out.find("info string Found 1 WDL, 0 DTM and 0 DTZ tablebase files.\n"),
            r.out.find('\n') + 1)
      << r.out.substr(0, 300);
  EXPECT_NE(r.out.find("readyok\n"), std::string::npos);
  EXPECT_EQ(r.status, 0);
}

// A search given on the command line that would not end by itself listens to standard input:
// "stop" and "quit" end it, and so does the end of the input. (A hanging run is ended after
// 20 seconds.)
TEST(BadInput, CommandLineInfiniteSearchReadsStop) {
  // Keeps the input open with empty lines until the engine has gone.
  const std::string KeepOpen = "; while sleep 0.2; do echo || break; done";
  struct Case {
    const char* args;
    std::string input, feeder;
    const char* searched = "";  // a line the search reached before the stop
  } cases[] = {
      {"go infinite", "", ""},
      {"go ponder", "", ""},
      {"go", "", ""},  // no limit either
      // The thread-sanitizer build takes more than a second to start (loading the network).
      {"go infinite", "", "sleep 3; echo stop" + KeepOpen, "info depth 5 "},
      {"go ponder", "", "sleep 1; printf '  quit \\n'" + KeepOpen},
      {"go infinite", "", "sleep 1; printf 'stop\\r\\n'" + KeepOpen},  // a CR LF line end
      {"go infinite", "isready\nuci\nstop\n", ""},
      {"go ponder depth 3", "", "sleep 1; echo ponderhit" + KeepOpen},  // then it may end
  };
  for (const Case& c : cases) {
    EngineRun r = run_engine(c.input, c.args, c.feeder, 20);
    EXPECT_EQ(count_lines_with(r.out, "bestmove "), 1) << c.args << " / " << c.feeder;
    EXPECT_EQ(r.out.find("readyok"), std::string::npos);  // only search commands are read
    EXPECT_NE(r.out.find(c.searched), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0) << c.args << " / " << c.feeder;
  }
  // A search that ends by itself is not cut short by the end of the input.
  EngineRun r = run_engine("", "go depth 6");
  EXPECT_EQ(count_lines_with(r.out, "bestmove "), 1) << r.out;
  EXPECT_EQ(count_lines_with(r.out, "info depth 6 "), 1) << r.out;
  EXPECT_EQ(r.status, 0);
  // Nor can anyone stop a mate search that finds no such mate: it ends, as in bench, ten plies
  // beyond the mate's length (the initial position has no mate in 2).
  r = run_engine("", "go mate 2", "", 20);
  EXPECT_EQ(count_lines_with(r.out, "bestmove "), 1) << r.out.substr(0, 300);
  EXPECT_EQ(count_lines_with(r.out, "info depth 14 "), 1) << r.out;
  EXPECT_EQ(count_lines_with(r.out, "info depth 15 "), 0) << r.out;
  EXPECT_EQ(r.status, 0);
}

}  // namespace
