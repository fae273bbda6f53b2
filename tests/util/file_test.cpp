// The file helpers: only regular files open, and nothing blocks while opening.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "support/scratch_dir.h"
#include "util/file.h"

namespace {


TEST(FileHelpers, FifoIsRefusedWithoutBlocking) {
  ScratchDir dir;
  std::string fifo = dir.path + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Should the open wait for a writer, this thread becomes one after a moment, so that a
  // fault shows as a failed expectation instead of a hanging test.
  std::atomic<bool> done{false};
  std::thread rescuer([&] {
    while (!done.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      int w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (w >= 0) {
        close(w);
        return;
      }
    }
  });
  int fd = open_file(fifo.c_str());
  done = true;
  rescuer.join();
  EXPECT_EQ(fd, -1);
  if (fd >= 0) close_file(fd);
}

TEST(FileHelpers, OnlyRegularFilesOpen) {
  ScratchDir dir;
  std::string plain = dir.path + "/plain";
  FILE* f = std::fopen(plain.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("data", f);
  std::fclose(f);
  int fd = open_file(plain.c_str());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(file_size(fd), 4u);
  close_file(fd);
  for (const char* other : {"/tmp", "/dev/null", "/dev/zero", "/nonexistent/file"})
    EXPECT_EQ(open_file(other), -1) << other;
}

}  // namespace
