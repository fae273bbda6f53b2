// Shows what a Polyglot book holds for a position and what the engine's probe picks, and
// times the probe.
//
//   book_probe BOOK [FEN|startpos] [moves...]      list the entries and probe once
//   book_probe BOOK --bench N                      N probes of the initial position
//
// Moves are in coordinate notation (e2e4, e1g1 for castling, e7e8q).
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/position.h"
#include "book/book.h"
#include "command/startup.h"
#include "command/uci.h"
#include "movegen/movegen.h"
#include "tool_args.h"

namespace {

const char USAGE[] =
    "usage: book_probe BOOK [FEN|startpos] [moves...]   list the entries and probe once\n"
    "       book_probe BOOK --bench N                  N probes of the initial position\n"
    "Shows what a Polyglot book holds for a position and what the engine's probe picks.\n";

// The root position uses record 100, so earlier records exist for code that looks back, as play()
// does through st[-1].
PlyRecord stack[1200];
ScoredMove buffer[8192];

// Castling prints as the king's two-square move: only the side of the target relative to the king
// counts, so a target of h1 or g1 from e1 gives e1g1. The text matches what play() compares with
// the command line.
std::string move_text(Move m) {
  if (m == MOVE_NONE) return "(none)";
  Square from = from_sq(m), to = to_sq(m);
  if (type_of_move(m) == CASTLING) to = make_square(to > from ? FILE_G : FILE_C, rank_of(from));
  std::string s{char('a' + file_of(from)), char('1' + rank_of(from)), char('a' + file_of(to)),
                char('1' + rank_of(to))};
  if (type_of_move(m) == PROMOTION) s += "nbrq"[promotion_type(m) - KNIGHT];
  return s;
}

// Prints the raw book bits without consulting the position: target file and rank in bits 0-2 and
// 3-5, source file and rank in 6-8 and 9-11, promotion in 12-14. For example 0x031C has target 4,3
// and source 4,1, hence e2e4. Castling is shown as stored, so it can differ from the decoded move
// beside it.
std::string book_move_text(uint16_t m) {
  std::string s{char('a' + ((m >> 6) & 7)), char('1' + ((m >> 9) & 7)), char('a' + (m & 7)),
                char('1' + ((m >> 3) & 7))};
  int promo = (m >> 12) & 7;
  // Codes 1 to 4 name a piece; 5 to 7 fit the three bits but name none, hence the question mark.
  if (promo) s += promo <= 4 ? "nbrq"[promo - 1] : '?';
  return s;
}

// Most significant byte first whatever the host's order: 01 2C gives 300. At most 8 bytes fit the
// result.
uint64_t read_be(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; i++) v = v << 8 | p[i];
  return v;
}

// Matches the text against the legal moves, so malformed and illegal input alike return false with
// no move made. st[-1].endMoves must already point at free list space.
bool play(Pos* pos, const char* text) {
  ScoredMove* begin = pos->st[-1].endMoves;
  ScoredMove* end = generate_legal(pos, begin);
  for (ScoredMove* it = begin; it != end; it++)
    if (move_text(it->move) == text) {
      Move m = it->move;
      // The next position's lists start where this one's did.
      pos->st->endMoves = begin;
      do_move(pos, m, gives_check(pos, pos->st, m));
      return true;
    }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (tool_help(argc, argv, USAGE)) return 0;
  if (argc < 2) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  // The count is checked before the book is read, so that a bad one costs nothing.
  ToolNumber probes{"probes", 1, 1e12, 0};
  bool bench = argc >= 4 && !std::strcmp(argv[2], "--bench");
  if (bench && !tool_numbers(argc, argv, 3, &probes, 1, "book_probe", USAGE)) return 1;
  tables_init();
  pb_init(argv[1]);
  if (!Book.loaded) return 1;

  static Pos pos;
  pos.st = stack + 100;
  // The first play() takes its list start from this record, one before the root.
  stack[99].endMoves = buffer;

  if (bench) {
    long n = long(probes.value);
    pos_set(&pos, StartFEN, false);
    auto t0 = std::chrono::steady_clock::now();
    int found = 0;
    for (long i = 0; i < n; i++) found += pb_probe(&pos) != MOVE_NONE;
    double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%ld probes, %d with a move, %.0f ns per probe\n", n, found,
                n ? ns / double(n) : 0.0);
    pb_free();
    return 0;
  }

  // The whole FEN must be one argument, since moves are read from the next one on.
  const char* fen = argc >= 3 && std::strcmp(argv[2], "startpos") ? argv[2] : StartFEN;
  if (const char* problem = position_set_fen(&pos, fen, false)) {
    std::fprintf(stderr, "Invalid FEN: %s\n", problem);
    pb_free();
    return 1;
  }
  for (int i = 3; i < argc; i++)
    if (!play(&pos, argv[i])) {
      std::fprintf(stderr, "illegal move %s\n", argv[i]);
      return 1;
    }

  Key key = pb_key(&pos);
  std::printf("key %016" PRIx64 "\n", key);
  // Scans the whole book rather than searching it, so every entry with this key is listed wherever
  // it lies.
  for (uint64_t i = 0; i < Book.entryCount; i++) {
    const uint8_t* e = Book.data + i * BOOK_ENTRY_SIZE;
    if (read_be(e, 8) != key) continue;
    uint16_t m = uint16_t(read_be(e + 8, 2));
    std::printf("  entry %" PRIu64 ": %-6s weight %5u -> %s\n", i, book_move_text(m).c_str(),
                unsigned(read_be(e + 10, 2)), move_text(pb_decode_move(&pos, m)).c_str());
  }
  std::printf("probe: %s\n", move_text(pb_probe(&pos)).c_str());
  pb_free();
  return 0;
}
