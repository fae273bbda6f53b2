// The KPK bitbase against an independent solution of the ending by plain game-tree rules, and
// against positions whose result is known from endgame theory.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "board/bitboard.h"
#include "eval/bitbase.h"

namespace {

// An independent solver over the whole board (all eight pawn files) with the real rules of
// promotion: the new queen, or a rook when the queen stalemates, must survive the reply.
class KPKSolver {
 public:
  enum : uint8_t { UNKNOWN, DRAW, WIN };

  KPKSolver() : result_(2 * 64 * 64 * 64, UNKNOWN) {
    bool changed = true;
    while (changed) {
      changed = false;
      for (int stm = 0; stm < 2; stm++)
        for (Square p = SQ_A2; p <= SQ_H7; p++)
          for (Square wk = 0; wk < 64; wk++)
            for (Square bk = 0; bk < 64; bk++) {
              if (!legal(stm, wk, bk, p) || at(stm, wk, bk, p) != UNKNOWN) continue;
              uint8_t r = stm == WHITE ? white_to_move(wk, bk, p) : black_to_move(wk, bk, p);
              if (r != UNKNOWN) {
                at(stm, wk, bk, p) = r;
                changed = true;
              }
            }
    }
  }

  static bool legal(int stm, Square wk, Square bk, Square p) {
    if (wk == bk || wk == p || bk == p || distance(wk, bk) <= 1) return false;
    return stm == BLACK || !(PawnAttacks[WHITE][p] & sq_bb(bk));  // Black not left in check
  }

  bool white_wins(int stm, Square wk, Square bk, Square p) const {
    return result_[index(stm, wk, bk, p)] == WIN;
  }

 private:
  std::vector<uint8_t> result_;

  static size_t index(int stm, Square wk, Square bk, Square p) {
    return ((size_t(stm) * 64 + size_t(p)) * 64 + size_t(wk)) * 64 + size_t(bk);
  }
  uint8_t& at(int stm, Square wk, Square bk, Square p) { return result_[index(stm, wk, bk, p)]; }

  // Outcome of promoting on q with Black to move: WIN when the piece survives and Black is not
  // stalemated (or is mated), else DRAW.
  static uint8_t promotion(Square wk, Square bk, Square q, PieceType pt) {
    if (distance(bk, q) == 1 && distance(wk, q) != 1) return DRAW;  // the piece is taken
    Bitboard occ = sq_bb(wk) | sq_bb(q);
    bool anyMove = false;
    for (Bitboard b = PseudoAttacks[KING][bk]; b;) {
      Square t = pop_lsb(&b);
      if (distance(t, wk) <= 1) continue;
      if (t != q && (attacks_bb(pt, q, occ) & sq_bb(t))) continue;
      if (t == q && distance(wk, q) == 1) continue;
      anyMove = true;
    }
    bool check = attacks_bb(pt, q, occ | sq_bb(bk)) & sq_bb(bk);
    return anyMove || check ? WIN : DRAW;
  }

  uint8_t white_to_move(Square wk, Square bk, Square p) {
    bool anyUnknown = false, anyMove = false;
    auto consider = [&](uint8_t r) {
      anyMove = true;
      if (r == UNKNOWN) anyUnknown = true;
      return r == WIN;
    };
    for (Bitboard b = PseudoAttacks[KING][wk]; b;) {
      Square t = pop_lsb(&b);
      if (t == p || distance(t, bk) <= 1) continue;
      if (consider(at(BLACK, t, bk, p))) return WIN;
    }
    Square s1 = p + 8;
    if (s1 != wk && s1 != bk) {
      if (rank_of(s1) == RANK_8) {
        uint8_t r = promotion(wk, bk, s1, QUEEN);
        if (r != WIN) r = promotion(wk, bk, s1, ROOK);
        if (consider(r)) return WIN;
      } else {
        if (consider(at(BLACK, wk, bk, s1))) return WIN;
        Square s2 = p + 16;
        if (rank_of(p) == RANK_2 && s2 != wk && s2 != bk && consider(at(BLACK, wk, bk, s2)))
          return WIN;
      }
    }
    if (!anyMove) return DRAW;  // stalemate
    return anyUnknown ? UNKNOWN : DRAW;
  }

  uint8_t black_to_move(Square wk, Square bk, Square p) {
    bool anyUnknown = false, anyMove = false;
    for (Bitboard b = PseudoAttacks[KING][bk]; b;) {
      Square t = pop_lsb(&b);
      if (distance(t, wk) <= 1 || (PawnAttacks[WHITE][p] & sq_bb(t))) continue;
      anyMove = true;
      if (t == p) return DRAW;  // bare kings
      uint8_t r = at(WHITE, wk, t, p);
      if (r == DRAW) return DRAW;
      if (r == UNKNOWN) anyUnknown = true;
    }
    if (!anyMove) return (PawnAttacks[WHITE][p] & sq_bb(bk)) ? WIN : DRAW;
    return anyUnknown ? UNKNOWN : WIN;
  }
};

TEST(KPKBitbase, AgreesWithIndependentSolverOnEveryPosition) {
  static const KPKSolver solver;
  int checked = 0, mismatches = 0, wins = 0;
  for (int stm = 0; stm < 2; stm++)
    for (Square p = SQ_A2; p <= SQ_H7; p++) {
      if (file_of(p) > FILE_D) continue;
      for (Square wk = 0; wk < 64; wk++)
        for (Square bk = 0; bk < 64; bk++) {
          int probe = bitbases_probe(wk, p, bk, Color(stm));
          if (!KPKSolver::legal(stm, wk, bk, p)) {
            EXPECT_EQ(probe, 0) << "impossible position reads as won";
            continue;
          }
          bool win = solver.white_wins(stm, wk, bk, p);
          checked++;
          wins += win;
          if (win != bool(probe) && ++mismatches <= 10)
            ADD_FAILURE() << "stm " << stm << " wk " << wk << " bk " << bk << " p " << p
                          << ": solver " << win << " bitbase " << probe;
        }
    }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(checked, 150000);
  EXPECT_GT(wins, checked / 2);
}

struct KnownKPK {
  Square wk, p, bk;
  Color stm;
  int won;
};

TEST(KPKBitbase, KnownPositions) {
  const KnownKPK cases[] = {
      {SQ_D6, SQ_D5, SQ_D8, BLACK, 1},  // king on the sixth ahead of its pawn
      {SQ_D6, SQ_D5, SQ_D8, WHITE, 1},
      {SQ_H1, SQ_A2, SQ_A8, WHITE, 0},  // the defender already holds the rook pawn's corner
      {SQ_A6, SQ_A5, SQ_A8, WHITE, 0},
      {SQ_A6, SQ_A5, SQ_A8, BLACK, 0},
      {SQ_A1, SQ_D7, SQ_H8, WHITE, 1},  // promotes at once
      {SQ_A1, SQ_D4, SQ_C5, BLACK, 0},  // the pawn is taken
      {SQ_H1, SQ_A4, SQ_H5, WHITE, 1},  // the king is outside the pawn's square
      {SQ_H1, SQ_A4, SQ_D5, BLACK, 0},  // inside the square, reaches the corner
  };
  for (const KnownKPK& c : cases)
    EXPECT_EQ(bitbases_probe(c.wk, c.p, c.bk, c.stm), c.won)
        << "wk " << c.wk << " p " << c.p << " bk " << c.bk << " stm " << c.stm;
}

TEST(KPKBitbase, AdjacentKingsNeverWin) {
  for (Square wk = 0; wk < 64; wk++)
    for (Bitboard b = PseudoAttacks[KING][wk]; b;) {
      Square bk = pop_lsb(&b);
      for (Square p : {SQ_A2, SQ_B5, SQ_C7, SQ_D4})
        for (Color stm : {WHITE, BLACK}) EXPECT_EQ(bitbases_probe(wk, p, bk, stm), 0);
    }
}

TEST(KPKBitbase, IndexLayout) {
  EXPECT_EQ(kpk_index(WHITE, SQ_A1, SQ_A1, SQ_A7), 0u);
  EXPECT_EQ(kpk_index(BLACK, SQ_H8, SQ_H8, SQ_D2), 63u | 63u << 6 | 1u << 12 | 3u << 13 | 5u << 15);
  EXPECT_EQ(kpk_index(BLACK, SQ_H8, SQ_H8, SQ_D2), unsigned(KPK_MAX_INDEX - 1));
}

}  // namespace
