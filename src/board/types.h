// Core types of the engine: squares, colours, pieces, moves, values and packed scores.
#pragma once

#include <cstddef>
#include <cstdint>

using Bitboard = uint64_t;
using Key = uint64_t;
using Depth = int;
using Value = int;
using Move = uint32_t;  // 16 significant bits; held in 32-bit integers in lists and search
using Score = int32_t;  // middle-game value in the low half, end-game value in the high half

// Squares, files and ranks ---------------------------------------------------------------

using Square = int;
// clang-format off
enum : Square {
  // Numbered rank by rank from a1 = 0 to h8 = 63, so a step of 8 changes the rank. SQ_NONE is 64,
  // one past the board, and must not index a 64-entry table.
  SQ_A1, SQ_B1, SQ_C1, SQ_D1, SQ_E1, SQ_F1, SQ_G1, SQ_H1,
  SQ_A2, SQ_B2, SQ_C2, SQ_D2, SQ_E2, SQ_F2, SQ_G2, SQ_H2,
  SQ_A3, SQ_B3, SQ_C3, SQ_D3, SQ_E3, SQ_F3, SQ_G3, SQ_H3,
  SQ_A4, SQ_B4, SQ_C4, SQ_D4, SQ_E4, SQ_F4, SQ_G4, SQ_H4,
  SQ_A5, SQ_B5, SQ_C5, SQ_D5, SQ_E5, SQ_F5, SQ_G5, SQ_H5,
  SQ_A6, SQ_B6, SQ_C6, SQ_D6, SQ_E6, SQ_F6, SQ_G6, SQ_H6,
  SQ_A7, SQ_B7, SQ_C7, SQ_D7, SQ_E7, SQ_F7, SQ_G7, SQ_H7,
  SQ_A8, SQ_B8, SQ_C8, SQ_D8, SQ_E8, SQ_F8, SQ_G8, SQ_H8,
  SQ_NONE
};
// clang-format on

enum : int { FILE_A, FILE_B, FILE_C, FILE_D, FILE_E, FILE_F, FILE_G, FILE_H };
enum : int { RANK_1, RANK_2, RANK_3, RANK_4, RANK_5, RANK_6, RANK_7, RANK_8 };

// The low three bits are the file and the next three the rank: e4 is 8 * 3 + 4 = 28.
constexpr int file_of(Square s) { return s & 7; }
constexpr int rank_of(Square s) { return s >> 3; }
constexpr Square make_square(int f, int r) { return 8 * r + f; }

// Colours, piece types and pieces --------------------------------------------------------

using Color = int;
enum : Color { WHITE, BLACK };

using PieceType = int;
enum : PieceType { ALL_PIECES = 0, PAWN = 1, KNIGHT, BISHOP, ROOK, QUEEN, KING };

using Piece = int;
// clang-format off
enum : Piece {
  // Bit 3 is the colour and the low three bits the type, so Black's codes start at 9, and 7 and 8
  // stay unused.
  NO_PIECE = 0,
  W_PAWN = 1, W_KNIGHT, W_BISHOP, W_ROOK, W_QUEEN, W_KING,
  B_PAWN = 9, B_KNIGHT, B_BISHOP, B_ROOK, B_QUEEN, B_KING
};
// clang-format on

constexpr Piece make_piece(Color c, PieceType pt) { return 8 * c + pt; }
// NO_PIECE gives WHITE here, so an empty square has to be ruled out first.
constexpr Color color_of(Piece pc) { return pc >> 3; }
constexpr PieceType type_of(Piece pc) { return pc & 7; }

// For Black, XOR with 56 mirrors the rank and keeps the file: e2 (12) becomes e7 (52).
constexpr Square relative_square(Color c, Square s) { return s ^ (c * 56); }
constexpr int relative_rank(Color c, int r) { return c == WHITE ? r : 7 - r; }
constexpr int relative_rank_of(Color c, Square s) { return relative_rank(c, rank_of(s)); }
// One step forward for a pawn of colour c.
constexpr int pawn_push(Color c) { return c == WHITE ? 8 : -8; }

inline constexpr char PieceToChar[] = " PNBRQK  pnbrqk";

// Castling rights ------------------------------------------------------------------------

enum : int { WHITE_OO = 1, WHITE_OOO = 2, BLACK_OO = 4, BLACK_OOO = 8, ANY_CASTLING = 15 };

// Moves ----------------------------------------------------------------------------------

enum : Move { MOVE_NONE = 0, MOVE_NULL = 65 };
enum : int { NORMAL = 0, PROMOTION = 1, ENPASSANT = 2, CASTLING = 3 };

// Bits 0 to 5 hold the to square, 6 to 11 the from square, 12 and 13 the promotion piece, 14 and
// 15 the move type. The normal move e2e4 is 12 << 6 | 28 = 796.
constexpr Square from_sq(Move m) { return (m >> 6) & 63; }
constexpr Square to_sq(Move m) { return m & 63; }
constexpr int from_to(Move m) { return m & 4095; }
constexpr int type_of_move(Move m) { return (m >> 14) & 3; }
// Meaningful only for PROMOTION moves: the other builders leave these bits zero, which reads as
// KNIGHT.
constexpr PieceType promotion_type(Move m) { return ((m >> 12) & 3) + KNIGHT; }
constexpr Move make_move(Square from, Square to) { return Move(from << 6 | to); }
constexpr Move make_special(int type, Square from, Square to) {
  return Move(type << 14 | from << 6 | to);
}
// Two bits are enough because pt must lie between KNIGHT and QUEEN, stored as 0 to 3.
constexpr Move make_promotion(Square from, Square to, PieceType pt) {
  return Move(PROMOTION << 14 | (pt - KNIGHT) << 12 | from << 6 | to);
}
// A real move has different from and to squares; MOVE_NONE and MOVE_NULL do not.
constexpr bool move_is_ok(Move m) { return from_sq(m) != to_sq(m); }

constexpr int MAX_MOVES = 256;
constexpr int MAX_PLY = 246;

struct ScoredMove {
  Move move;
  int32_t value;
};

// Values ---------------------------------------------------------------------------------

enum : Value {
  VALUE_ZERO = 0,
  VALUE_DRAW = 0,
  VALUE_KNOWN_WIN = 10000,
  VALUE_MATE = 32000,
  VALUE_INFINITE = 32001,
  VALUE_NONE = 32002,
  // Mate scores lie within MAX_PLY of VALUE_MATE, from 31754 to 32000. The table-win band starts
  // at 31508 and ends just below them, so a plain comparison separates the two.
  VALUE_MATE_IN_MAX_PLY = VALUE_MATE - MAX_PLY,
  VALUE_MATED_IN_MAX_PLY = -VALUE_MATE_IN_MAX_PLY,
  VALUE_TB_WIN_IN_MAX_PLY = VALUE_MATE_IN_MAX_PLY - MAX_PLY,
  VALUE_TB_LOSS_IN_MAX_PLY = -VALUE_TB_WIN_IN_MAX_PLY,

  // clang-format off
  PawnValueMg = 126, PawnValueEg = 208,
  KnightValueMg = 781, KnightValueEg = 854,
  BishopValueMg = 825, BishopValueEg = 915,
  RookValueMg = 1276, RookValueEg = 1380,
  QueenValueMg = 2538, QueenValueEg = 2682,
  // clang-format on
};
static_assert(VALUE_MATE_IN_MAX_PLY == 31754 && VALUE_TB_WIN_IN_MAX_PLY == 31508);

// Quicker mates score higher: a mate at ply 3 gives 31997, at ply 5 only 31995.
constexpr Value mate_in(int ply) { return VALUE_MATE - ply; }
constexpr Value mated_in(int ply) { return ply - VALUE_MATE; }

enum : int { MG = 0, EG = 1 };

enum : Depth {
  DEPTH_QS_CHECKS = 0,
  DEPTH_QS_NO_CHECKS = -1,
  DEPTH_QS_RECAPTURES = -5,
  DEPTH_NONE = -6,
  DEPTH_OFFSET = -7,
};

// Packed middle-game/end-game scores ------------------------------------------------------

constexpr Score make_score(int mg, int eg) { return Score(uint32_t(eg) << 16) + Score(mg); }
constexpr Value mg_value(Score s) { return int16_t(uint16_t(uint32_t(s))); }
// A negative middle-game half borrows one from the high half, and adding 0x8000 carries it back.
// For (-62, -81) the high half holds 0xFFAE, which is -82; after the addition it is 0xFFAF, the
// correct -81.
constexpr Value eg_value(Score s) { return int16_t(uint16_t((uint32_t(s) + 0x8000u) >> 16)); }
static_assert(uint32_t(make_score(-62, -81)) == 0xFFAEFFC2u);
static_assert(make_score(200, 200) == 13107400);
static_assert(mg_value(make_score(-62, -81)) == -62 && eg_value(make_score(-62, -81)) == -81);

constexpr Score SCORE_ZERO = 0;
