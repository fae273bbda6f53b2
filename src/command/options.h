// The UCI side of the option table (initialisation, the "option" lines, "setoption") and the
// delayed application of expensive settings.
#pragma once

#include <cstdint>

#include "util/options.h"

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
