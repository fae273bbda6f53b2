// Helpers of the game-record and self-play tests: reading a record file back, running the
// self-play generator, and the games of its output as sorted records or replayed plies.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "support/test_position.h"
#include "movegen/movegen.h"
#include "training/chess960.h"
#include "training/records.h"


struct Visited {
  std::string fen;
  int score, result;
};

inline std::vector<Visited> read_all(const std::string& path, bool* ok, std::string* error,
                                     RecordReadReport* report = nullptr) {
  std::vector<Visited> v;
  *ok = record_read(
      path.c_str(),
      [&v](Pos* pos, int score, int result) {
        char fen[128];
        pos_fen(pos, fen);
        v.push_back({fen, score, result});
      },
      error, 0, report);
  return v;
}

// Sorted game records of a file, to compare runs whose workers finished in another order.
inline std::vector<std::string> games_of(const std::string& path) {
  std::string data = slurp(path);
  std::vector<std::string> games;
  size_t at = 0;
  while (at + 8 <= data.size()) {
    size_t n = uint8_t(data[at + 4]);
    size_t plies = uint8_t(data[at + 6 + n]) | uint8_t(data[at + 7 + n]) << 8;
    size_t size = 8 + n + 4 * plies;
    games.push_back(data.substr(at, size));
    at += size;
  }
  EXPECT_EQ(at, data.size());
  std::sort(games.begin(), games.end());
  return games;
}

inline std::string selfplay_binary() {
  std::string engine = VANTELO_BINARY;
  return engine.substr(0, engine.rfind('/')) + "/tools/selfplay";
}

// The exit status of a self-play run (a run that hangs is ended after two minutes: 124);
// its standard error goes to *log and its standard output to *output when given.
inline int run_selfplay(const std::string& out, const std::string& args, std::string* log = nullptr,
                        std::string* output = nullptr) {
  std::string errors = out + ".log", printed = out + ".stdout";
  std::string command = "timeout -k 5 120 '" + selfplay_binary() + "' --out '" + out +
                        "' --nodes 300 --seed 5 " + args + " 2>'" + errors + "'";
  if (output) command += " >'" + printed + "'";
  int status = std::system(command.c_str());
  if (log) *log = slurp(errors);
  if (output) *output = slurp(printed);
  std::remove(errors.c_str());
  std::remove(printed.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}


// A game of a self-play file with what its replay shows at each ply.
struct PlayedGame {
  uint8_t result;
  std::vector<int16_t> scores;
  std::vector<int> whiteSign;  // +1 with White to move at the ply, -1 with Black
  std::vector<bool> quiet;     // not in check, and the move played neither captures nor promotes
  bool endsInMate = false;     // the position after the last move is checkmate
  std::string endFen;          // the position after the last move
  // How often the position before each ply, and the one after the last, has stood on the
  // board since the last capture or pawn move (itself included).
  std::vector<int> occurrences;
  int endOccurrences = 0;
  int endRule50 = 0;      // plies since the last capture or pawn move at the end
  int endLegalMoves = 0;  // the legal moves of the position after the last move
};

inline std::vector<PlayedGame> played_games(const std::string& path) {
  std::vector<PlayedGame> games;
  for (const std::string& data : games_of(path)) {
    size_t n = uint8_t(data[4]);
    std::string fen = data.substr(5, n);
    PlayedGame g;
    g.result = uint8_t(data[5 + n]);
    TestPosition p(fen, fen_names_rook_files(fen.c_str()));
    std::vector<Key> keys{p->st->key};  // since the last zeroing move
    for (size_t at = 8 + n; at + 4 <= data.size(); at += 4) {
      Move m = Move(uint8_t(data[at]) | uint8_t(data[at + 1]) << 8);
      g.scores.push_back(int16_t(uint8_t(data[at + 2]) | uint8_t(data[at + 3]) << 8));
      g.whiteSign.push_back(p->sideToMove == WHITE ? 1 : -1);
      g.quiet.push_back(!checkers(p.get()) && !is_capture_or_promotion(p.get(), m));
      g.occurrences.push_back(int(std::count(keys.begin(), keys.end(), keys.back())));
      if (is_capture(p.get(), m) || type_of(moved_piece(p.get(), m)) == PAWN) keys.clear();
      do_move(p.get(), m, gives_check(p.get(), p->st, m));
      keys.push_back(p->st->key);
    }
    g.endOccurrences = int(std::count(keys.begin(), keys.end(), keys.back()));
    ScoredMove list[MAX_MOVES];
    g.endLegalMoves = int(generate_legal(p.get(), list) - list);
    g.endsInMate = checkers(p.get()) && g.endLegalMoves == 0;
    g.endRule50 = rule50_count(p.get());
    char end[128];
    pos_fen(p.get(), end);
    g.endFen = end;
    games.push_back(g);
  }
  return games;
}
