// The staged move picker: the order of its stages, the moves it must never hand out twice or
// at all, the completeness of what it hands out, and the history statistics and their updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "board/notation.h"
#include "movegen/movegen.h"
#include "search/movepick.h"
#include "search/search.h"
#include "search/thread.h"
#include "support/game_starts.h"
#include "support/test_position.h"

namespace {

constexpr int ROOT = 8;  // records below the node, as many as the statistics look back

struct Picked {
  Move move;
  int stage;  // the picker's stage right after handing out the move
};

// White: Ke1 Qd1 Nc3 Pe4; Black: Ke8 Pc6 Pd5 Nb5. Nxb5 and exd5 hold material; Nxd5 and Qxd5
// lose to c6xd5.
constexpr const char* MIXED = "4k3/8/2p5/1n1p4/4P3/2N5/8/3QK3 w - - 0 1";

// A node on the state stack of search thread 0, with that thread's tables.
class Picker : public ::testing::Test {
 protected:
  void SetUp() override {
    th = Threads.threadList[0];
    clear();
  }
  void TearDown() override { clear(); }
  void clear() {
    thread_clear_histories(th);
    cmh_table_reset(cmhTables[th->threadIndex]);
  }

  PieceToHistory* base_table() { return &th->counterMoveHistory[0][0][0][0]; }

  // The node at ply 0, with records before it as the search driver leaves them: no moves,
  // continuation tables of -1, and the node's list at the start of the move buffer.
  void set(const char* fen, bool chess960 = false) {
    std::memset(static_cast<void*>(th->plyStack), 0, (ROOT + 1) * sizeof(PlyRecord));
    ss = th->plyStack + ROOT;
    th->st = ss;
    pos_set(th, fen, chess960);
    for (int k = 1; k <= ROOT; k++) ss[-k].followUpTable = base_table();
    ss[-1].endMoves = th->moveBuffer;
  }

  // A pseudo-legal move of the node, by its text.
  Move mv(const char* text) {
    Move m = find_move_text(th, text, true);
    EXPECT_NE(m, MOVE_NONE) << text << " in " << fen();
    return m;
  }

  std::string fen() {
    char b[128];
    pos_fen(th, b);
    return b;
  }

  std::string text_moves(const std::vector<Move>& moves) {
    std::string s;
    char buf[8];
    for (Move m : moves) s += std::string(uci_move(buf, m, th->chess960)) + " ";
    return s;
  }

  static std::vector<Move> moves_of(const std::vector<Picked>& picked) {
    std::vector<Move> moves;
    for (const Picked& p : picked) moves.push_back(p.move);
    return moves;
  }

  std::vector<Picked> drain(bool skipQuiets) {
    std::vector<Picked> out;
    for (Move m; (m = next_move(th, skipQuiets)) != MOVE_NONE;) {
      out.push_back({m, th->st->stage});
      if (out.size() > 2 * MAX_MOVES) {
        ADD_FAILURE() << "the picker does not end in " << fen();
        break;
      }
    }
    return out;
  }

  // "move/stage" items, the stage being the one after the move was handed out.
  std::string text(const std::vector<Picked>& picked) {
    std::string s;
    char buf[8];
    for (const Picked& p : picked) {
      if (!s.empty()) s += ' ';
      s += uci_move(buf, p.move, th->chess960);
      s += '/' + std::to_string(p.stage);
    }
    return s;
  }

  // MIXED after ...c7c6, with the killers Qd2 and e5 and the counter move Kf2.
  void set_mixed_with_refutations() {
    set(MIXED);
    set_previous_move(SQ_C7, SQ_C6);
    th->counterMoveTable[B_PAWN][SQ_C6] = mv("e1f2");
    ss->killers[0] = mv("d1d2");
    ss->killers[1] = mv("e4e5");
  }

  // The previous ply's move, by squares: it decides the counter move and the recapture square.
  void set_previous_move(Square from, Square to) { ss[-1].currentMove = make_move(from, to); }

  SearchThread* th = nullptr;
  PlyRecord* ss = nullptr;
};

TEST_F(Picker, StagesInOrderWithSkipQuietsFromTheStart) {
  set_mixed_with_refutations();
  picker_init(th, mv("d1d3"), 10, 3);
  EXPECT_EQ(text(drain(true)), "d1d3/1 c3b5/2 e4d5/2 d1d2/3 e4e5/4 e1f2/5 c3d5/7 d1d5/7");
  // A capture from the table comes first and not again with the captures.
  picker_init(th, mv("c3d5"), 10, 3);
  EXPECT_EQ(text(drain(true)), "c3d5/1 c3b5/2 e4d5/2 d1d2/3 e4e5/4 e1f2/5 d1d5/7");
  picker_init(th, mv("c3b5"), 10, 3);
  EXPECT_EQ(text(drain(true)), "c3b5/1 e4d5/2 d1d2/3 e4e5/4 e1f2/5 c3d5/7 d1d5/7");
}

TEST_F(Picker, QuietsComeBetweenCounterMoveAndBadCapturesOnce) {
  set_mixed_with_refutations();
  Move tt = mv("d1d3");
  picker_init(th, tt, 10, 3);
  std::vector<Picked> got = drain(false);
  std::string prefix = "d1d3/1 c3b5/2 e4d5/2 d1d2/3 e4e5/4 e1f2/5 ";
  std::string all = text(got);
  ASSERT_EQ(all.substr(0, prefix.size()), prefix);
  ASSERT_GE(all.size(), 16u);
  EXPECT_EQ(all.substr(all.size() - 13), "c3d5/7 d1d5/7") << all;
  // Every quiet move other than the four handed out before comes exactly once in between.
  ScoredMove list[MAX_MOVES];
  ScoredMove* end = generate_quiets(th, list);
  size_t quiets = 0;
  for (const Picked& p : got)
    if (p.stage == STAGE_QUIETS) quiets++;
  EXPECT_EQ(quiets, size_t(end - list) - 4);
}

TEST_F(Picker, NonPseudoLegalTableMoveIsNeverHandedOut) {
  struct Case {
    const char* fen;
    Move move;
  } cases[] = {
      {StartFEN, make_move(SQ_E2, SQ_E5)},               // pawn three squares ahead
      {StartFEN, make_move(SQ_E7, SQ_E5)},               // the opponent's pawn
      {StartFEN, make_move(SQ_A3, SQ_A4)},               // from an empty square
      {StartFEN, make_special(CASTLING, SQ_E1, SQ_H1)},  // path blocked
      {StartFEN, MOVE_NULL},
      {"4k3/4r3/8/8/8/8/P7/4K3 w - - 0 1", make_move(SQ_A2, SQ_A3)},  // ignores the check
      {"4k3/4r3/8/8/8/8/P7/4K3 w - - 0 1", make_move(SQ_E1, SQ_E2)},  // into the rook's line
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", make_move(SQ_A7, SQ_A8)},    // promotion unmarked
  };
  for (const Case& c : cases) {
    set(c.fen);
    picker_init(th, MOVE_NONE, 6, 1);
    std::string expected = text(drain(false));
    set(c.fen);
    picker_init(th, c.move, 6, 1);
    EXPECT_EQ(ss->stage, checkers(th) ? STAGE_EVASION_INIT : STAGE_CAPTURE_INIT) << c.fen;
    EXPECT_EQ(text(drain(false)), expected) << c.fen;
    if (checkers(th)) continue;
    // The quiescence and probcut pickers reject it too.
    set(c.fen);
    picker_init_qsearch(th, c.move, 0);
    EXPECT_EQ(ss->stage, STAGE_QCAPTURE_INIT) << c.fen;
    picker_init_probcut(th, c.move, -10000);
    EXPECT_EQ(ss->stage, STAGE_PROBCUT_INIT) << c.fen;
  }
}

TEST_F(Picker, KillerThatCapturesComesWithTheCaptures) {
  // exd5 as a killer is a capture here: it comes among the good captures; Nxd5 among the bad.
  set(MIXED);
  ss->killers[0] = mv("e4d5");
  ss->killers[1] = mv("c3d5");
  picker_init(th, MOVE_NONE, 10, 3);
  EXPECT_EQ(text(drain(true)), "c3b5/2 e4d5/2 c3d5/7 d1d5/7");
}

TEST_F(Picker, KillerEqualToTableMoveComesOnce) {
  set(MIXED);
  Move tt = mv("d1d2");
  ss->killers[0] = tt;
  ss->killers[1] = mv("d1d3");
  picker_init(th, tt, 10, 3);
  EXPECT_EQ(text(drain(true)), "d1d2/1 c3b5/2 e4d5/2 d1d3/4 c3d5/7 d1d5/7");
  set(MIXED);
  ss->killers[0] = mv("d1d3");
  ss->killers[1] = tt;
  picker_init(th, tt, 10, 3);
  std::vector<Picked> got = drain(false);
  EXPECT_EQ(std::count_if(got.begin(), got.end(), [&](const Picked& p) { return p.move == tt; }),
            1);
  EXPECT_EQ(text(got).substr(0, 35), "d1d2/1 c3b5/2 e4d5/2 d1d3/3 e4e5/6 ")
      << "the second killer is the table move: on to the quiets";
}

TEST_F(Picker, CounterMoveEqualToAKillerIsNotRepeated) {
  for (int k = 0; k < 2; k++) {
    set(MIXED);
    set_previous_move(SQ_C7, SQ_C6);
    ss->killers[0] = mv("d1d2");
    ss->killers[1] = mv("e4e5");
    Move counter = ss->killers[k];
    th->counterMoveTable[B_PAWN][SQ_C6] = counter;
    picker_init(th, MOVE_NONE, 10, 3);
    EXPECT_EQ(ss->counterMove, counter);
    std::vector<Picked> got = drain(false);
    EXPECT_EQ(text(got).substr(0, 27), "c3b5/2 e4d5/2 d1d2/3 e4e5/4");
    EXPECT_EQ(
        std::count_if(got.begin(), got.end(), [&](const Picked& p) { return p.move == counter; }),
        1);
    EXPECT_EQ(got[4].stage, STAGE_QUIETS) << "no counter move stage result";
  }
}

TEST_F(Picker, CounterMoveThatCapturesOrIsIllegalIsSkipped) {
  for (Move counter : {make_move(SQ_C3, SQ_D5), make_move(SQ_D1, SQ_D6), Move(MOVE_NONE)}) {
    set(MIXED);
    set_previous_move(SQ_C7, SQ_C6);
    th->counterMoveTable[B_PAWN][SQ_C6] = counter;
    picker_init(th, MOVE_NONE, 10, 3);
    EXPECT_EQ(text(drain(true)), "c3b5/2 e4d5/2 c3d5/7 d1d5/7");
  }
}

// Nxd5 loses 655 (c6xd5); it counts as good once its score s = 756 + capture history makes
// -69 * s / 1024 reach -655.
TEST_F(Picker, LosingCaptureWithHighHistoryIsGood) {
  const struct {
    int16_t history;
    int stage;
  } cases[] = {{0, STAGE_BAD_CAPTURES},
               {8964, STAGE_BAD_CAPTURES},   // threshold -654
               {8965, STAGE_GOOD_CAPTURES},  // threshold -655
               {10692, STAGE_GOOD_CAPTURES}};
  for (const auto& c : cases) {
    set("4k3/8/2p5/3p4/8/2N5/8/4K3 w - - 0 1");
    Move m = mv("c3d5");
    capture_history(th, m) = c.history;
    picker_init(th, MOVE_NONE, 5, 2);
    std::vector<Picked> got = drain(true);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].move, m);
    EXPECT_EQ(got[0].stage, c.stage) << "history " << c.history;
  }
}

TEST_F(Picker, CapturesByVictimThenHistoryFirstOfEqualScoresPicked) {
  // Four undefended pawns for two knights; a rook is worth more than any pawn.
  const char* fen = "4k3/8/8/1p1p1p2/8/2N1N3/8/4K3 w - - 0 1";
  set(fen);
  picker_init(th, MOVE_NONE, 5, 5);
  EXPECT_EQ(text(drain(true)), "c3b5/2 c3d5/2 e3d5/2 e3f5/2");
  // History lifts the last one; the swap that brings it forward moves the first one back.
  set(fen);
  capture_history(th, mv("e3f5")) = 1;
  picker_init(th, MOVE_NONE, 5, 5);
  EXPECT_EQ(text(drain(true)), "e3f5/2 c3d5/2 e3d5/2 c3b5/2");
  set("4k3/8/8/1p1p1p2/r7/2N1N3/8/4K3 w - - 0 1");
  clear();
  capture_history(th, mv("c3b5")) = 6 * (RookValueMg - PawnValueMg) - 1;
  picker_init(th, MOVE_NONE, 5, 5);
  EXPECT_EQ(text(drain(true)), "c3a4/2 c3b5/2 c3d5/2 e3d5/2 e3f5/2");
}

TEST_F(Picker, QsearchDeepOnlyRecaptures) {
  set(MIXED);
  set_previous_move(SQ_A7, SQ_B5);
  picker_init_qsearch(th, MOVE_NONE, DEPTH_QS_RECAPTURES);
  EXPECT_EQ(text(drain(false)), "c3b5/13");
  set(MIXED);
  set_previous_move(SQ_A7, SQ_B5);
  picker_init_qsearch(th, MOVE_NONE, DEPTH_QS_RECAPTURES + 1);
  EXPECT_EQ(text(drain(false)), "c3b5/13 e4d5/13 c3d5/13 d1d5/13");
  // A table move elsewhere is dropped at depth -5, one onto the square is kept.
  set(MIXED);
  set_previous_move(SQ_A7, SQ_B5);
  picker_init_qsearch(th, mv("e4d5"), DEPTH_QS_RECAPTURES);
  EXPECT_EQ(ss->stage, STAGE_QCAPTURE_INIT);
  picker_init_qsearch(th, mv("c3b5"), DEPTH_QS_RECAPTURES - 3);
  EXPECT_EQ(text(drain(false)), "c3b5/12");
  picker_init_qsearch(th, mv("e4d5"), DEPTH_QS_RECAPTURES + 1);
  EXPECT_EQ(ss->stage, STAGE_QSEARCH_TT);
}

TEST_F(Picker, QsearchQuietChecksOnlyAtDepthZero) {
  const char* fen = "4k3/8/7p/5N2/8/8/8/R3K3 w - - 0 1";
  set(fen);
  ScoredMove checks[MAX_MOVES];
  ScoredMove* end = generate_quiet_checks(th, checks);
  ASSERT_GE(end - checks, 3);  // Ra8, Nd6, Ng7
  std::vector<Picked> expected = {{mv("f5h6"), STAGE_QCAPTURES}};
  for (ScoredMove* p = checks; p < end; p++) expected.push_back({p->move, STAGE_QCHECKS});
  picker_init_qsearch(th, MOVE_NONE, DEPTH_QS_CHECKS);
  EXPECT_EQ(text(drain(false)), text(expected));
  set(fen);
  picker_init_qsearch(th, MOVE_NONE, DEPTH_QS_NO_CHECKS);
  EXPECT_EQ(text(drain(false)), "f5h6/13");
  // A quiet check from the table comes first and not again.
  set(fen);
  picker_init_qsearch(th, checks[1].move, DEPTH_QS_CHECKS);
  std::vector<Picked> got = drain(false);
  EXPECT_EQ(got.size(), size_t(end - checks) + 1);
  EXPECT_EQ(got[0].move, checks[1].move);
  EXPECT_EQ(std::count_if(got.begin(), got.end(),
                          [&](const Picked& p) { return p.move == checks[1].move; }),
            1);
}

TEST_F(Picker, EvasionsCapturesFirstByVictimAndAttacker) {
  // The queen on d2 checks; knight, rook and king can take it. The king's moves are generated
  // first (d1 f1 d2 e2 f2) but its capture comes last of the captures; the other evasions
  // follow, equal among themselves, in the order the picks left them.
  set("4k3/3R4/8/8/8/1N6/3q4/4K3 w - - 0 1");
  picker_init(th, MOVE_NONE, 3, 1);
  std::vector<Picked> got = drain(false);
  EXPECT_EQ(text(got), "b3d2/10 d7d2/10 e1d2/10 e1e2/10 e1f2/10 e1d1/10 e1f1/10");
  // The other evasions by move history plus the continuation history of the previous move.
  set("4k3/3R4/8/8/8/1N6/3q4/4K3 w - - 0 1");
  ss[-1].followUpTable = &th->counterMoveHistory[0][0][1][1];
  (*ss[-1].followUpTable)[W_KING][SQ_F2] = 5;
  th->moveHistory[WHITE][from_to(mv("e1e2"))] = 3;
  th->moveHistory[WHITE][from_to(mv("e1d1"))] = 6;
  (*ss[-1].followUpTable)[W_KING][SQ_D1] = -2;
  picker_init(th, MOVE_NONE, 3, 1);
  // Kf2 5, Kd1 6 - 2, Ke2 3, Kf1 0.
  EXPECT_EQ(text(drain(false)), "b3d2/10 d7d2/10 e1d2/10 e1f2/10 e1d1/10 e1e2/10 e1f1/10");
}

TEST_F(Picker, ProbcutHandsOutCapturesReachingTheThreshold) {
  set(MIXED);
  // After the recaptures Nxb5 and exd5 come out even, Nxd5 loses 529 and Qxd5 2286.
  picker_init_probcut(th, MOVE_NONE, 0);
  EXPECT_EQ(text(drain(false)), "c3b5/17 e4d5/17");
  set(MIXED);
  picker_init_probcut(th, MOVE_NONE, -700);
  EXPECT_EQ(text(drain(false)), "c3b5/17 e4d5/17 c3d5/17");
  set(MIXED);
  picker_init_probcut(th, mv("c3d5"), -700);
  EXPECT_EQ(text(drain(false)), "c3d5/16 c3b5/17 e4d5/17");
  set(MIXED);
  picker_init_probcut(th, mv("c3d5"), 0);  // fails the threshold
  EXPECT_EQ(ss->stage, STAGE_PROBCUT_INIT);
  picker_init_probcut(th, mv("d1d3"), -700);  // not a capture
  EXPECT_EQ(ss->stage, STAGE_PROBCUT_INIT);
}

TEST_F(Picker, QuietsScoredFromAllHistories) {
  // Rook moves a3..a8 each helped by one statistic, weighted 1, 2, 2, 2, 1 and the early-ply
  // history by min(depth / 3, 4) below ply 4.
  const char* fen = "4k3/8/8/8/8/8/8/R3K3 w - - 0 1";
  struct Case {
    Depth depth;
    int ply;
    const char* first;
  } cases[] = {
      {9, 1, "a1a8/6 a1a7/6 a1a6/6 a1a5/6 a1a4/6 a1a3/6 a1b1/6"},
      {2, 1, "a1a7/6 a1a6/6 a1a5/6 a1a4/6 a1a3/6 a1b1/6 a1c1/6"},
      {9, 4, "a1a7/6 a1a6/6 a1a5/6 a1a4/6 a1a3/6 a1b1/6 a1c1/6"},
      {20, 0, "a1a8/6 a1a7/6 a1a6/6 a1a5/6 a1a4/6 a1a3/6 a1b1/6"},
  };
  for (const Case& c : cases) {
    set(fen);
    for (int k = 1; k <= 6; k++) ss[-k].followUpTable = &th->counterMoveHistory[0][0][1][k];
    th->moveHistory[WHITE][from_to(mv("a1a3"))] = 119;
    (*ss[-1].followUpTable)[W_ROOK][SQ_A4] = 60;   // 120
    (*ss[-6].followUpTable)[W_ROOK][SQ_A5] = 121;  // 121
    (*ss[-4].followUpTable)[W_ROOK][SQ_A6] = 61;   // 122
    (*ss[-2].followUpTable)[W_ROOK][SQ_A7] = 62;   // 124
    th->earlyPlyHistory[c.ply < 4 ? c.ply : 0][from_to(mv("a1a8"))] = 42;
    picker_init(th, MOVE_NONE, c.depth, c.ply);
    std::string got = text(drain(false));
    EXPECT_EQ(got.substr(0, std::strlen(c.first)), c.first) << "depth " << c.depth;
    clear();
  }
}

TEST_F(Picker, QuietsSortedAboveTheLimitOnly) {
  // Depth 1 sorts the moves scored -3000 or more; the two below stay behind them in the order
  // the insertion leaves them. Depth 2 sorts them all.
  const char* fen = "4k3/8/8/8/8/8/8/R3K3 w - - 0 1";
  const char* sorted =
      "a1b1/6 a1a2/6 a1a3/6 a1a4/6 a1a5/6 a1a6/6 a1a7/6 a1a8/6 e1d1/6 e1f1/6 e1d2/6 e1e2/6 "
      "e1f2/6 ";
  for (Depth d : {1, 2}) {
    set(fen);
    th->moveHistory[WHITE][from_to(mv("a1c1"))] = -5000;
    th->moveHistory[WHITE][from_to(mv("a1d1"))] = -4000;
    picker_init(th, MOVE_NONE, d, 5);
    std::string expected = sorted;
    expected += d == 1 ? "a1c1/6 a1d1/6" : "a1d1/6 a1c1/6";
    EXPECT_EQ(text(drain(false)), expected) << "depth " << d;
  }
}

// Every pseudo-legal move (of the generators) exactly once, whatever the table move, killers,
// counter move and statistics, along random games rich in special moves; the quiescence and
// probcut pickers hand out what their stages promise.
TEST_F(Picker, EveryMoveExactlyOnceAlongRandomGames) {
  std::vector<GameStart> starts(std::begin(SpecialMoveStarts), std::end(SpecialMoveStarts));
  starts.push_back({"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false});
  starts.push_back({"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", false});
  std::mt19937 rng(4242);
  auto rand_in = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };

  // Statistics of all signs and sizes, so that every stage sees reordering and losing captures
  // of every kind.
  for (int c = 0; c < 2; c++)
    for (int i = 0; i < 4096; i++) th->moveHistory[c][i] = int16_t(rand_in(-10692, 10692));
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4096; j++) th->earlyPlyHistory[i][j] = int16_t(rand_in(-10692, 10692));
  for (int pc = 0; pc < 16; pc++)
    for (int s = 0; s < 64; s++)
      for (int t = 0; t < 8; t++) th->captureHistory[pc][s][t] = int16_t(rand_in(-10692, 10692));
  int16_t* cmh = &th->counterMoveHistory[0][0][0][0][0][0];
  for (size_t i = 0; i < sizeof(CounterMoveHistoryTable) / 2; i++)
    cmh[i] = int16_t(rand_in(-29952, 29952));

  std::vector<Move> foreign;  // moves of earlier positions, most of them wrong here
  auto sorted = [](std::vector<Move> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  int nodes = 0, evasionNodes = 0, withheld = 0;

  for (const GameStart& start : starts)
    for (int game = 0; game < 30; game++) {
      set(start.fen, start.chess960);
      for (int ply = 0; ply < 70; ply++) {
        PlyRecord* node = th->st;
        ss = node;
        node[-1].endMoves = th->moveBuffer;  // every node's list from the buffer start
        bool inCheck = checkers(th);
        ScoredMove list[MAX_MOVES];
        ScoredMove* end = inCheck ? generate_evasions(th, list) : generate_non_evasions(th, list);
        if (end == list) break;
        std::vector<Move> all;
        std::vector<Move> quiets;
        for (ScoredMove* p = list; p < end; p++) {
          all.push_back(p->move);
          if (!is_capture_or_promotion(th, p->move)) quiets.push_back(p->move);
        }
        // A table move of any kind; killers and counter moves are quiet moves of some position
        // (the search records nothing else), or nothing.
        auto any_move = [&]() -> Move {
          switch (rand_in(0, 4)) {
            case 0:
              return MOVE_NONE;
            case 1: {  // any square pair, encoded as the generators encode moves
              Square from = rand_in(0, 63), to = rand_in(0, 63);
              int type = rand_in(NORMAL, CASTLING);
              return type == PROMOTION ? make_promotion(from, to, rand_in(KNIGHT, QUEEN))
                                       : make_special(type, from, to);
            }
            case 2:
              return foreign.empty() ? MOVE_NONE : foreign[rng() % foreign.size()];
            default:
              return all[rng() % all.size()];
          }
        };
        auto quiet_move = [&]() -> Move {
          Move m = MOVE_NONE;
          int kind = rand_in(0, 3);
          if (kind == 1 && !foreign.empty()) m = foreign[rng() % foreign.size()];
          if (kind >= 2 && !quiets.empty()) m = quiets[rng() % quiets.size()];
          return type_of_move(m) == PROMOTION || type_of_move(m) == ENPASSANT ? MOVE_NONE : m;
        };
        Move tt = any_move();
        node->killers[0] = quiet_move();
        node->killers[1] = quiet_move();
        if (node->killers[1] == node->killers[0]) node->killers[1] = MOVE_NONE;
        Square prevSq = to_sq(node[-1].currentMove);
        th->counterMoveTable[piece_on(th, prevSq)][prevSq] = quiet_move();
        std::string where = fen() + " tt " + std::to_string(tt);

        // Main picker, sometimes switching to skipQuiets half-way as late-move pruning does.
        picker_init(th, tt, rand_in(1, 20), rand_in(0, 6));
        bool ttRejected = ss->stage == STAGE_CAPTURE_INIT || ss->stage == STAGE_EVASION_INIT;
        int switchAt = rand_in(0, 3) == 0 ? rand_in(0, int(all.size())) : -1;
        std::vector<Move> got;
        for (Move m; (m = next_move(th, switchAt >= 0 && int(got.size()) >= switchAt));) {
          got.push_back(m);
          ASSERT_LE(got.size(), all.size())
              << where << " k " << node->killers[0] << " " << node->killers[1] << " c "
              << node->counterMove << " " << text_moves(got);
        }
        std::vector<Move> g = sorted(got);
        ASSERT_TRUE(std::adjacent_find(g.begin(), g.end()) == g.end()) << where;
        for (Move m : got) ASSERT_NE(std::find(all.begin(), all.end(), m), all.end()) << where;
        if (switchAt < 0) {
          // Only a generated move equal to a rejected table move, killer or counter move
          // stays back, and only because it is illegal (a king stepping into an attack,
          // castling through one).
          for (Move m : all)
            if (std::find(got.begin(), got.end(), m) == got.end()) {
              ASSERT_TRUE((m == tt && ttRejected) || m == node->pickerKillers[0] ||
                          m == node->pickerKillers[1] || m == node->counterMove)
                  << where;
              ASSERT_FALSE(is_legal(th, m)) << where;
              withheld++;
            }
        } else {
          if (!inCheck) {
            // Skipping quiets never loses a capture.
            ScoredMove caps[MAX_MOVES];
            for (ScoredMove *p = caps, *e = generate_captures(th, caps); p < e; p++)
              ASSERT_NE(std::find(got.begin(), got.end(), p->move), got.end()) << where;
          }
        }
        nodes++;
        evasionNodes += inCheck;

        if (!inCheck) {
          // Quiescence: captures (only recaptures from depth -5 on), quiet checks at depth 0,
          // and an accepted table move first.
          Depth d = std::vector<Depth>{0, -1, -5, -8}[rng() % 4];
          picker_init_qsearch(th, tt, d);
          bool ttTaken = ss->stage == STAGE_QSEARCH_TT;
          std::vector<Move> expected;
          ScoredMove more[MAX_MOVES];
          for (ScoredMove *p = more, *e = generate_captures(th, more); p < e; p++)
            if (d > DEPTH_QS_RECAPTURES || to_sq(p->move) == ss->recaptureSquare)
              expected.push_back(p->move);
          if (d == DEPTH_QS_CHECKS)
            for (ScoredMove *p = more, *e = generate_quiet_checks(th, more); p < e; p++)
              expected.push_back(p->move);
          expected.erase(std::remove(expected.begin(), expected.end(), tt), expected.end());
          if (ttTaken) expected.push_back(tt);
          got = moves_of(drain(false));
          ASSERT_EQ(sorted(got), sorted(expected)) << where << " depth " << d;
          if (ttTaken) {
            ASSERT_EQ(got[0], tt);
          }

          // Probcut: the captures that reach the threshold.
          Value threshold = rand_in(-800, 800);
          picker_init_probcut(th, tt, threshold);
          ttTaken = ss->stage == STAGE_PROBCUT_TT;
          expected.clear();
          for (ScoredMove *p = more, *e = generate_captures(th, more); p < e; p++)
            if (p->move != tt && see_test(th, p->move, threshold)) expected.push_back(p->move);
          if (ttTaken) expected.push_back(tt);
          got = moves_of(drain(false));
          ASSERT_EQ(sorted(got), sorted(expected)) << where << " threshold " << threshold;
        }

        for (Move m : quiets) foreign.push_back(m);
        if (foreign.size() > 4000) foreign.erase(foreign.begin(), foreign.begin() + 2000);

        // Play a random legal move as the search would, leaving its continuation table behind.
        ScoredMove legal[MAX_MOVES];
        ScoredMove* legalEnd = generate_legal(th, legal);
        if (legalEnd == legal) break;
        Move m = legal[rng() % (legalEnd - legal)].move;
        node->currentMove = m;
        node->followUpTable = &th->counterMoveHistory[inCheck][is_capture_or_promotion(th, m)]
                                                     [moved_piece(th, m)][to_sq(m)];
        do_move(th, m, gives_check(th, th->st, m));
      }
    }
  EXPECT_GT(nodes, 3000);
  EXPECT_GT(evasionNodes, 100);
  EXPECT_GT(withheld, 0);
}

// Statistics ----------------------------------------------------------------------------------

TEST(History, BonusByDepth) {
  const struct {
    Depth d;
    int bonus;
  } cases[] = {{1, 17}, {2, 202}, {5, 961}, {12, 3922}, {13, 4481}, {14, 29}, {40, 29}};
  for (const auto& c : cases) EXPECT_EQ(history_bonus(c.d), c.bonus) << "depth " << c.d;
}

TEST(History, BoundedUpdateTruncatesTowardZeroAndStaysInRange) {
  int16_t e = 1000;
  history_update<HISTORY_DIVISOR>(e, 500);
  EXPECT_EQ(e, 1454);  // 1000 + 500 - 46
  e = -1000;
  history_update<HISTORY_DIVISOR>(e, 500);
  EXPECT_EQ(e, -454);  // -1000 + 500 + 46: the quotient is truncated, not floored
  e = 1000;
  history_update<HISTORY_DIVISOR>(e, -500);
  EXPECT_EQ(e, 454);

  std::mt19937 rng(5);
  for (int round = 0; round < 2; round++) {
    int d = round == 0 ? HISTORY_DIVISOR : CM_HISTORY_DIVISOR;
    for (int start : {-d, 0, d}) {
      int16_t entry = int16_t(start);
      for (int i = 0; i < 20000; i++) {
        int b = i % 7 == 0 ? (i % 2 ? d : -d) : int(rng() % (2 * d + 1)) - d;
        if (round == 0)
          history_update<HISTORY_DIVISOR>(entry, b);
        else
          history_update<CM_HISTORY_DIVISOR>(entry, b);
        ASSERT_LE(entry, d);
        ASSERT_GE(entry, -d);
      }
    }
  }
}

TEST_F(Picker, QuietStatsUpdateKillersHistoriesAndCounterMove) {
  set(MIXED);
  ss->ply = 2;
  set_previous_move(SQ_C7, SQ_C6);
  // Records 1, 2, 4 and 6 plies back with real moves and their own sub-tables.
  for (int k = 1; k <= 6; k++) {
    if (k > 1) ss[-k].currentMove = make_move(SQ_A2, SQ_A3);
    ss[-k].followUpTable = &th->counterMoveHistory[0][0][1][k];
  }
  Move qd2 = mv("d1d2"), e5 = mv("e4e5");
  ss->killers[0] = e5;
  update_quiet_stats(th, ss, qd2, 961, 12);
  EXPECT_EQ(ss->killers[0], qd2);
  EXPECT_EQ(ss->killers[1], e5);
  update_quiet_stats(th, ss, qd2, 961, 5);  // same killer: no shift
  EXPECT_EQ(ss->killers[0], qd2);
  EXPECT_EQ(ss->killers[1], e5);
  int twice = 961 + 961 - 961 * 961 / 10692;
  EXPECT_EQ(th->moveHistory[WHITE][from_to(qd2)], twice);
  EXPECT_EQ(th->moveHistory[WHITE][SQ_D2 * 64 + SQ_D1], -twice) << "the move back";
  EXPECT_EQ(th->counterMoveTable[B_PAWN][SQ_C6], qd2);
  int cm = 961 + 961 - 961 * 961 / 29952;
  for (int k : {1, 2, 4, 6}) EXPECT_EQ((*ss[-k].followUpTable)[W_QUEEN][SQ_D2], cm) << k;
  for (int k : {3, 5}) EXPECT_EQ((*ss[-k].followUpTable)[W_QUEEN][SQ_D2], 0) << k;
  // Only the deep update reaches the early-ply history, with the bonus of depth 5.
  EXPECT_EQ(th->earlyPlyHistory[2][from_to(qd2)], 961);

  // Shallower than 12, the early-ply history stays.
  Move qd3 = mv("d1d3");
  update_quiet_stats(th, ss, qd3, 961, 11);
  EXPECT_EQ(th->earlyPlyHistory[2][from_to(qd3)], 0);

  // A pawn move has no move back; a null previous move records no counter move.
  set_previous_move(SQ_B1, SQ_B1);
  ss->ply = 4;
  update_quiet_stats(th, ss, e5, 202, 14);
  EXPECT_EQ(th->moveHistory[WHITE][from_to(e5)], 202);
  EXPECT_EQ(th->moveHistory[WHITE][SQ_E5 * 64 + SQ_E4], 0);
  EXPECT_EQ(th->earlyPlyHistory[4 - 1][from_to(e5)], 0) << "ply 4 has no early-ply row";
  EXPECT_EQ(th->counterMoveTable[NO_PIECE][SQ_B1], MOVE_NONE);
}

TEST_F(Picker, ContinuationStatsInCheckReachTwoPliesBack) {
  set("4k3/4r3/8/8/8/8/P7/4K3 w - - 0 1");  // in check
  for (int k = 1; k <= 6; k++) {
    ss[-k].currentMove = make_move(SQ_A2, SQ_A3);
    ss[-k].followUpTable = &th->counterMoveHistory[0][0][1][k];
  }
  ss[-2].currentMove = MOVE_NULL;
  update_cm_stats(ss, W_KING, SQ_D1, -300);
  for (int k = 1; k <= 6; k++)
    EXPECT_EQ((*ss[-k].followUpTable)[W_KING][SQ_D1], k == 1 ? -300 : 0) << k;
}

TEST_F(Picker, NodeStatsRewardTheBestAndPunishTheRest) {
  set(MIXED);
  ss->ply = 6;
  set_previous_move(SQ_C7, SQ_C6);
  ss[-1].followUpTable = &th->counterMoveHistory[0][0][1][1];
  ss[-1].moveCount = 1;
  Move best = mv("d1d2"), q1 = mv("d1d3"), c1 = mv("c3d5");
  Move quiets[] = {q1};
  Move captures[] = {c1};
  int b8 = history_bonus(8), b9 = history_bonus(9);
  update_node_stats<false>(th, ss, best, 100, 50, 8, quiets, 1, captures, 1);
  EXPECT_EQ(th->moveHistory[WHITE][from_to(best)], b8);
  EXPECT_EQ(th->moveHistory[WHITE][from_to(q1)], -b8);
  EXPECT_EQ(capture_history(th, c1), -b9);
  EXPECT_EQ((*ss[-1].followUpTable)[W_QUEEN][SQ_D2], b8);
  EXPECT_EQ((*ss[-1].followUpTable)[W_QUEEN][SQ_D3], -b8);
  EXPECT_EQ(ss->killers[0], best);

  // A fail high by more than a pawn earns the next depth's bonus; a capture as best move
  // rewards its capture history.
  thread_clear_histories(th);
  update_node_stats<true>(th, ss, best, 50 + PawnValueMg + 1, 50, 8, quiets, 1, captures, 0);
  EXPECT_EQ(th->moveHistory[WHITE][from_to(best)], b9);
  thread_clear_histories(th);
  update_node_stats<true>(th, ss, best, 50 + PawnValueMg, 50, 8, quiets, 1, captures, 0);
  EXPECT_EQ(th->moveHistory[WHITE][from_to(best)], b8) << "exactly a pawn more";
  Move cb = mv("c3b5");
  update_node_stats<true>(th, ss, cb, 100, 50, 8, quiets, 0, captures, 1);
  EXPECT_EQ(capture_history(th, cb), b9);
  EXPECT_EQ(capture_history(th, c1), -b9);

  // The first move of the parent refuted here, arriving without a capture: punished two plies
  // back from the parent's point of view.
  thread_clear_histories(th);
  cmh_table_reset(cmhTables[th->threadIndex]);
  ss[-2].currentMove = make_move(SQ_E1, SQ_E2);
  ss[-2].followUpTable = &th->counterMoveHistory[0][0][1][2];
  update_node_stats<false>(th, ss, best, 100, 50, 8, quiets, 0, captures, 0);
  EXPECT_EQ((*ss[-2].followUpTable)[B_PAWN][SQ_C6], -b9);

  // All moves failed low: the previous move gets a bonus, in non-PV nodes only from depth 3.
  cmh_table_reset(cmhTables[th->threadIndex]);
  ss[-1].moveCount = 5;
  update_node_stats<false>(th, ss, MOVE_NONE, -100, 50, 2, quiets, 1, captures, 1);
  EXPECT_EQ((*ss[-2].followUpTable)[B_PAWN][SQ_C6], 0);
  EXPECT_EQ(th->moveHistory[WHITE][from_to(q1)], 0) << "no quiet is punished then";
  update_node_stats<true>(th, ss, MOVE_NONE, -100, 50, 2, quiets, 1, captures, 1);
  EXPECT_EQ((*ss[-2].followUpTable)[B_PAWN][SQ_C6], history_bonus(2));
  update_node_stats<false>(th, ss, MOVE_NONE, -100, 50, 3, quiets, 1, captures, 1);
  int two = history_bonus(2);
  EXPECT_EQ((*ss[-2].followUpTable)[B_PAWN][SQ_C6],
            two + history_bonus(3) - two * history_bonus(3) / CM_HISTORY_DIVISOR);
}

// Root moves ---------------------------------------------------------------------------------

TEST(RootMoveSort, DescendingByRankScoreAndPreviousScoreStable) {
  struct Key3 {
    int tbRank;
    Value score;
    Value previousScore;
  };
  const Key3 keys[] = {{0, 10, 5}, {0, 20, 1},   {1, -5, 0},
                       {0, 10, 7}, {0, 10, 5},   {0, 20, 1},
                       {1, -5, 0}, {-1, 99, 99}, {0, -VALUE_INFINITE, 30},
                       {0, 10, 5}};
  const int n = int(std::size(keys));
  static RootMove moves[16];
  for (int i = 0; i < n; i++) {
    moves[i] = RootMove{};
    moves[i].tbRank = keys[i].tbRank;
    moves[i].score = keys[i].score;
    moves[i].previousScore = keys[i].previousScore;
    moves[i].pv[0] = Move(i + 1);
    moves[i].pvSize = 1;
  }
  stable_sort(moves, n);
  std::vector<Move> order;
  for (int i = 0; i < n; i++) order.push_back(moves[i].pv[0]);
  // Ranks 1 first (originals 3 and 7 in order), then score 20 (2, 6), then score 10 by
  // previous score (4; then 1, 5, 10 in order), then the unsearched 9, then rank -1.
  EXPECT_EQ(order, (std::vector<Move>{3, 7, 2, 6, 4, 1, 5, 10, 9, 8}));

  // Fewer than two records stay as they are.
  moves[0].score = 1;
  moves[1].score = 2;
  stable_sort(moves, 1);
  EXPECT_EQ(moves[0].pv[0], 3u);
  stable_sort(moves, 0);
  EXPECT_EQ(moves[0].pv[0], 3u);
}

}  // namespace
