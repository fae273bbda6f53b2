// Damaged table files: truncated and bit-flipped copies of real files and files that only
// have the right names. None may crash the engine or make it read outside the mapping (the
// sanitizer build checks the latter); a file that fails the load checks is reported as
// corrupted and its table is then absent.
#include <set>

#include "tablebases/tbcore.h"
#include "tb_support.h"

namespace {

struct Subject {
  const char* file;  // name of the real file
  const char* white;
  const char* black;
  int kind;
};

const Subject Subjects[] = {
    {"KRvK.rtbw", "KR", "K", KIND_WDL},   {"KPvK.rtbw", "KP", "K", KIND_WDL},
    {"KPvKP.rtbw", "KP", "KP", KIND_WDL}, {"KRvKN.rtbw", "KR", "KN", KIND_WDL},
    {"KRvK.rtbz", "KR", "K", KIND_DTZ},   {"KPvKP.rtbz", "KP", "KP", KIND_DTZ},
    {"KBNvK.rtbz", "KBN", "K", KIND_DTZ}, {"KRPvKR.rtbw", "KRP", "KR", KIND_WDL},
};

// Copies of the large five-piece file are too slow to write many times.
bool small(const std::vector<uint8_t>& bytes) { return bytes.size() < (1u << 20); }

// Probes one table directly (no capture search, so no other table is needed). Returns the
// number of probes that succeeded.
int probe_many(const Subject& sub, int count, uint64_t seed) {
  Rng rng(seed);
  int ok = 0;
  static TestPosition p;
  for (int i = 0; i < count; i++) {
    p.set(random_fen(rng, sub.white, sub.black));
    int s = 1;
    if (sub.kind == KIND_WDL) {
      int v = probe_wdl_table(p.get(), &s);
      if (s) {
        EXPECT_GE(v, -2);
        EXPECT_LE(v, 2);
      }
    } else {
      int v = probe_dtz_table(p.get(), 2, &s);
      if (s == 1) {
        EXPECT_GE(v, 0);
      }
    }
    ok += s != 0;
  }
  return ok;
}

std::string base_name(const char* file) {
  std::string s = file;
  return s.substr(0, s.find('.'));
}

// Installs the bytes as the only file of a directory with the WDL file the DTZ file needs.
void install(TempDir& dir, const Subject& sub, const std::vector<uint8_t>& bytes) {
  std::string name = base_name(sub.file);
  if (sub.kind == KIND_DTZ) dir.write(name + ".rtbw", real_file(name + ".rtbw"));
  dir.write(sub.file, bytes);
  tb_init_quiet(dir.path.c_str());
}

TEST(TablebaseDamagedFiles, IntactCopiesProbe) {
  REQUIRE_REAL_TABLES();
  for (const Subject& sub : Subjects) {
    TempDir dir;
    install(dir, sub, real_file(sub.file));
    // A DTZ file holds one side only: about half the probes say "other side" (nonzero).
    EXPECT_EQ(probe_many(sub, 40, 7), 40) << sub.file;
  }
  TB_init("");
}

TEST(TablebaseDamagedFiles, TruncatedCopiesAreCorrupted) {
  REQUIRE_REAL_TABLES();
  for (const Subject& sub : Subjects) {
    std::vector<uint8_t> bytes = real_file(sub.file);
    ASSERT_GE(bytes.size(), 80u);
    // Lengths that pass the size test of the registry (16 more than a multiple of 64).
    std::vector<size_t> lengths = {16, 80, (bytes.size() / 2) / 64 * 64 + 16, bytes.size() - 64};
    for (size_t len : lengths) {
      if (len >= bytes.size() || (!small(bytes) && len != lengths[2])) continue;
      TempDir dir;
      install(dir, sub, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(len)));
      testing::internal::CaptureStderr();
      int ok = probe_many(sub, 10, 11);
      std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(ok, 0) << sub.file << " cut to " << len;
      EXPECT_EQ(err.rfind("Corrupted table.\n", 0), 0u) << sub.file << " cut to " << len;
    }
  }
  TB_init("");
}

TEST(TablebaseDamagedFiles, BitFlippedCopiesNeverCrash) {
  REQUIRE_REAL_TABLES();
  Rng rng(99);
  int loaded = 0, rejected = 0;
  for (const Subject& sub : Subjects) {
    std::vector<uint8_t> bytes = real_file(sub.file);
    if (!small(bytes)) continue;
    for (int copy = 0; copy < 15; copy++) {
      std::vector<uint8_t> damaged = bytes;
      int flips = 1 + rng.below(4);
      for (int f = 0; f < flips; f++) {
        // Mostly the headers, where a flip changes the structure, sometimes anywhere.
        size_t span = rng.below(3) ? std::min<size_t>(bytes.size(), 600) : bytes.size();
        damaged[size_t(rng.below(int(span)))] ^= uint8_t(1 << rng.below(8));
      }
      TempDir dir;
      install(dir, sub, damaged);
      testing::internal::CaptureStderr();
      int ok = probe_many(sub, 30, uint64_t(copy) + 1);
      std::string err = testing::internal::GetCapturedStderr();
      if (err.find("Corrupted table.") != std::string::npos) {
        rejected++;
        EXPECT_EQ(ok, 0);
      } else {
        loaded++;
      }
    }
  }
  // Both outcomes occur: the checks catch structural damage, value damage passes.
  EXPECT_GT(rejected, 10);
  EXPECT_GT(loaded, 10);
  TB_init("");
}

TEST(TablebaseDamagedFiles, FilesWithOnlyTheRightNames) {
  REQUIRE_REAL_TABLES();
  TempDir dir;
  Rng rng(5);
  // Zeros, noise, and noise behind the right magic, each of a size the registry accepts.
  for (const Subject& sub : Subjects) {
    std::vector<uint8_t> junk(size_t(64 * (1 + rng.below(40)) + 16));
    for (uint8_t& b : junk) b = uint8_t(rng.next());
    if (sub.kind == KIND_WDL && std::string(sub.white) == "KR") junk.assign(junk.size(), 0);
    if (sub.kind == KIND_WDL && std::string(sub.white) == "KP" && std::string(sub.black) == "KP") {
      junk[0] = 0x71, junk[1] = 0xE8, junk[2] = 0x23, junk[3] = 0x5D;
    }
    std::string name = base_name(sub.file);
    if (sub.kind == KIND_DTZ) {
      std::vector<uint8_t> w = junk;
      w[0] = 0x71, w[1] = 0xE8, w[2] = 0x23, w[3] = 0x5D;
      dir.write(name + ".rtbw", w);
    }
    dir.write(sub.file, junk);
  }
  std::string out = tb_init_quiet(dir.path.c_str());
  EXPECT_NE(out.find("Found"), std::string::npos);
  std::set<std::string> rejected;
  for (const Subject& sub : Subjects) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(probe_many(sub, 20, 3), 0) << sub.file;
    std::string err = testing::internal::GetCapturedStderr();
    // Once one file of a combination was rejected, the combination is absent: no message.
    bool first = rejected.insert(base_name(sub.file)).second;
    EXPECT_EQ(err.find("Corrupted table.") != std::string::npos, first) << sub.file;
  }
  // The slot of a rejected table answers "no table" without another message.
  Subject krk = Subjects[0];
  testing::internal::CaptureStderr();
  EXPECT_EQ(probe_many(krk, 5, 4), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  TB_init("");
}

}  // namespace
