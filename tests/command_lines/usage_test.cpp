// Each program's --help against the words its parser takes: every option the parser
// knows is listed with its meaning, every option listed (with a sample value) is taken,
// and a word no option takes ends the program with status 1 and the usage.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "companions/converter/converter.h"
#include "companions/selvar/selvar.h"
#include "pg2gds/engine_command_line.h"
#include "support/notifier.h"
#include "tabreng/command_line.h"
#include "testing/temp_dir.h"

namespace kavrinth {
namespace {

struct Output {
  int status = -1;
  std::string text;  // stdout and stderr
};

// Runs the program in the current directory without a display.
Output RunProgram(const std::string& program, const std::string& arguments) {
  const std::string command =
      "timeout 60 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "
      "-u KAVRINTH_RESULT_FD '" +
      std::string(KAVRINTH_BIN_DIR) + "/" + program + "' " + arguments + " 2>&1";
  Output output;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.text.append(buffer, n);
  const int status = ::pclose(pipe);
  output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

// One option line of a usage: the words of its first column ("-o<n>", "-v<n>") and its
// meaning (the rest of the line, or the next line when the column fills this one).
struct UsageLine {
  std::vector<std::string> words;
  std::string meaning;
};

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::vector<UsageLine> UsageLines(const std::string& usage) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < usage.size();) {
    const size_t end = std::min(usage.find('\n', start), usage.size());
    lines.push_back(usage.substr(start, end - start));
    start = end + 1;
  }
  std::vector<UsageLine> found;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // An option's line begins two blanks in; its meaning may go on further in.
    if (!line.starts_with("  ") || line.starts_with("   ")) continue;
    const std::string text = Trim(line);
    if (text.empty() || (text[0] != '-' && text[0] != '<' && text[0] != '@')) continue;
    const size_t gap = text.find("  ");
    UsageLine entry;
    const std::string column = text.substr(0, gap);
    for (size_t start = 0; start <= column.size();) {
      const size_t comma = std::min(column.find(", ", start), column.size());
      entry.words.push_back(column.substr(start, comma - start));
      start = comma + 2;
    }
    entry.meaning = gap == std::string::npos ? "" : Trim(text.substr(gap));
    if (entry.meaning.empty() && i + 1 < lines.size()) entry.meaning = Trim(lines[i + 1]);
    found.push_back(entry);
  }
  return found;
}

// The words an option of the usage stands for, with a sample value for each placeholder.
std::vector<std::string> SampleWords(std::string option) {
  const std::vector<std::pair<std::string, std::string>> kSamples = {
      {"<job file>", "job.job"},
      {"<output.gds>", "out.gds"},
      {"<E|M|x>", "M"},
      {"<count>", "5"},
      {"<scale>", "2"},
      {"<real>", "1"},
      {"<n>", "3"},
      {"<file>", "f.txt"},
      {"<layers>", "1,2"},
      {"<a>", "1"},
      {"<b>", "2"},
      {"<structures>", "100"},
      {"<report>", "r.ssn"},
      {"<dir>", "."},
      {"<structure>", "TOP"},
      {"<factor>", "2"},
      {"<caption>", "T"},
      {"x1,y1,x2,y2", "0,0,1,1"},
  };
  for (const auto& [placeholder, sample] : kSamples) {
    for (size_t at; (at = option.find(placeholder)) != std::string::npos;) {
      option.replace(at, placeholder.size(), sample);
    }
  }
  std::vector<std::string> words;
  for (size_t start = 0; start < option.size();) {
    const size_t blank = std::min(option.find(' ', start), option.size());
    words.push_back(option.substr(start, blank - start));
    start = blank + 1;
  }
  return words;
}

class UsageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    ASSERT_EQ(::getcwd(previous_, sizeof previous_), previous_);
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    for (const char* name : {"in.gds", "f.txt", "gds.cfg", "a.int", "a.gds"}) dir_.Write(name, "x");
    dir_.Write("job.job", "[General]\r\nlayers=\r\n");
  }
  void TearDown() override { ASSERT_EQ(::chdir(previous_), 0); }

  // Checks the usage of the program against its parser: names are the options the parser
  // knows, takes says whether it takes the sample words of a listed option.
  void Compare(const std::string& program, const std::vector<std::string>& names,
               const std::function<bool(const std::vector<std::string>&)>& takes) {
    SCOPED_TRACE(program);
    const Output help = RunProgram(program, "--help");
    ASSERT_EQ(help.status, 0) << help.text;
    const std::vector<UsageLine> lines = UsageLines(help.text);
    for (const std::string& name : names) {
      bool listed = false;
      for (const UsageLine& line : lines) {
        for (const std::string& word : line.words) {
          if (!word.starts_with(name)) continue;
          listed = true;
          EXPECT_FALSE(line.meaning.empty()) << name << " is listed without its meaning";
        }
      }
      EXPECT_TRUE(listed) << name << " is not listed in:\n" << help.text;
    }
    for (const UsageLine& line : lines) {
      for (const std::string& word : line.words) {
        if (word[0] == '<') continue;  // a positional argument
        EXPECT_TRUE(takes(SampleWords(word))) << word << " is listed but not taken";
      }
    }
  }

  test_support::TempDir dir_{"usage"};
  char previous_[4096] = {};
  ScriptedNotifier notifier_;
  ScopedNotifier scoped_{&notifier_};
};

TEST_F(UsageTest, TabrengListsItsArgumentsAndEveryOption) {
  Compare("tabreng", EngineOptionNames(), [](const std::vector<std::string>& sample) {
    std::vector<std::string> words = {"tabreng", "in.gds", "1", "=", "TOP"};
    words.insert(words.end(), sample.begin(), sample.end());
    EngineOptions options;
    return ParseCommandLine(words, options) == 0;
  });
  const std::string help = RunProgram("tabreng", "--help").text;
  size_t arguments = 0;
  for (const UsageLine& line : UsageLines(help)) arguments += line.words[0][0] == '<' ? 1 : 0;
  EXPECT_EQ(arguments, 4u) << help;
  for (const char* part :
       {"(mils or microns)", "= takes every layer", "= takes the", "first with -polycnt",
        "then with -polycnt:N", "pg.cfg", "gds.cfg", "working directory"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
}

TEST_F(UsageTest, TheEnginesListEveryOption) {
  for (EngineBuild build : {EngineBuild::kCorvitex, EngineBuild::kCorvaxen}) {
    const std::string program(TraitsOf(build).program);
    Compare(program, EngineOptionNames(build), [build](const std::vector<std::string>& sample) {
      std::vector<std::string> words = {"corv", "-o:o", "-u:E"};
      if (sample[0] != "@job.job" && sample[0] != "-f") words.push_back("@job.job");
      words.insert(words.end(), sample.begin(), sample.end());
      EngineRun run(build);
      const bool taken = ParseEngineCommandLine(run, words) != 2;
      CloseLog(run);
      RemoveJobCopy(run);
      return taken;
    });
  }
}

TEST_F(UsageTest, TheConvertersAndTheScannerListEveryOption) {
  for (ConverterKind kind : {ConverterKind::kFerolt, ConverterKind::kMistrel}) {
    Compare(std::string(ConverterName(kind)), ConverterOptionNames(kind),
            [kind](const std::vector<std::string>& sample) {
              std::vector<std::string> words = {"a.int", "mils", "1"};
              words.insert(words.end(), sample.begin(), sample.end());
              ConverterOptions options;
              std::string error;
              return ParseConverterArguments(kind, words, &options, &error) == 0;
            });
  }
  Compare("selvar", SelvarOptionNames(), [](const std::vector<std::string>& sample) {
    std::vector<std::string> words = {"a.gds"};
    words.insert(words.end(), sample.begin(), sample.end());
    SelvarOptions options;
    std::string error;
    return ParseSelvarArguments(words, &options, &error) == 0;
  });
}

// A word no option takes ends each program with status 1, a message that names it, and
// the usage (the shells ended with 2 before, the engines ran).
TEST_F(UsageTest, AWordNoOptionTakesEndsWithStatusOneAndTheUsage) {
  struct Case {
    const char* program;
    const char* arguments;
    const char* usage;
  };
  const Case cases[] = {
      {"tabreng", "in.gds 1 = TOP -zz", "usage: tabreng "},
      {"corvitex", "@job.job -o:o -u:E -zz", "usage: corvitex "},
      {"corvaxen", "@job.job -o:o -zz", "usage: corvaxen "},
      {"ferolt", "a.int mils 1 -zz", "usage: ferolt "},
      {"mistrel", "a.int mils 1 -zz", "usage: mistrel "},
      {"selvar", "a.gds -zz", "usage: selvar "},
#ifdef KAVRINTH_GUI_PROGRAMS
      {"tabrun", "-zz", "Usage: tabrun "},
      {"corvane", "-zz", "Usage: corvane "},
      {"pexol", "a.gds -zz", "Usage: pexol "},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const Output output = RunProgram(c.program, c.arguments);
    EXPECT_EQ(output.status, 1) << output.text;
    EXPECT_NE(output.text.find("-zz"), std::string::npos) << output.text;
    EXPECT_NE(output.text.find(c.usage), std::string::npos) << output.text;
  }
}

// The README's part on each program lists every argument and option that the program's
// --help lists, spelled as --help spells it.
TEST_F(UsageTest, TheReadmeListsWhatEachUsageLists) {
  const std::string readme = test_support::ReadBytes(KAVRINTH_SOURCE_DIR "/README.md");
  const std::pair<const char*, const char*> programs[] = {
      {"tabreng", "### tabreng:"},
      {"selvar", "### selvar:"},
      {"ferolt", "### ferolt and mistrel:"},
      {"mistrel", "### ferolt and mistrel:"},
      {"corvitex", "### corvitex and corvaxen:"},
      {"corvaxen", "### corvitex and corvaxen:"},
#ifdef KAVRINTH_GUI_PROGRAMS
      {"tabrun", "### The windowed programs"},
      {"corvane", "### The windowed programs"},
      {"pexol", "### The windowed programs"},
      {"vexil", "### The windowed programs"},
#endif
  };
  for (const auto& [program, heading] : programs) {
    SCOPED_TRACE(program);
    const size_t start = readme.find(heading);
    ASSERT_NE(start, std::string::npos) << heading;
    std::string part = readme.substr(start, readme.find("\n### ", start + 1) - start);
    // A table cell writes "|" as "\|".
    for (size_t at; (at = part.find("\\|")) != std::string::npos;) part.erase(at, 1);
    const Output help = RunProgram(program, "--help");
    ASSERT_EQ(help.status, 0) << help.text;
    for (const UsageLine& line : UsageLines(help.text)) {
      for (const std::string& word : line.words) {
        EXPECT_NE(part.find(word), std::string::npos) << word << " is not in:\n" << part;
      }
    }
  }
}

#ifdef KAVRINTH_GUI_PROGRAMS
// The shells and pexol parse their command line before they look for a display: each
// option their usage lists is taken, so the run ends at the missing display instead.
TEST_F(UsageTest, TheWindowedProgramsTakeTheOptionsTheyList) {
  for (const char* program : {"tabrun", "corvane", "pexol"}) {
    SCOPED_TRACE(program);
    const Output help = RunProgram(program, "--help");
    ASSERT_EQ(help.status, 0) << help.text;
    for (const UsageLine& line : UsageLines(help.text)) {
      for (const std::string& word : line.words) {
        if (word[0] == '<' || word == "file") continue;
        EXPECT_FALSE(line.meaning.empty()) << word;
        std::string arguments = std::string(program) == "pexol" ? "a.gds " : "";
        for (const std::string& sample : SampleWords(word)) arguments += sample + " ";
        const Output run = RunProgram(program, arguments);
        EXPECT_EQ(run.status, 1) << run.text;
        EXPECT_NE(run.text.find("no display"), std::string::npos) << word << ": " << run.text;
      }
    }
  }
}
#endif

}  // namespace
}  // namespace kavrinth
