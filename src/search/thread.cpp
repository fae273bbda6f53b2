// The pool of search threads: creation, the sleep/wake protocol, resizing and the counters.
#include "search/thread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "search/search_internal.h"
#include "search/tt.h"

#include "eval/material.h"
#include "eval/pawns.h"

ThreadPool Threads;
MainThreadState mainThread;
CounterMoveHistoryTable** cmhTables;
int numCmhTables;
std::atomic<uint64_t> breadcrumbs[1024];

namespace {

// The search recursion goes MAX_PLY plies deep in the main and quiescence searches; a
// thread gets at least this much stack whatever the system's default is.
constexpr size_t MIN_THREAD_STACK = size_t(8) << 20;

[[noreturn]] void out_of_memory() {
  fputs("Out of memory.\n", stderr);
  exit(1);
}

void* zeroed(size_t count, size_t size) {
  void* p = calloc(count, size);
  if (!p) out_of_memory();
  return p;
}

void* thread_start(void* arg) {
  thread_init(int(reinterpret_cast<intptr_t>(arg)));
  return nullptr;
}

void init_search_stack_attr(pthread_attr_t* attr) {
  pthread_attr_init(attr);
  size_t stack = 0;
  if (pthread_attr_getstacksize(attr, &stack) == 0 && stack < MIN_THREAD_STACK)
    pthread_attr_setstacksize(attr, MIN_THREAD_STACK);
}

// Creates thread threadCount and waits until it has registered its record.
void thread_create() {
  int i = Threads.threadCount;
  Threads.threadCount++;
  Threads.creating = true;

  pthread_attr_t attr;
  init_search_stack_attr(&attr);

  pthread_t handle;
  std::unique_lock lock(Threads.poolMutex);
  if (pthread_create(&handle, &attr, thread_start, reinterpret_cast<void*>(intptr_t(i))) != 0)
    out_of_memory();
  pthread_attr_destroy(&attr);
  Threads.poolCondition.wait(lock, [] { return !Threads.creating; });
  lock.unlock();
  Threads.threadList[i]->osThread = handle;
}

// Stops, joins and frees the last thread of the pool; its continuation-history table stays.
void thread_destroy() {
  Threads.threadCount--;
  SearchThread* th = Threads.threadList[Threads.threadCount];
  // A thread still busy would overwrite the exit request when it finishes its work.
  thread_wait_until_sleeping(th);
  {
    std::lock_guard lock(th->mutex);
    th->action = ACTION_EXIT;
    th->condition.notify_one();
  }
  pthread_join(th->osThread, nullptr);

  free(th->pawnTable);
  free(th->materialTable);
  free(th->counterMoveTable);
  free(th->moveHistory);
  free(th->captureHistory);
  free(th->earlyPlyHistory);
  free(th->rootMoves);
  free(th->stackMemory);
  free(th->moveBuffer);
  delete th;
  Threads.threadList[Threads.threadCount] = nullptr;
}

struct StackCall {
  void (*fn)(void*);
  void* arg;
};

void* stack_call_start(void* call) {
  auto* c = static_cast<StackCall*>(call);
  c->fn(c->arg);
  return nullptr;
}

}  // namespace

bool run_on_search_stack(void (*fn)(void*), void* arg) {
  StackCall call{fn, arg};
  pthread_attr_t attr;
  init_search_stack_attr(&attr);
  pthread_t handle;
  bool started = pthread_create(&handle, &attr, stack_call_start, &call) == 0;
  pthread_attr_destroy(&attr);
  if (started) pthread_join(handle, nullptr);
  return started;
}

void cmh_table_reset(CounterMoveHistoryTable* table) {
  memset(table, 0, sizeof(CounterMoveHistoryTable));
  for (int inCheck = 0; inCheck < 2; inCheck++)
    for (int capture = 0; capture < 2; capture++)
      memset((*table)[inCheck][capture][0][0], 0xFF, sizeof(PieceToHistory));
}

void thread_clear_histories(SearchThread* th) {
  memset(th->counterMoveTable, 0, sizeof(Move[16][64]));
  memset(th->moveHistory, 0, sizeof(int16_t[2][4096]));
  memset(th->captureHistory, 0, sizeof(int16_t[16][64][8]));
  memset(th->earlyPlyHistory, 0, sizeof(int16_t[4][4096]));
}

void thread_init(int i) {
  // The creating thread waits in the handshake, so the table list is ours until we signal.
  if (i >= numCmhTables) {
    auto* list = static_cast<CounterMoveHistoryTable**>(
        realloc(cmhTables, sizeof(CounterMoveHistoryTable*) * (i + 16)));
    if (!list) out_of_memory();
    for (int k = numCmhTables; k < i + 16; k++) list[k] = nullptr;
    cmhTables = list;
    numCmhTables = i + 16;
  }
  if (!cmhTables[i]) {
    cmhTables[i] =
        static_cast<CounterMoveHistoryTable*>(zeroed(1, sizeof(CounterMoveHistoryTable)));
    cmh_table_reset(cmhTables[i]);
  }

  // Every table is allocated and first touched here, on the thread that will use it.
  SearchThread* th = new (std::nothrow) SearchThread();
  if (!th) out_of_memory();
  th->pawnTable = static_cast<PawnEntry*>(zeroed(PAWN_TABLE_ENTRIES, sizeof(PawnEntry)));
  th->materialTable =
      static_cast<MaterialEntry*>(zeroed(MATERIAL_TABLE_ENTRIES, sizeof(MaterialEntry)));
  th->counterMoveTable = static_cast<Move(*)[64]>(zeroed(1, sizeof(Move[16][64])));
  th->moveHistory = static_cast<int16_t(*)[4096]>(zeroed(1, sizeof(int16_t[2][4096])));
  th->captureHistory = static_cast<int16_t(*)[64][8]>(zeroed(1, sizeof(int16_t[16][64][8])));
  th->earlyPlyHistory = static_cast<int16_t(*)[4096]>(zeroed(1, sizeof(int16_t[4][4096])));
  th->rootMoves = static_cast<RootMoves*>(zeroed(1, sizeof(RootMoves)));
  th->stackMemory = zeroed(1, PLY_STACK_SIZE * sizeof(PlyRecord) + 63);
  th->plyStack = reinterpret_cast<PlyRecord*>((reinterpret_cast<uintptr_t>(th->stackMemory) + 63) &
                                              ~uintptr_t(63));
  th->moveBuffer = static_cast<ScoredMove*>(zeroed(MOVE_BUFFER_SIZE, sizeof(ScoredMove)));

  th->threadIndex = i;
  th->counterMoveHistory = *cmhTables[i];
  th->resetCheckCounter.store(false, std::memory_order_release);
  th->checkCountdown = 0;
  th->selDepth = 0;
  th->action = ACTION_SLEEP;

  Threads.threadList[i] = th;
  {
    std::lock_guard lock(Threads.poolMutex);
    Threads.creating = false;
    Threads.poolCondition.notify_one();
  }

  // Worker loop. Each time it finds itself asleep it signals its condition first, which is
  // what a thread waiting for it to fall asleep listens for.
  std::unique_lock lock(th->mutex);
  for (;;) {
    while (th->action == ACTION_SLEEP) {
      th->condition.notify_all();
      th->condition.wait(lock);
    }
    int action = th->action;
    if (action == ACTION_EXIT) return;
    lock.unlock();

    if (action == ACTION_CLEAR_TABLE)
      tt_clear_worker(i);
    else if (i == 0)
      mainthread_search();
    else
      thread_search(th);

    lock.lock();
    // Only a request made while we worked may replace the work just done.
    if (th->action == action) th->action = ACTION_SLEEP;
  }
}

void threads_init() {
  Threads.threadCount = 0;
  thread_create();
  search_init();
}

void threads_set_number(int n) {
  if (n < 0) n = 0;
  if (n > MAX_THREADS) n = MAX_THREADS;
  while (Threads.threadCount < n) thread_create();
  while (Threads.threadCount > n) thread_destroy();

  if (n == 0) {
    for (int i = 0; i < numCmhTables; i++) free(cmhTables[i]);
    free(cmhTables);
    cmhTables = nullptr;
    numCmhTables = 0;
    Threads.searching = false;
  }
  search_init();
}

void threads_exit() {
  threads_set_number(0);
  // The pool's mutex and condition variable are members with static lifetime; nothing to
  // destroy by hand.
}

void thread_wake_up(SearchThread* th, int value) {
  std::lock_guard lock(th->mutex);
  if (value != ACTION_RESUME) th->action = value;
  th->condition.notify_all();
}

void thread_wait_until_sleeping(SearchThread* th) {
  {
    std::unique_lock lock(th->mutex);
    th->condition.wait(lock, [th] { return th->action == ACTION_SLEEP; });
  }
  if (th->threadIndex == 0) Threads.searching = false;
}

void thread_wait(SearchThread* th, std::atomic<bool>* flag) {
  std::unique_lock lock(th->mutex);
  th->condition.wait(lock, [flag] { return flag->load(std::memory_order_acquire); });
}

// The counters of running threads are read while their owners write them: approximate sums
// are all that is wanted, so relaxed atomic reads are enough.
uint64_t threads_nodes_searched() {
  uint64_t sum = 0;
  for (int i = 0; i < Threads.threadCount; i++)
    sum += std::atomic_ref<uint64_t>(Threads.threadList[i]->nodes).load(std::memory_order_relaxed);
  return sum;
}

uint64_t threads_tb_hits() {
  uint64_t sum = 0;
  for (int i = 0; i < Threads.threadCount; i++)
    sum += std::atomic_ref<uint64_t>(Threads.threadList[i]->tbHits).load(std::memory_order_relaxed);
  return sum;
}
