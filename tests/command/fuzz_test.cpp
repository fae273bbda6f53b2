// Random and mutated command lines fed to the command loop in-process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "command/options.h"
#include "command/uci.h"

namespace {

TEST(Getline, ReadsLinesOfAnyLength) {
  std::string data;
  const size_t lengths[] = {0, 1, 98, 99, 100, 101, 199, 200, 5000, 100000};
  for (size_t n : lengths) data += std::string(n, 'x') + "\n";
  // The explicit length keeps all four bytes; without it the string would end at the NUL.
  data += std::string("a\0b\n", 4);  // a NUL byte inside a line
  data += "last line without end";
  FILE* f = fmemopen(data.data(), data.size(), "r");
  ASSERT_NE(f, nullptr);
  char* line = nullptr;
  size_t capacity = 0;
  // One buffer serves all the calls, so it has to grow as the lines get longer, and a shorter line
  // after a longer one must not show old text.
  for (size_t n : lengths) {
    // The returned length includes the newline, so even an empty line gives 1 and 0 is left to
    // mean the end of input.
    ASSERT_EQ(uci_getline(&line, &capacity, f), n + 1);
    EXPECT_EQ(strlen(line), n + 1);
    EXPECT_EQ(line[n], '\n');
    // The capacity must exceed n + 1 because the terminating NUL needs a byte as well.
    EXPECT_GT(capacity, n + 1);
  }
  // Only the returned length shows the whole line here, since strlen would stop at 1.
  ASSERT_EQ(uci_getline(&line, &capacity, f), 4u);
  EXPECT_EQ(std::string(line, 4), std::string("a\0b\n", 4));
  // The last line has 21 characters and no newline, and none is added to it.
  ASSERT_EQ(uci_getline(&line, &capacity, f), 21u);
  EXPECT_STREQ(line, "last line without end");
  EXPECT_EQ(uci_getline(&line, &capacity, f), 0u);
  EXPECT_STREQ(line, "");
  // Reading again after the end keeps returning 0.
  EXPECT_EQ(uci_getline(&line, &capacity, f), 0u);
  free(line);
  fclose(f);
}

// Sends standard output and standard error to /dev/null while alive.
struct Silence {
  int out, err;
  Silence() {
    // Text buffered before this point belongs to the real streams, so it is flushed before the
    // descriptors are switched. The duplicates keep the old targets for the destructor.
    fflush(stdout);
    fflush(stderr);
    out = dup(1);
    err = dup(2);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    close(null);
  }
  ~Silence() {
    // Flushing comes before the restore, or the silenced text still in the buffers would reach the
    // real output.
    fflush(stdout);
    fflush(stderr);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
  }
};

// clang-format off
const char* const Commands[] = {
    "position", "position", "position", "go",   "go",         "setoption", "setoption",
    "d",        "perft",    "isready",  "stop", "ponderhit",  "uci",       "ucinewgame",
    "compiler", "",         "quit",     "xyz",  "POSITION",   "go perft",  "eval",
};

const char* const Words[] = {
    "startpos", "fen", "moves", "moves", "e2e4", "e7e5", "g1f3", "g8f6", "f3g1", "f6g8",
    "e1g1", "e1h1", "e7e8q", "a7a8N", "d2d4", "0000", "(none)", "name", "value", "searchmoves",
    "wtime", "btime", "winc", "binc", "movestogo", "depth", "nodes", "movetime", "mate",
    "infinite", "ponder", "perft", "-1", "0", "1", "2", "3", "-2147483649", "99999999999999",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", "w", "b", "KQkq", "-", "e3", "e6", "HFhf",
    "8/8/8/8/8/8/8/8", "4k3/8/8/8/8/8/8/4K3", "r3k2r/8/8/8/8/8/8/R3K2R", "k7/P7/8/8/8/8/8/7K",
    "////////", "9", "KKKKKKKK/kkkkkkkk", "Contempt", "MultiPV", "UCI_Chess960", "true",
    "false", "TRUE", "Ponder", "Analysis", "Contempt", "Move", "Overhead", "Slow", "Mover",
    "nodestime", "UCI_AnalyseMode", "BookDepth", "BestBookMove", "Tolvane50MoveRule",
    "TolvaneProbeLimit", "TolvaneProbeDepth", "TolvaneUseDTM", "Skill", "Level", "NUMA",
    "Clear", "\t", "  ", "\r",
};
// clang-format on

// Settings that would allocate large tables, start many threads, load files or run long
// are left out; everything else may be combined freely.
bool acceptable(const std::string& line) {
  std::string lower;
  for (char c : line) lower += char(tolower(static_cast<unsigned char>(c)));
  // The match is on substrings of the lowered line, so "book" also rules out BookDepth and
  // BestBookMove.
  for (const char* word : {"hash", "thread", "evalfile", "nnue", "large", "bench", "path", "book"})
    if (lower.find(word) != std::string::npos) return false;
  if (lower.find("perft") != std::string::npos) {
    // Perft depths above 3 would take long; any number counts as a possible depth.
    for (size_t i = 0; i < lower.size(); i++)
      if (isdigit(static_cast<unsigned char>(lower[i])) &&
          (lower[i] > '3' ||
           (i + 1 < lower.size() && isdigit(static_cast<unsigned char>(lower[i + 1])))))
        return false;
  }
  return true;
}

// An xorshift generator with a multiplied output. The state must not start at zero, because shifts
// and xors would keep it there.
struct Rng {
  uint64_t s;
  uint64_t next() {
    s ^= s >> 12, s ^= s << 25, s ^= s >> 27;
    return s * 2685821657736338717ULL;
  }
  // The result lies in 0 to n - 1, and n must not be 0.
  size_t below(size_t n) { return size_t(next() % n); }
};

std::string random_line(Rng& rng) {
  std::string line = Commands[rng.below(std::size(Commands))];
  int words = int(rng.below(12));
  for (int i = 0; i < words; i++) {
    line += rng.below(8) ? " " : "\t";
    line += Words[rng.below(std::size(Words))];
  }
  // Mutations: random bytes replaced, inserted or removed.
  int mutations = rng.below(3) ? 0 : int(rng.below(6));
  // Two lines in three stay as they were built, and the rest get 0 to 5 changes.
  for (int i = 0; i < mutations; i++) {
    // For a line that has become empty, at is 0, which is still a valid place to insert.
    size_t at = line.empty() ? 0 : rng.below(line.size());
    char byte = char(rng.below(256));
    switch (rng.below(3)) {
      case 0:
        if (!line.empty()) line[at] = byte;
        break;
      case 1:
        line.insert(line.begin() + ptrdiff_t(at), byte);
        break;
      default:
        if (!line.empty()) line.erase(at, 1);
    }
  }
  // About one line in ten gets a tail of up to 2999 copies of a single byte.
  if (rng.below(10) == 0) line += std::string(rng.below(3000), char(rng.below(256)));
  if (rng.below(2)) line += "\n";
  return line;
}

struct PosDeleter {
  void operator()(Pos* p) const { pos_destroy(p); }
};

TEST(CommandFuzz, RandomAndMutatedLinesNeverBreakTheLoop) {
  options_init();
  // The deleter hands the position back to pos_destroy, also when a failed ASSERT leaves the test
  // early.
  std::unique_ptr<Pos, PosDeleter> pos(pos_create(215, 1000));
  Rng rng{0x9E3779B97F4A7C15ULL};
  int executed = 0;
  auto start = std::chrono::steady_clock::now();
  {
    Silence quiet;
    // The loop ends after three seconds or 200000 lines, whichever comes first. Refused lines are
    // not counted.
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3) &&
           executed < 200000) {
      std::string line = random_line(rng);
      if (!acceptable(line)) continue;
      // uci_command takes a writable, NUL-terminated buffer, so it gets a copy and line stays
      // intact for the failure messages.
      std::vector<char> text(line.begin(), line.end());
      text.push_back(0);
      uci_command(pos.get(), text.data());
      // A started search is ended before the next line, as a GUI would.
      if (line.find("go") != std::string::npos) {
        char stop[] = "stop";
        uci_command(pos.get(), stop);
        // An infinite or ponder search may not end without the stop, and waiting for it keeps the
        // checks below from running during a search.
        wait_for_search();
      }
      executed++;
      // The position stays one the engine can work on.
      ASSERT_EQ(pos_problem(pos.get()), nullptr) << line;
      // Whatever move list a line carried, the current record must stay at offsets 100 to 199 of
      // the stack.
      ASSERT_GE(pos->st, pos->plyStack + 100);
      ASSERT_LT(pos->st, pos->plyStack + 200);
    }
  }
  // Guards against a pass in which hardly any line was run.
  EXPECT_GT(executed, 100);
  // The random lines may have changed options, so they are initialised again for later tests in
  // this process.
  options_init();
}

}  // namespace
