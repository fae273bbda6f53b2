// Delayed settings applied by the command loop: table size, thread count, clearing.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "command/options.h"
#include "eval/evaluate.h"
#include "command/uci.h"
#include "search/thread.h"
#include "search/tt.h"

namespace {

struct PosDeleter {
  void operator()(Pos* p) const { pos_destroy(p); }
};

class DelayedSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    options_init();
    pos.reset(pos_create(215, 1000));
    command("isready");  // the defaults in force
  }
  void TearDown() override {
    options_init();
    command("isready");
  }
  std::string command(const std::string& line) {
    std::vector<char> text(line.begin(), line.end());
    text.push_back(0);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    uci_command(pos.get(), text.data());
    ::testing::internal::GetCapturedStderr();
    return ::testing::internal::GetCapturedStdout();
  }
  static bool entry_present(Key key) {
    bool found;
    tt_probe(key, &found);
    return found;
  }
  static void store_entry(Key key) {
    bool found;
    TTEntry* e = tt_probe(key, &found);
    tt_store(e, key, Value(10), false, BOUND_EXACT, Depth(5), make_move(SQ_E2, SQ_E4), Value(3));
    ASSERT_TRUE(entry_present(key));
  }
  std::unique_ptr<Pos, PosDeleter> pos;
  static constexpr Key SomeKey = 0x9F3A5C7E1B2D4F60ULL;
};

TEST_F(DelayedSettings, ThreadsAndHashWaitForIsready) {
  ASSERT_EQ(settings.ttSize, 16u);
  ASSERT_EQ(Threads.threadCount, 1);
  command("setoption name Threads value 3");
  command("setoption name hash value 4");
  EXPECT_EQ(Threads.threadCount, 1);
  EXPECT_EQ(settings.ttSize, 16u);
  EXPECT_EQ(TT.clusterCount, (16u << 20) / sizeof(TTCluster));

  EXPECT_EQ(command("isready"), "readyok\n");
  EXPECT_EQ(Threads.threadCount, 3);
  EXPECT_EQ(settings.numThreads, 3u);
  EXPECT_EQ(settings.ttSize, 4u);
  EXPECT_EQ(TT.clusterCount, (4u << 20) / sizeof(TTCluster));

  // Rejected values leave the requested settings alone.
  command("setoption name Threads value 0");
  command("setoption name Hash value 0");
  command("isready");
  EXPECT_EQ(Threads.threadCount, 3);
  EXPECT_EQ(settings.ttSize, 4u);
}

TEST_F(DelayedSettings, ClearHashAndNewGameClearTheTable) {
  store_entry(SomeKey);
  command("isready");  // nothing pending: the table stays
  EXPECT_TRUE(entry_present(SomeKey));
  command("setoption name Clear Hash");
  EXPECT_FALSE(entry_present(SomeKey));

  store_entry(SomeKey);
  command("ucinewgame");
  EXPECT_FALSE(entry_present(SomeKey));

  // Without a table in force (as before the first "isready") the button does nothing.
  store_entry(SomeKey);
  uint64_t saved = settings.ttSize;
  settings.ttSize = 0;
  command("setoption name Clear Hash");
  settings.ttSize = saved;
  EXPECT_TRUE(entry_present(SomeKey));
  delayedSettings.clearPending = 0;
}

// A size that cannot be mapped (2^30 MB is more address space than a process has) leaves the
// table in use, with its entries, and is reported once.
TEST_F(DelayedSettings, HashThatCannotBeAllocatedKeepsTheTable) {
  store_entry(SomeKey);
  delayedSettings.ttSize = 1ULL << 30;
  EXPECT_EQ(command("isready"),
            "info string Failed to allocate 1073741824MB for transposition table, keeping 16MB.\n"
            "readyok\n");
  EXPECT_EQ(settings.ttSize, 16u);
  EXPECT_EQ(TT.clusterCount, (16u << 20) / sizeof(TTCluster));
  EXPECT_TRUE(entry_present(SomeKey));
  EXPECT_EQ(command("isready"), "readyok\n");
  command("setoption name Hash value 2");
  EXPECT_EQ(command("isready"), "readyok\n");
  EXPECT_EQ(settings.ttSize, 2u);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VANTELO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VANTELO_SANITIZED 1
#endif
#endif

// Without a table in use (the first allocation), the largest of half, a quarter, ... of the
// request that can be mapped is taken. The address space is limited to make the request fail.
TEST_F(DelayedSettings, FirstTableFallsBackToASizeThatAllocates) {
#ifdef VANTELO_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve address space that a limit would take away";
#else
  tt_free();
  settings.ttSize = 0;
  long pages = 0;
  FILE* statm = fopen("/proc/self/statm", "r");
  ASSERT_NE(statm, nullptr);
  ASSERT_EQ(fscanf(statm, "%ld", &pages), 1);
  fclose(statm);
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  rlimit limit = saved;
  limit.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (600u << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
  delayedSettings.ttSize = 2048;
  std::string out = command("isready");
  setrlimit(RLIMIT_AS, &saved);
  EXPECT_EQ(out,
            "info string Failed to allocate 2048MB for transposition table, using 512MB.\n"
            "readyok\n");
  EXPECT_EQ(settings.ttSize, 512u);
  EXPECT_EQ(TT.clusterCount, (512u << 20) / sizeof(TTCluster));
  EXPECT_EQ(command("isready"), "readyok\n");
#endif
}

// The benchmark runs with its own sizes, but afterwards the table, the pool and every option
// are as the options say.
TEST_F(DelayedSettings, BenchLeavesTableAndPoolAsTheOptionsSay) {
  std::string out = command("bench 8 2 1 current perft");
  EXPECT_NE(out.find("e2e4: 1\n"), std::string::npos) << out;
  EXPECT_EQ(option_value(OPT_HASH), 16);
  EXPECT_EQ(option_value(OPT_THREADS), 1);
  EXPECT_EQ(settings.ttSize, 16u);
  EXPECT_EQ(TT.clusterCount, (16u << 20) / sizeof(TTCluster));
  EXPECT_EQ(Threads.threadCount, 1);

  // Sizes outside the options' ranges are brought into them for the run.
  for (const char* args : {"bench 0 0 1 current perft", "bench -5 -5 1 current perft",
                           "bench 99999999999 1 1 current perft"}) {
    out = command(args);
    EXPECT_NE(out.find("e2e4: 1\n"), std::string::npos) << args;
    EXPECT_EQ(settings.ttSize, 16u) << args;
    EXPECT_EQ(Threads.threadCount, 1) << args;
  }

  // A pending request is still pending after the run and applied at the next "isready".
  command("setoption name Threads value 3");
  command("bench 16 1 1 current perft");
  EXPECT_EQ(Threads.threadCount, 3);
  command("setoption name Hash value 4");
  command("isready");
  EXPECT_EQ(settings.ttSize, 4u);
  command("bench 16 2 1 current perft");
  EXPECT_EQ(settings.ttSize, 4u);
  EXPECT_EQ(Threads.threadCount, 3);
}

TEST_F(DelayedSettings, BenchLeavesEveryOptionAsBefore) {
  command("setoption name UCI_Chess960 value true");
  command("setoption name Use NNUE value Pure");
  command("isready");
  // The default list switches Chess960 off and on; the evaluation argument sets the mode.
  command("bench 16 1 1 default perft");
  EXPECT_EQ(option_value(OPT_CHESS960), 1);
  command("bench 16 1 1 current depth classical");
  EXPECT_EQ(useNNUE, EVAL_PURE);

  ScratchDir dir;
  std::string path = dir.file("positions",
                              "setoption name UCI_Chess960 value false\n"
                              "setoption name Contempt value -50\n"
                              "setoption name Hash value 2\n"
                              "setoption name Use NNUE value Classical\n"
                              "8/8/8/8/8/6k1/6p1/6K1 w - -\n");
  command("bench 16 1 1 " + path + " perft");
  EXPECT_EQ(option_value(OPT_CHESS960), 1);
  EXPECT_EQ(option_value(OPT_CONTEMPT), 24);
  EXPECT_EQ(option_value(OPT_HASH), 16);
  EXPECT_STREQ(option_string_value(OPT_USE_NNUE), "pure");
  EXPECT_EQ(useNNUE, EVAL_PURE);
  EXPECT_EQ(settings.ttSize, 16u);
  EXPECT_EQ(delayedSettings.ttSize, 16u);
  // Also when the file cannot be read.
  command("bench 8 2 1 /nonexistent/positions perft");
  EXPECT_EQ(settings.ttSize, 16u);
  EXPECT_EQ(Threads.threadCount, 1);
}

}  // namespace
