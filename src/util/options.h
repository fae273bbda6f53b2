// The option records and their values by index, read by every layer. The table itself (names,
// defaults, handlers) is the command layer's, in command/options.cpp: only the command layer
// writes options, from "setoption", and their handlers call into the subsystems.
#pragma once

#include <cstdint>

enum OptionIndex : int {
  OPT_CONTEMPT,
  OPT_ANALYSIS_CONTEMPT,
  OPT_THREADS,
  OPT_HASH,
  OPT_CLEAR_HASH,
  OPT_PONDER,
  OPT_MULTI_PV,
  OPT_SKILL_LEVEL,
  OPT_MOVE_OVERHEAD,
  OPT_SLOW_MOVER,
  OPT_NODES_TIME,
  OPT_ANALYSE_MODE,
  OPT_CHESS960,
  OPT_TB_PATH,
  OPT_TB_PROBE_DEPTH,
  OPT_TB_50_MOVE_RULE,
  OPT_TB_PROBE_LIMIT,
  OPT_TB_USE_DTM,
  OPT_BOOK_FILE,
  OPT_BEST_BOOK_MOVE,
  OPT_BOOK_DEPTH,
  OPT_EVAL_FILE,
  OPT_USE_NNUE,
  OPT_LARGE_PAGES,
  OPT_NUMA,
  OPTION_COUNT,
};

enum OptionType : int32_t {
  OPTION_CHECK,
  OPTION_SPIN,
  OPTION_BUTTON,
  OPTION_STRING,
  OPTION_COMBO,
  OPTION_DISABLED,
};

struct Option;
using OnChange = void (*)(Option*);

struct Option {
  const char* name;
  int32_t type;
  int32_t defaultValue;
  int32_t minValue, maxValue;
  const char* defaultText;
  OnChange onChange;
  int32_t value;
  char* text;
};

extern Option optionsMap[];

inline int option_value(int index) { return optionsMap[index].value; }
// The text of a string option, or the lower-case choice of a combo option.
inline const char* option_string_value(int index) { return optionsMap[index].text; }
inline const char* option_default_string_value(int index) { return optionsMap[index].defaultText; }
