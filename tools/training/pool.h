// A pool of threads that run one job together, for the training step's phases.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// `count` threads in all: the caller of run is thread 0, the others wait for a job.
struct Pool {
  int count;
  std::vector<std::thread> threads;
  std::mutex lock;
  std::condition_variable wake, done;
  std::function<void(int)> job;
  uint64_t generation = 0;
  int running = 0;
  bool quit = false;

  explicit Pool(int n);
  ~Pool();
  // Runs f(id) on every thread, id 0..count-1, and returns when all have finished.
  void run(std::function<void(int)> f);

 private:
  void loop(int id);
};

// Slice [begin, end) of `total` items for thread i of n.
inline size_t slice_begin(size_t total, int i, int n) { return total * size_t(i) / size_t(n); }
