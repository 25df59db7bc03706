// Every command line the two shells build, from their own builders, is taken by the
// program it is for: Tabrun's scans, engine passes and converter runs, Corvane's engine
// runs, and both shells' GDS viewer starts, over the shells' settings, paths with blanks
// and quotes, and "=" for the top structure.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "companions/converter/converter.h"
#include "corvane/core/translate.h"
#include "gdsii/writer.h"
#include "pg2gds/engine_command_line.h"
#include "pg2gds/pg_readers.h"
#include "platform/process.h"
#include "support/notifier.h"
#include "tabreng/command_line.h"
#include "tabrun/core/job_actions.h"
#include "tabrun/core/translate.h"
#include "testing/temp_dir.h"

namespace kavrinth {
namespace {

// The directory of the built programs, fixed at compile time; the scan test runs the real scanner
// from it and the viewer test runs pexol from it.
const std::string kBin = KAVRINTH_BIN_DIR;

// What a program started as the shells start it (its words whole, no shell between) ended
// with: its result and its standard error.
struct ChildRun {
  // Stays false when the child could not be started, when its state could not be read, or when it
  // outlived the 60-second limit; result and errors are only filled in when it is true.
  bool ended = false;  // within the time limit
  int32_t result = 0;
  std::string errors;
};

// Starts the words as they are, with no shell, in working_dir, then polls every 5 ms for up to 60
// seconds. On an end it copies the child's result and standard error; every other way out returns
// the run with ended false.
ChildRun RunWords(const std::vector<std::string>& argv, const std::string& working_dir) {
  ChildRun run;
  ChildProcess child;
  // A nonzero return means nothing was started, so there is nothing to wait for or kill.
  if (child.Start(argv, working_dir.c_str(), true, true) != 0) return run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    int error = 0;
    const ChildStatus status = child.Poll(&error);
    // The child's state cannot be read, so the run is given up on at once and reported as not
    // ended.
    if (status == ChildStatus::kQueryFailed) return run;
    if (status == ChildStatus::kEnded) {
      run.ended = true;
      run.result = child.result();
      run.errors = child.errors();
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(child.id(), SIGKILL);
  child.ReapInBackground();
  return run;
}

// Leaves the programs this test starts without a display while it lives.
class NoDisplay {
 public:
  // Saves each variable, or nullopt when it is unset, and then removes it, so programs started
  // while this object lives find no X, Wayland or Qt platform setting.
  NoDisplay() {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
  }
  // Puts back only the variables that had a value. One that was unset before stays unset.
  ~NoDisplay() {
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) ::setenv(kNames[i], saved_[i]->c_str(), 1);
    }
  }
  NoDisplay(const NoDisplay&) = delete;
  NoDisplay& operator=(const NoDisplay&) = delete;

 private:
  // saved_ holds one entry per name, in this order, and the destructor pairs them by index.
  static constexpr const char* kNames[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  std::vector<std::optional<std::string>> saved_;
};

// Runs the test in a scratch directory, which holds the files the parsers look for.
class ShellCommandLineTest : public ::testing::Test {
 protected:
  // Moves into the scratch directory, so relative names such as gds.cfg resolve there. getcwd
  // returns its buffer on success, so the first check fails when the current path does not fit in
  // previous_.
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    ASSERT_EQ(::getcwd(previous_, sizeof previous_), previous_);
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(::chdir(previous_), 0); }

  // Joins the notifier's messages one per line. The checks print it, so a failing parse shows what
  // was reported.
  std::string Shown() const {
    std::string text;
    for (const Message& message : notifier_.shown) text += message.text + "\n";
    return text;
  }

  test_support::TempDir dir_{"shell_lines"};
  char previous_[4096] = {};
  ScriptedNotifier notifier_;
  // Installs notifier_ for the test's life. It is declared after notifier_, so it is built after
  // it and destroyed before it.
  ScopedNotifier scoped_{&notifier_};
};

struct TabrunCase {
  const char* name;
  std::string gds_name;  // in the scratch directory
  double feature_size;
  double scale;
  std::vector<int> layers;
  std::string top;
  std::string report_top;
  const char* gds_unit;
  int32_t format;
  bool shorten_flashes;
  bool disk_buffer;
  // The top name that ParseCommandLine is expected to produce. It differs from top in the third
  // case, where the engine is expected to read "=".
  std::string expected_top;  // as the engine reads it
};

// The cases cover a path with blanks and quotes, feature sizes and scales from 1e-5 to 999999,
// layers 0 and 1023, a top beginning with '-', a top that differs from report_top, and each output
// format.
const TabrunCase kTabrunCases[] = {
    {"defaults",
     "chip.gds",
     5.0,
     1.0,
     {1},
     "CHIP",
     "CHIP",
     "UM",
     kFormatElectromask,
     false,
     false,
     "CHIP"},
    {"blanks and quotes in the path",
     "my \"test\" chip.gds",
     0.25,
     2.0,
     {0, 5, 1023},
     "TOP",
     "TOP",
     "MIL",
     kFormatMann3000,
     true,
     true,
     "TOP"},
    {"top given as =",
     "a.gds",
     1e-3,
     1e-5,
     {7},
     "-NEG",
     "-NEG",
     "UM",
     kFormatMann3600,
     false,
     true,
     "="},
    {"another top",
     "b.gds",
     999999.0,
     999999.0,
     {2, 3},
     "SUB_CELL",
     "TOP",
     "inch",
     kFormatIntermediate,
     true,
     false,
     "SUB_CELL"},
};

// For each case and pass, EngineBaseArguments' words follow an engine path in argv[0] and precede
// the pass word, and ParseCommandLine must take them all. "-polycnt" is expected to give a
// counting pass with count 0; "-polycnt:1234" gives no counting pass and a count of 1234.
TEST_F(ShellCommandLineTest, TabrunsEnginePassesAreTakenByTheEngine) {
  // An empty settings file in the scratch directory; the parse is expected to name it as
  // "gds.cfg".
  dir_.Write("gds.cfg", "");
  for (const TabrunCase& c : kTabrunCases) {
    SCOPED_TRACE(c.name);
    TabrunJob job;
    job.working_dir = dir_.path();
    // The layout only has to exist for the parse, since no engine runs here, so one byte will do.
    job.gds_path = dir_.Write(c.gds_name, "x");
    job.options.feature_size = c.feature_size;
    job.options.scale = c.scale;
    job.layers.selected = c.layers;
    job.scan.top = c.top;
    job.scan.report_top = c.report_top;
    for (const char* pass : {"-polycnt", "-polycnt:1234"}) {
      SCOPED_TRACE(pass);
      std::vector<std::string> words = {"/usr/lib/kavrinth/tabreng"};
      const ProgramArguments arguments = EngineBaseArguments(job);
      words.insert(words.end(), arguments.begin(), arguments.end());
      words.push_back(pass);
      // Cleared before each parse, so Shown reports only this parse's messages.
      notifier_.shown.clear();
      EngineOptions options;
      ASSERT_EQ(ParseCommandLine(words, options), 0) << Shown();
      EXPECT_EQ(options.input_path, job.gds_path);
      EXPECT_DOUBLE_EQ(options.feature_size, c.feature_size);
      EXPECT_NEAR(options.pg_scale, c.scale, 1e-6);
      EXPECT_EQ(options.top_name, c.expected_top);
      EXPECT_EQ(options.settings_file, "gds.cfg");
      for (int layer : c.layers) EXPECT_TRUE(options.requested.Test(layer)) << layer;
      EXPECT_EQ(options.counting_pass, std::string(pass) == "-polycnt");
      EXPECT_EQ(options.expected_count, std::string(pass) == "-polycnt" ? 0 : 1234);
    }
  }
}

// Intermediate-format cases are skipped. Electromask goes to the Ferolt converter and every other
// format to Mistrel. The working directory has blanks and quotes, and the second file name begins
// with '-'.
TEST_F(ShellCommandLineTest, TabrunsConverterRunsAreTakenByTheConverters) {
  for (const TabrunCase& c : kTabrunCases) {
    if (c.format == kFormatIntermediate) continue;  // no converter runs
    for (const std::string file : {"CHIP01.int", "-NEG01.int"}) {
      SCOPED_TRACE(std::string(c.name) + " " + file);
      TabrunJob job;
      job.working_dir = dir_.path() + "/work dir \"quoted\"";
      job.scan.gds_unit = c.gds_unit;
      job.options.output_format = c.format;
      job.options.shorten_flashes = c.shorten_flashes;
      job.options.pg_disk_buffer = c.disk_buffer;
      const ConverterKind kind =
          c.format == kFormatElectromask ? ConverterKind::kFerolt : ConverterKind::kMistrel;
      ConverterOptions options;
      std::string error;
      ASSERT_EQ(ParseConverterArguments(kind, ConverterArguments(job, file), &options, &error), 0)
          << error;
      // "MIL" and "inch" both count as English units; only "UM" does not.
      EXPECT_EQ(options.english, std::string(c.gds_unit) != "UM");
      EXPECT_EQ(options.scale, 1.0);
      EXPECT_TRUE(options.quiet);
      const int32_t format = c.format == kFormatElectromask ? kPgFormatElectroMask
                             : c.format == kFormatMann3000  ? kPgFormatMann3000
                                                            : kPgFormatMann3600;
      EXPECT_EQ(options.format, format);
      // A name that begins with '-' reaches the converter as its file, not as an option.
      EXPECT_EQ(ConverterOutputName(kind, options.input),
                ConverterOutputName(kind, file.substr(0, file.find('.'))));
    }
  }
}

// Electromask runs go to the Corvitex build and the other formats to Corvaxen. The cases include
// job and output names with quotes, blanks, a leading '-' or '@', a subdirectory in the output,
// and scales from 1e-8 to 1e6.
TEST_F(ShellCommandLineTest, CorvanesEngineRunsAreTakenByTheEngines) {
  struct Case {
    int32_t format;
    int32_t unit;
    double scale;
    std::string job;
    std::string output;
  };
  const Case cases[] = {
      {kFilesElectromask, kFilesUnitMil, 1.0, "job.job", "out.gds"},
      {kFilesElectromask, kFilesUnitMicron, 1.0, "my \"job\".job", "my out.gds"},
      {kFilesMann3000, kFilesUnitMicron, 2.5, "m.job", "m"},
      {kFilesMann3600, kFilesUnitMil, 1e-08, "m.job", "-dash.gds"},
      {kFilesMann3000, kFilesUnitMil, 1000000.0, "m.job", "a b/c.gds"},
      {kFilesMann3600, kFilesUnitMicron, 0.1, "@at.job", "@at.gds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job + " -> " + c.output);
    // The job file has CRLF line ends, a General section and an empty layer list.
    const std::string job = dir_.Write(c.job, "[General]\r\nlayers=\r\n");
    CorvaneSession session;
    session.options.files_format = c.format;
    session.options.files_unit = c.unit;
    session.options.scale = c.scale;
    const std::string output = dir_.File(c.output);
    std::vector<std::string> words = {"corv"};
    const std::vector<std::string> arguments = BuildEngineArguments(session, job, output);
    words.insert(words.end(), arguments.begin(), arguments.end());
    EngineRun run(c.format == kFilesElectromask ? EngineBuild::kCorvitex : EngineBuild::kCorvaxen);
    ASSERT_EQ(ParseEngineCommandLine(run, words), 0) << run.command_line_fault;
    EXPECT_EQ(run.job_file, job);
    EXPECT_TRUE(run.log) << "a job named by @ has its log";
    EXPECT_EQ(run.output_path, EngineOutputName(output));
    EXPECT_EQ(run.units.letter, c.unit == kFilesUnitMicron ? 'M' : 'E');
    // Format and scale are only checked for the non-Electromask engine.
    if (c.format != kFilesElectromask) {
      EXPECT_EQ(run.pg_format, c.format == kFilesMann3000 ? kPgFormatMann3000 : kPgFormatMann3600);
      EXPECT_DOUBLE_EQ(run.scale, c.scale);
    }
    // Run after each case's checks, before the next case's job is parsed.
    CloseLog(run);
    RemoveJobCopy(run);
  }
}

// Tabrun's scan runs the real scanner on a layout whose path holds blanks and quotes, and
// whose top structure's name begins with '-': the scanner takes the command line and the
// report names that top.
TEST_F(ShellCommandLineTest, TabrunsScanIsTakenByTheScanner) {
  for (const std::string name : {"chip.gds", "my \"test\" chip.gds", "-dash.gds"}) {
    SCOPED_TRACE(name);
    const std::string gds = dir_.File(name);
    GdsWriter writer;
    // A real layout with one structure, "-NEG", which holds a 4000-by-4000-unit square on layer 7,
    // its closing point repeated.
    ASSERT_EQ(writer.OpenLibrary(gds, "UM", 0.001, "", 1.0, false), kGdsOk);
    writer.SetFlags(kGdsNoSpooling);
    writer.BeginStructure("-NEG");
    const std::vector<GdsPoint> square = {{0, 0}, {4000, 0}, {4000, 4000}, {0, 4000}, {0, 0}};
    writer.WriteBoundary(square, 7, 0, 0, 0);
    writer.EndStructure();
    ASSERT_EQ(writer.EndLibrary(), kGdsOk);
    TabrunJob job;
    job.program_dir = kBin;
    std::vector<ProgramArguments> runs;
    // Records each argument list and runs the program through RunWords in the job's working
    // directory. It returns -1 when the run did not end, and 0 with the exit code and errors
    // filled in when it did.
    const ProgramRunner runner = [&](const std::string& program, const ProgramArguments& arguments,
                                     int32_t* exit_code, std::string* errors) {
      runs.push_back(arguments);
      std::vector<std::string> argv = {program};
      argv.insert(argv.end(), arguments.begin(), arguments.end());
      const ChildRun run = RunWords(argv, job.working_dir);
      if (!run.ended) return -1;
      *exit_code = run.result;
      *errors = run.errors;
      return 0;
    };
    notifier_.shown.clear();
    ASSERT_EQ(ScanGdsFile(&job, gds, runner), ScanResult::kScanned) << Shown();
    // A scan is expected to make exactly one scanner run, and its first word is the layout path
    // itself.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0][0], gds);
    EXPECT_EQ(job.scan.top, "-NEG");
    EXPECT_TRUE(job.scan.LayerHasData(7));
  }
}

#ifdef KAVRINTH_GUI_PROGRAMS
// View GDS in either shell starts the GDS viewer with the layout or output, the caption
// and (Tabrun) the top structure. Without a display the viewer stops after its command line
// is taken, at the missing display, and never at a word it does not take.
TEST_F(ShellCommandLineTest, TheShellsGdsViewerStartsAreTakenByTheViewer) {
  // Held for the whole test, so every pexol start below is made without a display.
  const NoDisplay no_display;
  struct Case {
    const char* shell;
    std::vector<std::string> arguments;
  };
  std::vector<Case> cases;
  // The empty top checks a Tabrun job whose scan has no top name.
  for (const std::string top : {"TOP", "-NEG", ""}) {
    TabrunJob job;
    job.gds_path = dir_.Write("my \"test\" chip.gds", "x");
    job.scan.top = top;
    cases.push_back({"tabrun", GdsViewerArguments(job)});
  }
  CorvaneSession session;
  session.gds_output_path = dir_.Write("out put/result.gds", "x");
  cases.push_back({"corvane", GdsViewerArguments(session)});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shell) + ": " + ::testing::PrintToString(c.arguments));
    std::vector<std::string> argv = {kBin + "/pexol"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const ChildRun run = RunWords(argv, dir_.path());
    ASSERT_TRUE(run.ended);
    // The result and the message together tell a stop at the missing display from a stop at an
    // unknown word.
    EXPECT_EQ(run.result, -1);
    EXPECT_NE(run.errors.find("pexol: no display"), std::string::npos) << run.errors;
  }
}
#endif

}  // namespace
}  // namespace kavrinth
