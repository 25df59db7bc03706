// The complete merge of a layer's shapes: the union of all of them as separate shapes with
// their holes, whatever order, touch or overlap brought them together, in time that grows
// nearly linearly with the shapes.
#pragma once

#include <cstddef>
#include <functional>
#include <polyclipping/clipper.hpp>
#include <vector>

namespace kavrinth {

// One merged shape: its outline (counter-clockwise, positive area) and its holes
// (clockwise), with any islands inside the holes being shapes of their own.
struct MergedShape {
  ClipperLib::Path contour;
  ClipperLib::Paths holes;
};

// The union of the paths under the fill rule, as shapes. Large sets are merged in cells
// of a grid, cut at the cells' sides, and the pieces joined again along the cuts.
std::vector<MergedShape> MergeShapes(const ClipperLib::Paths& paths, ClipperLib::PolyFillType fill);

// The shapes of pieces that do not overlap (the polygon clipper's result): pieces that
// share part of a side are joined into one shape. The clipper's own union leaves some of
// them apart when their common sides are horizontal.
std::vector<MergedShape> ShapesOfPieces(const ClipperLib::Paths& pieces);

// Pieces of a polygon placed at an angle meet along slanted sides whose corners were
// rounded to the grid apart, so that they neither share the side nor overlap: a corner of
// one path that lies within a unit and a half of another's slanted side (but not on its
// line) becomes a corner of that side as well, and the two share it.
void WeldSlantedSides(ClipperLib::Paths& paths);

// Runs job(0) .. job(count - 1) on up to the processors' number of threads.
void RunOnThreads(size_t count, const std::function<void(size_t)>& job);

}  // namespace kavrinth
