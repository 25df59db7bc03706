// The engine job file and the viewer layer table in it: bytes written, stale entries
// cleared, entries kept, and the job file's move to another working directory.
#include "corvane/core/engine_job_file.h"

#include <gtest/gtest.h>

#include "platform/ini.h"
#include "support/viewer_layer_value.h"
#include "testing/temp_dir.h"

namespace kavrinth {
namespace {

using JobFileTest = test_support::TempDirTest;

// Each row pairs a text with its validity and, for valid texts only, the engine layer; the layer
// column of an invalid row is never checked. Worked: "70" gives 70 mod 64 = 6, while "64" and
// "1024" are multiples of 64 and give 0, the engine's lowest free layer.
TEST(LayerTextTest, OnlyDigitsInTheShellsRange) {
  const struct {
    const char* text;
    bool valid;
    int engine_layer;
  } cases[] = {{"1", true, 1},     {"007", true, 7},         {"63", true, 63}, {"64", true, 0},
               {"70", true, 6},    {"1024", true, 0},        {"0", false, 0},  {"1025", false, 1},
               {"12a", false, 12}, {"+5", false, 0},         {" 5", false, 0}, {"", false, 0},
               {"-3", false, 0},   {"99999999999", false, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidLayerText(c.text), c.valid) << '"' << c.text << '"';
    if (c.valid) {
      EXPECT_EQ(EngineLayerOf(c.text), c.engine_layer) << c.text;
    }
  }
  // 258 zeros plus "12" is 260 characters, one over the 259 limit; 257 zeros plus "12" is exactly
  // 259 characters and still reads as 12.
  EXPECT_FALSE(IsValidLayerText(std::string(258, '0') + "12")) << "longer than 259";
  EXPECT_TRUE(IsValidLayerText(std::string(257, '0') + "12"));
}

// The sections of a longer earlier job stay, out of the list, for the files that come back.
TEST_F(JobFileTest, WritesSectionsAndKeepsThoseOfALongerEarlierJob) {
  // The earlier job lists three sections, spells its third "LAYER2" in capitals and holds a viewer
  // table entry, so the test shows that each of these outlives a shorter job byte for byte.
  const std::string job = temp_.Write(
      "a.job",
      "[General]\r\nlayers=layer0,layer1,layer2\r\nFormatType=1\r\n[layer0]\r\nlayer=1,/m/x.em\r\n"
      "[layer1]\r\nlayer=2,/m/y.em\r\n[LAYER2]\r\nlayer=3,/m/z.em\r\n[LAYER_TABLE]\r\n"
      "LAYER_0=ON,255,0,0,Paint \"/m/x.em\"\r\n");
  // A single entry shrinks "layers" to layer0, and layer0 takes "007" as given, leading zeros
  // kept; FormatType, layer1, LAYER2 and LAYER_TABLE stay where they were.
  ASSERT_TRUE(WriteEngineJobFile(job, {{"007", "/m dir/a.em"}}));
  EXPECT_EQ(temp_.Read("a.job"),
            "[General]\r\nlayers=layer0\r\nFormatType=1\r\n[layer0]\r\nlayer=007,/m dir/a.em\r\n"
            "[layer1]\r\nlayer=2,/m/y.em\r\n[LAYER2]\r\nlayer=3,/m/z.em\r\n[LAYER_TABLE]\r\n"
            "LAYER_0=ON,255,0,0,Paint \"/m/x.em\"\r\n");
  // The file of the third place comes back there with its layer.
  IniFile read;
  ASSERT_TRUE(read.Load(job));
  // Index 2 makes the section name "layer2", yet the expected "3" comes from "[LAYER2]", so the
  // test relies on section names matching without regard to case, as the file names do.
  EXPECT_EQ(LayerFromOldJob(read, 2, "z.em"), "3");
  // In a file that did not exist, the layer sections come first in entry order and "General"
  // follows with only its "layers" key.
  ASSERT_TRUE(WriteEngineJobFile(temp_.File("new.job"), {{"1", "/m/a.em"}, {"5", "/m/c.em"}}));
  EXPECT_EQ(temp_.Read("new.job"),
            "[layer0]\r\nlayer=1,/m/a.em\r\n[layer1]\r\nlayer=5,/m/c.em\r\n"
            "[General]\r\nlayers=layer0,layer1\r\n");
  // A directory that does not exist makes the save fail, and the call reports false.
  EXPECT_FALSE(WriteEngineJobFile(temp_.File("missing/dir/x.job"), {{"1", "/m/a.em"}}));
}

// Each index tests one rule: 0 matches "A.EM" to "a.em" without regard to case; 1 names another
// file; 2 holds 2000, above 1024; 3 holds a non-digit layer; 4 has no path after the layer; 5 has
// no section.
TEST_F(JobFileTest, OldJobProposesLayersOnlyForTheSameFileName) {
  IniFile job;
  temp_.Write("a.job",
              "[layer0]\r\nlayer=12,/m/A.EM\r\n[layer1]\r\nlayer=5,/m/other.em\r\n"
              "[layer2]\r\nlayer=2000,/m/c.em\r\n[layer3]\r\nlayer=x,/m/d.em\r\n"
              "[layer4]\r\nlayer=9\r\n");
  ASSERT_TRUE(job.Load(temp_.File("a.job")));
  EXPECT_EQ(LayerFromOldJob(job, 0, "a.em"), "12");
  EXPECT_EQ(LayerFromOldJob(job, 1, "b.em"), std::nullopt);
  EXPECT_EQ(LayerFromOldJob(job, 2, "c.em"), std::nullopt);
  EXPECT_EQ(LayerFromOldJob(job, 3, "d.em"), std::nullopt);
  EXPECT_EQ(LayerFromOldJob(job, 4, "e.em"), std::nullopt);
  EXPECT_EQ(LayerFromOldJob(job, 5, "f.em"), std::nullopt);
}

// Seven names and an input in "/m dir" give the paths "/m dir/f0.em" to "/m dir/f6.em": every name
// is joined to the directory of input_file.
TEST_F(JobFileTest, ViewerTableKeepsUserEntriesAndThoseOfHigherNumber) {
  CorvaneSession session;
  session.input_file = "/m dir/f0.em";
  for (int i = 0; i < 7; ++i) session.input_file_names.push_back("f" + std::to_string(i) + ".em");
  session.options = {kFilesMann3600, kFilesUnitMicron, 1.0};
  const std::string job =
      temp_.Write("f0.job",
                  "[layer0]\r\nlayer=1,/m dir/f0.em\r\n[LAYER_TABLE]\r\nLAYER_0=OFFNOBLANK\r\n"
                  "LAYER_1=OFF,0,0,255,Scratch \"/old path/with "
                  "blank.em\"\r\nLAYER_9=ON,1,2,3,Paint \"/x\"\r\n");
  // "OFFNOBLANK" does not read as a viewer entry, so LAYER_0 is written afresh. LAYER_1 keeps OFF,
  // its colour and Scratch and takes the new path. LAYER_9 stays in place. The new
  // LAYER_2..LAYER_6 follow the existing keys, with LAYER_6 getting LAYER_0's colour again. Mann
  // 3600 and micron come out as FormatType=2 and UnitType=1.
  ASSERT_TRUE(WriteViewerLayerTable(job, session));
  EXPECT_EQ(temp_.Read("f0.job"),
            "[layer0]\r\nlayer=1,/m dir/f0.em\r\n[LAYER_TABLE]\r\n"
            "LAYER_0=ON,255,0,0,Paint \"/m dir/f0.em\"\r\n"
            "LAYER_1=OFF,0,0,255,Scratch \"/m dir/f1.em\"\r\n"
            "LAYER_9=ON,1,2,3,Paint \"/x\"\r\n"
            "LAYER_2=ON,255,255,0,Paint \"/m dir/f2.em\"\r\n"
            "LAYER_3=ON,0,0,255,Paint \"/m dir/f3.em\"\r\n"
            "LAYER_4=ON,255,0,255,Paint \"/m dir/f4.em\"\r\n"
            "LAYER_5=ON,0,255,255,Paint \"/m dir/f5.em\"\r\n"
            "LAYER_6=ON,255,0,0,Paint \"/m dir/f6.em\"\r\n"
            "[General]\r\nFormatType=2\r\nUnitType=1\r\n");
}

// After a restart the input file is known again but no file is selected: the viewer job's
// table stays whole and only the format and unit are written.
TEST_F(JobFileTest, ViewerTableWithoutSelectedFilesKeepsEveryEntry) {
  // No input_file_names means no LAYER_ entry is written, so the table stays as it was, byte for
  // byte.
  CorvaneSession session;
  session.input_file = "/m/a.em";
  session.options = {kFilesMann3000, kFilesUnitMil, 1.0};
  const std::string table =
      "[LAYER_TABLE]\r\nLAYER_0=OFF,0,0,255,Scratch \"/m/a.em\"\r\n"
      "LAYER_1=ON,10,20,30,Paint \"/m/b.em\"\r\n";
  const std::string job = temp_.Write("a.job", table + "[General]\r\nFormatType=0\r\n");
  ASSERT_TRUE(WriteViewerLayerTable(job, session));
  // Only General changes: FormatType 0 becomes 1 for Mann 3000, and UnitType=0 for mil is added
  // after it.
  EXPECT_EQ(temp_.Read("a.job"), table + "[General]\r\nFormatType=1\r\nUnitType=0\r\n");
}

// A 400-character directory checks that the kept entry's path is replaced whole, with nothing cut
// from its end.
TEST_F(JobFileTest, ViewerTableOfALongPathIsReadWhole) {
  CorvaneSession session;
  const std::string directory = "/" + std::string(400, 'd');
  session.input_file = directory + "/a.em";
  session.input_file_names = {"a.em"};
  const std::string job = temp_.Write(
      "a.job", "[LAYER_TABLE]\r\nLAYER_0=OFF,1,2,3,Scratch \"" + directory + "/old.em\"\r\n");
  ASSERT_TRUE(WriteViewerLayerTable(job, session));
  EXPECT_EQ(temp_.Read("a.job"), "[LAYER_TABLE]\r\nLAYER_0=OFF,1,2,3,Scratch \"" + directory +
                                     "/a.em\"\r\n[General]\r\nFormatType=0\r\nUnitType=0\r\n");
}

// An old entry keeps its look only when it reads as the viewer reads it; any other is
// written afresh, so the viewer never skips it or takes another word as the path. Paths
// of any length stay whole.
TEST_F(JobFileTest, ViewerTableEntriesReadBackAsTheViewerReadsThem) {
  // The path is built to hold blanks and commas, the separators an entry's fields use, and to be
  // at least 1000 characters long.
  CorvaneSession session;
  std::string directory;
  while (directory.size() < 1000) directory += "/a directory, of some depth";
  session.input_file = directory + "/a.em";
  session.input_file_names = {"a.em"};
  struct Case {
    const char* old;
    int32_t shown;
    uint32_t colour;
    // Blanks or commas between fields both count as a readable entry: r,g,b 1,2,3 read back as
    // colour 0x030201. A value with too few fields, a bare word or a stray word is written afresh,
    // shown, with colour 0x0000FF (the "ON,255,0,0" of fresh entries) and Paint.
    int32_t fill_mode;
  } cases[] = {
      {"OFF,1,2,3,Scratch \"/old.em\"", 0, 0x030201, kViewerFillScratch},
      {"OFF 1 2 3 Negative \"/old.em\"", 0, 0x030201, kViewerFillNegative},
      {"OFF,1,2 \"/old.em\"", 1, 0x0000FF, kViewerFillPaint},
      {"OFFNOBLANK", 1, 0x0000FF, kViewerFillPaint},
      {"garbage \"/old.em\"", 1, 0x0000FF, kViewerFillPaint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.old);
    const std::string job =
        temp_.Write("a.job", std::string("[LAYER_TABLE]\r\nLAYER_0=") + c.old + "\r\n");
    ASSERT_TRUE(WriteViewerLayerTable(job, session));
    // The entry is read back through the profile reader and the viewer value parser, so the check
    // is on what the viewer sees, not on the bytes.
    const std::optional<ViewerLayerValue> value =
        ParseViewerLayerValue(ReadProfileString(job, "LAYER_TABLE", "LAYER_0", "", 4096));
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->path, session.input_file);
    EXPECT_EQ(value->shown, c.shown);
    EXPECT_EQ(value->colour, c.colour);
    EXPECT_EQ(value->fill_mode, c.fill_mode);
  }
}

// A path with a double quote would read back cut at the quote: the table is not written.
TEST_F(JobFileTest, ViewerTableRefusesAPathItCannotHold) {
  CorvaneSession session;
  session.input_file = "/m/say \"hi\".em";
  session.input_file_names = {"say \"hi\".em"};
  const std::string bytes = "[LAYER_TABLE]\r\nLAYER_0=ON,1,2,3,Paint \"/m/old.em\"\r\n";
  const std::string job = temp_.Write("a.job", bytes);
  // A path holding a double quote makes the call return false before any write, and the old bytes
  // are still there afterwards.
  EXPECT_FALSE(WriteViewerLayerTable(job, session));
  EXPECT_EQ(temp_.Read("a.job"), bytes);
}

TEST_F(JobFileTest, MovingTheJobKeepsItWhenTheCopyFails) {
  const std::string bytes = "[General]\r\nlayers=layer0\r\n";
  const std::string old_job = temp_.Write("old/a.job", bytes);
  // The copy into a directory that does not exist fails, and the call returns nonzero.
  EXPECT_NE(MoveJobFile(old_job, temp_.File("no such dir/a.job")), 0);
  EXPECT_EQ(temp_.Read("old/a.job"), bytes) << "the old job file must survive";
  // A file already at the new name is replaced, and "keep" stays beside it in the new directory.
  temp_.Write("new/a.job", "older");
  temp_.Write("new/keep", "");
  ASSERT_EQ(MoveJobFile(old_job, temp_.File("new/a.job")), 0);
  EXPECT_EQ(temp_.Read("new/a.job"), bytes);
  EXPECT_FALSE(std::filesystem::exists(old_job));
  const std::string empty = temp_.Write("old/e.job", "");
  // A zero-byte copy counts as complete, so the empty old file is removed and the new one exists.
  EXPECT_EQ(MoveJobFile(empty, temp_.File("new/e.job")), 0) << "an empty job moves too";
  EXPECT_TRUE(std::filesystem::exists(temp_.File("new/e.job")));
}

}  // namespace
}  // namespace kavrinth
