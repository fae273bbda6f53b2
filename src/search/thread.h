// The pool of search threads and the per-thread records.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "board/position.h"

enum ThreadAction : int {
  ACTION_SLEEP = 0,
  ACTION_SEARCH = 1,
  ACTION_CLEAR_TABLE = 2,
  ACTION_EXIT = 3,
  ACTION_RESUME = 4,  // signals the thread without changing its action
};

constexpr int MAX_THREADS = 512;
constexpr int MOVE_BUFFER_SIZE = 10000;  // move lists of all plies of one thread
constexpr int PLY_STACK_SIZE = MAX_PLY +
                               110;  // plies of the search plus the history below the root

constexpr int PAWN_TABLE_ENTRIES = 16384;
constexpr int MATERIAL_TABLE_ENTRIES = 8192;

// One record per search thread: the thread's position (with the per-thread tables it points
// to) followed by the thread's own bookkeeping.
struct SearchThread : Pos {
  int action;  // guarded by mutex
  pthread_t osThread;
  std::mutex mutex;
  std::condition_variable condition;
  void* stackMemory;  // holds plyStack, with slack for its 64-byte alignment
};

struct ThreadPool {
  SearchThread* threadList[MAX_THREADS];
  int threadCount;
  std::mutex poolMutex;
  std::condition_variable poolCondition;
  bool creating;
  bool searching;    // touched by the command thread only
  bool mainWaiting;  // guarded by waitLock
  // Set by the main search thread and read by the command thread while a search runs: both
  // sides access it through std::atomic_ref.
  bool stopOnPonderhit;
  std::atomic<bool> pondering;
  std::atomic<bool> stop;
  std::atomic<bool> increaseDepth;
  std::mutex waitLock;
};
extern ThreadPool Threads;

struct MainThreadState {
  double previousTimeReduction;
  int previousSearchScore;
  int iterationScores[4];
};
extern MainThreadState mainThread;

// One continuation-history table per thread index, kept when the pool shrinks.
using CounterMoveHistoryTable = PieceToHistory[2][2][16][64];
static_assert(sizeof(CounterMoveHistoryTable) == 8 << 20);
extern CounterMoveHistoryTable** cmhTables;
extern int numCmhTables;

extern std::atomic<uint64_t> breadcrumbs[1024];

void threads_init();
// Runs fn(arg) on a new thread with a stack that the search's recursion fits in, and waits
// for it: for programs that search on their own thread (search_here). False when no thread
// could be started.
bool run_on_search_stack(void (*fn)(void*), void* arg);
void threads_exit();
void threads_set_number(int n);
void thread_init(int index);
void thread_wake_up(SearchThread* thread, int value);
void thread_wait_until_sleeping(SearchThread* thread);
void thread_wait(SearchThread* thread, std::atomic<bool>* flag);
uint64_t threads_nodes_searched();
uint64_t threads_tb_hits();

// Zeroes a continuation-history table and fills the first sub-table of each of its four
// quarters with -1, the value that moves after the root see for the records before it.
void cmh_table_reset(CounterMoveHistoryTable* table);

// Zeroes the counter-move, history, capture-history and early-ply tables of a thread.
void thread_clear_histories(SearchThread* thread);

// Breadcrumb claim at a node of plies 0-7: returns whether another thread is searching the
// same position now; *owned tells whether this thread took the entry and must release it.
inline bool breadcrumb_claim(std::atomic<uint64_t>* slot, Key key, int threadIndex, bool* owned) {
  uint64_t mine = (key & ~uint64_t(0xFFFF)) | uint64_t(threadIndex + 1);
  uint64_t old = 0;
  if (slot->compare_exchange_strong(old, mine, std::memory_order_relaxed)) {
    *owned = true;
    return false;
  }
  *owned = false;
  uint64_t diff = mine ^ old;
  return diff >= 1 && diff <= 0xFFFF;
}
inline void breadcrumb_release(std::atomic<uint64_t>* slot) {
  slot->store(0, std::memory_order_relaxed);
}

// A node's breadcrumb: claimed when the node starts its move loop and, if this thread took the
// entry, given back whichever way the node is left.
struct BreadcrumbGuard {
  std::atomic<uint64_t>* owned = nullptr;  // the entry to give back, null if not ours
  bool marked = false;                     // another thread searches this position now

  BreadcrumbGuard() = default;
  BreadcrumbGuard(std::atomic<uint64_t>* slot, Key key, int threadIndex) {
    bool mine;
    marked = breadcrumb_claim(slot, key, threadIndex, &mine);
    if (mine) owned = slot;
  }
  BreadcrumbGuard(const BreadcrumbGuard&) = delete;
  BreadcrumbGuard& operator=(const BreadcrumbGuard&) = delete;
  ~BreadcrumbGuard() {
    if (owned) breadcrumb_release(owned);
  }
};
