/*
 * Creates book files for the tests and brings the engine's global Book into a known state.
 * write_book sorts the entries by key and passes their encoded bytes to write_file, which returns
 * a path that load_book can give to pb_init. The files live in a directory named after the process
 * id, so test programs running side by side do not overwrite each other's.
 */
#include "book_support.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace booktest {

std::filesystem::path scratch_dir() {
  static std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() /
             ("vantelo_book_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

namespace {
// Removes the scratch directory when the test program ends.
struct ScratchCleanup {
  ~ScratchCleanup() {
    std::error_code ec;
    // The path is built again because the static inside scratch_dir(), created later than this
    // object, is already destroyed when this destructor runs.
    std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                    ("vantelo_book_test_" + std::to_string(getpid())),
                                ec);
  }
} cleanup;
}  // namespace

std::string write_file(const std::string& name, const std::string& bytes) {
  std::string path = (scratch_dir() / name).string();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return path;
}

std::string write_book(const std::string& name, std::vector<TestEntry> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TestEntry& a, const TestEntry& b) { return a.key < b.key; });
  return write_file(name, encode(entries));
}

std::string load_book(const char* path) {
  testing::internal::CaptureStdout();
  pb_init(path);
  return testing::internal::GetCapturedStdout();
}

void reset_book() {
  pb_free();
  Book.bestMove = 1;
  Book.depth = 255;
  Book.left = false;
  Book.movesPlayed = 0;
  Book.misses = 0;
  Book.prevOccupancy = 0;
  Book.prevPieceCount = 0;
}

}  // namespace booktest
