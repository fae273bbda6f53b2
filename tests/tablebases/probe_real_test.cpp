// WDL and DTZ probes of the real table files: spot checks with known results.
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
