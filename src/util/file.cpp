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

std::string file_write_target(const char* path) {
  std::string p = path;
  // 40 links at most, as the kernel follows; a longer chain is left for the write to refuse.
  for (int i = 0; i < 40; i++) {
    struct stat st;
    char link[4096];
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    ssize_t n = readlink(p.c_str(), link, sizeof link);
    if (n <= 0 || size_t(n) == sizeof link) break;
    size_t slash = p.rfind('/');
    // A relative link is relative to the directory that holds it.
    p = link[0] == '/' || slash == std::string::npos
            ? std::string(link, size_t(n))
            : p.substr(0, slash + 1) + std::string(link, size_t(n));
  }
  return p;
}

std::string file_replace_temporary(const char* path) { return file_write_target(path) + ".tmp"; }

bool file_replace(const char* path, const FilePiece* pieces, int count, std::string* error) {
  if (!file_target_usable(path, error)) return false;
  // Renaming over a symbolic link would put a plain file in its place: the new content goes
  // beside the file the link names, and replaces that.
  std::string target = file_write_target(path);
  std::string tmp = target + ".tmp";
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
  if (ok && rename(tmp.c_str(), target.c_str()) != 0) ok = false, writeErrno = errno;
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

namespace {

void identity_from(const struct stat& st, FileIdentity* id) {
  id->exists = true;
  id->device = uint64_t(st.st_dev);
  id->inode = uint64_t(st.st_ino);
  id->name.clear();
}

const char* kind_of(const struct stat& st) {
  return S_ISCHR(st.st_mode)    ? "a character device"
         : S_ISBLK(st.st_mode)  ? "a block device"
         : S_ISDIR(st.st_mode)  ? "a directory"
         : S_ISSOCK(st.st_mode) ? "a socket"
                                : "not a regular file";
}

bool read_fail(std::string* error, const std::string& name, const std::string& why) {
  *error = "cannot read " + name + ": " + why;
  return false;
}

}  // namespace

bool file_identity(const char* path, FileIdentity* id, std::string* error) {
  struct stat st;
  if (stat(path, &st) == 0) return identity_from(st, id), true;
  if (errno != ENOENT) return fail(error, path, std::strerror(errno));
  // Not there yet: the file would be created under this name in this directory.
  std::string target = file_write_target(path);
  size_t slash = target.rfind('/');
  std::string directory = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  if (stat(directory.c_str(), &st) != 0) return fail(error, path, std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return fail(error, path, std::strerror(ENOTDIR));
  identity_from(st, id);
  id->exists = false;
  id->name = target.substr(slash + 1);
  return true;
}

bool file_identity_of(int fd, FileIdentity* id) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  identity_from(st, id);
  return true;
}

bool file_same(const FileIdentity& a, const FileIdentity& b) {
  return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.name == b.name;
}

bool file_readable(int fd, const std::string& name, bool* regular, std::string* error) {
  struct stat st;
  if (fstat(fd, &st) != 0) return read_fail(error, name, std::strerror(errno));
  *regular = S_ISREG(st.st_mode);
  if (*regular || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return true;
  return read_fail(error, name, std::string("it is ") + (isatty(fd) ? "a terminal" : kind_of(st)));
}

int file_open_read(const char* path, bool* regular, std::string* error) {
  struct stat st, opened;
  if (stat(path, &st) != 0) {
    *error = std::string("cannot open ") + path + ": " + std::strerror(errno);
    return -1;
  }
  // Anything but a regular file and a FIFO is not opened at all; only a FIFO is opened in the
  // blocking way, so that its writer can come later.
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
    return read_fail(error, path, std::string("it is ") + kind_of(st)), -1;
  int fd = open(path, O_RDONLY | O_CLOEXEC | (S_ISREG(st.st_mode) ? O_NONBLOCK : 0));
  if (fd < 0) {
    *error = std::string("cannot open ") + path + ": " + std::strerror(errno);
    return -1;
  }
  // Checked again on the open file, against another kind of file put there meanwhile.
  if (fstat(fd, &opened) != 0 || (opened.st_mode & S_IFMT) != (st.st_mode & S_IFMT)) {
    close(fd);
    return read_fail(error, path, "it changed while it was opened"), -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  *regular = S_ISREG(st.st_mode);
  return fd;
}
