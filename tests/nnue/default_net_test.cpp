// The constructed network (nnue_make_net default) follows material and piece-square values for
// the side to move.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "board/psqt.h"
#include "nnue_support.h"

namespace {

// The same position with colours exchanged and the board flipped top to bottom.
std::string mirror_fen(const std::string& fen) {
  std::istringstream in(fen);
  std::string board, side, castling, ep, rest;
  in >> board >> side >> castling >> ep;
  std::getline(in, rest);
  std::vector<std::string> ranks;
  std::stringstream bs(board);
  for (std::string r; std::getline(bs, r, '/');) ranks.push_back(r);
  std::reverse(ranks.begin(), ranks.end());
  std::string out;
  for (size_t i = 0; i < ranks.size(); i++) out += (i ? "/" : "") + ranks[i];
  auto swap_case = [](std::string s) {
    for (char& c : s)
      c = char(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
    return s;
  };
  out = swap_case(out);
  std::string cr = castling == "-" ? "-" : swap_case(castling);
  std::string e = ep == "-" ? "-" : std::string{ep[0], char('1' + '8' - ep[1])};
  return out + " " + (side == "w" ? "b" : "w") + " " + cr + " " + e + rest;
}

int default_value(const std::string& fen) {
  TestPosition tp(fen);
  tp->st->accumulator.computed = 0;
  return nnue_evaluate(tp.get());
}

struct DefaultNetTest : ::testing::Test {
  NetGuard guard;
  void SetUp() override { use_test_net(default_test_net()); }
};

const char* const Positions[] = {
    StartFEN,
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "4k3/8/8/8/8/8/PPPPPPPP/4K3 b - - 0 1",
};

TEST_F(DefaultNetTest, StartPositionIsLevel) {
  EXPECT_EQ(default_value(StartFEN), 0);
  EXPECT_EQ(default_value("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"), 0);
}

TEST_F(DefaultNetTest, MirroredColoursGiveTheSameValue) {
  for (const char* fen : Positions) {
    std::string m = mirror_fen(fen);
    EXPECT_EQ(default_value(fen), default_value(m)) << fen << " / " << m;
  }
}

// Removing a piece of the side not to move raises the value, of the side to move lowers it.
TEST_F(DefaultNetTest, MoreMaterialIsBetter) {
  struct Case {
    const char* fen;
    const char* fewer;  // the same with one of Black's pieces gone
  };
  const Case Cases[] = {
      {StartFEN, "rnbqkb1r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
      {StartFEN, "rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
      {StartFEN, "rnbqkbnr/ppp1pppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
      {"4k3/pppp4/8/8/8/8/PPPP4/4K3 w - - 0 1", "4k3/ppp5/8/8/8/8/PPPP4/4K3 w - - 0 1"},
  };
  for (const Case& c : Cases) {
    int base = default_value(c.fen);
    int up = default_value(c.fewer);
    EXPECT_GT(up, base) << c.fewer;
    // With Black to move the same material difference counts against the side to move.
    std::string black = std::string(c.fewer);
    black[black.find(" w ") + 1] = 'b';
    EXPECT_LT(default_value(black), 0) << black;
  }
  // A queen is worth more than a knight, a knight more than a pawn.
  int q = default_value("rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  int n = default_value("rnbqkb1r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  int p = default_value("rnbqkbnr/ppp1pppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  EXPECT_GT(q, n);
  EXPECT_GT(n, p);
  EXPECT_GT(p, 0);
}

// The value is 51/16 of the difference of the pieces' units, saturating at 2032 units.
TEST_F(DefaultNetTest, ValueIsTheScaledDifferenceOfUnits) {
  for (const char* fen : Positions) {
    TestPosition tp(fen);
    Color us = tp->sideToMove;
    int d = 0;
    for (Square s = 0; s < 64; s++) {
      Piece pc = piece_on(tp.get(), s);
      if (pc == NO_PIECE || type_of(pc) == KING) continue;
      Color c = color_of(pc);
      int u = net_default_unit(type_of(pc), c == WHITE ? s : s ^ 63);
      d += c == us ? u : -u;
    }
    d = std::clamp(d, -2032, 2032);
    EXPECT_EQ(default_value(fen), NET_DEFAULT_OUTPUT_WEIGHT * d / 16) << fen;
  }
  // Material alone decides: a pawn is worth about its average of the two phase values.
  int pawnUnits = net_default_unit(PAWN, SQ_E2);
  EXPECT_NEAR(pawnUnits * 4, (PawnValueMg + PawnValueEg) / 2, 40);
}

}  // namespace
