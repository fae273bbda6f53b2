// The order of the root moves, shared by the search driver and the tablebase ranking.
#include "movegen/rootmoves.h"

namespace {

// Tablebase rank first, then this iteration's score, then the previous one's.
inline bool root_move_before(const RootMove& a, const RootMove& b) {
  if (a.tbRank != b.tbRank) return a.tbRank > b.tbRank;
  if (a.score != b.score) return a.score > b.score;
  return a.previousScore > b.previousScore;
}

}  // namespace

void stable_sort(RootMove* moves, int count) {
  for (int i = 1; i < count; i++) {
    if (!root_move_before(moves[i], moves[i - 1])) continue;
    RootMove tmp = moves[i];
    int j = i;
    for (; j > 0 && root_move_before(tmp, moves[j - 1]); j--) moves[j] = moves[j - 1];
    moves[j] = tmp;
  }
}
