/*
 * Hands a job to waiting threads by raising a generation number under the lock; the caller works
 * as id 0, then sleeps until no worker is running.
 */
#include "training/pool.h"

Pool::Pool(int n) : count(n) {
  for (int i = 1; i < n; i++) threads.emplace_back([this, i] { loop(i); });
}

Pool::~Pool() {
  {
    std::lock_guard<std::mutex> g(lock);
    quit = true;
  }
  wake.notify_all();
  for (std::thread& t : threads) t.join();
}

void Pool::loop(int id) {
  uint64_t seen = 0;
  for (;;) {
    std::unique_lock<std::mutex> g(lock);
    // The predicate catches a job posted before this worker began to wait, when the notification
    // alone would be lost.
    wake.wait(g, [&] { return quit || generation != seen; });
    if (quit) return;
    seen = generation;
    g.unlock();
    job(id);
    g.lock();
    if (--running == 0) done.notify_one();
  }
}

void Pool::run(std::function<void(int)> f) {
  {
    std::lock_guard<std::mutex> g(lock);
    job = std::move(f);
    running = count - 1;
    generation++;
  }
  wake.notify_all();
  job(0);
  std::unique_lock<std::mutex> g(lock);
  done.wait(g, [&] { return running == 0; });
}
