// The pool of search threads and the per-thread records.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "board/position.h"

enum ThreadAction : int {
  ACTION_SLEEP = 0,
  ACTION_SEARCH = 1,
  ACTION_CLEAR_TABLE = 2,
  ACTION_EXIT = 3,
  ACTION_RESUME = 4,  // signals the thread without changing its action
};

// One record per search thread: the thread's position (with the per-thread tables it points
// to) followed by the thread's own bookkeeping.
struct SearchThread : Pos {
  int action;
  std::thread osThread;
  std::mutex mutex;
  std::condition_variable condition;
  void* stackMemory;
};

struct ThreadPool {
  SearchThread* threadList[512];
  int threadCount;
  std::mutex poolMutex;
  std::condition_variable poolCondition;
  bool creating;
  bool searching;
  bool mainWaiting;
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
extern CounterMoveHistoryTable** cmhTables;
extern int numCmhTables;

extern std::atomic<uint64_t> breadcrumbs[1024];

void threads_init();
void threads_exit();
void threads_set_number(int n);
void thread_wake_up(SearchThread* thread, int value);
void thread_wait_until_sleeping(SearchThread* thread);
void thread_wait(SearchThread* thread, std::atomic<bool>* flag);
uint64_t threads_nodes_searched();
uint64_t threads_tb_hits();
