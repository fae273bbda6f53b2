// The positions of the built-in benchmark ("bench"): FEN lines, some with a "moves" list, and
// the setoption lines that switch the Chess960 notation on for its Chess960 position and off
// again. Kept here, below every user: the benchmark runs them, the evaluation tests and tools
// take their positions.
#pragma once

extern const char* const Defaults[];
extern const int DefaultsCount;
