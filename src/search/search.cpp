// The main search and the quiescence search, the reduction table and clearing between games.
#include "search/search.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "command/options.h"
#include "movegen/movegen.h"
#include "search/limits.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "tablebases/tbprobe.h"

int reductionTable[256];

void search_init() {
  // More threads reduce a little more: each one has less of the tree to itself.
  int threads = Threads.threadCount > 0 ? Threads.threadCount : 1;
  double factor = 22.0 + std::log(double(threads));
  reductionTable[0] = 0;
  for (int i = 1; i < 256; i++) reductionTable[i] = int(factor * std::log(double(i)));
}

namespace {

// Whether the main thread is busy with a search right now (not merely not yet found asleep).
bool search_running() {
  if (!Threads.searching || Threads.threadCount == 0) return false;
  SearchThread* main = Threads.threadList[0];
  std::lock_guard lock(main->mutex);
  return main->action != ACTION_SLEEP;
}

}  // namespace

void search_clear() {
  // Without a table, or while the threads still use their tables, the clear waits for the
  // next application of the settings.
  if (settings.ttSize == 0 || search_running()) {
    delayedSettings.clearPending = 1;
    return;
  }
  Time.availableNodes = 0;
  tt_clear();
  for (int i = 0; i < numCmhTables; i++)
    if (cmhTables[i]) cmh_table_reset(cmhTables[i]);
  for (int i = 0; i < Threads.threadCount; i++) thread_clear_histories(Threads.threadList[i]);
  TB_release();
  mainThread.previousSearchScore = VALUE_INFINITE;
  mainThread.previousTimeReduction = 1.0;
}
