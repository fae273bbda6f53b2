// The registry: directory lists, discovery, bad sizes, keys and reconfiguration.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "tablebases/tbcore.h"
#include "tb_support.h"

namespace {

// The callback takes nothing but the name, so the results have to land in a file-level list. A
// test that uses it clears it first.
std::vector<std::string> enumerated;
void collect(const char* name) { enumerated.push_back(name); }

TEST(TablebaseRegistry, EnumerationNamesEveryCombinationOnce) {
  enumerated.clear();
  TB_enumerate_names(collect);
  // With up to five men besides the kings, counted by how the two sides share them: 5 + 30 + 110 +
  // 365 + 1001 = 1511. Colour-swapped twins count once. The same sum over the four pawnless types
  // gives 650, which leaves the 861 names with a pawn checked below.
  ASSERT_EQ(enumerated.size(), 1511u);
  std::set<std::string> unique(enumerated.begin(), enumerated.end());
  EXPECT_EQ(unique.size(), 1511u);
  int withPawn = 0;
  for (const std::string& s : enumerated) withPawn += s.find('P') != std::string::npos;
  EXPECT_EQ(withPawn, 861);
  EXPECT_EQ(enumerated.front(), "KQvK");
  // The five names with a single extra man fill places 0 to 4, so place 5 is the first with two.
  EXPECT_EQ(enumerated[5], "KQvKQ");
  EXPECT_EQ(enumerated.back(), "KPPPvKPP");
}

TEST(TablebaseRegistry, EmptyPathRegistersNothingSilently) {
  for (const char* path : {"", "<empty>"}) {
    // Registering the real directory first gives the next call something to clear, so the zeros
    // below show a reset and not just the starting state.
    tb_init_quiet(RealTbDir);
    std::string out = tb_init_quiet(path);
    EXPECT_EQ(out, "") << path;
    EXPECT_EQ(TB_MaxCardinality, 0);
    EXPECT_EQ(TB_MaxCardinalityDTM, 0);
    EXPECT_EQ(tbDirCount, 0);
  }
}

TEST(TablebaseRegistry, DirectoryListSkipsEmptyPieces) {
  // Splitting at the colons gives five pieces, of which the first, third and last are empty. The
  // list is not empty as a whole, so the summary line is still printed, unlike for an empty path.
  std::string out = tb_init_quiet(":/a::/b:");
  ASSERT_EQ(tbDirCount, 2);
  EXPECT_STREQ(tbDirs[0], "/a");
  EXPECT_STREQ(tbDirs[1], "/b");
  EXPECT_EQ(out, "info string Found 0 WDL, 0 DTM and 0 DTZ tablebase files.\n");
  EXPECT_EQ(TB_MaxCardinality, 0);
  TB_init("");
}

TEST(TablebaseRegistry, SingleTableIsFoundUnderBothColourKeys) {
  REQUIRE_REAL_TABLES();
  TempDir dir;
  dir.write("KQvK.rtbw", real_file("KQvK.rtbw"));
  std::string out = tb_init_quiet(dir.path.c_str());
  EXPECT_EQ(out, "info string Found 1 WDL, 0 DTM and 0 DTZ tablebase files.\n");
  EXPECT_EQ(TB_MaxCardinality, 3);
  EXPECT_EQ(TB_MaxCardinalityDTM, 0);
  // The same material with the colours exchanged. The two positions have different material keys,
  // and both must lead to one record.
  TestPosition w("8/8/8/2k5/8/8/8/3QK3 w - - 0 1"), b("8/8/8/2K5/8/8/8/3qk3 w - - 0 1");
  TbRecord* rw = tb_hash_find(w->st->materialKey)->record.load();
  TbRecord* rb = tb_hash_find(b->st->materialKey)->record.load();
  ASSERT_NE(rw, nullptr);
  EXPECT_EQ(rw, rb);
  EXPECT_FALSE(rw->isSymmetric);
  EXPECT_FALSE(rw->hasDtz);
  int s;
  EXPECT_EQ(TB_probe_wdl(w.get(), &s), 2);
  EXPECT_EQ(s, 1);
  // White is to move here too, but the queen is Black's, so the shared table must answer with the
  // sign turned.
  EXPECT_EQ(TB_probe_wdl(b.get(), &s), -2);
  EXPECT_EQ(s, 1);
  // No DTZ file: the DTZ probe fails, the WDL one goes on working.
  TB_probe_dtz(w.get(), &s);
  EXPECT_EQ(s, 0);
  TB_init("");
}

TEST(TablebaseRegistry, SymmetricTableHasOneKey) {
  REQUIRE_REAL_TABLES();
  tb_init_quiet(RealTbDir);
  TestPosition p("8/8/3k4/3r4/8/3R4/3K4/8 w - - 0 1");
  TbRecord* r = tb_hash_find(p->st->materialKey)->record.load();
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->isSymmetric);
  int slots = 0;
  // Walks the whole hash table, since a lookup by key would not show a second slot that points to
  // the same record.
  for (const TbHashSlot& slot : tbHash) slots += slot.record.load() == r;
  EXPECT_EQ(slots, 1);
  TB_init("");
}

TEST(TablebaseRegistry, FirstDirectoryWins) {
  REQUIRE_REAL_TABLES();
  TempDir good, bad;
  good.write("KQvK.rtbw", real_file("KQvK.rtbw"));
  std::vector<uint8_t> damaged = real_file("KQvK.rtbw");
  // Discovery looks at the size and not at the content, so this file is registered and the damage
  // shows only when a probe loads it.
  damaged[0] ^= 0xFF;  // wrong magic, right size
  bad.write("KQvK.rtbw", damaged);
  TestPosition p("8/8/8/2k5/8/8/8/3QK3 w - - 0 1");
  int s;

  tb_init_quiet((good.path + ":" + bad.path).c_str());
  EXPECT_EQ(TB_probe_wdl(p.get(), &s), 2);
  EXPECT_EQ(s, 1);

  // With the damaged copy first the probe must fail: a load that goes wrong does not fall back to
  // the same file in a later directory.
  tb_init_quiet((bad.path + ":" + good.path).c_str());
  testing::internal::CaptureStderr();
  TB_probe_wdl(p.get(), &s);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Corrupted table.\n");
  EXPECT_EQ(s, 0);
  TB_init("");
}

TEST(TablebaseRegistry, BadSizesAreReported) {
  REQUIRE_REAL_TABLES();
  TempDir dir;
  // The sizes accepted in these tests, 16 and 80, leave 16 when divided by 64. Here 64 leaves 0
  // and the 100 below leaves 36, so both files are refused.
  dir.write("KQvK.rtbw", std::vector<uint8_t>(64, 0));
  dir.write("KRvK.rtbw", real_file("KRvK.rtbw"));
  dir.write("KRvK.rtbz", std::vector<uint8_t>(100, 0));
  testing::internal::CaptureStderr();
  std::string out = tb_init_quiet(dir.path.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out,
            "info string Incomplete tablebase file KQvK.rtbw\n"
            "info string Incomplete tablebase file KRvK.rtbz\n"
            "info string Found 1 WDL, 0 DTM and 0 DTZ tablebase files.\n");
  EXPECT_EQ(err, "Incomplete tablebase file KQvK.rtbw\nIncomplete tablebase file KRvK.rtbz\n");
  TestPosition q("8/8/8/2k5/8/8/8/3QK3 w - - 0 1");
  // The slot for the key exists even without a usable file; only its record is null. A refused WDL
  // file keeps the table out, while a refused DTZ file, as for KRvK below, merely leaves hasDtz
  // false.
  EXPECT_EQ(tb_hash_find(q->st->materialKey)->record.load(), nullptr);
  TestPosition r("8/8/8/2k5/8/8/8/3RK3 w - - 0 1");
  TbRecord* rec = tb_hash_find(r->st->materialKey)->record.load();
  ASSERT_NE(rec, nullptr);
  EXPECT_FALSE(rec->hasDtz);
  TB_init("");
}

TEST(TablebaseRegistry, SecondInitReplacesTheFirst) {
  REQUIRE_REAL_TABLES();
  std::string out = tb_init_quiet(RealTbDir);
  EXPECT_EQ(TB_MaxCardinality, 5);
  EXPECT_EQ(out, "info string Found 47 WDL, 0 DTM and 44 DTZ tablebase files.\n");
  TestPosition krk("8/8/8/2k5/8/8/8/3RK3 w - - 0 1");
  int s;
  EXPECT_EQ(TB_probe_wdl(krk.get(), &s), 2);  // loads a file of the first configuration
  EXPECT_EQ(s, 1);

  TempDir dir;
  dir.write("KQvK.rtbw", real_file("KQvK.rtbw"));
  out = tb_init_quiet(dir.path.c_str());
  EXPECT_EQ(out, "info string Found 1 WDL, 0 DTM and 0 DTZ tablebase files.\n");
  EXPECT_EQ(TB_MaxCardinality, 3);
  TB_probe_wdl(krk.get(), &s);
  // KRvK was loaded and answered before the second init, so a success here would mean that a
  // record of the first configuration had survived.
  EXPECT_EQ(s, 0);
  TB_init("");
}

TEST(TablebaseRegistry, ReleaseUnmapsAndProbesReload) {
  REQUIRE_REAL_TABLES();
  tb_init_quiet(RealTbDir);
  TestPosition p("8/8/8/2k5/8/8/8/3RK3 w - - 0 1");
  int s;
  // One DTZ probe makes both kinds ready, as the checks below show, so this single call is enough
  // to test the release of two mapped files.
  TB_probe_dtz(p.get(), &s);
  TbRecord* r = tb_hash_find(p->st->materialKey)->record.load();
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->ready[KIND_WDL].load());
  EXPECT_TRUE(r->ready[KIND_DTZ].load());
  TB_release();
  // Release drops the mappings but keeps the registration: r still points to a live record, and
  // the next probe loads the files again without a new init.
  EXPECT_FALSE(r->ready[KIND_WDL].load());
  EXPECT_EQ(r->data[KIND_DTZ], nullptr);
  int d = TB_probe_dtz(p.get(), &s);
  EXPECT_EQ(s, 1);
  EXPECT_GT(d, 0);
  TB_init("");
}

TEST(TablebaseRegistry, VanishedFileFailsAndClearsTheSlot) {
  REQUIRE_REAL_TABLES();
  TestPosition p("8/8/8/2k5/8/8/8/3QK3 w - - 0 1");
  int s;
  {
    // The directory's scope ends before the first probe. Init has then registered a file that can
    // no longer be opened when the lazy load asks for it.
    TempDir dir;
    dir.write("KQvK.rtbw", real_file("KQvK.rtbw"));
    tb_init_quiet(dir.path.c_str());
  }
  TB_probe_wdl(p.get(), &s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(tb_hash_find(p->st->materialKey)->record.load(), nullptr);
  // Only the record is cleared. The key stays, so a later lookup still finds this slot and reads a
  // null record from it.
  EXPECT_NE(tb_hash_find(p->st->materialKey)->key, 0u);
  TB_init("");
}

}  // namespace

namespace {

// A file with another kind's magic is corrupted; the slot of the probing key then answers
// "no table" silently, while the other colour's key still leads to the record and tries
// the load again.
TEST(TablebaseRegistry, OtherKindsMagicIsCorrupted) {
  REQUIRE_REAL_TABLES();
  TempDir dir;
  dir.write("KRvK.rtbw", real_file("KRvK.rtbz"));
  tb_init_quiet(dir.path.c_str());
  TestPosition w("8/8/8/2k5/8/8/8/3RK3 w - - 0 1"), b("8/8/8/2K5/8/8/8/3rk3 w - - 0 1");
  int s;
  // The first round loads the file, reports it and clears the slot. The second finds no record and
  // therefore prints nothing.
  for (int round = 0; round < 2; round++) {
    testing::internal::CaptureStderr();
    TB_probe_wdl(w.get(), &s);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), round == 0 ? "Corrupted table.\n" : "");
  }
  EXPECT_EQ(tb_hash_find(w->st->materialKey)->record.load(), nullptr);
  ASSERT_NE(tb_hash_find(b->st->materialKey)->record.load(), nullptr);
  testing::internal::CaptureStderr();
  TB_probe_wdl(b.get(), &s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Corrupted table.\n");
  TB_init("");
}

// Directory paths of any length the system can open are used; longer ones are reported.
TEST(TablebaseRegistry, LongDirectoryPaths) {
  TempDir top;
  std::string deep = top.path;
  std::vector<std::string> made;
  // Each level adds 61 characters, 366 in all. mkdir makes one level at a time, so the parents
  // come first, and their paths are kept for the removal.
  for (int i = 0; i < 6; i++) {
    deep += "/" + std::string(60, char('a' + i));
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    made.push_back(deep);
  }
  ASSERT_GT(deep.size(), 300u);
  std::string file = deep + "/KRvK.rtbw";
  // Sixteen zero bytes have an accepted size, which is all that registration needs; no probe reads
  // this file.
  std::ofstream(file, std::ios::binary) << std::string(16, '\0');
  std::string out = tb_init_quiet(("/nonexistent:" + deep).c_str());
  EXPECT_EQ(out, "info string Found 1 WDL, 0 DTM and 0 DTZ tablebase files.\n");
  EXPECT_EQ(TB_MaxCardinality, 3);

  std::string tooLong = "/tmp/" + std::string(5000, 'x');
  // The overlong entry is reported with its full text and skipped, and the search goes on with the
  // next directory.
  out = tb_init_quiet((tooLong + ":" + deep).c_str());
  EXPECT_EQ(out, "info string Tablebase directory path too long: " + tooLong +
                     "\ninfo string Found 1 WDL, 0 DTM and 0 DTZ tablebase files.\n");
  TB_init("");
  unlink(file.c_str());
  // rmdir removes only empty directories, so the file goes first and then the levels from the
  // deepest upwards.
  for (auto d = made.rbegin(); d != made.rend(); ++d) rmdir(d->c_str());
}

// Only the files a directory holds are looked at: other names, subdirectories and files that
// are not regular do not count, and the first directory holding a table still wins.
TEST(TablebaseRegistry, DirectoryListingFindsOnlyTableFiles) {
  TempDir a, b;
  a.write("KQvK.rtbw", std::vector<uint8_t>(16));
  a.write("KQvK.rtbw.part", std::vector<uint8_t>(16));
  a.write("kqvk.rtbw", std::vector<uint8_t>(16));
  a.write("KQvK.rtbz", std::vector<uint8_t>(17));  // bad size, reported
  mkdir((a.path + "/KRvK.rtbw").c_str(), 0700);
  // Opening a FIFO for reading normally blocks until a writer comes, so a search that opened
  // whatever bears a table's name could hang here.
  mkfifo((a.path + "/KBvK.rtbw").c_str(), 0600);
  b.write("KQvK.rtbz", std::vector<uint8_t>(16));  // not tried: the first directory has one
  b.write("KRvK.rtbw", std::vector<uint8_t>(16));
  b.write("KBvK.rtbw", std::vector<uint8_t>(80));
  b.write("KNvK.rtbm", std::vector<uint8_t>(16));  // no WDL file: not registered
  testing::internal::CaptureStderr();
  std::string out = tb_init_quiet((a.path + ":" + b.path).c_str());
  testing::internal::GetCapturedStderr();
  // The three are KQvK from the first directory and KRvK and KBvK from the second, where the
  // regular files of those names are. The good KQvK.rtbz does not make up for the refused one,
  // hence 0 DTZ.
  EXPECT_EQ(out,
            "info string Incomplete tablebase file KQvK.rtbz\n"
            "info string Found 3 WDL, 0 DTM and 0 DTZ tablebase files.\n");
  TB_init("");
  // These two were not made through write(), so the test removes them itself.
  rmdir((a.path + "/KRvK.rtbw").c_str());
  unlink((a.path + "/KBvK.rtbw").c_str());
}

}  // namespace
