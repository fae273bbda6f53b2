// Time management: the budget of the current search.
#include "search/timeman.h"

#include <sys/time.h>

#include "search/limits.h"

SearchLimits Limits;
TimeManager Time;

int64_t now_ms() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}
