// The "d" display: the tablebase probes of positions within the tables' size.
#include <gtest/gtest.h>

#include <string>

#include "command/uci.h"
#include "tablebases/tb_support.h"

namespace {

class RealTables : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_REAL_TABLES();
    tb_init_quiet(RealTbDir);
  }
  void TearDown() override { TB_init(""); }
};

// The position display shows the probes for positions within the tables' size.
TEST_F(RealTables, DisplayShowsTheProbes) {
  TestPosition p("7k/8/6K1/8/8/8/8/5Q2 w - - 0 1");
  testing::internal::CaptureStdout();
  print_pos(p.get());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\nTablebases WDL:    2 (1)\nTablebases DTZ:    1 (1)"), std::string::npos)
      << out;
  // No distance-to-mate files here: the line is shown with a failed probe.
  EXPECT_NE(out.find("\nTablebases DTM: "), std::string::npos);
  EXPECT_NE(out.find(" (0)\n"), std::string::npos);

  TestPosition draw("8/8/8/4k3/8/8/8/3NK3 w - - 0 1");
  testing::internal::CaptureStdout();
  print_pos(draw.get());
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\nTablebases WDL:    0 (1)\nTablebases DTZ:    0 (1)\n"), std::string::npos);
  EXPECT_EQ(out.find("Tablebases DTM"), std::string::npos);
}

}  // namespace
