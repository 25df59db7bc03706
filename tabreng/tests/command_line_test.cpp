// The engine's command line: positional arguments, the option table and its faults.
#include "tabreng/command_line.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/notifier.h"
#include "tabreng/tests/engine_test_support.h"

namespace kavrinth {
namespace {

using testing::ScratchJob;

class EngineCommandLineTest : public ::testing::Test {
 protected:
  // The usual words name in.gds as the input, and a missing input is refused (see
  // FaultsShowTheirMessage), so the file is written before any parse.
  EngineCommandLineTest() { ScratchJob::Write("in.gds", "x"); }

  // Parses the four usual positional words followed by the given options.
  int Parse(std::vector<std::string> extra, EngineOptions* options) {
    // The program, the input, feature size 0.5, "=" for the layer list, and TOP as the top
    // structure.
    std::vector<std::string> words = {"/opt/tabreng", "in.gds", "0.5", "=", "TOP"};
    words.insert(words.end(), extra.begin(), extra.end());
    return ParseCommandLine(words, *options);
  }

  ScratchJob job_;
  ScriptedNotifier notifier_;
  // Members are built in declaration order, so notifier_ exists before scoped_ takes its address.
  // Messages the parser shows are then read back from notifier_.shown.
  ScopedNotifier scoped_{&notifier_};
};

TEST_F(EngineCommandLineTest, PositionalArgumentsAndDefaults) {
  EngineOptions o;
  // A layer list as the third positional word turns include mode on and requests exactly its
  // layers. 1023 is taken, and 0 stays out.
  ASSERT_EQ(ParseCommandLine({"tabreng", "in.gds", "2.5", "1,2,1023", "CHIP"}, o), 0);
  EXPECT_EQ(o.input_path, "in.gds");
  EXPECT_EQ(o.feature_size, 2.5);
  EXPECT_EQ(o.top_name, "CHIP");
  EXPECT_TRUE(o.include_mode);
  EXPECT_FALSE(o.exclude_mode);
  EXPECT_TRUE(o.requested.Test(1) && o.requested.Test(2) && o.requested.Test(1023));
  EXPECT_FALSE(o.requested.Test(0));
  // Every option at its default.
  EXPECT_EQ(o.pg_scale, kUnsetReal);
  EXPECT_EQ(o.pg_o, -1);
  EXPECT_EQ(o.max_structures, 2048);
  EXPECT_TRUE(o.list_selection);
  EXPECT_TRUE(o.unfold);
  EXPECT_FALSE(o.counting_pass);
  EXPECT_EQ(o.settings_file, "GDS.CFG");
  EXPECT_TRUE(notifier_.shown.empty());

  EngineOptions every_layer;
  // "=" in the layer position sets neither mode and requests nothing, so ReadScanLayers keeps
  // every layer with data. "=" as the top is kept as it stands, for SelectTopStructure to replace
  // with the report's own top.
  ASSERT_EQ(ParseCommandLine({"tabreng", "in.gds", "1", "=", "="}, every_layer), 0);
  EXPECT_FALSE(every_layer.include_mode);
  EXPECT_TRUE(every_layer.requested.Empty());
  EXPECT_EQ(every_layer.top_name, "=");
}

TEST_F(EngineCommandLineTest, OptionTable) {
  struct Case {
    std::vector<std::string> words;
    std::function<void(const EngineOptions&)> check;
  };
  // Each case is parsed alone after the usual words, into fresh options, so a check sees only what
  // its own words changed.
  const Case cases[] = {
      {{"-scan"},
       [](auto& o) {
         EXPECT_TRUE(o.scan_mode);
         // -scan begins like -s but is its own entry. It leaves the scale unset instead of failing
         // as a bad -s value, unlike "-scanner" in the refusal test.
         EXPECT_EQ(o.pg_scale, kUnsetReal);
       }},
      {{"-SCAN"}, [](auto& o) { EXPECT_TRUE(o.scan_mode); }},
      {{"-polycnt"},
       [](auto& o) {
         EXPECT_TRUE(o.counting_pass);
         // Bare -polycnt turns the counting pass on. With a value after the colon it only sets the
         // expected count and leaves the pass off.
         EXPECT_EQ(o.expected_count, 0);
       }},
      {{"-POLYCNT"}, [](auto& o) { EXPECT_TRUE(o.counting_pass); }},
      {{"-polycnt:250"},
       [](auto& o) {
         EXPECT_FALSE(o.counting_pass);
         EXPECT_EQ(o.expected_count, 250);
       }},
      {{"-s0.5"}, [](auto& o) { EXPECT_EQ(o.pg_scale, 0.5); }},
      {{"-s999999"}, [](auto& o) { EXPECT_EQ(o.pg_scale, 999999); }},
      {{"-c-3"}, [](auto& o) { EXPECT_EQ(o.pg_second, -3); }},
      {{"-a0.0999"}, [](auto& o) { EXPECT_EQ(o.pg_third, 0.0999); }},
      {{"-v3", "-o2", "-m1"},
       [](auto& o) {
         EXPECT_EQ(o.pg_v, 3);
         EXPECT_EQ(o.pg_o, 2);
         // Three options in one command line each set their own field.
         EXPECT_EQ(o.pg_m, 1);
       }},
      {{"-o0"}, [](auto& o) { EXPECT_EQ(o.pg_o, 0); }},
      {{"-max:64"}, [](auto& o) { EXPECT_EQ(o.max_structures, 64); }},
      {{"-max:32767"}, [](auto& o) { EXPECT_EQ(o.max_structures, 32767); }},
      {{"-t2"}, [](auto& o) { EXPECT_EQ(o.path_mode_override, 2); }},
      {{"-dbgx"},
       [](auto& o) {
         EXPECT_TRUE(o.debug);
         // -dbgx means debug plus keeping the temporaries; -dbg and -Debug below give debug alone.
         EXPECT_TRUE(o.keep_temporaries);
       }},
      {{"-dbg"},
       [](auto& o) {
         EXPECT_TRUE(o.debug);
         EXPECT_FALSE(o.keep_temporaries);
       }},
      {{"-Debug"},
       [](auto& o) {
         EXPECT_TRUE(o.debug);
         EXPECT_FALSE(o.keep_temporaries);
       }},
      {{"-on10,11"},
       [](auto& o) {
         EXPECT_TRUE(o.outline_given);
         EXPECT_EQ(o.outline_a, 10);
         // -on takes two numbers separated by a comma. "-on12" with only one is refused as an
         // outline error in FaultsShowTheirMessage.
         EXPECT_EQ(o.outline_b, 11);
       }},
      {{"-opost"},
       [](auto& o) {
         EXPECT_TRUE(o.no_post);
         // -opost begins like -o yet leaves pg_o at -1, so the numeric -o entry does not take it.
         EXPECT_EQ(o.pg_o, -1);
       }},
      {{"-q", "-prune", "-all", "-unfold"},
       [](auto& o) {
         // -unfold is accepted but not checked here, since unfold is already on by default.
         EXPECT_FALSE(o.list_selection);
         EXPECT_TRUE(o.prune);
         EXPECT_TRUE(o.all_structures);
       }},
      {{"-pg"},
       [](auto& o) {
         EXPECT_TRUE(o.polygon_mode);
         EXPECT_TRUE(o.HandOffMode());
       }},
      {{"-reentrant"},
       [](auto& o) {
         EXPECT_TRUE(o.reentrant);
         EXPECT_TRUE(o.HandOffMode());
       }},
      {{"-maxwarn:5", "-maxmix:1.5", "-relax", "-dark"},
       [](auto& o) {
         EXPECT_EQ(o.max_warnings, 5);
         EXPECT_EQ(o.max_mix, 1.5);
         EXPECT_TRUE(o.relax);
         EXPECT_TRUE(o.dark);
         // The longer -max... names must not be read as -max: or -m, so max_structures and pg_m
         // keep their defaults.
         EXPECT_EQ(o.max_structures, 2048);
         EXPECT_EQ(o.pg_m, -1);
       }},
      {{"-i3,4,2000,5"},
       [](auto& o) {
         // -i takes 2000 without complaint and keeps only the layers in range. The positional list
         // refuses such a number (see LayerListTokens).
         EXPECT_TRUE(o.include_mode);
         EXPECT_TRUE(o.requested.Test(3));
         EXPECT_TRUE(o.requested.Test(4) && o.requested.Test(5));
         EXPECT_FALSE(o.requested.Test(0));
       }},
      {{"-stderr", "err.txt"},
       [](auto& o) {
         EXPECT_TRUE(o.log_to_stderr);
         // -stderr takes the next word as its file, so "err.txt" is not treated as a stray word.
         EXPECT_EQ(o.stderr_file, "err.txt");
       }},
  };
  for (const Case& c : cases) {
    // The trace prints the words, so a failing check names its case.
    SCOPED_TRACE(::testing::PrintToString(c.words));
    EngineOptions o;
    ASSERT_EQ(Parse(c.words, &o), 0);
    c.check(o);
  }
  // Across all the cases nothing was shown: a valid option produces no message.
  EXPECT_TRUE(notifier_.shown.empty());
}

// A word after the positional arguments that no entry of the table takes, or whose value
// does not convert where only a numeric entry matches it, is refused with the usage, and
// no job runs: a typing fault must not give a result made with another setting.
TEST_F(EngineCommandLineTest, WordsNoEntryTakesAreRefused) {
  struct Case {
    std::vector<std::string> words;
    std::string first_line;
  };
  const Case cases[] = {
      {{"-zz"}, "Unknown option '-zz'."},
      {{"--frobnicate"}, "Unknown option '--frobnicate'."},
      {{"-scal", "0.5"}, "Found '-scal'; the value after '-s' is not a number."},
      {{"-scale", "abc"}, "Found '-scale'; the value after '-s' is not a number."},
      {{"-s"}, "Found '-s'; the value after '-s' is not a number."},
      {{"-s0.5x"}, "Found '-s0.5x'; the value after '-s' is not a number."},
      {{"-s2", "0.5"}, "Unknown option '0.5'."},
      {{"-vfast"}, "Found '-vfast'; the value after '-v' is not a number."},
      {{"-polycnt:ten"}, "Found '-polycnt:ten'; the value after '-polycnt' is not a number."},
      {{"-max:lots"}, "Found '-max:lots'; the value after '-max:' is not a number."},
      {{"-maxwarn:"}, "Found '-maxwarn:'; the value after '-maxwarn:' is not a number."},
      {{"-scanner"}, "Found '-scanner'; the value after '-s' is not a number."},
      {{"-t4"}, "Unknown option '-t4'."},
      {{"-T1"}, "Unknown option '-T1'."},
      {{"-ON10,11"}, "Found '-ON10,11'; the value after '-o' is not a number."},
      {{"-STDERR", "err.txt"}, "Found '-STDERR'; the value after '-s' is not a number."},
      {{"-q", "EXTRA"}, "Unknown option 'EXTRA'."},
      {{"-d"}, "Unknown option '-d'."},
      {{"-stderr"}, "Found '-stderr' without the file for the log."},
      // A number outside its option's range would leave the setting as it was (-s0: the
      // scale of pg.cfg), so it is refused with the range.
      {{"-s0"}, "Found '-s0'; the value after '-s' must be above 1e-6 and below 1e6."},
      {{"-s1e6"}, "Found '-s1e6'; the value after '-s' must be above 1e-6 and below 1e6."},
      {{"-S-2"}, "Found '-S-2'; the value after '-s' must be above 1e-6 and below 1e6."},
      {{"-a45"}, "Found '-a45'; the value after '-a' must be from 0.0999 to below 45."},
      {{"-c1e20"}, "Found '-c1e20'; the value after '-c' must be below 1e20 in size."},
      {{"-o-1"}, "Found '-o-1'; the value after '-o' must be a whole number from 0 to 2147483647."},
      {{"-polycnt:-5"},
       "Found '-polycnt:-5'; the value after '-polycnt' must be a whole number from 0 to "
       "2147483647."},
      {{"-max:63"}, "Found '-max:63'; the value after '-max:' must be from 64 to 32767."},
      {{"-max:32768"}, "Found '-max:32768'; the value after '-max:' must be from 64 to 32767."},
      {{"-maxwarn:-1"},
       "Found '-maxwarn:-1'; the value after '-maxwarn:' must be a whole number from 0 to "
       "2147483647."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    // Cleared for each case, so the count of one checks this case alone.
    notifier_.shown.clear();
    EngineOptions o;
    EXPECT_EQ(Parse(c.words, &o), -1);
    ASSERT_EQ(notifier_.shown.size(), 1u);
    const std::string& text = notifier_.shown[0].text;
    // Only the first line must match exactly. The usage line only has to follow some line break,
    // so the text between the two may vary.
    EXPECT_EQ(text.substr(0, text.find('\n')), c.first_line);
    EXPECT_NE(
        text.find("\nusage: tabreng <GDSII file> <feature size> <layers|=> <top structure|=>"),
        std::string::npos)
        << text;
  }
}

TEST_F(EngineCommandLineTest, OnlyTheLastLayerOptionSurvives) {
  EngineOptions o;
  ASSERT_EQ(ParseCommandLine({"tabreng", "in.gds", "1", "1,2", "TOP", "-x5"}, o), 0);
  // A later -x replaces the positional include list: include mode goes off and the requested
  // layers are emptied.
  EXPECT_TRUE(o.exclude_mode);
  EXPECT_FALSE(o.include_mode);
  EXPECT_TRUE(o.excluded.Test(5));
  EXPECT_TRUE(o.requested.Empty());

  EngineOptions both;
  ASSERT_EQ(ParseCommandLine({"tabreng", "in.gds", "1", "=", "TOP", "-x5", "-i7"}, both), 0);
  // A later -i likewise empties what -x excluded, so only the last layer option counts.
  EXPECT_TRUE(both.include_mode);
  EXPECT_TRUE(both.excluded.Empty());
  EXPECT_TRUE(both.requested.Test(7));
}

// A listed layer beyond 1023 is named with the structure that holds it, as the record loop
// names such a layer, so that the refusal says which data the user must move.
TEST_F(EngineCommandLineTest, LayersBeyondTheLayerSetsAreNamedWithTheirStructure) {
  {
    // The block ends the layout writer before the file is parsed. Layer 1031 lies in both B and C.
    testing::Layout l("big.gds");
    l.Begin("A");
    l.Boundary(1, testing::Square(0, 0, 10));
    l.Boundary(1001, testing::Square(0, 0, 10));
    l.End();
    l.Begin("B");
    l.Boundary(2, testing::Square(0, 0, 10));
    l.Boundary(1031, testing::Square(0, 0, 10));
    l.End();
    l.Begin("C");
    l.Boundary(1032, testing::Square(0, 0, 10));
    l.Boundary(1031, testing::Square(0, 0, 10));
    l.End();
    l.Finish();
  }
  EngineOptions o;
  EXPECT_EQ(ParseCommandLine({"tabreng", "big.gds", "1", "1,2,1001,1031,1032,1040", "="}, o), -1);
  ASSERT_EQ(notifier_.shown.size(), 1u);
  // Each layer outside the range is named once, with the first structure holding it: 1031 with B
  // though C holds it too. 1040 is in no structure and is named alone, and 1001 is in range, so it
  // is not named.
  EXPECT_EQ(notifier_.shown[0].text,
            "Found '1,2,1001,1031,1032,1040'; expected list of layer numbers.\n"
            "Layer 1031 in structure B of the GDS file 'big.gds' is outside 0..1023.\n"
            "Layer 1032 in structure C of the GDS file 'big.gds' is outside 0..1023.\n"
            "Layer 1040 is outside 0..1023.");
}

TEST_F(EngineCommandLineTest, SettingsFileIsFoundWithoutRegardToCase) {
  // The file on disk is lower case and the option names it in upper case. Parsing succeeds, and
  // settings_file keeps the spelling given.
  ScratchJob::Write("gds.cfg", "");
  EngineOptions o;
  ASSERT_EQ(Parse({"-cfg:GDS.CFG"}, &o), 0);
  EXPECT_EQ(o.settings_file, "GDS.CFG");
}

// A refused command line (a feature size that does not read, too few or too many words)
// is shown with the usage; a file that is not there, a layer list or an option's value
// that is wrong, with its own message.
TEST_F(EngineCommandLineTest, FaultsShowTheirMessage) {
  struct Case {
    std::vector<std::string> words;
    std::string message;
    bool usage = true;
  };
  // The launch prefix marks faults in the word count. The usage text is appended only for cases
  // whose usage flag is true.
  const std::string launch = "Error occurred in launching translation engine.  ";
  const std::string usage =
      "\nusage: tabreng <GDSII file> <feature size> <layers|=> <top structure|=> [options]\n"
      "tabreng --help says what each argument and option means.";
  std::vector<std::string> many = {"tabreng", "in.gds", "1", "=", "TOP"};
  while (many.size() <= kMaxCommandWords) many.push_back("-q");
  const Case cases[] = {
      {{"tabreng", "missing.gds", "1", "=", "TOP"},
       "The specified file 'missing.gds' is not a file: No such file or directory.",
       false},
      {{"tabreng", "in.gds", "abc", "=", "TOP"}, "Found 'abc'; expected feature size."},
      {{"tabreng", "in.gds", "0", "=", "TOP"}, "Found '0'; expected feature size."},
      // The layer list's message names the structures that hold a layer beyond the range.
      {{"tabreng", "in.gds", "1", "1,x", "TOP"},
       "Found '1,x'; expected list of layer numbers.",
       false},
      {{"tabreng", "in.gds", "1", "1024", "TOP"},
       "Found '1024'; expected list of layer numbers.\nLayer 1024 is outside 0..1023.",
       false},
      {{"tabreng", "in.gds", "1", ",", "TOP"}, "Found ','; expected list of layer numbers.", false},
      {{"tabreng", "in.gds", "1", "="}, launch + "Not enough arguments."},
      {{"tabreng", "in.gds", "1", "=", "TOP", "EXTRA"}, launch + "Too many arguments."},
      {many, launch + "Too many arguments: the command line holds 33 words, and at most 32 are "
                      "taken, the program's own included."},
      {{"tabreng", "in.gds", "1", "=", "TOP", "-cfg:nothing.cfg"},
       "Unable to find config file 'nothing.cfg'.",
       false},
      {{"tabreng", "in.gds", "1", "=", "TOP", "-on12"},
       "Outline argument error.  Found '-on12'.",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    notifier_.shown.clear();
    EngineOptions o;
    EXPECT_EQ(ParseCommandLine(c.words, o), -1);
    ASSERT_EQ(notifier_.shown.size(), 1u);
    // The whole text must match, with the usage when the case asks for it. Every fault shows a
    // warning icon and an empty caption.
    EXPECT_EQ(notifier_.shown[0].text, c.message + (c.usage ? usage : ""));
    EXPECT_EQ(notifier_.shown[0].icon, MessageIcon::kWarning);
    EXPECT_EQ(notifier_.shown[0].caption, "");
  }
}

// The layer list's tokens, in the positional list and after -i and -x: digits only, one
// to four of them for a layer 0..1023. The positional list names layers only; -i and -x
// skip the numbers that name none. Anything else is refused with the list's message.
TEST_F(EngineCommandLineTest, LayerListTokens) {
  // Two flags are needed because -i and -x skip numbers beyond 1023 that the positional list
  // refuses; "1024" and "3,2000,4" show the difference.
  struct Case {
    std::string list;
    bool positional_taken;
    bool option_taken;
    std::vector<int> layers;   // of the positional list, or of -i / -x when only they take it
    std::string outside = "";  // the lines the positional list's message adds
  };
  // Leading zeros are read by value, even 20 of them, and a repeated layer ("7,7") is requested
  // once. Empty items, signs, spaces, decimals and trailing letters are refused in both forms.
  const Case cases[] = {
      {"1,2,1023", true, true, {1, 2, 1023}},
      {"0", true, true, {0}},
      {"0005", true, true, {5}},
      {"7,7", true, true, {7}},
      {"00005", true, true, {5}},
      {"000000000000000000001023", true, true, {1023}},
      {"1024", false, true, {}, "\nLayer 1024 is outside 0..1023."},
      {"99999999999999999999999",
       false,
       true,
       {},
       "\nLayer 99999999999999999999999 is outside 0..1023."},
      {"3,2000,4", false, true, {3, 4}, "\nLayer 2000 is outside 0..1023."},
      {"01024,1024,x", false, false, {}, "\nLayer 1024 is outside 0..1023."},
      {"1,,2", false, false, {}},
      {"5x", false, false, {}},
      {"1,5x", false, false, {}},
      {"x", false, false, {}},
      {"+5", false, false, {}},
      {" 5", false, false, {}},
      {"5.0", false, false, {}},
      {"1,", false, false, {}},
      {",1", false, false, {}},
      {",", false, false, {}},
      {"", false, false, {}},
  };
  // Lists the set's members in ascending order, so the expected layers are compared as sorted
  // lists without duplicates.
  auto layers_of = [](const LayerSet& set) {
    std::vector<int> layers;
    for (int layer = 0; layer < kLayerCount; ++layer) {
      if (set.Test(layer)) layers.push_back(layer);
    }
    return layers;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("list '" + c.list + "'");
    notifier_.shown.clear();
    EngineOptions positional;
    // Each list is tried first as the positional layer word, then as the tail of -i, -x and -I.
    const int result = ParseCommandLine({"tabreng", "in.gds", "1", c.list, "TOP"}, positional);
    if (c.positional_taken) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(layers_of(positional.requested), c.layers);
      EXPECT_TRUE(positional.include_mode);
      EXPECT_TRUE(notifier_.shown.empty());
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(notifier_.shown.size(), 1u);
      // The guard keeps a missing message from indexing past the end, since the count check above
      // does not stop the test.
      if (!notifier_.shown.empty()) {
        EXPECT_EQ(notifier_.shown[0].text,
                  "Found '" + c.list + "'; expected list of layer numbers." + c.outside);
      }
    }
    for (const std::string option : {"-i", "-x", "-I"}) {
      SCOPED_TRACE(option);
      notifier_.shown.clear();
      EngineOptions o;
      const std::string word = option + c.list;
      const int option_result = Parse({word}, &o);
      if (c.option_taken) {
        EXPECT_EQ(option_result, 0);
        // -I acts as -i; only -x fills excluded and turns exclude mode on.
        const bool include = option != "-x";
        EXPECT_EQ(layers_of(include ? o.requested : o.excluded), c.layers);
        EXPECT_EQ(o.include_mode, include);
        EXPECT_EQ(o.exclude_mode, !include);
        EXPECT_TRUE(notifier_.shown.empty());
      } else {
        EXPECT_EQ(option_result, -1);
        EXPECT_EQ(notifier_.shown.size(), 1u);
        if (!notifier_.shown.empty()) {
          // The option's message quotes the whole word, option letters included, and adds no lines
          // about layers out of range, unlike the positional message.
          EXPECT_EQ(notifier_.shown[0].text,
                    "Found '" + word + "'; expected list of layer numbers.");
        }
      }
    }
  }
}

TEST(LeadingNumbers, ReadLikeTheRuntimeScanners) {
  // LeadingReal reads the number at the start, skipping leading spaces and ignoring the rest. Text
  // with no leading number gives an empty result.
  EXPECT_EQ(LeadingReal("1.5abc"), 1.5);
  EXPECT_EQ(LeadingReal(" 2"), 2.0);
  EXPECT_FALSE(LeadingReal("can"));
  EXPECT_FALSE(LeadingReal(""));
  EXPECT_EQ(LeadingInteger("64x"), 64);
  EXPECT_FALSE(LeadingInteger("x64"));
  // An integer too large to hold is refused, just as text with no leading digits is.
  EXPECT_FALSE(LeadingInteger("99999999999999999999999"));
}

}  // namespace
}  // namespace kavrinth
