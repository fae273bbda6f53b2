// The protocol text of the search's reports: each kind of line and its optional parts.
#include <gtest/gtest.h>

#include <string>

#include "command/options.h"
#include "command/uci.h"
#include "eval/evaluate.h"

namespace {

// A castling move is given as the king's square and the square of its own rook, so e1 to h1 is
// White's short castling in both notations.
Move mv(Square from, Square to, int type = NORMAL) { return make_special(type, from, to); }

// The parameter is a plain function pointer, so the lambdas passed in can't capture anything;
// their arguments have to be constants.
std::string printed(void (*print)()) {
  ::testing::internal::CaptureStdout();
  print();
  return ::testing::internal::GetCapturedStdout();
}

TEST(UciReport, PvLinesWithBoundsHashfullAndCastling) {
  // The lines below share this array. pv + 1 with length 1 shows e7e5 alone, and pv with length 1
  // shows just the castling move.
  static const Move pv[] = {mv(SQ_E1, SQ_H1, CASTLING), mv(SQ_E7, SQ_E5)};
  static PvLine lines[4];
  // Scores are in internal units, 208 of which print as 100 centipawns; the -104 of the next line
  // therefore prints as -50.
  lines[0] = {12, 17, 1, 208, PV_LOWER, 5000, 2500, 31, 4, 2001, pv, 2};
  lines[1] = {11, 15, 2, -104, PV_EXACT, 5000, 2500, 31, 4, 2001, pv + 1, 1};
  // Mate scores count plies below VALUE_MATE but print in moves: 3 plies are White's two moves and
  // one reply, hence "mate 2".
  lines[2] = {3, 4, 3, VALUE_MATE - 3, PV_UPPER, 90, 90000, -1, 0, 1, pv, 1};
  // An empty table shows hashfull 0; only -1 (not looked at) leaves it out.
  lines[3] = {2, 2, 4, 0, PV_EXACT, 1200, 1000, 0, 0, 1201, pv + 1, 1};
  ::testing::internal::CaptureStdout();
  UciReporter.pv_lines(lines, 4, false);
  // The last argument selects Chess960 notation, so the same castling move now prints as e1h1
  // instead of e1g1.
  UciReporter.pv_lines(lines, 1, true);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "info depth 12 seldepth 17 multipv 1 score cp 100 lowerbound nodes 5000 nps 2500 "
            "hashfull 31 tbhits 4 time 2001 pv e1g1 e7e5\n"
            "info depth 11 seldepth 15 multipv 2 score cp -50 nodes 5000 nps 2500 hashfull 31 "
            "tbhits 4 time 2001 pv e7e5\n"
            "info depth 3 seldepth 4 multipv 3 score mate 2 upperbound nodes 90 nps 90000 "
            "tbhits 0 time 1 pv e1g1\n"
            "info depth 2 seldepth 2 multipv 4 score cp 0 nodes 1200 nps 1000 hashfull 0 "
            "tbhits 0 time 1201 pv e7e5\n"
            "info depth 12 seldepth 17 multipv 1 score cp 100 lowerbound nodes 5000 nps 2500 "
            "hashfull 31 tbhits 4 time 2001 pv e1h1 e7e5\n");
}

TEST(UciReport, EvaluationModeCurrentMoveAndNoMove) {
  // The file name in the NNUE messages comes from this option, so the options must exist before
  // the first report; options_free() at the end is the counterpart.
  options_init();  // "EvalFile" at its default
  EXPECT_EQ(printed([] { UciReporter.evaluation_mode(EVAL_HYBRID); }),
            "info string Hybrid NNUE evaluation using vantelo.nnue enabled.\n");
  EXPECT_EQ(printed([] { UciReporter.evaluation_mode(EVAL_PURE); }),
            "info string Pure NNUE evaluation using vantelo.nnue enabled.\n");
  EXPECT_EQ(printed([] { UciReporter.evaluation_mode(EVAL_CLASSICAL); }),
            "info string Classical evaluation enabled.\n");
  EXPECT_EQ(printed([] { UciReporter.current_move(20, mv(SQ_G1, SQ_F3), 7, false); }),
            "info depth 20 currmove g1f3 currmovenumber 7\n");
  // The two cases of a root without legal moves: being mated is zero plies from mate and prints
  // "mate 0", while stalemate prints as an even score.
  EXPECT_EQ(printed([] { UciReporter.no_move(-VALUE_MATE); }), "info depth 0 score mate 0\n");
  EXPECT_EQ(printed([] { UciReporter.no_move(VALUE_DRAW); }), "info depth 0 score cp 0\n");
  options_free();
}

// Both moves of the answer are written in the notation of the game: castling as the king's
// two-square move, or in Chess960 as the king taking its own rook.
TEST(UciReport, AnswerWithPonderMoveInBothNotations) {
  const Move e2e4 = mv(SQ_E2, SQ_E4), e7e5 = mv(SQ_E7, SQ_E5);
  const Move whiteLong = mv(SQ_E1, SQ_A1, CASTLING), blackShort = mv(SQ_E8, SQ_H8, CASTLING);
  struct Case {
    Move best, ponder;
    bool chess960;
    const char* text;
  } cases[] = {
      {e2e4, MOVE_NONE, false, "bestmove e2e4\n"},
      {e2e4, e7e5, false, "bestmove e2e4 ponder e7e5\n"},
      {whiteLong, e7e5, true, "bestmove e1a1 ponder e7e5\n"},
      {whiteLong, e7e5, false, "bestmove e1c1 ponder e7e5\n"},
      {e2e4, blackShort, true, "bestmove e2e4 ponder e8h8\n"},
      {e2e4, blackShort, false, "bestmove e2e4 ponder e8g8\n"},
      {MOVE_NONE, MOVE_NONE, false, "bestmove (none)\n"},
  };
  // Each castling move appears with both values of chess960, once as best move and once as ponder
  // move, so a flag applied to just one of the two would fail here.
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    UciReporter.best_move(c.best, c.ponder, c.chess960);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.text);
  }
}

}  // namespace
