/*
 * Plays moves on test positions and checks what do_move, undo_move and the null-move pair leave in
 * the ply record. The main test walks random games and, after each move, rebuilds the position
 * from its own FEN and compares the two records field by field. It then undoes the game in reverse
 * and expects the starting state. The smaller tests pin single results: the changed-piece list,
 * the en passant square, castling rights and predicted keys.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "board/notation.h"
#include "board/position.h"
#include "movegen/movegen.h"
#include "support/game_starts.h"
#include "support/test_position.h"

namespace {

// The piece squares of every block as sets: make and unmake may reorder a block.
std::vector<Bitboard> block_sets(const Pos* pos) {
  std::vector<Bitboard> sets(16);
  for (Piece pc = 0; pc < 16; pc++)
    for (const uint8_t* s = piece_list(pos, pc); *s != SQ_NONE; s++) sets[pc] |= sq_bb(*s);
  return sets;
}

// The FEN round trip makes the reference: whatever make carried along must equal what set-up
// computes from the board alone.
void expect_matches_fresh_setup(Pos* pos, const std::string& context) {
  char fen[128];
  pos_fen(pos, fen);
  TestPosition fresh(fen, pos->chess960);
  const PlyRecord* a = pos->st;
  const PlyRecord* b = fresh->st;
  ASSERT_EQ(a->key, b->key) << context << " " << fen;
  ASSERT_EQ(a->pawnKey, b->pawnKey) << context;
  ASSERT_EQ(a->materialKey, b->materialKey) << context;
  ASSERT_EQ(a->psq, b->psq) << context;
  ASSERT_EQ(a->nonPawnMaterial, b->nonPawnMaterial) << context;
  ASSERT_EQ(a->checkersBB, b->checkersBB) << context;
  ASSERT_EQ(a->castlingRights, b->castlingRights) << context;
  ASSERT_EQ(std::memcmp(a->blockersForKing, b->blockersForKing, sizeof(a->blockersForKing)), 0);
  ASSERT_EQ(std::memcmp(a->pinnersForKing, b->pinnersForKing, sizeof(a->pinnersForKing)), 0);
  ASSERT_EQ(std::memcmp(a->checkSquares, b->checkSquares, sizeof(a->checkSquares)), 0);
  ASSERT_EQ(a->ksq, b->ksq);
  // The sets compared below ignore order, so this loop checks the index itself: each occupied
  // square must be found at its own slot in pieceList.
  for (Square s = 0; s < 64; s++) {
    if (!is_empty(pos, s)) {
      ASSERT_EQ(pos->pieceList[pos->pieceIndex[s]], s) << context;
    }
  }
  ASSERT_EQ(block_sets(pos), block_sets(fresh.get())) << context;
}

// Random games from positions rich in special moves: after every move the incremental state
// equals a set-up from scratch, and after undoing everything the start position is back.
TEST(MakeMove, IncrementalStateMatchesFreshSetupAlongRandomGames) {
  std::mt19937 rng(2024);
  for (const GameStart& start : SpecialMoveStarts) {
    for (int game = 0; game < 30; game++) {
      TestPosition tp(start.fen, start.chess960);
      Pos* pos = tp.get();
      std::string startFen = tp.fen();
      auto startSets = block_sets(pos);
      std::vector<Move> played;
      for (int ply = 0; ply < 80; ply++) {
        // Move lists lie end to end in one buffer: each ply writes where the previous record's
        // list stopped, so endMoves must be stored before do_move advances st.
        ScoredMove* list = pos->st[-1].endMoves;
        ScoredMove* end = generate_legal(pos, list);
        if (end == list) break;
        pos->st->endMoves = end;
        Move m = list[rng() % (end - list)].move;
        char buf[8];
        do_move(pos, m, gives_check(pos, pos->st, m));
        played.push_back(m);
        expect_matches_fresh_setup(pos,
                                   std::string(start.fen) + " after " + uci_move(buf, m, true));
        // A failed ASSERT returns only from the helper, so the game has to be stopped here.
        if (::testing::Test::HasFatalFailure()) return;
      }
      for (auto it = played.rbegin(); it != played.rend(); ++it) undo_move(pos, *it);
      EXPECT_EQ(tp.fen(), startFen);
      EXPECT_EQ(block_sets(pos), startSets);
      EXPECT_EQ(pos->st, tp.stack.get() + 100);
    }
  }
}

struct DirtyCase {
  const char* fen;
  const char* move;
  int dirtyNum;
};

// Matches the text against the legal moves as uci_move prints them; MOVE_NONE means no legal move
// reads that way.
Move find_move(Pos* pos, const char* text) {
  ScoredMove list[MAX_MOVES];
  ScoredMove* end = generate_legal(pos, list);
  char buf[8];
  for (ScoredMove* m = list; m < end; m++)
    if (std::strcmp(uci_move(buf, m->move, pos->chess960), text) == 0) return m->move;
  return MOVE_NONE;
}

TEST(MakeMove, ChangedPieceRecord) {
  // Each count is the number of pieces touched: a7b8n takes off the pawn, takes off the captured
  // knight and adds the new knight, giving 3.
  const DirtyCase cases[] = {
      {StartFEN, "g1f3", 1},
      {"4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", "e4d5", 2},
      {"r3k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", 2},
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8q", 2},
      {"1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7b8n", 3},
      {"4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1", "d5e6", 2},
  };
  for (const DirtyCase& c : cases) {
    TestPosition tp(c.fen);
    Move m = find_move(tp.get(), c.move);
    ASSERT_NE(m, MOVE_NONE) << c.move;
    do_move(tp.get(), m, gives_check(tp.get(), tp->st, m));
    const DirtyPiece& dp = tp->st->dirtyPiece;
    EXPECT_EQ(dp.dirtyNum, c.dirtyNum) << c.move;
    EXPECT_EQ(dp.from[0], from_sq(m)) << c.move;
    EXPECT_EQ(tp->st->accumulator.computed, 0);
  }
  // Castling records the king with its real destination; promotion removes the pawn.
  TestPosition castle("r3k3/8/8/8/8/8/8/4K2R w K - 0 1");
  Move m = find_move(castle.get(), "e1g1");
  // Passing false is correct, as the rook on f1 does not attack e8.
  do_move(castle.get(), m, false);
  EXPECT_EQ(castle->st->dirtyPiece.to[0], SQ_G1);
  EXPECT_EQ(castle->st->dirtyPiece.from[1], SQ_H1);
  EXPECT_EQ(castle->st->dirtyPiece.to[1], SQ_F1);
}

TEST(MakeMove, EnPassantSquareOnlyWhenCapturable) {
  TestPosition a("4k3/8/8/8/3p4/8/4P3/4K3 w - - 0 1");
  Move m = find_move(a.get(), "e2e4");
  do_move(a.get(), m, false);
  // The black pawn on d4 can take on e3, so the square is kept; without such a pawn, below, it
  // stays 0.
  EXPECT_EQ(ep_square(a.get()), SQ_E3);
  TestPosition b("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
  m = find_move(b.get(), "e2e4");
  do_move(b.get(), m, false);
  EXPECT_EQ(ep_square(b.get()), 0);
}

TEST(MakeMove, CastlingRightsLostExactly) {
  struct Case {
    const char* move;
    int rights;
  } cases[] = {{"h1h2", 14}, {"a1a2", 13}, {"e1e2", 12}, {"h1h8", 10}, {"a1a8", 5}};
  // All four rights make 15: White's are 1 (king side) and 2, Black's 4 and 8. So h1h8 costs both
  // king-side rights, 15 - 1 - 4 = 10, and e1e2 costs both of White's, leaving 12.
  for (const Case& c : cases) {
    TestPosition tp("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    Move m = find_move(tp.get(), c.move);
    do_move(tp.get(), m, gives_check(tp.get(), tp->st, m));
    EXPECT_EQ(castling_rights(tp.get()), c.rights) << c.move;
  }
}

TEST(MakeMove, NullMove) {
  TestPosition tp("4k3/8/8/8/3pP3/8/8/4K3 b - e3 3 1");
  // Copied by value, so the old key remains at hand after the null move.
  PlyRecord before = *tp->st;
  do_null_move(tp.get());
  // The d4 pawn can take on e3, so the old key holds the e-file term, which must be XORed out
  // along with the side change.
  EXPECT_EQ(tp->st->key, before.key ^ zob.sideKey ^ zob.enpassantKeys[FILE_E]);
  EXPECT_EQ(tp->st->rule50, 4);
  EXPECT_EQ(tp->st->pliesFromNull, 0);
  EXPECT_EQ(ep_square(tp.get()), 0);
  EXPECT_EQ(tp->sideToMove, WHITE);
  undo_null_move(tp.get());
  EXPECT_EQ(tp->st->key, before.key);
  EXPECT_EQ(tp->sideToMove, BLACK);
}

TEST(MakeMove, KeyAfterPredictsNormalMoves) {
  TestPosition tp("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10");
  ScoredMove list[MAX_MOVES];
  ScoredMove* end = generate_legal(tp.get(), list);
  for (ScoredMove* p = list; p < end; p++) {
    Move m = p->move;
    if (type_of_move(m) != NORMAL) continue;
    Key predicted = key_after(tp.get(), m);
    do_move(tp.get(), m, gives_check(tp.get(), tp->st, m));
    // Only castling rights and en passant can make the prediction differ.
    Key diff = predicted ^ tp->st->key;
    // Undone first because the filters below read the moving piece from its origin square.
    undo_move(tp.get(), m);
    if (tp->castlingRightsMask[from_sq(m)] | tp->castlingRightsMask[to_sq(m)]) continue;
    // Skips every pawn move, since a double push may add an en passant term to the real key.
    if (type_of(piece_on(tp.get(), from_sq(m))) == PAWN) continue;
    EXPECT_EQ(diff, 0u);
  }
}

}  // namespace
