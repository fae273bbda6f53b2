// The bench summary as distributed testing frameworks read it: they run `<engine> bench` with
// standard error joined to standard output and take the node count and the speed from the
// last lines that carry them.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

namespace {

// The output of the engine run with the given arguments; redirect is appended to the command.
std::string run(const std::string& args, const std::string& redirect) {
  std::string command = std::string("'") + VANTELO_BINARY + "' " + args + " " + redirect;
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The number captured by the last match of re in text, or -1 without a match.
long long last_match(const std::string& text, const std::regex& re) {
  long long value = -1;
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
    value = std::stoll((*it)[1].str());
  return value;
}

struct Summary {
  long long time, nodes, nps;
};

Summary read_summary(const std::string& text) {
  return {last_match(text, std::regex(R"(Total time \(ms\)\s*:\s*(\d+))")),
          last_match(text, std::regex(R"(Nodes searched\s*:\s*(\d+))")),
          last_match(text, std::regex(R"(Nodes/second\s*:\s*(\d+))"))};
}

TEST(BenchReader, FindsNodesAndSpeedInTheJoinedOutput) {
  // Perft to depth 1 over the built-in positions: the total is the number of legal moves,
  // which the divide lines on standard output list one per line.
  std::string joined = run("bench 16 1 1 default perft", "2>&1");
  Summary s = read_summary(joined);
  EXPECT_EQ(s.nodes, 1229) << joined;
  std::regex divideLine(R"((^|\n)[a-h][1-8][a-h][1-8][nbrq]?: 1(?=\n))");
  EXPECT_EQ(std::distance(std::sregex_iterator(joined.begin(), joined.end(), divideLine),
                          std::sregex_iterator()),
            s.nodes);
  // The speed is the engine's own: nodes per second over the printed time.
  ASSERT_GT(s.time, 0) << joined;
  EXPECT_EQ(s.nps, s.nodes * 1000 / s.time) << joined;

  // Readers that take standard error alone find the same lines.
  std::string err = run("bench 16 1 1 default perft", "2>&1 >/dev/null");
  Summary e = read_summary(err);
  EXPECT_EQ(e.nodes, s.nodes) << err;
  EXPECT_GE(e.nps, 0) << err;
}

TEST(BenchReader, SummaryEndsTheOutput) {
  // Readers scan from the end, so nothing that looks like a count may follow the summary:
  // the last non-empty line is the speed, the one before it the node count.
  std::string joined = run("bench 16 1 2 default perft", "2>&1");
  size_t end = joined.find_last_not_of('\n');
  ASSERT_NE(end, std::string::npos);
  size_t lastStart = joined.rfind('\n', end);
  size_t prevStart = joined.rfind('\n', lastStart - 1);
  ASSERT_NE(prevStart, std::string::npos);
  EXPECT_EQ(joined.compare(lastStart + 1, 16, "Nodes/second    "), 0) << joined;
  EXPECT_EQ(joined.compare(prevStart + 1, 16, "Nodes searched  "), 0) << joined;
}

}  // namespace
