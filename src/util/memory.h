// Memory hints to the system for the engine's large tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/mman.h>

// The size of the system's large pages where it offers them on request.
inline constexpr uintptr_t LARGE_PAGE_SIZE = uintptr_t(1) << 21;

// Asks the system to back the whole 2 MiB units inside [start, start + size) with large pages:
// a table read at random addresses then needs a few address translations instead of one per
// 4 KiB, and the first touch of a unit costs one fault instead of 512. Only memory not yet
// touched is affected. Where the system has no such request, or refuses it, nothing changes.
inline void advise_large_pages(void* start, size_t size) {
#if defined(MADV_HUGEPAGE)
  uintptr_t begin = (reinterpret_cast<uintptr_t>(start) + LARGE_PAGE_SIZE - 1) &
                    ~(LARGE_PAGE_SIZE - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(start) + size) & ~(LARGE_PAGE_SIZE - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)start;
  (void)size;
#endif
}
