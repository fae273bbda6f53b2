// Self-play game records: the files the data generator writes and the trainer reads.
//
// A record file is a plain sequence of games, so files can be concatenated. One game:
//
//   offset  size  field
//   0       4     magic "VTG1"
//   4       1     n, the length of the start position's FEN text
//   5       n     FEN of the start position; a castling field with rook files (Shredder
//                 notation, "HAha") marks a Chess960 game, replayed with Chess960 rules
//   5+n     1     result: 0 black won, 1 drawn, 2 white won
//   6+n     2     p, the number of plies played, unsigned 16-bit little-endian
//   8+n     4*p   per ply: the move played (16-bit, the engine's move encoding) and the
//                 search score of the position before it (signed 16-bit, internal units,
//                 from the side to move's view), both little-endian; the score
//                 RECORD_NO_SCORE marks a position that is not for training (opening plies,
//                 in check, a capture or promotion as best move, mate and table scores)
//
// Four bytes per position; the positions themselves are rebuilt by replaying the moves.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "board/position.h"

constexpr char RECORD_MAGIC[4] = {'V', 'T', 'G', '1'};
constexpr int16_t RECORD_NO_SCORE = INT16_MAX;

enum GameResult : uint8_t { RESULT_BLACK_WINS, RESULT_DRAW, RESULT_WHITE_WINS };

// One game as the generator builds it before writing.
struct GameRecord {
  std::string startFen;
  uint8_t result = RESULT_DRAW;
  std::vector<uint16_t> moves;
  std::vector<int16_t> scores;
};

// Appends the game's bytes to out.
void record_encode(const GameRecord& game, std::vector<uint8_t>* out);

// A training position as the trainer keeps it: the pieces (kings included) and the labels.
struct TrainingPosition {
  uint8_t pieceCount;  // entries used in squares and pieces
  uint8_t sideToMove;  // Color
  int8_t result;       // for the side to move: 1 won, 0 drawn, -1 lost
  uint8_t castlingRights;
  int16_t score;        // search score for the side to move, internal units
  uint8_t squares[32];  // Square of each piece
  uint8_t pieces[32];   // Piece code of each piece
};

// Called for each scored position while a file is replayed: the position (on a record of its
// own stack, valid only during the call), its score and the result for the side to move.
using RecordVisitor = std::function<void(Pos* pos, int score, int result)>;

// The bytes of a record file: mapped for a regular file, read whole for standard input ("-",
// e.g. `xz -dc games.vtg.xz | train --data - ...`), pipes and FIFOs. Devices, directories and
// a terminal are refused, and so is data that does not start as a game does ("not a file of
// game records"); a stream is read only as long as it can still be game records, so that an
// endless one (`yes |`) is refused instead of filling the memory.
struct RecordSource {
  std::string path;  // as shown in messages
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  void* mapping = nullptr;
  std::vector<uint8_t> buffer;

  RecordSource() = default;
  RecordSource(const RecordSource&) = delete;
  RecordSource& operator=(const RecordSource&) = delete;
  ~RecordSource();
};
bool record_source_open(const char* path, RecordSource* s, std::string* error);
void record_source_close(RecordSource* s);

// What the whole games of a source hold, counted from their headers and scores without
// replaying them (so that a reader can reserve its memory first, and find damage before it
// replays anything): the scored positions, and a bound on their features, two per piece other
// than the kings of the game's start position. Games cut off by a writer that stopped are not
// counted; damage ends the count and is described in `damage`.
struct RecordCount {
  uint64_t games = 0, positions = 0, features = 0;
  std::string damage;  // "<path>: game 3: bad magic (the game starts at byte 162)", or empty
};
void record_count(const RecordSource& s, RecordCount* c);
// Where the whole games at the start of a source end (the offset after the last of them); in
// *cutOff whether the bytes after that, if any, are a game that the end of the data cut off (a
// writer stopped during a write) rather than damage.
uint64_t record_whole_games_end(const RecordSource& s, bool* cutOff);

// How far a read went. bytes is updated before each game, for a progress display.
struct RecordReadReport {
  uint64_t games = 0, positions = 0;  // whole games replayed, positions visited
  uint64_t bytes = 0, totalBytes = 0;
  std::string warning;  // the cut-off games that were dropped, a line each
};

// Replays every game of the source and visits the positions that carry a score. Returns
// false with a reason in *error when a game is damaged (bad magic or result, a FEN that does
// not set up, an illegal move), naming the game and the byte it starts at; the games before
// it were visited. A game that a generator stopped inside of (SIGKILL, a full disk) is no
// error: at the end of the data, or followed by the games of a run that appended to the same
// file, it is dropped, the whole games around it are read, and report->warning says what was
// dropped. maxPositions > 0 stops after that many positions.
bool record_read_source(const RecordSource& s, const RecordVisitor& visit, std::string* error,
                        uint64_t maxPositions = 0, RecordReadReport* report = nullptr);
// The same for the file at path ("-": standard input); false also when it cannot be read.
bool record_read(const char* path, const RecordVisitor& visit, std::string* error,
                 uint64_t maxPositions = 0, RecordReadReport* report = nullptr);

// Writes each line of a read's warning (RecordReadReport::warning) to out as "warning: <line>".
void record_print_warnings(FILE* out, const std::string& warning);

// The same into compact training positions, appended to *out.
bool record_read_positions(const char* path, std::vector<TrainingPosition>* out, std::string* error,
                           uint64_t maxPositions = 0);

// Fills a training position from a position on the board.
void training_position_from(const Pos* pos, int score, int result, TrainingPosition* out);
