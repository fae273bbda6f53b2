#include "board/setup.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

Pos* pos_create(int records, int moves) {
  Pos* pos = new (std::nothrow) Pos{};
  size_t stackBytes = size_t(records) * sizeof(PlyRecord);  // a multiple of 64 (aligned member)
  void* stack = pos ? aligned_alloc(64, stackBytes) : nullptr;
  void* buffer = stack ? calloc(size_t(moves), sizeof(ScoredMove)) : nullptr;
  if (!buffer) {
    fputs("Out of memory.\n", stdout);
    fflush(stdout);
    exit(1);
  }
  memset(stack, 0, stackBytes);
  pos->plyStack = static_cast<PlyRecord*>(stack);
  pos->moveBuffer = static_cast<ScoredMove*>(buffer);
  pos->st = pos->plyStack + 100;
  pos_set(pos, StartFEN, false);
  pos->plyStack = static_cast<PlyRecord*>(stack);
  pos->moveBuffer = static_cast<ScoredMove*>(buffer);
  pos_start_lists(pos);
  pos->rootKeyFlip = pos->st->key;
  return pos;
}

void pos_destroy(Pos* pos) {
  if (!pos) return;
  free(pos->plyStack);
  free(pos->moveBuffer);
  delete pos;
}

// Checks of the FEN text that the board's own validation cannot see, because pos_set skips what
// it does not understand. Returns null when the text is usable, else a short reason. The board
// checks use the scratch position set up from the same text.
static const char* fen_problem(const char* fen, const Pos* scratch, bool chess960) {
  const char* p = fen;
  int rank = 0, file = 0;
  for (; *p && *p != ' '; p++) {
    if (*p == '/') {
      if (file != 8) return "malformed piece placement";
      rank++, file = 0;
    } else if (*p >= '1' && *p <= '8')
      file += *p - '0';
    else if (strchr("PNBRQKpnbrqk", *p))
      file++;
    else
      return "malformed piece placement";
    if (file > 8) return "malformed piece placement";
  }
  if (rank != 7 || file != 8) return "malformed piece placement";

  if (*p == ' ') p++;
  if ((*p != 'w' && *p != 'b') || (p[1] && p[1] != ' ')) return "missing or bad side to move";
  Color us = *p == 'w' ? WHITE : BLACK;
  p++;

  if (*p == ' ') p++;
  if (*p == '-')
    p++;
  else
    for (int given = 0; *p && *p != ' '; p++) {
      Color c = islower(static_cast<unsigned char>(*p)) ? BLACK : WHITE;
      char up = char(toupper(static_cast<unsigned char>(*p)));
      Square ksq = square_of(scratch, c, KING);
      int backRank = c == WHITE ? RANK_1 : RANK_8;
      if (up != 'K' && up != 'Q' && (up < 'A' || up > 'H')) return "bad castling field";
      if (rank_of(ksq) != backRank) return "castling right without the king on its first rank";
      // The rook the letter names, found as the board's reader finds it: the outermost rook
      // on the king's side for 'K' and 'Q', the rook on the file for a file letter.
      Square rsq = SQ_NONE;
      for (int i = 0; i < 8; i++) {
        int f = up == 'K' ? FILE_H - i : up == 'Q' ? FILE_A + i : up - 'A';
        bool side = up == 'K' ? f > file_of(ksq) : up == 'Q' ? f < file_of(ksq) : f != file_of(ksq);
        Square s = make_square(f, backRank);
        if (side && piece_on(scratch, s) == make_piece(c, ROOK)) {
          rsq = s;
          break;
        }
      }
      if (rsq == SQ_NONE) return "castling right without its rook";
      bool kingSide = rsq > ksq;
      // Two letters for one right would leave only the last one's rook.
      int right = 1 << (2 * c + !kingSide);
      if (given & right) return "castling right given twice";
      given |= right;
      // Standard notation has no way to castle with a king or rook anywhere else.
      if (!chess960 && (file_of(ksq) != FILE_E || file_of(rsq) != (kingSide ? FILE_H : FILE_A)))
        return "castling right without king and rook on their standard squares";
    }

  if (*p == ' ') p++;
  if (*p && *p != '-') {
    if (p[0] < 'a' || p[0] > 'h' || p[1] != (us == WHITE ? '6' : '3') || (p[2] && p[2] != ' '))
      return "bad en-passant field";
    Square ep = make_square(p[0] - 'a', p[1] - '1');
    // The pawn that just advanced two squares stands in front of the square, its start square
    // behind it is empty.
    int toPawn = us == WHITE ? -8 : 8;
    if (!is_empty(scratch, ep) || !is_empty(scratch, ep - toPawn) ||
        piece_on(scratch, ep + toPawn) != make_piece(us ^ 1, PAWN))
      return "impossible en-passant square";
  }
  return nullptr;
}

// Copies FEN text into fen (cut to size - 1 characters, the rest zero, so fields missing at
// the end read as empty) with one blank between fields: any run of spaces and tabs separates
// two fields, as between the words of a command.
void copy_fen_fields(char* fen, size_t size, const char* text) {
  memset(fen, 0, size);
  size_t n = 0;
  while (*text == ' ' || *text == '\t') text++;
  for (; *text && n + 1 < size; text++) {
    bool blank = *text == ' ' || *text == '\t';
    if (blank && (text[1] == ' ' || text[1] == '\t' || !text[1])) continue;
    fen[n++] = blank ? ' ' : *text;
  }
}

// Sets up pos from fields already separated by single blanks and tells what is wrong with the
// result, or null when it is usable.
const char* set_and_check(Pos* pos, const char* fen, bool chess960) {
  pos_set(pos, fen, chess960);
  const char* problem = pos_problem(pos);
  return problem ? problem : fen_problem(fen, pos, chess960);
}

const char* position_set_fen(Pos* pos, const char* text, bool chess960) {
  char fen[128];
  copy_fen_fields(fen, sizeof fen, text);
  return set_and_check(pos, fen, chess960);
}

const char* pos_set_root(Pos* pos, const char* text, bool chess960) {
  char fen[128];
  copy_fen_fields(fen, sizeof fen, text);
  {
    PlyRecord record{};
    Pos scratch{};
    scratch.st = &record;
    if (const char* problem = set_and_check(&scratch, fen, chess960)) return problem;
  }
  // pos_set may clear the storage fields: they are kept.
  PlyRecord* stack = pos->plyStack;
  ScoredMove* buffer = pos->moveBuffer;
  pos->st = stack + 100;
  pos_set(pos, fen, chess960);
  pos->plyStack = stack;
  pos->moveBuffer = buffer;
  pos_start_lists(pos);
  return nullptr;
}

// Keeps only the keys of earlier positions that already occurred twice within the last n plies,
// so that reaching one of them again in the search is a third occurrence; a position seen once
// before the root must be repeated inside the search to count. rootKeyFlip records whether the
// root itself repeats.
void mark_repetitions(Pos* pos, int n) {
  PlyRecord* st = pos->st;
  Key rootKey = st->key;
  pos->hasRepeated = 0;
  for (int i = 0; i <= n; i++) {
    PlyRecord* r = st - i;
    bool repeated = false;
    for (int d = i + 4; d <= n && !repeated; d += 2) repeated = (st - d)->key == r->key;
    if (repeated)
      pos->hasRepeated = 1;
    else
      r->key = 0;
  }
  pos->rootKeyFlip = st->key ^ rootKey;
  st->key = rootKey;
}
