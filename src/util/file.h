// Read-only access to data files: open, size, and whole-file read-only mappings; and, for the
// tools (the engine writes nothing), writing a file in place of another, telling whether two
// paths name one file, and opening inputs that are read as streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

int open_file(const char* path);  // -1 on failure and for anything but a regular file
int close_file(int fd);
uint64_t file_size(int fd);
// Maps the whole file read-only and shared; stores the file size in *length even when the
// mapping fails. Returns null on failure (an empty file cannot be mapped).
void* map_file(int fd, uint64_t* length);
int unmap_file(void* data, uint64_t length);  // a null pointer is ignored

// Whether the tools may write path: it does not exist yet or is a regular file (or a link to
// one). A device, a FIFO, a directory or a socket is never written or replaced; *error then
// says so ("cannot write <path>: it exists and is not a regular file").
bool file_target_usable(const char* path, std::string* error);

struct FilePiece {
  const void* data;
  size_t size;
};
// The file a write to path lands in: path itself, or for a symbolic link (or a chain of them)
// the file it names, there or not, so that a link given as an output keeps pointing at the
// new content.
std::string file_write_target(const char* path);
// The temporary name that file_replace writes first: "<file_write_target(path)>.tmp".
std::string file_replace_temporary(const char* path);

// Writes the pieces to file_replace_temporary(path) and renames that to the file path names
// (through its links, which stay), so that it holds either its old content or all of the new.
// Refused as file_target_usable says, and when the temporary name exists and is not a regular
// file; a regular one left by an interrupted run is replaced. On failure the temporary file
// is removed and *error (if given) says why.
bool file_replace(const char* path, const FilePiece* pieces, int count, std::string* error);

// Opens path for appending, creating it if need be: a file descriptor, or -1 with *error set.
// Refused as file_target_usable says, checked again on the open file (against a FIFO or a
// device put there meanwhile); the open does not wait for a FIFO's reader.
int file_open_append(const char* path, std::string* error);

// Which file a path names, to tell whether two paths name the same file: one that exists by
// its device and inode (whatever names, hard links or symbolic links lead to it); one that
// does not exist yet by the device and inode of the directory it would be created in (after
// following its links) and its name there. False with *error when that directory is missing.
struct FileIdentity {
  bool exists = false;
  uint64_t device = 0, inode = 0;
  std::string name;  // for a file not there yet
};
bool file_identity(const char* path, FileIdentity* id, std::string* error);
bool file_identity_of(int fd, FileIdentity* id);  // an open file (standard input)
bool file_same(const FileIdentity& a, const FileIdentity& b);

// Opens path to be read from start to end: a regular file, or a FIFO (whose open waits for a
// writer, as reading one must). Anything else is refused before it is opened, since a device
// such as /dev/zero never ends and a terminal waits for typing; *regular tells the two kinds
// apart. -1 with *error on failure ("cannot read /dev/zero: it is a character device").
int file_open_read(const char* path, bool* regular, std::string* error);
// The same check for a descriptor that is already open (standard input): a regular file, a
// pipe or a socket. name is the file as messages show it.
bool file_readable(int fd, const std::string& name, bool* regular, std::string* error);
