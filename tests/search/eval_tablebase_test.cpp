// The endgame knowledge against the real win/draw/loss tables (read by the engine's tablebase
// probe, an implementation independent of the bitbase): the KPK bitbase must agree everywhere,
// and the endgame functions must not claim the opposite of what the tables say.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "board/fen_text.h"
#include "eval/bitbase.h"
#include "eval/endgame.h"
#include "eval/eval_fixture.h"
#include "movegen/movegen.h"
#include "tablebases/tbprobe.h"

namespace {

const char* const TablePath = "../shared/tablebases";

// Registers the real tables once; false when the files are absent.
bool tables_present() {
  static const bool present = [] {
    std::FILE* f = std::fopen((std::string(TablePath) + "/KPvK.rtbw").c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    TB_init(TablePath);
    return TB_MaxCardinality >= 4;
  }();
  return present;
}

// The WDL value of a position, side to move's view; ok false when no table covers it.
int probe_wdl(Pos* pos, bool* ok) {
  int success;
  int v = TB_probe_wdl(pos, &success);
  *ok = success != 0;
  return v;
}

bool table_registered(const char* name) {
  std::FILE* f = std::fopen((std::string(TablePath) + "/" + name + ".rtbw").c_str(), "rb");
  if (f) std::fclose(f);
  return f && tables_present();
}

// A FEN from a list of (piece letter, square) pairs.
std::string fen_of(const std::vector<std::pair<char, Square>>& pieces, Color stm) {
  char board[64] = {};
  for (auto [c, s] : pieces) board[s] = c;
  return board_fen(board, stm);
}

// No capture for the side to move and no check: positions whose result is not decided by an
// immediate tactic, which no static rule can be asked to see.
bool quiet(const Pos* pos) {
  if (checkers(pos)) return false;
  ScoredMove moves[MAX_MOVES];
  ScoredMove* end = generate_legal(pos, moves);
  for (ScoredMove* m = moves; m < end; m++)
    if (is_capture(pos, m->move)) return false;
  return end != moves;
}

// The side not to move may not be in check.
bool legal(const Pos* pos) {
  Color them = pos->sideToMove ^ 1;
  return !(attackers_to(pos, king_square(pos, them)) & pieces_c(pos, pos->sideToMove)) &&
         distance(king_square(pos, WHITE), king_square(pos, BLACK)) > 1;
}

TEST(Tablebases, KPKBitbaseAgreesWithTheRealTable) {
  if (!tables_present()) GTEST_SKIP() << "KPvK.rtbw not found in " << TablePath;
  EvalPosition p;
  int checked = 0, mismatches = 0;
  for (Square ps = SQ_A2; ps <= SQ_H7; ps++) {
    if (file_of(ps) > FILE_D) continue;
    for (Square wk = 0; wk < 64; wk++)
      for (Square bk = 0; bk < 64; bk++) {
        if (wk == ps || bk == ps || wk == bk || distance(wk, bk) <= 1) continue;
        for (Color stm : {WHITE, BLACK}) {
          p.set(fen_of({{'K', wk}, {'P', ps}, {'k', bk}}, stm));
          if (!legal(p.get())) continue;
          bool ok;
          int v = probe_wdl(p.get(), &ok);
          ASSERT_TRUE(ok);
          bool won = stm == WHITE ? v == 2 : v == -2;
          checked++;
          if (won != bool(bitbases_probe(wk, ps, bk, stm)) && ++mismatches <= 10)
            ADD_FAILURE() << p.fen() << ": table " << v;
        }
      }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(checked, 150000);
}

struct ClaimStats {
  int positions = 0;
  int knownWins = 0, wrongKnownWins = 0;        // value of at least VALUE_KNOWN_WIN
  int materialWins = 0, wrongMaterialWins = 0;  // KRKP, KQKP, KQKR: 1000 or more
  int noWins = 0, wrongNoWins = 0;              // 0, or a scale factor of 0: "does not win"
};

// Random quiet legal positions of a combination (White the first-listed side), each also
// colour-mirrored so that Black as the strong side is covered. Every claim of the material's
// endgame functions is compared with the table's result for the side it concerns.
ClaimStats check_claims(const char* name, const char* pieces, int samples) {
  ClaimStats st;
  if (!table_registered(name)) return st;
  EvalPosition p;
  uint64_t rng = 0x1234567 + uint64_t(std::strlen(name));
  for (int n = 0; n < samples; n++) {
    std::vector<std::pair<char, Square>> list;
    Bitboard used = 0;
    for (const char* c = pieces; *c; c++) {
      Square s;
      do {
        s = Square(prng_rand(&rng) & 63);
      } while ((used & sq_bb(s)) ||
               ((*c == 'P' || *c == 'p') && (rank_of(s) == 0 || rank_of(s) == 7)));
      used |= sq_bb(s);
      list.push_back({*c, s});
    }
    std::string fen = fen_of(list, Color(prng_rand(&rng) & 1));
    for (const std::string& f : {fen, mirror_fen(fen)}) {
      p.set(f);
      if (!legal(p.get()) || !quiet(p.get())) continue;
      bool ok;
      int wdlStm = probe_wdl(p.get(), &ok);
      if (!ok) {
        ADD_FAILURE() << "probe failed: " << f;
        return st;
      }
      // Cursed wins (drawn by the fifty-move rule) do not count as wins.
      auto wins = [&](Color c) { return (p->sideToMove == c ? wdlStm : -wdlStm) == 2; };
      MaterialEntry e{};
      material_entry_fill(p.get(), &e, p->st->materialKey);
      st.positions++;
      if (e.evalIndex) {
        Color strong = Color(e.evalSide);
        int v = endgame_funcs[e.evalIndex](p.get(), strong);
        int r = p->sideToMove == strong ? v : -v;
        if (r >= VALUE_KNOWN_WIN) {
          st.knownWins++;
          st.wrongKnownWins += !wins(strong);
        } else if (r >= 1000 && (e.evalIndex == EVAL_KRKP || e.evalIndex == EVAL_KQKP ||
                                 e.evalIndex == EVAL_KQKR)) {
          st.materialWins++;
          st.wrongMaterialWins += !wins(strong);
        } else if (r == 0) {
          st.noWins++;
          st.wrongNoWins += wins(strong);
        }
      }
      for (Color c : {WHITE, BLACK})
        if (e.scaleIndex[c] && endgame_funcs[e.scaleIndex[c]](p.get(), c) == SCALE_DRAW) {
          st.noWins++;
          st.wrongNoWins += wins(c);
        }
    }
  }
  std::printf(
      "%-7s %6d positions | known wins %6d wrong %4d | material wins %6d wrong %4d | "
      "no-win claims %6d wrong %4d\n",
      name, st.positions, st.knownWins, st.wrongKnownWins, st.materialWins, st.wrongMaterialWins,
      st.noWins, st.wrongNoWins);
  return st;
}

// Wrong claims allowed, per thousand claims. The exact rules (bitbase, bare mating material,
// rook-pawn and blocked-pawn draws) must never be wrong. The others are rules of thumb of the
// evaluation that static knowledge cannot make exact: a fork of the bishop and knight, a
// skewer of the queen, a pawn that runs past a distant rook, a zugzwang that only the weak
// side's pawn creates, and bishops of opposite colours that cannot stop a far advanced pawn.
struct ClaimCase {
  const char* name;
  const char* pieces;
  int knownWinPermille, materialWinPermille, noWinPermille;
};

int permille(int wrong, int claims) { return claims ? 1000 * wrong / claims : 0; }

TEST(Tablebases, EndgameFunctionsDoNotClaimTheOpposite) {
  if (!tables_present()) GTEST_SKIP() << "no tables in " << TablePath;
  const ClaimCase cases[] = {
      {"KPvK", "KPk", 0, 0, 0},     {"KNNvK", "KNNk", 0, 0, 0},    {"KBNvK", "KBNk", 10, 0, 0},
      {"KRvKP", "KRkp", 0, 100, 0}, {"KQvKP", "KQkp", 0, 100, 0},  {"KQvKR", "KQkr", 0, 70, 0},
      {"KRvK", "KRk", 0, 0, 0},     {"KQvK", "KQk", 0, 0, 0},      {"KRRvK", "KRRk", 0, 0, 0},
      {"KBBvK", "KBBk", 1, 0, 0},   {"KRPvKR", "KRPkr", 0, 0, 20}, {"KBPvKB", "KBPkb", 0, 0, 200},
      {"KPvKP", "KPkp", 0, 0, 2},   {"KPPvK", "KPPk", 0, 0, 0},    {"KBPvK", "KBPk", 0, 0, 0},
  };
  for (const ClaimCase& c : cases) {
    ClaimStats st = check_claims(c.name, c.pieces, 20000);
    if (!st.positions) {
      std::printf("%s: table not found, skipped\n", c.name);
      continue;
    }
    EXPECT_LE(permille(st.wrongKnownWins, st.knownWins), c.knownWinPermille) << c.name;
    EXPECT_LE(permille(st.wrongMaterialWins, st.materialWins), c.materialWinPermille) << c.name;
    EXPECT_LE(permille(st.wrongNoWins, st.noWins), c.noWinPermille) << c.name;
    if (!c.knownWinPermille) {
      EXPECT_EQ(st.wrongKnownWins, 0) << c.name;
    }
    if (!c.noWinPermille) {
      EXPECT_EQ(st.wrongNoWins, 0) << c.name;
    }
  }
}

}  // namespace
