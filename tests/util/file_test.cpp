// The file helpers: only regular files open, and nothing blocks while opening; the tools'
// writers replace or append to regular files only.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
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

std::string text_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

mode_t kind_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// A device, a FIFO, a directory or a link to a device is never replaced: the writer says so
// and leaves it, and no temporary file, behind. A regular file, a new name and a stale
// temporary file are fine.
TEST(FileHelpers, WritersReplaceOnlyRegularFiles) {
  ScratchDir dir;
  std::string fifo = dir.fifo("fifo");
  std::string folder = dir.path + "/folder";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  std::string toNull = dir.path + "/to-null";
  ASSERT_EQ(symlink("/dev/null", toNull.c_str()), 0);
  const FilePiece pieces[] = {{"new ", 4}, {"content", 7}};
  for (const std::string& target : {fifo, folder, toNull, std::string("/dev/null")}) {
    mode_t before = kind_of(target);
    std::string error;
    EXPECT_FALSE(file_target_usable(target.c_str(), &error)) << target;
    error.clear();
    EXPECT_FALSE(file_replace(target.c_str(), pieces, 2, &error)) << target;
    EXPECT_EQ(error, "cannot write " + target + ": it exists and is not a regular file");
    EXPECT_EQ(file_open_append(target.c_str(), &error), -1) << target;
    EXPECT_EQ(kind_of(target), before) << target;
    EXPECT_EQ(kind_of(target + ".tmp"), 0u) << target;
  }
  EXPECT_EQ(kind_of("/dev/null"), mode_t(S_IFCHR));

  std::string error;
  std::string fresh = dir.path + "/fresh", old = dir.file("old", "old content");
  std::string stale = dir.file("stale", "x");
  dir.file("stale.tmp", "left by an interrupted run");
  for (const std::string& target : {fresh, old, stale}) {
    EXPECT_TRUE(file_replace(target.c_str(), pieces, 2, &error)) << target << ": " << error;
    EXPECT_EQ(text_of(target), "new content") << target;
    EXPECT_EQ(kind_of(target + ".tmp"), 0u) << target;
  }
  // The temporary name is not followed or replaced when it is no regular file either.
  std::string linked = dir.file("linked", "x"), victim = dir.file("victim", "keep");
  ASSERT_EQ(symlink(victim.c_str(), (linked + ".tmp").c_str()), 0);
  std::string piped = dir.file("piped", "x");
  dir.fifo("piped.tmp");
  for (const std::string& target : {linked, piped}) {
    EXPECT_FALSE(file_replace(target.c_str(), pieces, 2, &error)) << target;
    EXPECT_EQ(error, "cannot write " + target + ".tmp: it exists and is not a regular file");
    EXPECT_EQ(text_of(target), "x");
  }
  EXPECT_EQ(text_of(victim), "keep");

  // Appending: a new file is created, an existing one grows.
  std::string log = dir.file("log", "a");
  int fd = file_open_append(log.c_str(), &error);
  ASSERT_GE(fd, 0) << error;
  EXPECT_EQ(write(fd, "b", 1), 1);
  close(fd);
  EXPECT_EQ(text_of(log), "ab");
}

}  // namespace
