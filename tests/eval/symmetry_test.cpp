// Colour symmetry: a position and its colour-mirrored twin get the same classical value from
// the side to move's point of view, over the benchmark list and random playouts from it.
#include <gtest/gtest.h>

#include "eval/evaluate.h"
#include "eval_fixture.h"
#include "movegen/movegen.h"

namespace {

void expect_symmetric(const std::string& fen, bool chess960) {
  EvalPosition a(fen, chess960), b(mirror_fen(fen), chess960);
  Value va = evaluate_classical(a.get()), vb = evaluate_classical(b.get());
  EXPECT_EQ(va, vb) << fen << "\nmirror: " << mirror_fen(fen);
}

TEST(EvalSymmetry, BenchPositions) {
  for (const std::string& fen : bench_fens()) expect_symmetric(fen, false);
  expect_symmetric(BenchChess960Fen, true);
}

TEST(EvalSymmetry, MirrorFenIsAnInvolution) {
  for (const std::string& fen : bench_fens()) {
    EvalPosition p(fen);
    EXPECT_EQ(mirror_fen(mirror_fen(p.fen())), p.fen());
  }
}

// Random games from every benchmark position; each position on the way is compared with its
// twin, so every phase from the opening to bare endings is covered.
TEST(EvalSymmetry, RandomPlayouts) {
  uint64_t rng = 0x9E3779B97F4A7C15ULL;
  int compared = 0;
  std::vector<std::string> starts = bench_fens();
  starts.push_back(BenchChess960Fen);
  // The twins keep their tables from one position to the next, so hits are exercised too.
  EvalPosition a, b, game;
  for (int round = 0; round < 3; round++)
    for (const std::string& start : starts) {
      bool chess960 = start == BenchChess960Fen;
      game.set(start, chess960);
      for (int ply = 0; ply < 120; ply++) {
        ScoredMove moves[MAX_MOVES];
        ScoredMove* end = generate_legal(game.get(), moves);
        if (end == moves) break;
        Move m = moves[prng_rand(&rng) % uint64_t(end - moves)].move;
        do_move(game.get(), m, gives_check(game.get(), game->st, m));
        // Set up afresh from the FEN so that both twins start from the same kind of record.
        std::string fen = game.fen();
        a.set(fen, chess960);
        b.set(mirror_fen(fen), chess960);
        Value va = evaluate_classical(a.get()), vb = evaluate_classical(b.get());
        ASSERT_EQ(va, vb) << fen;
        // The incrementally updated position evaluates like the freshly set-up one.
        ASSERT_EQ(evaluate_classical(game.get()), va) << fen;
        compared++;
      }
    }
  EXPECT_GT(compared, 5000);
}

}  // namespace
