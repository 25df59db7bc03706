// The area and the pieces of a layer drawn by boxes along the axes.
#include <gtest/gtest.h>

#include <vector>

#include "pg2gds/engine_layer_grid.h"

namespace kavrinth {
namespace {

TEST(MeasureLayerTest, AreaMergesOverlapsAndPiecesJoinAlongEdgesOnly) {
  struct Case {
    const char* name;
    std::vector<AxisBox> boxes;
    double area;
    int64_t pieces;
  };
  const Case cases[] = {
      {"nothing", {}, 0, 0},
      {"two boxes that share an edge", {{0, 0, 2, 1}, {2, 0, 3, 2}}, 4, 1},
      {"two boxes that share a piece of edge above", {{0, 0, 2, 1}, {1, 1, 3, 2}}, 4, 1},
      {"two boxes that meet at a corner", {{0, 0, 2, 1}, {2, 1, 3, 2}}, 3, 2},
      {"two boxes apart", {{0, 0, 1, 1}, {2, 0, 3, 1}}, 2, 2},
      {"overlapping boxes", {{0, 0, 4, 4}, {2, 2, 6, 6}}, 28, 1},
      {"copies of one box", {{0, 0, 3, 3}, {0, 0, 3, 3}, {0, 0, 3, 3}}, 9, 1},
      // A box covered by a later one leaves the comparison: the one that covers it still
      // joins what the first would.
      {"a covered box and one that meets only the cover",
       {{1, 0, 2, 1}, {0, 0, 4, 3}, {4, 2, 6, 5}},
       18,
       1},
      {"a staircase", {{0, 0, 3, 1}, {1, 1, 4, 2}, {2, 2, 5, 3}, {3, 3, 6, 4}}, 12, 1},
      {"a staircase whose steps meet at corners", {{0, 0, 1, 1}, {1, 1, 2, 2}, {2, 2, 3, 3}}, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LayerMeasure measure = MeasureLayer(c.boxes, 64);
    EXPECT_EQ(measure.area, c.area);
    EXPECT_EQ(measure.pieces, c.pieces);
    // The order of the boxes changes nothing.
    const LayerMeasure reversed =
        MeasureLayer(std::vector<AxisBox>(c.boxes.rbegin(), c.boxes.rend()), 64);
    EXPECT_EQ(reversed.area, c.area);
    EXPECT_EQ(reversed.pieces, c.pieces);
  }
}

TEST(MeasureLayerTest, APileTooDenseToCompareLeavesThePiecesUncounted) {
  // Boxes that each overlap every other without covering one: comparing them all takes
  // n^2 / 2 comparisons; the area is still measured.
  std::vector<AxisBox> pile;
  for (int64_t i = 0; i < 200; ++i) pile.push_back({i, i, i + 1000, i + 1000});
  const LayerMeasure measure = MeasureLayer(pile, 64);
  EXPECT_EQ(measure.pieces, -1);
  // The first box, and an L of 1000 + 999 for each further one.
  EXPECT_EQ(measure.area, 1000.0 * 1000 + 199 * 1999);
  EXPECT_EQ(MeasureLayer(pile, 200).pieces, 1);
}

}  // namespace
}  // namespace kavrinth
