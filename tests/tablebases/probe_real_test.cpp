// WDL and DTZ probes of the real table files: spot checks with known results.
#include <algorithm>

#include "tb_support.h"

namespace {

class RealTables : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_REAL_TABLES();
    tb_init_quiet(RealTbDir);
  }
};

struct Spot {
  const char* fen;
  int wdl, wdlSuccess;
  int dtz, dtzSuccess;
};

TEST_F(RealTables, SpotChecks) {
  const Spot cases[] = {
      // Bare kings: answered without a table.
      {"8/8/8/4k3/8/8/8/4K3 w - - 0 1", 0, 1, 0, 1},
      // Black is mated.
      {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", -2, 1, -1, 1},
      // Black is stalemated.
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 0, 1, 0, 1},
      // White mates in one with a quiet queen move.
      {"7k/8/6K1/8/8/8/8/5Q2 w - - 0 1", 2, 1, 1, 1},
      // A capture of the rook wins: success 2, DTZ 1.
      {"8/8/8/8/3k4/8/3r4/K2Q4 w - - 0 1", 2, 2, 1, 2},
      // A lone knight cannot mate.
      {"8/8/8/4k3/8/8/8/3NK3 w - - 0 1", 0, 1, 0, 1},
      // Black can take the unprotected queen: a draw by capture.
      {"8/8/8/8/8/8/3kQ3/7K b - - 0 1", 0, 1, 0, 1},
      // The rook is attacked twice and defended once: taking it wins.
      {"8/8/8/8/8/2k5/1r6/KQ6 w - - 0 1", 2, 2, 1, 2},
      // KPvK: the rook pawn with the defending king in front is a draw.
      {"k7/8/8/8/8/8/P7/K7 w - - 0 1", 0, 1, 0, 1},
      // KPvK: a won pawn ending where the pawn move keeps the win.
      {"8/8/8/8/8/4k3/4P3/4K3 b - - 0 1", 0, 1, 0, 1},
      {"8/8/8/8/4K3/8/4P3/6k1 w - - 0 1", 2, 1, 1, 1},
      // Only the en passant capture saves Black: without the right the position is lost.
      {"6k1/8/8/8/Pp6/8/8/1K6 b - a3 0 1", 0, 2, 0, 2},
      {"6k1/8/8/8/Pp6/8/8/1K6 b - - 0 1", -2, 1, -1, 1},
      // The en passant capture wins at once.
      {"k7/8/8/8/Pp6/8/8/6K1 b - a3 0 1", 2, 2, 1, 2},
      // A pawn on the last rank has no index: the probe fails instead of reading astray.
      {"P7/8/8/8/8/8/8/K1k5 w - - 0 1", 0, 0, 0, 0},
  };
  for (const Spot& c : cases) {
    TestPosition p(c.fen);
    int s1, s2;
    int wdl = TB_probe_wdl(p.get(), &s1);
    int dtz = TB_probe_dtz(p.get(), &s2);
    EXPECT_EQ(wdl, c.wdl) << c.fen;
    EXPECT_EQ(s1, c.wdlSuccess) << c.fen;
    EXPECT_EQ(dtz, c.dtz) << c.fen;
    EXPECT_EQ(s2, c.dtzSuccess) << c.fen;
    EXPECT_EQ(p.fen(), std::string(c.fen)) << "the probe must leave the position unchanged";
  }
}

}  // namespace

#include <thread>

namespace {

// Several threads probe at once while the tables are mapped lazily; the answers must equal
// those of one thread.
TEST(TablebaseThreads, ConcurrentProbesWhileLoading) {
  REQUIRE_REAL_TABLES();
  tb_init_quiet(RealTbDir);
  const char* mats[][2] = {{"KQ", "KR"},  {"KR", "KB"}, {"KP", "KP"}, {"KBN", "K"},
                           {"KRP", "KR"}, {"KR", "KP"}, {"KQ", "KN"}, {"KBP", "KB"}};
  std::vector<std::string> fens;
  Rng rng(42);
  for (int i = 0; i < 400; i++) {
    const auto& m = mats[i % 8];
    fens.push_back(random_fen(rng, m[0], m[1]));
  }
  std::vector<int> expected(fens.size() * 2);
  TestPosition p;
  for (size_t i = 0; i < fens.size(); i++) {
    p.set(fens[i]);
    int s;
    expected[2 * i] = TB_probe_wdl(p.get(), &s) * 2 + (s != 0);
    expected[2 * i + 1] = TB_probe_dtz(p.get(), &s) * 2 + (s != 0);
  }
  TB_release();  // back to nothing mapped: the threads race to load

  const int threads = 4;
  std::vector<std::vector<int>> got(threads, std::vector<int>(expected.size()));
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++)
    pool.emplace_back([&, t] {
      TestPosition tp;
      // Each thread walks the list from another starting point.
      for (size_t k = 0; k < fens.size(); k++) {
        size_t i = (k + size_t(t) * 97) % fens.size();
        tp.set(fens[i]);
        int s;
        got[t][2 * i] = TB_probe_wdl(tp.get(), &s) * 2 + (s != 0);
        got[t][2 * i + 1] = TB_probe_dtz(tp.get(), &s) * 2 + (s != 0);
      }
    });
  for (auto& th : pool) th.join();
  for (int t = 0; t < threads; t++) EXPECT_EQ(got[t], expected) << "thread " << t;
  TB_init("");
}

}  // namespace

namespace {

// KRvK stores White to move only: with Black to move the table answers "other side" and
// the DTZ comes from one ply of search over Black's moves, each probed again.
TEST_F(RealTables, DtzOfTheSideTheFileDoesNotStore) {
  TestPosition p("8/8/8/2k5/8/8/8/3RK3 b - - 0 1");
  int s = 1;
  probe_dtz_table(p.get(), -2, &s);
  EXPECT_EQ(s, -1);
  int longest = 0;
  for (Move m : legal_moves(p.get())) {
    make_move_tb(p.get(), m);
    int cs;
    int d = TB_probe_dtz(p.get(), &cs);
    EXPECT_EQ(cs, 1);
    EXPECT_GT(d, 0);
    longest = std::max(longest, d);
    undo_move(p.get(), m);
  }
  int dtz = TB_probe_dtz(p.get(), &s);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(dtz, -longest - 1);
  EXPECT_LT(dtz, -20);
}

}  // namespace
