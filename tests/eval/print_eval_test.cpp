// The "eval" console output: the table of terms and the three evaluation lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "eval/evaluate.h"
#include "eval_fixture.h"

namespace {

// Points the stdout descriptor at a temporary file while print_eval runs, then returns what was
// written as a string. The tests search that string for labels, numbers and mode words, so they
// don't depend on column layout. Capture works at descriptor level, which makes the order of
// flushing, swapping and restoring matter.
std::string capture_eval(Pos* pos) {
  // Text already buffered would otherwise be flushed into the capture.
  std::fflush(stdout);
  std::FILE* tmp = std::tmpfile();
  EXPECT_NE(tmp, nullptr);
  int saved = dup(fileno(stdout));
  dup2(fileno(tmp), fileno(stdout));
  print_eval(pos);
  // Must come before stdout is restored, or output still in the buffer would go to the real stdout
  // and be missing from the result.
  std::fflush(stdout);
  dup2(saved, fileno(stdout));
  close(saved);
  // The duplicated descriptor shares its file offset with tmp, so after printing the offset stands
  // at the end and a read would return nothing.
  std::rewind(tmp);
  std::string out;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) out.append(buf, n);
  std::fclose(tmp);
  return out;
}

TEST(PrintEval, FullTable) {
  // A position without tables of its own, as the command loop's position is.
  TestPosition p("r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16");
  p->materialTable = nullptr;
  p->pawnTable = nullptr;
  // Non-zero, so that both a contempt leaking into the printed value and a failure to put it back
  // would show.
  p->contempt = make_score(100, 100);
  std::string out = capture_eval(p.get());
  for (const char* name :
       {"Material", "Imbalance", "Pawns", "Knights", "Bishops", "Rooks", "Queens", "Mobility",
        "King safety", "Threats", "Passed", "Space", "Winnable", "Total"})
    EXPECT_NE(out.find(name), std::string::npos) << name;
  // Outside a search the contempt is 0: the printed value is the evaluation without it.
  EvalPosition q("r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16");
  char line[64];
  std::snprintf(line, sizeof line, "Classical evaluation: %d\n", evaluate_classical(q.get()));
  EXPECT_NE(out.find(line), std::string::npos) << out;
  EXPECT_NE(out.find("NNUE evaluation: "), std::string::npos);
  EXPECT_NE(out.find("Final evaluation: "), std::string::npos);
  // The caller's fields are left as they were.
  EXPECT_EQ(p->materialTable, nullptr);
  EXPECT_EQ(p->pawnTable, nullptr);
  EXPECT_EQ(p->contempt, make_score(100, 100));
}

TEST(PrintEval, ModesInWords) {
  TestPosition p;
  int saved = useNNUE;
  const std::pair<int, const char*> modes[] = {
      {EVAL_HYBRID, "(hybrid)"}, {EVAL_PURE, "(pure NNUE)"}, {EVAL_CLASSICAL, "(classical)"}};
  for (auto [mode, words] : modes) {
    useNNUE = mode;
    std::string out = capture_eval(p.get());
    // Searching for the mode words from this offset keeps an earlier match from counting.
    size_t at = out.find("Final evaluation: ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(out.find(words, at), std::string::npos) << out;
  }
  useNNUE = saved;
}

TEST(PrintEval, SpecialisedEndgameAndLazyExitSaySo) {
  TestPosition kpk("8/8/8/4k3/8/8/4P3/4K3 w - - 0 1");
  std::string out = capture_eval(kpk.get());
  EXPECT_NE(out.find("Specialised endgame"), std::string::npos) << out;
  EXPECT_EQ(out.find("Mobility"), std::string::npos);
  // Pawns are level at eight each, but White has four queens against a bare king.
  TestPosition lazy("4k3/pppppppp/8/8/8/8/PPPPPPPP/QQQQK3 w - - 0 1");
  out = capture_eval(lazy.get());
  EXPECT_NE(out.find("Lazy exit"), std::string::npos) << out;
  EXPECT_EQ(out.find("Mobility"), std::string::npos);
  EXPECT_NE(out.find("Classical evaluation: "), std::string::npos);
}

}  // namespace
