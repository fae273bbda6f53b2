#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "board/position.h"
#include "movegen/movegen.h"
#include "support/test_position.h"

namespace {

struct LegalCase {
  const char* fen;
  const char* move;
  bool chess960;
  bool legal;
};

TEST(Legality, PseudoLegalMovesThatExposeTheKing) {
  const LegalCase cases[] = {
      // En passant leaving both pawns off the rank between the king and a rook.
      {"8/8/8/K2pP2r/8/8/8/7k w - d6 0 1", "e5d6", false, false},
      {"8/8/8/K2pP3/8/8/8/7k w - d6 0 1", "e5d6", false, true},
      // Castling through an attacked square.
      {"4k3/8/8/8/8/8/5r2/4K2R w K - 0 1", "e1g1", false, false},
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", false, true},
      // Chess960: an enemy rook on the back rank screened by the castling rook.
      {"4k3/8/8/8/8/8/8/rRK5 w B - 0 1", "c1b1", true, false},
      {"4k3/8/8/8/8/8/8/1RK5 w B - 0 1", "c1b1", true, true},
      // A pinned knight cannot move; a pinned rook may move along the line and take.
      {"4r1k1/8/8/8/8/8/4N3/4K3 w - - 0 1", "e2c3", false, false},
      {"4r1k1/8/8/8/8/8/4R3/4K3 w - - 0 1", "e2e5", false, true},
      {"4r1k1/8/8/8/8/8/4R3/4K3 w - - 0 1", "e2e8", false, true},
      {"4r1k1/8/8/8/8/8/4R3/4K3 w - - 0 1", "e2d2", false, false},
      // King stepping into an attack.
      {"4k3/8/8/8/8/8/3r4/4K3 w - - 0 1", "e1e2", false, false},
      {"4k3/8/8/8/8/8/3r4/4K3 w - - 0 1", "e1d2", false, true},
  };
  for (const LegalCase& c : cases) {
    TestPosition tp(c.fen, c.chess960);
    Move m = find_move_text(tp.get(), c.move, true);
    ASSERT_NE(m, MOVE_NONE) << c.fen << " " << c.move;
    EXPECT_EQ(is_legal(tp.get(), m), c.legal) << c.fen << " " << c.move;
    EXPECT_EQ(find_move_text(tp.get(), c.move) != MOVE_NONE, c.legal) << c.fen;
  }
}

TEST(Legality, IsPseudoLegalRejects) {
  TestPosition start;
  EXPECT_FALSE(is_pseudo_legal(start.get(), MOVE_NONE));
  EXPECT_FALSE(is_pseudo_legal(start.get(), MOVE_NULL));
  EXPECT_FALSE(is_pseudo_legal(start.get(), make_move(SQ_E4, SQ_E5)));  // empty square
  EXPECT_FALSE(is_pseudo_legal(start.get(), make_move(SQ_E7, SQ_E5)));  // enemy piece
  EXPECT_FALSE(is_pseudo_legal(start.get(), make_move(SQ_B1, SQ_D2)));  // own piece on to
  EXPECT_TRUE(is_pseudo_legal(start.get(), make_move(SQ_E2, SQ_E4)));
  TestPosition blocked("4k3/8/8/8/8/4n3/4P3/4K3 w - - 0 1");
  EXPECT_FALSE(is_pseudo_legal(blocked.get(), make_move(SQ_E2, SQ_E4)));  // through a piece
  TestPosition seventh("4k3/P7/8/8/8/8/8/4K3 w - - 0 1");
  EXPECT_FALSE(is_pseudo_legal(seventh.get(), make_move(SQ_A7, SQ_A8)));  // unmarked promotion
  EXPECT_TRUE(is_pseudo_legal(seventh.get(), make_promotion(SQ_A7, SQ_A8, QUEEN)));
  EXPECT_FALSE(is_pseudo_legal(start.get(), make_promotion(SQ_E2, SQ_E3, QUEEN)));
  TestPosition check("r3k3/8/8/8/8/8/8/R3K2r w Q - 0 1");
  EXPECT_FALSE(is_pseudo_legal(check.get(), make_special(CASTLING, SQ_E1, SQ_A1)));
  EXPECT_FALSE(is_pseudo_legal(check.get(), make_move(SQ_A1, SQ_A7)));  // not an evasion
  EXPECT_TRUE(is_pseudo_legal(check.get(), make_move(SQ_E1, SQ_E2)));
}

// For every 16-bit encoding of a move: pseudo-legal and legal exactly when the legal generator has it.
TEST(Legality, PseudoLegalAndLegalAgreeWithTheGenerator) {
  const char* fens[] = {
      StartFEN,
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
      "8/8/8/K2pP2r/8/8/8/7k w - d6 0 1",
      "4k3/8/8/2Pp4/8/8/8/4K3 w - d6 0 1",
      "4k3/8/8/8/3pP3/8/8/3QK3 b - e3 0 1",  // the double push gives no check
      "8/8/8/3k4/4pP2/8/8/4K3 b - f3 0 1",   // the double push gives check
      "rnbqkbnr/ppp2ppp/8/3pp3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 0 3",
      "4k3/8/8/8/8/8/2n5/R3K2R w KQ - 0 1",  // double-purpose knight check
      "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
      "4k3/8/8/8/8/8/1p6/4K3 b - - 0 1",  // no en-passant square, a pawn attacking a1
  };
  for (const char* fen : fens) {
    TestPosition tp(fen);
    ScoredMove list[MAX_MOVES];
    ScoredMove* end = generate_legal(tp.get(), list);
    std::set<Move> legal;
    for (ScoredMove* m = list; m < end; m++) legal.insert(m->move);
    EXPECT_EQ(legal.size(), size_t(end - list)) << fen;
    for (uint32_t m = 0; m < 65536; m++) {
      // Promotion bits on a move of another type are no encoding the engine writes.
      if (type_of_move(m) != PROMOTION && (m & 0x3000)) continue;
      bool ok = is_pseudo_legal(tp.get(), m) && is_legal(tp.get(), m);
      ASSERT_EQ(ok, legal.count(m) == 1) << fen << " move " << m;
    }
  }
}

struct CheckCase {
  const char* fen;
  const char* move;
  bool check;
};

TEST(Legality, GivesCheck) {
  const CheckCase cases[] = {
      {"3k4/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8n", false},
      {"2k5/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8n", false},
      {"8/1P1k4/8/8/8/8/8/4K3 w - - 0 1", "b7b8n", true},  // the knight forks from b8
      {"8/1P6/3k4/8/8/8/8/4K3 w - - 0 1", "b7b8q", true},
      {"4k3/8/8/8/8/8/4N3/4R1K1 w - - 0 1", "e2c3", true},   // discovered check
      {"4k3/8/8/8/4P3/8/8/4R1K1 w - - 0 1", "e4e5", false},  // moving along the line
      {"8/8/8/K2pP2k/8/8/8/8 w - d6 0 1", "e5d6", false},
      {"8/8/8/R2pP2k/8/8/8/K7 w - d6 0 1", "e5d6", true},  // en passant opens the rank
      {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", true},    // the rook lands on the f-file
      {"6k1/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", false},
  };
  for (const CheckCase& c : cases) {
    TestPosition tp(c.fen);
    Move m = find_move_text(tp.get(), c.move);
    ASSERT_NE(m, MOVE_NONE) << c.fen << " " << c.move;
    EXPECT_EQ(gives_check(tp.get(), tp->st, m), c.check) << c.fen << " " << c.move;
    EXPECT_EQ(gives_check_special(tp.get(), tp->st, m), c.check) << c.fen << " " << c.move;
    do_move(tp.get(), m, true);
    EXPECT_EQ(checkers(tp.get()) != 0, c.check) << c.fen << " " << c.move;
  }
}

struct SeeCase {
  const char* fen;
  const char* move;
  Value threshold;
  bool result;
};

TEST(Legality, StaticExchange) {
  const SeeCase cases[] = {
      {"4k3/8/2p5/3n4/4P3/8/8/4K3 w - - 0 1", "e4d5", 0, true},   // PxN, defended by a pawn
      {"4k3/8/2p5/3p4/8/8/3Q4/4K3 w - - 0 1", "d2d5", 0, false},  // QxP, defended by a pawn
      {"4k3/8/8/3p4/8/8/3Q4/4K3 w - - 0 1", "d2d5", 0, true},     // undefended
      {"4k3/8/8/3p4/8/8/3Q4/4K3 w - - 0 1", "d2d5", 127, false},  // wins only a pawn
      {"4k3/8/8/3r4/8/8/3R4/3RK3 w - - 0 1", "d2d5", 0, true},    // rook x rook, x-ray behind
      {"3rk3/8/8/3r4/8/8/3R4/4K3 w - - 0 1", "d2d5", 1, false},   // even trade at best
      // NxN defended by a pawn: the exchange is even, which meets a threshold of 0.
      {"4k3/8/3p4/4n3/8/5N2/8/4K3 w - - 0 1", "f3e5", 0, true},
      {"4k3/8/3p4/4n3/8/5N2/8/4K3 w - - 0 1", "f3e5", 1, false},
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8q", 1, false},  // not a normal move
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8q", 0, true},
  };
  for (const SeeCase& c : cases) {
    TestPosition tp(c.fen);
    Move m = find_move_text(tp.get(), c.move);
    ASSERT_NE(m, MOVE_NONE) << c.fen << " " << c.move;
    EXPECT_EQ(see_test(tp.get(), m, c.threshold), c.result) << c.fen << " " << c.move;
  }
}

}  // namespace
