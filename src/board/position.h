// The position, its per-ply state records, Zobrist keys, and the operations on them.
#pragma once

#include <atomic>

#include "board/bitboard.h"
#include "board/types.h"

struct PawnEntry;
struct MaterialEntry;
// Entry sizes of the evaluation's pawn and material tables, whose entries do_move prefetches
// (the records themselves are the evaluation's; it checks them against these).
constexpr int PAWN_ENTRY_SIZE = 88;
constexpr int MATERIAL_ENTRY_SIZE = 24;
struct RootMoves;

constexpr int NNUE_HALF_DIMENSIONS = 256;  // first-layer outputs per perspective

// Network first-layer state of one ply.
struct alignas(64) Accumulator {
  int16_t accumulation[2][NNUE_HALF_DIMENSIONS];
  // 0 when not computed, else the stamp of the weights it was computed with: it counts only
  // while those weights are in force (see accumulator_ready in nnue/nnue.h).
  uint32_t computed;
};

// The pieces the last move changed: SQ_NONE as `from` means the piece appears, as `to` that
// it leaves the board. Entry 0 is always the piece that moved.
struct DirtyPiece {
  int dirtyNum;
  int pc[3];
  int from[3];
  int to[3];
};

using PieceToHistory = int16_t[16][64];

// One element of a state stack. do_move fills the next element and moves `st` to it.
struct PlyRecord {
  // Copied by do_move from the previous record.
  Key pawnKey;
  Key materialKey;
  Score psq;
  uint32_t nonPawnMaterial;  // White's middle-game value in the low half, Black's in the high
  uint8_t pliesFromNull;
  uint8_t rule50;
  uint8_t castlingRights;
  uint8_t capturedPiece;
  uint8_t epSquare;  // 0 when there is none
  // With the fields above, the head of the record.
  Key key;
  Bitboard checkersBB;

  // Search fields.
  Move* pv;
  PieceToHistory* followUpTable;
  Move currentMove;
  Move excludedMove;
  Move killers[2];
  Value staticEval;
  int historyScore;
  int moveCount;
  uint8_t onPvPath;
  uint8_t ply;
  // Move picker fields.
  uint8_t stage;
  uint8_t recaptureSquare;
  uint8_t pickerPly;
  Move counterMove;
  Depth pickerDepth;
  Move tableMove;
  Value seeThreshold;
  Move pickerKillers[2];
  ScoredMove* cursor;
  ScoredMove* endMoves;
  ScoredMove* badCapturesEnd;

  // Check information of the position.
  Bitboard blockersForKing[2];
  Bitboard pinnersForKing[2];
  Bitboard checkSquares[7];
  Square ksq;

  Accumulator accumulator;
  DirtyPiece dirtyPiece;
};

// Bytes of the record head (pawnKey through checkersBB) and of the part do_move copies.
constexpr size_t PLY_HEAD_SIZE = offsetof(PlyRecord, pv);
constexpr size_t PLY_COPY_SIZE = offsetof(PlyRecord, key);

// The position, followed by the per-thread data that the position and search code use.
// The command loop and the benchmark own plain positions; every search thread owns one as the
// leading part of its SearchThread record.
struct Pos {
  PlyRecord* st;
  Bitboard byTypeBB[7];
  Bitboard byColorBB[2];
  uint8_t sideToMove;
  uint8_t chess960;
  uint8_t board[64];
  uint8_t pieceCount[16];
  uint8_t pieceList[256];
  uint8_t pieceIndex[64];
  uint8_t castlingRightsMask[64];
  uint8_t castlingRookSquare[16];
  Bitboard castlingPath[16];
  Key rootKeyFlip;
  uint16_t gamePly;
  uint8_t hasRepeated;

  // Thread part.
  ScoredMove* moveBuffer;
  RootMoves* rootMoves;  // root move list of the thread (search driver)
  PlyRecord* plyStack;
  uint64_t nodes;
  uint64_t tbHits;
  uint64_t tableHitAverage;
  int pvIndex;
  int pvLast;
  int selDepth;
  int nullMoveMinPly;
  uint8_t nullMoveColor;
  Depth rootDepth;
  Depth completedDepth;
  Score contempt;
  Move (*counterMoveTable)[64];
  int16_t (*moveHistory)[4096];
  int16_t (*earlyPlyHistory)[4096];
  int16_t (*captureHistory)[64][8];
  PawnEntry* pawnTable;
  MaterialEntry* materialTable;
  PieceToHistory (*counterMoveHistory)[2][16][64];
  uint64_t pvChanges;
  std::atomic<bool> resetCheckCounter;
  int checkCountdown;
  int threadIndex;
};

// Zobrist keys --------------------------------------------------------------------------

struct Zobrist {
  Key psqKeys[16][64];
  Key enpassantKeys[8];
  Key castlingKeys[16];
  Key sideKey;
  Key noPawnsKey;
};
extern Zobrist zob;
extern const Key matKey[16];

void prng_init(uint64_t* state, uint64_t seed);
uint64_t prng_rand(uint64_t* state);

void zob_init();

inline constexpr const char* StartFEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Set-up and display ---------------------------------------------------------------------

void pos_set(Pos* pos, const char* fen, bool isChess960);
void pos_fen(const Pos* pos, char* buffer);
void pos_set_check_info(Pos* pos);
Bitboard slider_blockers(const Pos* pos, Bitboard sliders, Square s, Bitboard* pinners);

// The 16-bit ply count holds the move numbers up to this one. Beyond it the number stays
// there, read from a FEN and counted on with the moves, instead of wrapping around to a small
// number that looks right.
constexpr unsigned MAX_MOVE_NUMBER = 32768;
// Counts a move of the game (after do_move). At the largest move number the count alternates
// between its last two values, so that it keeps agreeing with the side to move.
inline void count_game_ply(Pos* pos) {
  unsigned last = 2 * MAX_MOVE_NUMBER - 2 + pos->sideToMove;
  pos->gamePly = uint16_t(pos->gamePly + 1u < last ? pos->gamePly + 1u : last);
}

// Accessors ------------------------------------------------------------------------------

inline Bitboard pieces(const Pos* pos) { return pos->byTypeBB[ALL_PIECES]; }
inline Bitboard pieces_p(const Pos* pos, PieceType pt) { return pos->byTypeBB[pt]; }
inline Bitboard pieces_pp(const Pos* pos, PieceType a, PieceType b) {
  return pos->byTypeBB[a] | pos->byTypeBB[b];
}
inline Bitboard pieces_c(const Pos* pos, Color c) { return pos->byColorBB[c]; }
inline Bitboard pieces_cp(const Pos* pos, Color c, PieceType pt) {
  return pos->byColorBB[c] & pos->byTypeBB[pt];
}
inline Bitboard pieces_cpp(const Pos* pos, Color c, PieceType a, PieceType b) {
  return pos->byColorBB[c] & (pos->byTypeBB[a] | pos->byTypeBB[b]);
}
inline Piece piece_on(const Pos* pos, Square s) { return pos->board[s]; }
inline bool is_empty(const Pos* pos, Square s) { return pos->board[s] == NO_PIECE; }
inline Piece moved_piece(const Pos* pos, Move m) { return pos->board[from_sq(m)]; }
inline int piece_count(const Pos* pos, Piece pc) { return pos->pieceCount[pc] - 16 * pc; }
inline int piece_count_cp(const Pos* pos, Color c, PieceType pt) {
  return piece_count(pos, make_piece(c, pt));
}
// The squares of the pieces of code pc: a list ending with SQ_NONE.
inline const uint8_t* piece_list(const Pos* pos, Piece pc) { return &pos->pieceList[16 * pc]; }
inline Square square_of(const Pos* pos, Color c, PieceType pt) {
  return pos->pieceList[16 * make_piece(c, pt)];
}
inline Square king_square(const Pos* pos, Color c) { return square_of(pos, c, KING); }
inline Bitboard checkers(const Pos* pos) { return pos->st->checkersBB; }
inline Bitboard blockers_for_king(const Pos* pos, Color c) { return pos->st->blockersForKing[c]; }
inline Square ep_square(const Pos* pos) { return pos->st->epSquare; }
inline int castling_rights(const Pos* pos) { return pos->st->castlingRights; }
inline bool can_castle(const Pos* pos, int cr) { return pos->st->castlingRights & cr; }
inline Value non_pawn_material_c(const Pos* pos, Color c) {
  return Value(c == WHITE ? pos->st->nonPawnMaterial & 0xFFFF : pos->st->nonPawnMaterial >> 16);
}
inline Value non_pawn_material(const Pos* pos) {
  return non_pawn_material_c(pos, WHITE) + non_pawn_material_c(pos, BLACK);
}
inline int rule50_count(const Pos* pos) { return pos->st->rule50; }
inline bool is_capture(const Pos* pos, Move m) {
  return (!is_empty(pos, to_sq(m)) && type_of_move(m) != CASTLING) || type_of_move(m) == ENPASSANT;
}
inline bool is_capture_or_promotion(const Pos* pos, Move m) {
  return type_of_move(m) != NORMAL ? type_of_move(m) != CASTLING : !is_empty(pos, to_sq(m));
}
inline Piece captured_piece(const Pos* pos) { return pos->st->capturedPiece; }

// All pieces of both colours that attack s with the given occupancy.
inline Bitboard attackers_to_occ(const Pos* pos, Square s, Bitboard occupied) {
  return (PawnAttacks[BLACK][s] & pieces_cp(pos, WHITE, PAWN)) |
         (PawnAttacks[WHITE][s] & pieces_cp(pos, BLACK, PAWN)) |
         (PseudoAttacks[KNIGHT][s] & pieces_p(pos, KNIGHT)) |
         (rook_attacks(s, occupied) & pieces_pp(pos, ROOK, QUEEN)) |
         (bishop_attacks(s, occupied) & pieces_pp(pos, BISHOP, QUEEN)) |
         (PseudoAttacks[KING][s] & pieces_p(pos, KING));
}
inline Bitboard attackers_to(const Pos* pos, Square s) {
  return attackers_to_occ(pos, s, pieces(pos));
}

// Making and unmaking moves --------------------------------------------------------------

void do_move(Pos* pos, Move m, bool givesCheck);
void undo_move(Pos* pos, Move m);
void do_null_move(Pos* pos);
inline void undo_null_move(Pos* pos) {
  pos->st--;
  pos->sideToMove ^= 1;
}
Key key_after(const Pos* pos, Move m);

// Legality, checks and exchange evaluation -----------------------------------------------

bool is_legal(const Pos* pos, Move m);
bool gives_check_special(const Pos* pos, const PlyRecord* st, Move m);
// The fast gives-check test: one table lookup unless the move is special or a
// discovered-check candidate exists.
inline bool gives_check(const Pos* pos, const PlyRecord* st, Move m) {
  if (type_of_move(m) == NORMAL &&
      !(st->blockersForKing[pos->sideToMove ^ 1] & pieces_c(pos, pos->sideToMove)))
    return st->checkSquares[type_of(piece_on(pos, from_sq(m)))] & sq_bb(to_sq(m));
  return gives_check_special(pos, st, m);
}
bool see_test(const Pos* pos, Move m, Value threshold);

// Moves that repeat a position (the draw tests of movegen/draw.cpp) ------------------------

extern Key cuckoo[8192];
extern uint16_t cuckooMove[8192];
inline int cuckoo_h1(Key k) { return int(k & 0x1FFF); }
inline int cuckoo_h2(Key k) { return int((k >> 16) & 0x1FFF); }

// Validation of positions from outside input ----------------------------------------------

// Returns null when the position can be worked on, else a short reason (see pos_set).
const char* pos_problem(const Pos* pos);
