// The option table of the UCI protocol (initialisation, the "option" lines, "setoption"), the
// settings records it fills for the search, and the delayed application of expensive settings.
// Only the command layer reads options: the layers below get their settings as records.
#pragma once

#include <cstdint>

#include "search/search.h"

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

// The search's settings from the current options.
SearchSettings search_settings_from_options();

// What one run of searches reads from the options: the search's settings and the Chess960
// notation of its positions. The benchmark keeps its own and changes it with its setoption
// lines, leaving the options alone.
struct RunSettings {
  SearchSettings search;
  bool chess960;
};
RunSettings run_settings_from_options();
// Applies the arguments of a "setoption" line ("name N value V") to *run, parsed as the option
// would parse them. Returns false, changing nothing, when N names no option that a run reads.
bool run_settings_apply(RunSettings* run, char* args);

// The earlier values of the options that a run had to set itself (tables, files, network):
// run_setoption keeps each one's value before its first change, options_put_back restores them
// (with their handlers) and forgets them.
struct OptionsPutAside {
  bool saved[OPTION_COUNT];
  int32_t values[OPTION_COUNT];
  char* texts[OPTION_COUNT];
};
// A setoption line of a run: a setting of the run goes to *run alone; another option is set
// as "setoption" sets it, its value before kept in *aside.
void run_setoption(RunSettings* run, char* args, OptionsPutAside* aside);
void options_put_back(OptionsPutAside* aside);

struct Settings {
  uint64_t ttSize;
  uint64_t numThreads;
  uint8_t largePages;
  uint8_t clearPending;
};
extern Settings settings, delayedSettings;

void options_init();
void options_free();
void print_options();
void setoption(char* args);
bool option_set_by_name(const char* name, const char* valueText);
void process_delayed_settings();
// Sets the evaluation mode from "Use NNUE" and loads "EvalFile" when its name changed.
void apply_network_options();
// Clears the search state now, or when the search cannot clear yet (no table, or a search
// running) marks the clear pending for the next process_delayed_settings.
void request_search_clear();
