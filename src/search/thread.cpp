// Placeholder until the thread pool lands.
#include "search/thread.h"

ThreadPool Threads;
MainThreadState mainThread;
CounterMoveHistoryTable** cmhTables;
int numCmhTables;
std::atomic<uint64_t> breadcrumbs[1024];

void threads_init() {}
void threads_exit() {}
void threads_set_number(int) {}
void thread_wake_up(SearchThread*, int) {}
void thread_wait_until_sleeping(SearchThread*) {}
void thread_wait(SearchThread*, std::atomic<bool>*) {}
uint64_t threads_nodes_searched() { return 0; }
uint64_t threads_tb_hits() { return 0; }
