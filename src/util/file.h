// Read-only access to data files: open, size, and whole-file read-only mappings.
#pragma once

#include <cstddef>
#include <cstdint>

int open_file(const char* path);  // -1 on failure and for anything but a regular file
int close_file(int fd);
uint64_t file_size(int fd);
// Maps the whole file read-only and shared; stores the file size in *length even when the
// mapping fails. Returns null on failure (an empty file cannot be mapped).
void* map_file(int fd, uint64_t* length);
int unmap_file(void* data, uint64_t length);  // a null pointer is ignored
