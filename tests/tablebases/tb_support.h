// Helpers shared by the tablebase tests: the real table directory, random legal positions of
// a material combination, colour mirroring and move probing.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "board/fen_text.h"
#include "movegen/movegen.h"
#include "support/test_position.h"
#include "tablebases/tbprobe.h"

inline const char* const RealTbDir = "../shared/tablebases";

inline bool real_tables_present() {
  struct stat st;
  return stat((std::string(RealTbDir) + "/KQvK.rtbw").c_str(), &st) == 0;
}

#define REQUIRE_REAL_TABLES()                                                          \
  do {                                                                                 \
    if (!real_tables_present()) GTEST_SKIP() << "no tablebase files in " << RealTbDir; \
  } while (0)

// Captures stdout of TB_init so that tests stay quiet and can check the summary line.
inline std::string tb_init_quiet(const char* path) {
  fflush(stdout);
  testing::internal::CaptureStdout();
  TB_init(path);
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed ? seed : 1) {}
  uint64_t next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 2685821657736338717ULL;
  }
  int below(int n) { return int(next() % uint64_t(n)); }
};

// A FEN for a random legal placement of the pieces of `white` and `black` (letters, king
// included, e.g. "KQ" and "KR"), side to move random, no castling, no en passant. The side
// not to move is never in check.
inline std::string random_fen(Rng& rng, const std::string& white, const std::string& black) {
  for (;;) {
    char board[64];
    for (char& c : board) c = 0;
    bool ok = true;
    auto place = [&](char piece) {
      for (int tries = 0; tries < 1000; tries++) {
        int s = rng.below(64);
        if (board[s]) continue;
        if ((piece == 'P' || piece == 'p') && (s < 8 || s >= 56)) continue;
        board[s] = piece;
        return;
      }
      ok = false;
    };
    for (char c : white) place(c);
    for (char c : black) place(char(c - 'A' + 'a'));
    if (!ok) continue;
    bool whiteToMove = rng.below(2) == 0;
    std::string fen = board_fen(board, whiteToMove ? WHITE : BLACK);
    static thread_local TestPosition p;
    p.set(fen);
    Color them = p->sideToMove ^ 1;
    if (attackers_to(p.get(), king_square(p.get(), them)) & pieces_c(p.get(), p->sideToMove))
      continue;
    if (distance(king_square(p.get(), WHITE), king_square(p.get(), BLACK)) < 2) continue;
    return fen;
  }
}

// The same position with colours exchanged and the board turned top to bottom.
inline std::string mirror_fen(const std::string& fen) {
  std::string placement = fen.substr(0, fen.find(' '));
  std::string rest = fen.substr(fen.find(' ') + 1);
  std::vector<std::string> ranks;
  size_t start = 0;
  for (;;) {
    size_t slash = placement.find('/', start);
    ranks.push_back(placement.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string out;
  for (int i = int(ranks.size()) - 1; i >= 0; i--) {
    for (char c : ranks[i])
      out += std::isupper(c) ? char(std::tolower(c)) : std::islower(c) ? char(std::toupper(c)) : c;
    if (i) out += '/';
  }
  char side = rest[0] == 'w' ? 'b' : 'w';
  std::string tail = rest.substr(1);
  // En passant square: rank 3 <-> rank 6.
  size_t ep = tail.find_first_of("abcdefgh");
  if (ep != std::string::npos && ep + 1 < tail.size() && std::isdigit(tail[ep + 1]))
    tail[ep + 1] = tail[ep + 1] == '3' ? '6' : tail[ep + 1] == '6' ? '3' : tail[ep + 1];
  return out + " " + side + tail;
}

inline std::vector<Move> legal_moves(Pos* pos) {
  ScoredMove* begin = pos->st[-1].endMoves;
  ScoredMove* end = generate_legal(pos, begin);
  std::vector<Move> v;
  for (ScoredMove* m = begin; m < end; m++) v.push_back(m->move);
  return v;
}

inline void make_move_tb(Pos* pos, Move m) {
  pos->st->endMoves = pos->st[-1].endMoves;
  do_move(pos, m, gives_check(pos, pos->st, m));
}

inline bool is_zeroing(const Pos* pos, Move m) {
  return is_capture(pos, m) || type_of(moved_piece(pos, m)) == PAWN;
}

// A temporary directory that is removed with its files when the object goes.
#include <unistd.h>

#include <fstream>
#include <iterator>

struct TempDir {
  std::string path;
  std::vector<std::string> files;
  TempDir() {
    char templ[] = "/tmp/vantelo-tb-XXXXXX";
    char* p = mkdtemp(templ);
    path = p ? p : "";
  }
  ~TempDir() {
    for (const std::string& f : files) unlink((path + "/" + f).c_str());
    rmdir(path.c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  void write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (std::find(files.begin(), files.end(), name) == files.end()) files.push_back(name);
  }
};

inline std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> real_file(const std::string& name) {
  return read_file(std::string(RealTbDir) + "/" + name);
}
