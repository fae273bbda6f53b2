// Self-play data for the network trainer: games of the engine against itself at a fixed node
// budget per move, written as game records (tools/training/records.h).
//
//   selfplay --out FILE [--threads N] [--nodes N] [--games N] [--first-game K] [--positions N]
//            [--seconds N] [--seed N] [--openings FILE] [--random-plies N]
//            [--eval classical|hybrid|pure] [--evalfile FILE] [--tb PATH] [--hash MB]
//            [--skip-plies N] [--chess960]
//
// Each worker is a process of its own with a one-thread search: the search's pool, table,
// histories and settings are global to a process, so workers in one process would share them.
// Game g is played from its own seed, and the search state is cleared before every game
// (search_clear), so a game depends only on the seed and g, whatever the number of workers
// or shards (--first-game): with one worker the output file is the same on every run. A
// worker calls the engine's subsystems directly (no protocol text): the game advances with
// do_move on a position that keeps its history, and the search runs on the worker's own
// thread (search_here), gets its settings as a record and reports to no one.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/setup.h"
#include "command/startup.h"
#include "command/uci.h"
#include "movegen/movegen.h"
#include "nnue/nnue.h"
#include "search/limits.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/tt.h"
#include "tablebases/tbprobe.h"
#include "training/chess960.h"
#include "training/random.h"
#include "training/records.h"
#include "tool_args.h"
#include "util/file.h"

namespace {

struct Config {
  const char* out = nullptr;
  int threads = int(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));  // one worker per core
  int64_t nodes = 5000;   // soft budget: the search ends at the first iteration past it
  int64_t games = 0;      // 0: no limit
  int64_t firstGame = 0;  // the run plays games firstGame, firstGame + 1, ... of the seed
  int64_t positions = 0;
  double seconds = 0;
  uint64_t seed = 1;
  const char* openings = nullptr;
  int randomPlies = -1;  // -1: 8 from the start position, 2 after a book opening
  const char* eval = "classical";
  const char* evalFile = nullptr;
  const char* tbPath = "../shared/tablebases";
  int hash = 16;
  int skipPlies = 8;
  bool chess960 = false;  // Chess960 rules; without openings, games start from the 960 positions
  // Adjudication, scores from white's view in internal units.
  int winScore = 1000, winPlies = 6;
  int drawScore = 10, drawPlies = 12, drawFromPly = 80;
  int maxPlies = 400;
  int openingScore = 400;  // an opening (after its random plies) scored beyond this is redrawn
};

constexpr int MAX_WORKERS = 1024;
// Random plies after the opening: more would mostly end the game, and each costs a position
// command over the whole list.
constexpr int MAX_RANDOM_PLIES = 100;

// Set by the signal handler on the process's main thread, read by the thread that plays the
// games: an atomic that needs no lock is safe for both.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);
void on_term(int) { stopRequested.store(true, std::memory_order_relaxed); }

// What a worker tells the parent after each game.
struct Progress {
  int64_t worker;
  int64_t games;
  int64_t positions;
};

// The game position: the moves since the last zeroing move (capture or pawn move) lie on its
// state stack, made with do_move, so that the search sees the repetitions. A zeroing move ends
// that history: before the next move the position starts afresh from its own FEN on the
// stack's root record, so that the game never outgrows the stack. (Played this way, every
// search sees the position exactly as a "position fen ... moves ..." of the game since its
// last zeroing move would set it up.)
struct Game {
  Pos* pos;
  bool chess960;
  std::vector<Key> keys;  // keys since the last zeroing move, current included
  bool historyEnded;      // the last move was a zeroing move

  // False, leaving the game as it was, for a FEN the engine refuses.
  bool start(const char* fen) {
    if (pos_set_root(pos, fen, chess960)) return false;
    keys.assign(1, pos->st->key);
    historyEnded = false;
    return true;
  }
  void play(Move m) {
    // A run of 100 plies without a zeroing move (only random plies can make one) is a
    // fifty-move draw: its history ends as well, before the stack would overflow.
    if (historyEnded || pos->st->pliesFromNull >= 100) {
      char fen[128];
      pos_fen(pos, fen);
      pos_set_root(pos, fen, chess960);
    }
    historyEnded = is_capture(pos, m) || type_of(moved_piece(pos, m)) == PAWN;
    do_move(pos, m, gives_check(pos, pos->st, m));
    count_game_ply(pos);
    // The game's records get no lists from a search: the end-of-game probes and the next
    // search's root generate from the buffer's start.
    pos_start_lists(pos);
    if (historyEnded) keys.clear();
    keys.push_back(pos->st->key);
  }
  bool threefold() const { return std::count(keys.begin(), keys.end(), keys.back()) >= 3; }
};

int legal_moves(Pos* pos, ScoredMove* list) { return int(generate_legal(pos, list) - list); }

// Checkmate, stalemate, the fifty-move rule, repetition, bare material or the tablebases end
// the game; the result and (if asked) the reason are set and true returned.
bool game_over(Game& g, uint8_t* result, const char** why = nullptr) {
  Pos* pos = g.pos;
  ScoredMove list[MAX_MOVES];
  Color us = Color(pos->sideToMove);
  GameResult usWins = us == WHITE ? RESULT_WHITE_WINS : RESULT_BLACK_WINS;
  GameResult themWin = us == WHITE ? RESULT_BLACK_WINS : RESULT_WHITE_WINS;
  auto over = [&](uint8_t r, const char* reason) {
    *result = r;
    if (why) *why = reason;
    return true;
  };
  if (legal_moves(pos, list) == 0)
    return checkers(pos) ? over(themWin, "checkmate") : over(RESULT_DRAW, "stalemate");
  if (rule50_count(pos) >= 100) return over(RESULT_DRAW, "the fifty-move rule");
  if (g.threefold()) return over(RESULT_DRAW, "threefold repetition");
  int count = __builtin_popcountll(pieces(pos));
  if (count == 2 || (count == 3 && pieces_pp(pos, KNIGHT, BISHOP)))
    return over(RESULT_DRAW, "bare kings");
  if (count <= TB_MaxCardinality && !castling_rights(pos)) {
    int success = 0;
    int wdl = TB_probe_wdl(pos, &success);
    if (success)
      return over(wdl == 2 ? usWins : wdl == -2 ? themWin : RESULT_DRAW, "in the tablebases");
  }
  return false;
}

struct SearchResult {
  Move move;
  Value score;
};

// The settings of every search: the defaults, without contempt.
SearchSettings selfplay_settings() {
  SearchSettings s;
  s.contempt = 0;
  return s;
}

SearchResult search_position(Game& g, int64_t nodes) {
  Pos* pos = g.pos;
  Limits = SearchLimits{};
  Limits.startTime = now_ms();
  Limits.softNodes = nodes;
  Limits.nodesLimit = 8 * nodes;  // a hard stop for iterations that would run far past it
  // The history below the root as the search wants it (repetitions marked), for this search
  // only: the marking clears keys that later positions of the game are compared with.
  int n = std::min(int(pos->st->pliesFromNull), 99);
  Key keys[100];
  for (int i = 0; i <= n; i++) keys[i] = (pos->st - i)->key;
  mark_repetitions(pos, n);
  // On the worker's own thread: handing every search to the pool's thread and back would cost
  // two wake-ups a move, each a wait for a time slice on a busy machine.
  ::SearchResult r = search_here(pos, selfplay_settings(), &SilentReporter);
  for (int i = 0; i <= n; i++) (pos->st - i)->key = keys[i];
  return {r.bestMove, r.score};
}

constexpr int START_TRIES = 100;

int random_plies(const Config& c, const std::vector<std::string>& book) {
  return c.randomPlies >= 0 ? c.randomPlies : book.empty() ? 8 : 2;
}

// Why the tries of start_game found no start.
struct StartFailure {
  int refused = 0;  // the engine refused the opening
  int ended = 0;    // the game ended during the random plies
  int unbalanced = 0;
};

// Sets up the start of game number `index`: a book line or the start position, then random
// plies, redrawn while the result is over or clearly unbalanced. False after START_TRIES
// failed tries (counted in *failure) or when a stop is requested.
bool start_game(const Config& c, const std::vector<std::string>& book, MixRandom& rng, Game& g,
                GameRecord* record, StartFailure* failure) {
  for (int attempt = 0; attempt < START_TRIES && !stopRequested; attempt++) {
    std::string fen;
    if (!book.empty())
      fen = book[rng.below(int(book.size()))];
    else
      fen = c.chess960 ? chess960_start_fen(rng.below(CHESS960_POSITIONS)) : StartFEN;
    if (!g.start(fen.c_str())) {
      failure->refused++;
      continue;
    }
    int plies = random_plies(c, book);
    bool ok = true;
    for (int i = 0; i < plies && ok && !stopRequested; i++) {
      ScoredMove list[MAX_MOVES];
      int n = legal_moves(g.pos, list);
      ok = n > 0;
      if (ok) g.play(list[rng.below(n)].move);
    }
    if (stopRequested) break;
    uint8_t result;
    if (!ok || game_over(g, &result)) {
      failure->ended++;
      continue;
    }
    search_clear();
    if (std::abs(search_position(g, c.nodes).score) > c.openingScore) {
      failure->unbalanced++;
      continue;
    }
    char startFen[128];
    pos_fen(g.pos, startFen);
    g.start(startFen);
    record->startFen = startFen;
    return true;
  }
  return false;
}

enum GameEnd { GAME_PLAYED, GAME_STOPPED, GAME_NO_START };

// Plays one game: GAME_STOPPED when it was abandoned (stop requested), GAME_NO_START when no
// start was found (*failure says why).
GameEnd play_game(const Config& c, const std::vector<std::string>& book, uint64_t index, Game& g,
                  GameRecord* record, int64_t* scored, StartFailure* failure) {
  MixRandom rng{random_mix(c.seed * 0x100000001B3ull + index)};
  *record = GameRecord{};
  *failure = StartFailure{};
  if (!start_game(c, book, rng, g, record, failure))
    return stopRequested ? GAME_STOPPED : GAME_NO_START;
  search_clear();
  int winRun = 0, winSign = 0, drawRun = 0;
  *scored = 0;
  for (int ply = 0;; ply++) {
    if (stopRequested) return GAME_STOPPED;
    uint8_t result;
    if (game_over(g, &result)) {
      record->result = result;
      return GAME_PLAYED;
    }
    if (ply >= c.maxPlies) {
      record->result = RESULT_DRAW;
      return GAME_PLAYED;
    }
    Pos* pos = g.pos;
    SearchResult r = search_position(g, c.nodes);
    bool keep = ply >= c.skipPlies && !checkers(pos) && !is_capture_or_promotion(pos, r.move) &&
                std::abs(r.score) < VALUE_TB_WIN_IN_MAX_PLY;
    record->moves.push_back(uint16_t(r.move));
    record->scores.push_back(keep ? int16_t(r.score) : RECORD_NO_SCORE);
    *scored += keep;

    int white = pos->sideToMove == WHITE ? r.score : -r.score;
    int sign = white > 0 ? 1 : -1;
    winRun = std::abs(white) >= c.winScore ? (sign == winSign ? winRun + 1 : 1) : 0;
    winSign = sign;
    drawRun = ply >= c.drawFromPly && std::abs(white) <= c.drawScore ? drawRun + 1 : 0;
    if (winRun >= c.winPlies) {
      record->result = sign > 0 ? RESULT_WHITE_WINS : RESULT_BLACK_WINS;
      return GAME_PLAYED;
    }
    if (drawRun >= c.drawPlies) {
      record->result = RESULT_DRAW;
      return GAME_PLAYED;
    }
    g.play(r.move);
  }
}

// Game number k of worker `index` (k = 0, 1, ...): the workers take the run's games in turn.
uint64_t worker_game(const Config& c, int index, int64_t k) {
  return uint64_t(c.firstGame) + uint64_t(index) + uint64_t(k) * uint64_t(c.threads);
}

struct WorkerJob {
  const Config* c;
  const std::vector<std::string>* book;
  int index, fd, pipeOut;
  int status;  // the worker process's exit status
};

// Plays the worker's games and appends each finished game to the output file in one write,
// then reports it through the pipe. Runs on a thread with a search's stack: the searches run
// on it too.
void play_games(void* job) {
  WorkerJob& w = *static_cast<WorkerJob*>(job);
  const Config& c = *w.c;
  Game g{pos_create(217, 10000), c.chess960, {}, false};
  GameRecord record;
  std::vector<uint8_t> bytes;
  w.status = 0;
  for (int64_t k = 0; !stopRequested; k++) {
    uint64_t game = worker_game(c, w.index, k);
    if (c.games && game >= uint64_t(c.firstGame + c.games)) break;
    int64_t scored;
    StartFailure failure;
    GameEnd end = play_game(c, *w.book, game, g, &record, &scored, &failure);
    if (end == GAME_STOPPED) break;
    if (end == GAME_NO_START) {
      std::fprintf(stderr,
                   "selfplay: worker %d: no start for game %llu in %d tries (%d refused, %d "
                   "ended during the %d random plies, %d scored beyond %d)\n",
                   w.index, (unsigned long long)game, START_TRIES, failure.refused, failure.ended,
                   random_plies(c, *w.book), failure.unbalanced, c.openingScore);
      w.status = 3;
      return;
    }
    bytes.clear();
    record_encode(record, &bytes);
    Progress p{w.index, 1, scored};
    if (write(w.fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) ||
        write(w.pipeOut, &p, sizeof p) != ssize_t(sizeof p)) {
      w.status = 1;
      return;
    }
  }
}

// A worker process: plays games index, index + workers, ... from the first game on.
[[noreturn]] void worker(const Config& c, const std::vector<std::string>& book, int index, int fd,
                         int pipeOut) {
  // The static tables and the network come loaded from the parent. The tablebases' summary
  // line is of no use here (the workers' progress goes through the pipe).
  threads_init();
  if (!tt_allocate(uint64_t(c.hash), true)) {
    std::fprintf(stderr, "selfplay: cannot allocate a %d MB table\n", c.hash);
    _exit(1);
  }
  if (c.tbPath && *c.tbPath) TB_init(c.tbPath, nullptr);

  WorkerJob job{&c, &book, index, fd, pipeOut, 0};
  if (!run_on_search_stack(play_games, &job)) {
    std::fprintf(stderr, "selfplay: worker %d: cannot start its thread\n", index);
    _exit(1);
  }
  _exit(job.status);
}

// Why a line of the openings file cannot start games ("" when it can): it must be a FEN (up to
// six fields, whole numbers for the clocks) of a position that is not over yet, and name
// castling rooks by file ("HAha") only with --chess960. scratch is set up from it.
std::string opening_problem(const std::string& line, bool chess960, Pos* scratch) {
  std::vector<std::string> fields;
  for (size_t at = line.find_first_not_of(" \t"); at != std::string::npos;
       at = line.find_first_not_of(" \t", at)) {
    size_t end = std::min(line.find_first_of(" \t", at), line.size());
    fields.push_back(line.substr(at, end - at));
    at = end;
  }
  if (!chess960 && fen_names_rook_files(line.c_str()))
    return "castling letters name rook files (a Chess960 position): give --chess960";
  if (const char* problem = position_set_fen(scratch, line.c_str(), chess960))
    return std::string("not a usable FEN: ") + problem;
  if (fields.size() > 6) return "more than the six fields of a FEN (a move list is not read)";
  for (size_t i = 4; i < fields.size(); i++)
    if (fields[i].find_first_not_of("0123456789") != std::string::npos)
      return i == 4 ? "the halfmove clock is not a number" : "the move number is not a number";
  Game g{scratch, chess960, {scratch->st->key}, false};
  uint8_t result;
  const char* why = "";
  if (game_over(g, &result, &why)) return std::string("the game is already over: ") + why;
  return "";
}

// Reads the openings: every line but empty ones and comments ('#') must be usable; each
// unusable line is reported with its number and reason and skipped. False when the file
// cannot be read or holds no usable line. Lines are read whole, however long.
bool read_openings(const char* path, bool chess960, std::vector<std::string>* book) {
  int fd = open_file(path);
  FILE* f = fd >= 0 ? fdopen(fd, "r") : nullptr;
  if (!f) {
    if (fd >= 0) close_file(fd);
    std::fprintf(stderr, "selfplay: cannot read openings from %s\n", path);
    return false;
  }
  Pos* scratch = pos_create(217, 10000);
  char* text = nullptr;
  size_t capacity = 0;
  long number = 0, unusable = 0;
  constexpr long SHOWN = 20;  // unusable lines named one by one
  while (uci_getline(&text, &capacity, f)) {
    number++;
    std::string line = text;
    while (!line.empty() && std::strchr("\r\n \t", line.back())) line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    line.erase(0, first);
    std::string problem = opening_problem(line, chess960, scratch);
    if (problem.empty()) {
      book->push_back(line);
      continue;
    }
    if (++unusable <= SHOWN)
      std::fprintf(stderr, "selfplay: %s:%ld: %s\n", path, number, problem.c_str());
  }
  if (unusable > SHOWN)
    std::fprintf(stderr, "selfplay: %s: %ld more unusable lines\n", path, unusable - SHOWN);
  std::free(text);
  std::fclose(f);
  pos_destroy(scratch);
  if (book->empty()) {
    std::fprintf(stderr, "selfplay: no usable opening in %s\n", path);
    return false;
  }
  if (unusable)
    std::fprintf(stderr, "selfplay: %zu openings of %s used, %ld lines skipped\n", book->size(),
                 path, unusable);
  return true;
}

constexpr const char* USAGE =
    "usage: selfplay --out FILE [--threads N] [--nodes N] [--games N] [--first-game K]\n"
    "                [--positions N] [--seconds N] [--seed N] [--openings FILE]\n"
    "                [--random-plies N] [--eval classical|hybrid|pure]\n"
    "                [--evalfile FILE] [--tb PATH] [--hash MB] [--skip-plies N]\n"
    "                [--chess960]\n";

int usage(const char* problem) {
  std::fprintf(stderr, "selfplay: %s\n%s", problem, USAGE);
  return 2;
}

// Whether the open file fd is the file at path (by device and inode, so that another name of
// it, a link or a path with "./", counts too).
bool same_file(int fd, const char* path) {
  FileIdentity open, named;
  std::string error;
  return file_identity_of(fd, &open) && file_identity(path, &named, &error) &&
         file_same(open, named);
}

// Makes the output ready for appending. A last game cut off (a run killed during its write, a
// full disk) is cut away, so that the new games follow whole ones: after a broken tail the
// trainer would stop at the first new game and lose everything after it. Data that is no game
// record before the end refuses the file. Another run appending to the same file holds the
// lock: its last game may be in the middle of a write, so the file is left as it is then.
bool prepare_output(const char* path, int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    RecordSource s;
    std::string error;
    if (!record_source_open(path, &s, &error)) {
      std::fprintf(stderr, "selfplay: %s\n", error.c_str());
      return false;
    }
    bool cutOff = false;
    uint64_t end = record_whole_games_end(s, &cutOff), size = s.size;
    record_source_close(&s);
    if (end < size && !cutOff) {
      std::fprintf(stderr,
                   "selfplay: %s: the data after byte %llu is no game record; no games are "
                   "appended to it\n",
                   path, (unsigned long long)end);
      return false;
    }
    if (end < size) {
      if (ftruncate(fd, off_t(end)) != 0) {
        std::fprintf(stderr, "selfplay: cannot cut the broken last game of %s: %s\n", path,
                     std::strerror(errno));
        return false;
      }
      std::fprintf(stderr,
                   "selfplay: %s ends inside a game (a run stopped during a write): cut its "
                   "last %llu bytes, back to the end of its last whole game\n",
                   path, (unsigned long long)(size - end));
    }
  }
  // Shared by the runs that append to the file, for as long as this one runs.
  flock(fd, LOCK_SH);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (tool_help(argc, argv, USAGE)) return 0;
  Config c;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--chess960") {
      c.chess960 = true;
      continue;
    }
    if (i + 1 >= argc) return usage(("missing value after " + a).c_str());
    const char* v = argv[++i];
    auto refuse = [&](const char* kind, const char* range) {
      std::exit(
          usage(("bad value for " + a + ": " + v + " (" + kind + " from " + range + ")").c_str()));
    };
    auto range = [](double lo, double hi) {
      char text[64];
      std::snprintf(text, sizeof text, "%.15g to %.15g", lo, hi);
      return std::string(text);
    };
    // A number within [lo, hi]; anything else ends the program with the usage text. Counts
    // must be whole: a fraction would be cut off unseen, and the games played would not be
    // the ones the command names.
    auto number = [&](double lo, double hi) {
      double x = 0;
      if (!tool_number(v, lo, hi, &x)) refuse("a number", range(lo, hi).c_str());
      return x;
    };
    auto whole = [&](double lo, double hi) {
      double x = 0;
      if (!tool_whole(v, lo, hi, &x)) refuse("a whole number", range(lo, hi).c_str());
      return x;
    };
    if (a == "--out")
      c.out = v;
    else if (a == "--threads")
      c.threads = int(whole(1, MAX_WORKERS));
    else if (a == "--nodes")
      c.nodes = int64_t(whole(1, 1e12));
    else if (a == "--games")
      c.games = int64_t(whole(0, 1e15));
    else if (a == "--first-game")
      c.firstGame = int64_t(whole(0, 1e15));
    else if (a == "--positions")
      c.positions = int64_t(whole(0, 1e15));
    else if (a == "--seconds")
      c.seconds = number(0, 1e9);
    else if (a == "--seed") {
      // Exactly, as digits: through a double, seeds beyond 2^53 would lose their low digits
      // and two seeds would play the same games.
      if (!tool_unsigned(v, UINT64_MAX, &c.seed))
        refuse("a whole number", "0 to 18446744073709551615");
    } else if (a == "--openings")
      c.openings = v;
    else if (a == "--random-plies")
      c.randomPlies = int(whole(0, MAX_RANDOM_PLIES));
    else if (a == "--eval")
      c.eval = v;
    else if (a == "--evalfile")
      c.evalFile = v;
    else if (a == "--tb")
      c.tbPath = v;
    else if (a == "--hash")
      c.hash = int(whole(1, 1 << 20));
    else if (a == "--skip-plies")
      c.skipPlies = int(whole(0, 1000));
    else
      return usage(("unknown option " + a).c_str());
  }
  if (!c.out) return usage("--out is required");
  if (strcmp(c.eval, "classical") && strcmp(c.eval, "hybrid") && strcmp(c.eval, "pure"))
    return usage("--eval takes classical, hybrid or pure");
  if (!c.games && !c.positions && !c.seconds)
    return usage("give a limit: --games, --positions or --seconds");

  tables_init();  // for the openings' checks, and inherited by the workers
  // The network is loaded here, once, and inherited by the workers: a file that does not load
  // is reported before anything is written. Classical players never evaluate with one.
  int mode = nnue_mode_from_text(c.eval);
  if (mode == EVAL_CLASSICAL) {
    useNNUE = EVAL_CLASSICAL;
    if (c.evalFile)
      std::fprintf(
          stderr, "selfplay: --evalfile %s is not used: --eval classical plays without a network\n",
          c.evalFile);
  } else {
    const char* net = c.evalFile ? c.evalFile : NNUE_DEFAULT_FILE;
    std::string why;
    if (!nnue_init(net, mode, &why)) {
      std::fprintf(stderr, "selfplay: cannot load the network file %s: %s\n", net, why.c_str());
      return 1;
    }
  }
  std::vector<std::string> book;
  if (c.openings && !read_openings(c.openings, c.chess960, &book)) return 1;
  std::string error;
  int fd = file_open_append(c.out, &error);
  if (fd < 0) {
    std::fprintf(stderr, "selfplay: %s\n", error.c_str());
    return 1;
  }
  if (c.openings && same_file(fd, c.openings)) {
    std::fprintf(stderr,
                 "selfplay: --out %s is the openings file %s: games appended to it would "
                 "corrupt the openings\n",
                 c.out, c.openings);
    return 1;
  }
  if (!prepare_output(c.out, fd)) return 1;
  int channel[2];
  if (pipe(channel) != 0) return 1;

  struct sigaction sa {};
  sa.sa_handler = on_term;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);

  std::vector<pid_t> workers;
  for (int i = 0; i < c.threads; i++) {
    pid_t pid = fork();
    if (pid == 0) {
      close(channel[0]);
      worker(c, book, i, fd, channel[1]);
    }
    if (pid < 0) {
      std::fprintf(stderr, "selfplay: cannot start worker %d\n", i);
      break;
    }
    workers.push_back(pid);
  }
  close(channel[1]);

  int64_t start = now_ms(), lastReport = start;
  int64_t games = 0, positions = 0;
  std::vector<int64_t> played(workers.size(), 0);  // games finished by each worker
  bool stopping = false, limitReached = false;
  auto report = [&](bool last) {
    double elapsed = double(now_ms() - start) / 1000;
    double rate = elapsed > 0 ? double(positions) / elapsed : 0;
    double left = -1;
    if (c.seconds) left = std::max(0.0, c.seconds - elapsed);
    if (c.positions && rate > 0) left = std::max(0.0, double(c.positions - positions) / rate);
    if (c.games && games > 0)
      left = std::max(0.0, elapsed * double(c.games - games) / double(games));
    std::fprintf(stderr, "%s games %lld positions %lld  %.0f pos/s (%.0f per worker)  %.0f s",
                 last ? "done:" : "selfplay:", (long long)games, (long long)positions, rate,
                 rate / c.threads, elapsed);
    if (!last && left >= 0) std::fprintf(stderr, ", about %.0f s left", left);
    std::fprintf(stderr, "\n");
  };
  for (;;) {
    // Wakes at least once a second for the time limit and the progress line.
    pollfd pfd{channel[0], POLLIN, 0};
    if (poll(&pfd, 1, 1000) > 0) {
      Progress p;
      ssize_t n = read(channel[0], &p, sizeof p);
      if (n == ssize_t(sizeof p)) {
        games += p.games;
        positions += p.positions;
        if (p.worker >= 0 && size_t(p.worker) < played.size()) played[size_t(p.worker)] += p.games;
      } else if (n == 0 || (n < 0 && errno != EINTR)) {
        break;  // every worker has ended
      }
    }
    int64_t t = now_ms();
    limitReached |= (c.positions && positions >= c.positions) ||
                    (c.seconds && double(t - start) >= 1000 * c.seconds);
    bool done = limitReached || stopRequested;
    if (done && !stopping) {
      stopping = true;
      for (pid_t pid : workers) kill(pid, SIGTERM);
    }
    if (t - lastReport >= 10000) {
      report(false);
      lastReport = t;
    }
  }
  int failed = 0;
  for (size_t i = 0; i < workers.size(); i++) {
    int status = 0;
    waitpid(workers[i], &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;
    failed++;
    // The game it died in is the one after its last finished game.
    unsigned long long game = worker_game(c, int(i), played[i]);
    if (WIFSIGNALED(status))
      std::fprintf(stderr, "selfplay: worker %zu was killed by signal %d (%s) in game %llu\n", i,
                   WTERMSIG(status), strsignal(WTERMSIG(status)), game);
    else
      std::fprintf(stderr, "selfplay: worker %zu ended with status %d in game %llu\n", i,
                   WEXITSTATUS(status), game);
  }
  close(fd);
  report(true);
  limitReached |= c.games && games >= c.games;
  bool allPlayed = c.games && games >= c.games;
  // Which games the file holds when some were not played: each worker finished the games it
  // took in turn up to, not including, its first unfinished one.
  if (!allPlayed) {
    std::fprintf(stderr,
                 "selfplay: games of seed %llu played: worker w of %d took games %lld + w, "
                 "%lld + w + %d, ... and finished those before the game named here\n",
                 (unsigned long long)c.seed, c.threads, (long long)c.firstGame,
                 (long long)c.firstGame, c.threads);
    for (int i = 0; i < c.threads; i++) {
      int64_t done = size_t(i) < played.size() ? played[size_t(i)] : 0;
      std::fprintf(stderr, "selfplay: worker %d: %lld games, first unfinished game %llu\n", i,
                   (long long)done, (unsigned long long)worker_game(c, i, done));
    }
  }
  if (failed) std::fprintf(stderr, "selfplay: %d worker(s) failed\n", failed);
  // Ending early is a failure, unless a signal asked for it.
  bool shortRun = !limitReached && !stopRequested;
  if (shortRun) std::fprintf(stderr, "selfplay: the run ended short of its limits\n");
  return failed || shortRun ? 1 : 0;
}
