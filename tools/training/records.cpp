#include "training/records.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include "board/setup.h"
#include "movegen/movegen.h"
#include "util/file.h"
#include "training/chess960.h"

namespace {

// Goes byte by byte, so the order is the same on any host and p needs no alignment.
void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Records for the replay; when a long game reaches the end of the stack the current
// position is set up again on the root record (the reader needs no game history).
constexpr int REPLAY_RECORDS = 1100;
constexpr int REPLAY_ROOT = 100;

struct Replay {
  Pos* pos = pos_create(REPLAY_RECORDS, 4096);
  ~Replay() { pos_destroy(pos); }
};

// The message for a game that cannot be read: the file, the game (counted from 1, cut-off
// games included), the reason and where the game starts, so that the damage can be found.
std::string game_problem_text(const std::string& path, uint64_t game, uint64_t at,
                              const char* what) {
  return path + ": game " + std::to_string(game + 1) + ": " + what + " (the game starts at byte " +
         std::to_string(at) + ")";
}

bool fail(std::string* error, const std::string& path, uint64_t game, uint64_t at,
          const char* what) {
  *error = game_problem_text(path, game, at, what);
  return false;
}

// The game at offset `at` of a source: its header fields and its whole length, or why it
// cannot be read.
enum GameCheck { GAME_OK, GAME_CUT_OFF, GAME_BAD_MAGIC, GAME_BAD_RESULT };
struct GameHeader {
  size_t fenLength, plies, length;
  uint8_t result;
};
// Each field is read only after the bytes left are known to cover it. The length is 8 fixed bytes,
// the FEN and 4 bytes per ply: a 56-byte FEN and 80 plies give 8 + 56 + 320 = 384. A bad result is
// reported even when the moves are cut off as well.
GameCheck game_header(const uint8_t* data, uint64_t size, uint64_t at, GameHeader* h) {
  const uint8_t* p = data + at;
  uint64_t left = size - at;
  // Compares only the bytes that are there, so data ending after "VT" counts as cut off, not as
  // bad magic.
  if (std::memcmp(p, RECORD_MAGIC, std::min<uint64_t>(left, 4)) != 0) return GAME_BAD_MAGIC;
  if (left < 5) return GAME_CUT_OFF;
  h->fenLength = p[4];
  if (left < 8 + h->fenLength) return GAME_CUT_OFF;
  h->result = p[5 + h->fenLength];
  h->plies = get16(p + 6 + h->fenLength);
  h->length = 8 + h->fenLength + 4 * h->plies;
  if (h->result > RESULT_WHITE_WINS) return GAME_BAD_RESULT;
  return left < h->length ? GAME_CUT_OFF : GAME_OK;
}

const char* game_problem(GameCheck c) {
  return c == GAME_BAD_MAGIC ? "bad magic" : c == GAME_BAD_RESULT ? "bad result" : "cut off";
}

// The longest game: the header with a FEN of 255 characters and 65535 plies.
constexpr uint64_t MAX_GAME_BYTES = 8 + 255 + 4 * 65535;

// Where the magic next occurs at or after `from` (size when it does not).
uint64_t find_magic(const uint8_t* data, uint64_t size, uint64_t from) {
  if (from >= size) return size;
  const void* p = memmem(data + from, size - from, RECORD_MAGIC, sizeof RECORD_MAGIC);
  return p ? uint64_t(static_cast<const uint8_t*>(p) - data) : size;
}

// Whether the `left` bytes at p can be the start of a game cut off there: they begin as the
// magic does.
bool game_prefix(const uint8_t* p, uint64_t left) {
  return std::memcmp(p, RECORD_MAGIC, std::min<uint64_t>(left, 4)) == 0;
}

// How the games of a source lie. A writer stopped inside a game (SIGKILL, a full disk) leaves
// it cut off; a run that then appends to the same file puts whole games after it. Such a cut
// game shows as a magic inside the bytes that its header claims, or as a header that breaks
// where the next magic begins: it is dropped and the games after it read on. Anything else
// that is no game is damage, where the reading ends.
struct Cut {
  uint64_t start, next;  // the cut-off game, and the game after it
};
// The games end at `end`: the size (last GAME_OK), or the start of a cut-off last game
// (GAME_CUT_OFF) or of damage.
struct Layout {
  std::vector<Cut> cuts;
  uint64_t end = 0;
  GameCheck last = GAME_OK;
};

void source_layout(const uint8_t* data, uint64_t size, Layout* l) {
  l->cuts.clear();
  uint64_t at = 0, previous = size;  // the last whole game since the start or the last cut
  GameHeader h;
  while (at < size) {
    GameCheck check = game_header(data, size, at, &h);
    if (check == GAME_OK) {
      previous = at;
      at += h.length;
      continue;
    }
    uint64_t next = previous < at ? find_magic(data, size, previous + 1) : size;
    if (next < at) {
      // The game before ran past the start of another: it was cut off there.
      l->cuts.push_back({previous, next});
    } else {
      next = find_magic(data, size, at + 1);
      if (next == size || !game_prefix(data + at, next - at)) {
        l->end = at;
        l->last = check;
        return;
      }
      l->cuts.push_back({at, next});
    }
    previous = size;
    at = next;
  }
  l->end = size;
  l->last = GAME_OK;
}

// Whether the bytes read so far from a stream can still be game records: they start as a game
// does, and a magic came within the length of the longest game (a game is never longer, so
// more bytes without one can only be damage). `lastMagic` follows the last magic seen.
bool stream_plausible(const std::vector<uint8_t>& b, uint64_t checkedTo, uint64_t* lastMagic) {
  if (!game_prefix(b.data(), b.size())) return false;
  uint64_t from = checkedTo > 3 ? checkedTo - 3 : 0;
  for (uint64_t at = find_magic(b.data(), b.size(), from); at < b.size();
       at = find_magic(b.data(), b.size(), at + 1))
    *lastMagic = at;
  return b.size() - *lastMagic <= MAX_GAME_BYTES + sizeof RECORD_MAGIC;
}

// The pieces other than the kings in the board field of a FEN.
int fen_non_king_pieces(const uint8_t* fen, size_t length) {
  int n = 0;
  // Stops at the first space, because the side to move and the castling field hold letters too.
  // The usual start position gives 30.
  for (size_t i = 0; i < length && fen[i] != ' '; i++)
    n += std::isalpha(fen[i]) && fen[i] != 'k' && fen[i] != 'K';
  return n;
}

}  // namespace

// The format has one byte for the FEN length and two for the ply count, so it holds at most 255
// characters and 65535 plies. scores needs an entry for every move.
void record_encode(const GameRecord& game, std::vector<uint8_t>* out) {
  // Sized once and filled in place: one allocation per game.
  size_t n = game.startFen.size(), at = out->size();
  out->resize(at + 8 + n + 4 * game.moves.size());
  uint8_t* p = out->data() + at;
  std::memcpy(p, RECORD_MAGIC, 4);
  p[4] = uint8_t(n);
  std::memcpy(p + 5, game.startFen.data(), n);
  p[5 + n] = game.result;
  put16(p + 6 + n, uint16_t(game.moves.size()));
  p += 8 + n;
  for (size_t i = 0; i < game.moves.size(); i++, p += 4) {
    put16(p, game.moves[i]);
    // A negative score survives the unsigned detour: -5 is stored as 65531, and the reader's cast
    // to int16_t gives -5 again.
    put16(p + 2, uint16_t(game.scores[i]));
  }
}

void training_position_from(const Pos* pos, int score, int result, TrainingPosition* out) {
  out->pieceCount = 0;
  out->sideToMove = pos->sideToMove;
  out->result = int8_t(result);
  out->castlingRights = uint8_t(castling_rights(pos));
  out->score = int16_t(score);
  // Takes the lowest set bit and clears it in each turn, so the pieces are listed by ascending
  // square number.
  for (Bitboard b = pieces(pos); b; b &= b - 1) {
    Square s = Square(__builtin_ctzll(b));
    out->squares[out->pieceCount] = uint8_t(s);
    out->pieces[out->pieceCount++] = piece_on(pos, s);
  }
}

namespace {

// Reads a pipe, a FIFO or a file that cannot be mapped whole into s->buffer. The reading
// stops early at bytes that cannot be game records, so that an endless input (`yes |`) ends.
bool read_stream(int fd, RecordSource* s, std::string* error) {
  uint8_t chunk[1 << 16];
  uint64_t lastMagic = 0;
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "cannot read " + s->path + ": " + std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    uint64_t checked = s->buffer.size();
    s->buffer.insert(s->buffer.end(), chunk, chunk + n);
    if (!stream_plausible(s->buffer, checked, &lastMagic)) return true;
  }
}

}  // namespace

bool record_source_open(const char* path, RecordSource* s, std::string* error) {
  record_source_close(s);
  bool input = std::strcmp(path, "-") == 0;
  s->path = input ? "standard input" : path;
  bool regular = false;
  int fd = input ? 0 : file_open_read(path, &regular, error);
  if (fd < 0 || (input && !file_readable(fd, s->path, &regular, error))) return false;
  if (regular && !input) {
    uint64_t length = 0;
    void* data = map_file(fd, &length);
    if (data || length == 0) {
      // Read once from start to end: read-ahead helps.
      if (data) posix_madvise(data, length, POSIX_MADV_SEQUENTIAL);
      s->mapping = data;
      s->data = static_cast<const uint8_t*>(data);
      s->size = length;
    }
  }
  // Standard input, a pipe, or a file that cannot be mapped: read whole.
  bool ok = s->data || s->size || read_stream(fd, s, error);
  if (!input) close_file(fd);
  if (!ok) return false;
  if (!s->mapping) {
    s->data = s->buffer.data();
    s->size = s->buffer.size();
  }
  if (s->size && !game_prefix(s->data, s->size)) {
    *error = s->path + ": not a file of game records (it does not start with \"VTG1\")";
    record_source_close(s);
    return false;
  }
  return true;
}

RecordSource::~RecordSource() { record_source_close(this); }

void record_source_close(RecordSource* s) {
  unmap_file(s->mapping, s->size);
  s->mapping = nullptr;
  s->data = nullptr;
  s->size = 0;
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  std::vector<uint8_t>().swap(s->buffer);
}

namespace {

void add_line(std::string* text, const std::string& line) {
  if (!text->empty()) *text += '\n';
  *text += line;
}

// Calls visit(at, header, game) for each whole game of the source in order, game counted
// from 0 with the cut-off games, until it returns false; the dropped cut-off games are named
// in *dropped (if given), one line each. Returns the number of games passed, cut-off games
// included.
template <typename Visit>
uint64_t walk_games(const RecordSource& s, const Layout& l, Visit&& visit, std::string* dropped) {
  uint64_t game = 0;
  size_t cut = 0;
  GameHeader h;
  for (uint64_t at = 0; at < l.end; game++) {
    if (cut < l.cuts.size() && l.cuts[cut].start == at) {
      uint64_t next = l.cuts[cut++].next;
      if (dropped)
        add_line(dropped, s.path + ": game " + std::to_string(game + 1) + " (at byte " +
                              std::to_string(at) + ") is cut off after " +
                              std::to_string(next - at) +
                              " bytes, where another game starts; that game is dropped");
      at = next;
      continue;
    }
    game_header(s.data, s.size, at, &h);
    if (!visit(at, h, game)) return game;
    at += h.length;
  }
  return game;
}

}  // namespace

void record_count(const RecordSource& s, RecordCount* c) {
  *c = RecordCount{};
  Layout l;
  source_layout(s.data, s.size, &l);
  uint64_t games = walk_games(
      s, l,
      [&](uint64_t at, const GameHeader& h, uint64_t) {
        const uint8_t* p = s.data + at;
        int pieces = fen_non_king_pieces(p + 5, h.fenLength);
        for (size_t i = 0; i < h.plies; i++)
          if (int16_t(get16(p + 8 + h.fenLength + 4 * i + 2)) != RECORD_NO_SCORE) {
            c->positions++;
            c->features += 2 * uint64_t(pieces);
          }
        c->games++;
        return true;
      },
      nullptr);
  if (l.last != GAME_OK && l.last != GAME_CUT_OFF)
    c->damage = game_problem_text(s.path, games, l.end, game_problem(l.last));
}

uint64_t record_whole_games_end(const RecordSource& s, bool* cutOff) {
  GameHeader h;
  GameCheck check = GAME_OK;
  uint64_t at = 0;
  while (at < s.size && (check = game_header(s.data, s.size, at, &h)) == GAME_OK) at += h.length;
  *cutOff = at < s.size && check == GAME_CUT_OFF;
  return at;
}

bool record_read_source(const RecordSource& s, const RecordVisitor& visit, std::string* error,
                        uint64_t maxPositions, RecordReadReport* report) {
  RecordReadReport ignored;
  RecordReadReport* r = report ? report : &ignored;
  *r = RecordReadReport{};
  r->totalBytes = s.size;
  Replay replay;
  Pos* pos = replay.pos;
  PlyRecord* root = pos->plyStack + REPLAY_ROOT;
  PlyRecord* last = pos->plyStack + REPLAY_RECORDS - 2;
  Layout l;
  source_layout(s.data, s.size, &l);
  bool ok = true, full = false;
  uint64_t games = walk_games(
      s, l,
      [&](uint64_t at, const GameHeader& h, uint64_t game) {
        r->bytes = at;
        const uint8_t* p = s.data + at;
        std::string fen(reinterpret_cast<const char*>(p + 5), h.fenLength);
        pos->st = root;
        // Chess960 games name the castling rooks by their files; castling moves are encoded
        // the same way in both modes, but only Chess960 set-up accepts rooks off the corners.
        if (position_set_fen(pos, fen.c_str(), fen_names_rook_files(fen.c_str())))
          return ok = fail(error, s.path, game, at, "start position refused");
        int white = h.result == RESULT_WHITE_WINS ? 1 : h.result == RESULT_BLACK_WINS ? -1 : 0;
        const uint8_t* ply = p + 8 + h.fenLength;
        for (size_t i = 0; i < h.plies; i++, ply += 4) {
          Move m = get16(ply);
          int score = int16_t(get16(ply + 2));
          if (score != RECORD_NO_SCORE) {
            visit(pos, score, pos->sideToMove == WHITE ? white : -white);
            if (++r->positions == maxPositions) return !(full = true);
          }
          if (m == MOVE_NONE || !is_pseudo_legal(pos, m) || !is_legal(pos, m))
            return ok = fail(error, s.path, game, at, "illegal move");
          if (pos->st >= last) {
            char text[128];
            pos_fen(pos, text);
            pos->st = root;
            position_set_fen(pos, text, pos->chess960);
          }
          do_move(pos, m, gives_check(pos, pos->st, m));
          count_game_ply(pos);
        }
        r->games++;
        return true;
      },
      &r->warning);
  if (!ok || full) return ok;
  if (l.last == GAME_CUT_OFF) {
    // A generator stopped during a write: the whole games before are good data.
    add_line(&r->warning, s.path + ": the data ends inside game " + std::to_string(games + 1) +
                              " (" + std::to_string(s.size - l.end) +
                              " bytes); that game is dropped, the " + std::to_string(r->games) +
                              " whole games before it are kept");
  } else if (l.last != GAME_OK) {
    return fail(error, s.path, games, l.end, game_problem(l.last));
  }
  r->bytes = s.size;
  return true;
}

bool record_read(const char* path, const RecordVisitor& visit, std::string* error,
                 uint64_t maxPositions, RecordReadReport* report) {
  RecordSource s;
  if (!record_source_open(path, &s, error)) return false;
  bool ok = record_read_source(s, visit, error, maxPositions, report);
  record_source_close(&s);
  return ok;
}

// Positions visited before a failure stay in *out, even when the result is false.
bool record_read_positions(const char* path, std::vector<TrainingPosition>* out, std::string* error,
                           uint64_t maxPositions) {
  return record_read(
      path,
      [out](Pos* pos, int score, int result) {
        out->emplace_back();
        training_position_from(pos, score, result, &out->back());
      },
      error, maxPositions);
}

void record_print_warnings(FILE* out, const std::string& warning) {
  for (size_t at = 0; at < warning.size();) {
    size_t end = std::min(warning.find('\n', at), warning.size());
    std::fprintf(out, "warning: %.*s\n", int(end - at), warning.data() + at);
    at = end + 1;
  }
}
