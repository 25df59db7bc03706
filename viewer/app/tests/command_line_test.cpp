// The viewer's command line: the job a file gives, the options and their limits.
#include "viewer/app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavrinth {
namespace {

// One row of the file test: the words given, the keep_relative flag passed to ParseCommandLine,
// and the has_file, job_path and data_file the request must hold.
struct FileCase {
  std::vector<std::string> words;
  bool keep_relative;
  bool has_file;
  std::string job_path;
  std::string data_file;
};

// The job is always named from the data file's stem in the given directory "/w", with the stem's
// case kept: "sub/LAYER1.EM" gives "/w/LAYER1.JOB". A word ending in ".job", in any case as
// "x.JoB" shows, is the job itself and leaves data_file empty. A relative job word is joined to
// "/w" even when keep_relative is true.
TEST(CommandLineTest, FileWordGivesTheJobToOpen) {
  const std::vector<FileCase> cases = {
      {{"vexil"}, true, false, "", ""},
      {{"/programs/bin/vexil", "layer1.em"}, true, true, "/w/layer1.job", "layer1.em"},
      // From another directory the data file is named in full.
      {{"vexil", "layer1.em"}, false, true, "/w/layer1.job", "/w/layer1.em"},
      {{"vexil", "sub/LAYER1.EM"}, true, true, "/w/LAYER1.JOB", "sub/LAYER1.EM"},
      {{"vexil", "sub/LAYER1.EM"}, false, true, "/w/LAYER1.JOB", "/w/sub/LAYER1.EM"},
      {{"vexil", "/data/a.dwm"}, false, true, "/w/a.job", "/data/a.dwm"},
      {{"vexil", "x.job"}, true, true, "/w/x.job", ""},
      {{"vexil", "jobs/x.JoB"}, false, true, "/w/jobs/x.JoB", ""},
      {{"vexil", "/j/x.job"}, false, true, "/j/x.job", ""},
      // Options first: no file, and the word after them is not taken as one.
      {{"vexil", "-fbclr", "file.em"}, true, false, "", ""},
  };
  for (const FileCase& c : cases) {
    // The trace names the row by its last word, so a failing row can be told apart; the first
    // row's trace is just "vexil".
    SCOPED_TRACE(c.words.back());
    const CommandLineRequest request = ParseCommandLine(c.words, "/w", c.keep_relative);
    EXPECT_EQ(request.has_file, c.has_file);
    EXPECT_EQ(request.job_path, c.job_path);
    EXPECT_EQ(request.data_file, c.data_file);
  }
  // program_directory is the first word without its last part: "/programs/bin/vexil" gives
  // "/programs/bin".
  EXPECT_EQ(ParseCommandLine(std::vector<std::string>{"/programs/bin/vexil"}, "/w", true)
                .program_directory,
            "/programs/bin");
}

// A 3000-character directory under a 600-character name checks that no part of the path is cut;
// only the stem moves into "/w" for the job.
TEST(CommandLineTest, PathsOfAnyLengthStayWhole) {
  const std::string directory = "/d/" + std::string(3000, 'a');
  const std::string word = directory + "/" + std::string(600, 'b') + ".em";
  const CommandLineRequest request =
      ParseCommandLine(std::vector<std::string>{"vexil", word}, "/w", false);
  EXPECT_EQ(request.data_file, word);
  EXPECT_EQ(request.job_path, "/w/" + std::string(600, 'b') + ".job");
}

struct RamCase {
  std::string word;
  bool given;
  int64_t limit;
  bool problem;
};

// The limit is read as a signed 64-bit number that may carry a sign. INT64_MAX is taken, but one
// more overflows and is reported, as are trailing letters and an empty value. Each rejected word
// leaves ram_given false and the limit at 0.
TEST(CommandLineTest, RamLimitIsA64BitNumberOrAReportedProblem) {
  const std::vector<RamCase> cases = {
      {"-ram:1048576", true, 1048576, false},
      {"-ram:5000000000", true, 5000000000LL, false},  // above 32 bits: kept, not wrapped
      {"-ram:9223372036854775807", true, INT64_MAX, false},
      {"-ram:+7", true, 7, false},
      {"-ram:-1", true, -1, false},
      {"-ram:0", true, 0, false},
      {"-ram:9223372036854775808", false, 0, true},
      {"-ram:99999999999999999999", false, 0, true},
      {"-ram:12abc", false, 0, true},
      {"-ram:", false, 0, true},
      {"-RAM:5", false, 0, true},  // the option is matched with its case: unknown
  };
  for (const RamCase& c : cases) {
    SCOPED_TRACE(c.word);
    // "a.job" comes before the option because a file word after an option is not taken as the
    // file.
    const CommandLineRequest request =
        ParseCommandLine(std::vector<std::string>{"vexil", "a.job", c.word}, "/w", true);
    EXPECT_EQ(request.ram_given, c.given);
    EXPECT_EQ(request.ram_limit, c.limit);
    // Each bad word adds exactly one problem, and a good one adds none.
    EXPECT_EQ(request.problems.size(), c.problem ? 1u : 0u);
  }
}

// An unknown option, or a word after the options, is named in a message and ignored: a
// typing fault never opens the viewer as if nothing had been said.
TEST(CommandLineTest, WordsNoOptionTakesAreNamed) {
  struct Case {
    std::vector<std::string> words;
    std::string problem;
  };
  // The messages are compared whole, so any change to their wording must be made here too.
  const std::vector<Case> cases = {
      {{"vexil", "--bogus"},
       "Unknown option '--bogus' (vexil takes -ram:BYTES, -fbclr and -vefn:ERRORFILE; vexil "
       "--help says what each means); it is ignored."},
      {{"vexil", "a.em", "-fbclrx"},
       "Unknown option '-fbclrx' (vexil takes -ram:BYTES, -fbclr and -vefn:ERRORFILE; vexil "
       "--help says what each means); it is ignored."},
      {{"vexil", "-fbclr", "file.em"},
       "Only a file named before the options is opened: 'file.em' is ignored."},
      {{"vexil", "a.em", "b.em"},
       "Only a file named before the options is opened: 'b.em' is ignored."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    const CommandLineRequest request = ParseCommandLine(c.words, "/w", true);
    EXPECT_EQ(request.problems, std::vector<std::string>{c.problem});
  }
}

// Every option the usage lists, with a sample value, is taken without a word, and each has
// its meaning on its line.
TEST(CommandLineTest, TheUsageListsTheOptionsTheParserTakes) {
  // The usage is read line by line. Each line starting with "  -" gives an option, then two
  // spaces, then its meaning.
  const std::string usage = VexilUsage();
  std::vector<std::string> words = {"vexil", "a.em"};
  for (size_t start = 0; start < usage.size();) {
    // The last line may have no newline; find then returns npos, which min clamps to the end of
    // the text.
    const size_t end = std::min(usage.find('\n', start), usage.size());
    const std::string line = usage.substr(start, end - start);
    start = end + 1;
    if (!line.starts_with("  -")) continue;
    const size_t gap = line.find("  ", 2);
    ASSERT_NE(gap, std::string::npos) << line;
    EXPECT_NE(line.find_first_not_of(' ', gap), std::string::npos) << line << ": no meaning";
    std::string option = line.substr(2, gap - 2);
    // The placeholders become a sample value, so "-ram:BYTES" is passed as "-ram:5".
    for (const char* placeholder : {"BYTES", "ERRORFILE"}) {
      if (const size_t at = option.find(placeholder); at != std::string::npos) {
        option.replace(at, std::string(placeholder).size(), "5");
      }
    }
    words.push_back(option);
  }
  // Two starting words plus three option lines make five. An option line added to the usage, or
  // one dropped, changes this count.
  EXPECT_EQ(words.size(), 5u) << usage;
  EXPECT_TRUE(ParseCommandLine(words, "/w", true).problems.empty());
}

// Options act in order: the later "-ram:2" replaces "-ram:1". The unknown "-ignored" only adds a
// problem and does not stop the options after it. The relative "-vefn" name is joined to "/w".
TEST(CommandLineTest, OptionsActInOrderAndTheLastOneWins) {
  const std::vector<std::string> words = {"vexil",    "a.em",   "-ram:1", "-vefn:e1",
                                          "-ignored", "-ram:2", "-fbclr", "-vefn:sub/e2.txt"};
  const CommandLineRequest request = ParseCommandLine(words, "/w", true);
  EXPECT_EQ(request.ram_limit, 2);
  EXPECT_TRUE(request.layer_colour_only);
  EXPECT_TRUE(request.error_file_given);
  EXPECT_EQ(request.error_file_name, "/w/sub/e2.txt");

  // An empty "-vefn:" name still counts as given, with an empty name; here no file is named at
  // all.
  const CommandLineRequest empty_name =
      ParseCommandLine(std::vector<std::string>{"vexil", "-vefn:"}, "/w", true);
  EXPECT_TRUE(empty_name.error_file_given);
  EXPECT_EQ(empty_name.error_file_name, "");
  // A later request without the options has none of them.
  const CommandLineRequest plain =
      ParseCommandLine(std::vector<std::string>{"vexil", "b.em"}, "/w", true);
  EXPECT_FALSE(plain.layer_colour_only);
  EXPECT_FALSE(plain.error_file_given);
  EXPECT_FALSE(plain.ram_given);
}

}  // namespace
}  // namespace kavrinth
