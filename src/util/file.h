// Read-only access to data files: open, size, and whole-file read-only mappings; and, for the
// tools (the engine writes nothing), writing a file in place of another.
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
// Writes the pieces to "<path>.tmp" and renames that to path, so that path holds either its
// old content or all of the new. Refused as file_target_usable says, and when "<path>.tmp"
// exists and is not a regular file; a regular one left by an interrupted run is replaced. On
// failure the temporary file is removed and *error (if given) says why.
bool file_replace(const char* path, const FilePiece* pieces, int count, std::string* error);

// Opens path for appending, creating it if need be: a file descriptor, or -1 with *error set.
// Refused as file_target_usable says, checked again on the open file (against a FIFO or a
// device put there meanwhile); the open does not wait for a FIFO's reader.
int file_open_append(const char* path, std::string* error);
