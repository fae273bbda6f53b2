#include "util/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int open_file(const char* path) {
  // Opened without blocking, so that a FIFO without a writer or a device cannot hold the
  // engine; anything but a regular file counts as a file that cannot be opened.
  int fd = open(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

int close_file(int fd) { return close(fd); }

uint64_t file_size(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return 0;
  return uint64_t(st.st_size);
}

void* map_file(int fd, uint64_t* length) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *length = 0;
    return nullptr;
  }
  *length = uint64_t(st.st_size);
  // Only regular, non-empty files can be mapped (a directory gives no mapping either).
  if (!S_ISREG(st.st_mode) || st.st_size == 0) return nullptr;
  void* data = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) return nullptr;
  // Tablebases and books are read by scattered lookups: no read-ahead.
  madvise(data, size_t(st.st_size), MADV_RANDOM);
  return data;
}

int unmap_file(void* data, uint64_t length) {
  if (!data) return 0;
  return munmap(data, size_t(length));
}
