// The weight file: checks, copying, the built-in default network, reloading, and the error
// exit for files that cannot be used.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "eval/evaluate.h"
#include "nnue/nnue_support.h"

namespace {

std::string temp_dir() {
  char pattern[] = "/tmp/vantelo-nnue-XXXXXX";
  const char* d = mkdtemp(pattern);
  return d ? d : "/tmp";
}

void write_bytes(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The value of a few positions: enough to tell networks apart.
std::vector<int> fingerprint() {
  std::vector<int> v;
  for (const char* fen :
       {StartFEN, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 b - - 0 1"}) {
    TestPosition tp(fen);
    tp->st->accumulator.computed = 0;
    v.push_back(nnue_evaluate(tp.get()));
  }
  return v;
}

std::vector<int> reference_fingerprint(const ref::Net& net) {
  std::vector<int> v;
  for (const char* fen :
       {StartFEN, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 b - - 0 1"}) {
    TestPosition tp(fen);
    v.push_back(ref::evaluate(net, tp.get()));
  }
  return v;
}

TEST(NnueFile, VerifyAcceptsOnlyTheExactLayout) {
  std::vector<uint8_t> good = default_test_net().bytes;
  EXPECT_TRUE(verify_net(good.data(), good.size()));
  EXPECT_FALSE(verify_net(good.data(), good.size() - 1));
  EXPECT_FALSE(verify_net(good.data(), good.size() + 1));
  EXPECT_FALSE(verify_net(good.data(), 0));
  EXPECT_FALSE(verify_net(nullptr, good.size()));
  // Each magic number and the description length, changed in one byte.
  for (size_t offset : {0u, 3u, 4u, 7u, 8u, 189u, 192u, 21004993u, 21004996u}) {
    std::vector<uint8_t> bad = good;
    bad[offset] ^= 0x01;
    EXPECT_FALSE(verify_net(bad.data(), bad.size())) << "byte " << offset;
  }
  // The description and the weights are not checked.
  std::vector<uint8_t> other = good;
  other[12] ^= 0xFF;
  other[705] ^= 0xFF;
  other[ref::FILE_SIZE - 1] ^= 0xFF;
  EXPECT_TRUE(verify_net(other.data(), other.size()));
}

TEST(NnueFile, LoadCopiesEverySection) {
  NetGuard guard;
  const TestNet& net = random_test_net(NET_RANDOM_GARBAGE);
  std::string dir = temp_dir();
  std::string path = dir + "/garbage.nnue";
  write_bytes(path, net.bytes.data(), net.bytes.size());
  nnue_free();
  ASSERT_TRUE(nnue_load(path.c_str()));
  ASSERT_NE(loadedFile, nullptr);
  EXPECT_STREQ(loadedFile, path.c_str());
  EXPECT_EQ(std::memcmp(ft_biases, net.net.ftBiases.data(), sizeof(ft_biases)), 0);
  EXPECT_EQ(std::memcmp(ft_weights, net.net.ftWeights.data(), sizeof(ft_weights)), 0);
  EXPECT_EQ(std::memcmp(hidden1_biases, net.net.b1.data(), sizeof(hidden1_biases)), 0);
  EXPECT_EQ(std::memcmp(hidden1_weights, net.net.w1.data(), sizeof(hidden1_weights)), 0);
  EXPECT_EQ(std::memcmp(hidden2_biases, net.net.b2.data(), sizeof(hidden2_biases)), 0);
  EXPECT_EQ(std::memcmp(hidden2_weights, net.net.w2.data(), sizeof(hidden2_weights)), 0);
  EXPECT_EQ(output_bias, net.net.bOut);
  EXPECT_EQ(std::memcmp(output_weights, net.net.wOut.data(), sizeof(output_weights)), 0);
  // Garbage weights evaluate, with wrap-around instead of undefined behaviour.
  EXPECT_EQ(fingerprint(), reference_fingerprint(net.net));
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

struct BadFile {
  const char* name;
  int64_t size;        // bytes of the good file to keep, or -1 for one byte more
  int64_t flipOffset;  // a byte to change, or -1
};

const BadFile BadFiles[] = {
    {"empty", 0, -1},
    {"one byte", 1, -1},
    {"truncated", 1000, -1},
    {"one byte short", int64_t(ref::FILE_SIZE) - 1, -1},
    {"one byte long", -1, -1},
    {"wrong version", int64_t(ref::FILE_SIZE), 0},
    {"wrong network hash", int64_t(ref::FILE_SIZE), 5},
    {"wrong description length", int64_t(ref::FILE_SIZE), 8},
    {"wrong transformer hash", int64_t(ref::FILE_SIZE), 190},
    {"wrong layer hash", int64_t(ref::FILE_SIZE), 21004995},
};

// Every unusable file is refused and leaves the weights in use untouched; so are a missing
// file and a directory.
TEST(NnueFile, RefusesUnusableFiles) {
  NetGuard guard;
  const TestNet& good = random_test_net(NET_RANDOM_PLAUSIBLE);
  use_test_net(good);
  std::vector<int> before = fingerprint();
  std::string dir = temp_dir();
  for (const BadFile& b : BadFiles) {
    std::vector<uint8_t> bytes = good.bytes;
    if (b.size < 0)
      bytes.push_back(0);
    else
      bytes.resize(size_t(b.size));
    if (b.flipOffset >= 0) bytes[size_t(b.flipOffset)] ^= 0x10;
    std::string path = dir + "/bad.nnue";
    write_bytes(path, bytes.data(), bytes.size());
    EXPECT_FALSE(nnue_load(path.c_str())) << b.name;
    EXPECT_EQ(loadedFile, nullptr) << b.name;
    std::remove(path.c_str());
  }
  EXPECT_FALSE(nnue_load((dir + "/missing.nnue").c_str()));
  EXPECT_FALSE(nnue_load(dir.c_str())) << "a directory";
  EXPECT_FALSE(nnue_load(""));
  EXPECT_EQ(fingerprint(), before);
  rmdir(dir.c_str());
}

// Loading the name already loaded does not go to the file system again.
TEST(NnueFile, SameNameIsNotReloaded) {
  NetGuard guard;
  const TestNet& a = random_test_net(NET_RANDOM_PLAUSIBLE);
  std::string dir = temp_dir();
  std::string path = dir + "/a.nnue";
  write_bytes(path, a.bytes.data(), a.bytes.size());
  nnue_free();
  ASSERT_TRUE(nnue_load(path.c_str()));
  std::vector<int> loaded = fingerprint();
  EXPECT_EQ(loaded, reference_fingerprint(a.net));

  std::remove(path.c_str());
  EXPECT_TRUE(nnue_load(path.c_str())) << "the file is gone but the name is loaded";
  EXPECT_EQ(fingerprint(), loaded);

  // Another name is loaded afresh: a failure forgets the loaded name, so the first one is
  // then looked for again (and is gone).
  EXPECT_FALSE(nnue_load((dir + "/b.nnue").c_str()));
  EXPECT_FALSE(nnue_load(path.c_str()));
  rmdir(dir.c_str());
}

// The default name loads the copy inside the binary when no such file opens; that copy is the
// network file of nets/, byte for byte.
TEST(NnueFile, DefaultNameFallsBackToBuiltInNetwork) {
  NetGuard guard;
  uint64_t size = 0;
  const uint8_t* builtin = nnue_builtin_net(&size);
  ASSERT_EQ(size, ref::FILE_SIZE);
  std::vector<uint8_t> committed = read_bytes(VANTELO_SOURCE_DIR "/nets/vantelo-default.nnue");
  ASSERT_EQ(committed.size(), size);
  EXPECT_EQ(std::memcmp(builtin, committed.data(), size), 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(builtin) % 64, 0u);

  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  std::string dir = temp_dir();
  ASSERT_EQ(chdir(dir.c_str()), 0);
  use_test_net(random_test_net(NET_RANDOM_PLAUSIBLE));
  bool ok = nnue_load(NNUE_DEFAULT_FILE);
  std::vector<int> values = fingerprint();

  // A file of that name takes precedence over the built-in copy.
  const TestNet& other = random_test_net(NET_RANDOM_PLAUSIBLE);
  write_bytes(NNUE_DEFAULT_FILE, other.bytes.data(), other.bytes.size());
  nnue_free();
  bool fileOk = nnue_load(NNUE_DEFAULT_FILE);
  std::vector<int> fileValues = fingerprint();
  std::remove(NNUE_DEFAULT_FILE);
  ASSERT_EQ(chdir(saved), 0);
  rmdir(dir.c_str());

  EXPECT_TRUE(ok);
  EXPECT_EQ(values, reference_fingerprint(builtin_test_net().net));
  EXPECT_TRUE(fileOk);
  EXPECT_EQ(fileValues, reference_fingerprint(other.net));
}

TEST(NnueFile, FailureReportsThreeLinesAndExitsWithOne) {
  std::string dir = temp_dir();
  std::string out = dir + "/out.txt";
  EXPECT_EXIT(
      {
        if (!std::freopen(out.c_str(), "w", stdout)) std::exit(3);
        if (!nnue_load("/no/such/dir/net.nnue")) nnue_load_failed("/no/such/dir/net.nnue");
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  std::vector<uint8_t> bytes = read_bytes(out);
  std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text,
            "info string ERROR: The network file /no/such/dir/net.nnue was not loaded "
            "successfully.\n"
            "info string ERROR: The default net is built in: EvalFile vantelo.nnue selects it.\n"
            "info string ERROR: Other networks: see \"Network evaluation\" in the README.\n");
  std::remove(out.c_str());
  rmdir(dir.c_str());
}

TEST(NnueFile, ModeFromUseNnueText) {
  EXPECT_EQ(nnue_mode_from_text("hybrid"), EVAL_HYBRID);
  EXPECT_EQ(nnue_mode_from_text("pure"), EVAL_PURE);
  EXPECT_EQ(nnue_mode_from_text("classical"), EVAL_CLASSICAL);
  EXPECT_EQ(nnue_mode_from_text("Pure"), EVAL_HYBRID);  // the option layer lower-cases
  EXPECT_EQ(nnue_mode_from_text("anything"), EVAL_HYBRID);
  EXPECT_EQ(nnue_mode_from_text(""), EVAL_HYBRID);
  EXPECT_EQ(nnue_mode_from_text(nullptr), EVAL_HYBRID);
}

}  // namespace
