#include "training/records.h"

#include <sys/mman.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "board/setup.h"
#include "movegen/movegen.h"
#include "util/file.h"
#include "training/chess960.h"

namespace {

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

bool fail(std::string* error, const std::string& path, uint64_t game, const char* what) {
  *error = path + ": game " + std::to_string(game + 1) + ": " + what;
  return false;
}

// The game at offset `at` of a source: its header fields and its whole length, or why it
// cannot be read.
enum GameCheck { GAME_OK, GAME_CUT_OFF, GAME_BAD_MAGIC, GAME_BAD_RESULT };
struct GameHeader {
  size_t fenLength, plies, length;
  uint8_t result;
};
GameCheck game_header(const uint8_t* data, uint64_t size, uint64_t at, GameHeader* h) {
  const uint8_t* p = data + at;
  uint64_t left = size - at;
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

// The pieces other than the kings in the board field of a FEN.
int fen_non_king_pieces(const uint8_t* fen, size_t length) {
  int n = 0;
  for (size_t i = 0; i < length && fen[i] != ' '; i++)
    n += std::isalpha(fen[i]) && fen[i] != 'k' && fen[i] != 'K';
  return n;
}

}  // namespace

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
    put16(p + 2, uint16_t(game.scores[i]));
  }
}

void training_position_from(const Pos* pos, int score, int result, TrainingPosition* out) {
  out->pieceCount = 0;
  out->sideToMove = pos->sideToMove;
  out->result = int8_t(result);
  out->castlingRights = uint8_t(castling_rights(pos));
  out->score = int16_t(score);
  for (Bitboard b = pieces(pos); b; b &= b - 1) {
    Square s = Square(__builtin_ctzll(b));
    out->squares[out->pieceCount] = uint8_t(s);
    out->pieces[out->pieceCount++] = piece_on(pos, s);
  }
}

bool record_source_open(const char* path, RecordSource* s, std::string* error) {
  record_source_close(s);
  s->path = std::strcmp(path, "-") == 0 ? "standard input" : path;
  int fd = std::strcmp(path, "-") == 0 ? -1 : open_file(path);
  if (fd >= 0) {
    uint64_t length = 0;
    void* data = map_file(fd, &length);
    close_file(fd);
    if (data || length == 0) {
      // Read once from start to end: read-ahead helps.
      if (data) posix_madvise(data, length, POSIX_MADV_SEQUENTIAL);
      s->mapping = data;
      s->data = static_cast<const uint8_t*>(data);
      s->size = length;
      return true;
    }
  }
  // Standard input, a pipe, or a file that cannot be mapped: read it whole.
  FILE* f = std::strcmp(path, "-") == 0 ? stdin : std::fopen(path, "rb");
  if (!f) {
    *error = std::string("cannot open ") + path;
    return false;
  }
  uint8_t chunk[1 << 16];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    s->buffer.insert(s->buffer.end(), chunk, chunk + n);
  bool ok = !std::ferror(f);
  if (f != stdin) std::fclose(f);
  if (!ok) {
    *error = "cannot read " + s->path;
    return false;
  }
  s->data = s->buffer.data();
  s->size = s->buffer.size();
  return true;
}

RecordSource::~RecordSource() { record_source_close(this); }

void record_source_close(RecordSource* s) {
  unmap_file(s->mapping, s->size);
  s->mapping = nullptr;
  s->data = nullptr;
  s->size = 0;
  std::vector<uint8_t>().swap(s->buffer);
}

void record_count(const RecordSource& s, RecordCount* c) {
  *c = RecordCount{};
  GameHeader h;
  for (uint64_t at = 0; at < s.size && game_header(s.data, s.size, at, &h) == GAME_OK;
       at += h.length) {
    const uint8_t* p = s.data + at;
    int pieces = fen_non_king_pieces(p + 5, h.fenLength);
    for (size_t i = 0; i < h.plies; i++)
      if (int16_t(get16(p + 8 + h.fenLength + 4 * i + 2)) != RECORD_NO_SCORE) {
        c->positions++;
        c->features += 2 * uint64_t(pieces);
      }
    c->games++;
  }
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
  GameHeader h;
  for (uint64_t at = 0; at < s.size; at += h.length) {
    uint64_t game = r->games;
    r->bytes = at;
    GameCheck check = game_header(s.data, s.size, at, &h);
    if (check == GAME_CUT_OFF) {
      // A generator stopped during a write: the whole games before are good data.
      r->warning = s.path + ": the data ends inside game " + std::to_string(game + 1) + " (" +
                   std::to_string(s.size - at) + " bytes); that game is dropped, the " +
                   std::to_string(game) + " whole games before it are kept";
      break;
    }
    if (check != GAME_OK) return fail(error, s.path, game, game_problem(check));
    const uint8_t* p = s.data + at;
    std::string fen(reinterpret_cast<const char*>(p + 5), h.fenLength);
    pos->st = root;
    // Chess960 games name the castling rooks by their files; castling moves are encoded the
    // same way in both modes, but only Chess960 set-up accepts rooks off the corners.
    if (position_set_fen(pos, fen.c_str(), fen_names_rook_files(fen.c_str())))
      return fail(error, s.path, game, "start position refused");
    int white = h.result == RESULT_WHITE_WINS ? 1 : h.result == RESULT_BLACK_WINS ? -1 : 0;
    const uint8_t* ply = p + 8 + h.fenLength;
    for (size_t i = 0; i < h.plies; i++, ply += 4) {
      Move m = get16(ply);
      int score = int16_t(get16(ply + 2));
      if (score != RECORD_NO_SCORE) {
        visit(pos, score, pos->sideToMove == WHITE ? white : -white);
        if (++r->positions == maxPositions) return true;
      }
      if (m == MOVE_NONE || !is_pseudo_legal(pos, m) || !is_legal(pos, m))
        return fail(error, s.path, game, "illegal move");
      if (pos->st >= last) {
        char text[128];
        pos_fen(pos, text);
        pos->st = root;
        position_set_fen(pos, text, pos->chess960);
      }
      do_move(pos, m, gives_check(pos, pos->st, m));
      pos->gamePly++;
    }
    r->games++;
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
