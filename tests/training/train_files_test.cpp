// The files of a training run: the outputs are never one of the inputs or one another, they
// are written through symbolic links, and the inputs are read only as far as they can be game
// records: a device or an endless stream is refused, a game cut off by a writer that stopped is
// dropped wherever it lies, and damage is named before anything is replayed.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "nnue/architecture.h"
#include "support/scratch_dir.h"
#include "support/test_files.h"
#include "support/tool_run.h"
#include "training/records.h"

namespace {

const char* const FIXTURE = "tests/training/data/fixture.vtg";
const char* const QUICK = " --epochs 1 --batch 512 --threads 2";
const std::string NOT_RECORDS = ": not a file of game records (it does not start with \"VTG1\")";

std::set<std::string> names_in(const std::string& directory) {
  std::set<std::string> names;
  if (DIR* d = opendir(directory.c_str())) {
    while (dirent* e = readdir(d)) names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

bool is_link(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

RecordCount count_of(const std::string& path) {
  RecordSource s;
  std::string error;
  EXPECT_TRUE(record_source_open(path.c_str(), &s, &error)) << error;
  RecordCount c;
  record_count(s, &c);
  return c;
}

// The offsets at which the games of the fixture start, and its size.
std::vector<size_t> game_starts(const std::string& bytes) {
  std::vector<size_t> starts;
  for (size_t at = 0; at + 8 <= bytes.size();) {
    starts.push_back(at);
    size_t fen = uint8_t(bytes[at + 4]);
    at += 8 + fen + 4 * (uint8_t(bytes[at + 6 + fen]) | uint8_t(bytes[at + 7 + fen]) << 8);
  }
  return starts;
}

#define NEEDS_TOOLS(...)                            \
  for (const char* name : {__VA_ARGS__})            \
    if (access(tool_path(name).c_str(), X_OK) != 0) \
  GTEST_SKIP() << tool_path(name) << " is not built"

// An output that is an input, or another output, under any name: refused with status 1 before
// anything is written (the records, the network and the other files stay as they were).
TEST(TrainFiles, OutputsThatAreAnInputOrAnotherOutputAreRefused) {
  NEEDS_TOOLS("train", "nnue_make_net");
  ScratchDir dir;
  std::string d = dir.path + "/files";
  ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
  std::string fixture = slurp(FIXTURE);
  std::string games = dir.file("files/games.vtg", fixture);
  dir.file("files/other.tmp", fixture);
  ASSERT_EQ(link(games.c_str(), (d + "/hard.vtg").c_str()), 0);
  ASSERT_EQ(symlink("games.vtg", (d + "/soft.vtg").c_str()), 0);
  ASSERT_EQ(mkdir((d + "/sub").c_str(), 0700), 0);
  ASSERT_EQ(symlink(d.c_str(), (d + "/here").c_str()), 0);
  ASSERT_EQ(symlink("net.nnue", (d + "/to-net").c_str()), 0);  // net.nnue is not there yet
  std::string train = tool_path("train") + QUICK;
  ScriptRun made = run_script(tool_path("nnue_make_net") + " default " + d + "/init.nnue\n" +
                                  train + " --data " + games + " --out " + d +
                                  "/start.nnue --checkpoint " + d + "/model.ckpt\n",
                              dir);
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_EQ(unlink((d + "/start.nnue").c_str()), 0);
  std::string init = slurp(d + "/init.nnue"), checkpoint = slurp(d + "/model.ckpt");
  std::set<std::string> before = names_in(d);

  std::string data = " --data " + games;
  struct Case {
    std::string args, message;
  } cases[] = {
      {data + " --out " + games, "--out " + games + " would overwrite --data " + games},
      {data + " --out " + d + "/./games.vtg", "would overwrite --data"},
      {data + " --out " + d + "/hard.vtg", "would overwrite --data"},
      {data + " --out " + d + "/soft.vtg", "would overwrite --data"},
      {data + " --out " + d + "/net.nnue --csv " + d + "/sub/../games.vtg", "would overwrite"},
      {" --data " + d + "/other.tmp --out " + d + "/other",
       "the temporary file of --out " + d + "/other"},
      {data + " --init " + d + "/init.nnue --out " + d + "/init.nnue", "overwrite --init"},
      {data + " --resume " + d + "/model.ckpt --out " + d + "/model.ckpt", "overwrite --resume"},
      {" --data - --out " + games + " < " + games, "would overwrite --data -"},
      {data + " --out " + d + "/net.nnue --checkpoint " + d + "/net.nnue", "are the same file"},
      {data + " --out " + d + "/net.nnue --csv " + d + "/here/net.nnue", "are the same file"},
      {data + " --out " + d + "/net.nnue --plot " + d + "/sub/../net.nnue", "are the same file"},
      {data + " --out " + d + "/to-net --best " + d + "/net.nnue", "are the same file"},
      {data + " --out " + d + "/net.nnue --best " + d + "/best --plot " + d + "/best",
       "are the same file"},
      {data + " --out " + d + "/net.nnue --csv " + d + "/net.nnue.tmp",
       "the temporary file of --out"},
  };
  for (const Case& c : cases) {
    ScriptRun r = run_script(train + c.args + "\n", dir);
    EXPECT_EQ(r.status, 1) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_TRUE(names_in(d) == before) << c.args << ": a file was written";
    EXPECT_TRUE(slurp(games) == fixture) << c.args;
    EXPECT_TRUE(slurp(d + "/init.nnue") == init) << c.args;
    EXPECT_TRUE(slurp(d + "/model.ckpt") == checkpoint) << c.args;
  }
  // Resuming from the checkpoint that the run goes on writing is the way to continue a run:
  // the second epoch of the run is added to it.
  ScriptRun resumed = run_script(train + data + " --out " + d + "/net.nnue --resume " + d +
                                     "/model.ckpt --checkpoint " + d + "/model.ckpt --epochs 2\n",
                                 dir);
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_GT(slurp(d + "/model.ckpt").size(), checkpoint.size());
}

// An output that is a symbolic link stays one: the file it names gets the content, whether it
// is there already or not, through a chain of links too, and no temporary file is left.
TEST(TrainFiles, OutputsThroughSymbolicLinksWriteTheFilesTheyName) {
  NEEDS_TOOLS("train");
  ScratchDir dir;
  std::string real = dir.path + "/real", links = dir.path + "/links";
  ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(links.c_str(), 0700), 0);
  dir.file("real/net.nnue", "old network");
  dir.file("real/loss.csv", "old lines");
  struct Link {
    const char* option;
    const char* name;    // in links/
    const char* target;  // as the link says it
    const char* file;    // in real/
  } outputs[] = {
      {"--out", "net", "../real/net.nnue", "net.nnue"},
      {"--checkpoint", "model", "", "model.ckpt"},  // absolute, not there yet
      {"--best", "best", "best-chain", "best.nnue"},
      {"--csv", "loss.csv", "../real/loss.csv", "loss.csv"},
      {"--plot", "loss.svg", "../real/loss.svg", "loss.svg"},
  };
  std::string args;
  for (const Link& l : outputs) {
    std::string name = links + "/" + l.name, target = *l.target ? l.target : real + "/" + l.file;
    ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
    args += std::string(" ") + l.option + " " + name;
  }
  ASSERT_EQ(symlink("../real/best.nnue", (links + "/best-chain").c_str()), 0);
  ScriptRun r = run_script(tool_path("train") + " --data " + FIXTURE + QUICK + args + "\n", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const Link& l : outputs) {
    EXPECT_TRUE(is_link(links + "/" + l.name)) << l.option << " was replaced by a plain file";
    std::string content = slurp(real + "/" + l.file);
    EXPECT_GT(content.size(), 100u) << l.option;
  }
  EXPECT_EQ(slurp(real + "/net.nnue").size(), size_t(NNUE_FILE_SIZE));
  EXPECT_EQ(slurp(real + "/loss.csv").rfind("epoch,lr,", 0), 0u);
  EXPECT_NE(slurp(real + "/loss.svg").find("</svg>"), std::string::npos);
  std::set<std::string> written = names_in(real);
  for (const std::set<std::string>& names : {written, names_in(links)})
    for (const std::string& name : names)
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name << " was left behind";
}

// A writer that stopped inside a game (SIGKILL, a full disk) leaves it cut off; a run that
// appended to the same file afterwards put whole games after it. Wherever the cut falls, the
// reader drops that game with a warning and reads the whole games before and after it.
TEST(TrainFiles, GamesCutOffAnywhereAreDroppedAndTheOthersKept) {
  std::string fixture = slurp(FIXTURE);
  ASSERT_FALSE(fixture.empty()) << FIXTURE;
  std::vector<size_t> starts = game_starts(fixture);
  ASSERT_GT(starts.size(), 5u);
  size_t first = starts[1];  // the first game's bytes
  size_t fen = uint8_t(fixture[4]);
  RecordCount whole = count_of(FIXTURE);
  std::string one = fixture.substr(0, first);
  ScratchDir dir;
  RecordCount single = count_of(dir.file("one", one));
  struct Case {
    const char* where;
    size_t kept;  // bytes of the cut-off game
  } cases[] = {
      {"in the magic", 2},       {"in the FEN", 10},          {"in the result", 5 + fen},
      {"in the plies", 7 + fen}, {"in the moves", first - 6}, {"in the last score", first - 1},
  };
  for (const Case& c : cases) {
    // Two whole games, the cut one, then the whole fixture appended.
    std::string path = dir.file("cut", one + one + one.substr(0, c.kept) + fixture);
    RecordCount count = count_of(path);
    EXPECT_EQ(count.games, 2 + whole.games) << c.where;
    EXPECT_EQ(count.positions, 2 * single.positions + whole.positions) << c.where;
    EXPECT_EQ(count.damage, "") << c.where;
    RecordReadReport report;
    std::string error;
    uint64_t visited = 0;
    EXPECT_TRUE(record_read(
        path.c_str(), [&](Pos*, int, int) { visited++; }, &error, 0, &report))
        << c.where << ": " << error;
    EXPECT_EQ(visited, count.positions) << c.where;
    EXPECT_EQ(report.games, count.games) << c.where;
    EXPECT_EQ(report.warning, path + ": game 3 (at byte " + std::to_string(2 * first) +
                                  ") is cut off after " + std::to_string(c.kept) +
                                  " bytes, where another game starts; that game is dropped")
        << c.where;
  }
  // Two runs stopped on the same file, the second also at its end: both games are named.
  std::string twice = dir.file("twice", one + one.substr(0, 40) + one + one.substr(0, 30));
  RecordReadReport report;
  std::string error;
  EXPECT_TRUE(record_read(
      twice.c_str(), [](Pos*, int, int) {}, &error, 0, &report))
      << error;
  EXPECT_EQ(report.games, 2u);
  EXPECT_NE(report.warning.find("game 2 (at byte " + std::to_string(first) + ") is cut off"),
            std::string::npos)
      << report.warning;
  EXPECT_NE(report.warning.find("\n" + twice + ": the data ends inside game 4 (30 bytes)"),
            std::string::npos)
      << report.warning;
}

// The same through the command line, over several files: the cut last game of the first file
// and a cut game in the middle of the second are dropped, each with a warning, and the run
// trains on all the other games.
TEST(TrainFiles, TrainingKeepsTheWholeGamesOfCutFiles) {
  NEEDS_TOOLS("train");
  ScratchDir dir;
  std::string fixture = slurp(FIXTURE);
  std::vector<size_t> starts = game_starts(fixture);
  ASSERT_GT(starts.size(), 5u);
  size_t third = starts[3], cut = (starts[3] + starts[4]) / 2;
  std::string tail = dir.file("tail.vtg", fixture + fixture.substr(0, 100));
  std::string middle = dir.file("middle.vtg", fixture.substr(0, cut) + fixture);
  RecordCount whole = count_of(FIXTURE),
              before = count_of(dir.file("three", fixture.substr(0, third)));
  ScriptRun r = run_script(tool_path("train") + " --data " + tail + " --data " + middle +
                               " --out " + dir.path + "/net.nnue" + QUICK + "\n",
                           dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: " + tail + ": the data ends inside game " +
                       std::to_string(whole.games + 1) + " (100 bytes); that game is dropped"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("warning: " + middle + ": game 4 (at byte " + std::to_string(third) +
                       ") is cut off after " + std::to_string(cut - third) + " bytes"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.rfind(std::to_string(2 * whole.positions + before.positions) + " positions", 0),
            0u)
      << r.out;
}

// Damage that is no cut-off game (bytes that are no game) ends the run with status 1 before
// any file is replayed, naming the file, the game and the byte where it starts; so does a file
// that does not start as game records do.
TEST(TrainFiles, DamageIsNamedBeforeAnythingIsRead) {
  NEEDS_TOOLS("train");
  ScratchDir dir;
  std::string fixture = slurp(FIXTURE);
  std::string broken = dir.file("broken.vtg", fixture + "garbage\n" + fixture);
  std::string foreign = dir.file("foreign.vtg", "hello\n" + fixture);
  RecordCount whole = count_of(FIXTURE);
  struct Case {
    std::string file, message;
  } cases[] = {
      {broken, broken + ": game " + std::to_string(whole.games + 1) +
                   ": bad magic (the game starts at byte " + std::to_string(fixture.size()) + ")"},
      {foreign, foreign + NOT_RECORDS},
  };
  for (const Case& c : cases) {
    ScriptRun r = run_script(tool_path("train") + " --data " + FIXTURE + " --data " + c.file +
                                 " --data " + FIXTURE + " --out " + dir.path + "/net.nnue" + QUICK +
                                 "\n",
                             dir);
    EXPECT_EQ(r.status, 1) << c.file;
    EXPECT_NE(r.err.find("train: " + c.message + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("reading "), std::string::npos) << "a file was replayed first\n" << r.err;
    EXPECT_NE(access((dir.path + "/net.nnue").c_str(), F_OK), 0);
  }
}

// Inputs that never end or are no game records at all: a device is refused without being
// read, a stream as soon as its bytes cannot be game records (the writer then finds its
// reader gone). A FIFO is read like a pipe.
TEST(TrainFiles, EndlessAndForeignInputsAreRefused) {
  NEEDS_TOOLS("train");
  ScratchDir dir;
  std::string train = tool_path("train") + " --out " + dir.path + "/net.nnue" + QUICK;
  std::string fifo = dir.fifo("fifo");
  std::string zeros = "head -c 67108864 /dev/zero";  // 64 MiB: more than a pipe holds
  std::string fixture = slurp(FIXTURE);
  RecordCount whole = count_of(FIXTURE);
  struct Case {
    std::string writer;  // a command whose output the run reads: cut off once refused
    std::string data, message;
  } cases[] = {
      {"", "/dev/zero", "cannot read /dev/zero: it is a character device"},
      {"", "- < /dev/zero", "cannot read standard input: it is a character device"},
      {"", dir.path, "cannot read " + dir.path + ": it is a directory"},
      {zeros + " |", "-", "standard input" + NOT_RECORDS},
      {"yes | head -c 67108864 |", "-", "standard input" + NOT_RECORDS},
      {"cat " + std::string(FIXTURE) + " - < /dev/zero |", "-",
       "standard input: game " + std::to_string(whole.games + 1) +
           ": bad magic (the game starts at byte " + std::to_string(fixture.size()) + ")"},
      {zeros + " > " + fifo + " &", fifo, fifo + NOT_RECORDS},
  };
  for (const Case& c : cases) {
    std::string script = memory_limit() + c.writer + " " + train + " --data " + c.data + "\n";
    // The status of the writer: the one before the last of the pipeline, or that of the job
    // in the background; then the run's.
    if (!c.writer.empty() && c.writer.back() == '|')
      script += "rc=(\"${PIPESTATUS[@]}\"); echo \"writer ${rc[-2]}\" >&2; exit ${rc[-1]}\n";
    else if (!c.writer.empty() && c.writer.back() == '&')
      script += "rc=$?; wait $!; echo \"writer $?\" >&2; exit $rc\n";
    ScriptRun r = run_script(script, dir);
    EXPECT_EQ(r.status, 1) << script << r.err;
    EXPECT_NE(r.err.find("train: " + c.message + "\n"), std::string::npos) << script << r.err;
    if (!c.writer.empty()) {
      EXPECT_EQ(r.err.find("writer 0\n"), std::string::npos)
          << script << "the whole stream was read\n"
          << r.err;
    }
  }
  ScriptRun r = run_script("cat " + std::string(FIXTURE) + " > " + fifo + " &\n" + train +
                               " --data " + fifo + "\n",
                           dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind(std::to_string(count_of(FIXTURE).positions) + " positions", 0), 0u)
      << r.out;
}

}  // namespace
