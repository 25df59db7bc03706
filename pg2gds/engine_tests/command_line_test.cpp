// The engine's command line: options, units, the job copy and the log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_test_support.h"
#include "pg2gds/engine_command_line.h"
#include "support/paths.h"

namespace kavrinth {
namespace {

// Each test runs in a directory that starts with job.job, which holds one [General] section with
// CRLF line ends; the refusal test expects this to be the only file left, so it is the baseline
// for the directory checks.
class CommandLineTest : public EngineDirTest {
 protected:
  void SetUp() override {
    EngineDirTest::SetUp();
    // Later tests compare job copies to this text byte for byte, so the CRLF line ends matter.
    WriteFile("job.job", "[General]\r\nlayers=layer0\r\n");
  }
  // Parses "program" followed by the words; removes the job copy afterwards unless kept.
  int Parse(EngineRun& run, std::vector<std::string> words, bool keep_copy = false) {
    // ParseEngineCommandLine expects the program's name as the first word, as in argv, so the word
    // lists in the tests hold only the options.
    words.insert(words.begin(), "corv");
    const int result = ParseEngineCommandLine(run, words);
    // The copy is removed by default so that directory checks see only files the test made; tests
    // that read job_copy_path afterwards pass keep_copy and call RemoveJobCopy themselves.
    if (!keep_copy) RemoveJobCopy(run);
    return result;
  }
};

TEST_F(CommandLineTest, OutputUnitAndOptions) {
  // result is the parse result: 0 for success, and 1 when a unit (on corvitex) or a job is
  // missing; output, letter, unit_code and format are read back from the EngineRun.
  struct Case {
    const char* name;
    EngineBuild build;
    std::vector<std::string> words;
    int result;
    std::string output;
    char letter;
    int32_t unit_code;
    int32_t format;
  };
  const EngineBuild vitex = EngineBuild::kCorvitex;
  const EngineBuild vaxen = EngineBuild::kCorvaxen;
  // The cases show that -o: adds ".gds" and -O: keeps the name as given. An upper-case name gets
  // ".GDS", and backslashes become slashes. Where the result is 1, the output name stays without
  // the extension. Corvaxen defaults to letter 'x', code -1 and format 1, and its -u:M gives code
  // 4 where corvitex gives 2. -3600 gives format 2 and code 5 wherever it stands, and a later
  // -3000 returns to format 1 and code 1.
  const Case cases[] = {
      {"english", vitex, {"@job.job", "-o:out", "-u:E"}, 0, "out.gds", 'E', 1, 0},
      {"capital O keeps .dat", vitex, {"@job.job", "-O:o.dat", "-u:m"}, 0, "o.dat", 'M', 2, 0},
      {"corvitex needs -u:", vitex, {"@job.job", "-o:out"}, 1, "out", 0, -1, 0},
      {"corvaxen takes x", vaxen, {"@job.job", "-o:out"}, 0, "out.gds", 'x', -1, 1},
      {"corvaxen metric", vaxen, {"@job.job", "-o:out", "-u:M"}, 0, "out.gds", 'M', 4, 1},
      {"3600 after M", vaxen, {"@job.job", "-o:out", "-u:M", "-3600"}, 0, "out.gds", 'M', 5, 2},
      {"3600 before M", vaxen, {"-3600", "@job.job", "-o:out", "-u:M"}, 0, "out.gds", 'M', 5, 2},
      {"3000", vaxen, {"-3600", "-3000", "@job.job", "-o:o", "-u:E"}, 0, "o.gds", 'E', 1, 1},
      {"upper-case name", vitex, {"@job.job", "-o:OUT", "-u:E"}, 0, "OUT.GDS", 'E', 1, 0},
      {"backslashes", vitex, {"@job.job", "-o:a.b\\out", "-u:E"}, 0, "a.b/out.gds", 'E', 1, 0},
      {"no job", vitex, {"-o:out", "-u:E"}, 1, "out", 'E', 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh EngineRun for each case, so that nothing one case sets carries over to the next.
    EngineRun run(c.build);
    EXPECT_EQ(Parse(run, c.words), c.result);
    EXPECT_EQ(run.output_path, c.output);
    EXPECT_EQ(run.units.letter, c.letter);
    EXPECT_EQ(run.units.unit_code, c.unit_code);
    EXPECT_EQ(run.pg_format, c.format);
  }
}

TEST_F(CommandLineTest, UnitLetters) {
  EngineRun run(EngineBuild::kCorvitex);
  // SelectUnitLetter returns the letter upper-cased and sets the unit name, the database step and
  // the code together: E gives MIL, 0.01 and code 1.
  EXPECT_EQ(SelectUnitLetter(run, 'e'), 'E');
  EXPECT_EQ(run.units.unit_name, "MIL");
  EXPECT_DOUBLE_EQ(run.units.database_step, 0.01);
  // An unknown letter comes back upper-cased but changes no field: the letter stays 'E' from the
  // call before.
  EXPECT_EQ(SelectUnitLetter(run, 'q'), 'Q') << "unknown: upper-cased, nothing changed";
  EXPECT_EQ(run.units.letter, 'E');
  EXPECT_EQ(SelectUnitLetter(run, 'm'), 'M');
  EXPECT_EQ(run.units.unit_name, "UM");
  EXPECT_DOUBLE_EQ(run.units.database_step, 0.001);
  EXPECT_EQ(run.units.unit_code, 2);
  // x is returned in lower case and sets code -1, meaning each file's own unit.
  EXPECT_EQ(SelectUnitLetter(run, 'x'), 'x');
  EXPECT_EQ(run.units.unit_code, -1);

  // A metric code a file named stays when M is chosen again.
  EngineRun mann(EngineBuild::kCorvaxen);
  // This stands for a code that a file has already set; choosing M again must keep 5, not reset it
  // to corvaxen's 4.
  mann.units.unit_code = 5;
  SelectUnitLetter(mann, 'M');
  EXPECT_EQ(mann.units.unit_code, 5);
}

TEST_F(CommandLineTest, ValueOptions) {
  EngineRun run(EngineBuild::kCorvitex);
  // 32 characters is the longest top name accepted; 33 is refused in the test below.
  const std::string longest_name(32, 'N');
  // -TOP is taken in capitals, while the refusal text spells it -top. -p sets flash_as_path, and
  // -S with -s clears both layer_table_in_log and accumulate_extents.
  ASSERT_EQ(Parse(run, {"@job.job", "-o:o", "-u:E", "-TOP", longest_name, "-scale", "2.5", "-p",
                        "-S", "-s", "-limit:1,2.5,-3,4"}),
            0);
  EXPECT_EQ(run.top_name, longest_name);
  EXPECT_DOUBLE_EQ(run.scale, 2.5);
  EXPECT_TRUE(run.flash_as_path);
  EXPECT_FALSE(run.layer_table_in_log);
  EXPECT_FALSE(run.accumulate_extents);
  // The four -limit numbers are stored in the order given, with no sorting: max_x of -3 lies below
  // min_x of 1 and is kept.
  EXPECT_DOUBLE_EQ(run.extents.min_x, 1);
  EXPECT_DOUBLE_EQ(run.extents.min_y, 2.5);
  EXPECT_DOUBLE_EQ(run.extents.max_x, -3);
  EXPECT_DOUBLE_EQ(run.extents.max_y, 4);
}

// A word that no option takes, a value that does not convert, a second job and a word
// after the job are refused before anything is opened or written, and the fault names
// the word.
TEST_F(CommandLineTest, WordsNoOptionTakesAreRefused) {
  struct Case {
    EngineBuild build;
    std::vector<std::string> words;
    std::string fault;
  };
  const EngineBuild vitex = EngineBuild::kCorvitex;
  const EngineBuild vaxen = EngineBuild::kCorvaxen;
  const Case cases[] = {
      {vitex, {"-zz"}, "Found '-zz'; it is no option of corvitex."},
      {vaxen, {"--frobnicate"}, "Found '--frobnicate'; it is no option of corvaxen."},
      {vitex, {"-scal", "0.5"}, "Found '-scal'; it is no option of corvitex."},
      {vaxen, {"-scale", "abc"}, "Found '-scale abc'; the scale must be a number above 0."},
      {vitex, {"-scale", "0"}, "Found '-scale 0'; the scale must be a number above 0."},
      {vitex, {"-scale", "-2"}, "Found '-scale -2'; the scale must be a number above 0."},
      {vitex, {"-scale", "2x"}, "Found '-scale 2x'; the scale must be a number above 0."},
      {vitex, {"-scale"}, "Found '-scale'; the scale must follow it."},
      {vitex, {"-top"}, "Found '-top'; the top structure's name must follow it."},
      {vaxen,
       {"-top", std::string(33, 'N')},
       "Found '-top " + std::string(33, 'N') +
           "'; the structure's name has 33 characters, and at most 32 are taken."},
      {vitex,
       {"-u:Q"},
       "Found '-u:Q'; the unit is -u:E (mils), -u:M (microns) or -u:x (each file's own)."},
      {vitex,
       {"-u:MM"},
       "Found '-u:MM'; the unit is -u:E (mils), -u:M (microns) or -u:x (each file's own)."},
      {vitex,
       {"-u:X"},
       "Found '-u:X'; the unit is -u:E (mils), -u:M (microns) or -u:x (each file's own)."},
      {vitex, {"-oout"}, "Found '-oout'; it is no option of corvitex."},
      {vitex, {"-o:"}, "Found '-o:'; the output file's name is missing."},
      {vitex, {"-pp"}, "Found '-pp'; it is no option of corvitex."},
      {vitex, {"-3600"}, "Found '-3600'; it chooses the Mann machine, which corvaxen reads."},
      {vaxen, {"-3700"}, "Found '-3700'; it is no option of corvaxen."},
      {vitex,
       {"-LIMIT:1,2,3"},
       "Found '-LIMIT:1,2,3'; expected four numbers x1,y1,x2,y2 after -limit:."},
      {vitex,
       {"-limit:1,2,3,4,5"},
       "Found '-limit:1,2,3,4,5'; expected four numbers x1,y1,x2,y2 after -limit:."},
      {vitex, {"@job.job", "@job.job"}, "Found '@job.job'; the job is given once."},
      {vitex, {"-f", "job.job", "@job.job"}, "Found '@job.job'; the job is given once."},
      {vitex, {"@"}, "Found '@'; the job file's name must follow the '@'."},
      {vitex, {"-f"}, "Found '-f'; the job file's name must follow it."},
      {vitex,
       {"out.gds"},
       "Found 'out.gds'; the job is named already; the output is given as -o:<file>."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    EngineRun run(c.build);
    // Every case starts from a valid job, output and unit, so the case's own words are the only
    // fault.
    std::vector<std::string> words = {"@job.job", "-o:o", "-u:E"};
    // When a case names its own job with '@' or -f, the default job is dropped, so a second job
    // comes only from the case itself.
    if (c.words.front().starts_with('@') || c.words.front() == "-f") words.erase(words.begin());
    words.insert(words.end(), c.words.begin(), c.words.end());
    if (c.words == std::vector<std::string>{"@"}) words.insert(words.begin(), "-o:x");
    // Result 2 marks a refused command line, as against 1 for a line with a required part missing.
    EXPECT_EQ(Parse(run, words), 2);
    EXPECT_EQ(run.command_line_fault, c.fault);
    EXPECT_FALSE(run.log) << "no log is opened for a refused command line";
    // Nothing is left in the directory: no log and no job copy.
    EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"job.job"});
  }
}

TEST_F(CommandLineTest, JobCopyIsATemporaryCopyInTheCurrentDirectory) {
  WriteFile("sub/Job.JOB", "[General]\r\nlayers=a,b\r\n");
  EngineRun run(EngineBuild::kCorvitex);
  // The copy is kept so that its place, name and contents can be checked.
  ASSERT_EQ(Parse(run, {"@sub/Job.JOB", "-o:o", "-u:E"}, true), 0);
  EXPECT_EQ(run.job_file, "sub/Job.JOB");
  ASSERT_TRUE(run.job_copy_is_temporary);
  const std::filesystem::path copy(run.job_copy_path);
  EXPECT_EQ(copy.parent_path(), std::filesystem::current_path()) << copy;
  // The temporary name has the length of "!0000000.TMP" and begins with '!'; the other characters
  // are not checked.
  EXPECT_EQ(copy.filename().string().size(), std::string("!0000000.TMP").size());
  EXPECT_EQ(copy.filename().string()[0], '!');
  EXPECT_EQ(ReadFile(run.job_copy_path), "[General]\r\nlayers=a,b\r\n");
  ASSERT_TRUE(run.log);
  // A mixed-case "Job.JOB" gives a lower-case "Job.log", while "CHIP.JOB" below gives "CHIP.LOG".
  EXPECT_EQ(run.log_path, "Job.log") << "named after the job, in the current directory";
  CloseLog(run);
  RemoveJobCopy(run);
  // Closing the log and removing the copy leaves the log, the original job and sub.
  EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"Job.log", "job.job", "sub"}));
}

TEST_F(CommandLineTest, LogNamesFollowTheCapitalsRule) {
  WriteFile("CHIP.JOB", "");
  EngineRun run(EngineBuild::kCorvitex);
  Parse(run, {"@CHIP.JOB", "-o:o", "-u:E"});
  EXPECT_EQ(run.log_path, "CHIP.LOG");
}

// A job named job.log would share its name with its own log, so no log is opened and the job is
// left unchanged.
TEST_F(CommandLineTest, LogNeverReplacesTheJob) {
  const std::string job = JobText({{"1", "a.em"}});
  WriteFile("job.log", job);
  EngineRun run(EngineBuild::kCorvitex);
  ASSERT_EQ(Parse(run, {"@job.log", "-o:o", "-u:E"}, true), 0);
  EXPECT_FALSE(run.log);
  EXPECT_EQ(ReadFile("job.log"), job);
  EXPECT_EQ(ReadFile(run.job_copy_path), job);
  RemoveJobCopy(run);
}

// -f names the job as '@' does, but opens no log.
TEST_F(CommandLineTest, DashFNamesTheJobWithoutALog) {
  EngineRun run(EngineBuild::kCorvitex);
  ASSERT_EQ(Parse(run, {"-f", "job.job", "-o:o", "-u:E"}, true), 0);
  EXPECT_EQ(run.job_file, "job.job");
  EXPECT_FALSE(run.log);
  EXPECT_EQ(ReadFile(run.job_copy_path), "[General]\r\nlayers=layer0\r\n");
  RemoveJobCopy(run);
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"job.job"});
}

// A missing job is not a command-line fault: the parse returns 0, sets job_copy_failed and still
// makes absent.log.
TEST_F(CommandLineTest, MissingJobLeavesNoCopyToRead) {
  EngineRun run(EngineBuild::kCorvitex);
  ASSERT_EQ(Parse(run, {"@absent.job", "-o:o", "-u:E"}, true), 0);
  EXPECT_TRUE(run.job_copy_failed);
  RemoveJobCopy(run);
  CloseLog(run);
  EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"absent.log", "job.job"}));
}

// Words that are not options are written to the copy as CRLF lines in their order, with the
// options between them left out, and no job file is recorded.
TEST_F(CommandLineTest, PlainWordsBecomeLinesOfTheJobCopy) {
  EngineRun run(EngineBuild::kCorvitex);
  ASSERT_EQ(Parse(run, {"[General]", "-o:o", "layers=a", "-u:E"}, true), 0);
  EXPECT_TRUE(run.job_file.empty());
  EXPECT_EQ(ReadFile(run.job_copy_path), "[General]\r\nlayers=a\r\n");
  RemoveJobCopy(run);
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"job.job"});
}

TEST_F(CommandLineTest, WithoutATemporaryTheJobIsReadInPlace) {
  // Temporary names are made in the stored working directory: one that does not exist
  // leaves no room for the copy.
  SetWorkingDirectory(dir_ + "/missing");
  EngineRun run(EngineBuild::kCorvitex);
  const int result = Parse(run, {"@job.job", "-o:o", "-u:E"}, true);
  // The working directory is restored before the ASSERT, since a failed ASSERT returns at once and
  // would leave the missing directory set for later tests.
  SetWorkingDirectory("");
  ASSERT_EQ(result, 0);
  EXPECT_FALSE(run.job_copy_is_temporary);
  // With no temporary copy, the copy path is the job itself, and RemoveJobCopy must leave that
  // file in place.
  EXPECT_EQ(run.job_copy_path, "job.job");
  RemoveJobCopy(run);
  EXPECT_TRUE(std::filesystem::exists("job.job")) << "the job itself is never removed";
}

}  // namespace
}  // namespace kavrinth
