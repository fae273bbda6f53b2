// Speed of the classical evaluation on one thread, with the hit rates of the material and
// pawn tables and the share of positions that leave through each exit.
//
//   eval_bench [rounds] [plies]
//
// The positions are the benchmark list and, from each of them, a random game of up to `plies`
// plies (fixed seed), kept in game order so that neighbouring positions resemble each other
// as they do in a search. Every round evaluates every position once.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../tests/eval/bench_fens.h"
#include "board/position.h"
#include "command/startup.h"
#include "eval/evaluate.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "eval/trace.h"
#include "movegen/movegen.h"
#include "tool_args.h"

namespace {

const char USAGE[] =
    "usage: eval_bench [rounds] [plies]\n"
    "Times the classical evaluation on one thread over the benchmark positions and random\n"
    "games of up to `plies` plies from them (defaults: 20 rounds, 200 plies).\n";

// Also records where each game (a benchmark list position) starts.
std::vector<std::string> collect_fens(int plies, std::vector<size_t>* starts) {
  static PlyRecord stack[1200];
  static ScoredMove moves[MAX_MOVES];
  std::vector<std::string> fens;
  uint64_t rng = 0x2545F4914F6CDD1DULL;
  for (const std::string& start : bench_fens()) {
    Pos pos{};
    pos.st = stack + 100;
    pos_set(&pos, start.c_str(), false);
    char buf[128];
    pos_fen(&pos, buf);
    starts->push_back(fens.size());
    fens.push_back(buf);
    for (int ply = 0; ply < plies; ply++) {
      ScoredMove* end = generate_legal(&pos, moves);
      if (end == moves || pos.st->rule50 >= 100) break;
      Move m = moves[prng_rand(&rng) % uint64_t(end - moves)].move;
      do_move(&pos, m, gives_check(&pos, pos.st, m));
      pos_fen(&pos, buf);
      fens.push_back(buf);
    }
  }
  return fens;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (tool_help(argc, argv, USAGE)) return 0;
  // The games' stack holds 1100 plies.
  ToolNumber numbers[2] = {{"rounds", 1, 1e6, 20}, {"plies", 0, 1000, 200}};
  if (!tool_numbers(argc, argv, 1, numbers, 2, "eval_bench", USAGE)) return 1;
  int rounds = int(numbers[0].value), plies = int(numbers[1].value);
  tables_init();

  std::vector<size_t> starts;
  std::vector<std::string> fens = collect_fens(plies, &starts);
  size_t n = fens.size();
  std::unique_ptr<Pos[]> positions(new Pos[n]());
  std::unique_ptr<PlyRecord[]> records(new PlyRecord[n]());
  auto* materialTable =
      static_cast<MaterialEntry*>(std::calloc(MATERIAL_TABLE_SIZE, sizeof(MaterialEntry)));
  auto* pawnTable = static_cast<PawnEntry*>(std::calloc(PAWN_TABLE_SIZE, sizeof(PawnEntry)));
  if (!materialTable || !pawnTable) return 1;
  for (size_t i = 0; i < n; i++) {
    Pos* pos = &positions[i];
    pos->st = &records[i];
    pos_set(pos, fens[i].c_str(), false);
    pos->materialTable = materialTable;
    pos->pawnTable = pawnTable;
  }

  // Exits, through the tracing evaluation (separate tables, so the timed run starts cold).
  size_t exits[4] = {}, listExits[4] = {};
  {
    auto* mt = static_cast<MaterialEntry*>(std::calloc(MATERIAL_TABLE_SIZE, sizeof(MaterialEntry)));
    auto* pt = static_cast<PawnEntry*>(std::calloc(PAWN_TABLE_SIZE, sizeof(PawnEntry)));
    for (size_t i = 0; i < n; i++) {
      Pos* pos = &positions[i];
      pos->materialTable = mt;
      pos->pawnTable = pt;
      evaluate_classical_trace(pos);
      exits[evalTrace.exitTaken]++;
      for (size_t k : starts) listExits[evalTrace.exitTaken] += k == i;
      pos->materialTable = materialTable;
      pos->pawnTable = pawnTable;
    }
    std::free(mt);
    std::free(pt);
  }

  // Hit rates of the first pass over cold tables, probing the way the evaluation does.
  size_t materialHits = 0, pawnHits = 0, pawnProbes = 0;
  long long checksum = 0;
  for (size_t i = 0; i < n; i++) {
    Pos* pos = &positions[i];
    Key mk = pos->st->materialKey, pk = pos->st->pawnKey;
    bool materialHit = materialTable[mk >> 51].key == mk;
    materialHits += materialHit;
    MaterialEntry* me = material_probe(pos);
    if (!me->evalIndex) {  // specialised endings never reach the pawn table
      pawnProbes++;
      pawnHits += pawnTable[pk & (PAWN_TABLE_SIZE - 1)].key == pk;
    }
    checksum += evaluate_classical(pos);
  }

  auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; r++)
    for (size_t i = 0; i < n; i++) checksum += evaluate_classical(&positions[i]);
  double elapsed = seconds_since(start);
  double evals = double(rounds) * double(n);

  // The benchmark list alone: positions from real games, mostly full evaluations.
  int listRounds = rounds * 50;
  auto listStart = std::chrono::steady_clock::now();
  for (int r = 0; r < listRounds; r++)
    for (size_t i : starts) checksum += evaluate_classical(&positions[i]);
  double listElapsed = seconds_since(listStart);
  double listEvals = double(listRounds) * double(starts.size());

  std::printf(
      "Positions           : %zu (%zu from the benchmark list, random games of up to %d plies)\n",
      n, bench_fens().size(), plies);
  std::printf("Rounds              : %d\n", rounds);
  std::printf("Evaluations/second  : %.0f (%.1f ns each, checksum %lld)\n", evals / elapsed,
              elapsed * 1e9 / evals, checksum);
  std::printf("  benchmark list only: %.0f evaluations/second (%.1f ns each)\n",
              listEvals / listElapsed, listElapsed * 1e9 / listEvals);
  std::printf("Material table hits : %.1f%% of %zu probes (first pass, cold table)\n",
              100.0 * double(materialHits) / double(n), n);
  std::printf("Pawn table hits     : %.1f%% of %zu probes (first pass, cold table)\n",
              pawnProbes ? 100.0 * double(pawnHits) / double(pawnProbes) : 0.0, pawnProbes);
  const char* names[4] = {"full evaluation", "specialised endgame", "first lazy exit",
                          "second lazy exit"};
  std::printf("Exits                 all positions   benchmark list\n");
  for (int k = 0; k < 4; k++)
    std::printf("  %-20s: %5.1f%% (%4zu)   %5.1f%% (%zu)\n", names[k],
                100.0 * double(exits[k]) / double(n), exits[k],
                100.0 * double(listExits[k]) / double(starts.size()), listExits[k]);
  std::free(materialTable);
  std::free(pawnTable);
  return 0;
}
