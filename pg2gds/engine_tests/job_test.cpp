// The engine job file: the listed PG files, their layers, the progress list and the log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_test_support.h"
#include "pg2gds/engine_job.h"
#include "platform/ini.h"
#include "support/notifier.h"

namespace kavrinth {
namespace {

std::vector<int> Layers(const std::vector<LayerFileEntry>& entries) {
  std::vector<int> layers;
  for (const LayerFileEntry& entry : entries) layers.push_back(entry.layer);
  return layers;
}

std::vector<std::string> Paths(const std::vector<LayerFileEntry>& entries) {
  std::vector<std::string> paths;
  for (const LayerFileEntry& entry : entries) paths.push_back(entry.path);
  return paths;
}

// Each case pairs a layer text with the layer it must give, taken modulo 64: 69 = 64 + 5 gives 5
// and 1024 = 16 * 64 gives 0. A text that is negative or has no leading digits gives 0, and
// "12abc" keeps its leading 12.
TEST(EngineJobLayers, LayerTextModulo64) {
  const std::pair<const char*, int> cases[] = {
      {"5", 5},
      {"69", 5},
      {"64", 0},
      {"128", 0},
      {"1024", 0},
      {"63", 63},
      {"-3", 0},
      {"", 0},
      {"abc", 0},
      {" 7 ", 7},
      {"+9", 9},
      {"12abc", 12},
      {"007", 7},
      // 2^64 + 1: no integer type holds it, its remainder is still exact.
      {"18446744073709551617", 1},
  };
  // SCOPED_TRACE puts the text of a failing case into the failure message, since every case runs
  // through the same EXPECT.
  for (const auto& [text, layer] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(LayerFromText(text), layer);
  }
}

// Entries of layer 0 are free. The used numbers are 2 and 1, so the two free entries get the
// lowest unused numbers, 3 and then 4, in the order of the list: {0,2,0,1} becomes {3,2,4,1}.
TEST(EngineJobLayers, FreeLayersGetTheLowestUnusedNumbers) {
  std::vector<LayerFileEntry> entries(4);
  const int given[] = {0, 2, 0, 1};
  for (size_t i = 0; i < entries.size(); ++i) entries[i].layer = given[i];
  AssignFreeLayerNumbers(entries);
  EXPECT_EQ(Layers(entries), (std::vector<int>{3, 2, 4, 1}));

  // The last two of the 64 entries keep their default layer and are treated as free, as the result
  // shows.
  std::vector<LayerFileEntry> full(64);
  for (int i = 0; i < 62; ++i) full[i].layer = i + 1;
  AssignFreeLayerNumbers(full);
  EXPECT_EQ(full[62].layer, 63);
  EXPECT_EQ(full[63].layer, 63) << "once 1 to 62 are used, the rest share 63";
}

// The JobTest fixture gives every test a temporary directory and a recording progress sink. It
// also gives a scripted notifier that records each message box a run shows instead of showing it.
class JobTest : public EngineDirTest {
 protected:
  // The base SetUp runs first so that the temporary directory is current before anything else. The
  // sink then replaces whatever sink was installed before.
  void SetUp() override {
    EngineDirTest::SetUp();
    previous_sink_ = SetProgressSink(&sink_);
  }
  // The previous sink is put back before the base removes the directory, which reverses the order
  // of SetUp.
  void TearDown() override {
    SetProgressSink(previous_sink_);
    EngineDirTest::TearDown();
  }
  // ASSERT_TRUE in a void helper returns only from the helper; the calling test goes on.
  void OpenLog(EngineRun& run) {
    run.log = OpenTestLog();
    ASSERT_TRUE(run.log);
  }
  // The log is buffered, so test.log holds the whole text only after CloseLog.
  std::string CloseAndReadLog(EngineRun& run) {
    EXPECT_TRUE(CloseLog(run));
    return ReadFile("test.log");
  }

  RecordingProgressSink sink_;
  ProgressSink* previous_sink_ = nullptr;
  // notifier_ is declared before scoped_notifier_, which holds its address. It is therefore built
  // first and destroyed last.
  ScriptedNotifier notifier_;
  ScopedNotifier scoped_notifier_{&notifier_};
};

// Each file is converted once: a section that names a file listed already (the same file
// on the disk, however spelled) is left out, and so is a section without a file; each is
// named in the log and counted. Names that differ only in case are two files here.
TEST_F(JobTest, ListsEachFileOnceAndCountsTheSectionsLeftOut) {
  WriteFile("a.em", "<Z");
  WriteFile("sub/C.em", "<Z");
  WriteFile("case.em", "<Z");
  WriteFile("CASE.EM", "<Z");
  WriteFile("job.job",
            "[General]\r\nlayers=a, b,c,d,e,f,g,h,\r\n"
            "[a]\r\nlayer=5,a.em\r\n"
            "[b]\r\nlayer=6,missing.em\r\n"
            "[c]\r\nlayer=7,sub\\c.EM\r\n"  // stored '\' and another case
            "[d]\r\nlayer=8,A.EM\r\n"       // the first file again, in capitals
            "[e]\r\nlayer=9\r\n"            // no path
            "[f]\r\nlayer=10,case.em\r\n"
            "[g]\r\nlayer=11,CASE.EM\r\n"   // another file, not f's again
            "[h]\r\nlayer=12,sub/../a.em\r\n"  // the first file by another path
            "[unlisted]\r\nlayer=1,a.em\r\n");
  EngineRun run(EngineBuild::kCorvitex);
  OpenLog(run);
  // The [unlisted] section is not named in layers=, so it is never read. The empty name after the
  // trailing comma adds neither an entry nor a warning.
  std::vector<LayerFileEntry> entries = ReadJobLayerList(run, "job.job");
  // Paths stay as the job spells them ('\' included). Only the first spelling of a file is kept,
  // together with its section's layer.
  EXPECT_EQ(Paths(entries),
            (std::vector<std::string>{"a.em", "sub\\c.EM", "case.em", "CASE.EM"}));
  EXPECT_EQ(Layers(entries), (std::vector<int>{5, 7, 10, 11}));
  // The progress list shows only the name after the last separator: "sub\\c.EM" appears as "c.EM".
  EXPECT_EQ(SinkTexts(sink_.lines, ProgressCommand::kListAdd),
            (std::vector<std::string>{"a.em", "c.EM", "case.em", "CASE.EM"}));
  EXPECT_TRUE(notifier_.shown.empty());
  EXPECT_EQ(run.warnings, 4);
  // Each warning starts with a blank line, and the name follows on a line indented by nine spaces.
  // This log holds no layer table, only the warnings.
  EXPECT_EQ(CloseAndReadLog(run),
            "\r\nWarning: PG file left out: The file does not exist.\r\n         'missing.em'\r\n"
            "\r\nWarning: PG file left out: it is the file 'a.em' of an earlier section, "
            "converted once onto that section's layer.\r\n         'A.EM'\r\n"
            "\r\nWarning: Job section left out: it names no layer and PG file.\r\n         [e]\r\n"
            "\r\nWarning: PG file left out: it is the file 'a.em' of an earlier section, "
            "converted once onto that section's layer.\r\n         'sub/../a.em'\r\n");
}

// The job as the shell writes it (through the INI writer, which quotes a value its reader
// would trim): every file is read exactly as named, at any length; one that cannot be read
// is named in the log and counted, never dropped in silence.
TEST_F(JobTest, EveryListedFileIsReadAsNamedOrNamedInTheLog) {
  // deep is 200 + 1 + 200 + 1 + 200 + 3 = 605 characters long. The assertion keeps it above 510.
  const std::string deep =
      std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(200, 'f') + ".em";
  ASSERT_GT(deep.size() + 2, 512u);
  // These names have a trailing blank or tab, or are made only of blanks. They survive only if the
  // INI writer quotes them and the reader keeps them as written.
  const std::vector<std::string> present = {"blank.em ", "tab.em\t", "   ", deep};
  for (const std::string& name : present) WriteFile(name, "<Z");
  WriteFile("folder/inside.em", "<Z");
  // Only "blank.em " with its blank exists, so "blank.em" is missing. "folder/" and "folder" are
  // directories.
  const std::vector<std::string> listed = {"blank.em ", "tab.em\t", "   ",   deep,
                                           "blank.em",  "folder/",  "folder"};
  // Load is expected to succeed although job.job has not been written yet.
  IniFile job;
  ASSERT_TRUE(job.Load("job.job"));
  std::string sections;
  for (size_t i = 0; i < listed.size(); ++i) {
    const std::string section = "layer" + std::to_string(i);
    ASSERT_TRUE(job.Set(section, "layer", std::to_string(i + 1) + "," + listed[i]));
    sections += (i ? "," : "") + section;
  }
  ASSERT_TRUE(job.Set("General", "layers", sections));
  ASSERT_TRUE(job.Save());

  EngineRun run(EngineBuild::kCorvitex);
  run.job_copy_path = "job.job";
  // With the table left out of the log, the log holds exactly the three warnings.
  run.layer_table_in_log = false;
  OpenLog(run);
  ASSERT_EQ(LoadLayerList(run), 0);
  EXPECT_EQ(Paths(run.layers), present);
  EXPECT_EQ(Layers(run.layers), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(run.warnings, 3);
  EXPECT_EQ(CloseAndReadLog(run),
            "\r\nWarning: PG file left out: The file does not exist.\r\n         'blank.em'\r\n"
            "\r\nWarning: PG file left out: It is not a file.\r\n         'folder/'\r\n"
            "\r\nWarning: PG file left out: It is not a file.\r\n         'folder'\r\n");
}

// Worked case: 69 gives 5. "" and 64 (64 mod 64 = 0) are free while 5 and 2 are used, so b gets 1
// and c gets 3. "002" gives 2. The table lists "name  (layer)" first, then a warning for each
// number that changed. No warning appears for b, or for e, whose 2 is unchanged.
TEST_F(JobTest, LoadWritesTheTableAndLogsChangedLayers) {
  for (const char* name : {"a.em", "b.em", "c.em", "d.em", "e.em"}) WriteFile(name, "<Z");
  WriteFile(
      "job.job",
      JobText({{"69", "a.em"}, {"", "b.em"}, {"64", "c.em"}, {"2", "d.em"}, {"002", "e.em"}}));
  EngineRun run(EngineBuild::kCorvitex);
  run.job_copy_path = "job.job";
  OpenLog(run);
  ASSERT_EQ(LoadLayerList(run), 0);
  EXPECT_EQ(Layers(run.layers), (std::vector<int>{5, 1, 3, 2, 2}));
  EXPECT_EQ(CloseAndReadLog(run),
            "\r\nTranslating File(s) to Layer Number...\r\n\r\n"
            "a.em  (5)\r\nb.em  (1)\r\nc.em  (3)\r\nd.em  (2)\r\ne.em  (2)\r\n"
            "\r\nWarning: GDS layer 69 changed to 5.\r\n         a.em\r\n"
            "\r\nWarning: GDS layer 64 changed to 3.\r\n         c.em\r\n");
  EXPECT_EQ(run.warnings, 2);
}

// A layer that the modulo rule or the automatic numbering puts onto the layer of another
// file joins that file's shapes: a counted warning that names the layer and the files.
TEST_F(JobTest, LayersThatLandOnOneLayerAreNamedAndCounted) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::string log;
    int warnings;
  };
  const auto warning = [](const std::string& text, const std::string& path) {
    return "\r\nWarning: " + text + "\r\n         " + path + "\r\n";
  };
  // A number that lands on a layer already used also warns that it joins that layer. The files of
  // the layer are named in job order: 130 mod 64 = 2 joins b.em although a.em comes first. 65 and
  // 129 both land on 1 and each names the other. Layers given equal by the job itself never warn,
  // and 66 lands on the free 2, so it only changes.
  std::vector<Case> cases = {
      {{{"1", "a.em"}, {"65", "b.em"}},
       warning("GDS layer 65 changed to 1.", "b.em") +
           warning("GDS layer 65 joins the shapes of layer 1 from a.em.", "b.em"),
       2},
      {{{"36", "a.em"}, {"100", "b.em"}},
       warning("GDS layer 100 changed to 36.", "b.em") +
           warning("GDS layer 100 joins the shapes of layer 36 from a.em.", "b.em"),
       2},
      {{{"130", "a.em"}, {"2", "b.em"}},
       warning("GDS layer 130 changed to 2.", "a.em") +
           warning("GDS layer 130 joins the shapes of layer 2 from b.em.", "a.em"),
       2},
      {{{"65", "a.em"}, {"129", "b.em"}, {"1", "c.em"}},
       warning("GDS layer 65 changed to 1.", "a.em") +
           warning("GDS layer 65 joins the shapes of layer 1 from b.em, c.em.", "a.em") +
           warning("GDS layer 129 changed to 1.", "b.em") +
           warning("GDS layer 129 joins the shapes of layer 1 from a.em, c.em.", "b.em"),
       4},
      // The job itself gives two files one layer: nothing was changed.
      {{{"1", "a.em"}, {"1", "b.em"}, {"65", "c.em"}},
       warning("GDS layer 65 changed to 1.", "c.em") +
           warning("GDS layer 65 joins the shapes of layer 1 from a.em, b.em.", "c.em"),
       2},
      {{{"1", "a.em"}, {"1", "b.em"}, {"66", "c.em"}},
       warning("GDS layer 66 changed to 2.", "c.em"),
       1},
  };
  // Once 1 to 62 are taken, the files without a layer share 63.
  Case full;
  // Files f1 to f62 take layers 1 to 62. x.em and y.em have no layer, so both share 63 and each
  // names the other. They get no "changed" warning, since no number was given.
  for (int i = 1; i <= 62; ++i) full.files.push_back({std::to_string(i), "f" + std::to_string(i)});
  full.files.push_back({"", "x.em"});
  full.files.push_back({"", "y.em"});
  full.log = warning("The automatic layer joins the shapes of layer 63 from y.em.", "x.em") +
             warning("The automatic layer joins the shapes of layer 63 from x.em.", "y.em");
  full.warnings = 2;
  cases.push_back(full);
  // Every case rewrites job.job in the same directory. Files of earlier cases stay on disk but are
  // not listed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    for (const auto& file : c.files) WriteFile(file.second, "<Z");
    WriteFile("job.job", JobText(c.files));
    EngineRun run(EngineBuild::kCorvitex);
    run.job_copy_path = "job.job";
    run.layer_table_in_log = false;
    OpenLog(run);
    ASSERT_EQ(LoadLayerList(run), 0);
    EXPECT_EQ(CloseAndReadLog(run), c.log);
    EXPECT_EQ(run.warnings, c.warnings);
  }
}

// 70 mod 64 = 6. The warning is logged even though the table is not.
TEST_F(JobTest, DashSLeavesTheTableOutButNotTheWarnings) {
  WriteFile("a.em", "<Z");
  WriteFile("job.job", JobText({{"70", "a.em"}}));
  EngineRun run(EngineBuild::kCorvitex);
  run.job_copy_path = "job.job";
  run.layer_table_in_log = false;
  OpenLog(run);
  ASSERT_EQ(LoadLayerList(run), 0);
  EXPECT_EQ(CloseAndReadLog(run), "\r\nWarning: GDS layer 70 changed to 6.\r\n         a.em\r\n");
  EXPECT_EQ(run.warnings, 1);
}

// A missing job file gives 16. A job whose files are all missing, or that lists no sections, gives
// 15 and an empty list. No log is opened here.
TEST_F(JobTest, LoadFailures) {
  EngineRun run(EngineBuild::kCorvitex);
  run.job_copy_path = "absent.job";
  EXPECT_EQ(LoadLayerList(run), 16);
  WriteFile("job.job", JobText({{"1", "missing.em"}}));
  run.job_copy_path = "job.job";
  EXPECT_EQ(LoadLayerList(run), 15);
  WriteFile("job.job", "[General]\r\n");
  EXPECT_EQ(LoadLayerList(run), 15);
  EXPECT_TRUE(run.layers.empty());
}

TEST_F(JobTest, CorvaxenTakesTheUnitOfTheFirstFileAndRejectsOthers) {
  WriteFile("metric.dwm", "\"T300M\"\r\n$");
  WriteFile("english.dwm", "\"T300E\"\r\n$");
  WriteFile("plain.dwm", "\"no machine line\"\r\n$");
  WriteFile("job.job", JobText({{"1", "metric.dwm"}, {"2", "english.dwm"}, {"3", "plain.dwm"}}));
  EngineRun run(EngineBuild::kCorvaxen);
  // Letter 'x' is the job that takes each file's own unit, as the later message spells it "-u:x".
  SelectUnitLetter(run, 'x');
  run.job_copy_path = "job.job";
  OpenLog(run);
  ASSERT_EQ(LoadLayerList(run), 0);
  EXPECT_EQ(Paths(run.layers), (std::vector<std::string>{"metric.dwm", "plain.dwm"}));
  EXPECT_EQ(run.units.unit_code, 4);
  EXPECT_EQ(run.units.letter, 'M');
  ASSERT_EQ(notifier_.shown.size(), 1u);
  EXPECT_EQ(notifier_.shown[0].text,
            "Unit type mismatch or unknown: english.dwm is in mils, and the job asks for microns.");
  EXPECT_EQ(notifier_.shown[0].icon, MessageIcon::kWarning);
  EXPECT_EQ(run.warnings, 1);
  EXPECT_EQ(CloseAndReadLog(run),
            "\r\nWarning: Unit type mismatch or unknown: the file is in mils, and the job asks "
            "for microns.\r\n         english.dwm\r\n"
            "\r\nTranslating File(s) to Layer Number...\r\n\r\n"
            "metric.dwm  (1)\r\nplain.dwm  (3)\r\n");
}

TEST_F(JobTest, CorvaxenUnitTestCases) {
  WriteFile("english.dwm", "\"T300E\"\r\n$");
  WriteFile("plain.dwm", "\"comment\"\r\n$");
  WriteFile("t360.dwm", "\"T360M\"\r\n$");
  struct Case {
    const char* name;
    const char* file;
    int32_t format;
    int32_t run_code;
    int result;
    int32_t code_after;
    char letter_after;
  };
  // Fields are format, the run's code before the check, the result, then the code and letter after
  // it. A result of 21 keeps the code and letter unchanged. A code of -1 means no unit is known
  // yet. A file that cannot be opened returns 0 and keeps the code.
  const Case cases[] = {
      {"english fixes E", "english.dwm", 1, -1, 0, 1, 'E'},
      {"no unit, none known", "plain.dwm", 1, -1, 21, -1, 'x'},
      {"no unit, one known", "plain.dwm", 1, 4, 0, 4, 'M'},
      {"T360 metric in a 3000 run", "t360.dwm", 1, -1, 0, 5, 'M'},
      {"differs", "english.dwm", 1, 4, 21, 4, 'x'},
      {"a file that cannot be opened is accepted", "absent.dwm", 1, 1, 0, 1, 'x'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRun run(EngineBuild::kCorvaxen);
    SelectUnitLetter(run, 'x');
    run.pg_format = c.format;
    run.units.unit_code = c.run_code;
    EXPECT_EQ(VerifyLayerFileUnits(run, c.file), c.result);
    EXPECT_EQ(run.units.unit_code, c.code_after);
    EXPECT_EQ(run.units.letter, c.letter_after);
    // A warning is counted exactly when the check fails.
    EXPECT_EQ(run.warnings, c.result == 0 ? 0 : 1);
  }
  // Microns of the other machine: the reason names both machines, not the unit alone.
  EngineRun run(EngineBuild::kCorvaxen);
  // The run already holds code 4, the code the first case gives for T300M. The T360M file
  // therefore fails, and the reason names both machines.
  run.pg_format = 1;
  run.units.unit_code = 4;
  std::string why;
  EXPECT_EQ(VerifyLayerFileUnits(run, "t360.dwm", &why), 21);
  EXPECT_EQ(why, "is a Mann 3600 file in microns, and the job asks for Mann 3000 files");
}

// The unit message of each file says why nothing is left: the run fails without a second
// box, with an error line in the log.
TEST_F(JobTest, CorvaxenJobWhoseFilesAllFailListsNothing) {
  WriteFile("plain.dwm", "\"comment\"\r\n$");
  WriteFile("job.job", JobText({{"1", "plain.dwm"}}));
  EngineRun run(EngineBuild::kCorvaxen);
  SelectUnitLetter(run, 'x');
  run.job_copy_path = "job.job";
  // The result is -1, not the 15 of a job whose files are missing. The unit box already says why,
  // so no second box follows.
  EXPECT_EQ(LoadLayerList(run), -1);
  ASSERT_EQ(notifier_.shown.size(), 1u);
  EXPECT_EQ(notifier_.shown[0].text,
            "Unit type mismatch or unknown: plain.dwm names no unit, and the job takes each "
            "file's own (-u:x).");
}

}  // namespace
}  // namespace kavrinth
