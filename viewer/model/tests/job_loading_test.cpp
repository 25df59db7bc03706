// Loading a job's files into the database, Cancel, and the error-coordinate list.
#include "viewer/model/job_loading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/notifier.h"
#include "viewer/model/tests/viewer_test_support.h"
#include "viewer/model/tests/wf2_test_support.h"
#include "viewer/model/wf2_scan.h"

namespace kavrinth {
namespace {

using Words = std::vector<GdxWord>;

// Progress sink that keeps the file argument of each Open and returns true from every Update. The
// cancel test expects the job to end cancelled after it, so a true Update is taken by the loader
// as the user's Cancel.
class CancellingProgress : public ScanProgress {
 public:
  // Keeps only the file argument, which the cancel test compares with the bare name "one.em" and
  // not the full path that Write returns.
  void Open(std::string_view, std::string_view file, std::string_view, int64_t) override {
    files.emplace_back(file);
  }
  bool Update(int64_t) override { return true; }
  void Close() override {}
  std::vector<std::string> files;
};

class JobLoadingTest : public ViewerModelTest {
 protected:
  // Every test here loads its PG files as format 0 (ElectroMask text), metric, unit code 2. The
  // first test's check of 10 database units per user unit depends on these settings.
  void SetUp() override {
    ViewerModelTest::SetUp();
    ImportSettings().pg_format = 0;
    ImportSettings().metric = true;
    ImportSettings().unit_code = 2;
  }

  // Builds 3000 flash records between the "<" opening mark and the "Z" end-of-data mark. The file
  // is large enough that the scan calls Update before it ends, which the cancel test needs.
  std::string BigFile(const std::string& name) {
    std::string bytes = "<";
    for (int i = 0; i < 3000; ++i) bytes += "X" + std::to_string(i) + "Y5W4V2U0S";
    return Write(name, bytes + "Z");
  }

  // scoped_notifier_ is declared after notifier_, so it is built after the notifier it points to
  // and destroyed before it.
  ScriptedNotifier notifier_;
  ScopedNotifier scoped_notifier_{&notifier_};
};

// Four entries, each a different case: a good file, a missing file, an entry with only a stale
// library and display values, and a file that is not ElectroMask. Only the last one produces a
// message, so a missing file is passed over without a message.
TEST_F(JobLoadingTest, EveryExistingFileGetsALibraryOfItsOwn) {
  ViewLayerTable& table = LayerTable();
  table[0].path = Write("a.em", "<X100Y200W30V10U0SZ");
  table[1].path = PathOf("missing.em");
  GdxBeginLibrary("stale");
  table[2].library = GdxEndLibrary();
  table[2].shown = 1;
  table[2].colour = 0x123456;
  table[3].path = Write("b.em", "not electromask");
  services_.display.grid_spacing_text = "2.5";
  // The call returns 0 even though two entries fail, because one file loaded.
  ASSERT_EQ(LoadJobFiles(nullptr), 0);
  ASSERT_NE(GdxLibraryFromHandle(table[0].library), nullptr);
  EXPECT_EQ(table[0].first_count, 1);
  EXPECT_EQ(table[1].library, kGdxNoHandle);
  EXPECT_EQ(table[2].library, kGdxNoHandle);
  EXPECT_EQ(table[2].shown, 0);
  EXPECT_EQ(table[2].colour, kColorWhite);
  EXPECT_EQ(table[3].library, kGdxNoHandle);
  EXPECT_EQ(notifier_.shown.size(), 1u) << "the file that is not ElectroMask";
  EXPECT_EQ(JobState().loaded, 2);
  EXPECT_FALSE(JobState().load_cancelled);
  // One database unit is a tenth of a user unit: 10 per user unit, grid 2.5 user units.
  EXPECT_EQ(services_.display.database_units_per_user_unit, 10);
  EXPECT_EQ(services_.display.grid_spacing, 25);
  EXPECT_TRUE(services_.empty_display_cleared);
  // Only entry 0's library is left in the database.
  EXPECT_EQ(GdxChainHead(), table[0].library);
  // The stale library of entry 2 has been freed, so the chain holds exactly one library.
  EXPECT_EQ(GdxLibraryFromHandle(table[0].library)->next, kGdxNoHandle);
}

TEST_F(JobLoadingTest, LoadingAgainReplacesTheLibraries) {
  LayerTable()[0].path = Write("a.em", "<X100Y200W30V10U0SZ");
  ASSERT_EQ(LoadJobFiles(nullptr), 0);
  // Gives entry 0, a PG file, a frame block that the second load must release, as the check after
  // it shows.
  LayerTable()[0].frame_block = GdxAllocateBlock(9);
  ASSERT_EQ(LoadJobFiles(nullptr), 0);
  EXPECT_NE(GdxLibraryFromHandle(LayerTable()[0].library), nullptr);
  EXPECT_EQ(LayerTable()[0].frame_block, kGdxNoHandle);
  EXPECT_EQ(GdxLibraryFromHandle(GdxChainHead())->next, kGdxNoHandle) << "one library left";
}

// The return value is -1 when the only entry's file is missing. It is 1 once a file exists but
// cannot be read. The first test shows 0 when at least one file loads.
TEST_F(JobLoadingTest, ResultsSayWhetherAnythingCouldBeLoaded) {
  LayerTable()[0].path = PathOf("missing.em");
  EXPECT_EQ(LoadJobFiles(nullptr), -1);
  LayerTable()[1].path = Write("bad.em", "X");
  EXPECT_EQ(LoadJobFiles(nullptr), 1);
  // The empty display is cleared only when something loads; compare the first test.
  EXPECT_FALSE(services_.empty_display_cleared);
}

TEST_F(JobLoadingTest, CancelStopsTheWholeJob) {
  LayerTable()[0].path = BigFile("one.em");
  LayerTable()[1].path = BigFile("two.em");
  // This value must still be 99 after Cancel, so entries that come after the cancel point keep
  // their report values.
  LayerTable()[1].first_count = 99;
  CancellingProgress progress;
  EXPECT_EQ(LoadJobFiles(&progress), 1);
  EXPECT_TRUE(JobState().load_cancelled);
  // Cancel in the first file ends the job before the second file is opened.
  EXPECT_EQ(progress.files, (std::vector<std::string>{"one.em"}));
  // The first file's half-built library is dropped too, the chain ends empty, and no message is
  // shown.
  EXPECT_EQ(LayerTable()[0].library, kGdxNoHandle);
  EXPECT_EQ(LayerTable()[1].library, kGdxNoHandle);
  EXPECT_EQ(LayerTable()[1].first_count, 99);
  EXPECT_EQ(GdxChainHead(), kGdxNoHandle);
  EXPECT_TRUE(notifier_.shown.empty());
}

// A small WF2 pattern: two strips of two frames, a square in every frame.
std::string Wf2Bytes() {
  // The header asks for two strips of two frames, giving four frames. Each frame gets one closed
  // square of side 10, which is why the next test counts four boundaries.
  const Wf2Header header = testing::SmallHeader(2, 2, false);
  std::vector<testing::Wf2Frame> frames(4);
  for (auto& frame : frames) frame.push_back({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  const std::vector<uint8_t> bytes = testing::BuildWf2(header, frames);
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(JobLoadingTest, Wf2LayersLoadBesidePgLayers) {
  ViewLayerTable& table = LayerTable();
  table[0].path = Write("a.em", "<X100Y200W30V10U0SZ");
  // The upper-case ".WF2" extension loads here, and the lower-case ".wf2" loads in the next test.
  table[1].path = Write("pattern.WF2", Wf2Bytes());
  ASSERT_EQ(LoadJobFiles(nullptr), 0);
  EXPECT_NE(GdxLibraryFromHandle(table[0].library), nullptr);
  const GdxLibrary* wf2 = GdxLibraryFromHandle(table[1].library);
  ASSERT_NE(wf2, nullptr);
  int boundaries = 0;
  for (const StoredElement& e : StoredElements(wf2)) boundaries += e.type == kGdxBoundary;
  EXPECT_EQ(boundaries, 4);
  EXPECT_EQ(table[1].frame_block, kGdxNoHandle);
  EXPECT_EQ(table[1].file_size, static_cast<int64_t>(Wf2Bytes().size()));
  EXPECT_EQ(JobState().loaded, 2);
  EXPECT_TRUE(notifier_.shown.empty());
}

TEST_F(JobLoadingTest, Wf2LayerAboveTheMemoryLimitGetsAFrameIndex) {
  LayerTable()[0].path = Write("big.wf2", Wf2Bytes());
  // A memory limit of 1 forces the frame-index path: no library, and a frame block whose section
  // count equals frame_count.
  services_.memory_limit = 1;
  ASSERT_EQ(LoadJobFiles(nullptr), 0);
  EXPECT_EQ(LayerTable()[0].library, kGdxNoHandle);
  EXPECT_NE(LayerTable()[0].frame_block, kGdxNoHandle);
  EXPECT_GT(LayerTable()[0].frame_count, 0);
  EXPECT_EQ(Wf2FrameIndexSections(LayerTable()[0].frame_block), LayerTable()[0].frame_count);
}

TEST_F(JobLoadingTest, ANewJobKeepsNothingOfTheFilesOfTheJobBefore) {
  // A job of a PG and a WF2 file, then one of the WF2 file alone, then one of the PG file.
  LayerTable()[0].path = Write("a.em", "<X100Y200W30V10U0SZ");
  LayerTable()[1].path = Write("pattern.wf2", Wf2Bytes());
  ASSERT_EQ(LoadJobFiles(nullptr), 0);
  ASSERT_EQ(JobState().code_set_name, "ASCII");
  ASSERT_NE(JobState().wf2_header, (std::array<uint8_t, 128>{}));
  // Clearing entry 0 leaves a job of the WF2 file alone. Entry 0 is given a path again later
  // because the cleared entry keeps no path.
  ClearLayerEntry(&LayerTable()[0]);
  ASSERT_EQ(LoadJobFiles(nullptr), 0);
  EXPECT_EQ(JobState().code_set_name, "") << "no PG file, no code set";
  ClearLayerEntry(&LayerTable()[1]);
  LayerTable()[0].path = PathOf("a.em");
  ASSERT_EQ(LoadJobFiles(nullptr), 0);
  EXPECT_EQ(JobState().wf2_header, (std::array<uint8_t, 128>{})) << "no WF2 file, no header";
}

TEST_F(JobLoadingTest, DamagedWf2LayerIsReportedAndNotLoaded) {
  LayerTable()[0].path = Write("short.wf2", "not a pattern");
  // A damaged WF2 file makes the call return 1, leaves neither a library nor a frame block, and
  // produces one message.
  EXPECT_EQ(LoadJobFiles(nullptr), 1);
  EXPECT_EQ(LayerTable()[0].library, kGdxNoHandle);
  EXPECT_EQ(LayerTable()[0].frame_block, kGdxNoHandle);
  EXPECT_EQ(notifier_.shown.size(), 1u);
}

class ErrorListTest : public JobLoadingTest {
 protected:
  void SetUp() override {
    JobLoadingTest::SetUp();
    ViewerDisplayUnits& display = services_.display;
    // With 1000 database units per user unit, divisor 2 and origin (100, 200), each coordinate
    // maps to value * 1000 / 2 minus half the origin.
    display.user_units_per_database_unit = 0.001;
    display.database_units_per_user_unit = 1000;
    display.scale_divisor = 2;
    display.origin_x = 100;
    display.origin_y = 200;
    JobState().wf2_header[108 + 3] = 50;  // the last WF2 file's half height
  }

  // The layer and the points of each marker list.
  static std::vector<std::pair<int32_t, Words>> Markers(GdxHandle handle) {
    std::vector<std::pair<int32_t, Words>> markers;
    for (const StoredElement& e : StoredElements(GdxLibraryFromHandle(handle))) {
      if (e.type != kGdxMarkerList) continue;
      markers.emplace_back(e.data[1] & 0xFFFF,
                           Words(e.data.begin() + (e.data[0] & 0xFFFF), e.data.end()));
    }
    return markers;
  }
};

TEST_F(ErrorListTest, RunsOfLinesOnOneLayerBecomeMarkerLists) {
  // The file is never written: only the WF2 name in the layer table decides the mirroring.
  LayerTable()[2].path = PathOf("pattern.WF2");  // a WF2 job: y counts down from the top
  services_.error_list_path = Write("errors.txt",
                                    "<3> (1.5, 2)\r\n"
                                    "3 0 0\n"
                                    "\n"
                                    "3 4\n"    // two words: skipped
                                    "a b c\n"  // not numbers: skipped
                                    "5 -1 1\n"
                                    "3 0.001 0\n");
  // Only lines of three numbers count. The "<3> (1.5, 2)" line still gives layer 3, x 1.5, y 2.
  // The lines on layer 3, then 5, then 3 again make three lists, because a change of layer ends a
  // run.
  const GdxHandle handle = LoadErrorList();
  ASSERT_NE(handle, kGdxNoHandle);
  // x: 1.5 user units * 1000 / 2 = 750, minus origin x / 2; y: origin y / 2 + 2 * 50 - 1000.
  EXPECT_EQ(Markers(handle), (std::vector<std::pair<int32_t, Words>>{
                                 {3, {700, -800, -50, 200}}, {5, {-550, -300}}, {3, {-50, 200}}}));
  // Rows keep the numbers as written, tab-separated, without the brackets, parentheses and comma.
  // The last line's 0.001 becomes 0.5 database units before the origin is subtracted and lands on
  // -50, the same as 0.
  EXPECT_EQ(services_.rows,
            (std::vector<std::string>{"3\t1.5\t2", "3\t0\t0", "5\t-1\t1", "3\t0.001\t0"}));
  EXPECT_EQ(services_.clears, 1);
  EXPECT_EQ(services_.loaded_calls, 1);
  const GdxLibrary* library = GdxLibraryFromHandle(handle);
  // The marker library is named after the error file and holds a structure named "ErrCircle".
  EXPECT_EQ(library->name, services_.error_list_path);
  EXPECT_NE(GdxFindStructureByName(GdxLibraryFromHandle(handle), "ErrCircle", 0), nullptr);
}

// In a job of PG files the errors stand where the file says: y is not mirrored (the half
// height a WF2 file scanned before left behind plays no part).
TEST_F(ErrorListTest, InAPgJobErrorsStandWhereTheFileSays) {
  // demo.em is never written; its name alone makes this a PG job. For example 100 gives 100 * 1000
  // / 2 = 50000, then 49950 for x (minus 50) and 49900 for y (minus 100).
  LayerTable()[0].path = PathOf("demo.em");
  services_.error_list_path = Write("errors.txt", "1 100 100\n1 60 60\n1 -2 -4\n");
  const GdxHandle handle = LoadErrorList();
  ASSERT_NE(handle, kGdxNoHandle);
  // x: value * 1000 / 2 minus origin x / 2; y likewise with origin y.
  EXPECT_EQ(Markers(handle), (std::vector<std::pair<int32_t, Words>>{
                                 {1, {49950, 49900, 29950, 29900, -1050, -2100}}}));
}

TEST_F(ErrorListTest, NothingWithoutAnErrorFile) {
  EXPECT_EQ(LoadErrorList(), kGdxNoHandle) << "option off";
  services_.error_list_path = PathOf("missing.txt");
  // A missing file, like an empty one, gives no handle, leaves no library and never clears the
  // rows.
  EXPECT_EQ(LoadErrorList(), kGdxNoHandle);
  services_.error_list_path = Write("empty.txt", "");
  EXPECT_EQ(LoadErrorList(), kGdxNoHandle);
  EXPECT_EQ(GdxChainHead(), kGdxNoHandle);
  EXPECT_EQ(services_.clears, 0);
}

}  // namespace
}  // namespace kavrinth
