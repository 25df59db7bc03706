// The engines as the shell runs them: real corvitex and corvaxen children, their job,
// GDSII output, log, messages, progress and 32-bit result.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "platform/process.h"
#include "support/run_program.h"

namespace kavrinth {
namespace {

constexpr const char* kCorvitex = CORVITEX_PROGRAM;
constexpr const char* kCorvaxen = CORVAXEN_PROGRAM;

struct EngineOutcome {
  int32_t result = 12345;
  std::vector<ProgressLine> progress;
  std::vector<std::string> messages;  // the texts of the MESSAGE lines
};

class EngineCliTest : public EngineDirTest {
 protected:
  // Runs the program in the test directory with its progress lines going to a file; the
  // pump (when given) is called while it runs, with the progress written so far.
  EngineOutcome Run(const char* program, const std::string& arguments,
                    const std::function<void(pid_t, const std::string&)>& pump = nullptr) {
    std::string progress_path = "/tmp/corv_progress.XXXXXX";
    const int fd = mkstemp(progress_path.data());
    EXPECT_GE(fd, 0);
    setenv("KAVRINTH_PROGRESS_FD", std::to_string(fd).c_str(), 1);
    EngineOutcome outcome;
    pid_t pid = 0;
    const PumpCallback poll = [&] {
      if (pump && pid > 0) pump(pid, ReadFile(progress_path));
    };
    EXPECT_EQ(RunProgram(poll, program, dir_.c_str(), arguments, &outcome.result, true, &pid), 1);
    unsetenv("KAVRINTH_PROGRESS_FD");
    close(fd);
    std::istringstream lines(ReadFile(progress_path));
    std::remove(progress_path.c_str());
    for (std::string line; std::getline(lines, line);) {
      std::optional<ProgressLine> parsed = ParseProgressLine(line);
      if (!parsed) continue;
      outcome.progress.push_back(*parsed);
      if (parsed->command == ProgressCommand::kMessage) {
        EXPECT_EQ(parsed->icon, MessageIcon::kWarning);
        outcome.messages.push_back(parsed->text);
      }
    }
    return outcome;
  }
};

// True when the progress of the file has shown a percentage above 0.
bool PercentShown(const std::string& progress, const std::string& file) {
  size_t at = progress.find("TEXT 1 Processing " + file + ":");
  while (at != std::string::npos) {
    at = progress.find("TEXT 3 ", at);
    if (at == std::string::npos || at + 7 >= progress.size()) return false;
    at += 7;
    if (progress[at] >= '1' && progress[at] <= '9') return true;
  }
  return false;
}

// Small Electromask and Mann 3000 files of known flashes.
const char kElectromask[] =
    "<\"two flashes, hundredths of a mil\"\r\nX100Y200W30V10U0S\r\nX50S\r\nZ";
const char kMann3000[] = "\"T300M two flashes in microns\"\r\nX10Y20W4H2A0;\r\nX30;\r\n$";

TEST_F(EngineCliTest, CorvitexConvertsTheListedFilesIntoOneLibrary) {
  WriteFile("a.em", kElectromask);
  WriteFile("B.EM", kElectromask);
  WriteFile("job.job", JobText({{"5", "a.em"}, {"9", "missing.em"}, {"70", "b.em"}}));
  const EngineOutcome outcome = Run(kCorvitex, "\"@job.job\" \"-o:result\" -u:E");
  EXPECT_EQ(outcome.result, 2) << "two warnings: missing.em left out, layer 70 narrowed to 6";
  EXPECT_TRUE(outcome.messages.empty());

  GdsLibrary library;
  const std::vector<GdsElement> elements = ReadElements("result.gds", &library);
  EXPECT_EQ(library.name, "RESULT.GDS");
  EXPECT_DOUBLE_EQ(library.user_units_per_database_unit, 0.01);
  EXPECT_DOUBLE_EQ(library.metres_per_database_unit, 2.54e-7);
  ASSERT_EQ(elements.size(), 4u);
  const char* outlines[] = {"(85,205)(115,205)(115,195)(85,195)(85,205)",
                            "(35,205)(65,205)(65,195)(35,195)(35,205)"};
  for (size_t i = 0; i < elements.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(elements[i].kind, kGdsBoundary);
    EXPECT_EQ(elements[i].layer, i < 2 ? 5 : 6);
    EXPECT_EQ(elements[i].datatype, elements[i].layer);
    EXPECT_EQ(PointsText(elements[i]), outlines[i % 2]);
  }
  EXPECT_EQ(ReadFile("job.log"),
            "\r\nWarning: PG file left out: The file does not exist.\r\n         'missing.em'\r\n"
            "\r\nTranslating File(s) to Layer Number...\r\n\r\n"
            "a.em  (5)\r\nb.em  (6)\r\n"
            "\r\nWarning: GDS layer 70 changed to 6.\r\n         b.em\r\n");
  EXPECT_EQ(DirectoryNames(),
            (std::vector<std::string>{"B.EM", "a.em", "job.job", "job.log", "result.gds"}))
      << "the job copy is gone";

  EXPECT_EQ(SinkTexts(outcome.progress, ProgressCommand::kTitle),
            std::vector<std::string>{"Corvit (v1.40 04/24/98)"});
  EXPECT_EQ(SinkTexts(outcome.progress, ProgressCommand::kButton),
            std::vector<std::string>{"Cancel"});
  EXPECT_EQ(SinkTexts(outcome.progress, ProgressCommand::kListAdd),
            (std::vector<std::string>{"a.em", "b.em"}));
  EXPECT_EQ(SinkTexts(outcome.progress, ProgressCommand::kText, 1),
            (std::vector<std::string>{"Initializing...", "Processing a.em:", "Processing b.em:"}));
}

TEST_F(EngineCliTest, EdgesOffTheNanometreGridAreMovedAndCounted) {
  // Edges on fractions of a nanometre: half a raw unit scaled down, or Mann 3600 decimals
  // finer than the reader's 0.01 microns, which it rounds before any scale. Either way the
  // library's 1 nm grid moves the flash, and the log and the result say by how much.
  struct Case {
    const char* name;
    const char* program;
    const char* file;
    const char* data;
    const char* options;
    const char* points;  // the one element, in nanometres
    const char* largest_move;
    // Where the grid is coarser than the file's unit: what it does to the layer's area.
    const char* area;
  };
  const Case cases[] = {
      {"Electromask edges on 0.25 nm", kCorvitex, "a.em", "<X1Y1W1V1U0SZ", "-scale 0.005",
       "(0,1)(1,1)(1,0)(0,0)(0,1)", "0.000353553",
       "; the layer's area as its flashes along the axes draw it (2.5e-07 square microns) "
       "changes by 7.5e-07 square microns (+300%)"},
      {"Mann 3600 edges on 0.5 nm", kCorvaxen, "a.dwm", "\"T360M\rX.00001Y.00001W.00001H.00002A0;$",
       "-3600 -scale 0.1", "(1,0)(1,2)(2,2)(2,0)(1,0)", "0.0005", ""},
      {"Mann 3600 decimals rounded by the reader", kCorvaxen, "a.dwm",
       "\"T360M\rX.0010005Y.001W.0010005H.001A0;$", "-3600 -scale 10",
       "(5000,15000)(15000,15000)(15000,5000)(5000,5000)(5000,15000)", "0.0075", ""},
      {"Mann 3600 decimals rounded by the reader, as a path", kCorvaxen, "a.dwm",
       "\"T360M\rX.0010005Y.001W.0010005H.0005A0;$", "-3600 -scale 10 -p",
       "(5000,10000)(15000,10000)", "0.0075", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(c.file, c.data);
    WriteFile("job.job", JobText({{"1", c.file}}));
    const EngineOutcome outcome =
        Run(c.program, std::string("@job.job -o:out.gds -u:M ") + c.options);
    EXPECT_EQ(outcome.result, 1);
    GdsLibrary library;
    const std::vector<GdsElement> elements = ReadElements("out.gds", &library);
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(PointsText(elements[0]), c.points);
    EXPECT_EQ(ReadFile("job.log"),
              "\r\nTranslating File(s) to Layer Number...\r\n\r\n" + std::string(c.file) +
                  "  (1)\r\n\r\nWarning: 1 flash(es) moved to the GDSII database grid of "
                  "0.001 microns, by up to " +
                  c.largest_move + " microns" + c.area + ".\r\n         " + c.file + "\r\n");
  }
}

TEST_F(EngineCliTest, CorvaxenWritesPathsInMicrons) {
  WriteFile("m.dwm", kMann3000);
  WriteFile("job.job", JobText({{"3", "m.dwm"}}));
  const EngineOutcome outcome =
      Run(kCorvaxen, "\"@job.job\" \"-o:out.gds\" -u:M -3000 -scale 2.000000 -p -top CHIP");
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(SinkTexts(outcome.progress, ProgressCommand::kTitle),
            std::vector<std::string>{"Corvax (v1.40 04/24/98)"});
  GdsLibrary library;
  const std::vector<GdsElement> elements = ReadElements("out.gds", &library);
  EXPECT_EQ(library.structures[0].name, "CHIP");
  EXPECT_DOUBLE_EQ(library.user_units_per_database_unit, 0.001);
  EXPECT_DOUBLE_EQ(library.metres_per_database_unit, 1e-9);
  ASSERT_EQ(elements.size(), 2u);
  // Whole microns, doubled, in nanometre database units.
  EXPECT_EQ(PointsText(elements[0]), "(16000,40000)(24000,40000)");
  EXPECT_EQ(PointsText(elements[1]), "(56000,40000)(64000,40000)");
  for (const GdsElement& element : elements) {
    EXPECT_EQ(element.kind, kGdsPath);
    EXPECT_EQ(element.width, 4000);
    EXPECT_EQ(element.pathtype, 0);
    EXPECT_EQ(element.layer, 3);
  }
}

TEST_F(EngineCliTest, MixedJobInEachEngine) {
  WriteFile("a.em", kElectromask);
  WriteFile("m.dwm", kMann3000);
  WriteFile("job.job", JobText({{"1", "a.em"}, {"2", "missing.em"}, {"3", "m.dwm"}}));

  // corvitex converts the Electromask file and stops at the Mann file: the run fails and
  // the output an earlier run wrote stays as it was.
  WriteFile("out.gds", "earlier output");
  EngineOutcome outcome = Run(kCorvitex, "@job.job -o:out.gds -u:E");
  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(outcome.messages, std::vector<std::string>{"Error: File reading error,\nm.dwm."});
  EXPECT_EQ(ReadFile("out.gds"), "earlier output");
  // The log ends with the message the run ended with, why, and that nothing was written.
  EXPECT_EQ(ReadFile("job.log"),
            "\r\nWarning: PG file left out: The file does not exist.\r\n         'missing.em'\r\n"
            "\r\nTranslating File(s) to Layer Number...\r\n\r\na.em  (1)\r\nm.dwm  (3)\r\n"
            "\r\nError: File reading error: the file does not hold ElectroMask data: it begins "
            "with \"\"\", not \"<\" (ASCII) or \"J\" (EBCDIC).\r\n         m.dwm\r\n"
            "\r\nThe run failed: no output was written; out.gds is left as it was.\r\n");

  // corvaxen's unit test rejects the Electromask file and converts the Mann file.
  outcome = Run(kCorvaxen, "@job.job -o:out.gds");
  EXPECT_EQ(outcome.result, 2) << "a.em rejected, missing.em left out";
  EXPECT_EQ(outcome.messages,
            std::vector<std::string>{"Unit type mismatch or unknown: a.em names no unit, and the "
                                     "job takes each file's own (-u:x)."});
  GdsLibrary library;
  std::vector<GdsElement> elements = ReadElements("out.gds", &library);
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_EQ(elements[0].layer, 3);
  EXPECT_EQ(PointsText(elements[0]),
            "(8000,21000)(12000,21000)(12000,19000)(8000,19000)(8000,21000)");
  EXPECT_EQ(ReadFile("job.log"),
            "\r\nWarning: Unit type mismatch or unknown: the file names no unit, and the job "
            "takes each file's own (-u:x).\r\n         a.em\r\n"
            "\r\nWarning: PG file left out: The file does not exist.\r\n         'missing.em'\r\n"
            "\r\nTranslating File(s) to Layer Number...\r\n\r\nm.dwm  (3)\r\n");
}

// A job whose every file is in another unit than the one it asks for ends with one message
// that says which unit each has, and an error line in the log; before, "Unit type mismatch
// or unknown" was followed by "No source file selected" and the log held a warning only.
TEST_F(EngineCliTest, FilesOfAnotherUnitAreNamedWithTheirUnit) {
  WriteFile("mils.dwm", "\"T300E in mils\"\r\nX10Y20W4H2A0;\r\n$");
  WriteFile("job.job", JobText({{"1", "mils.dwm"}}));
  const EngineOutcome outcome = Run(kCorvaxen, "@job.job -o:out.gds -u:M -3000 -scale 1.000000");
  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(outcome.messages,
            std::vector<std::string>{"Unit type mismatch or unknown: mils.dwm is in mils, and "
                                     "the job asks for microns."});
  EXPECT_EQ(ReadFile("job.log"),
            "\r\nWarning: Unit type mismatch or unknown: the file is in mils, and the job asks "
            "for microns.\r\n         mils.dwm\r\n"
            "\r\nError: No file was converted: the unit of every file differs from the job's."
            "\r\n         job.job\r\n"
            "\r\nThe run failed: no output was written.\r\n");
}

TEST_F(EngineCliTest, FailuresShowTheirMessageAndResultMinusOne) {
  WriteFile("a.em", kElectromask);
  WriteFile("job.job", JobText({{"1", "a.em"}}));
  WriteFile("none.job", JobText({{"1", "missing.em"}}));
  ASSERT_EQ(symlink("/dev/full", "full.gds"), 0);
  struct Case {
    const char* name;
    const char* arguments;
    const char* message;
  };
  const Case cases[] = {
      {"no arguments", "", "Error: Not enough parameter(s) on command line."},
      {"no unit", "@job.job -o:out", "Error: Not enough parameter(s) on command line."},
      // Each message names the file and the reason.
      {"job missing", "@absent.job -o:out -u:E",
       "Error: Cannot open working files: the job absent.job: No such file or directory."},
      {"job is a directory", "@jobs -o:out -u:E",
       "Error: Cannot open working files: the job jobs is a directory."},
      {"no file", "@none.job -o:out -u:E", "No source file selected"},
      {"output directory missing", "@job.job -o:nowhere/out.gds -u:E",
       "Error: Cannot initialize output file: nowhere/out.gds: No such file or directory."},
      {"disk full", "@job.job -o:full.gds -u:E",
       "Error: Problem closing output file: full.gds: No space left on device."},
      {"output is the PG file", "@job.job -o:a.em -u:E",
       "Error: Cannot initialize output file: the output a.em is a PG file of the job."},
      {"output is the job", "@job.job -o:job.job -u:E",
       "Error: Cannot initialize output file: the output job.job is the job."},
  };
  ASSERT_TRUE(std::filesystem::create_directory(dir_ + "/jobs"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EngineOutcome outcome = Run(kCorvitex, c.arguments);
    EXPECT_EQ(outcome.result, -1);
    EXPECT_EQ(outcome.messages, std::vector<std::string>{c.message});
  }
  for (const std::string& name : DirectoryNames()) {
    EXPECT_NE(name[0], '!') << "a job copy was left: " << name;
  }
  EXPECT_EQ(ReadFile("a.em"), kElectromask);
  EXPECT_EQ(ReadFile("job.job"), JobText({{"1", "a.em"}}));
}

// A typing fault in the command line ends the run with -1, a message that names the word
// and the usage, and no output: before, each of these ran with the setting left at its
// default (a GDSII file at scale 1 for "-scal 0.5") and gave 0.
TEST_F(EngineCliTest, TypingFaultsAreRefusedWithTheUsage) {
  WriteFile("a.em", kElectromask);
  WriteFile("a.dwm", kMann3000);
  WriteFile("em.job", JobText({{"1", "a.em"}}));
  WriteFile("mann.job", JobText({{"1", "a.dwm"}}));
  struct Case {
    const char* program;
    const char* arguments;
    const char* first_line;
  };
  const Case cases[] = {
      {kCorvitex, "@em.job -o:out -u:E -zz", "Found '-zz'; it is no option of corvitex."},
      {kCorvaxen, "@mann.job -o:out --frobnicate",
       "Found '--frobnicate'; it is no option of corvaxen."},
      {kCorvitex, "@em.job -o:out -u:E -scal 0.5", "Found '-scal'; it is no option of corvitex."},
      {kCorvaxen, "@mann.job -o:out -scale abc",
       "Found '-scale abc'; the scale must be a number above 0."},
      {kCorvitex, "@em.job -o:out -u:E -scale", "Found '-scale'; the scale must follow it."},
      {kCorvitex, "@em.job -o:out -u:Q",
       "Found '-u:Q'; the unit is -u:E (mils), -u:M (microns) or -u:x (each file's own)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const EngineOutcome outcome = Run(c.program, c.arguments);
    EXPECT_EQ(outcome.result, -1);
    ASSERT_EQ(outcome.messages.size(), 1u);
    const std::string& text = outcome.messages[0];
    EXPECT_EQ(text.substr(0, text.find('\n')), c.first_line);
    EXPECT_NE(text.find("\nusage: "), std::string::npos) << text;
    EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"a.dwm", "a.em", "em.job", "mann.job"}))
        << "no log, no job copy, no output";
  }
}

// What the program writes on its stdout and stderr, run without the shell in the
// current directory: both on a terminal (a pseudo-terminal), or both into a pipe.
std::string OutputOf(const char* program, const std::vector<std::string>& arguments,
                     bool terminal) {
  int reader = -1, writer = -1;
  if (terminal) {
    reader = posix_openpt(O_RDWR | O_NOCTTY);
    if (reader < 0 || grantpt(reader) != 0 || unlockpt(reader) != 0) return "no terminal";
    writer = open(ptsname(reader), O_RDWR | O_NOCTTY);
  } else {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    reader = fds[0], writer = fds[1];
  }
  if (writer < 0) return "no terminal";
  std::vector<char*> argv = {const_cast<char*>(program)};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    unsetenv("KAVRINTH_PROGRESS_FD");
    unsetenv("KAVRINTH_RESULT_FD");
    for (int fd : {0, 1, 2}) dup2(writer, fd);
    execv(program, argv.data());
    _exit(127);
  }
  close(writer);
  std::string output;
  // A terminal reports an error, a pipe the end, once the program has ended.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready = {reader, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[512];
    const ssize_t n = read(reader, buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, static_cast<size_t>(n));
  }
  close(reader);
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return output;
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// A message reaches a terminal once, in the progress line's place, as it reaches a pipe.
TEST_F(EngineCliTest, MessagesAreWrittenOnceOnATerminal) {
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{}, "Error: Not enough parameter(s) on command line."},
      {{"@absent.job", "-o:out", "-u:E"}, "Error: Cannot open working files: the job absent.job"},
  };
  for (const char* program : {kCorvitex, kCorvaxen}) {
    for (const auto& c : cases) {
      for (bool terminal : {true, false}) {
        SCOPED_TRACE(::testing::Message()
                     << program << " " << c.message << (terminal ? " on a terminal" : " piped"));
        const std::string output = OutputOf(program, c.arguments, terminal);
        EXPECT_EQ(CountOf(output, c.message), 1u) << output;
      }
    }
  }
}

TEST_F(EngineCliTest, LogThatCannotBeWrittenFailsTheRun) {
  WriteFile("a.em", kElectromask);
  WriteFile("job.job", JobText({{"1", "a.em"}}));
  ASSERT_EQ(symlink("/dev/full", "job.log"), 0);
  const EngineOutcome outcome = Run(kCorvitex, "@job.job -o:out -u:E");
  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(outcome.messages, std::vector<std::string>{"Error: File writing error,\njob.log."});
}

// A Cancel part way into a large file leaves the output of an earlier run byte for byte,
// no temporary beside it, and a log that says the run was cancelled: before, the library
// with what was written so far replaced it and read as complete. Cancelled twice: as
// the shell does (SIGTERM once the progress moved), and from outside while the new
// library grows, where the exit status is checked too.
TEST_F(EngineCliTest, CancelLeavesTheEarlierOutputAsItWas) {
  constexpr int kFlashes = 3000000;
  std::string big = "<";
  big.reserve(kFlashes * 26);
  for (int i = 0; i < kFlashes; ++i) {
    big += "X" + std::to_string(i % 100000 * 10) + "Y" + std::to_string(i / 100000 * 10) +
           "W30V10U0S\r\n";
  }
  WriteFile("big.em", big + "Z");
  big = {};
  WriteFile("a.em", kElectromask);
  WriteFile("job.job", JobText({{"1", "a.em"}, {"2", "big.em"}, {"3", "a.em"}}));
  const std::string earlier = "an earlier library, not to be touched";
  WriteFile("out.gds", earlier);
  const std::vector<std::string> names = {"a.em", "big.em", "job.job", "job.log", "out.gds"};
  const std::string cancelled_line =
      "\r\nThe run was cancelled: no output was written; out.gds is left as it was.\r\n";

  bool sent = false;
  const EngineOutcome outcome =
      Run(kCorvitex, "@job.job -o:out -u:E", [&](pid_t pid, const std::string& progress) {
        if (!sent && PercentShown(progress, "big.em")) sent = kill(pid, SIGTERM) == 0;
      });
  ASSERT_TRUE(sent);
  EXPECT_EQ(outcome.result, CancelledExitCode);
  EXPECT_TRUE(ReadFile("out.gds") == earlier) << "out.gds was replaced";
  EXPECT_EQ(DirectoryNames(), names);
  EXPECT_TRUE(ReadFile("job.log").ends_with(cancelled_line)) << ReadFile("job.log");

  // From outside, once the temporary beside the output holds a few megabytes.
  std::filesystem::remove("job.log");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    unsetenv("KAVRINTH_PROGRESS_FD");
    unsetenv("KAVRINTH_RESULT_FD");
    execl(kCorvitex, kCorvitex, "@job.job", "-o:out", "-u:E", static_cast<char*>(nullptr));
    _exit(127);
  }
  bool grown = false;
  for (int wait_ms = 0; wait_ms < 20000 && !grown; wait_ms += 2) {
    for (const std::string& name : DirectoryNames()) {
      std::error_code error;
      if (name.starts_with("out.gds.") && std::filesystem::file_size(name, error) > (4u << 20)) {
        grown = true;
      }
    }
    if (!grown) usleep(2000);
  }
  EXPECT_TRUE(grown) << "no temporary beside out.gds grew";
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_TRUE(ReadFile("out.gds") == earlier) << "out.gds was replaced";
  EXPECT_EQ(DirectoryNames(), names);
  EXPECT_TRUE(ReadFile("job.log").ends_with(cancelled_line)) << ReadFile("job.log");
}

TEST_F(EngineCliTest, HelpPrintsUsage) {
  for (const char* program : {kCorvitex, kCorvaxen}) {
    std::FILE* pipe = popen((std::string(program) + " --help").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text(256, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), pipe));
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(text.rfind("usage: ", 0), 0u) << text;
    EXPECT_NE(text.find("@<job file> -o:<output.gds>"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace kavrinth
