// The plot commands with the real plot library: a loaded job plotted to a PDF whose page
// size, orientation and drawn shapes are read back with poppler's tools; scale and origin
// on a custom paper; a missing library or entry; the Plot Window dialog's OK.
#include "viewer/plot/plot_commands.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>

#include "companions/plendo/plendo_api.h"
#include "support/notifier.h"
#include "viewer/model/job_loading.h"
#include "viewer/model/layer_table.h"
#include "viewer/plot/tests/plot_test_support.h"

namespace kavrinth {
namespace {

// The colour given to each shown layer here; Page::IsRed is what finds it again in the rendered
// pages.
constexpr uint32_t kRed = 0x0000FF;

// The text a command prints, run under a time limit.
std::string Output(const std::string& command) {
  std::string text;
  // The command runs under "timeout 60", so a hung tool ends the test's wait; pclose closes the
  // pipe however the function returns, and a failed popen gives empty text.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(("timeout 60 " + command).c_str(), "r"), pclose);
  if (!pipe) return text;
  std::array<char, 512> buffer;
  while (fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) text += buffer.data();
  return text;
}

// A page rendered by pdftoppm at 72 dots per inch: one pixel per point.
struct Page {
  int width = 0;
  int height = 0;
  // Three bytes a pixel, rows from the top of the page down, as a P6 image stores them.
  std::vector<uint8_t> rgb;
  std::array<int, 3> At(double x, double y) const {
    const int px = static_cast<int>(x), py = static_cast<int>(y);
    // A point off the page gives -1 in every channel, so both IsRed and IsWhite are false there
    // rather than reading past rgb.
    if (px < 0 || py < 0 || px >= width || py >= height) return {-1, -1, -1};
    // Row-major index: pixel (2, 1) on a 792-wide page starts at 3 * (792 + 2) = 2382.
    const size_t i = 3 * (static_cast<size_t>(py) * width + px);
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
  bool IsRed(double x, double y) const {
    const auto c = At(x, y);
    // Loose thresholds, so anti-aliased pixels near an edge can still count; the checks below stay
    // a few points away from edges.
    return c[0] > 200 && c[1] < 60 && c[2] < 60;
  }
  bool IsWhite(double x, double y) const {
    const auto c = At(x, y);
    return c[0] > 240 && c[1] > 240 && c[2] > 240;
  }
};

Page Render(const std::string& pdf, const std::string& stem) {
  // With -singlefile pdftoppm writes the first page as stem.ppm, which is read back below.
  Output("pdftoppm -r 72 -singlefile '" + pdf + "' '" + stem + "'");
  Page page;
  std::ifstream in(stem + ".ppm", std::ios::binary);
  std::string magic;
  int depth = 0;
  in >> magic >> page.width >> page.height >> depth;
  // Skips the single blank after the maximum value, where the binary pixels begin.
  in.get();
  // Anything but an 8-bit binary P6 image gives an empty page, so the width assertions that follow
  // fail.
  if (magic != "P6" || depth != 255) return {};
  page.rgb.resize(3 * static_cast<size_t>(page.width) * page.height);
  in.read(reinterpret_cast<char*>(page.rgb.data()), static_cast<std::streamsize>(page.rgb.size()));
  return page;
}

class PlotCommandsTest : public ViewerModelTest {
 protected:
  void SetUp() override {
    ViewerModelTest::SetUp();
    const char* configured = getenv("KAVRINTH_PROGRAM_DIR");
    // The library directory comes from the environment when set, else the build's; it is written
    // back because the plot commands find their libraries through it.
    program_dir_ = configured != nullptr && *configured ? configured : KAVRINTH_BIN_DIR;
    setenv("KAVRINTH_PROGRAM_DIR", program_dir_.c_str(), 1);
    PlotWindowStore() = {};
    // Settings read in one plot stay for the next (an unreadable value leaves its setting as it
    // was), so each test starts from the initial ones.
    CurrentPlotSettings() = {};
    PlotConfigPath() = PathOf("settings/plot.cfg");
    host_.temp_dir = dir_;
    services_.display.scale_divisor = 1;
    services_.display.database_units_per_user_unit = 1;
    // One database unit per user unit and 1e-6 metres a user unit: a database unit is a
    // micrometre.
    services_.display.metres_per_user_unit = 1e-6;
  }
  void TearDown() override {
    // Restored because some tests point the variable at other directories.
    setenv("KAVRINTH_PROGRAM_DIR", program_dir_.c_str(), 1);
    ViewerModelTest::TearDown();
  }

  void Config(const std::string& values) {
    std::filesystem::create_directories(PathOf("settings"));
    // Rewrites the whole file in the "plendo" section, so keys from an earlier call are gone;
    // PLOTFILE always sends the PDF to out.pdf.
    std::ofstream(PlotConfigPath()) << "[plendo]\nPLOTFILE=" << PathOf("out.pdf") << "\n" << values;
  }

  // The boxes of the boundaries of a library.
  static std::vector<GdxRect> Boxes(GdxHandle handle) {
    std::vector<GdxRect> boxes;
    for (GdxEntryCursor c(GdxLibraryFromHandle(handle)); c.Valid(); c.Next()) {
      if (c.Type() != kGdxBoundary) continue;
      const GdxWord* d = c.Data();
      // The low 16 bits of the entry's first word give where its points start; the high 16 bits of
      // the second give how many there are.
      const GdxWord* p = d + (d[0] & 0xFFFF);
      // Starts inverted, so the first point sets every side of the box.
      GdxRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
      for (int32_t i = 0; i < ((d[1] >> 16) & 0xFFFF); ++i) {
        box = {std::min(box.min_x, p[2 * i]), std::min(box.min_y, p[2 * i + 1]),
               std::max(box.max_x, p[2 * i]), std::max(box.max_y, p[2 * i + 1])};
      }
      boxes.push_back(box);
    }
    return boxes;
  }

  std::string PlotDataFilesLeft() {
    std::string names;
    // Plot data files carry this prefix in the temp directory; an empty result means each was
    // removed.
    for (const std::string& name : FilesStartingWith(dir_, "vexil-plot-")) names += name + " ";
    return names;
  }

  std::string program_dir_;
  TestPlotHost host_;
  ScriptedNotifier notifier_;
  // Declared after notifier_, so it is built after and destroyed before the notifier it refers to.
  ScopedNotifier scoped_notifier_{&notifier_};
};

TEST_F(PlotCommandsTest, LoadedJobPlotsToAPdfPageTurnedToTheWindow) {
  ImportSettings() = {0, true, 2};
  ViewLayerEntry& layer = LayerTable()[0];
  layer.path = Write("job.em", "<X200Y300W100V100U0SX1800Y700W200V100U0SZ");
  layer.shown = 1;
  layer.colour = kRed;
  layer.fill_mode = kFillPaint;
  ASSERT_EQ(LoadJobFiles(nullptr), 0);
  const std::vector<GdxRect> boxes = Boxes(layer.library);
  ASSERT_EQ(boxes.size(), 2u);
  // Assumes the boundaries come in load order, the first lower-left and the second upper-right.
  const GdxRect all{boxes[0].min_x, boxes[0].min_y, boxes[1].max_x, boxes[1].max_y};
  // A tenth of the width on every side keeps the shapes clear of the page edge.
  const int32_t margin = (all.max_x - all.min_x) / 10;
  host_.display.view_window = {all.min_x - margin, all.min_y - margin, all.max_x + margin,
                               all.max_y + margin};
  // PGSCALE=0 is refused as a scale (below 1e-7), so no scale is given and ROTATE=auto turns the
  // page: letter 8.5 x 11 with 0.5 margins prints 7.5 x 10, and for a wide window dx / 7.5 > dx /
  // 10 picks rotate 1, landscape.
  Config(
      "PGSIZE=A\nPGUNIT=INCH\nROTATE=auto\nPGSCALE=0\nPLTYPE=PDF 8:colour\n"
      "LEFT=0.5\nRIGHT=0.5\nTOP=0.5\nBOTTOM=0.5\n");

  ASSERT_EQ(PlotScreen(&host_), 0);
  EXPECT_TRUE(notifier_.shown.empty()) << notifier_.shown[0].text;
  EXPECT_EQ(PlotDataFilesLeft(), "");
  EXPECT_EQ(host_.statuses, (std::vector<std::string>{"Generating plot data...", ""}));
  EXPECT_EQ(host_.query_mode_ended, 1);
  const std::string info = Output("pdfinfo '" + PathOf("out.pdf") + "'");
  EXPECT_NE(info.find("792 x 612 pts"), std::string::npos)
      << "a wide window turns the letter page:\n"
      << info;

  const Page page = Render(PathOf("out.pdf"), PathOf("page"));
  ASSERT_EQ(page.width, 792);
  ASSERT_EQ(page.height, 612);
  // The window fitted into the printable area (36 pt margins), centred.
  const GdxRect& w = host_.display.view_window;
  const double dx = w.max_x - w.min_x, dy = w.max_y - w.min_y;
  // Landscape letter less 36-point margins leaves 720 x 540 points; the smaller ratio fits both
  // sides.
  const double s = std::min(720.0 / dx, 540.0 / dy);
  // Half the spare room on each side centres the plot; the bottom edge is 612 - 36 = 576 in image
  // rows.
  const double left = 36 + (720 - dx * s) / 2, bottom = 576 - (540 - dy * s) / 2;
  const auto x = [&](double world) { return left + (world - w.min_x) * s; };
  // Image rows grow downward, so world y is subtracted from the bottom row.
  const auto y = [&](double world) { return bottom - (world - w.min_y) * s; };
  for (const GdxRect& b : boxes) {
    EXPECT_TRUE(page.IsRed(x((b.min_x + b.max_x) / 2.0), y((b.min_y + b.max_y) / 2.0)));
    // A few points in from a corner, away from the anti-aliased edge.
    EXPECT_TRUE(page.IsRed(x(b.min_x) + 2, y(b.min_y) - 2)) << "inside its lower-left corner";
    EXPECT_TRUE(page.IsWhite(x(b.min_x) - 3, y(b.min_y) + 3)) << "outside its lower-left corner";
    EXPECT_TRUE(page.IsWhite(x(b.max_x) + 3, y(b.max_y) - 3)) << "outside its upper-right corner";
  }
  // Only the flashes are drawn, not the box spanning both.
  EXPECT_TRUE(page.IsWhite(x((all.min_x + all.max_x) / 2.0), y(all.max_y)));
  // (10, 10) lies inside the 36-point margin.
  EXPECT_TRUE(page.IsWhite(10, 10)) << "the margin";

  // A Plot Window box around the second flash alone: it fills the page, the first is gone.
  const GdxRect& second = boxes[1];
  Config("PGSIZE=A\nROTATE=auto\nPGSCALE=0\nPLTYPE=PDF 8:colour\n");
  // The 200 x 100 flash in a 400 x 120 window: 1.8 points a unit, the flash from x = 216 to
  // 576 and from y = 216 to 396, the window from y = 198 to 414.
  ASSERT_EQ(second.max_x - second.min_x, 200);
  ASSERT_EQ(second.max_y - second.min_y, 100);
  // The corners are given upper-right first; the call is expected to order them itself.
  ASSERT_EQ(PlotWindowAndScreen(&host_, {second.max_x + 100, second.max_y + 10, second.min_x - 100,
                                         second.min_y - 10}),
            0);
  const Page boxed = Render(PathOf("out.pdf"), PathOf("boxed"));
  ASSERT_EQ(boxed.width, 792) << "wider than tall: landscape";
  // The page centre (396, 306) is the flash's centre.
  EXPECT_TRUE(boxed.IsRed(396, 306));
  // Three points inside opposite corners of the flash at 216..576 by 216..396.
  EXPECT_TRUE(boxed.IsRed(219, 219));
  EXPECT_TRUE(boxed.IsRed(573, 393));
  EXPECT_TRUE(boxed.IsWhite(212, 306)) << "left of the flash";
  EXPECT_TRUE(boxed.IsWhite(580, 306)) << "right of the flash";
  // y = 211 lies between the window's top at 198 and the flash's at 216.
  EXPECT_TRUE(boxed.IsWhite(396, 211)) << "above the flash";
  EXPECT_EQ(PlotDataFilesLeft(), "");
}

TEST_F(PlotCommandsTest, ScaleAndOriginOnCustomPaper) {
  // 1 database unit = 1 micrometre; a 10 mm square at (0, 0).
  BeginTestLibrary();
  AddBoundary(1, Square(0, 0, 10000));
  ViewLayerEntry& layer = LayerTable()[0];
  layer.path = "square";
  layer.shown = 1;
  layer.colour = kRed;
  layer.library = EndTestLibrary();
  host_.display.view_window = {0, 0, 100000, 50000};
  // "Z 200,100": the first character is the code, the text from index 2 to the comma the width and
  // after it the height; PGSCALE=1 gives a scale, so ORIGIN is read and ROTATE=0 is kept.
  Config(
      "PGSIZE=Z 200,100\nPGUNIT=MM\nROTATE=0\nPGSCALE=1\nORIGIN=10,20\nPLTYPE=PDF 8:c\n"
      "LEFT=10\nRIGHT=10\nTOP=10\nBOTTOM=10\n");
  ASSERT_EQ(PlotScreen(&host_), 0);
  EXPECT_TRUE(notifier_.shown.empty());
  const std::string info = Output("pdfinfo '" + PathOf("out.pdf") + "'");
  // 200 x 100 mm in whole points.
  EXPECT_NE(info.find("567 x 283 pts"), std::string::npos) << info;
  const Page page = Render(PathOf("out.pdf"), PathOf("scaled"));
  ASSERT_EQ(page.width, 567);
  const double mm = 72 / 25.4;
  // The window's corner at the margin plus the origin: 20 mm from the left, 30 mm up.
  EXPECT_TRUE(page.IsRed(25 * mm, page.height - 35 * mm));
  // Half a millimetre inside the corners; the white checks below lie a millimetre outside.
  EXPECT_TRUE(page.IsRed(20.5 * mm, page.height - 30.5 * mm));
  EXPECT_TRUE(page.IsRed(29.5 * mm, page.height - 39.5 * mm));
  EXPECT_TRUE(page.IsWhite(19 * mm, page.height - 35 * mm));
  EXPECT_TRUE(page.IsWhite(31 * mm, page.height - 35 * mm));
  EXPECT_TRUE(page.IsWhite(25 * mm, page.height - 41 * mm));

  // Margins that leave no room: the plot library refuses, and neither the plot data nor
  // the library's own file is left behind.
  std::filesystem::remove(PathOf("out.pdf"));
  // 150 + 60 mm of margin on 200 mm paper leaves no printable width.
  Config("PGSIZE=Z 200,100\nPGUNIT=MM\nLEFT=150\nRIGHT=60\n");
  EXPECT_NE(PlotScreen(&host_), 0);
  EXPECT_FALSE(std::filesystem::exists(PathOf("out.pdf")));
  EXPECT_EQ(PlotDataFilesLeft(), "");
}

TEST_F(PlotCommandsTest, MissingLibraryOrEntryLeavesNoPlotDataFile) {
  BeginTestLibrary();
  AddBoundary(1, Square(0, 0, 100));
  LayerTable()[0] = {};
  LayerTable()[0].path = "square";
  LayerTable()[0].shown = 1;
  LayerTable()[0].library = EndTestLibrary();
  host_.display.view_window = {0, 0, 1000, 1000};
  Config("");
  std::filesystem::create_directories(PathOf("empty"));
  // An empty directory, so the plot library cannot be loaded at all.
  setenv("KAVRINTH_PROGRAM_DIR", PathOf("empty").c_str(), 1);
  EXPECT_NE(PlotScreen(&host_), 0);
  const std::string missing = PathOf("empty") + "/libplendo.so";
  ASSERT_EQ(notifier_.shown.size(), 2u);
  EXPECT_EQ(notifier_.shown[0].text, "Error occurred in loading library '" + missing + "'.");
  // The same failure comes twice, the second text prefixed with "(2)".
  EXPECT_EQ(notifier_.shown[1].text, "(2)Error occurred in loading library '" + missing + "'.");
  EXPECT_EQ(PlotDataFilesLeft(), "");
  EXPECT_EQ(PlotSetup(&host_), 1);
  // Page Setup reports the other library it needs, also missing here.
  EXPECT_EQ(PageSetup(&host_), 1);
  EXPECT_EQ(notifier_.shown.back().text,
            "(2)Error occurred in loading library '" + PathOf("empty") + "/liborvisk.so'.");

  notifier_.shown.clear();
  // The stub library loads and its value entries work, but an entry the plot needs is missing.
  setenv("KAVRINTH_PROGRAM_DIR", PLOT_STUB_DIR, 1);
  EXPECT_NE(PlotScreen(&host_), 0);
  const std::string stub = std::string(PLOT_STUB_DIR) + "/libplendo.so";
  ASSERT_EQ(notifier_.shown.size(), 1u) << "the value entries are there";
  EXPECT_EQ(notifier_.shown[0].text,
            "(2)Error occurred in loading function in library '" + stub + "'.");
  EXPECT_EQ(PlotDataFilesLeft(), "");
  EXPECT_FALSE(std::filesystem::exists(PathOf("out.pdf")));
  EXPECT_EQ(PlotSetup(&host_), 1);
  EXPECT_EQ(notifier_.shown.back().text,
            "(2)Error occurred in loading function in library '" + stub + "'.");
}

TEST_F(PlotCommandsTest, ConfigurationThatCannotBeWrittenIsReportedAndThePlotDataWritten) {
  Write("file", "not a directory");
  // A regular file stands where the configuration's directory should be, so no value can be
  // written there.
  const std::string config = PathOf("file/plot.cfg");
  host_.display.view_window = {0, 0, 100, 100};
  EXPECT_EQ(GeneratePlotData(&host_, &config, PathOf("plot.gds")), kPlotDataWritten);
  ASSERT_EQ(notifier_.shown.size(), 1u);
  // The failed "Transparency" write is reported once, yet the plot data is still written.
  EXPECT_EQ(notifier_.shown[0].text, "Cfg write error -- Cannot plot in opaque mode.");
  EXPECT_TRUE(std::filesystem::exists(PathOf("plot.gds")));
}

// After a plot with its own weights, values the plot file cannot hold take the values Plot
// Setup shows for them (not the last plot's), and every value kept out is named in one box.
TEST_F(PlotCommandsTest, ValuesKeptOutAreTheOnesPlotSetupShowsAndAreNamedInOneBox) {
  host_.display.view_window = {0, 0, 100, 100};
  // Values that fit, so the next plot would keep them if later values were simply refused.
  Config("LNWEIGHT=0.0099 0.0011\nDPI=600\n");
  ASSERT_EQ(GeneratePlotData(&host_, &PlotConfigPath(), PathOf("plot.gds")), kPlotDataWritten);
  ASSERT_TRUE(notifier_.shown.empty());
  EXPECT_EQ(CurrentPlotSettings().line_weight, 0.0099);
  // inf and nan are no number the file can hold, 1e-30 is below the smallest real it keeps, and
  // 70000 passes the 16-bit limit of 32767.
  Config("LNWEIGHT=inf 1e-30\nDPI=70000\nLEFT=nan\n");
  ASSERT_EQ(GeneratePlotData(&host_, &PlotConfigPath(), PathOf("plot.gds")), kPlotDataWritten);
  // The initial 0.006, not the 0.0099 of the plot before.
  EXPECT_EQ(CurrentPlotSettings().line_weight, 0.006);
  EXPECT_EQ(CurrentPlotSettings().fill_line_weight, 0.003);
  EXPECT_EQ(CurrentPlotSettings().dpi, 300);
  ASSERT_EQ(notifier_.shown.size(), 1u);
  // The four warnings arrive joined by newlines in a single message.
  EXPECT_EQ(notifier_.shown[0].text,
            "The plot value LNWEIGHT=inf cannot be held in the plot file; the plot is made with "
            "0.006.\n"
            "The plot value LNWEIGHT=1e-30 cannot be held in the plot file; the plot is made with "
            "0.003.\n"
            "The plot resolution DPI=70000 is outside 1 to 32767; the plot is made at 300 DPI.\n"
            "The plot value LEFT=nan cannot be held in the plot file; the plot is made with 0.5.");
  // A resolution with a fraction is cut to whole dots per inch, and that is said.
  notifier_.shown.clear();
  Config("DPI=300.7\n");
  ASSERT_EQ(GeneratePlotData(&host_, &PlotConfigPath(), PathOf("plot.gds")), kPlotDataWritten);
  // strtoll stops at the point, so 300.7 is read as 300.
  EXPECT_EQ(CurrentPlotSettings().dpi, 300);
  ASSERT_EQ(notifier_.shown.size(), 1u);
  EXPECT_EQ(notifier_.shown[0].text,
            "The plot resolution DPI=300.7 is not a whole number; the plot is made at 300 DPI.");
}

TEST_F(PlotCommandsTest, CancelledSaveStopsThePlot) {
  // With this save answer the plot stops before any status line or end of query mode.
  host_.save_answer = 2;
  EXPECT_NE(PlotScreen(&host_), 0);
  EXPECT_EQ(host_.query_mode_ended, 0);
  EXPECT_TRUE(host_.statuses.empty());
  EXPECT_EQ(PlotDataFilesLeft(), "");
}

TEST_F(PlotCommandsTest, PlotWindowDialogEntries) {
  // 1000 database units a user unit: "1.5,2" is 1500, 2000.
  services_.display.database_units_per_user_unit = 1000;
  struct Case {
    const char* min;
    const char* max;
    bool closes;
    const char* message;
  };
  const Case cases[] = {
      {"1.5,2", "3,-4.25", true, nullptr},
      {"1.5 2", "3,4", false, "Extents entered are not in the correct format"},
      {"1,2", "3 4", false, "Extents entered are not in the correct format"},
      {"3e6,0", "1,1", false, "Extents entered are outside the coordinate range"},
      {"1,2", "1,5", true, nullptr},  // zero width: nothing stored, nothing plotted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.min) + " / " + c.max);
    notifier_.shown.clear();
    EXPECT_EQ(PlotWindowCoordsAccept(c.min, c.max), c.closes);
    ASSERT_EQ(notifier_.shown.size(), c.message ? 1u : 0u);
    if (c.message) {
      EXPECT_EQ(notifier_.shown[0].text, c.message);
    }
  }
  // Only the first case stores a window; the zero-width one closes without one.
  ASSERT_EQ(services_.plotted.size(), 1u);
  EXPECT_EQ(services_.plotted[0], (GdxRect{1500, -4250, 3000, 2000}));
}

TEST_F(PlotCommandsTest, PlotLibraryEntriesDirectly) {
  void* library = dlopen((program_dir_ + "/libplendo.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  // The library's entries are found by these ordinal names.
  const auto get = reinterpret_cast<PlotGetValueEntry>(dlsym(library, "plendo_ordinal_4"));
  const auto set = reinterpret_cast<PlotSetValueEntry>(dlsym(library, "plendo_ordinal_5"));
  const auto plot = reinterpret_cast<PlotEntry>(dlsym(library, "plendo_ordinal_3"));
  ASSERT_TRUE(get && set && plot);
  const std::string config = PathOf("new/plot.cfg");
  // The first write gives a new file the default values as well.
  ASSERT_EQ(set("plendo", "PLOTFILE", config.c_str(), PathOf("direct.pdf").c_str()), 1);
  std::array<char, 6> small{};
  ASSERT_EQ(get(nullptr, "PLTYPE", config.c_str(), small.data(), small.size()), 1);
  // A 6-character buffer holds five characters and the terminator, so the value is cut and still
  // returns 1.
  EXPECT_STREQ(small.data(), "PDF 8") << "cut to the buffer";
  EXPECT_EQ(get("plendo", "NOSUCHKEY", config.c_str(), small.data(), small.size()), 0);
  // A damaged plot data file plots nothing and says so.
  const std::string bad = Write("bad.gds", std::string("\x00\x06\x00\x02\x00\x05\x00\x08", 8));
  // A non-zero result reports that nothing was plotted, and no PDF appears.
  EXPECT_NE(plot(nullptr, config.c_str(), bad.c_str(), PathOf("second").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(PathOf("direct.pdf")));
  dlclose(library);
}

}  // namespace
}  // namespace kavrinth
