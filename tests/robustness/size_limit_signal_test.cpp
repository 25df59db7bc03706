// The viewer, the shells and the GDSII viewer launcher started as `ulimit -f` leaves them
// (SIGXFSZ at its default action, a file-size limit): each ignores SIGXFSZ from its start,
// so that a write beyond the limit fails with EFBIG, which their writers report with the
// file and keep the earlier file, instead of the signal ending the program with its
// temporaries left behind. The programs they start inherit it (KLayout, started by pexol,
// here).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/robustness/robustness_support.h"

namespace kavrinth {
namespace {

using namespace robustness;

struct GuiProgram {
  const char* name;
  std::vector<std::string> arguments;
};

void PrintTo(const GuiProgram& program, std::ostream* out) { *out << program.name; }

// True when /proc says the process ignores SIGXFSZ; nothing when it cannot be read.
std::optional<bool> IgnoresFileSizeSignal(pid_t pid) {
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("SigIgn:")) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> (SIGXFSZ - 1) & 1) != 0;
  }
  return std::nullopt;
}

class SizeLimitSignalTest : public ::testing::TestWithParam<GuiProgram> {
 protected:
  ScratchDirectory scratch_;
};

TEST_P(SizeLimitSignalTest, IgnoresTheSignalFromItsStart) {
  const GuiProgram& program = GetParam();
  WriteFile("chip.gds", "a GDSII file to show");
  std::filesystem::create_directories("config");
  std::filesystem::create_directories("runtime");
  std::filesystem::permissions("runtime", std::filesystem::perms::owner_all);
  // pexol finds a stand-in for KLayout that waits: the process, KLayout by then, lives on
  // with what pexol passed on to it.
  std::filesystem::create_directories("path");
  WriteFile("path/klayout", "#!/bin/sh\nexec /bin/sleep 30\n");
  std::filesystem::permissions("path/klayout", std::filesystem::perms::owner_all);
  const pid_t child = ::fork();
  if (child == 0) {
    // Settings, the single-instance socket and the search for KLayout stay in here.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("HOME", scratch_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (scratch_.path() + "/config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (scratch_.path() + "/runtime").c_str(), 1);
    ::setenv("PATH", (scratch_.path() + "/path").c_str(), 1);
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string path = kBinDir + "/" + program.name;
    std::vector<char*> words{const_cast<char*>(path.c_str())};
    for (const std::string& word : program.arguments)
      words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);
    ::execv(words[0], words.data());
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  std::optional<bool> ignores;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  bool ended = false;
  while (std::chrono::steady_clock::now() < deadline) {
    ended = ::waitpid(child, &status, WNOHANG) == child;
    if (ended) break;
    ignores = IgnoresFileSizeSignal(child);
    if (ignores.value_or(false)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  EXPECT_FALSE(ended) << program.name << " ended at once, status " << status;
  EXPECT_TRUE(ignores.value_or(false)) << program.name << " takes SIGXFSZ at its default action";
}

INSTANTIATE_TEST_SUITE_P(Programs, SizeLimitSignalTest,
                         ::testing::Values(GuiProgram{"vexil", {}}, GuiProgram{"tabrun", {}},
                                           GuiProgram{"corvane", {}},
                                           GuiProgram{"pexol", {"chip.gds"}}),
                         [](const ::testing::TestParamInfo<GuiProgram>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kavrinth
