// Speed of the network evaluation, single thread: nanoseconds per evaluation along move
// sequences (incremental updates, with a refresh of one side after king moves), after every
// second move only, with a refresh every time, and split into the accumulator update and the
// layers after it, for every instruction set of the build; and the load time of the weight file. The
// evaluation times are the thread's processor time, the best of three rounds.
//
//   nnue_bench [network file] [games] [plies per game] [set]
//
// The network file defaults to nets/vantelo-default.nnue (run from the repository root); a set name
// ("avx2", "scalar", ...) measures that set alone. It also reports how sparse the network's
// first-layer inputs are along the games, which decides how much the vector code can skip.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "board/position.h"
#include "command/startup.h"
#include "movegen/movegen.h"
#include "nnue/nnue.h"
#include "nnue/simd/kernels.h"
#include "tool_args.h"

namespace {

const char USAGE[] =
    "usage: nnue_bench [network file] [games] [plies per game] [set]\n"
    "Times the network evaluation on one thread for every instruction set of the build, or\n"
    "for the named set alone (defaults: nets/vantelo-default.nnue, 200 games, 120 plies).\n";

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Processor time of this thread: on a shared machine the time the thread spends waiting for a
// processor would otherwise count as evaluation time.
double thread_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Game {
  const char* fen;
  bool chess960;
  std::vector<Move> moves;
};

const std::pair<const char*, bool> Starts[] = {
    {StartFEN, false},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10", false},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", false},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", false},
    {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true},
};

struct Stack {
  std::unique_ptr<PlyRecord[]> records{new PlyRecord[1200]()};
  std::unique_ptr<ScoredMove[]> buffer{new ScoredMove[10000]()};
  Pos pos{};
  Pos* set(const char* fen, bool chess960) {
    pos.st = records.get() + 100;
    pos_set(&pos, fen, chess960);
    pos.st->accumulator.computed = 0;
    pos.st[-1].accumulator.computed = 0;
    pos.moveBuffer = buffer.get();
    return &pos;
  }
};

void play(Pos* pos, Move m) { do_move(pos, m, gives_check(pos, pos->st, m)); }

// Random legal games, the same on every run.
std::vector<Game> make_games(int count, int plies) {
  std::vector<Game> games;
  uint64_t rng = 0x9E3779B97F4A7C15ULL;
  Stack s;
  for (int g = 0; g < count; g++) {
    auto [fen, chess960] = Starts[g % (sizeof Starts / sizeof Starts[0])];
    Game game{fen, chess960, {}};
    Pos* pos = s.set(fen, chess960);
    for (int p = 0; p < plies; p++) {
      ScoredMove list[MAX_MOVES];
      ScoredMove* end = generate_legal(pos, list);
      if (end == list) break;
      rng ^= rng >> 12, rng ^= rng << 25, rng ^= rng >> 27;
      Move m = list[(rng * 2685821657736338717ULL >> 33) % uint64_t(end - list)].move;
      game.moves.push_back(m);
      play(pos, m);
    }
    games.push_back(game);
  }
  return games;
}

volatile int64_t sink;

enum Mode { MAKE_ONLY, INCREMENTAL, SECOND, REFRESH, UPDATE, LAYERS, MODES };

// Seconds for playing every game and evaluating after each move: not at all (MAKE_ONLY), with
// the incremental update, after every second move only (SECOND: the update spans two moves, as
// in a search below a node whose evaluation came from the table), with no computed record in
// the line every time (REFRESH: from the refresh cache of the king's square), the accumulator
// update alone without the layers (UPDATE), or (LAYERS) twice, the second time with the
// accumulator already computed: the difference to INCREMENTAL is the cost of the layers
// after the accumulator.
double run(const std::vector<Game>& games, Mode mode, int64_t* evals) {
  Stack s;
  int64_t sum = 0, n = 0;
  double start = thread_seconds();
  for (const Game& g : games) {
    Pos* pos = s.set(g.fen, g.chess960);
    if (mode != MAKE_ONLY) sum += nnue_evaluate(pos), n++;
    int ply = 0;
    for (Move m : g.moves) {
      play(pos, m);
      if (mode == MAKE_ONLY || (mode == SECOND && ply++ % 2 == 0)) continue;
      // Every record below is then uncomputed: there is no update to make.
      if (mode == REFRESH) pos->st[-1].accumulator.computed = 0;
      if (mode == UPDATE) {
        update_eval(pos);
        sum += pos->st->accumulator.accumulation[0][0];
        n++;
        continue;
      }
      sum += nnue_evaluate(pos);
      if (mode == LAYERS) sum += nnue_evaluate(pos);
      n++;
    }
  }
  double secs = thread_seconds() - start;
  sink = sum;
  *evals = n;
  return secs;
}

// Share of the first layer's 4-byte input blocks that are not all zero, over the positions of
// the games, and how many blocks the layer's weights let the vector code sum before widening:
// the pairable ones, and the runs it cuts the groups of blocks into.
void report_sparsity(const std::vector<Game>& games) {
  Stack s;
  int64_t nonzero = 0, blocks = 0;
  for (const Game& g : games) {
    Pos* pos = s.set(g.fen, g.chess960);
    for (Move m : g.moves) {
      play(pos, m);
      nnue_evaluate(pos);
      const Accumulator& acc = pos->st->accumulator;
      for (const int16_t* half : {acc.accumulation[0], acc.accumulation[1]})
        for (int b = 0; b < NNUE_HALF; b += NNUE_BLOCK) {
          bool any = false;
          for (int i = b; i < b + NNUE_BLOCK; i++) any = any || half[i] > 0;
          nonzero += any;
          blocks++;
        }
    }
  }
  static int8_t layout[NNUE_L1_INPUTS * NNUE_L1];
  uint8_t runs[NNUE_MAX_BLOCKS / NNUE_GROUP];
  uint64_t pairable[NNUE_BLOCK_WORDS];
  nnue_prepare_layer(layout, runs, pairable, &hidden1_weights[0][0], NNUE_L1_INPUTS);
  int pairs = 0, byLength[NNUE_GROUP + 1] = {};
  for (uint64_t w : pairable) pairs += __builtin_popcountll(w);
  for (uint8_t length : runs) byLength[length]++;
  std::printf(
      "first-layer input blocks not zero: %.1f%%; pairable blocks: %d of %d; groups "
      "of 8 blocks in runs of 8, 4, 2, 1: %d, %d, %d, %d\n",
      blocks ? 100.0 * double(nonzero) / double(blocks) : 0.0, pairs, NNUE_MAX_BLOCKS, byLength[8],
      byLength[4], byLength[2], byLength[1]);
}

}  // namespace

int main(int argc, char** argv) {
  if (tool_help(argc, argv, USAGE)) return 0;
  const char* file = argc > 1 ? argv[1] : "nets/vantelo-default.nnue";
  // Without a move to time every average would divide by zero; the games' stack holds 1100
  // plies.
  ToolNumber numbers[2] = {{"games", 1, 1e6, 200}, {"plies per game", 1, 1000, 120}};
  if (!tool_numbers(argc, argv, 2, numbers, 2, "nnue_bench", USAGE)) return 1;
  int gameCount = int(numbers[0].value), plies = int(numbers[1].value);
  const char* only = argc > 4 ? argv[4] : nullptr;
  tables_init();

  // Load time: the file (through the page cache after the first read) and the built-in copy.
  double first = -1, best = 1e9;
  for (int i = 0; i < 5; i++) {
    nnue_free();
    Clock::time_point t = Clock::now();
    bool ok = nnue_load(file);
    double secs = seconds_since(t);
    if (!ok) {
      std::printf("could not load %s: no file load time\n", file);
      break;
    }
    if (first < 0) first = secs;
    if (secs < best) best = secs;
  }
  if (first >= 0)
    std::printf("load %s (%llu bytes): first %.2f ms, best of 5 %.2f ms\n", file,
                static_cast<unsigned long long>(NNUE_FILE_SIZE), first * 1e3, best * 1e3);
  {
    uint64_t size = 0;
    const uint8_t* data = nnue_builtin_net(&size);
    Clock::time_point t = Clock::now();
    bool ok = verify_net(data, size);
    if (ok) init_weights(data);
    std::printf("load built-in copy: %.2f ms%s\n", seconds_since(t) * 1e3, ok ? "" : " (refused)");
    nnue_free();
  }
  // The built-in copy has just replaced the file's weights: the file is what is measured.
  if (first >= 0 && nnue_load(file))
    std::printf("measuring %s\n", file);
  else
    std::printf("measuring the built-in network\n");

  std::vector<Game> games = make_games(gameCount, plies);
  int64_t moves = 0, evals = 0;
  for (const Game& g : games) moves += int64_t(g.moves.size());
  // Move making alone, to take out of the timings below.
  double makeOnly = 1e9;
  for (int r = 0; r < 3; r++) {
    double t = run(games, MAKE_ONLY, &evals);
    if (t < makeOnly) makeOnly = t;
  }
  std::printf("%zu games, %lld moves; move making alone %.1f ns per move\n", games.size(),
              static_cast<long long>(moves), makeOnly * 1e9 / double(moves));
  report_sparsity(games);
  std::printf("%-8s %20s %20s %20s %20s %20s\n", "set", "incremental ns/eval", "every 2nd ply",
              "refresh", "update alone", "layers alone");

  const NnueKernels* best_set = nnueKernels;
  const Mode Measured[] = {INCREMENTAL, SECOND, REFRESH, UPDATE, LAYERS};
  struct Result {
    const NnueKernels* k;
    double ns[MODES];
  };
  std::vector<Result> results;
  const Result* scalar = nullptr;
  for (const NnueKernels* const* k = NnueKernelSets; *k; k++) {
    if (only && std::strcmp(only, (*k)->name) != 0) continue;
    nnueKernels = *k;
    Result res{*k, {}};
    int64_t count[MODES] = {};
    for (Mode mode : Measured) res.ns[mode] = 1e9;
    // The best of three rounds, the modes alternating, as the machine may be shared.
    for (int r = 0; r < 3; r++)
      for (Mode mode : Measured) {
        double t = run(games, mode, &count[mode]) - makeOnly;
        if (t < res.ns[mode]) res.ns[mode] = t;
      }
    res.ns[LAYERS] -= res.ns[INCREMENTAL];
    for (Mode mode : Measured) res.ns[mode] *= 1e9 / double(count[mode]);
    results.push_back(res);
  }
  for (const Result& r : results)
    if (r.k == &ScalarKernels) scalar = &r;
  // With the scalar set measured, each time is followed by the speed-up over it.
  for (const Result& r : results) {
    std::printf("%-8s", r.k->name);
    for (Mode mode : Measured) {
      if (scalar)
        std::printf(" %12.1f (x%5.1f)", r.ns[mode], scalar->ns[mode] / r.ns[mode]);
      else
        std::printf(" %20.1f", r.ns[mode]);
    }
    std::printf("\n");
  }
  if (results.empty()) std::printf("no set named %s in this build\n", only);
  nnueKernels = best_set;
  std::printf("the engine uses: %s\n", best_set->name);
  nnue_free();
  return 0;
}
