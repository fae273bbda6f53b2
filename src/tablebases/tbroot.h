// Tablebases at the root of a search: ranking and scoring the root moves, the probing limits
// of the search, and the extension of mate lines from distance-to-mate tables.
#pragma once

#include "board/position.h"

struct RootMove;
struct RootMoves;

// The tablebase settings of a search, filled by the caller from its options.
struct TbProbeSettings {
  int probeDepth = 1;  // smallest depth probed in the tree
  int probeLimit = 7;  // largest number of pieces probed
  bool rule50 = true;  // results the fifty-move rule turns into draws count as draws
  bool useDTM = true;  // distance-to-mate tables rank and score where present
};

// Fixed at the start of every search.
extern bool tbRootProbed;  // the root moves carry tablebase ranks and scores
extern bool tbRule50;      // results the fifty-move rule turns into draws count as draws
extern int tbMinProbeDepth;

// Sets the probing limits from the settings and ranks the root moves when the root is in the
// tables (sorting them best first); otherwise every tbRank is 0.
void TB_root_setup(Pos* pos, RootMoves* rm, const TbProbeSettings& settings);

// The root probes rank by tbRule50.

int TB_root_probe_dtz(Pos* pos, RootMoves* rm);
int TB_root_probe_wdl(Pos* pos, RootMoves* rm);
int TB_root_probe_dtm(Pos* pos, RootMoves* rm);
void TB_expand_mate(Pos* pos, RootMove* move);

// Rank of a root move whose child is v plies (plus one) from the next zeroing move: 1000 for
// a win that the fifty-move counter cnt50 cannot spoil, lower the closer the counter comes to
// 100; the mirror image for losses. A decided result never ranks as a draw or the other way,
// however long the distance.
constexpr int dtz_rank(int v, int cnt50, bool rep) {
  if (v > 0) {
    int r = v + cnt50 <= 99 && !rep ? 1000 : 1000 - (v + cnt50);
    return r > 1 ? r : 1;
  }
  if (v < 0) {
    int r = -2 * v + cnt50 < 100 ? -1000 : -1000 + (-v + cnt50);
    return r < -1 ? r : -1;
  }
  return 0;
}

// The score shown for a rank: a tablebase win or loss from `bound` on (900 with the fifty-move
// rule, 1 without), else a small score that grows towards the bound.
constexpr Value tb_rank_score(int r, int bound) {
  constexpr Value TbWin = VALUE_MATE - MAX_PLY - 1;
  if (r >= bound) return TbWin;
  if (r > 0) return ((r - 800 > 3 ? r - 800 : 3) * PawnValueEg) / 200;
  if (r == 0) return 0;
  if (r > -bound) return ((r + 800 < -3 ? r + 800 : -3) * PawnValueEg) / 200;
  return -TbWin;
}
