// The viewer's reports: directives, rows and blocks as the templates say, checked formats,
// failures, and the templates the viewer ships.
#include "viewer/model/reports.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/notifier.h"
#include "viewer/model/pg_scan.h"
#include "viewer/model/tests/viewer_test_support.h"
#include "viewer/model/wf2_format.h"

namespace kavrinth {
namespace {

// The report's lines without their CR LF; a line end other than CR LF fails the test.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
    // Scanning stops at the first missing CR LF, so any text after the last CR LF is dropped from
    // the result once the failure is recorded.
    if (end == std::string::npos) break;
    // A bare LF inside a CR LF line also fails, so a template line end that was copied unconverted
    // is caught here.
    EXPECT_EQ(text.substr(start, end - start).find('\n'), std::string::npos);
    lines.push_back(text.substr(start, end - start));
    // Skips both characters of the CR LF before looking for the next line.
    start = end + 2;
  }
  return lines;
}

// Stores value most significant byte first at offset through offset + 3; for example, 512 at
// offset 12 gives bytes 00 00 02 00. There is no bounds check, so offset must be at most 124.
void BigEndian(std::array<uint8_t, 128>* header, int offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*header)[offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Points KAVRINTH_PROGRAM_DIR at the test directory, so the report functions read the templates
// each test writes with Write instead of shipped ones.
class ReportsTest : public ViewerModelTest {
 protected:
  void SetUp() override {
    ViewerModelTest::SetUp();
    setenv("KAVRINTH_PROGRAM_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    // Unset before the base teardown so that the next test starts with no program directory left
    // over.
    unsetenv("KAVRINTH_PROGRAM_DIR");
    ViewerModelTest::TearDown();
  }

  // Fills entry n with fixed extents that the expected lines trace: first_count 2 prints as "rect
  // 2". The centre is (35 + 115) / 2 = 75 and (195 + 205) / 2 = 200, shown at 10 units per user
  // unit as 7.5 and 20.0. The widths 10 and 300 print as 1.0 and 30.0.
  void Entry(int n, const std::string& path) {
    ViewLayerEntry& e = LayerTable()[n];
    e.path = path;
    e.shown = 1;
    e.first_count = 2;
    e.second_count = 1;
    e.min_x = 35;
    e.max_x = 115;
    e.min_y = 195;
    e.max_y = 205;
    e.smallest_width = 10;
    e.largest_width = 300;
  }
};

// ReportDateValues yields month, day, year, hour, minute, second and half of day. tm_mon 0 prints
// as 1, and tm_year 124 as 2024. Hour 0 stays 0 am, 12 is 12 pm and 13 becomes 1 pm.
TEST(ReportDateTest, HoursPrintOnATwelveHourClockWithNoonAs12AndMidnightAs0) {
  struct Case {
    int hour;
    int64_t printed;
    const char* half;
  } cases[] = {{0, 0, "am"},   {1, 1, "am"},  {11, 11, "am"},
               {12, 12, "pm"}, {13, 1, "pm"}, {23, 11, "pm"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hour);
    std::tm time{};
    time.tm_year = 124;
    time.tm_mon = 0;
    time.tm_mday = 9;
    time.tm_hour = c.hour;
    time.tm_min = 5;
    time.tm_sec = 7;
    EXPECT_EQ(ReportDateValues(time),
              (std::vector<ReportArg>{int64_t{1}, int64_t{9}, int64_t{2024}, c.printed, int64_t{5},
                                      int64_t{7}, std::string(c.half)}));
  }
}

TEST_F(ReportsTest, ThePgReportFollowsItsTemplate) {
  // Lines that are not a known "#n:" directive, such as "#x:" and "#5 has no colon", are copied as
  // they stand. "#0" text is printed without formatting and "#99" prints nothing. Directives 6 to
  // 20 repeat once for each shown entry.
  Write("noltrpt.t_t",
        "Header line\n"
        "#x: not a directive\r\n"
        "#5 has no colon\n"
        "\n"
        "#0:literal %d kept\n"
        "#1:%02d/%02d/%04d %d:%02d:%02d %s\n"
        "#2:Job %s\n#3:Format %s\n#4:Unit %s\n#5:Set %s\n"
        "#6:%s%-*s|\n"
        "#7:rect %d\n"
        "#8:round %s\n"
        "#9:centre %*.*f %*.*f\n"
        "#12:as it stands %d\n"
        "#14:width %*.*f %*.*f\n"
        "#17:\n"
        "#20:\n"
        "#99:ignored\n"
        "tail");
  // A 58-character path fits the column; the 59-character path is cut to "..." followed by its
  // last 55 characters.
  const std::string path58(58, 'p');
  const std::string path59 = "/" + std::string(3, 'x') + std::string(55, 'q');
  Entry(0, path58);
  Entry(3, path59);
  JobState().job_path = "/jobs/a.job";
  JobState().code_set_name = "EBCDIC";
  // pg_format and unit_code choose the names printed on the Format and Unit lines.
  ImportSettings().pg_format = 1;
  ImportSettings().unit_code = 2;
  SetViewerUnitDigits(2);  // 9 digits, 1 decimal, 10 units per user unit
  const std::string report = PathOf("out.rpt");
  ASSERT_EQ(WriteReport(report), 0);
  const std::vector<std::string> lines = Lines(ReadAll(report));
  // The 25 lines are five copied lines, the date, four job lines, two entry blocks of seven lines,
  // and "tail".
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
            (std::vector<std::string>{"Header line", "#x: not a directive", "#5 has no colon", "",
                                      "literal %d kept"}));
  // The date is the current time, so only its shape is checked.
  EXPECT_TRUE(testing::internal::RE::PartialMatch(
      lines[5], testing::internal::RE("^../../.... [0-9]+:..:.. [ap]m$")))
      << lines[5];
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.end()),
            (std::vector<std::string>{
                "Job /jobs/a.job", "Format Mann 3000", "Unit UM", "Set EBCDIC",
                // Entry 0: a 58-character path as it is.
                path58 + "|", "rect 2", "round %s", "centre          7.5         20.0",
                "as it stands %d", "width          1.0         30.0", "",
                // Entry 3: 59 characters become "..." and the last 55.
                "..." + std::string(55, 'q') + "|", "rect 2", "round %s",
                "centre          7.5         20.0", "as it stands %d",
                "width          1.0         30.0", "", "tail"}));
}

// Every failure returns 1. Without a template neither a report nor a template file is created. A
// report in a missing directory fails, and so do the job and merge reports, whose templates are
// not written here.
TEST_F(ReportsTest, AReportThatCannotBeMadeIsOne) {
  const std::string report = PathOf("out.rpt");
  EXPECT_EQ(WriteReport(report), 1) << "no template";
  EXPECT_FALSE(std::filesystem::exists(report));
  EXPECT_FALSE(std::filesystem::exists(PathOf("noltrpt.t_t"))) << "no template is made either";
  Write("noltrpt.t_t", "text\n");
  EXPECT_EQ(WriteReport(PathOf("missing/out.rpt")), 1);
  EXPECT_EQ(WriteJobReport(report), 1);
  EXPECT_EQ(WriteMergeReport(report, {}, {}), 1);
}

TEST_F(ReportsTest, AFailedWriteRemovesTheReport) {
  std::string text;
  // 200 lines of more than 70 characters exceed the 1000-byte file size limit set below.
  for (int i = 0; i < 200; ++i) text += "#0:" + std::string(70, 'r') + "\n";
  Write("noltrpt.t_t", text);
  const std::string report = PathOf("out.rpt");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 1000;
  // SIGXFSZ is ignored so that passing the limit makes the write fail rather than ending the test
  // process.
  auto previous = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int result = WriteReport(report);
  // The limit and signal are restored before any expectation, so gtest's own output is not cut
  // short.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(std::filesystem::exists(report));
}

TEST_F(ReportsTest, TheWf2JobReportPrintsHeaderWordsAndEntryBlocks) {
  Write("lumrarpt.t_t",
        "#1:%s\n#2:job %s\n#3:unit %.2f\n#4:frame %d x %d\n#5:frames %d\n#6:strips %d\n"
        "#7:pattern %d x %d\n#8:glass %.2f x %.2f\n#9:motion %s\n"
        "#10:%s%s|%s|%.2f|%.2f|%d|%.3f\n"
        "#11:====\n#12:file %s\n#16:grid %.2f\n#21:%s\n#22:name [%s]\n#23:strips %d\n#29:w120 %d\n"
        "end\n");
  std::array<uint8_t, 128>& last = JobState().wf2_header;
  BigEndian(&last, 12, 512);
  BigEndian(&last, 16, 256);
  BigEndian(&last, 20, 508);
  BigEndian(&last, 24, 254);
  BigEndian(&last, 28, 1);
  BigEndian(&last, 96, 3);
  BigEndian(&last, 100, 4);
  BigEndian(&last, 104, 768);
  BigEndian(&last, 108, 512);
  JobState().job_path = "/j.job";
  // 0.0125 printed with "%.2f" gives "unit 0.01".
  services_.display.user_units_per_database_unit = 0.0125;

  std::array<uint8_t, 128> header{};
  // The entry's own header supplies grid 0.25 from the float at 8, motion 0, strips 7 at 96 and
  // w120 2 at 120.
  BigEndian(&header, 8, std::bit_cast<uint32_t>(0.25f));
  BigEndian(&header, 28, 0);
  BigEndian(&header, 96, 7);
  BigEndian(&header, 120, 2);
  // The newline inside the name prints as a space: "Merge of x and y".
  std::memcpy(header.data() + 32, "Merge of x\nand y", 16);
  const std::string wf2 =
      Write("a_rather_long_name.wf2", std::string(header.begin(), header.end()));
  // This row shows OFF for shown 0, offsets 150 and -25 as 1.50 and -0.25, and size 16512 as
  // 16.512. The long path is cut to "..." and its last 16 characters.
  ViewLayerEntry& entry = LayerTable()[0];
  entry.path = wf2;
  entry.shown = 0;
  entry.x_offset = 150;
  entry.y_offset = -25;
  entry.first_count = 9;
  entry.file_size = 16512;
  LayerTable()[2].path = Write("short.wf2", "");  // too short for a header: zeros
  LayerTable()[2].shown = 1;

  const std::string report = PathOf("wf2.rpt");
  ASSERT_EQ(WriteJobReport(report), 0);
  const std::vector<std::string> lines = Lines(ReadAll(report));
  // Entry 1 has no path and gives neither a row nor a block, so only entries 0 and 2 appear. The
  // first line, from "#1:%s", is skipped by the comparison.
  ASSERT_EQ(lines.size(), 26u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            (std::vector<std::string>{"job /j.job",
                                      "unit 0.01",
                                      "frame 512 x 256",
                                      "frames 4",
                                      "strips 3",
                                      "pattern 1536 x 1024",
                                      "glass 20.00 x 10.00",
                                      "motion Serpentine",
                                      "...er_long_name.wf2|OFF|1.50|-0.25|9|16.512",
                                      "short.wf2|ON|0.00|0.00|0|0.000",
                                      "====",
                                      "file " + wf2,
                                      "grid 0.25",
                                      "0 = Unidirectional Mode",
                                      "name [Merge of x and y]",
                                      "strips 7",
                                      "w120 2",
                                      "====",
                                      "file " + LayerTable()[2].path,
                                      "grid 0.00",
                                      "0 = Unidirectional Mode",
                                      "name []",
                                      "strips 0",
                                      "w120 0",
                                      "end"}))
      << ReadAll(report);
}

TEST_F(ReportsTest, TheMergeReportListsEachOutputWithItsInputs) {
  Write("lumrarpt.m_m",
        "#1:%d\n#2:outputs %d\n#3:--\n#4:out %s\n#5:size %ld\n#6:inputs %d\n#7:..\n#8:\n"
        "#9:%s %s\n#10:  %ld bytes\n#0:not in a merge report\n#3:unit %.2f\nend\n");
  LayerTable()[2].path = Write("merged.wf2", std::string(1234, 'm'));
  const std::string a = Write("a.wf2", std::string(10, 'a'));
  const std::string b = Write("b.wf2", std::string(20, 'b'));
  const std::string report = PathOf("merge.rpt");
  const std::vector<int> outputs = {2};
  // Output entry 2 is paired with the input list {a, b}. Each input is numbered "1)", "2)", and
  // each size is the file's byte count.
  ASSERT_EQ(WriteMergeReport(report, outputs, {{a, b}}), 0);
  const std::vector<std::string> lines = Lines(ReadAll(report));
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            (std::vector<std::string>{"outputs 1", "--", "out " + LayerTable()[2].path, "size 1234",
                                      "inputs 2", "..", "", "1) " + a, "  10 bytes", "2) " + b,
                                      "  20 bytes", "end"}));
}

TEST_F(ReportsTest, TheShippedTemplatesMakeReports) {
  // Uses the templates shipped with the viewer rather than test-written ones.
  setenv("KAVRINTH_PROGRAM_DIR", VEXIL_TEMPLATE_DIR, 1);
  ScriptedNotifier notifier;
  // Notifications raised while scanning or reporting go to the scripted notifier for the rest of
  // the test.
  ScopedNotifier scoped(&notifier);
  ImportSettings().pg_format = 0;
  ImportSettings().metric = true;
  ImportSettings().unit_code = 2;
  LayerTable()[0].path = Write("a.em", "<X100Y200W30V10U0SX50SZ");
  // ScanPgFile returns kGdxNoHandle on failure, which would leave nothing to report.
  LayerTable()[0].library = ScanPgFile(nullptr, LayerTable()[0].path, 0);
  ASSERT_NE(LayerTable()[0].library, kGdxNoHandle);
  JobState().job_path = "/jobs/a.job";
  const std::string report = PathOf("pg.rpt");
  ASSERT_EQ(WriteReport(report), 0);
  const std::string text = ReadAll(report);
  // Code set is not set in this test and prints as ASCII; pg_format 0 prints as ElectroMask.
  for (const std::string& expected :
       {std::string("Job file:    /jobs/a.job\r\n"), std::string("PG format:   ElectroMask\r\n"),
        std::string("Units:       UM\r\n"), std::string("Code set:    ASCII\r\n"),
        "File: " + LayerTable()[0].path, std::string("Rectangular flashes:  2\r\n"),
        std::string("Round flashes:        0\r\n"),
        std::string("Centre       X          7.5   Y         20.0\r\n"),
        std::string("Maximum      X         11.5   Y         20.5\r\n"),
        std::string("Flash width           3.0           3.0\r\n"),
        std::string("End of report.\r\n")}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  EXPECT_EQ(WriteJobReport(PathOf("wf2.rpt")), 0);
  EXPECT_NE(ReadAll(PathOf("wf2.rpt")).find("Number of Strips:"), std::string::npos);
  const std::vector<int> outputs = {0};
  // The merge report lists entry 0 as the one output, with its own file as the only input.
  EXPECT_EQ(WriteMergeReport(PathOf("merge.rpt"), outputs, {{LayerTable()[0].path}}), 0);
  EXPECT_NE(ReadAll(PathOf("merge.rpt")).find("Merged outputs: 1"), std::string::npos);
}

// The WF2 job report names the header's fields as the viewer's label table names them,
// each with its value; a row that takes one value prints the value alone.
TEST_F(ReportsTest, TheWf2ReportNamesTheHeaderFieldsByTheLabelTable) {
  setenv("KAVRINTH_PROGRAM_DIR", VEXIL_TEMPLATE_DIR, 1);
  std::array<uint8_t, 128> header{};
  BigEndian(&header, 8, std::bit_cast<uint32_t>(0.5f));
  // Offsets 12 to 28 and 96 to 100 hold frame, glass, motion, strip and frame words; offset 8
  // holds the float 0.5.
  const std::pair<int, uint32_t> words[] = {{12, 512}, {16, 256}, {20, 508}, {24, 254},
                                            {28, 1},   {96, 3},   {100, 4}};
  for (const auto& [offset, value] : words) BigEndian(&header, offset, value);
  LayerTable()[0].path = Write("p.wf2", std::string(header.begin(), header.end()));
  ASSERT_EQ(WriteJobReport(PathOf("wf2.rpt")), 0);
  const std::string text = ReadAll(PathOf("wf2.rpt"));
  const std::pair<int, std::string> shown[] = {
      {8, "0.50"}, {12, "512"}, {16, "256"}, {20, "508"}, {24, "254"}, {28, "1 = Serpentine Mode"},
      {96, "3"},   {100, "4"}};
  // The check requires one expected value for each label in kWf2HeaderLabels, so a new label
  // cannot go untested.
  ASSERT_EQ(std::size(shown), kWf2HeaderLabels.size());
  for (const auto& [offset, value] : shown) {
    ASSERT_NE(Wf2HeaderLabelAt(offset), nullptr) << offset;
    std::string line = std::string(Wf2HeaderLabelAt(offset)) + ":";
    // Each label with its colon is padded to 26 columns before the value.
    line.resize(26, ' ');
    EXPECT_NE(text.find("\r\n" + line + value + "\r\n"), std::string::npos) << line << "\n" << text;
  }
  // The name field has no label, yet the report still prints a "Name:" row, here with an empty
  // value.
  EXPECT_EQ(Wf2HeaderLabelAt(kWf2Name), nullptr);
  EXPECT_NE(text.find("\r\nName:                     \r\n"), std::string::npos) << text;
  // The summary at the top (of the last scanned WF2 file, none here) names the same fields
  // the same way.
  for (const char* summary : {"\r\nFrame Width x Height:        0 x 0\r\n",
                              "\r\nNumber of Frames/Strips:     0\r\n",
                              "\r\nNumber of Strips:            0\r\n",
                              "\r\nGlass Width x Height (inch): 0.00 x 0.00\r\n",
                              "\r\nMotion:                      Unidirectional\r\n"}) {
    EXPECT_NE(text.find(summary), std::string::npos) << summary << text;
  }
  // Templates of one value per row print the values alone, the names being their own.
  Write("lumrarpt.t_t", "#11:==\n#16:%.2f\n#17:W %d\n#21:[%s]\n#24:%s=%d\n#29:w120 %d\n");
  // Switching back to the test directory makes the report read the template just written.
  setenv("KAVRINTH_PROGRAM_DIR", dir_.c_str(), 1);
  ASSERT_EQ(WriteJobReport(PathOf("own.rpt")), 0);
  EXPECT_EQ(Lines(ReadAll(PathOf("own.rpt"))),
            (std::vector<std::string>{"==", "0.50", "W 512", "[1 = Serpentine Mode]",
                                      "Number of Frames/Strips:=4", "w120 0"}));
}

}  // namespace
}  // namespace kavrinth
