// Root ranking with the tablebases and the extension of mate lines: the real WDL and DTZ
// tables, and distance-to-mate files written by the test writer from the retrograde solver.
#include <algorithm>
#include <cstring>
#include <memory>

#include "dtm_writer.h"
#include "movegen/rootmoves.h"
#include "tablebases/tbroot.h"
#include "tb_support.h"

namespace {

constexpr Value TbWin = VALUE_MATE - MAX_PLY - 1;

int sign(int x) { return (x > 0) - (x < 0); }

// The root move list as the driver builds it: every legal move, in generation order.
std::unique_ptr<RootMoves> root_moves(Pos* pos) {
  auto rm = std::make_unique<RootMoves>();
  for (Move m : legal_moves(pos)) {
    RootMove& r = rm->move[rm->size++];
    r.pvSize = 1;
    r.pv[0] = m;
    r.score = r.previousScore = -VALUE_INFINITE;
  }
  return rm;
}

RootMove* find_root_move(Pos* pos, RootMoves* rm, const char* text) {
  char buf[8];
  for (int i = 0; i < rm->size; i++)
    if (!std::strcmp(uci_move(buf, rm->move[i].pv[0], pos->chess960), text)) return &rm->move[i];
  return nullptr;
}

// WDL value of the position after m, from the side to move there.
int child_wdl(Pos* pos, Move m) {
  make_move_tb(pos, m);
  int s;
  int w = TB_probe_wdl(pos, &s);
  undo_move(pos, m);
  EXPECT_NE(s, 0);
  return w;
}

bool is_checkmate(Pos* pos) { return checkers(pos) && legal_moves(pos).empty(); }

// Every test starts from the default settings of a search.
class TbRoot : public testing::Test {
 protected:
  void SetUp() override { set_options(1, true, 7, true); }
  void TearDown() override { TB_init(""); }
  // The settings of the searches the test sets up; the direct root probes read tbRule50.
  void set_options(int depth, bool rule50, int limit, bool dtm) {
    tb = {depth, limit, rule50, dtm};
    tbRule50 = rule50;
  }
  TbProbeSettings tb;
};

// With a zero counter, every move of the best rank keeps the root's WDL value; the list is
// sorted by rank.
void check_best_moves_keep_value(Pos* pos, RootMoves* rm, const std::string& fen) {
  int s;
  int rootWdl = TB_probe_wdl(pos, &s);
  ASSERT_NE(s, 0) << fen;
  ASSERT_GT(rm->size, 0) << fen;
  for (int i = 1; i < rm->size; i++) ASSERT_GE(rm->move[i - 1].tbRank, rm->move[i].tbRank) << fen;
  for (int i = 0; i < rm->size && rm->move[i].tbRank == rm->move[0].tbRank; i++) {
    ASSERT_EQ(-child_wdl(pos, rm->move[i].pv[0]), rootWdl) << fen << " move " << i;
    ASSERT_EQ(sign(rm->move[i].tbScore), sign(rootWdl)) << fen;
  }
}

TEST_F(TbRoot, BestRankedMovesKeepTheResult) {
  REQUIRE_REAL_TABLES();
  tb_init_quiet(RealTbDir);
  // With DTZ files, and three combinations that have WDL files only.
  const char* mats[][2] = {{"KQ", "K"},   {"KP", "K"},   {"KP", "KP"},  {"KQ", "KR"},
                           {"KBN", "K"},  {"KR", "KP"},  {"KRP", "KR"}, {"KBP", "KB"},
                           {"KRR", "KR"}, {"KQB", "KB"}, {"KBN", "KP"}};
  Rng rng(2026);
  int byValue[5] = {}, probed = 0;
  for (auto& mat : mats) {
    for (int n = 0; n < 40; n++) {
      std::string fen = random_fen(rng, mat[0], mat[1]);
      TestPosition p(fen);
      auto rm = root_moves(p.get());
      if (!rm->size) continue;
      TB_root_setup(p.get(), rm.get(), tb);
      ASSERT_EQ(p.fen(), fen);
      if (!tbRootProbed) {
        // Only a child without a table (an underpromotion into a missing combination)
        // may keep the root out.
        bool missing = false;
        for (int i = 0; i < rm->size && !missing; i++) {
          make_move_tb(p.get(), rm->move[i].pv[0]);
          int s;
          TB_probe_wdl(p.get(), &s);
          missing = s == 0;
          undo_move(p.get(), rm->move[i].pv[0]);
        }
        ASSERT_TRUE(missing) << fen;
        for (int i = 0; i < rm->size; i++) ASSERT_EQ(rm->move[i].tbRank, 0);
        continue;
      }
      probed++;
      ASSERT_NO_FATAL_FAILURE(check_best_moves_keep_value(p.get(), rm.get(), fen));
      int s;
      byValue[TB_probe_wdl(p.get(), &s) + 2]++;
    }
  }
  EXPECT_GT(byValue[4], 50);  // wins
  EXPECT_GT(byValue[2], 50);  // draws
  EXPECT_GT(byValue[0], 20);  // losses
  EXPECT_GT(probed, 400);
}

TEST_F(TbRoot, WorkedRanksAndScores) {
  REQUIRE_REAL_TABLES();
  tb_init_quiet(RealTbDir);
  struct Case {
    const char* fen;
    bool repeated;
    const char* move;
    int childDtz;  // premise of the case, checked first
    int rank;
    Value score;
  } cases[] = {
      // A quiet move to a child 45 plies from zeroing with the counter at 60.
      {"8/8/k1N5/8/8/8/6B1/4K3 w - - 60 1", false, "c6d4", -45, 894, 97},
      // A quiet mate: the child's -1 would make it 2 plies; a mate ends the game at once.
      {"7k/8/6K1/8/8/8/8/5Q2 w - - 0 1", false, "f1f8", -1, 1000, TbWin},
      {"7k/8/6K1/8/8/8/8/5Q2 w - - 98 1", false, "f1f8", -1, 1000, TbWin},
      // A repeated position may not claim the full rank.
      {"7k/8/6K1/8/8/8/8/5Q2 w - - 0 1", true, "f1f8", -1, 999, TbWin},
      // Mates by a capture and by a promotion.
      {"5n1k/8/6K1/8/8/8/8/5Q2 w - - 98 1", false, "f1f8", -1, 1000, TbWin},
      {"k7/4P3/1K6/8/8/8/8/8 w - - 98 1", false, "e7e8q", -1, 1000, TbWin},
      // A mate in two from the counter at 97 wins exactly on the hundredth ply.
      {"7k/8/6K1/8/8/8/8/5Q2 w - - 97 1", false, "f1a1", -2, 900, TbWin},
      {"7k/8/6K1/8/8/8/8/5Q2 w - - 97 1", false, "f1g1", -4, 898, 101},
      // A loss saved by the counter.
      {"8/8/k1N5/8/8/8/6B1/4K3 b - - 60 1", false, "a6b7", 50, -889, -92},
  };
  for (const Case& c : cases) {
    TestPosition p(c.fen);
    p->hasRepeated = c.repeated;
    auto rm = root_moves(p.get());
    RootMove* r = find_root_move(p.get(), rm.get(), c.move);
    ASSERT_NE(r, nullptr) << c.fen << " " << c.move;
    make_move_tb(p.get(), r->pv[0]);
    int s;
    int dtz = TB_probe_dtz(p.get(), &s);
    bool mate = is_checkmate(p.get());
    undo_move(p.get(), r->pv[0]);
    ASSERT_EQ(dtz, c.childDtz) << c.fen << " " << c.move;
    ASSERT_EQ(mate, c.childDtz == -1) << c.fen << " " << c.move;

    ASSERT_EQ(TB_root_probe_dtz(p.get(), rm.get()), 1) << c.fen;
    EXPECT_EQ(r->tbRank, c.rank) << c.fen << " " << c.move;
    EXPECT_EQ(r->tbScore, c.score) << c.fen << " " << c.move;
    EXPECT_EQ(p.fen(), std::string(c.fen));
  }
}

TEST_F(TbRoot, WithoutTheFiftyMoveRuleEveryDecidedMoveIsATablebaseResult) {
  REQUIRE_REAL_TABLES();
  tb_init_quiet(RealTbDir);
  // Counters high enough that most results would be spoilt by the rule.
  for (const char* fen : {"8/8/k1N5/8/8/8/6B1/4K3 w - - 90 1", "8/8/k1N5/8/8/8/6B1/4K3 b - - 90 1",
                          "7k/8/6K1/8/8/8/8/5Q2 w - - 97 1", "8/8/8/8/3k4/8/3r4/K2Q4 b - - 80 1"}) {
    TestPosition p(fen);
    auto on = root_moves(p.get());
    ASSERT_EQ(TB_root_probe_dtz(p.get(), on.get()), 1) << fen;
    set_options(1, false, 7, true);
    auto off = root_moves(p.get());
    ASSERT_EQ(TB_root_probe_dtz(p.get(), off.get()), 1) << fen;
    set_options(1, true, 7, true);
    int spoilt = 0;
    for (int i = 0; i < off->size; i++) {
      int w = -child_wdl(p.get(), off->move[i].pv[0]);
      EXPECT_EQ(off->move[i].tbScore, sign(w) * TbWin) << fen << " move " << i;
      spoilt += w != 0 && std::abs(on->move[i].tbScore) < TbWin;
    }
    EXPECT_GT(spoilt, 0) << fen;
  }
}

// Very long distances: a win stays a win in rank, a loss a loss (whatever the counter).
TEST(TbRootRank, LongDistancesKeepTheirSide) {
  for (int cnt50 : {0, 40, 99})
    for (int v : {1, 2, 99, 101, 500, 1000, 1100, 5000}) {
      EXPECT_GT(dtz_rank(v, cnt50, false), 0) << v << " " << cnt50;
      EXPECT_GT(tb_rank_score(dtz_rank(v, cnt50, true), 900), 0);
      EXPECT_EQ(tb_rank_score(dtz_rank(v, cnt50, true), 1), TbWin);
      EXPECT_LT(dtz_rank(-v, cnt50, false), 0) << v << " " << cnt50;
      EXPECT_LT(tb_rank_score(dtz_rank(-v, cnt50, false), 900), 0);
      EXPECT_EQ(tb_rank_score(dtz_rank(-v, cnt50, false), 1), -TbWin);
    }
  EXPECT_EQ(dtz_rank(0, 50, true), 0);
}

// Without DTZ files the WDL probe ranks the moves; tree probing stays on only when the best
// move wins.
TEST_F(TbRoot, WdlFallbackAndTreeProbing) {
  REQUIRE_REAL_TABLES();
  TempDir wdlOnly;
  for (const char* name : {"KRvKR", "KRvK", "KQvK", "KQvKR"})
    wdlOnly.write(std::string(name) + ".rtbw", real_file(std::string(name) + ".rtbw"));
  struct Case {
    const char* fen;
    int bestRank;
    int cardinality;
  } cases[] = {
      {"8/2R1K3/8/8/8/7k/8/6r1 w - - 0 1", 0, 0},     // KRvKR, drawn
      {"3k4/8/8/8/8/8/1r6/KQ6 w - - 0 1", 1000, 4},   // KQvKR, won
      {"3k4/8/8/8/8/8/1r6/KQ6 w - - 99 1", 1000, 4},  // WDL knows no counter
      {"8/1k6/8/8/8/8/1R6/4K3 b - - 0 1", -1000, 0},  // KRvK, lost
  };
  tb_init_quiet(wdlOnly.path.c_str());
  for (const Case& c : cases) {
    TestPosition p(c.fen);
    auto rm = root_moves(p.get());
    ASSERT_EQ(TB_root_probe_dtz(p.get(), rm.get()), 0) << "no DTZ files: " << c.fen;
    TB_root_setup(p.get(), rm.get(), tb);
    EXPECT_TRUE(tbRootProbed) << c.fen;
    EXPECT_EQ(rm->move[0].tbRank, c.bestRank) << c.fen;
    EXPECT_EQ(TB_Cardinality, c.cardinality) << c.fen;
  }
  // The same wins with DTZ files: exact ranks at the root switch tree probing off.
  tb_init_quiet(RealTbDir);
  TestPosition p(cases[1].fen);
  auto rm = root_moves(p.get());
  TB_root_setup(p.get(), rm.get(), tb);
  EXPECT_TRUE(tbRootProbed);
  EXPECT_EQ(rm->move[0].tbRank, 1000);
  EXPECT_EQ(TB_Cardinality, 0);
}

TEST_F(TbRoot, SettingsOfTheSearch) {
  REQUIRE_REAL_TABLES();
  struct Case {
    bool tables;
    int depth, limit;
    bool rule50, dtm;
    const char* fen;
    bool probed;
    int cardinality, minDepth;
  } cases[] = {
      // The limit above the largest table (5 pieces) falls to it and probing goes to depth 0.
      {true, 4, 7, true, true, StartFEN, false, 5, 0},
      {true, 4, 5, false, true, StartFEN, false, 5, 4},
      {true, 4, 3, true, true, "8/8/3k4/3r4/8/3R4/3K4/8 w - - 0 1", false, 3, 4},
      // A castling right keeps the root out of the tables.
      {true, 1, 7, true, true, "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", false, 5, 0},
      {true, 1, 7, true, true, "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", true, 0, 0},
      {false, 6, 7, true, true, "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", false, 0, 0},
      {true, 2, 0, true, true, "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", false, 0, 2},
      // Stalemate and mate: no root move to rank.
      {true, 1, 7, true, true, "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", true, 0, 0},
      {true, 1, 7, true, true, "7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", true, 0, 0},
  };
  for (const Case& c : cases) {
    if (c.tables)
      tb_init_quiet(RealTbDir);
    else
      TB_init("");
    set_options(c.depth, c.rule50, c.limit, c.dtm);
    TestPosition p(c.fen);
    auto rm = root_moves(p.get());
    for (int i = 0; i < rm->size; i++) rm->move[i].tbRank = 12345;
    TB_root_setup(p.get(), rm.get(), tb);
    EXPECT_EQ(tbRootProbed, c.probed) << c.fen;
    EXPECT_EQ(tbRule50, c.rule50);
    EXPECT_EQ(TB_Cardinality, c.cardinality) << c.fen << " limit " << c.limit;
    EXPECT_EQ(tbMinProbeDepth, c.minDepth) << c.fen;
    EXPECT_EQ(TB_CardinalityDTM, 0) << "no DTM files";
    if (!c.probed) {
      for (int i = 0; i < rm->size; i++) EXPECT_EQ(rm->move[i].tbRank, 0) << c.fen;
    }
  }
}

// Distance-to-mate files ---------------------------------------------------------------------


// The real WDL and DTZ files of the three-piece combinations, with written DTM files for
// the tables named.
void install_dtm(TempDir& dir, std::initializer_list<const SolvedTable*> dtm) {
  for (const char* name : {"KQvK", "KRvK", "KPvK", "KBvK", "KNvK"}) {
    dir.write(std::string(name) + ".rtbw", real_file(std::string(name) + ".rtbw"));
    dir.write(std::string(name) + ".rtbz", real_file(std::string(name) + ".rtbz"));
  }
  std::string err;
  for (const SolvedTable* t : dtm) {
    std::vector<uint8_t> bytes = write_dtm_file(*t, DtmWriterOptions{}, &err);
    ASSERT_FALSE(bytes.empty()) << t->name << ": " << err;
    dir.write(t->name + ".rtbm", bytes);
  }
}

class TbRootDtm : public TbRoot {
 protected:
  TempDir dir;
  void SetUp() override {
    TbRoot::SetUp();
    if (!real_tables_present()) GTEST_SKIP() << "no tablebase files in " << RealTbDir;
    ASSERT_NO_FATAL_FAILURE(install_dtm(dir, {&solved_kqk(), &solved_krk(), &solved_kpk()}));
    tb_init_quiet(dir.path.c_str());
    ASSERT_EQ(TB_MaxCardinalityDTM, 3);
  }
};

TEST_F(TbRootDtm, RootMovesGetMateScores) {
  Rng rng(99);
  int mates = 0;
  for (auto& mat : {std::pair{"KQ", "K"}, std::pair{"KR", "K"}, std::pair{"KP", "K"}}) {
    for (int n = 0; n < 30; n++) {
      std::string fen = random_fen(rng, mat.first, mat.second);
      TestPosition p(fen);
      auto rm = root_moves(p.get());
      if (!rm->size) continue;
      TB_root_setup(p.get(), rm.get(), tb);
      ASSERT_TRUE(tbRootProbed);
      EXPECT_EQ(TB_Cardinality, 0);
      EXPECT_EQ(TB_CardinalityDTM, 3);
      int s;
      int wdl = TB_probe_wdl(p.get(), &s);
      if (wdl == 0) {
        EXPECT_EQ(rm->move[0].tbRank, 0) << fen;
        EXPECT_EQ(rm->move[0].tbScore, 0) << fen;
        continue;
      }
      // The best move leads to the root's own distance to mate.
      Value dtm = TB_probe_dtm(p.get(), wdl, &s);
      ASSERT_NE(s, 0);
      EXPECT_EQ(rm->move[0].tbScore, dtm) << fen;
      EXPECT_EQ(rm->move[0].tbRank, dtm) << fen;
      for (int i = 1; i < rm->size; i++) EXPECT_GE(rm->move[i - 1].tbRank, rm->move[i].tbRank);
      mates++;
    }
  }
  EXPECT_GT(mates, 30);
}

TEST_F(TbRootDtm, WinOnTheHundredthPlyRanksBetweenMatesAndDraws) {
  TestPosition p("7k/8/6K1/8/8/8/8/5Q2 w - - 97 1");
  auto dtz = root_moves(p.get());
  ASSERT_EQ(TB_root_probe_dtz(p.get(), dtz.get()), 1);
  auto rm = root_moves(p.get());
  TB_root_setup(p.get(), rm.get(), tb);
  ASSERT_TRUE(tbRootProbed);
  char buf[8];
  EXPECT_STREQ(uci_move(buf, rm->move[0].pv[0], false), "f1f8");
  EXPECT_EQ(rm->move[0].tbRank, VALUE_MATE - 1);
  int borderline = 0;
  for (int i = 0; i < dtz->size; i++) {
    const RootMove& before = dtz->move[i];
    RootMove* after = find_root_move(p.get(), rm.get(), uci_move(buf, before.pv[0], false));
    ASSERT_NE(after, nullptr);
    if (before.tbRank == 1000) continue;
    if (before.tbRank == 900) {
      EXPECT_EQ(after->tbRank, 1001) << buf;
      EXPECT_EQ(after->tbScore, VALUE_MATE - 3) << buf;
      borderline++;
    } else {
      // Wins the rule spoils and draws look alike.
      EXPECT_EQ(after->tbRank, 0) << buf;
      EXPECT_EQ(after->tbScore, 0) << buf;
    }
  }
  EXPECT_GT(borderline, 3);
}

TEST_F(TbRootDtm, FailedProbeLeavesTheDtzRanks) {
  TempDir pawnOnly;
  ASSERT_NO_FATAL_FAILURE(install_dtm(pawnOnly, {&solved_kpk()}));
  tb_init_quiet(pawnOnly.path.c_str());
  // Promoting leads to KQvK, which has no DTM file here.
  TestPosition p("8/4P3/8/8/8/8/k7/4K3 w - - 5 1");
  auto rm = root_moves(p.get());
  // The promotions last, so that the king moves are probed (and succeed) first.
  std::stable_partition(rm->move, rm->move + rm->size,
                        [](const RootMove& r) { return type_of_move(r.pv[0]) != PROMOTION; });
  ASSERT_EQ(TB_root_probe_dtz(p.get(), rm.get()), 1);
  auto before = std::make_unique<RootMoves>(*rm);
  EXPECT_EQ(TB_root_probe_dtm(p.get(), rm.get()), 0);
  EXPECT_EQ(std::memcmp(before.get(), rm.get(), sizeof(RootMoves)), 0);

  TB_root_setup(p.get(), rm.get(), tb);
  EXPECT_TRUE(tbRootProbed);
  EXPECT_EQ(TB_CardinalityDTM, 3);
  for (int i = 0; i < before->size; i++) {
    const RootMove& b = before->move[i];
    auto same = std::find_if(rm->move, rm->move + rm->size,
                             [&](const RootMove& r) { return r.pv[0] == b.pv[0]; });
    EXPECT_EQ(same->tbRank, b.tbRank);
    EXPECT_EQ(same->tbScore, b.tbScore);
  }
  EXPECT_EQ(rm->move[0].tbRank, 1000);
}

// Plays the pv and checks that every move keeps the result, that the distance falls by one
// ply each move, and that the line ends in mate.
void check_mating_line(Pos* pos, const RootMove& r, const std::string& fen) {
  ASSERT_EQ(r.pvSize, VALUE_MATE - std::abs(r.score)) << fen;
  Value v = r.score;
  for (int i = 0; i < r.pvSize; i++) {
    make_move_tb(pos, r.pv[i]);
    v = v > 0 ? -v - 1 : -v + 1;
    int s;
    int wdl = TB_probe_wdl(pos, &s);
    ASSERT_NE(s, 0);
    ASSERT_EQ(sign(wdl), sign(v)) << fen << " ply " << i;
    if (i + 1 < r.pvSize) {
      ASSERT_EQ(TB_probe_dtm(pos, wdl, &s), v) << fen << " ply " << i;
    }
  }
  EXPECT_EQ(v, -VALUE_MATE);
  EXPECT_TRUE(is_checkmate(pos)) << fen;
  for (int i = r.pvSize; i-- > 0;) undo_move(pos, r.pv[i]);
}

TEST_F(TbRootDtm, ExpandMateFollowsTheTables) {
  Rng rng(7);
  int lines = 0, promotions = 0, losing = 0;
  for (auto& mat : {std::pair{"KQ", "K"}, std::pair{"KR", "K"}, std::pair{"KP", "K"}}) {
    for (int n = 0; n < 40; n++) {
      std::string fen = random_fen(rng, mat.first, mat.second);
      TestPosition p(fen);
      auto rm = root_moves(p.get());
      if (!rm->size) continue;
      TB_root_setup(p.get(), rm.get(), tb);
      RootMove r = rm->move[0];
      if (std::abs(r.tbScore) < VALUE_MATE_IN_MAX_PLY) continue;
      r.score = r.tbScore;
      PlyRecord* st = p->st;
      TB_expand_mate(p.get(), &r);
      EXPECT_EQ(p->st, st);
      EXPECT_EQ(p.fen(), fen);
      ASSERT_NO_FATAL_FAILURE(check_mating_line(p.get(), r, fen));
      for (int i = 0; i < r.pvSize; i++) promotions += type_of_move(r.pv[i]) == PROMOTION;
      losing += r.score < 0;
      lines++;

      // A line already at mate stays as it is; a shortened one grows back the same way.
      RootMove again = r;
      TB_expand_mate(p.get(), &again);
      EXPECT_EQ(std::memcmp(&again, &r, sizeof(RootMove)), 0);
      if (r.pvSize > 3) {
        RootMove part = r;
        part.pvSize = 3;
        TB_expand_mate(p.get(), &part);
        EXPECT_EQ(std::memcmp(&part, &r, sizeof(RootMove)), 0) << fen;
      }
    }
  }
  EXPECT_GT(lines, 40);
  EXPECT_GT(promotions, 3);
  EXPECT_GT(losing, 10);
}

TEST_F(TbRootDtm, ExpandMateLeavesOtherLinesAlone) {
  TestPosition p("8/8/8/3k4/8/8/8/1Q2K3 w - - 0 1");
  auto rm = root_moves(p.get());
  TB_root_setup(p.get(), rm.get(), tb);
  RootMove r = rm->move[0];
  ASSERT_GT(r.tbScore, VALUE_MATE_IN_MAX_PLY);
  r.score = r.tbScore;

  // Full length: nothing to add room for.
  RootMove full = r;
  full.pvSize = MAX_PLY;
  RootMove fullBefore = full;
  TB_expand_mate(p.get(), &full);
  EXPECT_EQ(std::memcmp(&full, &fullBefore, sizeof(RootMove)), 0);
  EXPECT_EQ(p.fen(), "8/8/8/3k4/8/8/8/1Q2K3 w - - 0 1");

  // Not a mate score: the search's own line.
  RootMove plain = r;
  plain.score = 900;
  TB_expand_mate(p.get(), &plain);
  EXPECT_EQ(plain.pvSize, 1);

  // Distance-to-mate tables switched off.
  set_options(1, true, 7, false);
  auto off = root_moves(p.get());
  TB_root_setup(p.get(), off.get(), tb);
  EXPECT_EQ(TB_CardinalityDTM, 0);
  RootMove noDtm = r;
  TB_expand_mate(p.get(), &noDtm);
  EXPECT_EQ(noDtm.pvSize, 1);

  // And the same with tables that have none.
  set_options(1, true, 7, true);
  tb_init_quiet(RealTbDir);
  TB_root_setup(p.get(), off.get(), tb);
  EXPECT_EQ(TB_CardinalityDTM, 0);
  TB_expand_mate(p.get(), &noDtm);
  EXPECT_EQ(noDtm.pvSize, 1);

  // With the tables back the same move is expanded.
  tb_init_quiet(dir.path.c_str());
  TB_root_setup(p.get(), off.get(), tb);
  TB_expand_mate(p.get(), &noDtm);
  EXPECT_EQ(noDtm.pvSize, VALUE_MATE - r.score);
}

}  // namespace
