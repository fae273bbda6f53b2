#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/notation.h"
#include "command/options.h"
#include "command/uci.h"
#include "movegen/movegen.h"
#include "support/test_position.h"

namespace {

struct PosDeleter {
  void operator()(Pos* p) const { pos_destroy(p); }
};
using CommandPos = std::unique_ptr<Pos, PosDeleter>;

class PositionCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    options_init();
    pos.reset(pos_create(215, 1000));
  }
  void TearDown() override { options_init(); }

  // Runs "position" with the given arguments; returns its result, the output in *out.
  bool run(const std::string& args, std::string* out = nullptr) {
    std::vector<char> text(args.begin(), args.end());
    text.push_back(0);
    ::testing::internal::CaptureStdout();
    bool ok = position(pos.get(), text.data());
    std::string printed = ::testing::internal::GetCapturedStdout();
    if (out) *out = printed;
    return ok;
  }
  std::string fen() const {
    char b[128];
    pos_fen(pos.get(), b);
    return b;
  }
  int st_index() const { return int(pos->st - pos->plyStack); }

  CommandPos pos;
};

Key fen_key(const char* fen) {
  TestPosition t(fen);
  return t->st->key;
}

TEST_F(PositionCommand, StartposWithMoves) {
  ASSERT_TRUE(run("startpos moves e2e4 e7e5 g1f3"));
  EXPECT_EQ(pos->gamePly, 3);
  EXPECT_EQ(pos->sideToMove, BLACK);
  EXPECT_EQ(pos->st->key,
            fen_key("rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2"));
  EXPECT_EQ(st_index(), 103);
  EXPECT_EQ(pos->st[-1].endMoves, pos->moveBuffer);
}

TEST_F(PositionCommand, BadMoveEndsTheList) {
  ASSERT_TRUE(run("startpos moves e2e4 e7e5 zzzz d2d4"));
  EXPECT_EQ(fen(), "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2");
  ASSERT_TRUE(run("startpos moves e2e4 e7e4"));  // illegal second move
  EXPECT_EQ(pos->sideToMove, BLACK);
  ASSERT_TRUE(run("startpos moves\t e2e4 \t\t e7e5  "));
  EXPECT_EQ(pos->gamePly, 2);
  ASSERT_TRUE(run("startpos moves"));
  EXPECT_EQ(pos->gamePly, 0);
}

TEST_F(PositionCommand, PromotionLetters) {
  const std::string fen8 = "fen 8/4P1k1/8/8/8/8/8/4K3 w - - 0 1 moves ";
  ASSERT_TRUE(run(fen8 + "e7e8Q"));
  EXPECT_EQ(piece_on(pos.get(), SQ_E8), W_QUEEN);
  ASSERT_TRUE(run(fen8 + "e7e8n"));
  EXPECT_EQ(piece_on(pos.get(), SQ_E8), W_KNIGHT);
  ASSERT_TRUE(run(fen8 + "e7e8"));  // four characters do not name a promotion
  EXPECT_EQ(piece_on(pos.get(), SQ_E7), W_PAWN);
  ASSERT_TRUE(run(fen8 + "e7e8k"));
  EXPECT_EQ(piece_on(pos.get(), SQ_E7), W_PAWN);
}

TEST_F(PositionCommand, CastlingNotationFollowsChess960Option) {
  const std::string castle = "fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves ";
  ASSERT_TRUE(run(castle + "e1h1"));
  EXPECT_EQ(pos->sideToMove, WHITE);
  ASSERT_TRUE(run(castle + "e1g1"));
  EXPECT_EQ(piece_on(pos.get(), SQ_G1), W_KING);
  EXPECT_EQ(piece_on(pos.get(), SQ_F1), W_ROOK);

  char on[] = "name UCI_Chess960 value true";
  setoption(on);
  ASSERT_TRUE(run(castle + "e1g1"));
  EXPECT_EQ(pos->sideToMove, WHITE);
  ASSERT_TRUE(run(castle + "e1h1 e8a8"));
  EXPECT_EQ(piece_on(pos.get(), SQ_G1), W_KING);
  EXPECT_EQ(piece_on(pos.get(), SQ_C8), B_KING);
  EXPECT_EQ(piece_on(pos.get(), SQ_D8), B_ROOK);
  EXPECT_TRUE(pos->chess960);
}

TEST_F(PositionCommand, IgnoredArguments) {
  ASSERT_TRUE(run("startpos moves e2e4"));
  const std::string before = fen();
  for (const char* args : {"", "moves e2e4", "Startpos", " startpos", "garbage"}) {
    std::string out;
    EXPECT_FALSE(run(args, &out)) << args;
    EXPECT_EQ(out, "") << args;
    EXPECT_EQ(fen(), before) << args;
  }
}

TEST_F(PositionCommand, RefusedFenLeavesPositionUnchanged) {
  const char* bad[] = {
      "fen",
      "fen ",
      "fenx",
      "fen 8/8/8/8/8/8/8/8 w - - 0 1",                                  // no kings
      "fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQ1BNR w kq - 0 1",     // no white king
      "fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKKNR w kq - 0 1",     // two kings
      "fen 4k3/8/8/8/8/8/8/P3K3 w - - 0 1",                             // pawn on rank 1
      "fen p3k3/8/8/8/8/8/8/4K3 w - - 0 1",                             // pawn on rank 8
      "fen 4k3/8/8/8/8/7N/PPPPPPPP/NNNNKNNN w - - 0 1",                 // 17 white pieces
      "fen 4k3/8/8/8/8/8/4Q3/4K3 w - - 0 1",                            // side not to move in check
      "fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN1 w KQkq - 0 1",   // K without rook
      "fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/1NBQKBNR w Qkq - 0 1",    // Q without rook
      "fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkqX - 0 1",  // bad letter
      "fen 4k3/8/8/8/8/8/8/R3K2R w KG - 0 1",                           // G: no rook on g1
      "fen 4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1",                           // fine (see below)
      "fen rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e6 0 1",  // wrong rank
      "fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq e3 0 1",    // no pawn passed
      "fen rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq i3 0 1",  // off the board
      "fen rnbqkbnr/ppp1pppp/8/4p3/8/8/PPPPPPPP/RNBQKBNR w KQkq e6 0 2",  // e7 still occupied
      "fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 x",   // fine (trailing)
      "fen rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",     // 9 files
      "fen rnbqkbnr/pppppppp/7/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",     // 7 files
      "fen rnbqkbnr/pppppppp/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",       // 7 ranks
      "fen rnbqkbnr/pppppppp/8/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",   // 9 ranks
      "fen rnbqkbnr/ppppxppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",     // bad letter
      "fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR",                  // no side
      "fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1",     // bad side
  };
  // Two of the table's lines are valid and must be accepted: they keep the table honest.
  const std::string accepted[] = {
      "fen 4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1",
      "fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 x",
  };
  ASSERT_TRUE(run("startpos moves d2d4 d7d5"));
  const std::string before = fen();
  const Key beforeKey = pos->st->key;
  for (const char* args : bad) {
    bool expectOk = false;
    for (const std::string& a : accepted) expectOk |= a == args;
    std::string out;
    bool ok = run(args, &out);
    if (expectOk) {
      EXPECT_TRUE(ok) << args << " -> " << out;
      EXPECT_EQ(out, "");
      ASSERT_TRUE(run("startpos moves d2d4 d7d5"));
      continue;
    }
    EXPECT_FALSE(ok) << args;
    EXPECT_EQ(out.rfind("info string Invalid FEN: ", 0), 0u) << args << " -> " << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(fen(), before) << args;
    EXPECT_EQ(pos->st->key, beforeKey) << args;
  }
}

// Standard notation can only express castling with the king on e1/e8 and the rook in its
// corner; Chess960 mode takes the rights of any king and rook on the back rank.
TEST_F(PositionCommand, StandardModeRefusesCastlingOffTheStandardSquares) {
  const char* offSquares[] = {
      "fen 4k3/8/8/8/8/8/8/RK6 w Q - 0 1",    // king on b1
      "fen 4k3/8/8/8/8/8/8/R5KR w KQ - 0 1",  // king on g1
      "fen 4k3/8/8/8/8/8/8/4K1R1 w K - 0 1",  // rook on g1
      "fen 1r2k3/8/8/8/8/8/8/4K3 w q - 0 1",  // rook on b8
      "fen 4k3/8/8/8/8/8/8/1R2K3 w B - 0 1",  // a file letter off the corner
  };
  for (const char* args : offSquares) {
    std::string out;
    EXPECT_FALSE(run(args, &out)) << args;
    EXPECT_EQ(out,
              "info string Invalid FEN: castling right without king and rook on their "
              "standard squares\n")
        << args;
  }
  // File letters that name the standard squares are the standard rights.
  ASSERT_TRUE(run("fen r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1"));
  EXPECT_EQ(castling_rights(pos.get()), ANY_CASTLING);
  EXPECT_EQ(fen(), "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");

  char on[] = "name UCI_Chess960 value true";
  setoption(on);
  for (const char* args : offSquares) EXPECT_TRUE(run(args)) << args;
  ASSERT_TRUE(run("fen 4k3/8/8/8/8/8/8/RK6 w Q - 0 1"));
  ScoredMove list[MAX_MOVES];
  ScoredMove* end = generate_legal(pos.get(), list);
  std::vector<std::string> moves;
  char buf[8];
  for (ScoredMove* m = list; m < end; m++) moves.push_back(uci_move(buf, m->move, true));
  EXPECT_EQ(std::count(moves.begin(), moves.end(), "b1a1"), 1);
}

// Two letters for the same right (the same colour and side of the king) contradict each other
// or say the same twice.
TEST_F(PositionCommand, CastlingRightGivenTwiceIsRefused) {
  auto chess960 = [](bool on) {
    std::string text = std::string("name UCI_Chess960 value ") + (on ? "true" : "false");
    setoption(text.data());
  };
  struct Case {
    bool chess960;
    const char* args;
  } cases[] = {
      {true, "fen krr5/8/8/8/8/8/8/KRR5 w BCbc - 0 1"},
      {true, "fen 1k4rr/8/8/8/8/8/8/1K4RR w KG - 0 1"},
      {false, "fen 4k3/8/8/8/8/8/8/4K2R w KK - 0 1"},
      {false, "fen 4k2r/8/8/8/8/8/8/4K2R w KHk - 0 1"},
  };
  for (const Case& c : cases) {
    chess960(c.chess960);
    std::string out;
    EXPECT_FALSE(run(c.args, &out)) << c.args;
    EXPECT_EQ(out, "info string Invalid FEN: castling right given twice\n") << c.args;
  }
  chess960(true);
  EXPECT_TRUE(run("fen krr5/8/8/8/8/8/8/KRR5 w Cc - 0 1"));
  EXPECT_TRUE(run("fen krr5/8/8/8/8/8/8/KRR5 w Bb - 0 1"));
  EXPECT_EQ(fen(), "krr5/8/8/8/8/8/8/KRR5 w Bb - 0 1");
}

TEST_F(PositionCommand, AnyRunOfBlanksSeparatesFenFields) {
  const char* spaced[] = {
      "fen  rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR  w  KQkq  -  0  1",
      "fen\trnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR\tw\tKQkq\t-\t0\t1",
      "fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR \t w \t\t KQkq - 0 1 \t ",
  };
  for (const char* args : spaced) {
    std::string out;
    EXPECT_TRUE(run(args, &out)) << args << " -> " << out;
    EXPECT_EQ(fen(), StartFEN) << args;
    EXPECT_EQ(pos->st->key, fen_key(StartFEN)) << args;
  }
  ASSERT_TRUE(
      run("fen rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR   w KQkq   e6 0   2  "
          "moves  g1f3\t b8c6"));
  EXPECT_EQ(fen(), "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
}

TEST_F(PositionCommand, ValidFensWithOptionalFields) {
  ASSERT_TRUE(run("fen 8/8/8/8/8/6k1/6p1/6K1 w - -"));
  EXPECT_EQ(pos->gamePly, 0);
  ASSERT_TRUE(run("fen 7k/7P/6K1/8/3B4/8/8/8 b - -"));
  EXPECT_EQ(pos->gamePly, 1);
  ASSERT_TRUE(run("fen rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2"));
  EXPECT_EQ(pos->gamePly, 2);  // move number n: 2n - 2 plies, one more with Black to move
  ASSERT_TRUE(run("fen rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2"));
  EXPECT_EQ(pos->gamePly, 3);
  ASSERT_TRUE(run("fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"));
  EXPECT_EQ(pos->gamePly, 0);
  ASSERT_TRUE(run("fen rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3 moves e5f6"));
  EXPECT_EQ(piece_on(pos.get(), SQ_F5), NO_PIECE);
  EXPECT_EQ(piece_on(pos.get(), SQ_F6), W_PAWN);
  char on[] = "name UCI_Chess960 value true";
  setoption(on);
  ASSERT_TRUE(run("fen bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1 moves g2g3 d7d5"));
  EXPECT_EQ(castling_rights(pos.get()), ANY_CASTLING);
}

TEST_F(PositionCommand, LongFenIsCut) {
  std::string args = "fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1" +
                     std::string(500, ' ') + "junk";
  EXPECT_TRUE(run(args));
  EXPECT_EQ(fen(), StartFEN);
}

Move find_move(Pos* p, const std::string& text) {
  ScoredMove list[MAX_MOVES];
  ScoredMove* end = generate_legal(p, list);
  char b[8];
  for (ScoredMove* sm = list; sm < end; sm++)
    if (text == uci_move(b, sm->move, false)) return sm->move;
  return MOVE_NONE;
}

// Plays moves on a plain position with a large stack: the reference for keys and counters.
struct Replay {
  TestPosition t;
  std::vector<Key> keys;           // keys[p] = key after p plies
  std::vector<int> pliesFromNull;  // the same for pliesFromNull (not clamped)
  bool complete = true;
  explicit Replay(const std::vector<std::string>& moves) {
    keys.push_back(t->st->key);
    pliesFromNull.push_back(0);
    int fromNull = 0;
    for (const std::string& text : moves) {
      Move m = find_move(t.get(), text);
      if (m == MOVE_NONE) {
        complete = false;
        return;
      }
      bool resets = type_of(piece_on(t.get(), from_sq(m))) == PAWN || is_capture(t.get(), m);
      do_move(t.get(), m, gives_check(t.get(), t->st, m));
      fromNull = resets ? 0 : fromNull + 1;
      keys.push_back(t->st->key);
      pliesFromNull.push_back(fromNull);
    }
  }
};

std::string join(const std::vector<std::string>& moves) {
  std::string s = "startpos moves";
  for (const std::string& m : moves) s += " " + m;
  return s;
}

// A game of `prefix` pseudo-random plies without repetitions, followed by `cycles` rounds of
// four plies in which each side moves a piece away and back.
std::vector<std::string> shuffling_game(int prefix, int cycles) {
  for (uint64_t seed = 1;; seed++) {
    TestPosition t;
    std::vector<std::string> moves;
    std::vector<Key> seen{t->st->key};
    uint64_t state;
    prng_init(&state, seed);
    bool ok = true;
    for (int ply = 0; ply < prefix && ok; ply++) {
      ScoredMove list[MAX_MOVES];
      ScoredMove* end = generate_legal(t.get(), list);
      std::vector<Move> fresh;
      for (ScoredMove* sm = list; sm < end; sm++)
        if (std::find(seen.begin(), seen.end(), key_after(t.get(), sm->move)) == seen.end() &&
            !is_capture(t.get(), sm->move))
          fresh.push_back(sm->move);
      if (fresh.empty()) {
        ok = false;
        break;
      }
      Move m = fresh[prng_rand(&state) % fresh.size()];
      char b[8];
      moves.push_back(uci_move(b, m, false));
      do_move(t.get(), m, gives_check(t.get(), t->st, m));
      seen.push_back(t->st->key);
    }
    if (!ok) continue;
    // Find a knight move for each side that can be taken back.
    auto knight_move = [](Pos* p) {
      ScoredMove list[MAX_MOVES];
      ScoredMove* end = generate_legal(p, list);
      for (ScoredMove* sm = list; sm < end; sm++)
        if (type_of(piece_on(p, from_sq(sm->move))) == KNIGHT && !is_capture(p, sm->move) &&
            !gives_check(p, p->st, sm->move))
          return sm->move;
      return Move(MOVE_NONE);
    };
    std::vector<std::string> cycle;
    char b[8];
    Move w = knight_move(t.get());
    if (w == MOVE_NONE) continue;
    do_move(t.get(), w, gives_check(t.get(), t->st, w));
    Move bl = knight_move(t.get());
    if (bl == MOVE_NONE) continue;
    do_move(t.get(), bl, gives_check(t.get(), t->st, bl));
    cycle = {uci_move(b, w, false), uci_move(b, bl, false)};
    std::string wBack = cycle[0].substr(2, 2) + cycle[0].substr(0, 2);
    std::string bBack = cycle[1].substr(2, 2) + cycle[1].substr(0, 2);
    cycle.push_back(wBack);
    cycle.push_back(bBack);
    std::vector<std::string> game = moves;
    for (int i = 0; i < cycles; i++) game.insert(game.end(), cycle.begin(), cycle.end());
    // The way back must be legal too.
    if (Replay(game).complete) return game;
  }
}

// Checks the records below the root against a replay: every earlier key within
// pliesFromNull plies survives exactly when it repeats further back within that range.
void expect_marked_like_replay(Pos* pos, const std::vector<std::string>& game) {
  Replay ref(game);
  ASSERT_TRUE(ref.complete);
  int total = int(game.size());
  int n = std::min(ref.pliesFromNull[total], 99);
  ASSERT_EQ(pos->st->pliesFromNull, n);
  EXPECT_EQ(pos->st->key, ref.keys[total]);
  bool anyRepeat = false;
  for (int i = 0; i <= n; i++) {
    bool repeats = false;
    for (int d = i + 4; d <= n; d += 2) repeats |= ref.keys[total - d] == ref.keys[total - i];
    anyRepeat |= repeats;
    if (i == 0)
      EXPECT_EQ(pos->rootKeyFlip, repeats ? 0 : ref.keys[total]);
    else
      EXPECT_EQ(pos->st[-i].key, repeats ? ref.keys[total - i] : 0) << "record " << i;
  }
  EXPECT_EQ(pos->hasRepeated, anyRepeat);
}

TEST_F(PositionCommand, RepetitionMarkingOfShortGames) {
  ASSERT_TRUE(run("startpos"));
  EXPECT_EQ(pos->rootKeyFlip, pos->st->key);
  EXPECT_FALSE(pos->hasRepeated);

  ASSERT_TRUE(run("startpos moves g1f3 g8f6 f3g1 f6g8"));
  EXPECT_EQ(pos->rootKeyFlip, 0u);
  EXPECT_TRUE(pos->hasRepeated);
  EXPECT_EQ(pos->st->key, fen_key(StartFEN));
  expect_marked_like_replay(pos.get(), {"g1f3", "g8f6", "f3g1", "f6g8"});

  // The root repeats nothing, but an earlier position occurred twice.
  std::vector<std::string> game = {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "b1c3"};
  ASSERT_TRUE(run(join(game)));
  EXPECT_EQ(pos->rootKeyFlip, pos->st->key);
  EXPECT_TRUE(pos->hasRepeated);
  expect_marked_like_replay(pos.get(), game);

  // A pawn move ends the range that is searched for repetitions.
  game = {"g1f3", "g8f6", "f3g1", "f6g8", "e2e4"};
  ASSERT_TRUE(run(join(game)));
  EXPECT_FALSE(pos->hasRepeated);
  EXPECT_EQ(pos->rootKeyFlip, pos->st->key);
}

TEST_F(PositionCommand, RebasingKeepsTheHistory) {
  // 108 plies: re-based once at 100, the last 12 shuffle knights across the boundary.
  std::vector<std::string> game = shuffling_game(96, 3);
  ASSERT_EQ(game.size(), 108u);
  ASSERT_TRUE(run(join(game)));
  EXPECT_EQ(st_index(), 108);
  EXPECT_EQ(pos->gamePly, 108);
  EXPECT_TRUE(pos->hasRepeated);
  EXPECT_EQ(pos->rootKeyFlip, 0u);
  expect_marked_like_replay(pos.get(), game);
  EXPECT_EQ(pos->st[-1].endMoves, pos->moveBuffer);

  // 120 plies, the last 8 shuffling.
  game = shuffling_game(112, 2);
  ASSERT_TRUE(run(join(game)));
  EXPECT_EQ(st_index(), 120);
  EXPECT_TRUE(pos->hasRepeated);
  expect_marked_like_replay(pos.get(), game);

  // 201 plies: re-based twice.
  game = shuffling_game(197, 1);
  game.resize(201);
  ASSERT_TRUE(run(join(game)));
  EXPECT_EQ(st_index(), 101);
  expect_marked_like_replay(pos.get(), game);
}

// Moves played beyond the largest move number keep it there, with the side to move right.
TEST_F(PositionCommand, MoveNumberHoldsAtItsLargest) {
  const char* moves[] = {"g1f3", "e8d8", "f3g1", "d8e8", "g1f3", "e8d8"};
  const int numbers[] = {32767, 32767, 32768, 32768, 32768, 32768, 32768};
  std::string args = "fen 4k3/8/8/8/8/8/8/4K1N1 w - - 0 32767 moves";
  for (int k = 0; k <= 6; k++) {
    ASSERT_TRUE(run(args));
    std::string text = fen();
    EXPECT_EQ(text.substr(text.rfind(' ') + 1), std::to_string(numbers[k])) << k;
    EXPECT_EQ(text[text.find(' ') + 1], k % 2 ? 'b' : 'w') << k;
    EXPECT_EQ(pos->gamePly % 2, k % 2) << k;
    if (k < 6) args += std::string(" ") + moves[k];
  }
}

TEST_F(PositionCommand, ThousandsOfMovesStayInsideTheStack) {
  std::vector<std::string> game;
  for (int i = 0; i < 1500; i++) game.insert(game.end(), {"g1f3", "g8f6", "f3g1", "f6g8"});
  game.push_back("b1c3");
  ASSERT_TRUE(run(join(game)));
  EXPECT_GE(st_index(), 100);
  EXPECT_LT(st_index(), 200);
  EXPECT_EQ(pos->gamePly, 6001);
  EXPECT_TRUE(pos->hasRepeated);
  EXPECT_EQ(pos->st->pliesFromNull, 99);
  EXPECT_GE(pos->st->rule50, 100);  // a draw by the fifty-move rule, not a wrapped count
  EXPECT_EQ(pos->st->key, fen_key("rnbqkbnr/pppppppp/8/8/8/2N5/PPPPPPPP/R1BQKBNR b KQkq - 1 1"));
}

}  // namespace
