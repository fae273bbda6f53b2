// End-to-end: the engine binary driven through standard input.
#include <gtest/gtest.h>

#include "support/scratch_dir.h"
#include "support/engine_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace enginetest;

// The engine prints this before it reads any command, so even an empty input yields it. Tests that
// compare the whole of r.out start with it, while those that use find() don't depend on its text.
const std::string Banner = "Vantelo 12 64 POPCNT NUMA by the Vantelo developers\n";

// The reply is compared as one text, so the order of the options, their defaults, their ranges and
// the blank line after the author all count. Adding an option or changing a default in the engine
// needs the same change here, or UciReply, EndOfInputActsAsQuit and CarriageReturnsAreBlanks fail.
const std::string UciReply =
    "id name Vantelo 12 64 POPCNT NUMA\n"
    "id author the Vantelo developers\n"
    "\n"
    "option name Contempt type spin default 24 min -100 max 100\n"
    "option name Analysis Contempt type combo default Off var Off var White var Black\n"
    "option name Threads type spin default 1 min 1 max 512\n"
    "option name Hash type spin default 16 min 1 max 33554432\n"
    "option name Clear Hash type button\n"
    "option name Ponder type check default false\n"
    "option name MultiPV type spin default 1 min 1 max 500\n"
    "option name Move Overhead type spin default 10 min 0 max 5000\n"
    "option name Slow Mover type spin default 100 min 10 max 1000\n"
    "option name nodestime type spin default 0 min 0 max 10000\n"
    "option name UCI_AnalyseMode type check default false\n"
    "option name UCI_Chess960 type check default false\n"
    "option name TolvanePath type string default <empty>\n"
    "option name TolvaneProbeDepth type spin default 1 min 1 max 100\n"
    "option name Tolvane50MoveRule type check default true\n"
    "option name TolvaneProbeLimit type spin default 7 min 0 max 7\n"
    "option name TolvaneUseDTM type check default true\n"
    "option name BookFile type string default <empty>\n"
    "option name BestBookMove type check default true\n"
    "option name BookDepth type spin default 255 min 1 max 255\n"
    "option name EvalFile type string default vantelo.nnue\n"
    "option name Use NNUE type combo default Hybrid var Hybrid var Pure var Classical\n"
    "option name LargePages type check default true\n"
    "uciok\n";

TEST(Transcript, UciReply) {
  // All three results are checked for equality: the reply belongs on standard output, nothing may
  // reach standard error, and the exit status is 0.
  EngineRun r = run_engine("uci\nquit\n");
  EXPECT_EQ(r.out, Banner + UciReply);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Transcript, EndOfInputActsAsQuit) {
  EngineRun r = run_engine("uci");  // no line end, then end of input
  EXPECT_EQ(r.out, Banner + UciReply);
  EXPECT_EQ(r.status, 0);
  // Here there is no text at all, so the loop meets the end of input on its first read and must
  // still leave with status 0.
  r = run_engine("");
  EXPECT_EQ(r.out, Banner);
  EXPECT_EQ(r.status, 0);
}

TEST(Transcript, QuitEndsTheLoop) {
  // A "uci" that was still read after "quit" would add UciReply to the output, so equality with
  // the banner alone proves that reading stopped.
  EngineRun r = run_engine("quit\nuci\n");
  EXPECT_EQ(r.out, Banner);
  EXPECT_EQ(r.status, 0);
}

TEST(Transcript, UnknownCommands) {
  EngineRun r = run_engine("UCI\n\n  \t\r\nfoo bar  baz\n  Isready now\nstop\nponderhit\nquit\n");
  // The echo is the first word, one blank, then the rest of the line. "UCI" has no rest and so
  // ends in a blank, and the two blank lines have neither part, which leaves two blanks after the
  // colon. Leading blanks are dropped, but the double blank inside "foo bar  baz" is kept. Command
  // names are case-sensitive, and "stop" and "ponderhit" print nothing when no search is running.
  EXPECT_EQ(r.out, Banner +
                       "Unknown command: UCI \n"
                       "Unknown command:  \n"
                       "Unknown command:  \n"
                       "Unknown command: foo bar  baz\n"
                       "Unknown command: Isready now\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// Lines ending in CR LF, as some adaptors and GUIs send them: the carriage return belongs to
// no word, so the commands, the last move of a list and option values read as with LF alone.
// A carriage return inside a line separates words as a blank does.
TEST(Transcript, CarriageReturnsAreBlanks) {
  EngineRun r = run_engine(
      "uci\r\n"
      "isready\r\n"
      "setoption name UCI_Chess960 value true\r\n"
      "setoption name BookFile value /nonexistent/book.bin\r\n"
      "position startpos moves e2e4\re7e5 g1f3\r\n"
      "d\r\n"
      "position startpos moves e2e4 e7e5\r\r\n"
      "go depth 1\r\n"
      "isready\r\n"
      "quit\r\n"
      "isready\n");
  EXPECT_EQ(r.status, 0);
  // Position 0 makes this a prefix test: the first two commands must be answered exactly, with
  // nothing in between, while the later output is checked piece by piece.
  EXPECT_EQ(r.out.find(Banner + UciReply + "readyok\n"), 0u) << r.out;
  EXPECT_EQ(r.out.find("Unknown command"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\r'), std::string::npos) << r.out;
  // The line end directly after ".bin" shows that the carriage return did not become part of the
  // option's value.
  EXPECT_NE(r.out.find("info string Could not open /nonexistent/book.bin\n"), std::string::npos)
      << r.out;
  // All three moves, written back in Chess960 notation.
  EXPECT_NE(r.out.find("Fen: rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b HAha - 1 2\n"),
            std::string::npos)
      << r.out;
  // The search started from after 1. e4 e5 (a move of White's), and nothing after "quit" was
  // read.
  EXPECT_EQ(count_lines_with(r.out, "bestmove "), 1) << r.out;
  // "bestmove " has nine characters, so best + 9 is the file letter of the move and best + 10 the
  // rank it starts from. After 1. e4 e5 the pawn on e4 is blocked, so White's moves all start from
  // rank 1 or 2. Had "e7e5" been lost to the two carriage returns, Black would be to move and the
  // digit would be 7 or 8.
  size_t best = r.out.find("bestmove ");
  ASSERT_NE(best, std::string::npos);
  EXPECT_TRUE(r.out[best + 10] == '1' || r.out[best + 10] == '2') << r.out.substr(best);
  // The third "isready" stands after "quit" and must get no answer.
  EXPECT_EQ(count_lines_with(r.out, "readyok"), 2) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST(Transcript, SetoptionMessages) {
  // Names may hold several words and run up to "value", as "Skill Level" shows, and a bare
  // "setoption" counts as an empty name. A known name with an unusable value, such as 0 threads
  // (the minimum is 1) or TRUE for a check option, is passed over without a message.
  EngineRun r = run_engine(
      "setoption name Skill Level value 10\n"
      "setoption name NUMA value all\n"
      "setoption\n"
      "setoption name Hash value 64\n"
      "setoption name Threads value 0\n"
      "setoption name UCI_Chess960 value TRUE\n"
      "setoption name nonsense value 1\n"
      "quit\n");
  EXPECT_EQ(r.out, Banner);
  // These messages go to standard error, so that a GUI reading the protocol on standard output
  // doesn't see them.
  EXPECT_EQ(r.err,
            "No such option: Skill Level\n"
            "No such option: NUMA\n"
            "No such option: \n"
            "No such option: nonsense\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Transcript, ChessNineSixtyOptionChangesMoveText) {
  // The option is only read by "position": TRUE is ignored, true takes effect.
  EngineRun r = run_engine(
      "setoption name UCI_Chess960 value TRUE\n"
      "position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1h1\n"
      "d\n"
      "setoption name UCI_Chess960 value true\n"
      "position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1h1\n"
      "d\n");
  // With the option still off, castling is written e1g1, so "e1h1" matches no move and the
  // position stays as the FEN gave it, with White to move.
  EXPECT_NE(r.out.find("Fen: r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1\n"), std::string::npos) << r.out;
  // With the option on, "e1h1" is the king taking its own rook. The king lands on g1 and the rook
  // on f1, which gives the rank R4RK1.
  EXPECT_NE(r.out.find("Fen: r3k2r/8/8/8/8/8/8/R4RK1 b "), std::string::npos) << r.out;
}

TEST(Transcript, DisplayAfterPosition) {
  EngineRun r = run_engine(
      "position startpos moves e2e4 e7e5 g1f3\n"
      "d\n"
      "position fen 8/8/8/8/8/8/8/8 w - - 0 1\n"
      "d\n"
      "position startpos moves e2e4 e7e5 zzzz d2d4\n"
      "d\n");
  const std::string afterThree =
      "Fen: rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2\n";
  size_t first = r.out.find(afterThree);
  ASSERT_NE(first, std::string::npos) << r.out;
  // Each find() starts where the last one matched, so the order is checked too: first the
  // position, then the refusal, then the same position again.
  size_t refused = r.out.find("info string Invalid FEN: ", first);
  ASSERT_NE(refused, std::string::npos) << r.out;
  // The refused FEN left the position as it was.
  EXPECT_NE(r.out.find(afterThree, refused), std::string::npos) << r.out;
  // "zzzz" ends the move list, so "d2d4" after it is not played: White is still to move and the
  // d-pawn is still on d2.
  EXPECT_NE(r.out.find("Fen: rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2\n"),
            std::string::npos);
  EXPECT_EQ(r.status, 0);
}

TEST(Transcript, GoPerftAndPerft) {
  EngineRun r = run_engine("go perft 2\nposition startpos moves e2e4\nperft 1\nquit\n");
  // The leading line end ties the match to the start of a line. Each first move is listed with the
  // number of leaves below it: a2a3 has 20 replies at depth 2, while at depth 1 a move such as
  // e7e5 counts 1.
  EXPECT_NE(r.out.find("\na2a3: 20\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\ng1h3: 20\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\ne7e5: 1\n"), std::string::npos) << r.out;
  // Both runs have 20 root moves, 20 for White and then 20 for Black after e2e4, which makes 40
  // lines. The totals, 20 * 20 = 400 and 20, go to standard error.
  EXPECT_EQ(count_lines_with(r.out, ": "), 40);
  EXPECT_NE(r.err.find("Nodes searched  : 400\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Nodes searched  : 20\n"), std::string::npos) << r.err;
  EXPECT_EQ(count_lines_with(r.out, "bestmove"), 0);  // perft starts no search
  EXPECT_EQ(r.status, 0);
}

TEST(Transcript, OddPerftArguments) {
  // Depth 0, negative and unreadable depths count like depth 1.
  EngineRun r = run_engine("perft -5\nperft\nperft abc\ngo perft\ngo perft -2147483649\nquit\n");
  // There are five commands, and each must report the 20 nodes of depth 1. The last depth,
  // -2147483649, is one below the smallest 32-bit integer, so it also covers a number that doesn't
  // fit.
  EXPECT_EQ(count_lines_with(r.err, "Nodes searched  : 20"), 5) << r.err;
  EXPECT_EQ(r.status, 0);
}

TEST(Transcript, CommandLineRunsOnce) {
  EngineRun r = run_engine("uci\n", "go perft 5");
  EXPECT_EQ(r.status, 0);
  // One line for each of the 20 first moves. The counts checked below are the well-known perft
  // values of the starting position at depth 5.
  EXPECT_EQ(count_lines_with(r.out, ": "), 20);
  EXPECT_NE(r.out.find("\ne2e4: 405385\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("uciok"), std::string::npos);  // standard input is not read
  EXPECT_NE(r.err.find("Nodes searched  : 4865609\n"), std::string::npos) << r.err;
}

TEST(Transcript, BenchPerftOverDefaultPositions) {
  EngineRun r = run_engine("bench 16 1 1 default perft\nquit\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("Position: 47/47\n"), std::string::npos) << r.err;
  // The total in "47/47" and the number of headers must agree, so no position of the list may be
  // dropped on the way.
  EXPECT_EQ(count_lines_with(r.err, "Position: "), 47);
  EXPECT_EQ(r.err.find("Invalid"), std::string::npos);
  EXPECT_EQ(r.out.find("Invalid"), std::string::npos);
}

TEST(Transcript, BenchFromFileAndMissingFile) {
  ScratchDir dir;
  // The first line ends in CR LF and the last has no line end, so both must be read in full. The
  // Chess960 option is on for one position and must be off again for the last.
  std::string path =
      dir.file("positions",
               "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 moves e2e4\r\n"
               "\n"
               "not a fen at all\n"
               " \t\r\n"
               "setoption name UCI_Chess960 value true\n"
               "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1 moves g2g3\n"
               "setoption name UCI_Chess960 value false\n"
               "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10");
  EngineRun r = run_engine("bench 16 1 2 " + path + " perft\nquit\n");
  // The unreadable line is skipped with a message; the others are counted: 400 + 2039 and
  // the Chess960 position. Blank lines are no positions: neither reported nor counted.
  EXPECT_EQ(count_lines_with(r.out, "info string Invalid FEN: "), 1) << r.out;
  EXPECT_NE(r.out.find("\ne7e5: "), std::string::npos) << r.out;  // the move at the line end
  // If the carriage return spoiled "e2e4", White would be to move in the first position and e2e4
  // would be listed. The check above can't show this alone, since e7e5 is also a move in the
  // Chess960 position.
  EXPECT_EQ(r.out.find("\ne2e4: "), std::string::npos) << r.out;
  EXPECT_EQ(count_lines_with(r.err, "Position: "), 3) << r.err;
  // The unreadable line takes a number but prints no header, so three headers appear although the
  // numbering runs to 4.
  EXPECT_NE(r.err.find("Position: 4/4\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.status, 0);

  // /tmp can be opened as a path but is a directory, so it must be reported like a missing file.
  // The second message also shows that the first failure doesn't end the command loop.
  r = run_engine("bench 16 1 2 /nonexistent/positions.txt perft\nbench 16 1 1 /tmp perft\n");
  EXPECT_EQ(r.err, "Unable to open file /nonexistent/positions.txt\nUnable to open file /tmp\n");
  EXPECT_EQ(r.out, Banner);
}

TEST(Transcript, IsreadyAnswers) {
  EngineRun r = run_engine("isready\nucinewgame\nisready\n");
  EXPECT_EQ(r.out, Banner + "readyok\nreadyok\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Transcript, CompilerDescribesTheBuild) {
  EngineRun r = run_engine("compiler\n");
  EXPECT_NE(r.out.find("\nCompiled by "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nCompilation settings include: 64bit"), std::string::npos);
  // __VERSION__ is filled in when this test is compiled, so the test and the engine must be built
  // with the same compiler.
  EXPECT_NE(r.out.find("\n__VERSION__ macro expands to: " __VERSION__ "\n"), std::string::npos);
}

TEST(Transcript, SearchesAnswerOnceEach) {
  std::string many = "go searchmoves";
  for (int i = 0; i < 300; i++) many += " e2e4";  // more than the list holds
  EngineRun r = run_engine(
      "stop\n"
      "go infinite\nisready\nstop\n"
      "go ponder\nponderhit\n"
      "go depth 1\n"
      "position startpos moves e2e4\n"
      "go infinite\nsetoption name MultiPV value 2\n"  // ends the analysis first
      "position startpos\n" +
      many + "\nisready\n" + "go infinite\nquit\n");
  // The six answers come from the first infinite search, the ponder search, depth 1, the infinite
  // search ended by "setoption", the searchmoves run and the infinite search ended by "quit". The
  // leading "stop" has no search to end and adds none.
  EXPECT_EQ(count_lines_with(r.out, "bestmove "), 6) << r.out;
  // The searchmoves run may answer nothing but e2e4, whatever the other searches choose.
  EXPECT_NE(r.out.find("bestmove e2e4"), std::string::npos) << r.out;
  // The first "isready" arrives during an infinite search and must be answered as well.
  EXPECT_EQ(count_lines_with(r.out, "readyok"), 2) << r.out;
  EXPECT_EQ(r.status, 0);
}

TEST(Transcript, CommandLineSearchEndsWithItsBestMove) {
  EngineRun r = run_engine("", "go depth 1");
  // Standard input is empty and no "quit" is given, so the process must wait for the search to
  // print its answer before it exits.
  EXPECT_EQ(count_lines_with(r.out, "bestmove "), 1) << r.out;
  EXPECT_EQ(r.status, 0);
}

}  // namespace
