// Writes network files: the constructed network (material and piece-square values), or a seeded
// random network for experiments and tests.
//
//   nnue_make_net default <file>
//   nnue_make_net random <seed> <plausible|garbage|extreme> <file>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board/psqt.h"
#include "nnue/architecture.h"
#include "nnue/net_builder.h"
#include "tool_args.h"

namespace {

const char USAGE[] =
    "usage: nnue_make_net default <file>\n"
    "       nnue_make_net random <seed> <plausible|garbage|extreme> <file>\n"
    "Writes the constructed network (material and piece-square values), or a random one from\n"
    "the seed (a whole number from 0 to 18446744073709551615), as a network file.\n";

int usage(const char* problem = nullptr) {
  if (problem) std::fprintf(stderr, "nnue_make_net: %s\n", problem);
  std::fputs(USAGE, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (tool_help(argc, argv, USAGE)) return 0;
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
    if (kind < 0) return usage(("unknown kind " + std::string(argv[3])).c_str());
    // strtoull would read text as 0 and wrap a negative seed around.
    uint64_t seed = 0;
    if (!tool_unsigned(argv[2], UINT64_MAX, &seed))
      return usage(("bad seed: " + std::string(argv[2])).c_str());
    net_build_random(net.data(), seed, kind);
    path = argv[4];
  } else {
    return usage();
  }
  std::string error;
  if (!net_save_file(path, net.data(), &error)) {
    std::fprintf(stderr, "nnue_make_net: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
