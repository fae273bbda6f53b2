/*
 * Checks the engine's option table: what each kind of option holds after initialisation, which
 * "setoption" texts it takes, ignores or reports, and how values reach the settings that a search
 * runs with. The options and delayedSettings are global state, so the fixture initialises the
 * options before and after each test. Most tests feed text through set() and then look at the
 * stored value, the text on standard error, and sometimes the record that the handlers write. The
 * longest test compares the two routes into RunSettings, through the options and through a run's
 * own lines. The last tests fix the printed list and the default network name.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "command/options.h"
#include "nnue/nnue.h"

namespace {

class Options : public ::testing::Test {
 protected:
  // The order matters: options_init() runs the handlers, which fill delayedSettings with the
  // defaults, and only then is the record cleared. A test therefore starts with default options
  // but a zeroed record, and a nonzero thread count or table size in it means that a handler has
  // run since.
  void SetUp() override {
    options_init();
    delayedSettings = Settings{};
  }
  // Options outlive the test, so without this a changed value would be seen by later tests in the
  // same process that do not initialise the options themselves.
  void TearDown() override { options_init(); }

  // Runs "setoption" on a copy of the text and returns what went to standard error.
  static std::string set(const std::string& args) {
    // The parser takes a mutable, null-terminated buffer. The range copied here leaves out the
    // string's terminator, so it is added by hand.
    std::vector<char> text(args.begin(), args.end());
    text.push_back(0);
    ::testing::internal::CaptureStderr();
    setoption(text.data());
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(Options, DefaultsAfterInit) {
  EXPECT_EQ(option_value(OPT_CONTEMPT), 24);
  EXPECT_EQ(option_value(OPT_THREADS), 1);
  EXPECT_EQ(option_value(OPT_HASH), 16);
  EXPECT_EQ(option_value(OPT_PONDER), 0);
  EXPECT_EQ(option_value(OPT_TB_50_MOVE_RULE), 1);
  EXPECT_EQ(option_value(OPT_BOOK_DEPTH), 255);
  EXPECT_EQ(option_value(OPT_LARGE_PAGES), 1);
  EXPECT_STREQ(option_string_value(OPT_TB_PATH), "<empty>");
  EXPECT_STREQ(option_string_value(OPT_BOOK_FILE), "<empty>");
  EXPECT_STREQ(option_string_value(OPT_EVAL_FILE), "vantelo.nnue");
  // Combos hold their default value in lower case.
  EXPECT_STREQ(option_string_value(OPT_ANALYSIS_CONTEMPT), "off");
  EXPECT_STREQ(option_string_value(OPT_USE_NNUE), "hybrid");
  // The default string is the whole combo description: the default first, then the choices. The
  // current value checked above is its first word in lower case.
  EXPECT_STREQ(option_default_string_value(OPT_USE_NNUE),
               "Hybrid var Hybrid var Pure var Classical");
  // Disabled entries keep their place in optionsMap but are neither found by name nor printed; the
  // tests of unknown names and of the printed list depend on these two staying disabled.
  EXPECT_EQ(optionsMap[OPT_SKILL_LEVEL].type, OPTION_DISABLED);
  EXPECT_EQ(optionsMap[OPT_NUMA].type, OPTION_DISABLED);
}

TEST_F(Options, HandlersRecordDelayedSettingsOnly) {
  // SetUp cleared the record after its own initialisation, so the handlers must run again for the
  // defaults to show up in it.
  options_init();  // handlers run once with the defaults
  EXPECT_EQ(delayedSettings.numThreads, 1u);
  EXPECT_EQ(delayedSettings.ttSize, 16u);
  EXPECT_EQ(delayedSettings.largePages, 1);

  EXPECT_EQ(set("name hash value 64"), "");
  EXPECT_EQ(option_value(OPT_HASH), 64);
  EXPECT_EQ(delayedSettings.ttSize, 64u);
  EXPECT_EQ(set("name Threads value 4"), "");
  EXPECT_EQ(delayedSettings.numThreads, 4u);
  EXPECT_EQ(set("name LargePages value false"), "");
  EXPECT_EQ(delayedSettings.largePages, 0);
}

// A refused value is silent: nothing goes to standard error, the old value stays and the handler
// is not called. Cases sit just beyond a bound where possible, such as Hash 33554433 against the
// maximum 33554432, which AcceptedValues takes.
TEST_F(Options, RejectedValuesChangeNothing) {
  struct Case {
    const char* args;
    int index;
    int value;
  } cases[] = {
      {"name Threads value 0", OPT_THREADS, 1},
      {"name Threads value 513", OPT_THREADS, 1},
      {"name Threads value -4", OPT_THREADS, 1},
      {"name Threads value 99999999999999999999", OPT_THREADS, 1},
      {"name Hash value 0", OPT_HASH, 16},
      {"name Hash value 33554433", OPT_HASH, 16},
      {"name Hash value", OPT_HASH, 16},  // "<empty>" reads as 0
      {"name UCI_Chess960 value TRUE", OPT_CHESS960, 0},
      {"name UCI_Chess960 value 1", OPT_CHESS960, 0},
      {"name UCI_Chess960", OPT_CHESS960, 0},
      {"name Ponder value true ", OPT_PONDER, 0},  // exact text only
      {"name Contempt value 101", OPT_CONTEMPT, 24},
  };
  for (const Case& c : cases) {
    // Zero serves as the "not called" mark because neither Threads nor Hash accepts 0, so no
    // handler call with a legal value could leave it there.
    delayedSettings = Settings{};
    EXPECT_EQ(set(c.args), "") << c.args;
    EXPECT_EQ(option_value(c.index), c.value) << c.args;
    EXPECT_EQ(delayedSettings.numThreads, 0u) << "handler called for " << c.args;
    EXPECT_EQ(delayedSettings.ttSize, 0u) << "handler called for " << c.args;
  }
}

TEST_F(Options, AcceptedValues) {
  EXPECT_EQ(set("name UCI_Chess960 value true"), "");
  EXPECT_EQ(option_value(OPT_CHESS960), 1);
  EXPECT_EQ(set("name uci_chess960 value false"), "");
  EXPECT_EQ(option_value(OPT_CHESS960), 0);
  EXPECT_EQ(set("name Contempt value -100"), "");
  EXPECT_EQ(option_value(OPT_CONTEMPT), -100);
  EXPECT_EQ(set("name Contempt value 7abc"), "");  // digits up to the first other character
  EXPECT_EQ(option_value(OPT_CONTEMPT), 7);
  EXPECT_EQ(set("name Contempt value junk"), "");  // no digits: 0, which is in range
  EXPECT_EQ(option_value(OPT_CONTEMPT), 0);
  // Runs of blanks and tabs around the name and the value are skipped, while the single blank
  // inside "Move Overhead" belongs to the name.
  EXPECT_EQ(set("name\t Move Overhead \t value \t 250"), "");
  EXPECT_EQ(option_value(OPT_MOVE_OVERHEAD), 250);
  EXPECT_EQ(set("name Hash value 33554432"), "");
  EXPECT_EQ(option_value(OPT_HASH), 33554432);
}

TEST_F(Options, StringAndComboTexts) {
  EXPECT_EQ(set("name Use NNUE value Pure"), "");
  EXPECT_STREQ(option_string_value(OPT_USE_NNUE), "pure");
  EXPECT_EQ(set("name Use NNUE value SomethingElse"), "");  // combos are not validated
  EXPECT_STREQ(option_string_value(OPT_USE_NNUE), "somethingelse");
  EXPECT_EQ(set("name Analysis Contempt value WHITE"), "");
  EXPECT_STREQ(option_string_value(OPT_ANALYSIS_CONTEMPT), "white");

  // String options, unlike combos, keep their case, and the value runs to the end of the text,
  // blanks included.
  EXPECT_EQ(set("name EvalFile value /some dir/My Net.nnue"), "");
  EXPECT_STREQ(option_string_value(OPT_EVAL_FILE), "/some dir/My Net.nnue");
  EXPECT_EQ(set("name EvalFile value   "), "");  // empty value text
  EXPECT_STREQ(option_string_value(OPT_EVAL_FILE), "<empty>");
  EXPECT_EQ(set("name TolvanePath"), "");
  EXPECT_STREQ(option_string_value(OPT_TB_PATH), "<empty>");

  // Long enough to show that a value is not cut to a small fixed buffer; the next call replaces it
  // with a short text again.
  std::string longText(5000, 'x');
  EXPECT_EQ(set("name BookFile value " + longText), "");
  EXPECT_EQ(option_string_value(OPT_BOOK_FILE), longText);
  EXPECT_EQ(set("name BookFile value"), "");
  EXPECT_STREQ(option_string_value(OPT_BOOK_FILE), "<empty>");
}

// Every option that a search reads sets its own field of the run's settings and no other:
// set to a value other than its default, exactly that field changes, through the options
// (a "go") and through a run's own setoption lines (the benchmark). Options that no run
// reads leave the record as it is.
TEST_F(Options, EachSearchOptionSetsItsOwnField) {
  // Fails to compile when the record's size changes, as a reminder to extend the list in fields
  // and the table of cases.
  static_assert(sizeof(RunSettings) == 48, "a new field of the run's settings belongs here");
  using Fields = std::vector<std::pair<std::string, int>>;
  // Flattens the nested record into named pairs, so that one comparison covers every listed field
  // and a failure prints the names.
  auto fields = [](const RunSettings& r) -> Fields {
    const SearchSettings& s = r.search;
    return {{"multiPV", s.multiPV},
            {"contempt", s.contempt},
            {"analysisContempt", s.analysisContempt},
            {"analyseMode", s.analyseMode},
            {"time.moveOverhead", s.time.moveOverhead},
            {"time.slowMover", s.time.slowMover},
            {"time.nodesTime", s.time.nodesTime},
            {"time.ponder", s.time.ponder},
            {"tb.probeDepth", s.tb.probeDepth},
            {"tb.probeLimit", s.tb.probeLimit},
            {"tb.rule50", s.tb.rule50},
            {"tb.useDTM", s.tb.useDTM},
            {"chess960", r.chess960}};
  };
  // Each value must differ from the option's default; otherwise the expected record would equal
  // the defaults and the case would pass even if the option did nothing.
  struct Case {
    const char* args;
    const char* field;  // null: no field changes
    int value;
  } cases[] = {
      {"name Contempt value -30", "contempt", -30},
      {"name Analysis Contempt value White", "analysisContempt", ANALYSIS_CONTEMPT_WHITE},
      {"name Analysis Contempt value Black", "analysisContempt", ANALYSIS_CONTEMPT_BLACK},
      {"name Analysis Contempt value Both", "analysisContempt", ANALYSIS_CONTEMPT_AS_IN_PLAY},
      {"name Ponder value true", "time.ponder", 1},
      {"name MultiPV value 4", "multiPV", 4},
      {"name Move Overhead value 250", "time.moveOverhead", 250},
      {"name Slow Mover value 70", "time.slowMover", 70},
      {"name nodestime value 600", "time.nodesTime", 600},
      {"name UCI_AnalyseMode value true", "analyseMode", 1},
      {"name UCI_Chess960 value true", "chess960", 1},
      {"name TolvaneProbeDepth value 9", "tb.probeDepth", 9},
      {"name Tolvane50MoveRule value false", "tb.rule50", 0},
      {"name TolvaneProbeLimit value 5", "tb.probeLimit", 5},
      {"name TolvaneUseDTM value false", "tb.useDTM", 0},
      {"name Hash value 64", nullptr, 0},
      {"name Threads value 3", nullptr, 0},
      {"name BookDepth value 10", nullptr, 0},
      {"name EvalFile value other.nnue", nullptr, 0},
      {"name Use NNUE value Pure", nullptr, 0},
      {"name LargePages value false", nullptr, 0},
  };
  const Fields defaults = fields(run_settings_from_options());
  EXPECT_EQ(fields(RunSettings{SearchSettings{}, false}), defaults)
      << "the record's own defaults are the options' defaults";
  // Guards the table itself: a field listed in fields but set by no case is reported. Removing the
  // Slow Mover row, for example, would report time.slowMover.
  for (const auto& [name, value] : defaults) {
    bool covered = false;
    // The null test comes first because comparing a std::string with a null pointer is undefined.
    for (const Case& c : cases) covered |= c.field && name == c.field;
    EXPECT_TRUE(covered) << name << " has no option in the table";
  }

  for (const Case& c : cases) {
    // For Contempt -30 this is the default list with contempt replaced and the other twelve fields
    // untouched; for a row with a null field it stays equal to the defaults.
    Fields expected = defaults;
    for (auto& [name, value] : expected)
      if (c.field && name == c.field) value = c.value;

    options_init();
    EXPECT_EQ(set(c.args), "") << c.args;
    RunSettings fromOptions = run_settings_from_options();
    EXPECT_EQ(fields(fromOptions), expected) << c.args;
    // What "go" hands to the search.
    EXPECT_EQ(fields({search_settings_from_options(), fromOptions.chess960}), expected) << c.args;

    // Starts again from the defaults. Otherwise the run would already hold the value set through
    // the options above, and the check below would pass even if run_settings_apply changed
    // nothing.
    options_init();
    RunSettings run = run_settings_from_options();
    std::vector<char> text(c.args, c.args + strlen(c.args) + 1);
    // The result tells whether the line set a field of the record: true for MultiPV, false for
    // Hash, which exists as an option but is not part of a run's settings.
    EXPECT_EQ(run_settings_apply(&run, text.data()), c.field != nullptr) << c.args;
    EXPECT_EQ(fields(run), expected) << "a run's own setoption: " << c.args;
  }
}

TEST_F(Options, UnknownAndDisabledNames) {
  EXPECT_EQ(set("name Skill Level value 10"), "No such option: Skill Level\n");
  EXPECT_EQ(set("name NUMA value all"), "No such option: NUMA\n");
  EXPECT_EQ(set("name Nonsense"), "No such option: Nonsense\n");
  // Without a "name" word, or with "value" directly after it, the name is empty and is reported as
  // such.
  EXPECT_EQ(set("value 5"), "No such option: \n");
  EXPECT_EQ(set(""), "No such option: \n");
  EXPECT_EQ(set("name"), "No such option: \n");
  EXPECT_EQ(set("name value 3"), "No such option: \n");
  // Only a line-feed is removed by the loop; a blank after the name is part of it.
  EXPECT_EQ(set("name Ponder "), "No such option: Ponder \n");
  EXPECT_EQ(optionsMap[OPT_SKILL_LEVEL].value, 0);  // never initialised, never set
}

TEST_F(Options, ButtonCallsHandlerWithoutStoring) {
  // Without a transposition table "Clear Hash" has nothing to clear.
  EXPECT_EQ(set("name Clear Hash"), "");
  // The name matches in any case, and value text after a button is ignored, not reported.
  EXPECT_EQ(set("name clear hash value whatever"), "");
}

TEST_F(Options, PrintedListHas23Lines) {
  ::testing::internal::CaptureStdout();
  print_options();
  std::string out = ::testing::internal::GetCapturedStdout();
  std::istringstream in(out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 23u);
  // rfind with position 0 can match only at the start of the line, so this is a prefix test.
  for (const std::string& line : lines) EXPECT_EQ(line.rfind("option name ", 0), 0u) << line;
  EXPECT_EQ(out.find("Skill Level"), std::string::npos);
  EXPECT_EQ(out.find("NUMA"), std::string::npos);
  // Fixed indexes pin the order of the list as well as the text, so inserting an option before one
  // of these lines shifts them.
  EXPECT_EQ(lines[3], "option name Hash type spin default 16 min 1 max 33554432");
  EXPECT_EQ(lines[4], "option name Clear Hash type button");
  EXPECT_EQ(lines[21],
            "option name Use NNUE type combo default Hybrid var Hybrid var Pure var "
            "Classical");
  // Defaults are printed, not current values.
  char text[] = "name Hash value 128";
  setoption(text);
  ::testing::internal::CaptureStdout();
  print_options();
  // Hash is now 128, yet the output must be identical to the first, still showing "default 16".
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), out);
}

}  // namespace

// The option's default names the network that the binary carries.
TEST(OptionDefaults, EvalFileIsTheBuiltInNetwork) {
  // Compares with the constant from the network code, whereas DefaultsAfterInit spells the file
  // name out; a renamed network has to be changed there too.
  EXPECT_STREQ(option_default_string_value(OPT_EVAL_FILE), NNUE_DEFAULT_FILE);
}
