// The real tabrun program on a real X server (Xvfb, the xcb platform): "tabrun --help"
// prints its usage, and "tabrun file.gds" opens its window and scans the file at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/job_file_names.h"
#include "tabrun/core/file_ops.h"
#include "tabrun/core/gds_cfg_file.h"
#include "tabrun/core/tests/reference_run.h"
#include "testing/temp_dir.h"
#include "testing/x_server.h"
#include "tests/road/sized_layout_check.h"
#include "tools/samplegen/test_pattern.h"

namespace kavrinth {
namespace {

using test_support::ReadBytes;
using test_support::TempDir;
using test_support::TestXServer;

const std::string kBin = KAVRINTH_BIN_DIR;
const std::string kSamples = KAVRINTH_SAMPLES_DIR;

// A child process killed (and reaped) when the test ends, whatever happens.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
        int out_fd = -1, const std::string& directory = "") {
    pid_ = ::fork();
    if (pid_ != 0) return;
    for (const std::string& entry : environment) ::putenv(const_cast<char*>(entry.c_str()));
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(126);
    if (out_fd >= 0) ::dup2(out_fd, 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ~Child() {
    if (pid_ <= 0 || reaped_) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool Running() {
    if (reaped_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      status_ = status;
      return false;
    }
    return true;
  }
  // Waits for the end at most timeout; the wait status, or -1 when it still runs.
  int Wait(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
      if (std::chrono::steady_clock::now() > end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(TabrunProgramTest, HelpPrintsTheUsage) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  Child tabrun({kBin + "/tabrun", "--help"}, {}, pipe_fds[1]);
  ::close(pipe_fds[1]);
  std::string out;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  ::close(pipe_fds[0]);
  const int status = tabrun.Wait(std::chrono::seconds(20));
  ASSERT_NE(status, -1) << "tabrun --help did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(out.rfind("Usage: tabrun [-dbgx] [file]\n", 0), 0u) << out;
}

TEST(TabrunProgramTest, WithoutADisplayOrWithABadOptionItEndsWithAMessage) {
  struct Case {
    std::vector<std::string> argv;
    int status;
  };
  const Case cases[] = {{{kBin + "/tabrun", "demo.gds"}, 1}, {{kBin + "/tabrun", "-x"}, 1}};
  for (const Case& c : cases) {
    // The child runs with neither DISPLAY, WAYLAND_DISPLAY nor QT_QPA_PLATFORM.
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      ::unsetenv("QT_QPA_PLATFORM");
      const int null_fd = ::open("/dev/null", O_WRONLY);
      ::dup2(null_fd, 2);
      std::vector<char*> args;
      for (const std::string& a : c.argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "tabrun did not end";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << c.argv[1];
  }
}

TEST(TabrunProgramTest, ARelativeFileNameMeansTheDirectoryTabrunStartedIn) {
  TempDir work("tabrun_xvfb_relative");
  TempDir stored("tabrun_xvfb_stored");
  ASSERT_TRUE(work.ok() && stored.ok());
  work.Write("demo.gds", ReadBytes(kSamples + "/demo.gds"));
  // The last session worked in another directory.
  work.Write("config/Kavrinth/Tabrun.ini",
             "[Tabrun]\r\nWorkingDirectory=" + stored.path() + "\r\n");
  TestXServer xvfb;
  ASSERT_GE(xvfb.number(), 0) << "Xvfb did not start (is the xvfb package installed?)";
  Child tabrun({kBin + "/tabrun", "demo.gds"},
               {"DISPLAY=" + xvfb.display(), "QT_QPA_PLATFORM=xcb",
                "XDG_CONFIG_HOME=" + work.File("config"), "KAVRINTH_PROGRAM_DIR=" + kBin},
               -1, work.path());
  // The file of the start directory is scanned; its report goes to the working directory.
  EXPECT_TRUE(WaitUntil(
      [&] { return ReadBytes(stored.File("demo.ssn")).find("HIERARCHY") != std::string::npos; },
      std::chrono::seconds(30)));
  EXPECT_TRUE(tabrun.Running()) << "tabrun ended on its own";
}

// "tabrun demo.gds", and "tabrun -dbgx demo.gds" as the usage line shows them together.
TEST(TabrunProgramTest, OpensAndScansTheFileOnAnXServer) {
  for (const bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "-dbgx" : "the file alone");
    TempDir work("tabrun_xvfb");
    ASSERT_TRUE(work.ok());
    const std::string gds = work.Write("demo.gds", ReadBytes(kSamples + "/demo.gds"));
    TestXServer xvfb;
    ASSERT_GE(xvfb.number(), 0) << "Xvfb did not start (is the xvfb package installed?)";
    std::vector<std::string> argv = {kBin + "/tabrun", gds};
    if (debug) argv.insert(argv.begin() + 1, "-dbgx");
    Child tabrun(argv, {"DISPLAY=" + xvfb.display(), "QT_QPA_PLATFORM=xcb",
                        "XDG_CONFIG_HOME=" + work.File("config"), "KAVRINTH_PROGRAM_DIR=" + kBin});
    // The scan report appears in the file's directory, and the program waits for the user
    // (the CFG file dialog is open).
    EXPECT_TRUE(WaitUntil(
        [&] { return ReadBytes(work.File("demo.ssn")).find("HIERARCHY") != std::string::npos; },
        std::chrono::seconds(30)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(tabrun.Running()) << "tabrun ended on its own";
  }
}

// What the user sees: the titles of the windows on the display, for a failure's message.
std::string WindowTitles(int display) {
  return test_support::CommandOutput("xwininfo -root -tree -display :" + std::to_string(display) +
                                     " | grep '(\"tabrun\"'");
}

// Tabrun on an X server of its own, started on the sample layout as <base>.gds with the
// job's CFG file <base>.cfg, a copy of demo.cfg (and the files a test adds), in a fresh
// working directory, and driven with the keyboard.
class TabrunOnXTest : public ::testing::Test {
 protected:
  void StartOnDemo(const std::string& name,
                   const std::vector<std::pair<std::string, std::string>>& files,
                   const std::string& base = "demo") {
    work_.emplace(name);
    ASSERT_TRUE(work_->ok());
    base_ = base;
    work_->Write(base + ".gds", ReadBytes(kSamples + "/demo.gds"));
    work_->Write(base + ".cfg", ReadBytes(kSamples + "/demo.cfg"));
    for (const auto& [file, bytes] : files) work_->Write(file, bytes);
    ASSERT_GE(xvfb_.number(), 0) << "Xvfb did not start (is the xvfb package installed?)";
    user_.emplace(xvfb_.number());
    ASSERT_TRUE(user_->ready()) << "the X libraries (libX11, libXtst) are not there";
    StartTabrun(work_->path(), work_->File("config"));
  }

  // "cd directory; tabrun <base>.gds" with the settings store of config.
  void StartTabrun(const std::string& directory, const std::string& config) {
    tabrun_.emplace(
        std::vector<std::string>{kBin + "/tabrun", base_ + ".gds"},
        std::vector<std::string>{"DISPLAY=" + xvfb_.display(), "QT_QPA_PLATFORM=xcb",
                                 "XDG_CONFIG_HOME=" + config, "KAVRINTH_PROGRAM_DIR=" + kBin},
        -1, directory);
  }

  // Waits for a window of that title and gives it the focus; window_ is the one found.
  bool Shown(const std::string& title) {
    WaitUntil(
        [&] {
          return (window_ = test_support::FindShownWindow(xvfb_.number(), title, "tabrun"))
              .has_value();
        },
        std::chrono::seconds(20));
    if (window_) user_->Focus(window_->id);
    return window_.has_value();
  }
  bool Gone(const std::string& title) {
    return WaitUntil(
        [&] { return !test_support::FindShownWindow(xvfb_.number(), title, "tabrun"); },
        std::chrono::seconds(20));
  }
  std::string Titles() { return WindowTitles(xvfb_.number()); }

  // Answers the Select/Create CFG File dialog with the name typed ("" takes the one it
  // offers); *panel is the control panel found beside it.
  void AnswerCfgDialog(const std::string& typed, std::optional<test_support::ShownWindow>* panel) {
    ASSERT_TRUE(Shown("Select/Create CFG File")) << Titles();
    *panel = test_support::FindShownWindow(xvfb_.number(), "Tabrun", "tabrun");
    ASSERT_TRUE(panel->has_value()) << Titles();
    user_->Focus(window_->id);
    if (!typed.empty()) {
      user_->Keys("Control_L+a");
      user_->Type(typed);
    }
    user_->Keys("Return");
  }
  // Closes the message the shell shows (a window of the control panel's title beside it);
  // false when none comes.
  bool CloseMessageBeside(const test_support::ShownWindow& panel) {
    std::optional<test_support::ShownWindow> box;
    if (!WaitUntil(
            [&] {
              box = test_support::FindShownWindow(xvfb_.number(), "Tabrun", "tabrun", panel.id);
              return box.has_value();
            },
            std::chrono::seconds(20))) {
      return false;
    }
    user_->Focus(box->id);
    user_->Keys("Return");
    return true;
  }

  // Takes the CFG file and the structure the dialogs offer, then Translate from its menu,
  // and waits for the job log. With notes, the choice of the CFG file shows a message (a
  // window of the control panel's title beside it), which is closed.
  // configure, when given, runs on the main window before Translate; a Continue prompt
  // after warnings is answered Yes.
  void TranslateAsOffered(bool notes = false, const std::function<void()>& configure = {}) {
    ASSERT_NO_FATAL_FAILURE(TakeWhatIsOffered(notes));
    if (configure) {
      ASSERT_TRUE(Shown(MainTitle())) << Titles();
      ASSERT_NO_FATAL_FAILURE(configure());
    }
    ASSERT_NO_FATAL_FAILURE(TranslateFromTheMenu());
    bool answered = false;
    ASSERT_TRUE(WaitUntil(
        [&] {
          if (!answered && configure) {
            if (auto prompt =
                    test_support::FindShownWindow(xvfb_.number(), "Tabrun", "tabrun", panel_->id)) {
              user_->Focus(prompt->id);
              user_->Keys("Return");
              answered = true;
            }
          }
          return work_->Read(base_ + ".log").find("Generated Output Files:") != std::string::npos;
        },
        std::chrono::seconds(60)))
        << Titles() << work_->Read(base_ + ".log");
  }

  // The CFG file and the structure the dialogs offer after the scan; panel_ is the control
  // panel, whose title a message box shares.
  void TakeWhatIsOffered(bool notes = false) {
    ASSERT_NO_FATAL_FAILURE(AnswerCfgDialog("", &panel_));
    if (notes) {
      ASSERT_NO_FATAL_FAILURE(AnswerTheMessage("Return"));
    }
    ASSERT_TRUE(Shown("Structure Selection")) << Titles();
    user_->Keys("Return");
  }

  // Waits for a message box (a window of the control panel's title beside it) and answers
  // it with the keys.
  void AnswerTheMessage(const std::string& keys) {
    std::optional<test_support::ShownWindow> box;
    ASSERT_TRUE(WaitUntil(
        [&] {
          box = test_support::FindShownWindow(xvfb_.number(), "Tabrun", "tabrun", panel_->id);
          return box.has_value();
        },
        std::chrono::seconds(20)))
        << Titles();
    user_->Focus(box->id);
    user_->Keys(keys);
  }

  void TranslateFromTheMenu() {
    ASSERT_TRUE(Shown(MainTitle())) << Titles();
    user_->Keys("Alt_L+j");
    user_->Keys("t");
  }

  // Each PG file of the job log is the one the programs give by hand with the job's own
  // settings (demo.cfg names the outputs as the Intermediate files, in the working
  // directory); the number of files compared.
  int CompareWithReference(const std::string& log) {
    TempDir reference("tabrun_xvfb_reference");
    const auto expected = reference_run::ReferenceOutputs(reference, "TESTPAT", false);
    int compared = 0;
    for (int layer : reference_run::kLayers) {
      const std::string result = ConverterResultName(IntermediateFileName("TESTPAT", layer), true);
      if (expected.count(result) == 0) continue;
      const std::string output = IntermediateFileName("TESTPAT", layer);
      EXPECT_NE(log.find("\r\n" + std::to_string(layer) + " " + output + "\r\n",
                         log.find("Generated Output Files:")),
                std::string::npos)
          << log;
      EXPECT_TRUE(work_->Read(output) == expected.at(result)) << output;
      ++compared;
    }
    return compared;
  }

  // Job ▸ Layers... (the third item of the menu) and OK in the Layers dialog.
  void AcceptTheLayers() {
    ASSERT_TRUE(Shown(MainTitle())) << Titles();
    user_->Keys("Alt_L+j");
    user_->Keys("Down");
    user_->Keys("Down");
    user_->Keys("Return");
    ASSERT_TRUE(Shown("Layers Settings")) << Titles();
    user_->Keys("Return");
    ASSERT_TRUE(Gone("Layers Settings")) << Titles();
  }

  // Waits for a job log in directory that done takes, answering Yes to a Continue prompt
  // after warnings.
  void WaitForTheJobLog(TempDir& directory, const std::function<bool(const std::string&)>& done) {
    bool answered = false;
    ASSERT_TRUE(WaitUntil(
        [&] {
          if (!answered) {
            if (auto prompt =
                    test_support::FindShownWindow(xvfb_.number(), "Tabrun", "tabrun", panel_->id)) {
              user_->Focus(prompt->id);
              user_->Keys("Return");
              answered = true;
            }
          }
          return done(directory.Read(base_ + ".log"));
        },
        std::chrono::seconds(60)))
        << Titles() << directory.Read(base_ + ".log");
  }

  // The bytes of every file of the directory whose name is one of the names.
  static std::map<std::string, std::string> FilesOf(TempDir& directory,
                                                    const std::vector<std::string>& names) {
    std::map<std::string, std::string> files;
    for (const std::string& name : names) {
      if (FileSize(directory.File(name)) >= 0) files[name] = directory.Read(name);
    }
    return files;
  }

  std::string MainTitle() const {
    return "Tabrun - " + base_ + ".gds," + (cfg_name_.empty() ? base_ + ".cfg" : cfg_name_);
  }
  std::string cfg_name_;  // the CFG file's name when it is not <base>.cfg
  std::string base_;
  TestXServer xvfb_;
  std::optional<TempDir> work_;
  std::optional<test_support::XUser> user_;
  std::optional<Child> tabrun_;
  std::optional<test_support::ShownWindow> window_;
  std::optional<test_support::ShownWindow> panel_;
};

// A stale GDS.CFG left beside the job by an earlier tool: the user opens demo.gds, takes the
// job's demo.cfg and translates, all with the keyboard; the engine reads the gds.cfg the
// shell wrote, and the job log names the file it did not read.
TEST_F(TabrunOnXTest, TranslatesWithTheJobsSettingsWhenAStaleGdsCfgLiesBesideIt) {
  const std::string stale = "MIN_LINE\r\n20\r\n\r\nSCALE_FACTOR\r\n3\r\n\r\nMAP_CIRCLE\r\nON\r\n";
  ASSERT_NO_FATAL_FAILURE(StartOnDemo("tabrun_xvfb_stale", {{"GDS.CFG", stale}}));
  ASSERT_NO_FATAL_FAILURE(TranslateAsOffered());
  TempDir& work = *work_;
  const std::string log = work.Read("demo.log");
  EXPECT_NE(log.find("-cfg:gds.cfg"), std::string::npos) << log;
  EXPECT_NE(log.find("Settings file 'GDS.CFG' is not read: the settings are read from "
                     "'gds.cfg'."),
            std::string::npos)
      << log;
  EXPECT_EQ(work.Read("GDS.CFG"), stale) << "the stale file is left as it was";
  EXPECT_GE(CompareWithReference(log), 4);
  EXPECT_TRUE(tabrun_->Running()) << "tabrun ended on its own";
}

// Another layout of the folder, then a text of the user's that holds no settings record,
// then the job log of an earlier run picked as the CFG file: each choice is refused with a
// message and the dialog opens again for another one; Cancel leaves the job without a CFG
// file (the title names the layout alone and no structure dialog opens), and every file
// picked keeps its bytes.
TEST_F(TabrunOnXTest, FilesThatAreNoSettingsFilesAreRefusedAsTheCfgFileAndKeepTheirBytes) {
  const std::string tiny = ReadBytes(kSamples + "/demo.gds");
  const std::string notes = "Mask order 4711\nask about the bias\n";
  const std::string old_log =
      "Kavrinth Tabrun: GDSII to PG translation job log\r\nQuestions\r\n\r\nGDS File:\t\t"
      "/masks/demo.gds\r\n";
  ASSERT_NO_FATAL_FAILURE(StartOnDemo(
      "tabrun_xvfb_layout_cfg", {{"tiny.gds", tiny}, {"notes.txt", notes}, {"old.log", old_log}}));
  std::optional<test_support::ShownWindow> panel;
  for (const char* name : {"tiny.gds", "notes.txt", "old.log"}) {
    SCOPED_TRACE(name);
    ASSERT_NO_FATAL_FAILURE(AnswerCfgDialog(name, &panel));
    ASSERT_TRUE(CloseMessageBeside(*panel)) << "no message at the choice: " << Titles();
  }
  ASSERT_TRUE(Shown("Select/Create CFG File")) << "the dialog did not open again: " << Titles();
  user_->Keys("Escape");
  ASSERT_TRUE(Gone("Select/Create CFG File")) << Titles();
  EXPECT_TRUE(Shown("Tabrun - demo.gds")) << Titles();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(test_support::FindShownWindow(xvfb_.number(), "Structure Selection", "tabrun"))
      << Titles();
  EXPECT_TRUE(work_->Read("tiny.gds") == tiny) << "the layout was written over";
  EXPECT_EQ(work_->Read("notes.txt"), notes);
  EXPECT_EQ(work_->Read("old.log"), old_log);
  EXPECT_TRUE(tabrun_->Running()) << "tabrun ended on its own";
}

// A GDSII file whose name holds double quotes and blanks: tabrun scans it, takes the CFG file
// it offers and translates, every program getting each path whole.
TEST_F(TabrunOnXTest, AGdsFileWhoseNameHoldsDoubleQuotesIsScannedAndTranslated) {
  ASSERT_NO_FATAL_FAILURE(StartOnDemo("tabrun_xvfb_quote", {}, "say \"hi\" de\"mo"));
  ASSERT_NO_FATAL_FAILURE(TranslateAsOffered());
  const std::string log = work_->Read(base_ + ".log");
  EXPECT_NE(log.find("GDS File:\t\t" + work_->File(base_ + ".gds") + "\r\n"), std::string::npos)
      << log;
  EXPECT_GE(CompareWithReference(log), 4);
  EXPECT_TRUE(tabrun_->Running()) << "tabrun ended on its own";
}

// A CFG file written by Tabrun whose GDS.CFG record BLOCK_TEXT ON the user changed to
// BLOCK OFF: the PG record BLOCK_TEXT YES before it is the one read. Chosen, the file is
// named in a message; after the Translate the file still holds the user's record as
// written, and the job log names it.
TEST_F(TabrunOnXTest, AHandEditedRecordSurvivesATranslateAsWritten) {
  GdsCfgSettings cfg;
  cfg.block_text = true;
  std::string gds_records = FormatGdsCfg(cfg);
  const size_t at = gds_records.find("\r\nBLOCK_TEXT\r\nON\r\n");
  ASSERT_NE(at, std::string::npos);
  gds_records.replace(at, 16, "\r\nBLOCK\r\nOFF\r\n");
  const std::string edited = ReadBytes(kSamples + "/demo.cfg") + gds_records;
  ASSERT_NO_FATAL_FAILURE(StartOnDemo("tabrun_xvfb_hand_edit", {{"demo.cfg", edited}}));
  ASSERT_NO_FATAL_FAILURE(TranslateAsOffered(true));
  TempDir& work = *work_;
  const std::string saved = work.Read("demo.cfg");
  EXPECT_NE(saved.find("\r\nBLOCK\r\nOFF\r\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("\r\nBLOCK_TEXT\r\nON\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\r\nBLOCK_TEXT\r\nYES\r\n"), std::string::npos) << saved;
  const std::string log = work.Read("demo.log");
  EXPECT_NE(log.find("\r\nSettings File Notes:\r\n" + work.File("demo.cfg") + ", line "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("BLOCK_TEXT record 'BLOCK' with 'OFF' is not read"), std::string::npos) << log;
  EXPECT_TRUE(tabrun_->Running()) << "tabrun ended on its own";
}

// Job A: "cd jobA; tabrun chiptop.gds" with a CFG file whose PG_OUTPUT names TESTPA01.em
// and on (the converters' own result names), the whole road, Exit. Job B: "cd jobB; tabrun
// chiptop.gds", another layout of the same name: the stored working directory is jobA, and
// the CFG file offered A's. Taking it asks first, and No keeps it and opens the dialog
// again, where B gets a CFG file of its own; Layers proposes TESTPAT1.em and on. Translate
// would replace A's job log: No runs nothing, Yes writes B's job log and PG files. A's CFG
// file and PG files keep their bytes throughout, also those under the names the converters
// give their results.
TEST_F(TabrunOnXTest, AJobOfAnotherLayoutWritesNoneOfTheFilesOfTheJobBeforeUnasked) {
  std::string cfg_a = ReadBytes(kSamples + "/demo.cfg");
  for (size_t at = cfg_a.find(".int\r\n"); at != std::string::npos;
       at = cfg_a.find(".int\r\n", at)) {
    cfg_a.replace(at, 4, ".em");
  }
  ASSERT_NO_FATAL_FAILURE(StartOnDemo("tabrun_xvfb_job_a", {{"chiptop.cfg", cfg_a}}, "chiptop"));
  ASSERT_NO_FATAL_FAILURE(TranslateAsOffered());
  TempDir& job_a = *work_;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the log is shown again
  ASSERT_TRUE(Shown(MainTitle())) << Titles();
  user_->Keys("Alt_L+f");
  user_->Keys("x");
  ASSERT_NE(tabrun_->Wait(std::chrono::seconds(20)), -1) << "Exit did not end tabrun";
  const std::string log_a = job_a.Read("chiptop.log");
  ASSERT_NE(log_a.find("Working Directory:\t" + job_a.path() + "\r\n"), std::string::npos) << log_a;
  std::vector<std::string> names = {"chiptop.cfg"};
  for (int layer : reference_run::kLayers) {
    names.push_back(ConverterResultName(IntermediateFileName("TESTPAT", layer), true));
  }
  const std::map<std::string, std::string> files_a = FilesOf(job_a, names);
  ASSERT_GE(files_a.size(), 5u);
  ASSERT_LT(FileSize(job_a.File("TESTPAT1.em")), 0);
  const auto expect_a_kept = [&] {
    EXPECT_EQ(FilesOf(job_a, names), files_a);
    for (const auto& [name, bytes] : files_a) EXPECT_TRUE(job_a.Read(name) == bytes) << name;
  };

  TempDir job_b("tabrun_xvfb_job_b");
  ASSERT_TRUE(job_b.ok());
  std::string layout = ReadBytes(kSamples + "/demo.gds");
  layout[11] ^= 1;  // the year its library was made: another layout of the name
  const std::string gds_b = job_b.Write("chiptop.gds", layout);
  StartTabrun(job_b.path(), job_a.File("config"));
  // The CFG file offered is A's (jobA/chiptop.cfg): No to the question keeps it.
  ASSERT_NO_FATAL_FAILURE(AnswerCfgDialog("", &panel_));
  ASSERT_NO_FATAL_FAILURE(AnswerTheMessage("Alt_L+n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  expect_a_kept();
  // The dialog again: a CFG file of B's own, created after its question (a window of the
  // dialog's title beside it).
  ASSERT_NO_FATAL_FAILURE(AnswerCfgDialog("chipb.cfg", &panel_));
  const test_support::ShownWindow cfg_dialog = *window_;
  std::optional<test_support::ShownWindow> create;
  ASSERT_TRUE(WaitUntil(
      [&] {
        create = test_support::FindShownWindow(xvfb_.number(), "Select/Create CFG File", "tabrun",
                                               cfg_dialog.id);
        return create.has_value();
      },
      std::chrono::seconds(20)))
      << Titles();
  user_->Focus(create->id);
  user_->Keys("Return");
  ASSERT_TRUE(Shown("Structure Selection")) << Titles();
  user_->Keys("Return");
  cfg_name_ = "chipb.cfg";
  ASSERT_NO_FATAL_FAILURE(AcceptTheLayers());
  EXPECT_NE(job_a.Read("chipb.cfg").find("\r\n1 " + job_a.File("TESTPAT1.em") + "\r\n"),
            std::string::npos)
      << job_a.Read("chipb.cfg");
  expect_a_kept();
  const auto translate_and_answer = [&](const std::string& answer) {
    ASSERT_NO_FATAL_FAILURE(TranslateFromTheMenu());
    ASSERT_NO_FATAL_FAILURE(AnswerTheMessage(answer));
  };
  ASSERT_NO_FATAL_FAILURE(translate_and_answer("Alt_L+n"));
  std::this_thread::sleep_for(std::chrono::seconds(2));  // a run would have begun by now
  EXPECT_EQ(job_a.Read("chiptop.log"), log_a);
  expect_a_kept();

  ASSERT_NO_FATAL_FAILURE(translate_and_answer("Return"));  // Yes
  ASSERT_NO_FATAL_FAILURE(WaitForTheJobLog(job_a, [&](const std::string& log) {
    return log.find("GDS File:\t\t" + gds_b + "\r\nWorking Directory:\t" + job_a.path() + "\r\n") !=
               std::string::npos &&
           log.find("Generated Output Files:") != std::string::npos;
  }));
  const std::string log_b = job_a.Read("chiptop.log");
  EXPECT_NE(log_b.find("\r\n1 " + job_a.File("TESTPAT1.em") + "\r\n",
                       log_b.find("Generated Output Files:")),
            std::string::npos)
      << log_b;
  EXPECT_GT(FileSize(job_a.File("TESTPAT1.em")), 23);
  expect_a_kept();
  EXPECT_TRUE(tabrun_->Running()) << "tabrun ended on its own";
}

// After a Translate the job log is editable. With the clipboard of a new X session, which
// holds nothing, Ctrl+V leaves tabrun running and the log as it was; the File menu's key
// and Ctrl+O work in the editable log; a log in 8-bit text opened from there and saved
// with Save Log As comes back byte for byte.
TEST_F(TabrunOnXTest, TheEditableLogTakesAnEmptyPasteTheMenuKeysAndKeepsItsBytes) {
  const std::string latin = "GDS File:\t\t/masks/caf\xe9.gds\r\nUnit:\t\xb5m\nlast line";
  ASSERT_NO_FATAL_FAILURE(StartOnDemo("tabrun_xvfb_log", {{"latin.log", latin}}));
  ASSERT_NO_FATAL_FAILURE(TranslateAsOffered());
  TempDir& work = *work_;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the log is shown again
  const std::string job_log = work.Read("demo.log");

  // Into the log itself, with the clipboard of the new session.
  ASSERT_TRUE(Shown(MainTitle()));
  const test_support::ShownWindow main = *window_;
  // A point of the log that the control panel and the structure dialog leave free.
  const auto click_log = [&] { user_->Click(main.x + 40, main.y + main.height * 3 / 4); };
  click_log();
  user_->Keys("Control_L+v");
  user_->Keys("Shift_L+Insert");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(tabrun_->Running()) << "tabrun died on a paste from the empty clipboard";
  // Save Log As starts on the job log itself: taking that name asks first (a second window
  // of that title), and No keeps the file and the dialog.
  user_->Keys("Control_L+a");
  ASSERT_TRUE(Shown("Save Log As")) << Titles();
  user_->Keys("Return");
  const auto save_windows = [&] {
    const std::string tree = Titles();
    int count = 0;
    for (size_t at = tree.find("\"Save Log As\""); at != std::string::npos;
         at = tree.find("\"Save Log As\"", at + 1)) {
      ++count;
    }
    return count;
  };
  EXPECT_TRUE(WaitUntil([&] { return save_windows() >= 2; }, std::chrono::seconds(10))) << Titles();
  user_->Keys("Escape");  // No
  EXPECT_TRUE(WaitUntil([&] { return save_windows() == 1; }, std::chrono::seconds(10)));
  EXPECT_EQ(work.Read("demo.log"), job_log);
  // Save Log As of the job log after the paste: the log as the engines wrote it.
  ASSERT_TRUE(Shown("Save Log As")) << Titles();
  user_->Keys("Control_L+a");
  user_->Type("pasted");  // in the dialog's directory, the working directory
  user_->Keys("Return");
  ASSERT_TRUE(WaitUntil([&] { return !work.Read("pasted.log").empty(); }, std::chrono::seconds(20)))
      << Titles();
  EXPECT_EQ(work.Read("pasted.log"), job_log);

  // The File menu by its key, and Select GDS File by its mnemonic in it.
  user_->Focus(main.id);  // its title is "Tabrun" since the Save Log As
  click_log();
  user_->Keys("Alt_L+f");
  user_->Keys("s");
  ASSERT_TRUE(Shown("Select GDS File")) << "Alt+F, S in the editable log: " << Titles();
  user_->Keys("Escape");
  ASSERT_TRUE(Gone("Select GDS File"));
  // Ctrl+O, and the log in 8-bit text opened from that dialog.
  user_->Focus(main.id);  // its title is "Tabrun" since the Save Log As
  click_log();
  user_->Keys("Control_L+o");
  ASSERT_TRUE(Shown("Select GDS File")) << "Ctrl+O in the editable log: " << Titles();
  user_->Keys("Control_L+a");
  user_->Type("latin.log");
  user_->Keys("Return");
  ASSERT_TRUE(Gone("Select GDS File"));
  user_->Focus(main.id);  // its title is "Tabrun" since the Save Log As
  click_log();
  user_->Keys("Control_L+v");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(tabrun_->Running()) << "tabrun died on a paste into the opened log";
  user_->Keys("Control_L+a");
  ASSERT_TRUE(Shown("Save Log As")) << Titles();
  user_->Keys("Control_L+a");
  user_->Type("saved");
  user_->Keys("Return");
  ASSERT_TRUE(WaitUntil([&] { return !work.Read("saved.log").empty(); }, std::chrono::seconds(20)))
      << Titles();
  EXPECT_EQ(work.Read("saved.log"), latin);
  EXPECT_TRUE(tabrun_->Running());
}

// Scale 2 and Compensation -0.1 typed into Configuration: the PG files, read back at scale
// 0.5, are the layout sized by -0.1 um, as the outside reader sizes it, on every layer,
// within the moves and the cover tolerance the converter counts. The outside reader does
// not stroke texts, and a text keeps the size Text Font Settings give on the mask, so
// half of it in the layout at Scale 2: for the text of layer 5 it sizes the strokes the
// programs give by hand at Scale 1, without a bias, with the font scales halved, written
// in Mann 3600's hundredths of a micron.
TEST_F(TabrunOnXTest, ScaleAndCompensationSetInConfigurationReachThePgFiles) {
  ASSERT_NO_FATAL_FAILURE(StartOnDemo("tabrun_xvfb_bias", {}));
  TempDir& work = *work_;
  ASSERT_NO_FATAL_FAILURE(TranslateAsOffered(false, [&] {
    user_->Keys("Alt_L+j");
    user_->Keys("c");
    ASSERT_TRUE(Shown("Configuration")) << Titles();
    // From the page's tab: GDS Unit, GDS Grid, then Scale and Compensation.
    for (int i = 0; i < 3; ++i) user_->Keys("Tab");
    user_->Keys("Control_L+a");
    user_->Type("2");
    user_->Keys("Tab");
    user_->Keys("Control_L+a");
    user_->Type("-0.1");
    user_->Keys("Return");
    ASSERT_TRUE(Gone("Configuration")) << Titles();
    const std::string cfg = work.Read("demo.cfg");
    ASSERT_NE(cfg.find("SCALE\r\n2.000000\r\n"), std::string::npos) << cfg;
    ASSERT_NE(cfg.find("COMPENSATION\r\n-0.100000\r\n"), std::string::npos) << cfg;
  }));
  const std::string log = work.Read("demo.log");
  EXPECT_NE(log.find("-s2.000000"), std::string::npos) << log;
  EXPECT_NE(log.find("PG scale 2 (tabreng -s)"), std::string::npos) << log;
  EXPECT_NE(log.find("compensation -0.1 um (-100 database units)"), std::string::npos) << log;
  // OK in Configuration gave the PG output names the Electromask extension.
  std::map<int, std::string> files;
  for (int layer : reference_run::kLayers) {
    files[layer] = work.File(ConverterResultName(IntermediateFileName("TESTPAT", layer), true));
  }
  auto actual = road::ReadBackAtOneOver(kBin, work.path(), files, 2.0);
  auto sized = road::OutsideSized(work.File("demo.gds"), -100);
  for (const samplegen::PatternLayer& layer : samplegen::kTestPatternLayers) {
    SCOPED_TRACE("layer " + std::to_string(layer.layer));
    ASSERT_FALSE(sized[layer.layer].empty());
    const std::string intermediate = IntermediateFileName("TESTPAT", layer.layer);
    double tolerance_um = road::ConverterFigure(log, intermediate, road::kMovedBy);
    if (!layer.manhattan) {
      tolerance_um =
          std::max(tolerance_um, road::ConverterFigure(log, intermediate, road::kCoverTolerance));
    }
    road::ExpectSizedLayer(sized[layer.layer], road::ToPaths(actual[layer.layer]),
                           tolerance_um * 1000 / 2.0, log);
  }

  SCOPED_TRACE("text layer " + std::to_string(samplegen::kTestPatternTextLayer));
  TempDir reference("tabrun_xvfb_text_reference");
  ASSERT_TRUE(reference.ok());
  std::string halved = ReadBytes(kSamples + "/demo.cfg");
  const std::string fonts = "TSCALE\r\n1.000000\r\n1.000000\r\n1.000000\r\n1.000000\r\n";
  ASSERT_NE(halved.find(fonts), std::string::npos) << halved;
  halved.replace(halved.find(fonts), fonts.size(),
                 "TSCALE\r\n0.500000\r\n0.500000\r\n0.500000\r\n0.500000\r\n");
  reference_run::ReferenceOutputs(reference, "TESTPAT", false, halved);
  const std::string text = IntermediateFileName("TESTPAT", samplegen::kTestPatternTextLayer);
  int32_t exit_code = -1;
  ASSERT_EQ(reference_run::Run(kBin + "/mistrel", text + " microns 1.000000 -p -q -3600",
                               reference.path(), &exit_code),
            1);
  ASSERT_GE(exit_code, 0);
  const std::string reference_log = reference.Read("pg.log");
  const size_t mistrel_part = reference_log.find("mistrel: " + text + " -> ");
  ASSERT_NE(mistrel_part, std::string::npos) << reference_log;
  const std::string stroked = reference.File(ConverterResultName(text, false));
  road::ReadBackAtOneOver(kBin, reference.path(), {{samplegen::kTestPatternTextLayer, stroked}},
                          1.0, "-3600");
  auto sized_text = road::OutsideSized(reference.File("back.gds"), -100);
  ASSERT_FALSE(sized_text[samplegen::kTestPatternTextLayer].empty());
  // What the two converters moved, each in microns of the layout, and the tolerance of
  // the cover of the sized strokes, which are no longer rectangles.
  const double moved_um =
      road::ConverterFigure(reference_log.substr(mistrel_part), text, road::kMovedBy) +
      road::ConverterFigure(log, text, road::kMovedBy) / 2.0;
  const double cover_um = road::ConverterFigure(log, text, road::kCoverTolerance) / 2.0;
  const ClipperLib::Paths want = road::Union(sized_text[samplegen::kTestPatternTextLayer]);
  const ClipperLib::Paths got =
      road::Union(road::ToPaths(actual[samplegen::kTestPatternTextLayer]));
  road::ExpectSizedLayer(want, got, (moved_um + cover_um) * 1000, log + reference_log);
  // The cover straddles the edges and keeps the area to 1% unless it warns, so the area
  // shows what the bias took off, within what the converters moved.
  EXPECT_LE(std::fabs(road::AreaUm2(got) - road::AreaUm2(want)),
            road::PerimeterNm(want) * moved_um * 1e-3 + 0.01 * road::AreaUm2(want))
      << log + reference_log;
  EXPECT_TRUE(tabrun_->Running()) << "tabrun ended on its own";
}

}  // namespace
}  // namespace kavrinth
