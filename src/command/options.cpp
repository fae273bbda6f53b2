#include "command/options.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "board/notation.h"
#include "book/book.h"
#include "nnue/nnue.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/tt.h"
#include "tablebases/tbprobe.h"

// Expensive settings are only recorded here; process_delayed_settings applies them at the next
// "isready", "ucinewgame", "go" or benchmark, when no search runs.
static void on_threads(Option* opt) { delayedSettings.numThreads = uint64_t(opt->value); }
static void on_hash_size(Option* opt) { delayedSettings.ttSize = uint64_t(opt->value); }
static void on_clear_hash(Option*) {
  // Without a table the start-up clear is still pending and will run after the allocation.
  if (settings.ttSize) request_search_clear();
}
static void on_tb_path(Option* opt) { TB_init(opt->text); }
static void on_book_file(Option* opt) { pb_init(opt->text); }
static void on_best_book_move(Option* opt) { pb_set_best_book_move(opt->value); }
static void on_book_depth(Option* opt) { pb_set_book_depth(opt->value); }
static void on_large_pages(Option* opt) { delayedSettings.largePages = opt->value != 0; }
static void on_numa(Option*) {}

// Fields: name, type, default, min, max, default text, handler (value and text start empty).
Option optionsMap[OPTION_COUNT + 1] = {
    {"Contempt", OPTION_SPIN, 24, -100, 100, nullptr, nullptr, 0, nullptr},
    {"Analysis Contempt", OPTION_COMBO, 0, 0, 0, "Off var Off var White var Black", nullptr, 0,
     nullptr},
    {"Threads", OPTION_SPIN, 1, 1, 512, nullptr, on_threads, 0, nullptr},
    {"Hash", OPTION_SPIN, 16, 1, 33554432, nullptr, on_hash_size, 0, nullptr},
    {"Clear Hash", OPTION_BUTTON, 0, 0, 0, nullptr, on_clear_hash, 0, nullptr},
    {"Ponder", OPTION_CHECK, 0, 0, 0, nullptr, nullptr, 0, nullptr},
    {"MultiPV", OPTION_SPIN, 1, 1, 500, nullptr, nullptr, 0, nullptr},
    {"Skill Level", OPTION_SPIN, 20, 0, 20, nullptr, nullptr, 0, nullptr},
    {"Move Overhead", OPTION_SPIN, 10, 0, 5000, nullptr, nullptr, 0, nullptr},
    {"Slow Mover", OPTION_SPIN, 100, 10, 1000, nullptr, nullptr, 0, nullptr},
    {"nodestime", OPTION_SPIN, 0, 0, 10000, nullptr, nullptr, 0, nullptr},
    {"UCI_AnalyseMode", OPTION_CHECK, 0, 0, 0, nullptr, nullptr, 0, nullptr},
    {"UCI_Chess960", OPTION_CHECK, 0, 0, 0, nullptr, nullptr, 0, nullptr},
    {"TolvanePath", OPTION_STRING, 0, 0, 0, "<empty>", on_tb_path, 0, nullptr},
    {"TolvaneProbeDepth", OPTION_SPIN, 1, 1, 100, nullptr, nullptr, 0, nullptr},
    {"Tolvane50MoveRule", OPTION_CHECK, 1, 0, 0, nullptr, nullptr, 0, nullptr},
    {"TolvaneProbeLimit", OPTION_SPIN, 7, 0, 7, nullptr, nullptr, 0, nullptr},
    {"TolvaneUseDTM", OPTION_CHECK, 1, 0, 0, nullptr, nullptr, 0, nullptr},
    {"BookFile", OPTION_STRING, 0, 0, 0, "<empty>", on_book_file, 0, nullptr},
    {"BestBookMove", OPTION_CHECK, 1, 0, 0, nullptr, on_best_book_move, 0, nullptr},
    {"BookDepth", OPTION_SPIN, 255, 1, 255, nullptr, on_book_depth, 0, nullptr},
    {"EvalFile", OPTION_STRING, 0, 0, 0, "vantelo.nnue", nullptr, 0, nullptr},
    {"Use NNUE", OPTION_COMBO, 0, 0, 0, "Hybrid var Hybrid var Pure var Classical", nullptr, 0,
     nullptr},
    {"LargePages", OPTION_CHECK, 1, 0, 0, nullptr, on_large_pages, 0, nullptr},
    {"NUMA", OPTION_STRING, 0, 0, 0, "all", on_numa, 0, nullptr},
    {nullptr, 0, 0, 0, 0, nullptr, nullptr, 0, nullptr},
};

static const char* const optTypeStr[] = {"check", "spin", "button", "string", "combo"};

static char* copy_text(const char* s, size_t n) {
  char* t = static_cast<char*>(malloc(n + 1));
  if (!t) {
    fputs("Out of memory.\n", stdout);
    fflush(stdout);
    exit(1);
  }
  memcpy(t, s, n);
  t[n] = 0;
  return t;
}

static char* lower_copy(const char* s, size_t n) {
  char* t = copy_text(s, n);
  for (char* p = t; *p; p++) *p = char(tolower(static_cast<unsigned char>(*p)));
  return t;
}

void options_init() {
  // Kept in the table so the indices stay fixed, but neither listed nor settable.
  optionsMap[OPT_SKILL_LEVEL].type = OPTION_DISABLED;
  optionsMap[OPT_NUMA].type = OPTION_DISABLED;

  for (Option* opt = optionsMap; opt->name; opt++) {
    switch (opt->type) {
      case OPTION_DISABLED:
        continue;
      case OPTION_CHECK:
      case OPTION_SPIN:
        opt->value = opt->defaultValue;
        break;
      case OPTION_STRING:
        free(opt->text);
        opt->text = copy_text(opt->defaultText, strlen(opt->defaultText));
        break;
      case OPTION_COMBO: {
        const char* var = strstr(opt->defaultText, " var");
        size_t n = var ? size_t(var - opt->defaultText) : strlen(opt->defaultText);
        free(opt->text);
        opt->text = lower_copy(opt->defaultText, n);
        break;
      }
      default:
        break;
    }
    if (opt->onChange) opt->onChange(opt);
  }
}

void options_free() {
  for (Option* opt = optionsMap; opt->name; opt++) {
    free(opt->text);
    opt->text = nullptr;
  }
}

void print_options() {
  for (const Option* opt = optionsMap; opt->name; opt++) {
    if (opt->type == OPTION_DISABLED) continue;
    printf("option name %s type %s", opt->name, optTypeStr[opt->type]);
    switch (opt->type) {
      case OPTION_STRING:
      case OPTION_COMBO:
        printf(" default %s", opt->defaultText);
        break;
      case OPTION_SPIN:
        printf(" default %d min %d max %d", opt->defaultValue, opt->minValue, opt->maxValue);
        break;
      case OPTION_CHECK:
        printf(" default %s", opt->defaultValue ? "true" : "false");
        break;
      default:
        break;
    }
    printf("\n");
  }
  fflush(stdout);
}

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

void setoption(char* args) {
  char* name = strstr(args, "name");
  if (!name) {
    fprintf(stderr, "No such option: %s\n", "");
    return;
  }
  name += 4;
  while (is_blank(*name)) name++;

  const char* value = "<empty>";
  char* valueWord = strstr(name, "value");
  if (valueWord) {
    char* end = valueWord;
    while (end > name && is_blank(end[-1])) end--;
    char* v = valueWord + 5;
    while (is_blank(*v)) v++;
    if (*v) value = v;
    *end = 0;  // after reading the value: the name may end right where "value" starts
  }

  if (!option_set_by_name(name, value)) fprintf(stderr, "No such option: %s\n", name);
}

bool option_set_by_name(const char* name, const char* valueText) {
  Option* opt = optionsMap;
  while (opt->name && (opt->type == OPTION_DISABLED || strcasecmp(opt->name, name))) opt++;
  if (!opt->name) return false;

  switch (opt->type) {
    case OPTION_CHECK:
      if (!strcmp(valueText, "true"))
        opt->value = 1;
      else if (!strcmp(valueText, "false"))
        opt->value = 0;
      else
        return true;
      break;
    case OPTION_SPIN: {
      int64_t v = parse_int64(valueText);
      if (v < opt->minValue || v > opt->maxValue) return true;
      opt->value = int32_t(v);
      break;
    }
    case OPTION_STRING:
      free(opt->text);
      opt->text = copy_text(valueText, strlen(valueText));
      break;
    case OPTION_COMBO:
      free(opt->text);
      opt->text = lower_copy(valueText, strlen(valueText));
      break;
    default:
      break;
  }
  if (opt->onChange) opt->onChange(opt);
  return true;
}

void options_save(OptionsSnapshot* snapshot) {
  for (int i = 0; i < OPTION_COUNT; i++) {
    const Option& opt = optionsMap[i];
    snapshot->values[i] = opt.value;
    snapshot->texts[i] = opt.text ? copy_text(opt.text, strlen(opt.text)) : nullptr;
  }
  snapshot->requested = delayedSettings;
}

void options_restore(OptionsSnapshot* snapshot) {
  for (int i = 0; i < OPTION_COUNT; i++) {
    Option* opt = &optionsMap[i];
    char* text = snapshot->texts[i];
    bool changed = opt->value != snapshot->values[i];
    if (text && opt->text && strcmp(text, opt->text)) {
      free(opt->text);
      opt->text = text;
      text = nullptr;
      changed = true;
    }
    free(text);
    opt->value = snapshot->values[i];
    if (changed && opt->type != OPTION_DISABLED && opt->onChange) opt->onChange(opt);
  }
  delayedSettings.ttSize = snapshot->requested.ttSize;
  delayedSettings.numThreads = snapshot->requested.numThreads;
  delayedSettings.largePages = snapshot->requested.largePages;
}

// A size that cannot be had must not end an engine in the middle of a game: the table in use
// stays, and without one the largest of half, a quarter, ... of the size that maps is used.
// The request is then forgotten, so that it is reported once and tried again only when asked.
static void apply_table_size() {
  uint64_t wanted = delayedSettings.ttSize;
  bool largePages = delayedSettings.largePages != 0;
  uint64_t got = wanted;
  if (!tt_allocate(wanted, largePages)) {
    const char* how = "keeping";
    if (settings.ttSize)
      got = settings.ttSize, largePages = settings.largePages != 0;
    else
      for (how = "using", got = wanted / 2; got && !tt_allocate(got, largePages); got /= 2) {
      }
    if (!got) {
      fprintf(stderr, "Failed to allocate %lluMB for transposition table.\n",
              (unsigned long long)wanted);
      exit(1);
    }
    printf("info string Failed to allocate %lluMB for transposition table, %s %lluMB.\n",
           (unsigned long long)wanted, how, (unsigned long long)got);
    fflush(stdout);
    delayedSettings.ttSize = got;
    delayedSettings.largePages = largePages;
  }
  settings.ttSize = got;
  settings.largePages = largePages;
}

void process_delayed_settings() {
  if (settings.numThreads != delayedSettings.numThreads) {
    settings.numThreads = delayedSettings.numThreads;
    threads_set_number(int(settings.numThreads));
  }
  if (settings.largePages != delayedSettings.largePages ||
      settings.ttSize != delayedSettings.ttSize)
    apply_table_size();
  if (delayedSettings.clearPending) {
    delayedSettings.clearPending = 0;
    request_search_clear();
  }
  apply_network_options();
}

void apply_network_options() {
  nnue_init(option_string_value(OPT_EVAL_FILE),
            nnue_mode_from_text(option_string_value(OPT_USE_NNUE)));
}

void request_search_clear() {
  if (!search_clear()) delayedSettings.clearPending = 1;
}
