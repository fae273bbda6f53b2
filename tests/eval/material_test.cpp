// The material table: phase, imbalance, endgame function selection and scale factors.
#include <gtest/gtest.h>

#include "eval/endgame.h"
#include "eval_fixture.h"

namespace {

bool same(const MaterialEntry& a, const MaterialEntry& b) {
  return a.key == b.key && a.phase == b.phase && a.imbalanceValue == b.imbalanceValue &&
         a.evalIndex == b.evalIndex && a.evalSide == b.evalSide &&
         a.scaleIndex[0] == b.scaleIndex[0] && a.scaleIndex[1] == b.scaleIndex[1] &&
         a.scaleFactor[0] == b.scaleFactor[0] && a.scaleFactor[1] == b.scaleFactor[1];
}

MaterialEntry fill(const std::string& fen) {
  EvalPosition p(fen);
  MaterialEntry e;
  std::memset(&e, 0xAB, sizeof e);  // every field must be written
  material_entry_fill(p.get(), &e, p->st->materialKey);
  EXPECT_EQ(e.key, p->st->materialKey);
  return e;
}

TEST(Material, InitialPosition) {
  MaterialEntry e = fill(StartFEN);
  EXPECT_EQ(e.phase, 128);
  EXPECT_EQ(e.imbalanceValue, 0);
  EXPECT_EQ(e.evalIndex, 0);
  EXPECT_EQ(e.scaleIndex[WHITE], 0);
  EXPECT_EQ(e.scaleIndex[BLACK], 0);
  EXPECT_EQ(e.scaleFactor[WHITE], 64);
  EXPECT_EQ(e.scaleFactor[BLACK], 64);
  int counts[2][8] = {{1, 8, 2, 2, 2, 1}, {1, 8, 2, 2, 2, 1}};
  EXPECT_EQ(imbalance(WHITE, counts), 14666);
}

TEST(Material, ImbalanceCases) {
  // Queen against two rooks, no pawns.
  int qr[2][8] = {{0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 2, 0}};
  EXPECT_EQ(imbalance(WHITE, qr), 530);
  EXPECT_EQ(imbalance(BLACK, qr), -832);
  MaterialEntry e = fill("r3k2r/8/8/8/8/8/8/3QK3 w - - 0 1");
  EXPECT_EQ(e.imbalanceValue, 85);
  EXPECT_EQ(e.scaleFactor[WHITE], 14);
  EXPECT_EQ(e.scaleFactor[BLACK], 14);
  // Knight and pawn against pawn.
  e = fill("4k3/4p3/8/8/8/8/4P3/2N1K3 w - - 0 1");
  EXPECT_EQ(e.imbalanceValue, 16);
  // The mirrored material gives the negated imbalance.
  e = fill("2n1k3/4p3/8/8/8/8/4P3/4K3 w - - 0 1");
  EXPECT_EQ(e.imbalanceValue, -16);
  // Bishop pair against bishop and knight. White: the pair 1438, each bishop 42 (their
  // knight), sum 1522. Black: the knight -62 + 9 (their pair), the bishop 59 (their pair) + 4
  // (our knight), sum 10. (1522 - 10) / 16 = 94.
  e = fill("2bnk3/8/8/8/8/8/8/2B1KB2 w - - 0 1");
  EXPECT_EQ(e.imbalanceValue, 94);
  e = fill("2bbk3/8/8/8/8/8/8/2BNK3 w - - 0 1");
  EXPECT_EQ(e.imbalanceValue, -94);
}

TEST(Material, Phase) {
  EXPECT_EQ(fill("4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1").phase, 0);
  // One queen and one rook each: 2 * 3814 = 7628 -> (7628 - 3915) * 128 / 11343 = 41.
  EXPECT_EQ(fill("3qk2r/8/8/8/8/8/8/3QK2R w - - 0 1").phase, 41);
}

struct SelectionCase {
  const char* fen;
  int evalIndex, evalSide, scaleW, scaleB, factorW, factorB;
};

TEST(Material, FunctionSelection) {
  const SelectionCase cases[] = {
      {"8/8/8/4k3/8/8/4P3/4K3 w - - 0 1", EVAL_KPK, WHITE, 0, 0, 64, 64},
      {"8/8/8/4k3/8/8/4p3/4K3 w - - 0 1", EVAL_KPK, BLACK, 0, 0, 64, 64},
      {"8/8/8/4k3/8/8/8/R3K3 w - - 0 1", EVAL_KXK, WHITE, 0, 0, 64, 64},
      {"8/8/8/4k3/8/8/8/4K2r b - - 0 1", EVAL_KXK, BLACK, 0, 0, 64, 64},
      // KNNK has its own function before the generic mating rule would apply.
      {"8/8/8/4k3/8/8/8/1N2K1N1 w - - 0 1", EVAL_KNNK, WHITE, 0, 0, 64, 64},
      {"8/8/8/4k3/8/8/8/1NB1K3 w - - 0 1", EVAL_KBNK, WHITE, 0, 0, 64, 64},
      {"8/8/8/4k3/8/8/2p5/4K2R w - - 0 1", EVAL_KRKP, WHITE, 0, 0, 64, 64},
      {"8/8/8/4k3/8/8/2P5/4K2q w - - 0 1", EVAL_KQKP, BLACK, 0, 0, 64, 64},
      {"8/8/8/4k3/r7/8/2P5/4K2R w - - 0 1", 0, 0, SCALE_KRPKR, 0, 64, 64},
      {"8/8/8/4k3/b7/8/2P5/4K2R w - - 0 1", 0, 0, SCALE_KRPKB, 0, 64, 64},
      {"8/8/8/4k3/8/8/2p5/4K1rR w - - 0 1", 0, 0, 0, SCALE_KRPKR, 64, 64},
      {"8/8/8/4k3/8/8/2PP4/4KB1b w - - 0 1", 0, 0, SCALE_KBPPKB, 0, 64, 64},
      {"8/8/2p5/4k3/8/8/2PP4/4KR1r w - - 0 1", 0, 0, SCALE_KRPPKRP, 0, 64, 64},
      // Generic rules.
      {"8/8/8/4k3/8/8/P7/4KB2 b - - 0 1", 0, 0, SCALE_KBPSK, 0, 64, 0},
      {"8/8/p7/4k3/8/8/P7/4KB1n w - - 0 1", 0, 0, SCALE_KBPSK, 0, 64, 64},
      {"8/8/8/4k3/8/2p5/P7/4KQ1r w - - 0 1", 0, 0, 0, 0, 64, 64},
      {"8/8/8/4k3/8/2p5/8/4KQ1r w - - 0 1", 0, 0, SCALE_KQKRPS, 0, 64, 64},
      {"8/8/8/4k3/8/8/PP6/4K3 w - - 0 1", 0, 0, SCALE_KPSK, 0, 64, 0},
      {"8/8/8/4k3/8/8/pp6/4K3 w - - 0 1", 0, 0, 0, SCALE_KPSK, 0, 64},
      {"8/8/p7/4k3/8/8/P7/4K3 w - - 0 1", 0, 0, SCALE_KPKP, SCALE_KPKP, 64, 64},
      {"8/8/p7/4k3/8/8/PP6/4K3 w - - 0 1", 0, 0, 0, 0, 64, 64},
      // Pawnless sides: drawish factors.
      {"8/8/8/4k3/8/8/8/4KB2 w - - 0 1", 0, 0, 0, 0, 0, 0},
      {"8/8/8/4k3/8/8/8/2B1KB2 w - - 0 1", EVAL_KXK, WHITE, 0, 0, 64, 64},
      {"8/8/8/3bk3/4p3/8/8/4KR2 w - - 0 1", 0, 0, 0, SCALE_KBPSK, 4, 64},
      {"8/8/8/3nk3/8/8/8/3RKR2 w - - 0 1", 0, 0, 0, 0, 64, 0},
  };
  for (const SelectionCase& c : cases) {
    MaterialEntry e = fill(c.fen);
    EXPECT_EQ(e.evalIndex, c.evalIndex) << c.fen;
    if (c.evalIndex) {
      EXPECT_EQ(e.evalSide, c.evalSide) << c.fen;
      // A specialised evaluation ends the computation.
      EXPECT_EQ(e.imbalanceValue, 0) << c.fen;
    }
    EXPECT_EQ(e.scaleIndex[WHITE], c.scaleW) << c.fen;
    EXPECT_EQ(e.scaleIndex[BLACK], c.scaleB) << c.fen;
    EXPECT_EQ(e.scaleFactor[WHITE], c.factorW) << c.fen;
    EXPECT_EQ(e.scaleFactor[BLACK], c.factorB) << c.fen;
  }
}

TEST(Material, EndgameKeysMatchPositions) {
  // Each code's keys equal the material keys of positions with that material.
  EvalPosition p("8/8/8/4k3/r7/8/2P5/4K2R w - - 0 1");
  EXPECT_EQ(endgame_keys[2 * 9], p->st->materialKey);
  EXPECT_EQ(material_key_of("KRPkr"), p->st->materialKey);
  EXPECT_EQ(material_key_of("krpKR"), endgame_keys[2 * 9 + 1]);
  for (int i = 0; i < ENDGAME_KEY_COUNT; i++)
    for (int j = i + 1; j < ENDGAME_KEY_COUNT; j++) EXPECT_NE(endgame_keys[i], endgame_keys[j]);
}

// A probe that misses fills the slot exactly as a fresh computation would, whatever the slot
// held before; a probe that hits returns the stored entry without recomputing it.
TEST(Material, TableEntriesEqualFreshComputation) {
  EvalPosition p;
  for (const std::string& fen : bench_fens()) {
    p.set(fen);
    MaterialEntry* e = material_probe(p.get());
    MaterialEntry fresh = fill(fen);
    EXPECT_TRUE(same(*e, fresh)) << fen;
    EXPECT_EQ(e, &p.materialTable[p->st->materialKey >> 51]);
    EXPECT_EQ(material_probe(p.get()), e);
  }
  // A different configuration in the same slot is replaced.
  p.set(StartFEN);
  MaterialEntry* e = material_probe(p.get());
  e->key ^= 1;
  e->phase = -1;
  EXPECT_EQ(material_probe(p.get())->phase, 128);
}

}  // namespace
