#include "util/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

namespace {

bool exists_not_regular(const char* path, bool followLinks) {
  struct stat st;
  int rc = followLinks ? stat(path, &st) : lstat(path, &st);
  if (rc != 0) return errno != ENOENT;  // not there: a new file; unknown: not usable
  return !S_ISREG(st.st_mode);
}

bool fail(std::string* error, const std::string& path, const char* why) {
  if (error) *error = "cannot write " + path + ": " + why;
  return false;
}

constexpr const char* NOT_REGULAR = "it exists and is not a regular file";

}  // namespace

bool file_target_usable(const char* path, std::string* error) {
  if (!exists_not_regular(path, true)) return true;
  struct stat st;
  return fail(error, path, stat(path, &st) == 0 ? NOT_REGULAR : std::strerror(errno));
}

bool file_replace(const char* path, const FilePiece* pieces, int count, std::string* error) {
  if (!file_target_usable(path, error)) return false;
  std::string tmp = std::string(path) + ".tmp";
  // The temporary name is a file of our own: a link there is not followed, anything but a
  // regular file is left alone, and the new file is created afresh.
  if (exists_not_regular(tmp.c_str(), false)) return fail(error, tmp, NOT_REGULAR);
  unlink(tmp.c_str());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return fail(error, tmp, std::strerror(errno));
  bool ok = true;
  for (int i = 0; i < count && ok; i++) {
    const char* data = static_cast<const char*>(pieces[i].data);
    for (size_t done = 0; ok && done < pieces[i].size;) {
      ssize_t n = write(fd, data + done, pieces[i].size - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += size_t(n);
    }
  }
  int writeErrno = errno;
  if (close(fd) != 0 && ok) ok = false, writeErrno = errno;
  if (ok && rename(tmp.c_str(), path) != 0) ok = false, writeErrno = errno;
  if (!ok) {
    unlink(tmp.c_str());
    return fail(error, path, std::strerror(writeErrno));
  }
  return true;
}

int file_open_append(const char* path, std::string* error) {
  if (!file_target_usable(path, error)) return -1;
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return fail(error, path, std::strerror(errno)), -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return fail(error, path, NOT_REGULAR), -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}
