// Tablebases at the root: every root move is probed and ranked before the search starts, so
// that the search only chooses among the best-ranked moves; with distance-to-mate tables the
// scores become exact mates and a mate line can be played out to the end.
#include "tablebases/tbroot.h"

#include "movegen/movegen.h"
#include "movegen/rootmoves.h"
#include "tablebases/tbprobe.h"

bool tbRootProbed = false;
bool tbRule50 = true;
int tbMinProbeDepth = 1;

static_assert(dtz_rank(46, 60, false) == 894 && tb_rank_score(894, 900) == 97);
static_assert(dtz_rank(1, 98, false) == 1000 && dtz_rank(2, 98, false) == 900);
static_assert(dtz_rank(3, 0, true) == 997 && dtz_rank(-3, 0, false) == -1000);
static_assert(dtz_rank(-60, 50, false) == -890 && tb_rank_score(-890, 900) == -93);
static_assert(dtz_rank(1500, 0, true) == 1 && dtz_rank(-1500, 50, false) == -1);
static_assert(tb_rank_score(900, 900) == 31753 && tb_rank_score(-900, 900) == -31753);
static_assert(tb_rank_score(1, 900) == 3 && tb_rank_score(1, 1) == 31753);

namespace {

// The probes behind a move generate their lists from this ply's list start on: the root moves
// live in their own array, and a list already walked is not needed any more.
inline void make_probe_move(Pos* pos, Move m) {
  pos->st->endMoves = (pos->st - 1)->endMoves;
  do_move(pos, m, gives_check(pos, pos->st, m));
}

bool is_checkmate(Pos* pos) {
  ScoredMove* begin = (pos->st - 1)->endMoves;
  return checkers(pos) && generate_legal(pos, begin) == begin;
}

bool is_mate_score(Value v) {
  return (v >= VALUE_MATE_IN_MAX_PLY && v <= VALUE_MATE) ||
         (v <= -VALUE_MATE_IN_MAX_PLY && v >= -VALUE_MATE);
}

}  // namespace

int TB_root_probe_dtz(Pos* pos, RootMoves* rm) {
  int cnt50 = rule50_count(pos);
  bool rep = pos->hasRepeated;
  int bound = tbRule50 ? 900 : 1;

  for (int i = 0; i < rm->size; i++) {
    RootMove& r = rm->move[i];
    Move m = r.pv[0];
    make_probe_move(pos, m);
    int success;
    int v;
    if (rule50_count(pos) == 0) {
      // The move zeroes the counter: the child's result alone decides.
      v = WdlToDtz[-TB_probe_wdl(pos, &success) + 2];
    } else {
      // The child's distance, seen from the root and one ply longer.
      int d = TB_probe_dtz(pos, &success);
      v = d < 0 ? 1 - d : d > 0 ? -d - 1 : 0;
    }
    // A quiet mate is as good as a zeroing move: the game ends at once.
    if (success && v == 2 && is_checkmate(pos)) v = 1;
    undo_move(pos, m);
    if (!success) return 0;

    r.tbRank = dtz_rank(v, cnt50, rep);
    r.tbScore = tb_rank_score(r.tbRank, bound);
  }
  return 1;
}

int TB_root_probe_wdl(Pos* pos, RootMoves* rm) {
  constexpr int WdlToRank[5] = {-1000, -899, 0, 899, 1000};
  constexpr Value WdlToValue[5] = {-(VALUE_MATE - MAX_PLY - 1), VALUE_DRAW - 2, VALUE_DRAW,
                                   VALUE_DRAW + 2, VALUE_MATE - MAX_PLY - 1};
  static_assert(WdlToValue[4] == 31753);

  for (int i = 0; i < rm->size; i++) {
    RootMove& r = rm->move[i];
    Move m = r.pv[0];
    make_probe_move(pos, m);
    int success;
    int w = -TB_probe_wdl(pos, &success);
    undo_move(pos, m);
    if (!success) return 0;
    if (!tbRule50) w = w > 0 ? 2 : w < 0 ? -2 : 0;
    r.tbRank = WdlToRank[w + 2];
    r.tbScore = WdlToValue[w + 2];
  }
  return 1;
}

int TB_root_probe_dtm(Pos* pos, RootMoves* rm) {
  // Nothing is written before every move has been probed: a failure keeps the ranks of the
  // earlier probe intact.
  Value mateScore[MAX_MOVES];

  for (int i = 0; i < rm->size; i++) {
    const RootMove& r = rm->move[i];
    int w = r.tbScore > PawnValueEg ? 2 : r.tbScore < -PawnValueEg ? -2 : 0;
    if (w == 0) {
      mateScore[i] = VALUE_DRAW;
      continue;
    }
    Move m = r.pv[0];
    make_probe_move(pos, m);
    int success = 1;
    Value d;
    if (w > 0) {
      d = probe_dtm_loss(pos, &success);
      mateScore[i] = -d - 1;
    } else {
      d = probe_dtm_win(pos, &success);
      // No move of the child reaches a lost position: the tables disagree with each other.
      if (d == -VALUE_INFINITE) success = 0;
      mateScore[i] = 1 - d;
    }
    undo_move(pos, m);
    if (!success) return 0;
  }

  for (int i = 0; i < rm->size; i++) {
    RootMove& r = rm->move[i];
    // A win exactly on the fiftieth move ranks below every mate and above every draw.
    r.tbRank = r.tbRank == 900 ? 1001 : mateScore[i];
    r.tbScore = mateScore[i];
  }
  return 1;
}

void TB_root_setup(Pos* pos, RootMoves* rm, const TbProbeSettings& settings) {
  tbRootProbed = false;
  tbRule50 = settings.rule50;
  tbMinProbeDepth = settings.probeDepth;
  TB_Cardinality = settings.probeLimit;
  if (TB_Cardinality > TB_MaxCardinality) {
    TB_Cardinality = TB_MaxCardinality;
    tbMinProbeDepth = 0;
  }
  TB_CardinalityDTM =
      settings.useDTM
          ? (TB_Cardinality < TB_MaxCardinalityDTM ? TB_Cardinality : TB_MaxCardinalityDTM)
          : 0;

  int pieceCount = popcount(pieces(pos));
  bool dtzProbed = false, dtmProbed = false;
  if (pieceCount <= TB_Cardinality && !castling_rights(pos)) {
    dtzProbed = TB_root_probe_dtz(pos, rm);
    tbRootProbed = dtzProbed || TB_root_probe_wdl(pos, rm);
    if (tbRootProbed && pieceCount <= TB_CardinalityDTM) dtmProbed = TB_root_probe_dtm(pos, rm);
  }

  if (tbRootProbed) {
    // Scores of an earlier search must not order moves of equal rank: generation order does.
    for (int i = 0; i < rm->size; i++)
      rm->move[i].score = rm->move[i].previousScore = -VALUE_INFINITE;
    stable_sort(rm->move, rm->size);
    // Exact ranks at the root, or nothing to win: probes in the tree would add nothing.
    if (dtzProbed || dtmProbed || rm->size == 0 || rm->move[0].tbRank <= 0) TB_Cardinality = 0;
  } else {
    for (int i = 0; i < rm->size; i++) {
      rm->move[i].tbRank = 0;
      rm->move[i].tbScore = VALUE_DRAW;
    }
  }
}

void TB_expand_mate(Pos* pos, RootMove* move) {
  int success = 1;
  // Only an exact mate score can be followed through the distance-to-mate tables.
  if (move->pvSize >= MAX_PLY || !is_mate_score(move->score)) return;

  Value v = move->score;
  int wdl = v > 0 ? 2 : -2;
  int played = 0;
  for (; played < move->pvSize; played++) {
    v = v > 0 ? -v - 1 : -v + 1;
    wdl = -wdl;
    make_probe_move(pos, move->pv[played]);
  }

  if (popcount(pieces(pos)) <= TB_CardinalityDTM && !castling_rights(pos) && v != -VALUE_MATE) {
    while (move->pvSize < MAX_PLY) {
      Value target = v > 0 ? -v - 1 : -v + 1;  // the child's value, from the opponent's side
      ScoredMove* begin = (pos->st - 1)->endMoves;
      ScoredMove* end = generate_legal(pos, begin);
      pos->st->endMoves = end;

      Move found = MOVE_NONE;
      for (ScoredMove* sm = begin; sm < end && success; sm++) {
        Move m = sm->move;
        do_move(pos, m, gives_check(pos, pos->st, m));
        Value w;
        if (wdl > 0) {
          w = TB_probe_wdl(pos, &success);
          if (success && w < 0) {
            success = 1;
            w = probe_dtm_loss(pos, &success);
          } else {
            w = 0;
          }
        } else {
          success = 1;
          w = probe_dtm_win(pos, &success);
        }
        undo_move(pos, m);
        if (success && w == target) {
          found = m;
          break;
        }
      }
      if (!success || found == MOVE_NONE) break;

      move->pv[move->pvSize++] = found;
      make_probe_move(pos, found);
      played++;
      if (target == -VALUE_MATE) break;
      wdl = -wdl;
      v = target;
    }
  }

  while (played > 0) {
    played--;
    undo_move(pos, move->pv[played]);
  }
}
