// The PG scale and the compensation in the post-processor's run: pg.cfg and the header
// stream in, the Intermediate files read back with the PG readers and compared with the
// shapes worked out by hand (sizes, areas, points that must or must not be covered), and
// the counted warnings for shapes a bias removes or joins.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <polyclipping/clipper.hpp>
#include <random>

#include "companions/quenrix/header_stream.h"
#include "companions/quenrix/post_processor.h"
#include "companions/quenrix/tests/quenrix_test_support.h"
#include "testing/outside_gds_reader.h"

namespace kavrinth {
namespace {

using testing::ReadBack;
using testing::ReadIntermediate;
using testing::StreamBuilder;

class ScaleCompensationTest : public testing::WorkingDirectoryTest {
 protected:
  int32_t Run() {
    std::vector<std::string> args = {"/opt/kavrinth/libquenrix.so", "job.hdx"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return RunPostProcessor(static_cast<int32_t>(args.size()), argv.data(), nullptr);
  }
  static void Settings(double scale, double compensation) {
    char text[160];
    std::snprintf(text, sizeof text, "SCALE\r\n%f\r\n\r\nCOMPENSATION\r\n%f\r\n\r\n", scale,
                  compensation);
    WriteFile("pg.cfg", text);
  }
  static ReadBack Layer(int layer) {
    return ReadIntermediate(IntermediateFileName("CHIPTOP", layer));
  }
};

using Points = std::vector<GdsIntPoint>;

struct Probe {
  double x, y;
  bool covered;
};

struct SizingCase {
  const char* name;
  std::vector<Points> boundaries;  // nanometres, on layer 1
  double compensation;             // microns
  double area;                     // nm^2 after sizing
  double area_tolerance;
  int32_t warnings;  // shapes removed or joined
  std::vector<Probe> probes;
};

Points Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

// An octagon of 45-degree corners in a 3000 nm square: sized by d, its area grows by the
// perimeter times d plus d^2 times 8 tan(22.5 degrees) (mitred corners).
const Points kOctagon = {{1000, 0},    {2000, 0}, {3000, 1000}, {3000, 2000}, {2000, 3000},
                         {1000, 3000}, {0, 2000}, {0, 1000},    {1000, 0}};
const double kOctagonPerimeter = 4 * 1000 + 4 * 1000 * std::sqrt(2.0);
double OctagonArea(double d) {
  return 7e6 + kOctagonPerimeter * d + d * d * 8 * std::tan(3.141592653589793 / 8);
}

const SizingCase kSizingCases[] = {
    {"rectangle shrunk",
     {Box(0, 0, 1000, 500)},
     -0.1,
     800 * 300,
     0,
     0,
     {{150, 150, true}, {50, 250, false}, {950, 450, false}}},
    {"rectangle grown with square corners",
     {Box(0, 0, 1000, 500)},
     0.1,
     1200 * 700,
     0,
     0,
     {{-95, -95, true}, {1095, 595, true}, {-105, 250, false}}},
    {"L shrunk keeps its inner corner square",
     {{{0, 0}, {3000, 0}, {3000, 1000}, {1000, 1000}, {1000, 3000}, {0, 3000}, {0, 0}}},
     -0.1,
     2800 * 800 + 800 * 2000,
     0,
     0,
     {{895, 895, true}, {905, 905, false}, {150, 2850, true}, {150, 2950, false}}},
    {"two abutting rectangles open no slit",
     {Box(0, 0, 1000, 500), Box(1000, 0, 2000, 500)},
     -0.1,
     1800 * 300,
     0,
     0,
     {{1000, 250, true}, {999, 150, true}, {1001, 350, true}}},
    {"overlapping rectangles leave no seam",
     {Box(0, 0, 1000, 500), Box(600, 0, 2000, 500)},
     0.1,
     2200 * 700,
     0,
     0,
     {{1000, -50, true}, {600, 550, true}}},
    {"45-degree octagon shrunk",
     {kOctagon},
     -0.1,
     OctagonArea(-100),
     1e4,
     0,
     {{1500, 150, true},
      {1500, 50, false},
      {150, 1000, true},
      {130, 1000, false},
      {300, 300, false}}},
    {"45-degree octagon grown",
     {kOctagon},
     0.1,
     OctagonArea(100),
     1e4,
     0,
     {{1500, -50, true}, {-50, 1500, true}, {-50, 900, false}}},
    {"a thin rectangle is removed",
     {Box(0, 0, 150, 1000), Box(1000, 0, 2000, 1000)},
     -0.1,
     800 * 800,
     0,
     1,
     {{75, 500, false}, {1500, 500, true}}},
    {"two rectangles 150 nm apart are joined",
     {Box(0, 0, 1000, 500), Box(1150, 0, 2000, 500)},
     0.1,
     2200 * 700,
     0,
     1,
     {{1075, 250, true}}},
};

TEST_F(ScaleCompensationTest, EachLayerIsMergedThenSizedByTheCompensation) {
  for (const SizingCase& c : kSizingCases) {
    SCOPED_TRACE(c.name);
    testing::WriteHeaderStream("job.hdx", testing::HeaderContent());
    StreamBuilder s("job.gdx");
    s.Begin("CHIPTOP");
    for (const Points& boundary : c.boundaries) s.Boundary(1, boundary);
    s.End();
    s.Finish();
    Settings(1.0, c.compensation);
    std::remove("pg.log");
    EXPECT_EQ(Run(), c.warnings) << ReadFile("pg.log");
    const ReadBack back = Layer(1);
    ASSERT_TRUE(back.valid);
    EXPECT_NEAR(back.Area(), c.area, c.area_tolerance) << ReadFile("pg.log");
    EXPECT_TRUE(back.sectors.empty());
    for (const Probe& p : c.probes) {
      EXPECT_EQ(back.Covers(p.x, p.y), p.covered) << p.x << ", " << p.y;
    }
  }
}

// The region of the paths grown by the distance (round corners), or its area.
ClipperLib::Paths Grown(const ClipperLib::Paths& region, double distance) {
  ClipperLib::ClipperOffset offset;
  offset.AddPaths(region, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::Paths grown;
  offset.Execute(grown, distance);
  return grown;
}
double AreaOutside(const ClipperLib::Paths& region, const ClipperLib::Paths& of) {
  ClipperLib::Clipper clipper;
  clipper.AddPaths(region, ClipperLib::ptSubject, true);
  clipper.AddPaths(of, ClipperLib::ptClip, true);
  ClipperLib::Paths rest;
  clipper.Execute(ClipperLib::ctDifference, rest, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  double area = 0;
  for (const ClipperLib::Path& path : rest) area += ClipperLib::Area(path);
  return area;
}

// A corner sharper than a right angle is sized as the outside tool sizes it: each moved
// side goes on by the bias beyond the corner and the two ends are joined straight, which
// lies 1.31 biases from a 45-degree corner. 45- and 15-degree corners at +-0.1 and +-1 um
// come back within 2 nm of the outside tool's sizing everywhere (a corner cut a bias from
// the corner misses it by 31 nm at 0.1 um).
TEST_F(ScaleCompensationTest, SharpCornersAreCutWhereTheOutsideToolCutsThem) {
  const std::pair<const char*, Points> corners[] = {
      {"45 degrees", {{0, 0}, {10000, 0}, {10000, 10000}, {0, 0}}},
      {"15 degrees", {{0, 0}, {20000, 0}, {20000, 5359}, {0, 0}}},
  };
  for (const auto& [name, triangle] : corners) {
    for (const double compensation : {0.1, -0.1, 1.0, -1.0}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(compensation) + " um");
      testing::WriteHeaderStream("job.hdx", testing::HeaderContent());
      StreamBuilder s("job.gdx");
      s.Begin("CHIPTOP");
      s.Boundary(1, triangle);
      s.End();
      s.Finish();
      Settings(1.0, compensation);
      ASSERT_EQ(Run(), 0) << ReadFile("pg.log");
      ClipperLib::Paths got;
      for (const auto& q : Layer(1).quads) {
        got.push_back({{q[0], q[1]}, {q[2], q[3]}, {q[4], q[5]}, {q[6], q[7]}});
      }
      const test_support::OutsideGdsView outside =
          test_support::ReadWithOutsideReader("job.gdx", std::llround(compensation * 1000));
      ASSERT_TRUE(outside.error.empty()) << outside.error;
      ClipperLib::Paths want;
      for (const test_support::OutsidePolygon& polygon : outside.polygons) {
        ClipperLib::Path path;
        for (const auto& p : polygon.points) path.emplace_back(p[0], p[1]);
        want.push_back(path);
      }
      ASSERT_EQ(want.size(), 1u);
      EXPECT_LT(AreaOutside(got, Grown(want, 2)), 1.0);
      EXPECT_LT(AreaOutside(want, Grown(got, 2)), 1.0);
    }
  }
}

TEST_F(ScaleCompensationTest, RemovedAndJoinedShapesAreCountedPerLayerInPgLog) {
  testing::WriteHeaderStream("job.hdx", {.layers = {1, 2}});
  StreamBuilder s("job.gdx");
  s.Begin("CHIPTOP");
  for (int32_t x : {0, 1000, 2000}) s.Boundary(1, Box(x, 0, x + 150, 1000));  // all three go
  s.Boundary(2, Box(0, 0, 1000, 1000));
  s.End();
  s.Finish();
  Settings(1.0, -0.1);
  EXPECT_EQ(Run(), 3);
  const std::string log = ReadFile("pg.log");
  EXPECT_NE(log.find("Warning: layer 1: the compensation -0.1 um removed 3 of 3 shapes\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("layer 2: the compensation"), std::string::npos) << log;
  EXPECT_NE(log.find("Post-processor: 3 warnings."), std::string::npos) << log;
  EXPECT_EQ(Layer(1).Area(), 0);
  EXPECT_EQ(Layer(2).Area(), 800 * 800);
}

TEST_F(ScaleCompensationTest, CirclesAreSizedByTheirRadius) {
  testing::WriteHeaderStream("job.hdx", testing::HeaderContent());
  StreamBuilder s("job.gdx");
  s.Begin("CHIPTOP");
  s.Circle(1, {0, 0}, 1.0, 0);    // a disc of 1 um
  s.Circle(1, {5, 0}, 1.0, 0.5);  // a ring of 0.75 to 1.25 um
  s.End();
  s.Finish();
  Settings(1.0, -0.1);
  ASSERT_EQ(Run(), 0) << ReadFile("pg.log");
  const ReadBack back = Layer(1);
  const double pi = testing::kPi;
  const double expected = pi * 900 * 900 + pi * (1150.0 * 1150 - 850.0 * 850);
  // The arcs go in as chords within a nanometre of them.
  EXPECT_NEAR(back.Area(), expected, expected * 2e-3);
  EXPECT_TRUE(back.Covers(0, 890));
  EXPECT_FALSE(back.Covers(0, 910));
  EXPECT_FALSE(back.Covers(5000, 0));
  EXPECT_TRUE(back.Covers(5000, 1140));
  EXPECT_FALSE(back.Covers(5000, 840));
}

// A layer too large to merge and size at once goes by cells of a grid, each sized with
// the parts of its neighbours' merged pieces within reach. Rectangles of 300 to 700 nm on a
// 400 nm pitch, 1000 to a structure placed 144 times by an overlapping array, make one
// region whose sized outline must be the outside tool's, area for area: a side where the
// pieces of two cells meet is inside the region and must not move with the bias. Drawn
// as rectangles only, and with one of them drawn as a polygon of five corners (which
// takes the layer the polygons' way).
TEST_F(ScaleCompensationTest, ALayerSizedByCellsIsTheOutsideToolsSizingOfItsUnion) {
  testing::WriteHeaderStream("job.hdx", testing::HeaderContent());
  std::map<double, double> outside_area;
  for (const bool polygon : {false, true}) {
    SCOPED_TRACE(polygon ? "with a polygon" : "rectangles only");
    StreamBuilder s("job.gdx");
    s.Begin("PART");
    std::mt19937 random(1);
    for (int32_t i = 0; i < 1000; ++i) {
      const int32_t x = i % 40 * 400, y = i / 40 * 400;
      const auto w = static_cast<int32_t>(300 + random() % 400);
      const auto h = static_cast<int32_t>(300 + random() % 400);
      if (polygon && i == 0) {
        s.Boundary(1, {{x, y}, {x + w / 2, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x, y}});
      } else {
        s.Rectangle(1, x, y, x + w, y + h);
      }
    }
    s.End();
    s.Begin("CHIPTOP");
    s.Aref("PART", {{{0, 0}, {12 * 15800, 0}, {0, 12 * 9800}}}, 12, 12);
    s.End();
    s.Finish();
    for (const double compensation : {-0.05, -0.1, 0.05}) {
      SCOPED_TRACE(compensation);
      Settings(1.0, compensation);
      ASSERT_GE(Run(), 0) << ReadFile("pg.log");
      if (!polygon) {  // the same region either way
        const test_support::OutsideGdsView outside =
            test_support::ReadWithOutsideReader("job.gdx", std::llround(compensation * 1000));
        ASSERT_TRUE(outside.error.empty()) << outside.error;
        int64_t twice_area = 0;  // holes run the other way round
        for (const test_support::OutsidePolygon& shape : outside.polygons) {
          twice_area += shape.TwiceArea();
        }
        outside_area[compensation] = std::fabs(double(twice_area)) / 2;
      }
      EXPECT_EQ(Layer(1).Area(), outside_area[compensation]);
    }
  }
}

// Scale multiplies every coordinate once: the header stream's PG$SCALE (tabreng's -s)
// when it was given, else pg.cfg's SCALE; the compensation applies to the layout before.
TEST_F(ScaleCompensationTest, TheScaleMultipliesEveryCoordinateOnce) {
  struct ScaleCase {
    std::optional<double> engine_scale;
    double settings_scale;
    double compensation;
    std::array<int32_t, 4> bounds;
  };
  const ScaleCase cases[] = {
      {std::nullopt, 1.0, 0, {0, 0, 1000, 500}}, {std::nullopt, 2.0, 0, {0, 0, 2000, 1000}},
      {2.0, 2.0, 0, {0, 0, 2000, 1000}},         {0.5, 2.0, 0, {0, 0, 500, 250}},
      {5.0, 5.0, 0, {0, 0, 5000, 2500}},         {2.0, 2.0, -0.1, {200, 200, 1800, 800}},
      {0.5, 0.5, 0.1, {-50, -50, 550, 300}},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.engine_scale.value_or(-1)) + " " +
                 ::testing::PrintToString(c.settings_scale) + " " +
                 ::testing::PrintToString(c.compensation));
    testing::WriteHeaderStream("job.hdx", {.pg_scale = c.engine_scale});
    StreamBuilder s("job.gdx");
    s.Begin("CHIPTOP");
    s.Boundary(1, Box(0, 0, 1000, 500));
    s.End();
    s.Finish();
    Settings(c.settings_scale, c.compensation);
    ASSERT_EQ(Run(), 0) << ReadFile("pg.log");
    const ReadBack back = Layer(1);
    EXPECT_EQ(back.Bounds(), c.bounds);
  }
  const std::string log = ReadFile("pg.log");
  EXPECT_NE(log.find("PG scale 0.5 (tabreng -s)"), std::string::npos) << log;
}

// tabreng -s0.5 and pg.cfg's SCALE 0.5 are the same scale, though the header stream's
// GDSII real holds 0.5 + 7 * 2^-56: the log names no SCALE as unused, and the scale is 0.5.
TEST_F(ScaleCompensationTest, AnEngineScaleEqualToPgCfgsIsTheSameScale) {
  for (const double scale : {0.5, 4.0, 0.1, 2.5}) {
    SCOPED_TRACE(scale);
    testing::WriteHeaderStream("job.hdx", {.pg_scale = scale});
    StreamBuilder s("job.gdx");
    s.Begin("CHIPTOP");
    s.Boundary(1, Box(0, 0, 1000, 500));
    s.End();
    s.Finish();
    Settings(scale, 0);
    std::remove("pg.log");
    ASSERT_EQ(Run(), 0) << ReadFile("pg.log");
    const std::string log = ReadFile("pg.log");
    EXPECT_EQ(log.find("is not used"), std::string::npos) << log;
    HeaderStreamInfo header;
    std::string error;
    ASSERT_EQ(ReadHeaderStream("job.hdx", &header, &error), 0) << error;
    EXPECT_EQ(header.pg_scale, scale);
  }
}

TEST_F(ScaleCompensationTest, AnEngineScaleOtherThanPgCfgsIsNamedAndWins) {
  const PgScale both = ChoosePgScale(0.5, 2.0);
  EXPECT_EQ(both.value, 0.5);
  EXPECT_NE(both.note.find("SCALE 2 is not used"), std::string::npos) << both.note;
  EXPECT_EQ(ChoosePgScale(std::nullopt, 3.0).value, 3.0);
  EXPECT_EQ(ChoosePgScale(std::nullopt, std::nullopt).value, 1.0);
  const PgScale outside = ChoosePgScale(std::nullopt, 1e7);
  EXPECT_EQ(outside.value, 1.0);
  EXPECT_NE(outside.note.find("outside"), std::string::npos);
}

// Texts: the engine strokes them at the font scale divided by Scale (TSCALE) and the PG
// scale multiplies them back, so a stroke's pen comes out Scale times the feature size
// and its length at the font's size: a stroke of 1 um stroked at scale 2 as 0.5 um is
// 1 um long again in the PG data.
TEST_F(ScaleCompensationTest, ATextStrokeComesOutAtItsFontSize) {
  testing::WriteHeaderStream("job.hdx", {.pg_scale = 2.0});
  StreamBuilder s("job.gdx");
  s.Begin("CHIPTOP");
  s.Text(1, {0, 0}, "I");
  s.Stroke(1, {0, 0, 500, 0});
  s.End();
  s.Finish();
  WriteFile("pg.cfg", "SCALE\r\n2.000000\r\n\r\nFEATURE\r\n0.100000\r\n\r\n");
  ASSERT_EQ(Run(), 0) << ReadFile("pg.log");
  const std::array<int32_t, 4> b = Layer(1).Bounds();
  EXPECT_EQ(b[2] - b[0], 1000 + 200);  // the 0.5 um stroke, twice, with the pen's ends
  EXPECT_EQ(b[3] - b[1], 200);
}

}  // namespace
}  // namespace kavrinth
