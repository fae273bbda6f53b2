// What the search finds: the shortest forced mates for both colours, mated positions, draws by
// repetition and by the fifty-move rule in the tree and through the game history, and a
// stalemate trap avoided while winning.
#include <gtest/gtest.h>

#include <algorithm>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "support/engine_session.h"

namespace {

// The same position with the colours exchanged: ranks mirrored, piece letters, side to move,
// castling letters and en-passant square swapped; moves of a "moves" list mirrored too.
std::string mirror_square(const std::string& sq) {
  return std::string(1, sq[0]) + char('1' + '8' - sq[1]);
}

std::string mirror_position(const std::string& text) {
  std::istringstream in(text);
  std::string board, side, castling, ep, rest;
  in >> board >> side >> castling >> ep;
  std::getline(in, rest);

  std::string ranks[8], out;
  std::istringstream b(board);
  for (int r = 0; r < 8; r++) std::getline(b, ranks[r], '/');
  for (int r = 7; r >= 0; r--) {
    for (char& c : ranks[r]) c = std::isupper(c) ? char(std::tolower(c)) : char(std::toupper(c));
    out += ranks[r] + (r ? "/" : "");
  }
  for (char& c : castling) c = std::isupper(c) ? char(std::tolower(c)) : char(std::toupper(c));
  out += side == "w" ? " b " : " w ";
  out += castling + " " + (ep == "-" ? ep : mirror_square(ep));

  // The clocks, then the moves.
  std::istringstream r(rest);
  for (std::string word; r >> word;) {
    if (word != "moves" && word.size() >= 4 && std::isalpha(word[0]))
      word = mirror_square(word.substr(0, 2)) + mirror_square(word.substr(2, 2)) + word.substr(4);
    out += " " + word;
  }
  return out;
}

struct SearchResult {
  std::string score;  // "mate 3", "cp 0", ...
  std::string bestmove;
};

// Generous: the sanitizer builds are many times slower.
constexpr int ANSWER_MS = 60000;

SearchResult search(const std::string& position, int depth) {
  EngineSession engine(VANTELO_BINARY);
  engine.send("position fen " + position);
  engine.send("go depth " + std::to_string(depth));
  size_t at = engine.wait_for("bestmove ", ANSWER_MS);
  if (at != std::string::npos) engine.wait_for("\n", ANSWER_MS, at);
  engine.send("quit");
  engine.wait_exit(ANSWER_MS);
  SearchResult res;
  std::istringstream in(engine.output());
  for (std::string line; std::getline(in, line);) {
    size_t at = line.find(" score ");
    if (line.rfind("info depth ", 0) == 0 && at != std::string::npos) {
      std::istringstream s(line.substr(at + 7));
      std::string kind, value;
      s >> kind >> value;
      res.score = kind + " " + value;
    }
    if (line.rfind("bestmove ", 0) == 0) {
      std::istringstream s(line.substr(9));
      s >> res.bestmove;
    }
  }
  return res;
}

struct Case {
  const char* position;
  const char* score;     // of the last iteration
  const char* bestmove;  // "" when any move will do; moves of equal worth apart by '|'
};

// Forced mates, shortest first as the side to move sees them, and the defender's view.
const Case Mates[] = {
    {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "mate 1", "a1a8"},
    {"r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1", "mate 2", "d5f6"},
    {"k7/8/8/2K5/8/8/8/1R6 w - - 0 1", "mate 3", "c5b6"},
    {"k7/8/8/8/2K5/8/8/1R6 w - - 0 1", "mate 4", "c4c5|c4d5"},
    {"8/8/8/8/8/1k6/8/2K4Q w - - 0 1", "mate 5", ""},
    // Mated: after the first move of the mates above.
    {"k7/2K5/8/8/8/8/8/1R6 b - - 0 1", "mate -1", "a8a7"},
    {"k7/8/8/2K5/8/8/8/1R6 w - - 0 1 moves c5b6", "mate -2", ""},
    {"k7/8/8/8/2K5/8/8/1R6 w - - 0 1 moves c4c5", "mate -3", ""},
    // Not a mirror: a king walk into a mating net.
    {"r1b1kb1r/pppp1ppp/5q2/4n3/3KP3/2N3PN/PPP4P/R1BQ1B1R b kq - 0 1", "mate 3", ""},
};

TEST(SearchResult, ShortestMatesForBothColours) {
  for (const Case& c : Mates)
    for (bool mirrored : {false, true}) {
      std::string position = mirrored ? mirror_position(c.position) : c.position;
      SearchResult r = search(position, 20);
      EXPECT_EQ(r.score, c.score) << position;
      std::vector<std::string> best;
      std::istringstream moves(c.bestmove);
      for (std::string m; std::getline(moves, m, '|');)
        best.push_back(mirrored ? mirror_square(m.substr(0, 2)) + mirror_square(m.substr(2, 2))
                                : m);
      if (!best.empty()) {
        EXPECT_NE(std::find(best.begin(), best.end(), r.bestmove), best.end())
            << position << ": " << r.bestmove << " is not " << c.bestmove;
      }
    }
}

// A lost position that the defender can draw: through the game history (the third
// occurrence), through the fifty-move counter, and by a repetition found inside the tree
// (perpetual check). Without the draw the same positions are lost.
const Case Draws[] = {
    // The king returns to h8 for the third time.
    {"7k/8/8/8/8/8/5Q2/7K w - - 0 1 moves h1g1 h8g8 g1h1 g8h8 h1g1 h8g8 g1h1", "cp 0", "g8h8"},
    // Any move reaches the hundredth reversible ply.
    {"7k/8/8/8/8/8/5Q2/6K1 b - - 99 80", "cp 0", ""},
    // A queen down, Black checks for ever.
    {"6k1/5ppp/8/8/8/8/5PPq/3QR1K1 b - - 0 1 moves h2h1 g1h1", "", ""},
};

TEST(SearchResult, DrawsInTheTreeAndInTheGameHistory) {
  for (const Case& c : {Draws[0], Draws[1]})
    for (bool mirrored : {false, true}) {
      std::string position = mirrored ? mirror_position(c.position) : c.position;
      SearchResult r = search(position, 16);
      EXPECT_EQ(r.score, c.score) << position;
      if (*c.bestmove) {
        std::string best = mirrored ? mirror_square(std::string(c.bestmove, 2)) +
                                          mirror_square(std::string(c.bestmove + 2, 2))
                                    : c.bestmove;
        EXPECT_EQ(r.bestmove, best) << position;
      }
    }
  // Without the history or the counter the defender is lost.
  SearchResult lost = search("7k/8/8/8/8/8/5Q2/6K1 b - - 0 80", 16);
  EXPECT_EQ(lost.score.rfind("cp -", 0) == 0 || lost.score.rfind("mate -", 0) == 0, true)
      << lost.score;
  // A halfmove clock beyond what the counter holds still means the fifty-move draw: neither
  // the text (256) nor the search's first ply (255 + 1) wraps it around.
  for (const char* clock : {"255", "256", "1000"})
    EXPECT_EQ(search(std::string("8/8/8/8/8/5k2/8/4K2R w - - ") + clock + " 200", 12).score, "cp 0")
        << "halfmove clock " << clock;
}

TEST(SearchResult, PerpetualCheckIsADraw) {
  // Black has the queen against two rooks and a knight, and the rooks threaten mate on the
  // back rank, but the queen checks on f1 and f2 for ever: the king can only go between h1
  // and h2, and nothing of White's can come between.
  SearchResult r = search("6k1/RR4pp/8/8/8/3q3P/5P2/N6K b - - 0 1", 18);
  EXPECT_EQ(r.score, "cp 0") << r.bestmove;
}

TEST(SearchResult, StalemateTrapIsAvoided) {
  // Qc7 would stalemate; Qc8 mates.
  SearchResult r = search("k7/8/1K6/8/8/8/2Q5/8 w - - 0 1", 12);
  EXPECT_EQ(r.score, "mate 1");
  EXPECT_NE(r.bestmove, "c2c7");
  // With only the king to move against the queen, no stalemate is walked into either.
  SearchResult won = search("7k/8/5K2/8/8/8/8/6Q1 w - - 0 1", 16);
  EXPECT_EQ(won.score.rfind("mate ", 0), 0u) << won.score;
}

}  // namespace
