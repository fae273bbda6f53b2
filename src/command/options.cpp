/*
 * Keeps the table of engine options and turns option text into stored values, handler calls and
 * the settings of a run. options_init fills the entries from their defaults; after that
 * "setoption" text is split, looked up, stored by type and handed to the entry's handler. The
 * handlers for threads, table size and large pages write only to delayedSettings, and
 * process_delayed_settings later compares that with settings and does the work. A search takes its
 * values as a snapshot from run_settings_from_options, so a run can change its own copy. For
 * options outside that snapshot, run_setoption saves the old value and options_put_back restores
 * it.
 */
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
// Unlike the sizes, the tablebase path and the book settings take effect inside the "setoption"
// call itself. options_init runs these handlers too, so they must cope with "<empty>"; pb_init
// then just marks the book as not loaded.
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

// Indexed by opt->type, so the order has to follow the OPTION_ constants. There is no word for
// OPTION_DISABLED, which is why print_options skips such entries before the lookup.
static const char* const optTypeStr[] = {"check", "spin", "button", "string", "combo"};

// Copies n bytes and adds the terminator, so s itself need not end after n. The caller owns the
// result and never gets null, because a failed allocation ends the process.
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

// Combo values are kept in lower case so that readers such as analysis_contempt_from_text can use
// a plain strcmp. The cast matters because tolower is undefined for negative char values.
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
        // This continues the for loop, so the handler call below the switch is skipped as well: a
        // disabled entry keeps the value 0 and the null text it has in the table.
        continue;
      case OPTION_CHECK:
      case OPTION_SPIN:
        opt->value = opt->defaultValue;
        break;
      case OPTION_STRING:
        // The text is null on the first call, which free accepts; on a repeated call this releases
        // the previous value.
        free(opt->text);
        opt->text = copy_text(opt->defaultText, strlen(opt->defaultText));
        break;
      case OPTION_COMBO: {
        // The default is the part before the first " var": "Off var Off var White var Black" gives
        // n = 3 and the stored text "off".
        const char* var = strstr(opt->defaultText, " var");
        size_t n = var ? size_t(var - opt->defaultText) : strlen(opt->defaultText);
        free(opt->text);
        opt->text = lower_copy(opt->defaultText, n);
        break;
      }
      default:
        break;
    }
    // Called only after the value is stored, since the handlers read it from the entry. A button
    // has nothing to store but still gets its call.
    if (opt->onChange) opt->onChange(opt);
  }
}

void options_free() {
  for (Option* opt = optionsMap; opt->name; opt++) {
    free(opt->text);
    // With null here a second options_free does no harm, and options_init can fill the table
    // again.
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
        // A combo prints its whole defaultText, so the " var" parts that follow the default become
        // the list of choices the protocol expects.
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

// Splits the arguments of "setoption" into the name and the value text ("<empty>" without a
// value). False when there is no "name".
static bool split_setoption(char* args, char** name, const char** value) {
  // Both results point into args, which is cut in place, so args must be writable and outlive
  // them. "name Hash value 64" gives the name "Hash" and the value "64".
  char* n = strstr(args, "name");
  if (!n) return false;
  n += 4;
  while (is_blank(*n)) n++;

  *value = "<empty>";
  // The first "value" after the name is the separator, so a later one stays part of the value
  // text. An option whose name contained that word could not be set.
  char* valueWord = strstr(n, "value");
  if (valueWord) {
    char* end = valueWord;
    while (end > n && is_blank(end[-1])) end--;
    char* v = valueWord + 5;
    while (is_blank(*v)) v++;
    if (*v) *value = v;
    *end = 0;  // after reading the value: the name may end right where "value" starts
  }
  *name = n;
  return true;
}

void setoption(char* args) {
  char* name;
  const char* value;
  if (!split_setoption(args, &name, &value)) {
    fprintf(stderr, "No such option: %s\n", "");
    return;
  }
  // Only an unknown name is reported here; option_set_by_name also returns true when the value was
  // refused.
  if (!option_set_by_name(name, value)) fprintf(stderr, "No such option: %s\n", name);
}

// Names match without regard to case. Disabled entries are passed over, so they look unknown to
// the callers, and the null name at the end of the table stops the search.
static Option* option_named(const char* name) {
  Option* opt = optionsMap;
  while (opt->name && (opt->type == OPTION_DISABLED || strcasecmp(opt->name, name))) opt++;
  return opt->name ? opt : nullptr;
}

// Stores the value text in the entry as its type reads it. False when the text is refused (a
// check other than "true" or "false", a spin out of range): nothing changes then.
static bool option_assign(Option* opt, const char* valueText) {
  switch (opt->type) {
    case OPTION_CHECK:
      if (!strcmp(valueText, "true"))
        opt->value = 1;
      else if (!strcmp(valueText, "false"))
        opt->value = 0;
      else
        return false;
      break;
    case OPTION_SPIN: {
      int64_t v = parse_int64(valueText);
      // The range is checked in 64 bits before narrowing. For "Hash", 4294967312 (2^32 + 16) is
      // refused here, whereas narrowing it first would turn it into 16.
      if (v < opt->minValue || v > opt->maxValue) return false;
      opt->value = int32_t(v);
      break;
    }
    case OPTION_STRING:
      // The old text is freed before the copy is made, so valueText must not point into opt->text.
      free(opt->text);
      opt->text = copy_text(valueText, strlen(valueText));
      break;
    case OPTION_COMBO:
      free(opt->text);
      opt->text = lower_copy(valueText, strlen(valueText));
      break;
    // A button stores nothing but counts as accepted, which is what lets option_set_by_name run
    // its handler.
    default:
      break;
  }
  return true;
}

bool option_set_by_name(const char* name, const char* valueText) {
  Option* opt = option_named(name);
  if (!opt) return false;
  // The handler runs after each accepted value, even one equal to the old value; a refused one
  // leaves both the entry and the engine untouched.
  if (option_assign(opt, valueText) && opt->onChange) opt->onChange(opt);
  return true;
}

static AnalysisContempt analysis_contempt_from_text(const char* text) {
  if (!text) return ANALYSIS_CONTEMPT_OFF;  // before options_init
  if (!strcmp(text, "off")) return ANALYSIS_CONTEMPT_OFF;
  if (!strcmp(text, "white")) return ANALYSIS_CONTEMPT_WHITE;
  if (!strcmp(text, "black")) return ANALYSIS_CONTEMPT_BLACK;
  // Any other stored word ends up here, because option_assign does not compare combo text with the
  // listed choices.
  return ANALYSIS_CONTEMPT_AS_IN_PLAY;
}

// Copies the value of option `index` into the field of the run that it sets; false for an
// option that no run reads.
static bool run_setting_from(int index, const Option& opt, RunSettings* run) {
  SearchSettings& s = run->search;
  switch (index) {
    case OPT_CONTEMPT:
      s.contempt = opt.value;
      break;
    case OPT_ANALYSIS_CONTEMPT:
      s.analysisContempt = analysis_contempt_from_text(opt.text);
      break;
    case OPT_PONDER:
      s.time.ponder = opt.value != 0;
      break;
    case OPT_MULTI_PV:
      s.multiPV = opt.value;
      break;
    case OPT_MOVE_OVERHEAD:
      s.time.moveOverhead = opt.value;
      break;
    case OPT_SLOW_MOVER:
      s.time.slowMover = opt.value;
      break;
    case OPT_NODES_TIME:
      s.time.nodesTime = opt.value;
      break;
    case OPT_ANALYSE_MODE:
      s.analyseMode = opt.value != 0;
      break;
    case OPT_CHESS960:
      run->chess960 = opt.value != 0;
      break;
    case OPT_TB_PROBE_DEPTH:
      s.tb.probeDepth = opt.value;
      break;
    case OPT_TB_50_MOVE_RULE:
      s.tb.rule50 = opt.value != 0;
      break;
    case OPT_TB_PROBE_LIMIT:
      s.tb.probeLimit = opt.value;
      break;
    case OPT_TB_USE_DTM:
      s.tb.useDTM = opt.value != 0;
      break;
    default:
      // run_setoption relies on this answer: options such as Hash or EvalFile belong to the whole
      // process and must be put aside and restored instead.
      return false;
  }
  return true;
}

RunSettings run_settings_from_options() {
  RunSettings run{};
  for (int i = 0; i < OPTION_COUNT; i++) run_setting_from(i, optionsMap[i], &run);
  return run;
}

SearchSettings search_settings_from_options() { return run_settings_from_options().search; }

// The result tells whether the name is an option that a run reads, not whether its value was
// accepted; a refused value leaves run unchanged and still gives true. The parse cuts args.
bool run_settings_apply(RunSettings* run, char* args) {
  char* name;
  const char* value;
  const Option* opt = split_setoption(args, &name, &value) ? option_named(name) : nullptr;
  if (!opt) return false;
  // A copy of the entry takes the value, so that the option itself stays as it is.
  Option scratch = *opt;
  // A trial copy into a throwaway object finds out whether a run reads this option, before any
  // text is allocated.
  RunSettings probe{};
  int index = int(opt - optionsMap);
  if (!run_setting_from(index, scratch, &probe)) return false;
  // Until here scratch shares its text with the table entry. option_assign frees the old text, so
  // without a copy of its own it would free the table's.
  scratch.text = scratch.text ? copy_text(scratch.text, strlen(scratch.text)) : nullptr;
  if (option_assign(&scratch, value)) run_setting_from(index, scratch, run);
  free(scratch.text);
  return true;
}

void run_setoption(RunSettings* run, char* args, OptionsPutAside* aside) {
  // The name is looked up on a copy: the parse cuts the text.
  char* copy = copy_text(args, strlen(args));
  char* name;
  const char* value;
  const Option* opt = split_setoption(copy, &name, &value) ? option_named(name) : nullptr;
  int index = opt ? int(opt - optionsMap) : -1;
  free(copy);
  RunSettings probe{};
  if (index >= 0 && run_setting_from(index, *opt, &probe)) {
    run_settings_apply(run, args);
    return;
  }
  // Only the first change saves the old state. If BookDepth goes from 255 to 10 and then to 20,
  // values keeps 255, and that is what comes back.
  if (index >= 0 && !aside->saved[index]) {
    aside->saved[index] = true;
    aside->values[index] = opt->value;
    aside->texts[index] = opt->text ? copy_text(opt->text, strlen(opt->text)) : nullptr;
  }
  setoption(args);
}

void options_put_back(OptionsPutAside* aside) {
  for (int i = 0; i < OPTION_COUNT; i++) {
    if (!aside->saved[i]) continue;
    Option* opt = &optionsMap[i];
    // Handlers run again only for a real difference, so a book file set to the same path is not
    // mapped anew. "Clear Hash" has neither value nor text to differ, so restoring it does not
    // clear again.
    bool changed = opt->value != aside->values[i] ||
                   (aside->texts[i] && opt->text && strcmp(aside->texts[i], opt->text));
    opt->value = aside->values[i];
    if (aside->texts[i]) {
      free(opt->text);
      // Ownership of the saved copy moves to the table, so the pointer in aside is set to null
      // below and must not be freed there.
      opt->text = aside->texts[i];
    }
    if (changed && opt->onChange) opt->onChange(opt);
    aside->saved[i] = false;
    aside->texts[i] = nullptr;
  }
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
    // With a table in use its size and page setting are reported and kept. Otherwise a failed
    // request for 1024 tries 512, 256 and so on down to 1.
    if (settings.ttSize)
      got = settings.ttSize, largePages = settings.largePages != 0;
    else
      for (how = "using", got = wanted / 2; got && !tt_allocate(got, largePages); got /= 2) {
      }
    // Zero is reached only when there was no table and every halved size failed too, so there is
    // nothing to run with.
    if (!got) {
      fprintf(stderr, "Failed to allocate %lluMB for transposition table.\n",
              (unsigned long long)wanted);
      exit(1);
    }
    printf("info string Failed to allocate %lluMB for transposition table, %s %lluMB.\n",
           (unsigned long long)wanted, how, (unsigned long long)got);
    fflush(stdout);
    // Writing the outcome back makes both records equal, so the next process_delayed_settings sees
    // no difference and does not retry.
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
  // Comes after the table step so that a clear waiting for the first allocation finds a table. The
  // flag is reset before the request because request_search_clear sets it again when the clear
  // cannot be done yet.
  if (delayedSettings.clearPending) {
    delayedSettings.clearPending = 0;
    request_search_clear();
  }
  // Runs on each call without a comparison here, so nnue_init gets the current file and mode every
  // time.
  apply_network_options();
}

void apply_network_options() {
  const char* file = option_string_value(OPT_EVAL_FILE);
  if (!nnue_init(file, nnue_mode_from_text(option_string_value(OPT_USE_NNUE))))
    nnue_load_failed(file ? file : "");
}

void request_search_clear() {
  // A clear that search_clear turns down is not lost: the flag makes the next
  // process_delayed_settings try it again.
  if (!search_clear()) delayedSettings.clearPending = 1;
}
