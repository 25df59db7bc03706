// The files the job's settings are never written over: a layout, a PG file or binary data
// chosen as the CFG file is refused at the choice with its reason and keeps its bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/notifier.h"
#include "tabrun/core/file_ops.h"
#include "tabrun/core/job_actions.h"
#include "tabrun/core/tabrun_job.h"
#include "testing/temp_dir.h"

namespace kavrinth {
namespace {

using test_support::ReadBytes;
using test_support::TempDir;

const std::string kSamples = KAVRINTH_SAMPLES_DIR;

class SettingsGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    job_.working_dir = dir_.path();
    job_.gds_path = dir_.Write("demo.gds", ReadBytes(kSamples + "/demo.gds"));
    job_.scanned = true;
    job_.scan.gds_unit = "UM";
    job_.cfg_path = dir_.Write("demo.cfg", ReadBytes(kSamples + "/demo.cfg"));
  }
  // Select/Create CFG File with path: whether it failed.
  bool Choose(const std::string& path) {
    bool failed = false;
    SelectCfgFile(&job_, path, CAppProfile(), &failed);
    return failed;
  }
  std::string LastMessage() const {
    return notifier_.shown.empty() ? std::string() : notifier_.shown.back().text;
  }

  TempDir dir_{"tabrun_guard"};
  TabrunJob job_;
  ScriptedNotifier notifier_;
  ScopedNotifier scoped_{&notifier_};
};

// A 512-byte Mann header block ("#"), then the machine-line comment.
std::string MannWithHeaderBlock() {
  return "#" + std::string(511, ' ') + "\"T300E\"\r\nX1Y1W1H1A0;$";
}

TEST_F(SettingsGuardTest, AFileOfAnotherKindIsRefusedAsTheCfgFileAndKeepsItsBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"tiny.gds", ReadBytes(kSamples + "/demo.gds"),
       "it is a GDSII stream (its first record is HEADER)"},
      {"layer1.em", ReadBytes(kSamples + "/demo.em"), "it is a PG file (Electromask)"},
      {"ebcdic.em", std::string("\x4a\xe7\xf1\xf2\xe8\xf3\xe2", 7),
       "it is a PG file (Electromask)"},
      {"layer1.dwm", ReadBytes(kSamples + "/demo.dwm"), "it is a PG file (Mann)"},
      {"header.dwm", MannWithHeaderBlock(), "it is a PG file (Mann)"},
      {"TESTPA01.int", "\xfdP" + std::string(20, '\0') + "T", "it is a PG file (Intermediate)"},
      {"packed.cfg", std::string("SMALLANGLE\r\n0.5\r\n\r\n\0\x01\x02", 22),
       "it holds binary data, not text (byte 0x00 at offset 19)"},
  };
  // The job's own layout is refused for what it is to the job.
  const std::string gds_bytes = ReadBytes(job_.gds_path);
  ASSERT_FALSE(Choose(job_.cfg_path));
  const std::string demo_cfg = job_.cfg_path;
  ASSERT_TRUE(Choose(job_.gds_path));
  EXPECT_EQ(LastMessage(), "The file " + job_.gds_path +
                               " cannot be the CFG file: it is the GDS file itself.\nChoose a "
                               "settings file, or type a new name to create one.");
  EXPECT_EQ(job_.cfg_path, demo_cfg);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Write(c.name, c.bytes);
    // Chosen first in the scan, and chosen after another CFG file: the job stays as it was.
    for (bool cfg_before : {false, true}) {
      job_.cfg_selected = cfg_before;
      job_.cfg_path = demo_cfg;
      notifier_.shown.clear();
      EXPECT_TRUE(Choose(path));
      EXPECT_EQ(LastMessage(), "The file " + path + " cannot be the CFG file: " + c.reason +
                                   ".\nChoose a settings file, or type a new name to create one.");
      EXPECT_EQ(job_.cfg_path, demo_cfg);
      EXPECT_EQ(job_.cfg_selected, cfg_before);
    }
    // The road goes on with the CFG file before it; Save CFG As refuses the file as well.
    EXPECT_TRUE(ChooseTopStructure(&job_, "TESTPAT"));
    notifier_.shown.clear();
    EXPECT_FALSE(SaveCfgAs(&job_, path));
    EXPECT_EQ(LastMessage(), "The settings cannot be saved as " + path + ": " + c.reason + ".");
    EXPECT_EQ(job_.cfg_path, demo_cfg);
    EXPECT_TRUE(ReadBytes(path) == c.bytes) << "the file was written over";
  }
  EXPECT_TRUE(ReadBytes(job_.gds_path) == gds_bytes);
}

TEST_F(SettingsGuardTest, TextFilesAreSettingsFiles) {
  // Line ends of either kind, an editor's end-of-file mark, 8-bit and UTF-8 letters in a
  // PG output name, and an empty file.
  const std::string text =
      ReadBytes(kSamples + "/demo.cfg") + "\nPG_OUTPUT\n1 caf\xe9.em\n2 \xc3\xa9t\xc3\xa9.em\n\x1a";
  for (const std::string& bytes : {text, std::string()}) {
    const std::string path = dir_.Write("chosen.cfg", bytes);
    notifier_.shown.clear();
    EXPECT_FALSE(Choose(path)) << LastMessage();
    EXPECT_EQ(job_.cfg_path, path);
    EXPECT_TRUE(SaveJobSettings(job_)) << LastMessage();
  }
}

TEST_F(SettingsGuardTest, ASettingsFileIsNeverWrittenOverAFileOfAnotherKind) {
  ASSERT_FALSE(Choose(job_.cfg_path));
  // The CFG file gives way to a layout after it was chosen: the saves leave it alone.
  const std::string layout = ReadBytes(kSamples + "/demo.gds");
  test_support::WriteBytes(job_.cfg_path, layout);
  EXPECT_FALSE(ChooseTopStructure(&job_, "TESTPAT"));
  EXPECT_EQ(LastMessage(), "The settings file '" + job_.cfg_path +
                               "' could not be written: it is a GDSII stream (its first record "
                               "is HEADER).");
  EXPECT_TRUE(ReadBytes(job_.cfg_path) == layout);
  // A layout in the place of a copy of the settings is the GDS file itself: the message
  // names the file, then says why.
  job_.cfg_path = dir_.File("demo.cfg");
  test_support::WriteBytes(job_.cfg_path, ReadBytes(kSamples + "/demo.cfg"));
  job_.gds_path = dir_.Write("pg.cfg", layout);
  EXPECT_FALSE(SaveJobSettings(job_));
  EXPECT_EQ(LastMessage(), "The settings file '" + dir_.File("pg.cfg") +
                               "' could not be written: it is the GDS file itself.");
  EXPECT_TRUE(ReadBytes(job_.gds_path) == layout);
}

}  // namespace
}  // namespace kavrinth
