// The layer as drawn by its flashes along the axes, before and after the GDSII database
// grid: its area and the pieces it falls into, so that what the grid changes is counted
// for the layer, overlaps merged, and not flash by flash.
#pragma once

#include <cstdint>
#include <vector>

namespace kavrinth {

// A flash along the axes as its edges, in whole units of some grid (half raw units as the
// file draws it, database units as it is written).
struct AxisBox {
  int64_t x0, y0, x1, y1;
};

struct LayerMeasure {
  double area = 0;  // of the boxes merged, in square units of their grid
  // Boxes that meet along an edge or in area are one piece; at a corner, two. -1 when
  // they were not counted.
  int64_t pieces = 0;
};

// The boxes (each of some area) merged: O(n log n) for the area. The pieces are found by a
// sweep that compares a box with the boxes still open across its x range, copies and boxes
// covered by a later one taken once; that is near-linear for flashes that tile a layer,
// and when it would take more than `comparisons_per_box` times the boxes (a pile of
// boxes that overlap without covering each other) the pieces are not counted.
LayerMeasure MeasureLayer(std::vector<AxisBox> boxes, int64_t comparisons_per_box);

}  // namespace kavrinth
