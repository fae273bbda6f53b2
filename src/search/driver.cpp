// The search driver: starting a search, iterative deepening and the protocol output.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "movegen/movegen.h"
#include "search/limits.h"
#include "search/search.h"
#include "search/thread.h"

// ---------------------------------------------------------------------------------------
// Stand-in search until the real driver lands: it follows the pool's start and stop
// protocol, but answers with the first legal root move instead of searching.

namespace {

const char* move_text(char* buf, Move m, bool chess960) {
  if (m == MOVE_NONE) return "(none)";
  Square from = from_sq(m), to = to_sq(m);
  // Castling is stored as king takes own rook; standard notation names the king's target.
  if (type_of_move(m) == CASTLING && !chess960)
    to = make_square(to > from ? FILE_G : FILE_C, rank_of(from));
  buf[0] = char('a' + file_of(from));
  buf[1] = char('1' + rank_of(from));
  buf[2] = char('a' + file_of(to));
  buf[3] = char('1' + rank_of(to));
  buf[4] = type_of_move(m) == PROMOTION ? " pnbrqk"[promotion_type(m)] : '\0';
  buf[5] = '\0';
  return buf;
}

bool allowed_at_root(Move m) {
  if (Limits.numSearchmoves == 0) return true;
  for (int i = 0; i < Limits.numSearchmoves && i < MAX_MOVES; i++)
    if (Limits.searchmoves[i] == m) return true;
  return false;
}

// Gives a thread the position of pos with the recent state records below it.
void thread_copy_position(SearchThread* th, const Pos* pos) {
  memcpy(static_cast<void*>(static_cast<Pos*>(th)), static_cast<const void*>(pos),
         offsetof(Pos, moveBuffer));
  int n = pos->st->pliesFromNull;
  if (n < 7) n = 7;
  if (n > 99) n = 99;  // the command loop keeps 100 records below its root
  for (int k = 0; k <= n; k++)
    memcpy(static_cast<void*>(&th->plyStack[k]), static_cast<const void*>(pos->st - n + k),
           PLY_HEAD_SIZE);
  th->st = th->plyStack + n;
  th->st[-1].endMoves = th->moveBuffer;
  pos_set_check_info(th);
  th->nodes = 0;
  th->tbHits = 0;
  th->selDepth = 0;
  th->nullMoveMinPly = 0;
  th->rootDepth = 0;
}

}  // namespace

void start_thinking(Pos* pos, bool ponder) {
  SearchThread* main = Threads.threadList[0];
  if (Threads.searching) thread_wait_until_sleeping(main);

  std::atomic_ref<bool>(Threads.stopOnPonderhit).store(false, std::memory_order_release);
  Threads.stop.store(false, std::memory_order_release);
  Threads.increaseDepth.store(true, std::memory_order_release);
  Threads.pondering.store(ponder, std::memory_order_release);
  for (auto& b : breadcrumbs) b.store(0, std::memory_order_relaxed);

  thread_copy_position(main, pos);

  Threads.searching = true;
  thread_wake_up(main, ACTION_SEARCH);
}

void mainthread_search() {
  SearchThread* th = Threads.threadList[0];
  ScoredMove* end = generate_legal(th, th->moveBuffer);
  Move best = MOVE_NONE;
  for (ScoredMove* m = th->moveBuffer; m < end && best == MOVE_NONE; m++)
    if (allowed_at_root(m->move)) best = m->move;

  // An infinite or ponder search may not answer before "stop" or "ponderhit".
  {
    std::unique_lock lock(Threads.waitLock);
    if (!Threads.stop.load(std::memory_order_acquire) &&
        (Threads.pondering.load(std::memory_order_acquire) || Limits.infinite)) {
      Threads.mainWaiting = true;
      lock.unlock();
      thread_wait(th, &Threads.stop);
    }
  }
  Threads.stop.store(true, std::memory_order_release);

  char buf[8];
  flockfile(stdout);
  printf("bestmove %s\n", move_text(buf, best, th->chess960));
  fflush(stdout);
  funlockfile(stdout);
}

void thread_search(Pos*) {}
