// The pawn table: structure terms, passed pawns, counts and the king shelter cache.
#include <gtest/gtest.h>

#include "eval_fixture.h"

namespace {

PawnEntry fill(EvalPosition& p) {
  PawnEntry e{};
  pawn_entry_fill(p.get(), &e, p->st->pawnKey);
  return e;
}

TEST(Pawns, InitialPosition) {
  EvalPosition p;
  PawnEntry e = fill(p);
  EXPECT_EQ(e.score, SCORE_ZERO);
  EXPECT_EQ(pawn_structure_score(p.get(), WHITE), make_score(8 * 14, 8 * -3));
  EXPECT_EQ(e.passedPawns[WHITE] | e.passedPawns[BLACK], 0u);
  EXPECT_EQ(e.blockedCount, 0);
  EXPECT_EQ(e.openFileCount, 0);
  EXPECT_EQ(e.passedCount, 0);
  for (Color c : {WHITE, BLACK}) {
    EXPECT_EQ(e.pawnsOnColor[c][0], 4);
    EXPECT_EQ(e.pawnsOnColor[c][1], 4);
    EXPECT_EQ(e.semiOpenFiles[c], 0);
    EXPECT_EQ(e.kingSquare[c], 64);
  }
  EXPECT_EQ(e.pawnAttacks[WHITE], Rank3BB);
  EXPECT_EQ(e.pawnAttacks[BLACK], Rank6BB);
}

TEST(Pawns, LonePassedIsolatedPawn) {
  EvalPosition p("4k3/8/8/8/4P3/8/8/4K3 w - - 0 1");
  PawnEntry e = fill(p);
  EXPECT_EQ(e.score, make_score(-20, -42));
  EXPECT_EQ(e.passedPawns[WHITE], sq_bb(SQ_E4));
  EXPECT_EQ(e.semiOpenFiles[WHITE], 0xEF);
  EXPECT_EQ(e.semiOpenFiles[BLACK], 0xFF);
  EXPECT_EQ(e.openFileCount, 7);
  EXPECT_EQ(e.passedCount, 1);
  // The same structure for Black gives the negated score.
  EvalPosition q("4k3/8/8/4p3/8/8/8/4K3 w - - 0 1");
  EXPECT_EQ(fill(q).score, make_score(20, 42));
}

TEST(Pawns, DoubledIsolatedPawns) {
  EvalPosition p("4k3/8/8/8/4P3/4P3/8/4K3 w - - 0 1");
  PawnEntry e = fill(p);
  EXPECT_EQ(e.passedPawns[WHITE], sq_bb(SQ_E4));  // e3 has its own pawn ahead
  EXPECT_EQ(e.score, make_score(-20 - 11 - 20, -42 - 55 - 42));
}

struct PawnCase {
  const char* fen;
  int mg, eg;  // White minus Black
  Bitboard passedWhite, passedBlack;
  int blocked;
};

TEST(Pawns, StructureCases) {
  const PawnCase cases[] = {
      // Unopposed phalanx on the fourth rank: v = 11 * 3 = 33, eg 33 / 4 = 8 each.
      {"4k3/8/8/8/3PP3/8/8/4K3 w - - 0 1", 66, 16, sq_bb(SQ_D4) | sq_bb(SQ_E4), 0, 0},
      // d4 supported twice (v = 22 + 42 = 64); c3 and e3 have a neighbour, score nothing.
      {"4k3/8/8/8/3P4/2P1P3/8/4K3 w - - 0 1", 64, 16, sq_bb(SQ_C3) | sq_bb(SQ_D4) | sq_bb(SQ_E3), 0,
       0},
      // d3 backward and unopposed (-23, -52); c4 supported, opposed and blocked (32, 8); e4
      // supported (43, 10) and passed; Black's c5 isolated but opposed (-5, -17).
      {"4k3/8/8/2p5/2P1P3/3P4/8/4K3 w - - 0 1", 57, -17, sq_bb(SQ_E4), 0, 2},
      // Two opposed isolated pawns blocking each other.
      {"4k3/8/8/3p4/3P4/8/8/4K3 w - - 0 1", 0, 0, 0, 0, 2},
  };
  for (const PawnCase& c : cases) {
    EvalPosition p(c.fen);
    PawnEntry e = fill(p);
    EXPECT_EQ(mg_value(e.score), c.mg) << c.fen;
    EXPECT_EQ(eg_value(e.score), c.eg) << c.fen;
    EXPECT_EQ(e.passedPawns[WHITE], c.passedWhite) << c.fen;
    EXPECT_EQ(e.passedPawns[BLACK], c.passedBlack) << c.fen;
    EXPECT_EQ(e.blockedCount, c.blocked) << c.fen;
    // The colour-mirrored structure gives the negated score.
    EvalPosition m(mirror_fen(c.fen));
    EXPECT_EQ(fill(m).score, -e.score) << c.fen;
  }
}

TEST(Pawns, PassedByLeverAndBlocked) {
  // e5 against a black pawn on d6 only: stoppers = lever, so passed.
  EvalPosition a("4k3/8/3p4/4P3/8/8/8/4K3 w - - 0 1");
  EXPECT_TRUE(fill(a).passedPawns[WHITE] & sq_bb(SQ_E5));
  // e5 against d7: stoppers = leverPush, no phalanx to match it: not passed.
  EvalPosition b("4k3/3p4/8/4P3/8/8/8/4K3 w - - 0 1");
  EXPECT_FALSE(fill(b).passedPawns[WHITE] & sq_bb(SQ_E5));
  // With a phalanx partner on f5 it counts as passed.
  EvalPosition c("4k3/3p4/8/4PP2/8/8/8/4K3 w - - 0 1");
  EXPECT_TRUE(fill(c).passedPawns[WHITE] & sq_bb(SQ_E5));
  // Blocked on the fifth with a supporter whose push square is free: passed.
  EvalPosition d("4k3/8/4p3/4P3/3P4/8/8/4K3 w - - 0 1");
  PawnEntry ed = fill(d);
  EXPECT_TRUE(ed.passedPawns[WHITE] & sq_bb(SQ_E5));
  EXPECT_EQ(ed.blockedCount, 2);
}

TEST(Pawns, KingShelter) {
  EvalPosition p("4k3/8/8/8/8/8/5PPP/6K1 w - - 0 1");
  PawnEntry e = fill(p);
  EXPECT_EQ(do_king_safety_white(&e, p.get(), SQ_G1), make_score(97, -11));
  EXPECT_EQ(e.kingSquare[WHITE], SQ_G1);
  EXPECT_EQ(e.castling[WHITE], 0);
  // The mirrored set-up for Black gives the same.
  EvalPosition q("6k1/5ppp/8/8/8/8/8/4K3 b - - 0 1");
  PawnEntry eq = fill(q);
  EXPECT_EQ(do_king_safety_black(&eq, q.get(), SQ_G8), make_score(97, -11));
}

TEST(Pawns, ShelterUsesCastlingSquares) {
  // King on e1 with the right to castle short: the g1 shelter is better and is taken.
  EvalPosition p("4k3/8/8/8/8/8/5PPP/4K2R w K - 0 1");
  PawnEntry e = fill(p);
  Score withRight = do_king_safety_white(&e, p.get(), SQ_E1);
  EXPECT_EQ(e.castling[WHITE], WHITE_OO);
  EvalPosition q("4k3/8/8/8/8/8/5PPP/4K2R w - - 0 1");
  PawnEntry eq = fill(q);
  Score without = do_king_safety_white(&eq, q.get(), SQ_E1);
  EXPECT_GT(mg_value(withRight), mg_value(without));
  EXPECT_EQ(eg_value(withRight), eg_value(without));
}

TEST(Pawns, PawnDistanceIsCappedAtSix) {
  // No pawns and a pawn seven squares away both count 6: 16 * 6 = 96 off the end game.
  EvalPosition none("4k3/8/8/8/8/8/8/K7 w - - 0 1");
  EvalPosition far("4k3/7P/8/8/8/8/8/K7 w - - 0 1");
  PawnEntry a = fill(none), b = fill(far);
  EXPECT_EQ(eg_value(do_king_safety_white(&a, none.get(), SQ_A1)), 5 - 96);
  EXPECT_EQ(eg_value(do_king_safety_white(&b, far.get(), SQ_A1)), 5 - 96);
}

TEST(Pawns, ShelterCacheFollowsKingAndCastling) {
  EvalPosition p("r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1");
  PawnEntry* e = pawn_probe(p.get());
  Score s = king_safety(e, p.get(), WHITE);
  EXPECT_EQ(e->kingSquare[WHITE], SQ_E1);
  e->shelter[WHITE] = make_score(12345, 0);  // a cached value is used while it is valid
  EXPECT_EQ(king_safety(e, p.get(), WHITE), make_score(12345, 0));
  // The same pawns with other castling rights: recomputed, pawn terms untouched.
  Score pawnScore = e->score;
  p.set("r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w Qkq - 0 1");
  EXPECT_EQ(pawn_probe(p.get()), e);
  EXPECT_NE(king_safety(e, p.get(), WHITE), make_score(12345, 0));
  EXPECT_EQ(e->score, pawnScore);
  (void)s;
}

TEST(Pawns, TableEntriesEqualFreshComputation) {
  EvalPosition p;
  for (const std::string& fen : bench_fens()) {
    p.set(fen);
    PawnEntry* e = pawn_probe(p.get());
    PawnEntry fresh = fill(p);
    EXPECT_EQ(e->score, fresh.score) << fen;
    for (Color c : {WHITE, BLACK}) {
      EXPECT_EQ(e->passedPawns[c], fresh.passedPawns[c]) << fen;
      EXPECT_EQ(e->pawnAttacks[c], fresh.pawnAttacks[c]) << fen;
      EXPECT_EQ(e->attackSpan[c], fresh.attackSpan[c]) << fen;
      EXPECT_EQ(e->semiOpenFiles[c], fresh.semiOpenFiles[c]) << fen;
      EXPECT_EQ(e->pawnsOnColor[c][0], fresh.pawnsOnColor[c][0]) << fen;
      EXPECT_EQ(e->pawnsOnColor[c][1], fresh.pawnsOnColor[c][1]) << fen;
      EXPECT_EQ(king_safety(e, p.get(), c),
                c == WHITE ? do_king_safety_white(&fresh, p.get(), king_square(p.get(), c))
                           : do_king_safety_black(&fresh, p.get(), king_square(p.get(), c)));
    }
    EXPECT_EQ(e->blockedCount, fresh.blockedCount) << fen;
    EXPECT_EQ(e->passedCount, fresh.passedCount) << fen;
    EXPECT_EQ(e->openFileCount, fresh.openFileCount) << fen;
    EXPECT_EQ(pawn_structure_score(p.get(), WHITE) - pawn_structure_score(p.get(), BLACK),
              e->score);
  }
}

}  // namespace
