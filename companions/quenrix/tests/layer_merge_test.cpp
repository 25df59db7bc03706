// The complete merge of a layer: a large set of shapes merged by cells of a grid gives the
// same shapes as the polygon clipper's union of all of them at once, and so do rectangles
// along the axes swept into bands.
#include "companions/quenrix/layer_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace kavrinth {
namespace {

using ClipperLib::cInt;
using ClipperLib::Path;
using ClipperLib::Paths;

Path Box(cInt x0, cInt y0, cInt x1, cInt y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

Paths Region(const std::vector<MergedShape>& shapes) {
  Paths region;
  for (const MergedShape& shape : shapes) {
    region.push_back(shape.contour);
    region.insert(region.end(), shape.holes.begin(), shape.holes.end());
  }
  return region;
}

double XorArea(const Paths& a, const Paths& b) {
  ClipperLib::Clipper clipper;
  clipper.AddPaths(a, ClipperLib::ptSubject, true);
  clipper.AddPaths(b, ClipperLib::ptClip, true);
  Paths rest;
  clipper.Execute(ClipperLib::ctXor, rest, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  double area = 0;
  for (const Path& path : rest) area += ClipperLib::Area(path);
  return area;
}

// Rectangles on a coarse grid, so that many abut, overlap, meet at a corner only, enclose
// holes and stand in them; with frames of four bars each holding an island (a shape in a
// hole), and a few slanted quadrilaterals among them in the mixed layouts.
Paths Layout(uint32_t seed, bool slanted) {
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<cInt>(random() % uint32_t(n)); };
  Paths paths;
  for (int i = 0; i < 3000; ++i) {
    const cInt x = pick(60) * 100, y = pick(60) * 100;
    paths.push_back(Box(x, y, x + 100 + pick(4) * 100, y + 100 + pick(4) * 100));
  }
  for (int i = 0; i < 40; ++i) {
    const cInt x = 7000 + pick(30) * 200, y = pick(30) * 200;
    paths.push_back(Box(x, y, x + 900, y + 100));
    paths.push_back(Box(x, y + 800, x + 900, y + 900));
    paths.push_back(Box(x, y, x + 100, y + 900));
    paths.push_back(Box(x + 800, y, x + 900, y + 900));
    paths.push_back(Box(x + 400, y + 400, x + 500, y + 500));
  }
  if (slanted) {
    for (int i = 0; i < 30; ++i) {
      const cInt x = pick(60) * 100, y = pick(60) * 100;
      paths.push_back({{x, y}, {x + 300, y}, {x + 400, y + 200}, {x + 100, y + 200}});
    }
  }
  return paths;
}

TEST(LayerMergeTest, ALargeSetMergedByCellsIsTheUnionOfAllAtOnce) {
  for (const uint32_t seed : {1u, 2u, 3u}) {
    for (const bool slanted : {false, true}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << (slanted ? ", with slanted" : ""));
      const Paths paths = Layout(seed, slanted);
      Paths union_at_once;
      ClipperLib::Clipper clipper;
      clipper.AddPaths(paths, ClipperLib::ptSubject, true);
      clipper.Execute(ClipperLib::ctUnion, union_at_once, ClipperLib::pftNonZero,
                      ClipperLib::pftNonZero);
      const std::vector<MergedShape> want = ShapesOfPieces(union_at_once);
      const std::vector<MergedShape> got = MergeShapes(paths, ClipperLib::pftNonZero);
      EXPECT_EQ(got.size(), want.size());
      EXPECT_EQ(XorArea(Region(got), Region(want)), 0);
      size_t holes = 0;
      for (const MergedShape& shape : got) {
        EXPECT_TRUE(ClipperLib::Orientation(shape.contour));
        for (const Path& hole : shape.holes) EXPECT_FALSE(ClipperLib::Orientation(hole));
        holes += shape.holes.size();
      }
      EXPECT_GE(holes, 40u);  // every frame's hole at least
    }
  }
}

// Rectangles covered by some of one set and none of another, cut at the sides of a grid's
// cells: the region is the clipper's difference of the two, the rectangles do not
// overlap, and those sharing part of a side make as many shapes as the region has.
TEST(LayerMergeTest, CoveredRectanglesAreTheDifferenceAndTheirShapesAreCounted) {
  for (const uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const Paths paths = Layout(seed, false);
    std::vector<AxisBox> boxes;
    for (const Path& p : paths) boxes.push_back({p[0].X, p[0].Y, p[2].X, p[2].Y});
    std::vector<AxisBox> holes;
    std::mt19937 random(seed);
    for (int i = 0; i < 200; ++i) {
      const auto x = static_cast<cInt>(random() % 6000), y = static_cast<cInt>(random() % 6000);
      holes.push_back({x, y, x + 50 + static_cast<cInt>(random() % 300), y + 70});
    }
    const CellGrid grid = CellGrid::ForBoxes(boxes, 1);
    std::vector<std::vector<AxisBox>> cells(grid.size());
    Paths got;
    double area = 0;
    for (size_t c = 0; c < grid.size(); ++c) {
      const Path r = grid.Rectangle(c, 0);
      auto cut = [&](const AxisBox& b) {
        return AxisBox{std::max(b.x0, r[0].X), std::max(b.y0, r[0].Y), std::min(b.x1, r[2].X),
                       std::min(b.y1, r[2].Y)};
      };
      std::vector<AxisBox> add, cut_out;
      for (const AxisBox& b : boxes) add.push_back(cut(b));
      std::erase_if(add, [](const AxisBox& b) { return b.x0 >= b.x1 || b.y0 >= b.y1; });
      cut_out = holes;
      CoveredBoxes(add, cut_out, &cells[c]);
      for (const AxisBox& b : cells[c]) {
        got.push_back(Box(b.x0, b.y0, b.x1, b.y1));
        area += double(b.x1 - b.x0) * double(b.y1 - b.y0);
      }
    }
    ASSERT_GT(grid.size(), 4u);
    Paths hole_paths;
    for (const AxisBox& b : holes) hole_paths.push_back(Box(b.x0, b.y0, b.x1, b.y1));
    ClipperLib::Clipper clipper;
    clipper.AddPaths(paths, ClipperLib::ptSubject, true);
    clipper.AddPaths(hole_paths, ClipperLib::ptClip, true);
    Paths want;
    clipper.Execute(ClipperLib::ctDifference, want, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    double want_area = 0;
    for (const Path& p : want) want_area += ClipperLib::Area(p);
    EXPECT_EQ(XorArea(got, want), 0);
    EXPECT_EQ(area, want_area);  // so no two rectangles overlap
    EXPECT_EQ(ConnectedBoxes(grid, cells, nullptr), ShapesOfPieces(want).size());
  }
}

}  // namespace
}  // namespace kavrinth
