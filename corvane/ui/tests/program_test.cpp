// The real corvane program: its usage, its refusal of bad arguments, and a start under Xvfb
// with the xcb platform that shows a job log given on the command line.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "corvane/ui/tests/corvane_test_support.h"
#include "testing/x_server.h"

namespace kavrinth {
namespace {

constexpr const char* kCorvane = CORVANE_PROGRAM;

// A child process, killed and reaped when the test leaves, whatever happened.
class Child {
 public:
  // Starts argv with the extra environment, its output going to the file.
  Child(std::vector<std::string> argv, std::vector<std::string> environment,
        const std::string& output = "/dev/null") {
    pid_ = fork();
    if (pid_ == 0) {
      for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
      const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      std::vector<char*> args;
      for (std::string& arg : argv) args.push_back(arg.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
  }
  ~Child() { Stop(); }
  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      status_ = status;
      return false;
    }
    return true;
  }
  // Waits at most the time for the end; the exit status, or -1 when it had to be killed.
  int Wait(int timeout_ms) {
    for (int waited = 0; waited < timeout_ms && Running(); waited += 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (Running()) {
      Stop();
      return -1;
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200 && Running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
};

// The window of that title corvane shows within 20 s while it runs, given the focus.
std::optional<test_support::ShownWindow> AwaitShown(int display, test_support::XUser& user,
                                                    Child& corvane, const std::string& title) {
  std::optional<test_support::ShownWindow> window;
  for (int i = 0; i < 200 && !window && corvane.Running(); ++i) {
    window = test_support::FindShownWindow(display, title, "corvane");
    if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (window) user.Focus(window->id);
  return window;
}

using ProgramTest = CorvaneWindowTest;

TEST_F(ProgramTest, HelpPrintsUsageAndBadArgumentsFail) {
  Child help({kCorvane, "--help"}, {}, Path("help.txt"));
  EXPECT_EQ(help.Wait(10000), 0);
  EXPECT_EQ(ReadFile(Path("help.txt")).rfind("Usage: corvane [file.log]\n", 0), 0u);
  Child bad({kCorvane, "-x"}, {}, Path("bad.txt"));
  EXPECT_EQ(bad.Wait(10000), 1);
  EXPECT_EQ(ReadFile(Path("bad.txt")).rfind("corvane: unexpected argument '-x'\n", 0), 0u);
  Child empty({kCorvane, ""}, {}, Path("empty.txt"));
  EXPECT_EQ(empty.Wait(10000), 1) << "an empty name is no file to open";
  EXPECT_EQ(ReadFile(Path("empty.txt")).rfind("corvane: the file name given is empty\n", 0), 0u);
  Child headless(
      {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", kCorvane},
      {}, Path("headless.txt"));
  EXPECT_EQ(headless.Wait(10000), 1) << "no waiting for a user who cannot reach it";
  EXPECT_EQ(ReadFile(Path("headless.txt")).rfind("corvane: no display", 0), 0u);
}

TEST_F(ProgramTest, StartsUnderXvfbAndShowsTheLogGiven) {
  test_support::TestXServer server;
  ASSERT_GE(server.number(), 0) << "Xvfb did not start (tools/setup.sh installs it)";
  const std::string display = server.display();

  // The title names the remembered input once the log given has been opened.
  WriteFile("config/Kavrinth/Corvane.ini", "[Corvane]\r\nInputFile=/masks/chip one.em\r\n");
  WriteFile("run one.log", "GDS Output File:\tdemo.gds\r\n");
  Child corvane({kCorvane, Path("run one.log")},
                {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "XDG_CONFIG_HOME=" + Path("config")},
                Path("corvane.txt"));
  std::string windows;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    windows = test_support::CommandOutput("xwininfo -root -tree -display " + display);
    if (windows.find("\"CORVANE - chip one.em\"") != std::string::npos &&
        windows.find("\"CORVANE\"") != std::string::npos) {
      break;
    }
    ASSERT_TRUE(corvane.Running()) << ReadFile(Path("corvane.txt"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(windows.find("\"CORVANE - chip one.em\""), std::string::npos)
      << windows << ReadFile(Path("corvane.txt"));
  EXPECT_NE(windows.find("\"CORVANE\""), std::string::npos) << "the control panel";
  EXPECT_TRUE(corvane.Running());
}

// "corvane demo.em" shows the file in its log view, editable. With the clipboard of a new
// X session, which holds nothing, Ctrl+V and Shift+Insert there leave corvane running, and
// Save Log As writes the file's bytes unchanged.
TEST_F(ProgramTest, APasteFromTheEmptyClipboardLeavesTheProgramAndTheLogAsTheyWere) {
  test_support::TestXServer server;
  ASSERT_GE(server.number(), 0) << "Xvfb did not start (tools/setup.sh installs it)";
  test_support::XUser user(server.number());
  ASSERT_TRUE(user.ready()) << "the X libraries (libX11, libXtst) are not there";
  const std::string em = ReadFile(std::string(SAMPLES_DIR) + "/demo.em");
  ASSERT_FALSE(em.empty());
  WriteFile("demo.em", em);
  WriteFile("config/Kavrinth/Corvane.ini", "[Corvane]\r\nInputFile=/masks/chip.em\r\n");
  Child corvane(
      {kCorvane, Path("demo.em")},
      {"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb", "XDG_CONFIG_HOME=" + Path("config")},
      Path("corvane.txt"));
  const auto shown = [&](const std::string& title) {
    return AwaitShown(server.number(), user, corvane, title);
  };
  const std::optional<test_support::ShownWindow> main = shown("CORVANE - chip.em");
  ASSERT_TRUE(main) << ReadFile(Path("corvane.txt"));
  // A point of the log beside the control panel, which stands in the middle.
  user.Click(main->x + 40, main->y + main->height * 3 / 4);
  user.Keys("Control_L+v");
  user.Keys("Shift_L+Insert");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(corvane.Running()) << "corvane died on a paste from the empty clipboard\n"
                                 << ReadFile(Path("corvane.txt"));
  user.Keys("Control_L+s");
  ASSERT_TRUE(shown("Save Log As")) << ReadFile(Path("corvane.txt"));
  user.Keys("Control_L+a");
  user.Type(Path("copy.log"));
  user.Keys("Return");
  for (int i = 0; i < 200 && ReadFile(Path("copy.log")).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(ReadFile(Path("copy.log")) == em) << "the log after the paste is the file";
  EXPECT_TRUE(corvane.Running());
}

// An earlier run gave a.em, b.em and c.em the layers 7, 8 and 9 (its job file holds them).
// The user selects a.em and b.em alone and takes the Layers the dialog proposes, then all
// three again: c.em gets its layer 9 back, since the OK of the shorter selection kept its
// section, and the job file lists all three again.
TEST_F(ProgramTest, LayersKeepsTheSectionOfAFileLeftOutForWhenItComesBack) {
  test_support::TestXServer server;
  ASSERT_GE(server.number(), 0) << "Xvfb did not start (tools/setup.sh installs it)";
  test_support::XUser user(server.number());
  ASSERT_TRUE(user.ready()) << "the X libraries (libX11, libXtst) are not there";
  const std::string em = ReadFile(std::string(SAMPLES_DIR) + "/demo.em");
  const std::string dir = Path("masks");
  std::filesystem::create_directories(dir);
  for (const char* name : {"a.em", "b.em", "c.em"}) WriteFile(std::string("masks/") + name, em);
  WriteFile("masks/a.job", "[layer0]\r\nlayer=7," + dir + "/a.em\r\n[layer1]\r\nlayer=8," + dir +
                               "/b.em\r\n[layer2]\r\nlayer=9," + dir +
                               "/c.em\r\n[General]\r\nlayers=layer0,layer1,layer2\r\n");
  WriteFile("config/Kavrinth/Corvane.ini",
            "[Corvane]\r\nInputFile=" + dir + "/a.em\r\nWorkingDirectory=" + dir + "\r\n");
  Child corvane(
      {kCorvane},
      {"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb", "XDG_CONFIG_HOME=" + Path("config")},
      Path("corvane.txt"));
  const auto shown = [&](const std::string& title) {
    return AwaitShown(server.number(), user, corvane, title);
  };
  const auto gone = [&](const std::string& title) {
    for (int i = 0; i < 200; ++i) {
      if (!test_support::FindShownWindow(server.number(), title, "corvane")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  // The main window and the control panel share the title: the main window is the larger.
  std::optional<test_support::ShownWindow> main = shown("CORVANE");
  ASSERT_TRUE(main) << ReadFile(Path("corvane.txt"));
  std::optional<test_support::ShownWindow> other;
  for (int i = 0; i < 200 && !other; ++i) {
    other = test_support::FindShownWindow(server.number(), "CORVANE", "corvane", main->id);
    if (!other) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(other) << "the control panel";
  if (other->width > main->width) main = other;
  // Select EM/Mann Files with the names typed, then Options > Layers and OK.
  const auto select_and_take_layers = [&](const std::string& names) {
    user.Focus(main->id);
    user.Keys("Control_L+o");
    ASSERT_TRUE(shown("Select EM/Mann Files")) << ReadFile(Path("corvane.txt"));
    user.Keys("Control_L+a");
    user.Type(names);
    user.Keys("Return");
    ASSERT_TRUE(gone("Select EM/Mann Files"));
    user.Focus(main->id);
    user.Keys("Alt_L+o");
    user.Keys("l");
    ASSERT_TRUE(shown("Layers Settings")) << ReadFile(Path("corvane.txt"));
    user.Keys("Return");
    ASSERT_TRUE(gone("Layers Settings"));
  };
  ASSERT_NO_FATAL_FAILURE(select_and_take_layers("\"a.em\" \"b.em\""));
  std::string job = ReadFile(dir + "/a.job");
  EXPECT_NE(job.find("layers=layer0,layer1\r\n"), std::string::npos) << job;
  EXPECT_NE(job.find("[layer2]\r\nlayer=9," + dir + "/c.em\r\n"), std::string::npos) << job;
  ASSERT_NO_FATAL_FAILURE(select_and_take_layers("\"a.em\" \"b.em\" \"c.em\""));
  job = ReadFile(dir + "/a.job");
  EXPECT_NE(job.find("layers=layer0,layer1,layer2\r\n"), std::string::npos) << job;
  for (const char* entry :
       {"[layer0]\r\nlayer=7,", "[layer1]\r\nlayer=8,", "[layer2]\r\nlayer=9,"}) {
    EXPECT_NE(job.find(entry), std::string::npos) << entry << "\n" << job;
  }
  EXPECT_TRUE(corvane.Running());
}

}  // namespace
}  // namespace kavrinth
