// The "position" command: the position of the command loop set up from FEN text and moves.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "board/notation.h"
#include "command/options.h"
#include "command/uci.h"
#include "movegen/movegen.h"

static PlyRecord* root_record(Pos* pos) { return pos->plyStack + 100; }

static Move parse_move(const Pos* pos, const char* text) {
  ScoredMove list[MAX_MOVES];
  ScoredMove* end = generate_legal(pos, list);
  char buffer[8];
  for (ScoredMove* sm = list; sm < end; sm++)
    if (!strcmp(text, uci_move(buffer, sm->move, pos->chess960))) return sm->move;
  return MOVE_NONE;
}

bool position(Pos* pos, char* args) { return position_set(pos, args, option_value(OPT_CHESS960)); }

bool position_set(Pos* pos, char* args, bool chess960) {
  char* moves = strstr(args, "moves");
  if (moves) {
    if (moves > args) moves[-1] = 0;
    moves += 5;
  }

  char fen[128];
  if (!strncmp(args, "fen", 3))
    copy_fen_fields(fen, sizeof fen, args + 3);
  else if (!strncmp(args, "startpos", 8))
    copy_fen_fields(fen, sizeof fen, StartFEN);
  else
    return false;

  // A refused FEN leaves the current position alone.
  if (const char* problem = pos_set_root(pos, fen, chess960)) {
    printf("info string Invalid FEN: %s\n", problem);
    fflush(stdout);
    return false;
  }

  if (moves) {
    int count = 0;
    char* save = nullptr;
    for (char* token = strtok_r(moves, " \t", &save); token;
         token = strtok_r(nullptr, " \t", &save)) {
      if (strlen(token) == 5) token[4] = char(tolower(static_cast<unsigned char>(token[4])));
      Move m = parse_move(pos, token);
      if (m == MOVE_NONE) break;
      // The 8-bit counters would wrap after 255 reversible plies and lose the fifty-move and
      // repetition information; held below that, they keep meaning "a long time".
      pos->st->rule50 = std::min<uint8_t>(pos->st->rule50, 200);
      pos->st->pliesFromNull = std::min<uint8_t>(pos->st->pliesFromNull, 200);
      do_move(pos, m, gives_check(pos, pos->st, m));
      count_game_ply(pos);

      // Games of any length: every 100 moves the current record moves back down to the root
      // element, so st stays below element 200 of the stack.
      if (++count == 100) {
        PlyRecord* lower = pos->st - 100;
        memcpy(lower, pos->st, PLY_HEAD_SIZE);
        pos->st = lower;
        pos_set_check_info(pos);
        count = 0;
      }
    }
  }

  PlyRecord* st = pos->st;
  if (st->pliesFromNull >= 100) st->pliesFromNull = 99;
  int n = st->pliesFromNull;
  int k = int(st - root_record(pos));
  int m = std::max(n, 7);

  // After a re-basing the states just below the root were left in their old place, 100
  // elements higher: bring their heads down so the records below st are the game history.
  if (k < m)
    for (int j = k - m; j < 0; j++)
      memcpy(&pos->plyStack[100 + j], &pos->plyStack[200 + j], PLY_HEAD_SIZE);

  pos_start_lists(pos);
  mark_repetitions(pos, n);

  // Network states stored in these records may belong to other positions (re-basing, earlier
  // commands); make every user start from a full refresh.
  for (PlyRecord* r = pos->plyStack; r <= st; r++) r->accumulator.computed = 0;
  return true;
}
