// The UCI option table and the delayed application of expensive settings.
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
int option_value(int index);
const char* option_string_value(int index);
const char* option_default_string_value(int index);
void process_delayed_settings();

// The values of every option and the requested settings, taken before something that changes
// them for a while (the benchmark) and put back afterwards.
struct OptionsSnapshot {
  int32_t values[OPTION_COUNT];
  char* texts[OPTION_COUNT];
  Settings requested;
};
void options_save(OptionsSnapshot* snapshot);
// Puts back every value that differs, calling the option's handler as a "setoption" would,
// and the requested settings; releases the snapshot's texts.
void options_restore(OptionsSnapshot* snapshot);
