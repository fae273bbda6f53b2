// Draws by the fifty-move rule and by repetition, and upcoming repetitions.
#include "board/position.h"
#include "movegen/movegen.h"

bool is_draw(Pos* pos) {
  PlyRecord* st = pos->st;
  if (st->rule50 >= 100) {
    if (!st->checkersBB) return true;
    // In check the fifty-move draw stands unless the side to move is mated.
    ScoredMove* list = (st - 1)->endMoves;
    ScoredMove local[MAX_MOVES];
    if (!list) list = local;
    return generate_legal(pos, list) != list;
  }
  int n = st->pliesFromNull;
  for (int i = 4; i <= n; i += 2)
    if ((st - i)->key == st->key) return true;
  return false;
}

bool has_game_cycle(const Pos* pos, int ply) {
  const PlyRecord* st = pos->st;
  int n = st->pliesFromNull;
  if (n < 3) return false;
  Key originalKey = st->key;
  for (int i = 3; i <= n; i += 2) {
    Key moveKey = originalKey ^ (st - i)->key;
    int j = cuckoo_h1(moveKey);
    if (cuckoo[j] != moveKey) {
      j = cuckoo_h2(moveKey);
      if (cuckoo[j] != moveKey) continue;
    }
    Move m = cuckooMove[j];
    Square s1 = from_sq(m), s2 = to_sq(m);
    if (BetweenBB[s1][s2] & pieces(pos)) continue;
    if (i < ply) return true;
    // Both directions share one entry: the piece must stand on one end and be ours to move.
    Square s = is_empty(pos, s1) ? s2 : s1;
    if (color_of(piece_on(pos, s)) == pos->sideToMove) return true;
  }
  return false;
}
