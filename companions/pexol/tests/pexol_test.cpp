// pexol starts KLayout on the file when it is on the PATH, and otherwise fails with the
// message that says how to install it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/temp_dir.h"

namespace kavrinth {
namespace {

using PexolTest = test_support::TempDirTest;

// Runs pexol without a display; with_platform gives it the offscreen Qt platform, which
// KLayout can start on.
int RunPexol(const std::string& path_variable, const std::string& arguments,
             const std::string& output, bool with_platform = true) {
  const std::string command = "timeout 60 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                              std::string(with_platform ? "QT_QPA_PLATFORM=offscreen " : "") +
                              "PATH='" + path_variable + "' '" + PEXOL_PROGRAM + "' " + arguments +
                              " > '" + output + "' 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PexolTest, StartsKLayoutOnTheFile) {
  // PATH holds only this directory: the stand-in uses shell built-ins alone.
  const std::string klayout =
      temp_.Write("bin/klayout", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" +
                                     temp_.File("bin/args") + "'\n");
  chmod(klayout.c_str(), 0755);
  const std::string gds = temp_.Write("a b.gds", "x");
  // As Corvane and Tabrun start it: Tabrun names its top structure as well.
  for (const char* options : {" -title:Pexol", " -title:Pexol -top:TESTPAT"}) {
    SCOPED_TRACE(options);
    std::filesystem::remove(temp_.File("bin/args"));
    EXPECT_EQ(RunPexol(temp_.File("bin"), "'" + gds + "'" + options, temp_.File("out")), 0)
        << temp_.Read("out");
    EXPECT_EQ(temp_.Read("bin/args"), gds + "\n");
  }
}

// A missing file, a directory, an unknown option, a second file and a start without a
// screen end with a message that says why, and KLayout is never started for them.
TEST_F(PexolTest, RefusesWhatKLayoutCouldNotShow) {
  const std::string klayout =
      temp_.Write("bin/klayout", "#!/bin/sh\n: > '" + temp_.File("bin/started") + "'\n");
  chmod(klayout.c_str(), 0755);
  const std::string gds = temp_.Write("a.gds", "x");
  struct Case {
    std::string arguments;
    bool with_platform;
    std::string message;
  };
  const Case cases[] = {
      {"nosuch.gds", true, "The GDSII file nosuch.gds cannot be shown: No such file or directory."},
      {"'" + temp_.path() + "'", true,
       "The GDSII file " + temp_.path() + " cannot be shown: it is a directory."},
      {"'" + gds + "' -bogus", true, "pexol: unknown option '-bogus'\nUsage: pexol"},
      {"'" + gds + "' b.gds", true, "pexol: one GDSII file is shown, not 'b.gds'\nUsage: pexol"},
      {"'" + gds + "'", false,
       "pexol: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so " + gds +
           " cannot be shown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(RunPexol(temp_.File("bin"), c.arguments, temp_.File("out"), c.with_platform), 1);
    EXPECT_NE(temp_.Read("out").find(c.message), std::string::npos) << temp_.Read("out");
    EXPECT_FALSE(std::filesystem::exists(temp_.File("bin/started")));
  }
}

TEST_F(PexolTest, SaysHowToInstallKLayoutWhenItIsMissing) {
  const std::string gds = temp_.Write("a.gds", "x");
  EXPECT_EQ(RunPexol(temp_.File("nothing"), "'" + gds + "'", temp_.File("out")), 1);
  EXPECT_NE(temp_.Read("out").find("KLayout is not installed, so " + gds +
                                   " cannot be shown.\n"
                                   "Install it with: apt-get install klayout"),
            std::string::npos)
      << temp_.Read("out");
  EXPECT_EQ(RunPexol(temp_.File("nothing"), "", temp_.File("out")), 1);
  EXPECT_NE(temp_.Read("out").find("no GDSII file given"), std::string::npos);
  EXPECT_EQ(RunPexol(temp_.File("nothing"), "--help", temp_.File("out")), 0);
  EXPECT_EQ(temp_.Read("out").rfind("Usage: pexol", 0), 0u);
}

}  // namespace
}  // namespace kavrinth
