// Rectangles along the axes taken over the whole road to Electromask at a unit of 0.1
// microns and back, read by an outside reader (KLayout): one the unit holds (a whole
// centre and size, its edges on half units) comes back exactly with no warning; one it
// cannot hold keeps its width half a unit off its edges, alone or beside others that do
// the same, or, where that would open a slit against a neighbour, the converter says it
// is widened; a run of touching rectangles, some held exactly and their neighbours not,
// comes back in one piece.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gdsii/writer.h"
#include "testing/outside_gds_reader.h"
#include "tests/road/road_geometry.h"
#include "tests/road/road_run.h"

namespace kavrinth {
namespace {

using namespace road;

const std::string kProgramDir = KAVRINTH_BIN_DIR;

using Box = std::array<double, 4>;  // x0, y0, x1, y1 in microns

enum class Outcome {
  kExact,      // comes back exactly, with no warning
  kWidthKept,  // each flash as wide and as high as the box it stands for, and none widened
  kChanged,    // moved, whatever the sides became (what changed is said)
};

struct RectangleCase {
  int layer;
  const char* name;
  std::vector<Box> boxes;
  Outcome outcome;
  const char* log_text;  // a text its converter's lines hold, empty for none
};

const RectangleCase kCases[] = {
    // Centre (104.5, 8.5), size 20.5 x 11.4: a whole number of tenths of a micron each.
    {1, "box with edges on half units", {{94.25, 2.8, 114.75, 14.2}}, Outcome::kExact, ""},
    // 11 tenths wide, edges on whole tenths: no flash keeps both edges, and both flashes
    // move by half a unit the same way, so that they still touch.
    {2,
     "two abutting boxes 1.1 microns wide",
     {{0, 0, 1.1, 6}, {1.1, 0, 2.2, 6}},
     Outcome::kWidthKept,
     "2 rectangle flash(es) moved by up to 0.05 microns: "},
    // The middle two are held exactly; the outer two share an edge on half a unit with
    // them, and only those two move.
    {3,
     "run of touching boxes along x",
     {{-1, 0, 0.05, 2}, {0.05, 0, 1.15, 2}, {1.15, 0, 2.25, 2}, {2.25, 0, 3.3, 2}},
     Outcome::kChanged,
     "2 rectangle flash(es) moved by up to "},
    {4,
     "run of touching boxes along y",
     {{0, -1, 2, 0.05}, {0, 0.05, 2, 1.15}, {0, 1.15, 2, 2.25}, {0, 2.25, 2, 3.3}},
     Outcome::kChanged,
     "2 rectangle flash(es) moved by up to "},
    // Odd along both sides: half a unit off along each.
    {5,
     "lone box 1.1 x 0.7 microns",
     {{3, 4, 4.1, 4.7}},
     Outcome::kWidthKept,
     "1 rectangle flash(es) moved by up to 0.0707107 microns: "},
    {6,
     "chain of three abutting boxes",
     {{0, 0, 1.1, 2}, {1.1, 0, 2.2, 2}, {2.2, 0, 3.3, 2}},
     Outcome::kWidthKept,
     "3 rectangle flash(es) moved by up to 0.05 microns: "},
    // The box on the left is held exactly; half a unit off, the odd one would leave a
    // slit at x = 0, so it grows by a unit instead, and says so.
    {7,
     "odd box beside a held one",
     {{-1, 0, 0, 2}, {0, 0, 1.1, 2}},
     Outcome::kChanged,
     "1 rectangle flash(es) moved by up to 0.1 microns, 1 of them widened by up to 0.1 "
     "microns: "},
};

void WriteRectangleLayout(const std::string& path) {
  GdsWriter writer;
  ASSERT_EQ(writer.OpenLibrary(path, "UM", 0.001, "", 1.0, false), kGdsOk);
  writer.SetFlags(kGdsNoSpooling);
  ASSERT_EQ(writer.BeginStructure("EXACT"), kGdsOk);
  for (const RectangleCase& c : kCases) {
    for (const auto& [x0, y0, x1, y1] : c.boxes) {
      const std::vector<GdsPoint> outline = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
      ASSERT_EQ(writer.WriteBoundary(outline, c.layer, 0, 0, 0), kGdsOk);
    }
  }
  writer.EndStructure();
  ASSERT_EQ(writer.EndLibrary(), kGdsOk);
}

// The extent of a region along x and along y, in microns.
std::array<double, 2> Extent(const Paths& region) {
  if (region.empty()) return {0, 0};
  double lo[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  double hi[2] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
  for (const ClipperLib::Path& path : region) {
    for (const ClipperLib::IntPoint& p : path) {
      lo[0] = std::min(lo[0], static_cast<double>(p.X));
      hi[0] = std::max(hi[0], static_cast<double>(p.X));
      lo[1] = std::min(lo[1], static_cast<double>(p.Y));
      hi[1] = std::max(hi[1], static_cast<double>(p.Y));
    }
  }
  return {(hi[0] - lo[0]) / kUnitsPerUm, (hi[1] - lo[1]) / kUnitsPerUm};
}

TEST(ExactRectangleRoadTest, HeldRectanglesComeBackExactAndWidthsChangeOnlyWhenSaid) {
  const RoadOutput& output = kRoadOutputs[0];  // Electromask, a unit of 0.1 microns
  ASSERT_EQ(output.nm_per_raw, 100);
  RoadWork work(kProgramDir, "EXACT");
  ASSERT_TRUE(work.made());
  WriteRectangleLayout(work.Work("exact.gds"));
  std::vector<int> layers;
  for (const RectangleCase& c : kCases) layers.push_back(c.layer);
  work.RunEngine("exact.gds", layers,
                 "SCALE\r\n1.000000\r\n\r\nFEATURE\r\n0.500000\r\n\r\nFILLMODE\r\n1\r\n\r\n");
  ASSERT_EQ(work.scan_result, 0);
  ASSERT_EQ(work.real_result, 0);
  const test_support::OutsideGdsView input =
      test_support::ReadWithOutsideReader(work.Work("exact.gds"));
  ASSERT_EQ(input.error, "");
  const std::map<int, Paths> drawn = OutsideShapesByLayer(input);
  const RoadConversion run = work.Convert(output);
  ASSERT_EQ(run.returned.size(), 1u);
  const test_support::OutsideGdsView back = test_support::ReadWithOutsideReader(run.returned[0]);
  ASSERT_EQ(back.error, "");
  const std::map<int, Paths> returned = OutsideShapesByLayer(back);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const RectangleCase& c = kCases[i];
    SCOPED_TRACE(c.name);
    const std::string& log = run.converter_log.at(c.layer);
    const Paths in = Union(drawn.at(c.layer));
    // The engine back numbers the layers of its job from 1, in the order given.
    ASSERT_EQ(returned.count(static_cast<int>(i) + 1), 1u) << log;
    const Paths out = Union(returned.at(static_cast<int>(i) + 1));
    // No slit opens and nothing joins.
    EXPECT_EQ(Pieces(out), Pieces(in)) << log;
    EXPECT_EQ(log.find("opens a gap"), std::string::npos) << log;
    if (c.outcome == Outcome::kExact) {
      EXPECT_LT(AreaUm2(SymmetricDifference(in, out)), 1e-9) << log;
      EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
      EXPECT_EQ(run.converter_result.at(c.layer), 0) << log;
    } else {
      EXPECT_GT(run.converter_result.at(c.layer), 0) << log;
    }
    if (c.outcome == Outcome::kWidthKept) {
      // Each flash comes back as one boundary, as wide and as high as one of the boxes.
      EXPECT_EQ(log.find("widened"), std::string::npos) << log;
      const Paths& flashes = returned.at(static_cast<int>(i) + 1);
      EXPECT_EQ(flashes.size(), c.boxes.size()) << log;
      for (const ClipperLib::Path& flash : flashes) {
        const std::array<double, 2> size = Extent({flash});
        const bool kept = std::any_of(c.boxes.begin(), c.boxes.end(), [&](const Box& box) {
          return std::fabs(size[0] - (box[2] - box[0])) < 0.002 &&
                 std::fabs(size[1] - (box[3] - box[1])) < 0.002;
        });
        EXPECT_TRUE(kept) << size[0] << " x " << size[1] << "\n" << log;
      }
    }
    if (*c.log_text != 0) {
      EXPECT_NE(log.find(c.log_text), std::string::npos) << log;
    }
    // A width that changed (beyond the nanometre grid of the way back) is named.
    const std::array<double, 2> before = Extent(in), after = Extent(out);
    for (size_t axis = 0; axis < 2; ++axis) {
      if (std::fabs(after[axis] - before[axis]) > 0.002) {
        const char* words = after[axis] > before[axis] ? "widened by up to " : "narrowed by up to ";
        EXPECT_NE(log.find(words), std::string::npos)
            << (axis == 0 ? "x" : "y") << ": " << before[axis] << " -> " << after[axis] << "\n"
            << log;
      }
    }
    // Nothing further than the stated move from the input's edges lies on one side of
    // them and not the other; a flash that keeps its width leaves a strip of the input
    // out, every other flash holds all of it.
    const size_t moved = log.find("moved by up to ");
    const double bound_um = moved == std::string::npos ? 0 : std::atof(log.c_str() + moved + 15);
    EXPECT_LT(AreaUm2(Difference(out, Offset(in, bound_um * 1000 + 2))), 1e-6) << log;
    EXPECT_LT(AreaUm2(Difference(Offset(in, -(bound_um * 1000 + 2)), out)), 1e-6) << log;
    if (c.outcome != Outcome::kWidthKept) {
      EXPECT_LT(AreaUm2(Difference(in, out)), 1e-9) << log;
    }
  }
}

}  // namespace
}  // namespace kavrinth
