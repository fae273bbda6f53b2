#include "book/book.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "movegen/movegen.h"
#include "util/file.h"

const Key PG[PG_SIZE] = {
#include "book/polyglot_keys.inc"
};
static_assert(sizeof(PG) / sizeof(PG[0]) == PG_SIZE);

PolyglotBook Book;

namespace {

// Entries are read byte by byte: the file is big-endian and nothing promises alignment.
uint64_t read_be(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; i++) v = v << 8 | p[i];
  return v;
}

// Callers keep i below Book.entryCount, which never exceeds what is mapped.
Key entry_key(uint64_t i) { return read_be(Book.data + i * BOOK_ENTRY_SIZE, 8); }
uint16_t entry_move(uint64_t i) {
  return uint16_t(read_be(Book.data + i * BOOK_ENTRY_SIZE + 8, 2));
}
uint16_t entry_weight(uint64_t i) {
  return uint16_t(read_be(Book.data + i * BOOK_ENTRY_SIZE + 10, 2));
}

void release_mapping() {
  if (Book.data) unmap_file(const_cast<uint8_t*>(Book.data), Book.mapping);
  Book.data = nullptr;
  Book.mapping = 0;
  Book.entryCount = 0;
}

}  // namespace

Key pb_key(const Pos* pos) {
  Key key = 0;
  for (Bitboard b = pieces(pos); b;) {
    Square s = pop_lsb(&b);
    Piece pc = piece_on(pos, s);
    int kind = 2 * (type_of(pc) - 1) + (color_of(pc) == WHITE ? 1 : 0);
    key ^= PG[64 * kind + s];
  }
  // The engine's castling bits are in Polyglot's order: white short, white long, black short,
  // black long.
  for (int bit = 0; bit < 4; bit++)
    if (castling_rights(pos) & (1 << bit)) key ^= PG[768 + bit];
  // The position keeps an en-passant square only when a pawn of the side to move can take,
  // which is exactly when Polyglot counts it.
  if (ep_square(pos)) key ^= PG[772 + file_of(ep_square(pos))];
  if (pos->sideToMove == WHITE) key ^= PG[780];
  return key;
}

Move pb_decode_move(Pos* pos, uint16_t bookMove) {
  // Bit 15 is never used, and promotion pieces run from 1 (knight) to 4 (queen).
  int promo = (bookMove >> 12) & 7;
  if ((bookMove & 0x8000) || promo > 4) return MOVE_NONE;
  Square from = (bookMove >> 6) & 63, to = bookMove & 63;

  // Promotions are matched against the legal moves too, so that a damaged book cannot hand a
  // move from an empty square to check_draw. A non-promoting move onto the last rank must not
  // match the knight promotion, whose encoding without the type bits looks the same.
  Move wanted = promo ? make_promotion(from, to, KNIGHT + promo - 1) : make_move(from, to);
  ScoredMove* begin = pos->st[-1].endMoves;
  ScoredMove* end = generate_legal(pos, begin);
  pos->st->endMoves = end;
  for (ScoredMove* it = begin; it != end; it++) {
    Move m = it->move & 0xFFFF;
    if (promo ? m == wanted : type_of_move(m) != PROMOTION && (m & 0x3FFF) == wanted) return m;
  }
  return MOVE_NONE;
}

bool check_draw(Pos* pos, Move m) {
  do_move(pos, m, gives_check(pos, pos->st, m));
  bool draw = is_draw(pos);
  undo_move(pos, m);
  return draw;
}

void pb_init(const char* bookFile) {
  if (!bookFile || !*bookFile || !std::strcmp(bookFile, "<empty>")) {
    Book.loaded = false;
    return;
  }
  release_mapping();

  int fd = open_file(bookFile);
  if (fd != -1) {
    uint64_t length = 0;
    void* data = map_file(fd, &length);
    close_file(fd);
    if (data) {
      Book.data = static_cast<const uint8_t*>(data);
      Book.mapping = length;
      // Counted from the mapped length, so no entry can lie outside the mapping; a trailing
      // partial entry is ignored.
      Book.entryCount = length / BOOK_ENTRY_SIZE;
    }
  }

  if (Book.data) {
    prng_init(&Book.rng, uint64_t(std::time(nullptr)));
    for (int i = 0; i < 10; i++) prng_rand(&Book.rng);
    std::printf("info string Book loaded: %s\n", bookFile);
    Book.loaded = true;
  } else {
    std::printf("info string Could not open %s\n", bookFile);
    Book.loaded = false;
  }
  std::fflush(stdout);
}

void pb_free() {
  release_mapping();
  Book.loaded = false;
}

void pb_set_best_book_move(int value) { Book.bestMove = value; }

void pb_set_book_depth(int value) { Book.depth = value; }

Move pb_probe(Pos* pos) {
  if (!Book.loaded) return MOVE_NONE;

  // A game is recognised by its occupancy changing little from one probe to the next: the
  // same occupancy again, a jump of more than 6 squares, more pieces, or more than two pieces
  // fewer mean a new game.
  Bitboard occ = pieces(pos);
  int n = popcount(occ);
  bool newGame = occ == Book.prevOccupancy || popcount(occ ^ Book.prevOccupancy) > 6 ||
                 n > Book.prevPieceCount || n < Book.prevPieceCount - 2;
  Book.prevOccupancy = occ;
  Book.prevPieceCount = n;
  if (newGame) {
    Book.left = false;
    Book.movesPlayed = 0;
  }
  if (Book.left || Book.movesPlayed >= Book.depth) return MOVE_NONE;

  Key key = pb_key(pos);

  // Binary search down to a window of at most 8 entries. Every step shrinks the range, so an
  // unsorted file ends the loop as well; it merely finds nothing.
  uint64_t lo = 0, hi = Book.entryCount;
  while (hi - lo > 8) {
    uint64_t mid = (lo + hi) / 2;
    Key k = entry_key(mid);
    if (k < key)
      lo = mid;
    else if (k > key)
      hi = mid;
    else {
      lo = mid >= 4 ? mid - 4 : 0;
      hi = mid + 4 < Book.entryCount ? mid + 4 : Book.entryCount;
    }
  }
  uint64_t found = hi;
  for (uint64_t i = lo; i < hi; i++)
    if (entry_key(i) == key) {
      found = i;
      break;
    }

  if (found == hi) {
    // After the fifth probe without an entry the game has left the book.
    if (Book.misses++ >= 4) {
      Book.left = true;
      Book.movesPlayed = 0;
      Book.misses = 0;
    }
    return MOVE_NONE;
  }

  // The window may start inside the run of entries with this key.
  uint64_t first = found;
  while (first > 0 && entry_key(first - 1) == key) first--;

  uint64_t count = 0, weightSum = 0, best = first;
  int bestWeight = -1;
  for (uint64_t i = first; i < Book.entryCount && entry_key(i) == key; i++, count++) {
    int w = entry_weight(i);
    weightSum += uint64_t(w);
    if (w > bestWeight) {
      bestWeight = w;
      best = i;
    }
  }

  uint64_t r = prng_rand(&Book.rng);
  uint64_t picked = best;
  if (weightSum > 0) {
    uint64_t pick = r % weightSum, s = 0;
    for (uint64_t i = first; i < first + count; i++) {
      uint64_t w = entry_weight(i);
      if (s <= pick && pick < s + w) {
        picked = i;
        break;
      }
      s += w;
    }
  }

  Book.movesPlayed++;

  uint64_t chosen = Book.bestMove ? best : picked;
  Move move = pb_decode_move(pos, entry_move(chosen));

  // With a repetition already on the board, do not let the book walk into another one when
  // an alternative exists.
  if (count > 1 && move != MOVE_NONE && is_draw(pos) && check_draw(pos, move)) {
    uint64_t other = chosen == first ? first + 1 : first;
    move = pb_decode_move(pos, entry_move(other));
    if (move == MOVE_NONE || check_draw(pos, move)) return MOVE_NONE;
  }
  return move;
}
