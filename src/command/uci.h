// The command loop, the "position" command, the benchmark and the identification texts.
#pragma once

#include <cstddef>
#include <cstdio>

#include "board/position.h"
#include "board/setup.h"
#include "search/search.h"

// The search's output as protocol text, for "go" and the benchmark.
extern const SearchReporter UciReporter;

// Runs the loop: one command per line from standard input, or with arguments the arguments
// joined into one command, run once.
void uci_loop(int argc, char** argv);
// Executes one command line (it may be modified). Returns false when the loop should end.
bool uci_command(Pos* pos, char* line);
// Ends a running search the way "stop" does: raises `stop` and wakes a main thread that
// waits for the end of pondering or of an infinite search.
void stop_search();
// Before anything that must not overlap a search (settings, clearing, another search): waits for
// a running search to end, stopping it first if it would never end by itself (infinite or ponder).
void wait_for_search();

// The "position" command. Returns false when nothing was set up: arguments without "fen" or
// "startpos", or a FEN refused by pos_problem (reported as "info string Invalid FEN: ...").
bool position(Pos* pos, char* args);
// The same with the Chess960 notation given instead of read from the option.
bool position_set(Pos* pos, char* args, bool chess960);

// The "bench" command; also carries out "perft" and "go perft".
void benchmark(Pos* pos, char* args);
// Perft deeper than this would outgrow the benchmark's state stack and move buffer.
constexpr int MAX_PERFT_DEPTH = 32;

// The "d" display: board, FEN, key, checkers and, in the tablebases, their values.
void print_pos(Pos* pos);

void print_engine_info(bool forUci);
void print_compiler_info();

// Reads up to and including the next newline or to the end of input into *line, growing it as
// needed (allocated when *capacity is 0); always NUL-terminates. Returns the number of
// characters read, 0 exactly at the end of input. (Named apart from POSIX getline.)
size_t uci_getline(char** line, size_t* capacity, FILE* stream);
