#include "training/records.h"

#include <cstring>
#include <memory>

#include "command/uci.h"
#include "movegen/movegen.h"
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
  Pos* pos = command_pos_create(REPLAY_RECORDS, 4096);
  ~Replay() { command_pos_destroy(pos); }
};

bool read_file(const char* path, std::vector<uint8_t>* data, std::string* error) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    *error = std::string("cannot open ") + path;
    return false;
  }
  uint8_t chunk[1 << 16];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    data->insert(data->end(), chunk, chunk + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) *error = std::string("cannot read ") + path;
  return ok;
}

bool fail(std::string* error, const char* path, uint64_t game, const char* what) {
  *error = std::string(path) + ": game " + std::to_string(game + 1) + ": " + what;
  return false;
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

bool record_read(const char* path, const RecordVisitor& visit, std::string* error,
                 uint64_t maxPositions) {
  std::vector<uint8_t> data;
  if (!read_file(path, &data, error)) return false;
  Replay replay;
  Pos* pos = replay.pos;
  PlyRecord* root = pos->plyStack + REPLAY_ROOT;
  PlyRecord* last = pos->plyStack + REPLAY_RECORDS - 2;
  uint64_t visited = 0;
  size_t at = 0;
  for (uint64_t game = 0; at < data.size(); game++) {
    const uint8_t* p = data.data() + at;
    size_t left = data.size() - at;
    if (left < 5 || std::memcmp(p, RECORD_MAGIC, 4) != 0)
      return fail(error, path, game, "bad magic");
    size_t fenLength = p[4];
    if (left < 8 + fenLength) return fail(error, path, game, "cut off");
    std::string fen(reinterpret_cast<const char*>(p + 5), fenLength);
    uint8_t result = p[5 + fenLength];
    size_t plies = get16(p + 6 + fenLength);
    if (result > RESULT_WHITE_WINS) return fail(error, path, game, "bad result");
    if (left < 8 + fenLength + 4 * plies) return fail(error, path, game, "cut off");
    pos->st = root;
    // Chess960 games name the castling rooks by their files; castling moves are encoded the
    // same way in both modes, but only Chess960 set-up accepts rooks off the corners.
    if (position_set_fen(pos, fen.c_str(), fen_names_rook_files(fen.c_str())))
      return fail(error, path, game, "start position refused");
    const uint8_t* ply = p + 8 + fenLength;
    for (size_t i = 0; i < plies; i++, ply += 4) {
      Move m = get16(ply);
      int score = int16_t(get16(ply + 2));
      if (score != RECORD_NO_SCORE) {
        int white = result == RESULT_WHITE_WINS ? 1 : result == RESULT_BLACK_WINS ? -1 : 0;
        visit(pos, score, pos->sideToMove == WHITE ? white : -white);
        if (maxPositions && ++visited >= maxPositions) return true;
      }
      if (m == MOVE_NONE || !is_pseudo_legal(pos, m) || !is_legal(pos, m))
        return fail(error, path, game, "illegal move");
      if (pos->st >= last) {
        char text[128];
        pos_fen(pos, text);
        pos->st = root;
        position_set_fen(pos, text, pos->chess960);
      }
      do_move(pos, m, gives_check(pos, pos->st, m));
      pos->gamePly++;
    }
    at += 8 + fenLength + 4 * plies;
  }
  return true;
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
