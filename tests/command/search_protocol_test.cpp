// End-to-end: searches driven through the protocol while the engine runs — limits, stop,
// ponderhit, analysis, the info and bestmove lines, and the answers to odd input.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command/options.h"
#include "command/uci.h"
#include "search/timeman.h"
#include "support/engine_run.h"
#include "support/engine_session.h"

namespace {

using namespace enginetest;
using Ms = std::chrono::milliseconds;

// Generous: the sanitizer builds run the same tests many times slower.
constexpr int ANSWER_MS = 20000;

std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(part) != std::string::npos) found.push_back(line);
  return found;
}

// The number after " key " in an info line, or -1.
long long field(const std::string& line, const std::string& key) {
  size_t at = line.find(" " + key + " ");
  if (at == std::string::npos) return -1;
  return std::stoll(line.substr(at + key.size() + 2));
}

// The word after " key " in a line, or "".
std::string word_after(const std::string& line, const std::string& key) {
  size_t at = line.find(key + " ");
  if (at == std::string::npos) return "";
  at += key.size() + 1;
  return line.substr(at, line.find_first_of(" \n", at) - at);
}

const std::regex MoveText("[a-h][1-8][a-h][1-8][nbrq]?");

class Engine : public EngineSession {
 public:
  Engine() : EngineSession(VANTELO_BINARY) {}
  // Every session ends with "quit" and a clean exit (a sanitizer report changes the status).
  ~Engine() {
    send("quit");
    EXPECT_EQ(wait_exit(ANSWER_MS), 0) << "exit status of the engine";
  }

  // Sends a "go" command and returns what the search printed up to its bestmove line
  // (empty if no bestmove came in time).
  std::string search(const std::string& go, int timeoutMs = ANSWER_MS) {
    size_t from = output().size();
    send(go);
    return answer(from, timeoutMs);
  }
  // The output from `from` to the end of the first bestmove line after it, or "".
  std::string answer(size_t from, int timeoutMs = ANSWER_MS) {
    size_t at = wait_for("bestmove ", timeoutMs, from);
    if (at == std::string::npos) return "";
    size_t end = wait_for("\n", timeoutMs, at);
    return end == std::string::npos ? "" : output().substr(from, end - from);
  }
  // Whether a bestmove line arrives after `from` within ms.
  bool answers_within(size_t from, int ms) {
    return wait_for("bestmove ", ms, from) != std::string::npos;
  }
  // A round trip that proves the loop has read everything sent before.
  void sync() {
    size_t from = output().size();
    send("isready");
    ASSERT_NE(wait_for("readyok\n", ANSWER_MS, from), std::string::npos);
  }
};

std::string bestmove_of(const std::string& out) {
  std::vector<std::string> lines = lines_with(out, "bestmove ");
  return lines.empty() ? "" : word_after(lines.back(), "bestmove");
}

std::string last_info(const std::string& out) {
  std::vector<std::string> infos = lines_with(out, "info depth ");
  return infos.empty() ? "" : infos.back();
}

// The score of an info line on one scale: centipawns, with mates beyond every centipawn
// score (the nearer mate the higher; being mated the lowest).
int score_rank(const std::string& line) {
  std::string kind = word_after(line, " score");
  long long n = field(line, kind);
  if (kind == "cp") return int(n);
  return int(n > 0 ? 100000 - n : -100000 - n);
}

bool is_mate_line(const std::string& line) { return word_after(line, " score") == "mate"; }

TEST(SearchProtocol, DepthOnePrintsOneLineAndItsMove) {
  Engine e;
  ASSERT_TRUE(e.started());
  std::string out = e.search("go depth 1");
  ASSERT_NE(out, "");
  std::vector<std::string> infos = lines_with(out, "info depth ");
  ASSERT_EQ(infos.size(), 1u) << out;
  EXPECT_TRUE(std::regex_match(
      infos[0],
      std::regex("info depth 1 seldepth [0-9]+ multipv 1 score (cp|mate) -?[0-9]+ nodes "
                 "[0-9]+ nps [0-9]+ tbhits 0 time [0-9]+ pv( [a-h][1-8][a-h][1-8][nbrq]?)+")))
      << infos[0];
  EXPECT_EQ(bestmove_of(out), word_after(infos[0], " pv")) << out;
  EXPECT_EQ(lines_with(out, "bestmove ").size(), 1u);
}

TEST(SearchProtocol, MultiPVPrintsEveryLineMarksOnlyTheSearchedOne) {
  Engine e;
  e.send("setoption name MultiPV value 3");
  std::string out = e.search("go depth 1");
  std::vector<std::string> infos = lines_with(out, "info depth ");
  ASSERT_EQ(infos.size(), 3u) << out;
  std::set<std::string> first;
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(field(infos[i], "multipv"), i + 1) << infos[i];
    EXPECT_EQ(infos[i].find("bound"), std::string::npos) << infos[i];
    first.insert(word_after(infos[i], " pv"));
  }
  EXPECT_EQ(first.size(), 3u) << "three different root moves: " << out;
  EXPECT_EQ(bestmove_of(out), word_after(infos[0], " pv"));

  // Deeper: three lines per iteration, a bound marker at most on the line being searched,
  // which is the last one when the iteration's lines are printed together. (After three
  // seconds every line is printed as it is searched: slow builds do not check this.)
  out = e.search("go depth 6");
  if (field(last_info(out), "time") > 3000) return;
  for (int d = 1; d <= 6; d++)
    EXPECT_EQ(lines_with(out, "info depth " + std::to_string(d) + " ").size(), 3u) << out;
  for (const std::string& line : lines_with(out, "info depth "))
    if (field(line, "multipv") != 3) {
      EXPECT_EQ(line.find("bound"), std::string::npos) << line;
    }
}

// At the end of every iteration the lines come out best first: each line searched is sorted
// in among the lines above it.
TEST(SearchProtocol, MultiPVLinesAreOrderedByScoreAtEveryDepth) {
  const char* positions[] = {
      "startpos",
      "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
      "fen r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16",
  };
  constexpr int Lines = 4;
  Engine e;
  e.send("setoption name MultiPV value " + std::to_string(Lines));
  for (const char* position : positions) {
    e.send(std::string("position ") + position);
    std::string out = e.search("go depth 10");
    ASSERT_NE(out, "") << position;
    // The lines printed together: multipv 1 to Lines, all of one depth.
    std::vector<std::string> infos = lines_with(out, " multipv "), group;
    int groups = 0;
    for (size_t i = 0; i < infos.size(); i++) {
      if (field(infos[i], "multipv") == 1) group.clear();
      group.push_back(infos[i]);
      if (int(group.size()) != Lines || field(group[0], "multipv") != 1) continue;
      bool oneDepth = true;
      for (const std::string& line : group)
        oneDepth &= field(line, "depth") == field(group[0], "depth");
      if (!oneDepth) continue;
      groups++;
      for (int k = 1; k < Lines; k++)
        EXPECT_GE(score_rank(group[k - 1]), score_rank(group[k]))
            << position << ", depth " << field(group[0], "depth") << ":\n"
            << group[k - 1] << "\n"
            << group[k];
    }
    EXPECT_EQ(groups, 10) << "one complete set of lines per iteration: " << out;
  }
}

// seldepth counts the plies of the deepest principal-variation node from the root's move
// on: a depth-1 search of a quiet position reaches ply 1, and lines without a mate reach at
// least their depth.
TEST(SearchProtocol, SeldepthIsNeverBelowTheDepth) {
  Engine e;
  std::string out = e.search("go depth 1");
  EXPECT_EQ(field(last_info(out), "seldepth"), 1) << out;
  e.send("setoption name MultiPV value 2");
  for (const char* position :
       {"startpos", "fen 4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19",
        "fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 11"}) {
    e.send(std::string("position ") + position);
    out = e.search("go depth 9");
    std::vector<std::string> infos = lines_with(out, "info depth ");
    ASSERT_FALSE(infos.empty()) << position;
    for (const std::string& line : infos)
      if (!is_mate_line(line)) {
        EXPECT_GE(field(line, "seldepth"), field(line, "depth")) << position << "\n" << line;
      }
  }
}

TEST(SearchProtocol, InfiniteSearchAnswersOnlyAfterStop) {
  Engine e;
  size_t from = e.output().size();
  e.send("go infinite");
  ASSERT_NE(e.wait_for("info depth 2 ", ANSWER_MS, from), std::string::npos) << e.output();
  EXPECT_FALSE(e.answers_within(from, 300));
  e.send("stop");
  std::string out = e.answer(from);
  ASSERT_NE(out, "") << e.output();
  EXPECT_TRUE(std::regex_match(bestmove_of(out), MoveText)) << out;
}

TEST(SearchProtocol, PonderhitHandsTheSearchToItsClock) {
  Engine e;
  e.send("position startpos moves e2e4");
  size_t from = e.output().size();
  auto go = std::chrono::steady_clock::now();
  e.send("go ponder wtime 60000 btime 60000");
  ASSERT_NE(e.wait_for("info depth 1 ", ANSWER_MS, from), std::string::npos);
  EXPECT_FALSE(e.answers_within(from, 100)) << "pondering never answers by itself";
  e.send("ponderhit");
  std::string out = e.answer(from);
  ASSERT_NE(out, "") << e.output();
  // After ponderhit the clock decides: with a minute on it no answer comes before about a
  // quarter of a second (the smallest iteration budget for this clock), and the move is legal.
  EXPECT_GE(std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - go).count(), 200);
  EXPECT_TRUE(std::regex_match(bestmove_of(out), MoveText)) << out;

  // A clock that ran out while pondering: ponderhit ends the search at once.
  from = e.output().size();
  e.send("go ponder wtime 100 btime 100");
  EXPECT_FALSE(e.answers_within(from, 400)) << e.output();
  e.send("ponderhit");
  EXPECT_TRUE(e.answers_within(from, 2000)) << e.output();
}

TEST(SearchProtocol, PonderEndsWithStop) {
  Engine e;
  size_t from = e.output().size();
  e.send("go ponder wtime 60000 btime 60000");
  ASSERT_NE(e.wait_for("info depth 1 ", ANSWER_MS, from), std::string::npos);
  EXPECT_FALSE(e.answers_within(from, 200));
  e.send("stop");
  std::string out = e.answer(from, 5000);
  ASSERT_NE(out, "") << e.output();
  EXPECT_TRUE(std::regex_match(bestmove_of(out), MoveText)) << out;
}

// Every limit waits for "ponderhit" or "stop" while pondering, a mate limit that is already
// reached as well; after "ponderhit" it answers at once.
TEST(SearchProtocol, PonderedMateSearchWaitsForPonderhitOrStop) {
  Engine e;
  e.send("position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1");  // mate in one
  for (const char* end : {"ponderhit", "stop"}) {
    size_t from = e.output().size();
    e.send("go ponder mate 1");
    ASSERT_NE(e.wait_for("score mate 1 ", ANSWER_MS, from), std::string::npos) << e.output();
    EXPECT_FALSE(e.answers_within(from, 300)) << end << "\n" << e.output().substr(from);
    e.send(end);
    std::string out = e.answer(from, 5000);
    EXPECT_EQ(bestmove_of(out), "a1a8") << end << "\n" << out;
  }
}

TEST(SearchProtocol, PonderhitDuringAnalysisKeepsAnalysing) {
  Engine e;
  for (const char* go : {"go infinite", "go ponder infinite"}) {
    size_t from = e.output().size();
    e.send(go);
    ASSERT_NE(e.wait_for("info depth 1 ", ANSWER_MS, from), std::string::npos) << go;
    e.send("ponderhit");
    EXPECT_FALSE(e.answers_within(from, 300)) << go;
    e.send("stop");
    EXPECT_TRUE(e.answers_within(from, 5000)) << go;
  }
  // A checkmated root waits for "stop" from the start; ponderhit does not end it either.
  e.send("position fen 7k/6Q1/6K1/8/8/8/8/8 b - - 0 1");
  size_t from = e.output().size();
  e.send("go infinite");
  e.send("ponderhit");
  e.sync();
  e.drain(200);
  EXPECT_EQ(e.output().find("info depth 0", from), std::string::npos) << e.output();
  e.send("stop");
  std::string out = e.answer(from);
  EXPECT_NE(out.find("info depth 0 score mate 0\nbestmove (none)\n"), std::string::npos) << out;
}

TEST(SearchProtocol, SearchmovesRestrictTheRoot) {
  Engine e;
  std::string out = e.search("go depth 4 searchmoves e2e4 d2d4");
  for (const std::string& line : lines_with(out, "info depth ")) {
    std::string first = word_after(line, " pv");
    EXPECT_TRUE(first == "e2e4" || first == "d2d4") << line;
  }
  std::string best = bestmove_of(out);
  EXPECT_TRUE(best == "e2e4" || best == "d2d4") << out;

  // Names that are no legal move are ignored ...
  EXPECT_EQ(bestmove_of(e.search("go depth 3 searchmoves e2e5 zz9 a2a3 e1g1")), "a2a3");
  // ... and when none is legal the whole root is searched: a legal move is always answered.
  out = e.search("go depth 2 searchmoves e2e5 h1h8");
  EXPECT_TRUE(std::regex_match(bestmove_of(out), MoveText)) << out;
  // Promotions may be written in upper case.
  e.send("position fen 7k/P7/8/8/8/8/8/K7 w - - 0 1");
  EXPECT_EQ(bestmove_of(e.search("go depth 3 searchmoves a7a8N")), "a7a8n");
}

TEST(SearchProtocol, MateSearchStopsWhenItFindsTheMate) {
  Engine e;
  e.send("position fen 7k/8/5K2/8/8/8/8/6R1 w - - 0 1");  // mate in two, none in one
  std::string out = e.search("go mate 2");
  ASSERT_NE(out, "") << "the search ends by itself";
  EXPECT_EQ(word_after(last_info(out), "score"), "mate") << out;
  EXPECT_EQ(field(last_info(out), "mate"), 2) << out;
  // With several lines the best one decides, not the last one printed (only one move mates).
  e.send("setoption name MultiPV value 3");
  e.send("position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1");
  out = e.search("go mate 1", 10000);
  ASSERT_NE(out, "") << "the MultiPV search ends by itself";
  EXPECT_EQ(bestmove_of(out), "a1a8") << out;
}

TEST(SearchProtocol, NodeLimitStopsNearIt) {
  Engine e;
  std::string out = e.search("go nodes 20000");
  ASSERT_NE(out, "");
  long long nodes = field(last_info(out), "nodes");
  // Checked every 19 nodes for this limit.
  EXPECT_GE(nodes, 20000) << out;
  EXPECT_LE(nodes, 20000 + 200) << out;
}

struct PosDeleter {
  void operator()(Pos* p) const { pos_destroy(p); }
};

// In the engine's own process: the clock fields of "go" reach the budget of the side to move,
// each side with its own time and increment.
TEST(SearchProtocol, EachSideSpendsItsOwnClockAndIncrement) {
  options_init();
  std::unique_ptr<Pos, PosDeleter> pos(pos_create(215, 1000));
  auto command = [&](const std::string& line) {
    std::vector<char> text(line.begin(), line.end());
    text.push_back(0);
    uci_command(pos.get(), text.data());
  };
  // White to move at game ply 40, Black at ply 41; default Move Overhead and Slow Mover.
  const std::string white =
      "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 21";
  const std::string black =
      "position fen rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 21";
  struct Case {
    const std::string& position;
    const char* go;
    int optimum, maximum;
  } cases[] = {
      {white, "go wtime 60000 btime 60000 winc 1000 binc 5000 depth 1", 3713, 25991},
      {white, "go wtime 60000 btime 60000 winc 5000 binc 1000 depth 1", 10422, 47990},
      {white, "go binc 1000 winc 5000 btime 60000 wtime 60000 depth 1", 10422, 47990},
      {white, "go wtime 60000 btime 30000 binc 1000 depth 1", 2035, 14245},
      {black, "go wtime 60000 btime 60000 winc 5000 binc 1000 depth 1", 3746, 26222},
      {black, "go wtime 60000 btime 30000 winc 1000 depth 1", 1018, 7126},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    command(c.position);
    command(c.go);
    wait_for_search();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(Time.optimumTime, c.optimum) << c.position << "\n" << c.go;
    EXPECT_EQ(Time.maximumTime, c.maximum) << c.position << "\n" << c.go;
  }
  options_init();
}

TEST(SearchProtocol, NodestimeCountsTimeInNodes) {
  Engine e;
  e.send("setoption name nodestime value 1");
  std::string out = e.search("go wtime 20000 btime 20000");
  ASSERT_NE(out, "");
  std::vector<std::string> infos = lines_with(out, "info depth ");
  ASSERT_FALSE(infos.empty()) << out;
  for (const std::string& line : infos)
    EXPECT_EQ(field(line, "time"), field(line, "nodes") + 1) << line;
  // The budget is 20000 nodes: the hard limit is a fraction of it, overshot by at most one
  // check interval.
  EXPECT_LT(field(infos.back(), "nodes"), 20000) << out;
}

TEST(SearchProtocol, EvaluationModeIsAnnounced) {
  Engine e;
  struct Case {
    const char* value;
    const char* line;
  } cases[] = {
      {"Pure", "info string Pure NNUE evaluation using vantelo.nnue enabled.\n"},
      {"Classical", "info string Classical evaluation enabled.\n"},
      {"Hybrid", "info string Hybrid NNUE evaluation using vantelo.nnue enabled.\n"},
      {"nonsense", "info string Hybrid NNUE evaluation using vantelo.nnue enabled.\n"},
  };
  for (const Case& c : cases) {
    e.send(std::string("setoption name Use NNUE value ") + c.value);
    std::string out = e.search("go depth 1");
    EXPECT_EQ(out.find("info string "), out.find(c.line)) << c.value << "\n" << out;
    EXPECT_EQ(lines_with(out, "info string ").size(), 1u) << out;
  }
}

// A Polyglot book with one entry: the start position answered with g1h3.
std::string write_start_book() {
  char path[] = "/tmp/vantelo-book-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "";
  const unsigned char entry[16] = {0x46, 0x3b, 0x96, 0x18, 0x16, 0x91, 0xfc, 0x9c,
                                   0x01, 0x97, 0x00, 0x01, 0,    0,    0,    0};  // g1h3, weight 1
  bool ok = write(fd, entry, sizeof entry) == ssize_t(sizeof entry);
  close(fd);
  return ok ? path : "";
}

TEST(SearchProtocol, BookMoveIsPlayedWithoutSearch) {
  std::string book = write_start_book();
  ASSERT_NE(book, "");
  Engine e;
  e.send("setoption name BookFile value " + book);
  std::string out = e.search("go wtime 60000 btime 60000");
  EXPECT_EQ(lines_with(out, "info depth").size(), 0u) << out;
  EXPECT_EQ(bestmove_of(out), "g1h3") << out;
  // Analysis does not ask the book.
  size_t from = e.output().size();
  e.send("ucinewgame");
  e.send("go infinite");
  ASSERT_NE(e.wait_for("info depth 1 ", ANSWER_MS, from), std::string::npos);
  e.send("stop");
  EXPECT_NE(e.answer(from), "");
  std::remove(book.c_str());
}

TEST(SearchProtocol, ThreadsChangeBetweenSearches) {
  Engine e;
  const char* steps[][2] = {{"3", "go depth 6"},
                            {"1", "go depth 5"},
                            {"4", "go movetime 300"},
                            {"2", "go nodes 30000"},
                            {"1", "go depth 3"}};
  for (auto& step : steps) {
    e.send(std::string("setoption name Threads value ") + step[0]);
    std::string out = e.search(step[1]);
    ASSERT_NE(out, "") << step[0] << " threads, " << step[1];
    EXPECT_TRUE(std::regex_match(bestmove_of(out), MoveText)) << out;
  }
  e.send("setoption name Threads value 3");
  size_t from = e.output().size();
  e.send("go infinite");
  ASSERT_NE(e.wait_for("info depth 3 ", ANSWER_MS, from), std::string::npos);
  e.send("stop");
  EXPECT_NE(e.answer(from), "");
  e.send("quit");
  EXPECT_EQ(e.wait_exit(ANSWER_MS), 0);
}

TEST(SearchProtocol, HundredsOfSearchesEachAnswerOnce) {
  Engine e;
  const char* cycles[][3] = {
      {"go infinite", "stop", nullptr},
      {"go depth 1", nullptr, nullptr},
      {"go ponder", "stop", nullptr},
      {"go movetime 1", nullptr, nullptr},
      {"go nodes 100", nullptr, nullptr},
      {"go", "stop", nullptr},
      {"go ponder wtime 50 btime 50", "ponderhit", nullptr},
      {"go wtime 30 btime 30", "stop", nullptr},
      {"go infinite", "ponderhit", "stop"},
  };
  int searches = 0;
  for (int round = 0; round < 40; round++) {
    if (round == 20) e.send("setoption name Threads value 2");
    for (auto& c : cycles) {
      for (const char* line : c)
        if (line) e.send(line);
      searches++;
    }
  }
  EXPECT_NE(e.wait_for("bestmove ", 120000, 0, searches), std::string::npos)
      << lines_with(e.output(), "bestmove ").size() << " of " << searches;
  e.sync();
  e.drain(100);
  EXPECT_EQ(int(lines_with(e.output(), "bestmove ").size()), searches);
  e.send("quit");
  EXPECT_EQ(e.wait_exit(ANSWER_MS), 0);
}

TEST(SearchProtocol, RootWithoutLegalMove) {
  Engine e;
  e.send("position fen 7k/6Q1/6K1/8/8/8/8/8 b - - 0 1");  // checkmated
  std::string out = e.search("go depth 5");
  EXPECT_NE(out.find("\ninfo depth 0 score mate 0\nbestmove (none)\n"), std::string::npos) << out;
  e.send("position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");  // stalemate
  out = e.search("go wtime 1000 btime 1000");
  EXPECT_NE(out.find("\ninfo depth 0 score cp 0\nbestmove (none)\n"), std::string::npos) << out;
}

TEST(SearchProtocol, SingleLegalMoveIsAnsweredQuickly) {
  Engine e;
  e.send("position fen k7/8/8/8/8/8/1r6/K7 w - - 0 1");  // only Kxb2
  size_t from = e.output().size();
  e.send("go wtime 600000 btime 600000");
  ASSERT_TRUE(e.answers_within(from, 5000)) << "no time is spent on a forced move";
  EXPECT_EQ(bestmove_of(e.answer(from)), "a1b2");
}

// Odd limits: each either answers a legal move promptly by itself or searches until "stop".
TEST(SearchProtocol, OddLimitsAnswerPromptlyOrWaitForStop) {
  struct Case {
    const char* go;
    bool answersAlone;
  } cases[] = {
      {"go wtime -1000 btime -1000", true},
      {"go wtime 0 btime 0", true},
      {"go wtime 0 btime 0 winc 0 binc 0 movestogo 0", true},
      {"go btime 60000", true},  // no time of our own
      {"go wtime 1000 btime 1000 movestogo 0", true},
      {"go wtime 1000 btime 1000 movestogo -5", true},
      {"go wtime 2000 btime 2000 winc -5000 binc -5000", true},
      {"go movetime -100", true},
      {"go movetime 1", true},
      {"go depth -3", true},
      {"go nodes -5", true},
      {"go nodes 1", true},
      {"go wtime 2147483647 btime 2147483647 winc 2147483647", false},
      {"go wtime 99999999999999999999 btime 99999999999999999999", false},
      {"go depth 0", false},
      {"go depth 1000000", false},
      {"go nodes 0", false},
      {"go movetime 0", false},
      {"go mate 0", false},
      {"go mate -1", false},
      {"go", false},
      {"go wtime abc btime xyz", true},  // unreadable numbers are 0: an empty clock
  };
  Engine e;
  for (const Case& c : cases) {
    size_t from = e.output().size();
    e.send(c.go);
    if (c.answersAlone) {
      EXPECT_TRUE(e.answers_within(from, 5000)) << c.go;
    } else {
      ASSERT_NE(e.wait_for("info depth 1 ", ANSWER_MS, from), std::string::npos) << c.go;
      EXPECT_FALSE(e.answers_within(from, 300)) << c.go;
      e.send("stop");
    }
    std::string out = e.answer(from);
    ASSERT_NE(out, "") << c.go;
    EXPECT_TRUE(std::regex_match(bestmove_of(out), MoveText)) << c.go << "\n" << out;
    EXPECT_NE(out.find("info depth 1 "), std::string::npos) << "searched move: " << c.go;
  }
}

TEST(SearchProtocol, GoWhileSearchingEndsTheRunningSearchFirst) {
  Engine e;
  size_t from = e.output().size();
  e.send("go infinite");
  e.send("go depth 2");
  EXPECT_NE(e.wait_for("bestmove ", ANSWER_MS, from, 2), std::string::npos) << e.output();
  from = e.output().size();
  e.send("go movetime 1000000");
  e.send("go depth 1");
  EXPECT_NE(e.wait_for("bestmove ", 10000, from, 2), std::string::npos) << e.output();
}

TEST(SearchProtocol, StopAndPonderhitWithoutSearchSayNothing) {
  Engine e;
  e.sync();
  size_t from = e.output().size();
  e.send("stop");
  e.send("ponderhit");
  e.send("stop");
  e.sync();
  EXPECT_EQ(e.output().substr(from), "readyok\n");
  // And they leave nothing behind that ends the next search early.
  from = e.output().size();
  e.send("go ponder");
  EXPECT_FALSE(e.answers_within(from, 300));
  e.send("stop");
  EXPECT_TRUE(e.answers_within(from, 5000));
}

TEST(SearchProtocol, QuitDuringAnalysisExitsPromptly) {
  Engine e;
  size_t from = e.output().size();
  e.send("setoption name Threads value 2");
  e.send("go infinite");
  ASSERT_NE(e.wait_for("info depth 2 ", ANSWER_MS, from), std::string::npos);
  auto start = std::chrono::steady_clock::now();
  e.send("quit");
  EXPECT_EQ(e.wait_exit(5000), 0);
  EXPECT_LT(std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start).count(), 5000);
  EXPECT_EQ(lines_with(e.output(), "bestmove ").size(), 1u) << "the analysis still answers";
}

TEST(SearchProtocol, MovetimeAnswersAfterItsTime) {
  Engine e;
  e.sync();
  size_t from = e.output().size();
  auto start = std::chrono::steady_clock::now();
  e.send("go movetime 300");
  ASSERT_TRUE(e.answers_within(from, 10000));
  long long ms = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start).count();
  // The engine starts its clock when it reads "go", so it cannot answer earlier; the upper
  // bound is loose here (shared test machines) and measured closely by tools/movetime_latency.
  EXPECT_GE(ms, 299);  // both clocks count whole milliseconds
  EXPECT_LT(ms, 300 + 2000);
}

// The searched tree of one thread depends on nothing but the position and the cleared state.
TEST(SearchProtocol, OneThreadSearchesAreRepeatable) {
  auto run = [](Engine& e) {
    e.send("ucinewgame");
    e.send("position startpos moves e2e4 c7c5 g1f3");
    std::string out = e.search("go depth 9");
    std::string info = last_info(out);
    return std::to_string(field(info, "nodes")) + " " + word_after(info, "score") + " " +
           std::to_string(field(info, word_after(info, "score"))) + " " + bestmove_of(out);
  };
  Engine a, b;
  std::string first = run(a);
  EXPECT_EQ(run(a), first) << "same process after ucinewgame";
  EXPECT_EQ(run(b), first) << "another process";
}

// The benchmark's node count is the signature of the search: it changes only when the search
// or the evaluation changes, and then this number is updated with the change.
constexpr unsigned long long BENCH_NODES = 3454744;

TEST(SearchProtocol, BenchNodeCount) {
  EngineRun r = run_engine("bench\nquit\n");
  EXPECT_EQ(r.status, 0);
  std::string line = lines_with(r.err, "Nodes searched  : ").at(0);
  EXPECT_EQ(std::stoull(line.substr(18)), BENCH_NODES) << line;
  EXPECT_EQ(count_lines_with(r.out, "bestmove "), 47);
}

}  // namespace
