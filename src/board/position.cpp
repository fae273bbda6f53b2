#include "board/position.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "board/position_internal.h"
#include "board/psqt.h"

Zobrist zob;

const Key matKey[16] = {
    0,
    0x5CED000000000101ULL,  // W_PAWN
    0xE173000000001001ULL,  // W_KNIGHT
    0xD64D000000010001ULL,  // W_BISHOP
    0xAB88000000100001ULL,  // W_ROOK
    0x680B000001000001ULL,  // W_QUEEN
    0x0000000000000001ULL,  // W_KING
    0,
    0,
    0xF219000010000001ULL,  // B_PAWN
    0xBB14000100000001ULL,  // B_KNIGHT
    0x58DF001000000001ULL,  // B_BISHOP
    0xA15F010000000001ULL,  // B_ROOK
    0x7C94100000000001ULL,  // B_QUEEN
    0x0000000000000001ULL,  // B_KING
    0,
};

void prng_init(uint64_t* state, uint64_t seed) { *state = seed; }

uint64_t prng_rand(uint64_t* state) {
  uint64_t s = *state;
  s ^= s >> 12;
  s ^= s << 25;
  s ^= s >> 27;
  *state = s;
  return s * 0x2545F4914F6CDD1DULL;
}

Key cuckoo[8192];
uint16_t cuckooMove[8192];

void zob_init() {
  uint64_t rng;
  prng_init(&rng, 1070372);
  for (Color c = WHITE; c <= BLACK; c++)
    for (PieceType pt = PAWN; pt <= KING; pt++)
      for (Square s = 0; s < 64; s++) zob.psqKeys[make_piece(c, pt)][s] = prng_rand(&rng);
  for (int f = 0; f < 8; f++) zob.enpassantKeys[f] = prng_rand(&rng);
  for (int cr = 0; cr < 16; cr++) zob.castlingKeys[cr] = prng_rand(&rng);
  zob.sideKey = prng_rand(&rng);
  zob.noPawnsKey = prng_rand(&rng);

  // Cuckoo tables of the key differences of all reversible moves (pawns have none).
  std::memset(cuckoo, 0, sizeof(cuckoo));
  std::memset(cuckooMove, 0, sizeof(cuckooMove));
  for (Color c = WHITE; c <= BLACK; c++)
    for (PieceType pt = PAWN; pt <= KING; pt++) {
      Piece pc = make_piece(c, pt);
      for (Square s1 = 0; s1 < 64; s1++)
        for (Square s2 = s1 + 1; s2 < 64; s2++) {
          if (pt == PAWN || !(PseudoAttacks[pt][s1] & SquareBB[s2])) continue;
          Key key = zob.psqKeys[pc][s1] ^ zob.psqKeys[pc][s2] ^ zob.sideKey;
          uint16_t move = uint16_t(make_move(s1, s2));
          int i = cuckoo_h1(key);
          while (true) {
            Key k = cuckoo[i];
            cuckoo[i] = key;
            key = k;
            uint16_t m = cuckooMove[i];
            cuckooMove[i] = move;
            move = m;
            if (move == 0) break;
            i = (i == cuckoo_h1(key)) ? cuckoo_h2(key) : cuckoo_h1(key);
          }
        }
    }
}

// Set-up ------------------------------------------------------------------------------------

namespace {

void set_castling_right(Pos* pos, Color c, Square rfrom) {
  Square kfrom = king_square(pos, c);
  int cr = rfrom <= kfrom ? 1 << (2 * c + 1) : 1 << (2 * c);
  pos->st->castlingRights |= cr;
  pos->castlingRightsMask[kfrom] |= cr;
  pos->castlingRightsMask[rfrom] |= cr;
  pos->castlingRookSquare[cr] = uint8_t(rfrom);

  bool kingSide = cr & (WHITE_OO | BLACK_OO);
  Square kto = relative_square(c, kingSide ? SQ_G1 : SQ_C1);
  Square rto = relative_square(c, kingSide ? SQ_F1 : SQ_D1);
  Bitboard path = 0;
  for (Square s = (rfrom < rto ? rfrom : rto); s <= (rfrom > rto ? rfrom : rto); s++)
    path |= SquareBB[s];
  for (Square s = (kfrom < kto ? kfrom : kto); s <= (kfrom > kto ? kfrom : kto); s++)
    path |= SquareBB[s];
  pos->castlingPath[cr] = path & ~(SquareBB[kfrom] | SquareBB[rfrom]);
}

const char* skip_blanks(const char* p) {
  while (*p == ' ' || *p == '\t') p++;
  return p;
}

// Reads a plain decimal number modulo 2^16 (the widest clock field); no digits give 0.
// Reducing at every digit keeps the arithmetic defined and the low bits exact. *large is set
// when the number itself is 2^16 or more.
unsigned read_number(const char** p, bool* large = nullptr) {
  const char* s = skip_blanks(*p);
  unsigned n = 0;
  bool wide = false;
  while (*s >= '0' && *s <= '9') {
    n = n * 10 + unsigned(*s - '0');
    wide |= n > 0xFFFF;
    n &= 0xFFFF;
    s++;
  }
  *p = s;
  if (large) *large = wide;
  return n;
}

}  // namespace

void pos_set(Pos* pos, const char* fen, bool isChess960) {
  PlyRecord* st = pos->st;
  std::memset(st, 0, PLY_HEAD_SIZE);
  // A record set up from text follows no move: its accumulator must be computed afresh.
  st->accumulator.computed = 0;
  st->dirtyPiece.dirtyNum = 0;
  // Clear the position fields only; the thread part that follows them is kept.
  std::memset(reinterpret_cast<char*>(pos) + sizeof(PlyRecord*), 0,
              offsetof(Pos, moveBuffer) - sizeof(PlyRecord*));
  std::memset(pos->pieceList, SQ_NONE, sizeof(pos->pieceList));
  for (int pc = 0; pc < 16; pc++) pos->pieceCount[pc] = uint8_t(16 * pc);

  // 1. Placement. Pieces that would fall outside the board, onto an occupied square, or
  // beyond the 16 slots of their piece list are dropped, so no text can write outside the
  // position's tables; pos_problem reports such positions.
  const char* p = fen;
  int sq = SQ_A8;
  for (; *p && *p != ' '; p++) {
    char ch = *p;
    if (ch == '/')
      sq -= 16;
    else if (ch >= '0' && ch <= '9')
      sq += ch - '0';
    else {
      const char* letter = std::strchr(PieceToChar, ch);
      if (!letter || ch == ' ') continue;
      Piece pc = Piece(letter - PieceToChar);
      if (sq >= 0 && sq < 64 && pos->board[sq] == NO_PIECE && piece_count(pos, pc) < 16)
        put_piece(pos, pc, sq);
      sq++;
    }
    if (sq < -64) sq = -64;  // keep the index arithmetic bounded on endless slashes
    if (sq > 128) sq = 128;
  }

  // 2. Side to move.
  if (*p == ' ') p++;
  pos->sideToMove = (*p == 'w') ? WHITE : BLACK;
  if (*p) p++;

  // 3. Castling rights.
  if (*p == ' ') p++;
  for (; *p && !std::isspace(uint8_t(*p)); p++) {
    char ch = *p;
    Color c = std::islower(uint8_t(ch)) ? BLACK : WHITE;
    Piece rook = make_piece(c, ROOK);
    char up = char(std::toupper(uint8_t(ch)));
    Square rsq = SQ_NONE;
    if (up == 'K') {
      for (Square s = relative_square(c, SQ_H1); s >= relative_square(c, SQ_A1); s--)
        if (pos->board[s] == rook) {
          rsq = s;
          break;
        }
    } else if (up == 'Q') {
      for (Square s = relative_square(c, SQ_A1); s <= relative_square(c, SQ_H1); s++)
        if (pos->board[s] == rook) {
          rsq = s;
          break;
        }
    } else if (up >= 'A' && up <= 'H')
      rsq = relative_square(c, make_square(up - 'A', RANK_1));
    // A letter without a rook of that colour on the back rank, or without the king on the
    // back rank, is ignored: castling would have no meaning there.
    if (rsq == SQ_NONE || pos->board[rsq] != rook || piece_count(pos, make_piece(c, KING)) != 1 ||
        relative_rank_of(c, king_square(pos, c)) != RANK_1)
      continue;
    set_castling_right(pos, c, rsq);
  }

  // 4. En passant.
  if (*p == ' ') p++;
  if (p[0] >= 'a' && p[0] <= 'h' && p[1] == (pos->sideToMove == WHITE ? '6' : '3')) {
    Square ep = make_square(p[0] - 'a', p[1] - '1');
    Color us = pos->sideToMove;
    // Kept only when a pawn of ours attacks it and the position could follow a double push:
    // their pawn just beyond it, the square itself and the pawn's start square empty.
    Square pushed = ep - pawn_push(us), start = ep + pawn_push(us);
    if ((attackers_to(pos, ep) & pieces_cp(pos, us, PAWN)) &&
        pos->board[pushed] == make_piece(us ^ 1, PAWN) && pos->board[ep] == NO_PIECE &&
        pos->board[start] == NO_PIECE)
      st->epSquare = uint8_t(ep);
  }
  while (*p && *p != ' ') p++;

  // 5. Clocks.
  // The 8-bit halfmove clock holds at 200, as after a long move list: every count of 100 or
  // more already means a fifty-move draw, and neither the text nor the search's own plies
  // may wrap it around to a small count.
  bool large;
  unsigned clock = read_number(&p, &large);
  st->rule50 = uint8_t(large ? 200u : std::min(clock, 200u));
  unsigned n = read_number(&p, &large);
  if (large || n > MAX_MOVE_NUMBER) n = MAX_MOVE_NUMBER;
  pos->gamePly = uint16_t((n > 1 ? 2 * n : 2) - 2 + (pos->sideToMove == BLACK));

  pos->chess960 = isChess960;

  Color us = pos->sideToMove;
  if (piece_count(pos, make_piece(us, KING)))
    st->checkersBB = attackers_to(pos, king_square(pos, us)) & pieces_c(pos, us ^ 1);
  pos_set_check_info(pos);

  // Keys and incremental scores from scratch.
  Key key = 0, pawnKey = zob.noPawnsKey, materialKey = 0;
  Score psq = 0;
  uint32_t npm = 0;
  for (Bitboard b = pieces(pos); b;) {
    Square s = pop_lsb(&b);
    Piece pc = piece_on(pos, s);
    key ^= zob.psqKeys[pc][s];
    // Wrapping sum: text may describe more material than a game can reach (such positions are
    // refused afterwards by pos_problem).
    psq = Score(uint32_t(psq) + uint32_t(psqt[pc][s]));
    if (type_of(pc) == PAWN) pawnKey ^= zob.psqKeys[pc][s];
    materialKey += matKey[pc];
    npm += NonPawnPieceValue[pc];
  }
  if (st->epSquare) key ^= zob.enpassantKeys[file_of(st->epSquare)];
  if (us == BLACK) key ^= zob.sideKey;
  key ^= zob.castlingKeys[st->castlingRights];
  st->key = key;
  st->pawnKey = pawnKey;
  st->materialKey = materialKey;
  st->psq = psq;
  st->nonPawnMaterial = npm;
}

Bitboard slider_blockers(const Pos* pos, Bitboard sliders, Square s, Bitboard* pinners) {
  Bitboard blockers = 0;
  *pinners = 0;
  Bitboard snipers = sliders & ((PseudoAttacks[ROOK][s] & pieces_pp(pos, ROOK, QUEEN)) |
                                (PseudoAttacks[BISHOP][s] & pieces_pp(pos, BISHOP, QUEEN)));
  Bitboard occupancy = pieces(pos) ^ snipers;
  while (snipers) {
    Square sniper = pop_lsb(&snipers);
    Bitboard b = BetweenBB[s][sniper] & occupancy;
    if (b && !more_than_one(b)) {
      blockers |= b;
      if (b & pieces_c(pos, color_of(piece_on(pos, s)))) *pinners |= SquareBB[sniper];
    }
  }
  return blockers;
}

void pos_set_check_info(Pos* pos) {
  PlyRecord* st = pos->st;
  for (Color c = WHITE; c <= BLACK; c++) {
    if (piece_count(pos, make_piece(c, KING)))
      st->blockersForKing[c] =
          slider_blockers(pos, pieces_c(pos, c ^ 1), king_square(pos, c), &st->pinnersForKing[c]);
    else
      st->blockersForKing[c] = st->pinnersForKing[c] = 0;
  }
  Color them = pos->sideToMove ^ 1;
  Square ksq = king_square(pos, them);
  if (ksq == SQ_NONE) {
    // Only a position refused by pos_problem lacks a king; give it no check squares.
    st->ksq = SQ_A1;
    for (PieceType pt = PAWN; pt <= KING; pt++) st->checkSquares[pt] = 0;
    return;
  }
  st->ksq = ksq;
  st->checkSquares[PAWN] = PawnAttacks[them][ksq];
  st->checkSquares[KNIGHT] = PseudoAttacks[KNIGHT][ksq];
  st->checkSquares[BISHOP] = bishop_attacks(ksq, pieces(pos));
  st->checkSquares[ROOK] = rook_attacks(ksq, pieces(pos));
  st->checkSquares[QUEEN] = st->checkSquares[BISHOP] | st->checkSquares[ROOK];
  st->checkSquares[KING] = 0;
}

void pos_fen(const Pos* pos, char* buffer) {
  char* b = buffer;
  for (int r = RANK_8; r >= RANK_1; r--) {
    for (int f = FILE_A; f <= FILE_H; f++) {
      int empty = 0;
      for (; f <= FILE_H && is_empty(pos, make_square(f, r)); f++) empty++;
      if (empty) *b++ = char('0' + empty);
      if (f <= FILE_H) *b++ = PieceToChar[piece_on(pos, make_square(f, r))];
    }
    if (r > RANK_1) *b++ = '/';
  }
  *b++ = ' ';
  *b++ = pos->sideToMove == WHITE ? 'w' : 'b';
  *b++ = ' ';
  int cr = pos->st->castlingRights;
  if (pos->chess960) {
    for (int right : {WHITE_OO, WHITE_OOO, BLACK_OO, BLACK_OOO})
      if (cr & right)
        *b++ = char((right & (WHITE_OO | WHITE_OOO) ? 'A' : 'a') +
                    file_of(pos->castlingRookSquare[right]));
  } else {
    if (cr & WHITE_OO) *b++ = 'K';
    if (cr & WHITE_OOO) *b++ = 'Q';
    if (cr & BLACK_OO) *b++ = 'k';
    if (cr & BLACK_OOO) *b++ = 'q';
  }
  if (!cr) *b++ = '-';
  *b++ = ' ';
  if (pos->st->epSquare) {
    *b++ = char('a' + file_of(pos->st->epSquare));
    *b++ = char('1' + rank_of(pos->st->epSquare));
  } else
    *b++ = '-';
  std::snprintf(b, 24, " %d %d", pos->st->rule50, (pos->gamePly - pos->sideToMove) / 2 + 1);
}

// Positions from outside input ----------------------------------------------------------------

const char* pos_problem(const Pos* pos) {
  for (Color c = WHITE; c <= BLACK; c++) {
    int kings = piece_count(pos, make_piece(c, KING));
    if (kings == 0) return c == WHITE ? "no white king" : "no black king";
    if (kings > 1) return c == WHITE ? "more than one white king" : "more than one black king";
    if (popcount(pieces_c(pos, c)) > 16)
      return c == WHITE ? "more than 16 white pieces" : "more than 16 black pieces";
    if (piece_count(pos, make_piece(c, PAWN)) > 8)
      return c == WHITE ? "more than 8 white pawns" : "more than 8 black pawns";
    // Every piece beyond the initial set must come from a promoted pawn.
    auto beyond = [&](PieceType pt, int initial) {
      int n = piece_count(pos, make_piece(c, pt));
      return n > initial ? n - initial : 0;
    };
    int promoted = beyond(QUEEN, 1) + beyond(ROOK, 2) + beyond(BISHOP, 2) + beyond(KNIGHT, 2);
    if (piece_count(pos, make_piece(c, PAWN)) + promoted > 8)
      return c == WHITE ? "more white pieces than promotions allow"
                        : "more black pieces than promotions allow";
  }
  if (pieces_p(pos, PAWN) & (Rank1BB | Rank8BB)) return "pawn on the first or last rank";
  Color us = pos->sideToMove;
  if (attackers_to(pos, king_square(pos, us ^ 1)) & pieces_c(pos, us))
    return "the side not to move is in check";
  // More than two checkers, or two checkers that no single move can produce, would break the
  // evasion generator's assumptions only mildly; three or more cannot arise in a game.
  if (popcount(checkers(pos)) > 2) return "more than two pieces give check";
  return nullptr;
}
