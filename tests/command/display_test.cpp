// The "d" display: the tablebase probes of positions within the tables' size.
#include <gtest/gtest.h>

#include <string>

#include "command/uci.h"
#include "tablebases/dtm_writer.h"
#include "tablebases/tb_support.h"

namespace {

std::string display(const char* fen) {
  TestPosition p(fen);
  testing::internal::CaptureStdout();
  print_pos(p.get());
  return testing::internal::GetCapturedStdout();
}

// The display shows each probe that succeeded with its flag; a distance to mate only where
// the tables gave one: without a distance-to-mate file the probe fails and no line is shown,
// with one its distance is. A draw has no distance to mate.
TEST(Display, ShowsTheProbesThatSucceeded) {
  REQUIRE_REAL_TABLES();
  TempDir dir;
  for (const char* name : {"KQvK.rtbw", "KQvK.rtbz", "KRvK.rtbw", "KRvK.rtbz", "KNvK.rtbw"})
    dir.write(name, real_file(name));
  std::string err;
  std::vector<uint8_t> dtm = write_dtm_file(solved_kqk(), DtmWriterOptions{}, &err);
  ASSERT_FALSE(dtm.empty()) << err;
  dir.write("KQvK.rtbm", dtm);
  tb_init_quiet(dir.path.c_str());
  const struct {
    const char* fen;
    const char* lines;  // from the WDL line to the end
  } cases[] = {
      {"7k/8/6K1/8/8/8/8/5Q2 w - - 0 1",
       "\nTablebases WDL:    2 (1)\nTablebases DTZ:    1 (1)\nTablebases DTM: mate 1 (1)\n"},
      {"6k1/8/6K1/8/8/8/8/R7 w - - 0 1",  // no distance-to-mate file of KRvK
       "\nTablebases WDL:    2 (1)\nTablebases DTZ:    1 (1)\n"},
      {"8/8/8/4k3/8/8/8/3NK3 w - - 0 1", "\nTablebases WDL:    0 (1)\nTablebases DTZ:    0 (1)\n"},
  };
  for (const auto& c : cases) {
    std::string out = display(c.fen);
    size_t at = out.find("\nTablebases WDL:");
    ASSERT_NE(at, std::string::npos) << c.fen << "\n" << out;
    EXPECT_EQ(out.substr(at), c.lines) << c.fen;
  }
  TB_init("");
}

}  // namespace
