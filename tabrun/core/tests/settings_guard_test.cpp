// The files the job's settings are never written over: a layout, a PG file or binary data
// chosen as the CFG file is refused at the choice with its reason and keeps its bytes; a
// pg.cfg or gds.cfg that is not the copy Tabrun wrote there last, in this session or as the
// stored record of an earlier one says, is kept under another name.
#include "tabrun/core/settings_guard.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/app_profile.h"
#include "support/notifier.h"
#include "support/paths.h"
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
      {"old.log",
       "Kavrinth Tabrun: GDSII to PG translation job log\r\nQuestions\r\n\r\nGDS File:\t\t"
       "/x/demo.gds\r\nSMALLANGLE\r\n",
       "it is a job log of Tabrun (its first line is the title of one)"},
      // Text that names keys only inside a line, or not where a record starts.
      {"notes.txt", "Things to do\nask about the SMALLANGLE of the new mask\nMAXERR\n",
       "it holds no settings record (no line of it is a key of the PG or the GDS.CFG "
       "settings, such as SMALLANGLE or ACADUNIT, where a record starts)"},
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
    // Save CFG As asking before it replaces a file refuses this one without a question.
    notifier_.shown.clear();
    EXPECT_FALSE(SaveCfgAs(&job_, path, true));
    ASSERT_EQ(notifier_.shown.size(), 1u);
    EXPECT_EQ(LastMessage(), "The settings cannot be saved as " + path + ": " + c.reason + ".");
    EXPECT_TRUE(ReadBytes(path) == c.bytes) << "the file was written over";
  }
  EXPECT_TRUE(ReadBytes(job_.gds_path) == gds_bytes);
  // A settings file that exists is replaced by Save CFG As only after Yes.
  const std::string other = dir_.Write("other.cfg", "SMALLANGLE\r\n0.25\r\n\r\n");
  notifier_.shown.clear();
  notifier_.answers = {kAnswerNo};
  EXPECT_FALSE(SaveCfgAs(&job_, other, true));
  ASSERT_EQ(notifier_.shown.size(), 1u);
  EXPECT_EQ(LastMessage(), other + " already exists.\nDo you want to replace it?");
  EXPECT_EQ(ReadBytes(other), "SMALLANGLE\r\n0.25\r\n\r\n");
  notifier_.answers = {kAnswerYes};
  EXPECT_TRUE(SaveCfgAs(&job_, other, true));
  EXPECT_EQ(job_.cfg_path, other);
}

TEST_F(SettingsGuardTest, TextFilesAreSettingsFiles) {
  // Line ends of either kind, an editor's end-of-file mark, a stray control character,
  // 8-bit and UTF-8 letters in a PG output name, and an empty file.
  const std::string text = ReadBytes(kSamples + "/demo.cfg") +
                           "\nPG_OUTPUT\n1 caf\xe9.em\n2 \xc3\xa9t\xc3\xa9.em\x03\n\x1a";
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

// The message that names the files kept, each "<file> is kept as <name>".
std::string KeptText(const std::vector<std::pair<std::string, std::string>>& kept) {
  std::string text =
      "The working directory held settings files that Tabrun did not write for this job. Each "
      "is kept under another name, and the job's settings are written in its place:\n";
  for (const auto& [file, name] : kept) text += "\n" + file + " is kept as " + name;
  return text;
}

TEST_F(SettingsGuardTest, TheUsersPgCfgAndGdsCfgAreKeptUnderAnotherNameAndNamed) {
  const std::string users_pg =
      "SMALLANGLE\n0.1\n\nFEATURE\n0.2\n\nPG_OUTPUT\n1 mine1.em\n2 mine2.em\n";
  const std::string users_gds = "MAX_LAYER\n8\n\n";
  const std::string pg_cfg = dir_.Write("pg.cfg", users_pg);
  const std::string gds_cfg = dir_.Write("gds.cfg", users_gds);
  // A name already taken by another file is passed over.
  dir_.Write("pg.cfg.kept", "older");
  // A new CFG file: the copies of its settings take the places of the user's files.
  ASSERT_FALSE(Choose(dir_.File("new.cfg"))) << LastMessage();
  EXPECT_EQ(ReadBytes(pg_cfg), FormatPgSettings(job_));
  EXPECT_EQ(ReadBytes(pg_cfg).find("PG_OUTPUT"), std::string::npos);
  EXPECT_EQ(ReadBytes(dir_.File("pg.cfg.kept2")), users_pg);
  EXPECT_EQ(ReadBytes(dir_.File("gds.cfg.kept")), users_gds);
  EXPECT_EQ(ReadBytes(dir_.File("pg.cfg.kept")), "older");
  EXPECT_EQ(LastMessage(),
            KeptText({{pg_cfg, dir_.File("pg.cfg.kept2")}, {gds_cfg, dir_.File("gds.cfg.kept")}}));
  // The copies Tabrun wrote give way to the next ones without a word.
  notifier_.shown.clear();
  job_.options.feature_size = 0.7;
  ASSERT_TRUE(ChooseTopStructure(&job_, "TESTPAT"));
  EXPECT_EQ(ReadBytes(pg_cfg), FormatPgSettings(job_));
  EXPECT_TRUE(notifier_.shown.empty()) << LastMessage();
  // One the user writes over it in the meantime is kept in its turn.
  const std::string edited = ReadBytes(pg_cfg) + "\r\nPG_OUTPUT\r\n3 mine3.em\r\n";
  test_support::WriteBytes(pg_cfg, edited);
  ASSERT_TRUE(SaveJobSettings(job_));
  EXPECT_EQ(ReadBytes(dir_.File("pg.cfg.kept3")), edited);
  EXPECT_EQ(LastMessage(), KeptText({{pg_cfg, dir_.File("pg.cfg.kept3")}}));
  EXPECT_FALSE(FileExists(dir_.File("gds.cfg.kept2")));
  // A later session of the job finds its own copies there, and they hold what it writes.
  TabrunJob again;
  again.working_dir = dir_.path();
  again.scan.gds_unit = "UM";
  again.gds_path = job_.gds_path;
  notifier_.shown.clear();
  bool failed = true;
  SelectCfgFile(&again, dir_.File("new.cfg"), CAppProfile(), &failed);
  EXPECT_FALSE(failed);
  EXPECT_TRUE(notifier_.shown.empty()) << LastMessage();
  EXPECT_FALSE(FileExists(dir_.File("pg.cfg.kept4")));
  // So does a later session of another job: they are copies in the shape Tabrun writes. But
  // a gds.cfg that was a job's CFG file holds more than a copy, and is kept.
  std::string error;
  TabrunJob earlier = again;
  earlier.cfg_path = gds_cfg;
  ASSERT_EQ(WriteJobSettings(earlier, &error), 0) << error;
  const std::string earlier_cfg = ReadBytes(gds_cfg);
  TabrunJob other;
  other.working_dir = dir_.path();
  other.scan.gds_unit = "UM";
  other.gds_path = dir_.Write("other.gds", ReadBytes(kSamples + "/demo.gds"));
  notifier_.shown.clear();
  SelectCfgFile(&other, dir_.File("other.cfg"), CAppProfile(), &failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(LastMessage(), KeptText({{gds_cfg, dir_.File("gds.cfg.kept2")}}));
  EXPECT_EQ(ReadBytes(dir_.File("gds.cfg.kept2")), earlier_cfg);
  EXPECT_FALSE(FileExists(dir_.File("pg.cfg.kept4")));
  EXPECT_EQ(ReadBytes(pg_cfg), FormatPgSettings(other));
}

TEST_F(SettingsGuardTest, ACopyWrittenOverByTheUserIsNotRemoved) {
  ASSERT_FALSE(Choose(job_.cfg_path));
  const std::string pg_cfg = dir_.File("pg.cfg");
  const std::string gds_cfg = dir_.File("gds.cfg");
  ASSERT_TRUE(FileExists(pg_cfg) && FileExists(gds_cfg));
  // Moving to another working directory takes Tabrun's copies away, not the user's.
  test_support::WriteBytes(pg_cfg, "SMALLANGLE\r\n0.1\r\n\r\n");
  TempDir other("tabrun_guard_other");
  ASSERT_TRUE(ChangeWorkingDirectory(&job_, other.path()));
  EXPECT_EQ(ReadBytes(pg_cfg), "SMALLANGLE\r\n0.1\r\n\r\n");
  EXPECT_FALSE(FileExists(gds_cfg));
  EXPECT_TRUE(FileExists(other.File("pg.cfg")));
  // At exit a gds.cfg the user wrote over Tabrun's stays.
  test_support::WriteBytes(other.File("gds.cfg"), "MAX_LAYER\r\n8\r\n\r\n");
  CleanUpOnClose(job_);
  EXPECT_EQ(ReadBytes(other.File("gds.cfg")), "MAX_LAYER\r\n8\r\n\r\n");
  // One that holds what Tabrun wrote goes.
  ASSERT_TRUE(SaveJobSettings(job_));
  CleanUpOnClose(job_);
  EXPECT_FALSE(FileExists(other.File("gds.cfg")));
}

// The settings store of the test's own: XDG_CONFIG_HOME names a directory of the test for
// as long as it lives.
class ScopedSettingsStore {
 public:
  ScopedSettingsStore() {
    if (const char* old = getenv("XDG_CONFIG_HOME")) old_ = old;
    setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
    opened_ = profile.Open("Tabrun");
  }
  ~ScopedSettingsStore() {
    old_ ? setenv("XDG_CONFIG_HOME", old_->c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
  }
  bool ok() const { return dir_.ok() && opened_; }
  CAppProfile profile;

 private:
  TempDir dir_{"tabrun_guard_store"};
  std::optional<std::string> old_;
  bool opened_ = false;
};

// A job of the sample layout in the working directory of the fixture, as a new session
// starts it: the record of the copies written read from the store.
TabrunJob NextSession(const TabrunJob& before, const CAppProfile& profile) {
  TabrunJob next;
  next.working_dir = before.working_dir;
  next.gds_path = before.gds_path;
  next.scanned = true;
  next.scan.gds_unit = "UM";
  LoadCopiesWritten(next, profile);
  return next;
}

TEST_F(SettingsGuardTest, ACopyTheUserEditsBetweenSessionsIsKeptByTheNextOne) {
  ScopedSettingsStore store;
  ASSERT_TRUE(store.ok());
  // The first session writes the copies and, at exit, removes gds.cfg and stores the record.
  ASSERT_FALSE(Choose(job_.cfg_path));
  const std::string pg_cfg = dir_.File("pg.cfg");
  CleanUpOnClose(job_);
  ASSERT_EQ(SaveCopiesWritten(job_, store.profile), 1);
  // The user sets a value of pg.cfg in an editor: the file keeps the shape Tabrun writes.
  std::string edited = ReadBytes(pg_cfg);
  ASSERT_EQ(edited.rfind("SMALLANGLE\r\n0.500000\r\n", 0), 0u) << edited;
  edited.replace(12, 8, "0.100000");
  test_support::WriteBytes(pg_cfg, edited);
  // The next session knows that this is not what it wrote: it keeps the file and says so.
  TabrunJob second = NextSession(job_, store.profile);
  notifier_.shown.clear();
  bool failed = true;
  SelectCfgFile(&second, job_.cfg_path, CAppProfile(), &failed);
  EXPECT_FALSE(failed) << LastMessage();
  EXPECT_EQ(ReadBytes(dir_.File("pg.cfg.kept")), edited);
  EXPECT_EQ(LastMessage(), KeptText({{pg_cfg, dir_.File("pg.cfg.kept")}}));
  EXPECT_EQ(ReadBytes(pg_cfg), FormatPgSettings(second));
  // A copy left as Tabrun wrote it is replaced by the session after without a word.
  ASSERT_EQ(SaveCopiesWritten(second, store.profile), 1);
  TabrunJob third = NextSession(second, store.profile);
  notifier_.shown.clear();
  SelectCfgFile(&third, dir_.File("third.cfg"), CAppProfile(), &failed);
  EXPECT_FALSE(failed) << LastMessage();
  EXPECT_TRUE(notifier_.shown.empty()) << LastMessage();
  EXPECT_FALSE(FileExists(dir_.File("pg.cfg.kept2")));
  EXPECT_FALSE(FileExists(dir_.File("gds.cfg.kept")));
}

TEST_F(SettingsGuardTest, TheStoredRecordHoldsTheNewestCopiesThatAreStillThere) {
  ScopedSettingsStore store;
  ASSERT_TRUE(store.ok());
  // More copies than the store keeps, the oldest first; then one that is gone since.
  std::vector<std::string> paths;
  for (int i = 0; i <= kMaxStoredCopies + 1; ++i) {
    paths.push_back(dir_.Write("pg" + std::to_string(i) + ".cfg", "copy " + std::to_string(i)));
    RecordCopyWritten(job_, paths.back(), "copy " + std::to_string(i));
  }
  RecordCopyWritten(job_, dir_.File("gone.cfg"), "gone");
  ASSERT_EQ(SaveCopiesWritten(job_, store.profile), 1);
  TabrunJob next;
  LoadCopiesWritten(next, store.profile);
  ASSERT_EQ(next.copies_written.size(), static_cast<size_t>(kMaxStoredCopies));
  EXPECT_EQ(next.copies_written.front().first, paths[2]);
  EXPECT_EQ(next.copies_written.back().first, paths.back());
  // Each stands for the bytes written: a copy as written is Tabrun's, another is kept.
  std::vector<KeptCopy> kept;
  std::string error;
  const auto never_shape = [](std::string_view) { return false; };
  EXPECT_EQ(KeepForeignCopy(next, paths.back(), "new", never_shape, &kept, &error), 0);
  EXPECT_TRUE(kept.empty());
  test_support::WriteBytes(paths[2], "copy 3");
  EXPECT_EQ(KeepForeignCopy(next, paths[2], "new", never_shape, &kept, &error), 0) << error;
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ReadBytes(kept[0].second), "copy 3");

  // A shorter record leaves no value of the longer one behind, and a value that is no
  // record is passed over.
  TabrunJob one;
  RecordCopyWritten(one, paths.back(), "copy 33");
  ASSERT_EQ(SaveCopiesWritten(one, store.profile), 1);
  for (const char* value :
       {"", "12 /tmp/pg.cfg", "12:0123456789abcdeX /tmp/pg.cfg", ":0123456789abcdef /tmp/pg.cfg",
        "12:0123456789abcdef", "12:0123456789abcdef0 /tmp/pg.cfg"}) {
    SCOPED_TRACE(value);
    ASSERT_EQ(store.profile.WriteString("SettingsCopy2", value), 1);
    TabrunJob back;
    LoadCopiesWritten(back, store.profile);
    ASSERT_EQ(back.copies_written.size(), 1u);
    EXPECT_EQ(back.copies_written[0], one.copies_written[0]);
  }
  ASSERT_EQ(store.profile.WriteString("SettingsCopy2", "12:0123456789abcdef /tmp/pg.cfg"), 1);
  TabrunJob two;
  LoadCopiesWritten(two, store.profile);
  ASSERT_EQ(two.copies_written.size(), 2u);
  EXPECT_EQ(two.copies_written[1].first, "/tmp/pg.cfg");
}

}  // namespace
}  // namespace kavrinth
