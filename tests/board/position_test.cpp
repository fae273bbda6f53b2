#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "board/position.h"
#include "board/psqt.h"
#include "support/test_position.h"

namespace {

TEST(Position, InitialPositionKeysAndMaterial) {
  TestPosition tp;
  Key key = zob.castlingKeys[15], pawnKey = zob.noPawnsKey;
  for (Square s = 0; s < 64; s++) {
    Piece pc = piece_on(tp.get(), s);
    if (!pc) continue;
    key ^= zob.psqKeys[pc][s];
    if (type_of(pc) == PAWN) pawnKey ^= zob.psqKeys[pc][s];
  }
  EXPECT_EQ(tp->st->key, key);
  EXPECT_EQ(tp->st->pawnKey, pawnKey);
  EXPECT_EQ(tp->st->materialKey, 0x8E03122281222820ULL);
  EXPECT_EQ(tp->st->nonPawnMaterial, 0x206E206Eu);
  EXPECT_EQ(tp->st->psq, 0);
  EXPECT_EQ(tp.fen(), StartFEN);
  EXPECT_EQ(tp->gamePly, 0);
}

TEST(Position, ZobristDrawOrderIsReproducible) {
  uint64_t rng;
  prng_init(&rng, 1070372);
  EXPECT_EQ(zob.psqKeys[W_PAWN][0], prng_rand(&rng));
  for (int i = 1; i < 6 * 64; i++) prng_rand(&rng);
  EXPECT_EQ(zob.psqKeys[B_PAWN][0], prng_rand(&rng));
}

struct FenField {
  const char* fen;
  Square ep;  // 0 when the field is dropped
};

TEST(Position, EnPassantFieldKeptOnlyWhenCapturable) {
  // clang-format off
  const FenField cases[] = {
      {"4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1", SQ_E6},
      {"4k3/8/8/4pP2/8/8/8/4K3 w - e6 0 1", SQ_E6},
      {"4k3/8/8/4p3/8/8/8/4K3 w - e6 0 1", 0},      // no pawn beside
      {"4k3/8/8/3Pp3/8/8/8/4K3 w - e3 0 1", 0},     // wrong rank for the side
      {"4k3/8/8/3P4/8/8/8/4K3 w - e6 0 1", 0},      // no pawn that could have moved
      {"4k3/4p3/8/3Pp3/8/8/8/4K3 w - e6 0 1", 0},   // the pawn's start square is occupied
      {"4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", SQ_E3},
  };
  // clang-format on
  for (const FenField& c : cases) {
    TestPosition tp(c.fen);
    EXPECT_EQ(ep_square(tp.get()), c.ep) << c.fen;
  }
}

TEST(Position, Chess960CastlingLetters) {
  const char* fen = "4rkr1/8/8/8/8/8/8/4RKR1 w GEge - 0 1";
  TestPosition tp(fen, true);
  EXPECT_EQ(castling_rights(tp.get()), 15);
  EXPECT_EQ(tp->castlingRookSquare[WHITE_OO], SQ_G1);
  EXPECT_EQ(tp->castlingRookSquare[WHITE_OOO], SQ_E1);
  EXPECT_EQ(tp.fen(), fen);

  TestPosition h("rkr5/8/8/8/8/8/8/5RKR w HFhf - 0 1", true);
  // White: rook h1 right of the king (1), f1 left (2). Black rooks on a8/c8 are not on h/f.
  EXPECT_EQ(castling_rights(h.get()), WHITE_OO | WHITE_OOO);
  EXPECT_EQ(h->castlingRookSquare[WHITE_OO], SQ_H1);
  EXPECT_EQ(h->castlingRookSquare[WHITE_OOO], SQ_F1);
  EXPECT_EQ(h.fen(), "rkr5/8/8/8/8/8/8/5RKR w HF - 0 1");
}

TEST(Position, MoveNumberGivesGamePly) {
  EXPECT_EQ(TestPosition("4k3/8/8/8/8/8/8/4K3 b - - 0 1")->gamePly, 1);
  EXPECT_EQ(TestPosition("4k3/8/8/8/8/8/8/4K3 w - - 0 0")->gamePly, 0);
  EXPECT_EQ(TestPosition("4k3/8/8/8/8/8/8/4K3 w - -")->gamePly, 0);
  EXPECT_EQ(TestPosition("4k3/8/8/8/8/8/8/4K3 w - - 7 20")->gamePly, 38);
  EXPECT_EQ(TestPosition("4k3/8/8/8/8/8/8/4K3 w - - 7 20")->st->rule50, 7);
  // Move numbers up to the largest that the 16-bit ply count holds come back as given; larger
  // ones, however large, hold at it instead of wrapping around to a small number.
  const std::pair<const char*, int> numbers[] = {
      {"32767", 32767}, {"32768", 32768}, {"32769", 32768},   {"40000", 32768},
      {"65536", 32768}, {"65537", 32768}, {"1000001", 32768}, {"99999999999999999999", 32768},
  };
  for (const auto& [text, number] : numbers)
    for (const char* side : {"w", "b"}) {
      TestPosition tp(std::string("4k3/8/8/8/8/8/8/4K3 ") + side + " - - 0 " + text);
      EXPECT_EQ(tp->gamePly, 2 * number - 2 + (*side == 'b')) << text << side;
      EXPECT_EQ(tp.fen(),
                std::string("4k3/8/8/8/8/8/8/4K3 ") + side + " - - 0 " + std::to_string(number))
          << text;
    }
  // The halfmove clock holds at 200 instead of wrapping: a count of 100 or more stays a
  // fifty-move draw.
  const std::pair<const char*, int> clocks[] = {
      {"99", 99},   {"100", 100},   {"199", 199},   {"200", 200},     {"255", 200},
      {"256", 200}, {"65536", 200}, {"65736", 200}, {"1000001", 200}, {"99999999999999999999", 200},
  };
  for (const auto& [text, rule50] : clocks)
    EXPECT_EQ(TestPosition(std::string("4k3/8/8/8/8/8/8/4K3 w - - ") + text + " 1")->st->rule50,
              rule50)
        << text;
}

TEST(Position, PinsAndDiscoveredCheckCandidates) {
  // White bishop e2 pinned by the rook e8; the black knight d2 stands alone between the
  // bishop a5 and the white king e1.
  TestPosition tp("4r1k1/8/8/b7/8/8/3nB3/4K3 w - - 0 1");
  PlyRecord* st = tp->st;
  EXPECT_TRUE(st->blockersForKing[WHITE] & sq_bb(SQ_E2));
  EXPECT_TRUE(st->blockersForKing[WHITE] & sq_bb(SQ_D2));
  EXPECT_EQ(st->pinnersForKing[WHITE], sq_bb(SQ_E8));
}

TEST(Position, FenRoundTrips) {
  const char* fens[] = {
      StartFEN,
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 11",
      "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
      "5rk1/q6p/2p3bR/1pPp1rP1/1P1Pp3/P3B1Q1/1K3P2/R7 w - - 93 90",
  };
  for (const char* fen : fens) EXPECT_EQ(TestPosition(fen).fen(), fen);
  const char* fen960 = "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9";
  EXPECT_EQ(TestPosition(fen960, true).fen(), fen960);
}

struct Problem {
  const char* fen;
  bool refused;
};

TEST(Position, ProblemPositionsAreRecognised) {
  const Problem cases[] = {
      {StartFEN, false},
      {"4k3/8/8/8/8/8/8/8 w - - 0 1", true},                // no white king
      {"4k3/8/8/8/8/8/8/3KK3 w - - 0 1", true},             // two white kings
      {"4k3/8/8/8/8/8/8/P3K3 w - - 0 1", true},             // pawn on the first rank
      {"P3k3/8/8/8/8/8/8/4K3 w - - 0 1", true},             // pawn on the last rank
      {"4k3/8/8/8/8/8/8/4K2r w - - 0 1", false},            // side to move in check
      {"4k2R/8/8/8/8/8/8/4K3 w - - 0 1", true},             // side not to move in check
      {"QQQQkQQQ/QQQQQQQQ/8/8/8/8/8/4K3 w - - 0 1", true},  // too many white pieces
      {"4k3/8/8/8/8/8/PPPPPPPP/PPPPK3 w - - 0 1", true},    // pawns on rank 1 and 9 pawns
      {"k7/8/8/8/8/8/NNNNNNNN/NNN1K3 w - - 0 1", true},     // eleven knights
      {"4k3/8/8/8/8/8/PPPPPPP1/QQ2K3 w - - 0 1", false},    // one pawn promoted
      {"4k3/8/8/8/8/8/PPPPPPP1/QQQ1K3 w - - 0 1", true},    // two promotions, one pawn missing
      {"4k3/8/8/8/8/8/8/QQQQKQQQ w - - 0 1", false},        // seven queens from promotions
      {"4k3/8/8/8/8/8/8/NNNNKBBB w - - 0 1", false},        // three and four of a kind
      {"4k3/8/5N2/8/8/8/8/4RK2 b - - 0 1", false},          // double check (Ne4-f6 discovers)
      {"4k3/8/5N2/8/B7/8/8/4RK2 b - - 0 1", true},          // three checkers
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 extra words", false},
  };
  for (const Problem& c : cases) {
    TestPosition tp(c.fen);
    EXPECT_EQ(pos_problem(tp.get()) != nullptr, c.refused) << c.fen;
  }
}

// Malformed or hostile FEN text never writes outside the position's tables: run under the
// address sanitizer this catches any stray write; here the invariants of the lists are checked.
TEST(Position, MalformedFenTextKeepsTablesConsistent) {
  std::mt19937 rng(12345);
  const std::string alphabet = "pnbrqkPNBRQK12345678/ -wKQkqabcdefgh9x0\t";
  TestPosition tp;
  for (int i = 0; i < 20000; i++) {
    std::string fen;
    int len = int(rng() % 120);
    for (int j = 0; j < len; j++) fen += alphabet[rng() % alphabet.size()];
    if (i % 3 == 0) fen = std::string(200, '8') + fen;  // runs far past the board
    if (i % 5 == 0) fen = "QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ/" + fen;
    tp.set(fen);
    Pos* pos = tp.get();
    for (Piece pc = 0; pc < 16; pc++) {
      ASSERT_GE(pos->pieceCount[pc], 16 * pc);
      ASSERT_LE(piece_count(pos, pc), 16);
    }
    ASSERT_EQ(popcount(pieces(pos)), [&] {
      int n = 0;
      for (Square s = 0; s < 64; s++) n += piece_on(pos, s) != NO_PIECE;
      return n;
    }());
  }
}

}  // namespace
