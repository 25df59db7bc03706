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
  double area = 0;     // of the boxes merged, in square units of their grid
  int64_t pieces = 0;  // boxes that meet along an edge or in area are one piece; at a corner, two
};

// The boxes (each of some area) merged: O(n log n) for the area; the pieces are found by a
// sweep that compares a box with the boxes it meets in y, copies of one box taken once.
LayerMeasure MeasureLayer(std::vector<AxisBox> boxes);

}  // namespace kavrinth
