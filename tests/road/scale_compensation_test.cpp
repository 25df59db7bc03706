// Scale and Compensation over the whole GDSII -> PG road: the shell's job (its settings
// files written by the shell's own code, its Translate sequence running tabreng and
// ferolt), then corvitex reading the Electromask files back at 1/Scale. Each layer must
// equal the layout merged and sized by the outside reader (KLayout's Region.sized) where
// the output's unit holds the scaled shapes, and elsewhere differ by no more than the
// largest move the converter counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "gdsii/writer.h"
#include "pg2gds/pg_readers.h"
#include "support/buf_file.h"
#include "support/job_file_names.h"
#include "support/run_program.h"
#include "tabrun/core/job_actions.h"
#include "tabrun/core/tests/programs_host.h"
#include "tabrun/core/translate.h"
#include "testing/temp_dir.h"
#include "tests/road/sized_layout_check.h"

namespace kavrinth {
namespace {

using namespace road;
using test_support::ReadBytes;
using test_support::TempDir;

const std::string kBin = KAVRINTH_BIN_DIR;
constexpr const char* kTop = "BIASTOP";

// One layer per shape, in nanometres on a 2 um grid so that Scale 0.5 keeps whole tenths.
struct LayoutShape {
  int layer;
  const char* what;
  std::vector<std::vector<GdsIntPoint>> boundaries;
  bool angled;  // covered by flashes along its edges, within the converter's cover tolerance
};

std::vector<GdsIntPoint> Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

const std::vector<LayoutShape> kShapes = {
    {1, "rectangle", {Box(0, 0, 10000, 6000)}, false},
    {2,
     "L",
     {{{20000, 0},
       {30000, 0},
       {30000, 4000},
       {24000, 4000},
       {24000, 10000},
       {20000, 10000},
       {20000, 0}}},
     false},
    {3, "two abutting rectangles", {Box(40000, 0, 46000, 4000), Box(46000, 0, 52000, 6000)}, false},
    {4,
     "45-degree octagon",
     {{{62000, 0},
       {66000, 0},
       {68000, 2000},
       {68000, 6000},
       {66000, 8000},
       {62000, 8000},
       {60000, 6000},
       {60000, 2000},
       {62000, 0}}},
     true},
    {5,
     "a 0.2 um line that -0.1 removes, beside a rectangle",
     {Box(80000, 0, 80200, 10000), Box(84000, 0, 90000, 10000)},
     false},
};

// A text, stroked by the engine at the font scale divided by Scale.
constexpr int kTextLayer = 6;

void WriteLayout(const std::string& path) {
  GdsWriter w;
  ASSERT_EQ(w.OpenLibrary(path, "UM", 0.001, "", 1.0, false), kGdsOk);
  ASSERT_EQ(w.BeginStructure(kTop), kGdsOk);
  for (const LayoutShape& shape : kShapes) {
    for (const auto& points : shape.boundaries) {
      ASSERT_EQ(w.WriteBoundaryEx(std::span<const GdsIntPoint>(points), shape.layer, 0, 0, 0),
                kGdsOk);
    }
  }
  ASSERT_EQ(w.WriteTextEx(kTextLayer, 0, 0, 0, 0, 0, false, false, int32_t{0}, 10.0, 0.0,
                          GdsIntPoint{0, 20000}, "HE", 0, 0),
            kGdsOk);
  ASSERT_EQ(w.EndStructure(), kGdsOk);
  ASSERT_EQ(w.EndLibrary(), kGdsOk);
}

// The shell's road on a layout: scan, CFG file, top, Configuration (Scale and
// Compensation, microns), Layers (each given layer to L<n>.em), Translate.
// adjust, when given, sets further values of Configuration.
TranslateOutcome RunShellRoadOn(const TempDir& work, const std::string& gds, const std::string& top,
                                const std::vector<int>& layers, double scale, double compensation,
                                double max_dimension = 60.0,
                                const std::function<void(TabrunOptions&)>& adjust = {}) {
  TabrunJob job;
  job.program_dir = kBin;
  test_support::ProgramsHost host;
  host.working_dir = work.path();
  const ProgramRunner runner = [&](const std::string& p, const ProgramArguments& a, int32_t* e,
                                   std::string* r) {
    return RunProgram(nullptr, p, job.working_dir.c_str(), a, e, true, nullptr, r);
  };
  EXPECT_EQ(ScanGdsFile(&job, gds, runner), ScanResult::kScanned);
  bool failed = true;
  SelectCfgFile(&job, job.cfg_path, CAppProfile(), &failed);
  EXPECT_FALSE(failed);
  EXPECT_TRUE(ChooseTopStructure(&job, top));
  job.options.feature_size = 0.5;
  job.options.mask_unit = 0;
  job.options.scale = scale;
  job.options.compensation = compensation;
  job.options.max_dimension = max_dimension;
  if (adjust) adjust(job.options);
  for (int layer : layers) {
    job.layers.selected.push_back(layer);
    MakeIntermediateName(&job.layers, layer, work.File("L" + std::to_string(layer) + ".em"));
  }
  EXPECT_TRUE(SaveJobSettings(job));
  return Translate(&job, &host);
}

// The road on WriteLayout's layout: every layer of kShapes and kTextLayer.
TranslateOutcome RunShellRoad(const TempDir& work, const std::string& gds, double scale,
                              double compensation, double max_dimension = 60.0,
                              const std::function<void(TabrunOptions&)>& adjust = {}) {
  std::vector<int> layers;
  for (const LayoutShape& shape : kShapes) layers.push_back(shape.layer);
  layers.push_back(kTextLayer);
  return RunShellRoadOn(work, gds, kTop, layers, scale, compensation, max_dimension, adjust);
}

struct RoadCase {
  double scale;
  double compensation;  // microns
};

void PrintTo(const RoadCase& c, std::ostream* out) {
  *out << "Scale " << c.scale << ", Compensation " << c.compensation << " um";
}

class ScaleCompensationRoadTest : public ::testing::TestWithParam<RoadCase> {};

TEST_P(ScaleCompensationRoadTest, ReadBackAtOneOverScaleTheMaskIsTheLayoutSizedByTheBias) {
  const RoadCase c = GetParam();
  TempDir work("scale_bias_road");
  ASSERT_TRUE(work.ok());
  const std::string gds = work.File("bias.gds");
  ASSERT_NO_FATAL_FAILURE(WriteLayout(gds));

  TranslateOutcome outcome;
  ASSERT_NO_FATAL_FAILURE(outcome = RunShellRoad(work, gds, c.scale, c.compensation));
  const std::string job_log = ReadBytes(outcome.log_path);
  ASSERT_EQ(outcome.result, TranslateResult::kTranslated) << job_log;

  // Read back with corvitex at 1/Scale; the outside reader's answer is the layout merged
  // and sized by the bias. pg.log went with the side files: its converter part is in the
  // job log.
  std::map<int, std::string> files;
  for (const LayoutShape& shape : kShapes) {
    const std::string em = work.File("L" + std::to_string(shape.layer) + ".em");
    if (std::filesystem::exists(em)) files[shape.layer] = em;
  }
  auto actual = ReadBackAtOneOver(kBin, work.path(), files, c.scale);
  auto sized = OutsideSized(gds, std::llround(c.compensation * 1000));
  for (const LayoutShape& shape : kShapes) {
    SCOPED_TRACE(std::string(shape.what) + ", layer " + std::to_string(shape.layer));
    ASSERT_EQ(files.count(shape.layer) > 0, !sized[shape.layer].empty()) << job_log;
    // A move counted in microns of the mask is 1/Scale of that in the layout.
    const std::string intermediate = IntermediateFileName(kTop, shape.layer);
    double tolerance_um = ConverterFigure(job_log, intermediate, kMovedBy);
    if (shape.angled) {
      tolerance_um =
          std::max(tolerance_um, ConverterFigure(job_log, intermediate, kCoverTolerance));
    }
    ExpectSizedLayer(sized[shape.layer], ToPaths(actual[shape.layer]),
                     tolerance_um * 1000 / c.scale, job_log);
  }
  // The shapes a bias removes and joins are counted warnings of the run.
  if (c.compensation < 0) {
    EXPECT_NE(job_log.find("Warning: layer 5: the compensation -0.1 um removed 1 of 2 shapes"),
              std::string::npos)
        << job_log;
    EXPECT_GE(outcome.engine_result, 1);
  }
}

// Bounds of a PG file's flashes in raw units: min x, min y, max x, max y.
std::array<int64_t, 4> FlashBounds(const std::string& path) {
  std::array<int64_t, 4> b = {INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
  std::unique_ptr<BufFile> file = BufFileOpen(path.c_str(), "rb");
  EXPECT_NE(file, nullptr) << path;
  if (!file) return b;
  PgReader reader;
  int32_t unit = 0;
  const PgRecordReader read =
      PgRecordReaderFor(DetectPgFormat(&reader, file.get(), kPgFormatElectroMask, &unit));
  EXPECT_NE(read, nullptr) << path;
  while (read && read(&reader) == kPgReadFlash) {
    const FlashRecord& f = reader.flash();
    b = {std::min<int64_t>(b[0], f.x - f.w / 2), std::min<int64_t>(b[1], f.y - f.h / 2),
         std::max<int64_t>(b[2], f.x + f.w / 2), std::max<int64_t>(b[3], f.y + f.h / 2)};
  }
  return b;
}

// The text's strokes are as long on the mask at Scale 2 as at Scale 1 (the size Text Font
// Settings give); the pen, the feature size, grows with Scale.
TEST(ScaleTextRoadTest, ATextComesOutAtItsFontSizeAtAnyScale) {
  std::array<int64_t, 4> bounds[2];
  const double scales[2] = {1, 2};
  for (int k = 0; k < 2; ++k) {
    TempDir work("scale_text_road");
    ASSERT_TRUE(work.ok());
    const std::string gds = work.File("bias.gds");
    ASSERT_NO_FATAL_FAILURE(WriteLayout(gds));
    TranslateOutcome outcome;
    ASSERT_NO_FATAL_FAILURE(outcome = RunShellRoad(work, gds, scales[k], 0));
    ASSERT_EQ(outcome.result, TranslateResult::kTranslated) << ReadBytes(outcome.log_path);
    bounds[k] = FlashBounds(work.File("L" + std::to_string(kTextLayer) + ".em"));
    ASSERT_LT(bounds[k][0], bounds[k][2]);
  }
  // Raw units of 0.1 um; the pen is 0.5 um (5 units) at Scale 1 and 1 um at Scale 2.
  const int64_t pen[2] = {5, 10};
  for (int axis = 0; axis < 2; ++axis) {
    EXPECT_NEAR(bounds[1][axis + 2] - bounds[1][axis] - pen[1],
                bounds[0][axis + 2] - bounds[0][axis] - pen[0], 2)
        << "axis " << axis;
  }
  // And it stands where it does at Scale 1 from its position, (0, 20) um of the layout:
  // the edges of its strokes, half a pen from their middles, as far from it on the mask.
  const int64_t anchor_y[2] = {200, 400};
  for (int side = 0; side < 4; ++side) {
    const int64_t outward = side < 2 ? -1 : 1;
    const int64_t at[2] = {side % 2 == 0 ? 0 : anchor_y[0], side % 2 == 0 ? 0 : anchor_y[1]};
    EXPECT_NEAR(bounds[1][side] - at[1] - outward * pen[1] / 2,
                bounds[0][side] - at[0] - outward * pen[0] / 2, 2)
        << "side " << side;
  }
}

// The largest width and height of a PG file's flashes, in raw units.
std::array<int64_t, 2> LargestFlash(const std::string& path) {
  std::array<int64_t, 2> largest = {0, 0};
  std::unique_ptr<BufFile> file = BufFileOpen(path.c_str(), "rb");
  EXPECT_NE(file, nullptr) << path;
  if (!file) return largest;
  PgReader reader;
  int32_t unit = 0;
  const PgRecordReader read =
      PgRecordReaderFor(DetectPgFormat(&reader, file.get(), kPgFormatElectroMask, &unit));
  EXPECT_NE(read, nullptr) << path;
  while (read && read(&reader) == kPgReadFlash) {
    largest = {std::max<int64_t>(largest[0], reader.flash().w),
               std::max<int64_t>(largest[1], reader.flash().h)};
  }
  return largest;
}

// A Maximum Flash Dimension below the sides of the shapes: every flash is within it on the
// mask, and the flashes read back still make the layout exactly, at Scale 1 and 2 (where
// the mask's rectangle is twice as large and needs twice as many flashes a side).
TEST(FlashMaximumRoadTest, EveryFlashIsWithinTheMaximumAndTheyTileTheShapesExactly) {
  constexpr double kMaximumUm = 3;
  for (const double scale : {1.0, 2.0}) {
    SCOPED_TRACE("Scale " + std::to_string(scale));
    TempDir work("flash_maximum_road");
    ASSERT_TRUE(work.ok());
    const std::string gds = work.File("bias.gds");
    ASSERT_NO_FATAL_FAILURE(WriteLayout(gds));
    TranslateOutcome outcome;
    ASSERT_NO_FATAL_FAILURE(outcome = RunShellRoad(work, gds, scale, 0, kMaximumUm));
    const std::string job_log = ReadBytes(outcome.log_path);
    ASSERT_EQ(outcome.result, TranslateResult::kTranslated) << job_log;
    // The rectangle, the L and the abutting pair: Manhattan shapes on the output's grid.
    std::map<int, std::string> files;
    for (const int layer : {1, 2, 3}) {
      files[layer] = work.File("L" + std::to_string(layer) + ".em");
      const std::array<int64_t, 2> largest = LargestFlash(files[layer]);
      // Raw units of 0.1 um.
      EXPECT_GT(largest[0], 0) << "layer " << layer;
      EXPECT_LE(largest[0], kMaximumUm * 10) << "layer " << layer << "\n" << job_log;
      EXPECT_LE(largest[1], kMaximumUm * 10) << "layer " << layer << "\n" << job_log;
    }
    auto actual = ReadBackAtOneOver(kBin, work.path(), files, scale);
    auto layout = OutsideSized(gds, 0);
    for (const int layer : {1, 2, 3}) {
      SCOPED_TRACE("layer " + std::to_string(layer));
      ExpectSizedLayer(layout[layer], ToPaths(actual[layer]), 0, job_log);
    }
  }
}

// Angle, Verify Level, Optimization, Data Mode, Use disk for PG buffer and Shorten
// flashes change nothing in the PG files; the job log names each once, with the value the
// job has, however many layers the converter runs for, and the two converter options only
// when they are set.
TEST(ValuesWithoutEffectRoadTest, TheyLeaveThePgFilesAsTheyAreAndTheJobLogNamesEachOnce) {
  TempDir plain_work("no_effect_plain");
  TempDir set_work("no_effect_set");
  ASSERT_TRUE(plain_work.ok() && set_work.ok());
  std::string logs[2];
  const TempDir* works[2] = {&plain_work, &set_work};
  for (int k = 0; k < 2; ++k) {
    const std::string gds = works[k]->File("bias.gds");
    ASSERT_NO_FATAL_FAILURE(WriteLayout(gds));
    TranslateOutcome outcome;
    ASSERT_NO_FATAL_FAILURE(outcome = RunShellRoad(*works[k], gds, 1, 0, 60, [&](TabrunOptions& o) {
                              if (k == 0) return;
                              o.small_angle = 2;
                              o.verify = 7;
                              o.optimize_level = 3;
                              o.manhattan = 0;
                              o.pg_disk_buffer = 1;
                              o.shorten_flashes = 1;
                            }));
    logs[k] = ReadBytes(outcome.log_path);
    ASSERT_EQ(outcome.result, TranslateResult::kTranslated) << logs[k];
  }
  for (int layer : {1, 2, 3, 4, 5, kTextLayer}) {
    const std::string em = "L" + std::to_string(layer) + ".em";
    const std::string plain = ReadBytes(plain_work.File(em));
    EXPECT_FALSE(plain.empty()) << em;
    EXPECT_TRUE(ReadBytes(set_work.File(em)) == plain) << em;
  }
  auto expect_once = [](const std::string& log, const std::string& line) {
    const size_t at = log.find(line);
    EXPECT_NE(at, std::string::npos) << line << "\n" << log;
    if (at != std::string::npos) {
      EXPECT_EQ(log.find(line, at + 1), std::string::npos) << line;
    }
  };
  for (const char* line :
       {"No effect: SMALLANGLE 2.000000 (Angle): ", "No effect: VERIFY 7 (Verify Level): ",
        "No effect: OLEVEL 5 (Optimization): ", "No effect: FILLMODE 0 (Data Mode): ",
        "No effect: -a (Shorten flashes to correct for odd angles): ",
        "No effect: -d: (Use disk for PG buffer): "}) {
    expect_once(logs[1], line);
  }
  for (const char* line :
       {"No effect: SMALLANGLE 0.500000 (Angle): ", "No effect: VERIFY 1 (Verify Level): ",
        "No effect: OLEVEL 3 (Optimization): ", "No effect: FILLMODE 1 (Data Mode): "}) {
    expect_once(logs[0], line);
  }
  EXPECT_EQ(logs[0].find("No effect: -a"), std::string::npos) << logs[0];
  EXPECT_EQ(logs[0].find("No effect: -d:"), std::string::npos) << logs[0];
}

// ---- The merge before sizing: shapes that touch, overlap or are placed by references ----

constexpr const char* kMergeTop = "MERGETOP";

// A 6 x 8 um U with 2 um arms, its corner at (x, y) nanometres.
std::vector<GdsIntPoint> UShape(int32_t x, int32_t y) {
  return {{x, y},           {x + 6000, y},        {x + 6000, y + 8000}, {x + 4000, y + 8000},
          {x + 4000, y + 2000}, {x + 2000, y + 2000}, {x + 2000, y + 8000}, {x, y + 8000},
          {x, y}};
}

// A comb: a 2 um back on the left with four 2 um teeth 6 um long to its right.
std::vector<GdsIntPoint> Comb(int32_t x, int32_t y) {
  std::vector<GdsIntPoint> points = {{x, y}};
  for (int32_t t = 0; t < 4; ++t) {
    const int32_t y0 = y + t * 4000;
    if (t > 0) points.push_back({x + 2000, y0});
    points.push_back({x + 8000, y0});
    points.push_back({x + 8000, y0 + 2000});
    if (t < 3) points.push_back({x + 2000, y0 + 2000});
  }
  points.push_back({x, y + 14000});
  points.push_back({x, y});
  return points;
}

// One case a layer: what the merge before the sizing must join, and corners sharper than
// a right angle, whose cut decides what a bias joins.
const std::vector<std::pair<int, const char*>> kMergeLayers = {
    {1, "two U's touching along a side"},
    {2, "two U's overlapping by 1 um"},
    {3, "a bar touching the back of a comb"},
    {4, "a comb placed by a reference turned 45 degrees"},
    {5, "abutting copies placed by an array"},
    {6, "overlapping copies of a U placed by an array"},
    {7, "a comb placed by a reference turned 46.4 degrees"},
    {8, "two trapezoids whose 45-degree corners are 0.25 um apart"},
    {9, "a triangle with two 45-degree corners"},
};

void WriteMergeLayout(const std::string& path) {
  GdsWriter w;
  ASSERT_EQ(w.OpenLibrary(path, "UM", 0.001, "", 1.0, false), kGdsOk);
  auto boundary = [&](int layer, const std::vector<GdsIntPoint>& points) {
    ASSERT_EQ(w.WriteBoundaryEx(std::span<const GdsIntPoint>(points), layer, 0, 0, 0), kGdsOk);
  };
  auto cell = [&](const char* name, int layer, const std::vector<GdsIntPoint>& points) {
    ASSERT_EQ(w.BeginStructure(name), kGdsOk);
    boundary(layer, points);
    ASSERT_EQ(w.EndStructure(), kGdsOk);
  };
  cell("COMB4", 4, Comb(0, 0));
  cell("TILE5", 5, Box(0, 0, 2000, 2000));
  cell("U6", 6, UShape(0, 0));
  cell("COMB7", 7, Comb(0, 0));
  ASSERT_EQ(w.BeginStructure(kMergeTop), kGdsOk);
  boundary(1, UShape(0, 0));
  boundary(1, UShape(6000, 0));
  boundary(2, UShape(20000, 0));
  boundary(2, UShape(25000, 0));
  boundary(3, Box(40000, 0, 42000, 14000));
  boundary(3, Comb(42000, 0));
  ASSERT_EQ(w.WriteSrefEx("COMB4", GdsIntPoint{70000, 0}, 1.0, 45.0, false, 0, 0), kGdsOk);
  const GdsIntPoint tiles[] = {{90000, 0}};
  ASSERT_EQ(w.WriteArefEx("TILE5", tiles, GdsIntPoint{2000, 2000}, 5, 3, 1.0, 0.0, false, 0, 0),
            kGdsOk);
  const GdsIntPoint us[] = {{110000, 0}};
  ASSERT_EQ(w.WriteArefEx("U6", us, GdsIntPoint{5000, 7000}, 3, 2, 1.0, 0.0, false, 0, 0), kGdsOk);
  ASSERT_EQ(w.WriteSrefEx("COMB7", GdsIntPoint{140000, 0}, 1.0, 46.4, false, 0, 0), kGdsOk);
  boundary(8, {{160000, 0}, {170000, 0}, {165000, 5000}, {160000, 5000}, {160000, 0}});
  boundary(8, {{170250, 0}, {180250, 0}, {180250, 5000}, {175250, 5000}, {170250, 0}});
  boundary(9, {{190000, 0}, {200000, 0}, {200000, 10000}, {190000, 0}});
  ASSERT_EQ(w.EndStructure(), kGdsOk);
  ASSERT_EQ(w.EndLibrary(), kGdsOk);
}

// The outside reader's merged shapes of each layer (its polygons without their holes),
// in nanometres.
std::map<int, std::vector<Paths>> OutsideMergedShapes(const std::string& gds, int64_t bias_nm) {
  const test_support::OutsideGdsView view = test_support::ReadWithOutsideReader(gds, bias_nm);
  EXPECT_TRUE(view.error.empty()) << view.error;
  // A polygon's hull comes first, its holes after it the other way round.
  std::map<int, std::vector<Paths>> shapes;
  std::map<int, bool> hull_sign;
  for (const test_support::OutsidePolygon& polygon : view.polygons) {
    const bool positive = polygon.TwiceArea() > 0;
    if (!hull_sign.count(polygon.layer)) hull_sign[polygon.layer] = positive;
    ClipperLib::Path path;
    for (const auto& p : polygon.points) {
      path.emplace_back(static_cast<ClipperLib::cInt>(p[0] * kUnitsPerNm),
                        static_cast<ClipperLib::cInt>(p[1] * kUnitsPerNm));
    }
    if (positive == hull_sign[polygon.layer]) {
      shapes[polygon.layer].push_back({path});
    } else {
      shapes[polygon.layer].back().push_back(path);
    }
  }
  return shapes;
}

// The count the job log gives for a layer ("<what>" caught by the pattern's group), 0
// when no line says it.
int64_t LoggedCount(const std::string& log, int layer, const std::string& pattern) {
  std::smatch m;
  const std::regex line("layer " + std::to_string(layer) + ": " + pattern);
  return std::regex_search(log, m, line) ? std::stoll(m[1]) : 0;
}

// A shape of the merged layer that the sizing leaves nothing of: no sized shape lies in it.
int64_t RemovedShapes(const std::vector<Paths>& merged, const std::vector<Paths>& sized) {
  int64_t removed = 0;
  for (const Paths& shape : merged) {
    bool kept = false;
    for (const Paths& s : sized) {
      kept = kept || AreaUm2(Clip(ClipperLib::ctIntersection, {shape[0]}, {s[0]})) > 1e-9;
    }
    removed += kept ? 0 : 1;
  }
  return removed;
}

// Runs the shell's road on the layout, reads the Electromask files back at 1/Scale, and
// compares every layer with the outside reader's merge and sizing: the outline within the
// converter's counted moves, and the job log's counts of merged shapes, of shapes removed
// and of shapes joined with the outside merge's.
void ExpectRoadMatchesOutsideSizing(const TempDir& work, const std::string& gds,
                                    const std::string& top,
                                    const std::vector<std::pair<int, const char*>>& layers,
                                    double scale, double compensation) {
  std::vector<int> numbers;
  for (const auto& [layer, what] : layers) numbers.push_back(layer);
  TranslateOutcome outcome;
  ASSERT_NO_FATAL_FAILURE(outcome = RunShellRoadOn(work, gds, top, numbers, scale, compensation));
  const std::string job_log = ReadBytes(outcome.log_path);
  ASSERT_EQ(outcome.result, TranslateResult::kTranslated) << job_log;
  std::map<int, std::string> files;
  for (int layer : numbers) {
    const std::string em = work.File("L" + std::to_string(layer) + ".em");
    if (std::filesystem::exists(em)) files[layer] = em;
  }
  auto actual = ReadBackAtOneOver(kBin, work.path(), files, scale);
  const int64_t bias_nm = std::llround(compensation * 1000);
  auto merged = OutsideMergedShapes(gds, 0);
  auto sized = OutsideMergedShapes(gds, bias_nm);
  for (const auto& [layer, what] : layers) {
    SCOPED_TRACE(std::string(what) + ", layer " + std::to_string(layer));
    Paths want;
    for (const Paths& shape : sized[layer]) want.insert(want.end(), shape.begin(), shape.end());
    const std::string intermediate = IntermediateFileName(top, layer);
    const double tolerance_um =
        std::max(ConverterFigure(job_log, intermediate, kMovedBy),
                 ConverterFigure(job_log, intermediate, kCoverTolerance));
    ExpectSizedLayer(want, ToPaths(actual[layer]), tolerance_um * 1000 / scale, job_log);
    const int64_t shapes = static_cast<int64_t>(merged[layer].size());
    EXPECT_EQ(LoggedCount(job_log, layer, "([0-9]+) merged shapes sized"), shapes) << job_log;
    const int64_t joined = compensation > 0 ? shapes - int64_t(sized[layer].size()) : 0;
    EXPECT_EQ(LoggedCount(job_log, layer, "the compensation .* joined shapes: [0-9]+ shapes became ([0-9]+)"),
              joined > 0 ? shapes - joined : 0)
        << job_log;
    EXPECT_EQ(LoggedCount(job_log, layer, "the compensation .* removed ([0-9]+) of"),
              compensation < 0 ? RemovedShapes(merged[layer], sized[layer]) : 0)
        << job_log;
  }
}

class MergeSizingRoadTest : public ::testing::TestWithParam<RoadCase> {};

TEST_P(MergeSizingRoadTest, EachLayerIsSizedAsTheUnionOfItsShapesAsTheOutsideToolSizesIt) {
  const RoadCase c = GetParam();
  TempDir work("merge_sizing_road");
  ASSERT_TRUE(work.ok());
  const std::string gds = work.File("merge.gds");
  ASSERT_NO_FATAL_FAILURE(WriteMergeLayout(gds));
  ExpectRoadMatchesOutsideSizing(work, gds, kMergeTop, kMergeLayers, c.scale, c.compensation);
}

// Random layouts of those kinds: rectangles that touch and overlap, U's and combs drawn
// side by side, the same placed by references turned, mirrored and magnified, arrays
// whose copies abut, overlap or stand apart, 45-degree trapezoids, and a large array
// (merged and sized by cells), each kind on a layer of its own.
const std::vector<std::pair<int, const char*>> kRandomLayers = {
    {1, "rectangles"}, {2, "U's and combs"},   {3, "references"},
    {4, "arrays"},     {5, "45-degree trapezoids"}, {6, "a large array"},
};

void WriteRandomLayout(const std::string& path, uint32_t seed) {
  std::mt19937 random(seed);
  auto pick = [&](int32_t n) { return static_cast<int32_t>(random() % uint32_t(n)); };
  GdsWriter w;
  ASSERT_EQ(w.OpenLibrary(path, "UM", 0.001, "", 1.0, false), kGdsOk);
  auto boundary = [&](int layer, const std::vector<GdsIntPoint>& points) {
    ASSERT_EQ(w.WriteBoundaryEx(std::span<const GdsIntPoint>(points), layer, 0, 0, 0), kGdsOk);
  };
  ASSERT_EQ(w.BeginStructure("PARTS"), kGdsOk);
  boundary(3, UShape(0, 0));
  boundary(3, Comb(5000, -3000));
  ASSERT_EQ(w.EndStructure(), kGdsOk);
  ASSERT_EQ(w.BeginStructure("TILE"), kGdsOk);
  boundary(4, pick(2) ? UShape(0, 0) : Box(0, 0, 2000 + pick(3) * 500, 2000));
  ASSERT_EQ(w.EndStructure(), kGdsOk);
  ASSERT_EQ(w.BeginStructure("SMALL"), kGdsOk);
  boundary(6, Box(0, 0, 400, 400));
  ASSERT_EQ(w.EndStructure(), kGdsOk);
  ASSERT_EQ(w.BeginStructure("RANDOMTOP"), kGdsOk);
  // Coordinates on a 50 nm grid, so that sides meet and overlap often.
  for (int i = 0; i < 20; ++i) {
    const int32_t x = pick(200) * 50, y = pick(200) * 50;
    boundary(1, Box(x, y, x + 500 + pick(60) * 50, y + 500 + pick(60) * 50));
  }
  for (int i = 0; i < 5; ++i) {
    const int32_t x = pick(40) * 500, y = pick(40) * 500;
    boundary(2, pick(2) ? UShape(x, y) : Comb(x, y));
  }
  const double angles[] = {0, 30, 45, 46.4, 90, 135};
  for (int i = 0; i < 3; ++i) {
    const GdsIntPoint at{30000 + pick(20) * 500, pick(20) * 500};
    ASSERT_EQ(w.WriteSrefEx("PARTS", at, pick(2) ? 1.0 : 1.5, angles[pick(6)], pick(2) == 1, 0, 0),
              kGdsOk);
  }
  // Steps of 1.5 to 2.5 um against copies 2 to 6 um wide: abutting, overlapping or apart.
  const GdsIntPoint origin[] = {{60000, 0}};
  const GdsIntPoint step{1500 + pick(3) * 500, 1500 + pick(3) * 500};
  ASSERT_EQ(w.WriteArefEx("TILE", origin, step, 4, 3, 1.0, 0.0, false, 0, 0), kGdsOk);
  for (int i = 0; i < 6; ++i) {
    const int32_t x = 90000 + pick(40) * 250, y = pick(40) * 250, h = 1000 + pick(8) * 500;
    const int32_t slant = pick(2) ? h : -h;
    boundary(5, {{x, y}, {x + 4000, y}, {x + 4000 + slant, y + h}, {x - slant, y + h}, {x, y}});
  }
  // 2500 tiles of 400 nm, 390 to 410 nm apart: one overlapping mesh, abutting, or apart.
  const GdsIntPoint mesh[] = {{110000, 0}};
  const int32_t pitch = 390 + pick(3) * 10;
  ASSERT_EQ(w.WriteArefEx("SMALL", mesh, GdsIntPoint{pitch, pitch}, 50, 50, 1.0, 0.0, false, 0, 0),
            kGdsOk);
  ASSERT_EQ(w.EndStructure(), kGdsOk);
  ASSERT_EQ(w.EndLibrary(), kGdsOk);
}

// One road a seed (odd seeds grow by 0.1 um, even ones shrink), each a test of its own so
// that the child programs' time limit holds on a busy machine.
class RandomMergeSizingRoadTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RandomMergeSizingRoadTest, EveryDifferenceFromTheOutsideToolIsWithinACountedMove) {
  const uint32_t seed = GetParam();
  const double compensation = seed % 2 ? 0.1 : -0.1;
  TempDir work("random_sizing_road");
  ASSERT_TRUE(work.ok());
  const std::string gds = work.File("random.gds");
  ASSERT_NO_FATAL_FAILURE(WriteRandomLayout(gds, seed));
  ExpectRoadMatchesOutsideSizing(work, gds, "RANDOMTOP", kRandomLayers, 1, compensation);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomMergeSizingRoadTest, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

std::string CaseName(const ::testing::TestParamInfo<RoadCase>& info) {
  char name[64];
  std::snprintf(name, sizeof name, "Scale%g_Bias%+g", info.param.scale, info.param.compensation);
  std::string text = name;
  for (char& ch : text) {
    if (ch == '.') ch = 'p';
    if (ch == '+') ch = 'P';
    if (ch == '-') ch = 'M';
  }
  return text;
}

INSTANTIATE_TEST_SUITE_P(EveryScaleAndBias, ScaleCompensationRoadTest,
                         ::testing::Values(RoadCase{1, 0}, RoadCase{1, 0.1}, RoadCase{1, -0.1},
                                           RoadCase{2, 0}, RoadCase{2, 0.1}, RoadCase{2, -0.1},
                                           RoadCase{0.5, 0}, RoadCase{0.5, 0.1},
                                           RoadCase{0.5, -0.1}, RoadCase{5, 0}, RoadCase{5, 0.1},
                                           RoadCase{5, -0.1}),
                         CaseName);

INSTANTIATE_TEST_SUITE_P(EveryBias, MergeSizingRoadTest,
                         ::testing::Values(RoadCase{1, 0.1}, RoadCase{1, -0.1}, RoadCase{1, 1},
                                           RoadCase{1, -0.7}, RoadCase{2, -0.1}),
                         CaseName);

}  // namespace
}  // namespace kavrinth
