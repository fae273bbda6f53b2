// Perft: leaf counts of the legal move tree, the last ply counted in bulk.
#include <cstdio>

#include "board/notation.h"
#include "movegen/movegen.h"

// depth must be 2 or more: at 2 the replies are counted without being played. The list starts
// where the parent's ends, and endMoves is set so that the next ply writes behind it.
uint64_t perft_helper(Pos* pos, Depth depth) {
  PlyRecord* st = pos->st;
  ScoredMove* list = (st - 1)->endMoves;
  ScoredMove* end = st->endMoves = generate_legal(pos, list);
  uint64_t nodes = 0;
  for (ScoredMove* m = list; m < end; m++) {
    do_move(pos, m->move, gives_check(pos, pos->st, m->move));
    if (depth == 2)
      nodes += uint64_t(count_legal(pos, end));
    else
      nodes += perft_helper(pos, depth - 1);
    undo_move(pos, m->move);
  }
  return nodes;
}

uint64_t perft(Pos* pos, Depth depth) {
  PlyRecord* st = pos->st;
  // The root's list opens the buffer; the plies below stack theirs behind it through endMoves.
  ScoredMove* list = pos->moveBuffer;
  ScoredMove* end = st->endMoves = generate_legal(pos, list);
  uint64_t total = 0;
  char buf[8];
  for (ScoredMove* m = list; m < end; m++) {
    // At depth 1 each legal move is itself a leaf.
    uint64_t count = 1;
    if (depth >= 2) {
      do_move(pos, m->move, gives_check(pos, pos->st, m->move));
      count = depth == 2 ? uint64_t(count_legal(pos, end)) : perft_helper(pos, depth - 1);
      undo_move(pos, m->move);
    }
    std::printf("%s: %llu\n", uci_move(buf, m->move, pos->chess960), (unsigned long long)count);
    total += count;
  }
  std::fflush(stdout);
  return total;
}
