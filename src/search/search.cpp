// Placeholder until the search lands.
#include "search/search.h"

#include "search/limits.h"

#include <sys/time.h>

SearchLimits Limits;

int64_t now_ms() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

void search_init() {}
void search_clear() {}
void start_thinking(Pos*, bool) {}
void mainthread_search() {}
void thread_search(Pos*) {}
