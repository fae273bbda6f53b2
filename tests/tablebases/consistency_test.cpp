// Consistency of the WDL and DTZ probes over random legal positions of every real table:
// each value must follow from the values of the position's children, and a position and
// its colour-mirrored twin must give the same answers.
#include <dirent.h>

#include <algorithm>
#include <climits>

#include "tb_support.h"

namespace {

struct Material {
  std::string name, white, black;
  bool hasDtz;
};

std::vector<Material> real_materials() {
  std::vector<Material> v;
  DIR* d = opendir(RealTbDir);
  if (!d) return v;
  while (dirent* e = readdir(d)) {
    std::string f = e->d_name;
    if (f.size() < 6 || f.substr(f.size() - 5) != ".rtbw") continue;
    std::string name = f.substr(0, f.size() - 5);
    struct stat st;
    bool dtz = stat((std::string(RealTbDir) + "/" + name + ".rtbz").c_str(), &st) == 0;
    size_t vpos = name.find('v');
    v.push_back({name, name.substr(0, vpos), name.substr(vpos + 1), dtz});
  }
  closedir(d);
  std::sort(v.begin(), v.end(),
            [](const Material& a, const Material& b) { return a.name < b.name; });
  return v;
}

struct ChildInfo {
  bool ok = true;
  bool any = false;
  int best = -3;              // best value of a move for the side to move
  bool zeroingWin = false;    // a capture or pawn move reaches a lost position
  bool anyLostChild = false;  // some child is a loss that the 50-move rule does not save
  int bestDtz = INT_MAX;      // 1 - dtz(child) over non-zeroing moves to lost children
  bool allWon = true;         // every child is a win that the 50-move rule does not spoil
  int longestLoss = 1;        // for a lost position: 1 + dtz(child), or 1 for zeroing moves
};

ChildInfo probe_children(Pos* pos, bool wantDtz) {
  ChildInfo c;
  for (Move m : legal_moves(pos)) {
    bool zeroing = is_zeroing(pos, m);
    make_move_tb(pos, m);
    int s;
    int w = TB_probe_wdl(pos, &s);
    if (!s) c.ok = false;
    int v = -w;
    c.any = true;
    c.best = std::max(c.best, v);
    if (w != 2) c.allWon = false;
    if (w == 2 && wantDtz && !zeroing) {
      int sd;
      int d = TB_probe_dtz(pos, &sd);
      if (!sd) c.ok = false;
      c.longestLoss = std::max(c.longestLoss, 1 + d);
    }
    if (w == -2) {
      c.anyLostChild = true;
      if (zeroing)
        c.zeroingWin = true;
      else if (wantDtz && s) {
        int sd;
        bool mated = checkers(pos) && legal_moves(pos).empty();
        int d = TB_probe_dtz(pos, &sd);
        if (!sd) c.ok = false;
        c.bestDtz = std::min(c.bestDtz, mated ? 1 : 1 - d);
      }
    }
    undo_move(pos, m);
  }
  return c;
}

int sign(int x) { return (x > 0) - (x < 0); }

TEST(TablebaseConsistency, RandomPositionsOfEveryRealTable) {
  REQUIRE_REAL_TABLES();
  tb_init_quiet(RealTbDir);
  std::vector<Material> mats = real_materials();
  ASSERT_GE(mats.size(), 35u);
  Rng rng(0x5EED);
  int checked = 0, dtzChecked = 0, lossChecked = 0, otherSide = 0;
  TestPosition p, twin;
  for (const Material& mat : mats) {
    int n = int(mat.white.size() + mat.black.size());
    int samples = n <= 4 ? 150 : 60;
    for (int i = 0; i < samples; i++) {
      std::string fen = random_fen(rng, mat.white, mat.black);
      p.set(fen);
      int s;
      int wdl = TB_probe_wdl(p.get(), &s);
      ASSERT_NE(s, 0) << mat.name << " " << fen;
      ASSERT_GE(wdl, -2);
      ASSERT_LE(wdl, 2);

      int sd = 0, dtz = 0;
      bool hasDtz = mat.hasDtz;
      if (hasDtz) {
        dtz = TB_probe_dtz(p.get(), &sd);
        // A promotion may lead to a five-piece table that is not here.
        Bitboard seventh = (pieces_cp(p.get(), WHITE, PAWN) & Rank7BB) |
                           (pieces_cp(p.get(), BLACK, PAWN) & Rank2BB);
        if (sd == 0 && n == 5 && seventh) {
          hasDtz = false;
          dtz = 0;
        } else {
          ASSERT_NE(sd, 0) << mat.name << " " << fen;
        }
      }
      if (hasDtz) {
        EXPECT_EQ(sign(dtz), sign(wdl)) << fen;
        if (wdl) {
          EXPECT_EQ(std::abs(dtz) > 100, std::abs(wdl) == 1) << fen << " dtz " << dtz;
        }
      }

      // The twin with colours exchanged.
      twin.set(mirror_fen(fen));
      int ts;
      EXPECT_EQ(TB_probe_wdl(twin.get(), &ts), wdl) << fen;
      EXPECT_NE(ts, 0);
      if (hasDtz) {
        EXPECT_EQ(TB_probe_dtz(twin.get(), &ts), dtz) << fen;
        EXPECT_NE(ts, 0);
      }

      ChildInfo c = probe_children(p.get(), hasDtz && std::abs(wdl) == 2 && s == 1);
      if (!c.ok) continue;  // a child needs a table that is not here (a promotion)
      checked++;
      if (!c.any) {
        EXPECT_EQ(wdl, checkers(p.get()) ? -2 : 0) << fen;
        continue;
      }
      // Won exactly when some move reaches a lost position, drawn when the best child is a
      // draw (signs: the 50-move rule only shifts wins and losses between 1 and 2).
      EXPECT_EQ(sign(wdl), sign(c.best)) << mat.name << " " << fen;
      if (c.zeroingWin) {
        EXPECT_EQ(wdl, 2) << fen;
      }
      if (wdl == 2) {
        EXPECT_TRUE(c.anyLostChild) << fen;
      }
      if (hasDtz && wdl == 2 && s == 1) {
        if (c.zeroingWin) {
          EXPECT_EQ(dtz, 1) << fen;
        } else {
          // Tables that store distances in moves round them: one ply of slack.
          EXPECT_NEAR(dtz, c.bestDtz, 1) << mat.name << " " << fen;
        }
        dtzChecked++;
        int other;
        probe_dtz_table(p.get(), wdl, &other);
        otherSide += other == -1;
      }
      if (hasDtz && wdl == -2 && s == 1 && c.allWon) {
        // The loser takes the longest way to the next zeroing move.
        EXPECT_NEAR(dtz, -c.longestLoss, 1) << mat.name << " " << fen;
        lossChecked++;
      }
    }
  }
  EXPECT_GT(checked, 3000);
  EXPECT_GT(dtzChecked, 500);
  EXPECT_GT(lossChecked, 300);
  EXPECT_GT(otherSide, 100);  // wins whose DTZ needed the one-ply search
}

}  // namespace
