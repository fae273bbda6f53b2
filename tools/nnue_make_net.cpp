// Writes network files: the constructed network (material and piece-square values), or a seeded
// random network for experiments and tests.
//
//   nnue_make_net default <file>
//   nnue_make_net random <seed> <plausible|garbage|extreme> <file>
//
// This program is built on its own from the few sources it needs, not against the engine
// library.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/psqt.h"
#include "nnue/architecture.h"
#include "nnue/net_builder.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: nnue_make_net default <file>\n"
               "       nnue_make_net random <seed> <plausible|garbage|extreme> <file>\n");
  return 2;
}

// Writes to a temporary name first, so that an interrupted run leaves no half file behind.
bool write_file(const char* path, const std::vector<uint8_t>& data) {
  std::string tmp = std::string(path) + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  ok = std::fclose(f) == 0 && ok;
  if (ok) ok = std::rename(tmp.c_str(), path) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint8_t> net(NNUE_FILE_SIZE);
  const char* path;
  if (argc == 3 && std::strcmp(argv[1], "default") == 0) {
    psqt_init();
    net_build_default(net.data());
    path = argv[2];
  } else if (argc == 5 && std::strcmp(argv[1], "random") == 0) {
    int kind = std::strcmp(argv[3], "plausible") == 0 ? NET_RANDOM_PLAUSIBLE
               : std::strcmp(argv[3], "garbage") == 0 ? NET_RANDOM_GARBAGE
               : std::strcmp(argv[3], "extreme") == 0 ? NET_RANDOM_EXTREME
                                                      : -1;
    if (kind < 0) return usage();
    net_build_random(net.data(), std::strtoull(argv[2], nullptr, 10), kind);
    path = argv[4];
  } else {
    return usage();
  }
  if (!write_file(path, net)) {
    std::fprintf(stderr, "nnue_make_net: cannot write %s\n", path);
    return 1;
  }
  return 0;
}
