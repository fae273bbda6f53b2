// The Polyglot key against the published test positions.
#include "book_support.h"

using namespace booktest;

TEST(BookKey, RandomTableEnds) {
  EXPECT_EQ(PG[0], 0x9D39247E33776D41ULL);
  EXPECT_EQ(PG[768], 0x31D71DCE64B2C310ULL);  // white short castling
  EXPECT_EQ(PG[772], 0x70CC73D90BC26E24ULL);  // en passant on the a-file
  EXPECT_EQ(PG[780], 0xF8D626AAAF278509ULL);  // white to move
}

struct KeyCase {
  const char* moves;
  Key key;
};

// Published keys of the Polyglot format description, reached from the initial position.
// They cover en passant counted only when it can be taken, lost castling rights and a king
// that has moved.
TEST(BookKey, PublishedPositions) {
  const KeyCase cases[] = {
      {"", 0x463B96181691FC9CULL},
      {"e2e4", 0x823C9B50FD114196ULL},
      {"e2e4 d7d5", 0x0756B94461C50FB0ULL},
      {"e2e4 d7d5 e4e5", 0x662FAFB965DB29D4ULL},
      {"e2e4 d7d5 e4e5 f7f5", 0x22A48B5A8E47FF78ULL},
      {"e2e4 d7d5 e4e5 f7f5 e1e2", 0x652A607CA3F242C1ULL},
      {"e2e4 d7d5 e4e5 f7f5 e1e2 e8f7", 0x00FDD303C946BDD9ULL},
      {"a2a4 b7b5 h2h4 b5b4 c2c4", 0x3C8123EA7B067637ULL},
      {"a2a4 b7b5 h2h4 b5b4 c2c4 b4c3 a1a3", 0x5C3F9B829B279560ULL},
  };
  for (const KeyCase& c : cases) {
    auto g = make_game(StartFEN);
    play(g.get(), c.moves);
    EXPECT_EQ(pb_key(&g->pos), c.key) << "after \"" << c.moves << "\"";
  }
}

TEST(BookKey, FromFenWithoutCapturableEnPassant) {
  // The e3 square of the FEN is dropped: no black pawn can take on it.
  auto g = make_game("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
  EXPECT_EQ(pb_key(&g->pos), 0x823C9B50FD114196ULL);
}
