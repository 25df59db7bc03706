// The complete merge of a layer's shapes: the union of all of them as separate shapes with
// their holes, whatever order, touch or overlap brought them together, in time that grows
// nearly linearly with the shapes.
#pragma once

#include <array>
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

// The outlines of pieces that do not overlap, with the sides they share taken out and the
// rest linked again (outlines counter-clockwise, holes clockwise); the pieces themselves
// when they share nothing. Parts of a piece's outline that run along a line both ways
// cancel as well, so a path cut at a window's side may run there and back.
ClipperLib::Paths OutlinesOfPieces(const ClipperLib::Paths& pieces);

// The part of a path within the box [x0, x1] x [y0, y1], as one path that may run along
// the box's sides (there and back where the path leaves the box and enters it again);
// empty when nothing of it is within. Points where a slanted side crosses the box's sides
// are rounded to the grid.
void CutToBox(const ClipperLib::Path& path, ClipperLib::cInt x0, ClipperLib::cInt y0,
              ClipperLib::cInt x1, ClipperLib::cInt y1, ClipperLib::Path* out);

// Pieces of a polygon placed at an angle meet along slanted sides whose corners were
// rounded to the grid apart, so that they neither share the side nor overlap: a corner of
// one path that lies within a unit and a half of another's slanted side (but not on its
// line) becomes a corner of that side as well, and the two share it.
void WeldSlantedSides(ClipperLib::Paths& paths);

// The box (x0, y0, x1, y1) of a path that is a rectangle along the axes with an area
// (four corners, either way round).
bool AxisRectangle(const ClipperLib::Path& p, ClipperLib::cInt (&box)[4]);

// The shapes of a clipper's tree: its outlines at any depth with their holes.
std::vector<MergedShape> ShapesOfTree(const ClipperLib::PolyTree& tree);

// A rectangle along the axes, [x0, x1] x [y0, y1].
struct AxisBox {
  ClipperLib::cInt x0, y0, x1, y1;
};

// A grid of square cells over a set of paths.
struct CellGrid {
  ClipperLib::cInt x0 = 0, y0 = 0, side = 1, columns = 0, rows = 0;

  // Cells that hold a few hundred of the paths on average, each at least min_side wide.
  static CellGrid For(const ClipperLib::Paths& paths, ClipperLib::cInt min_side);
  // The same over the boxes of such paths.
  static CellGrid ForBoxes(const std::vector<AxisBox>& boxes, ClipperLib::cInt min_side);
  size_t size() const { return static_cast<size_t>(columns * rows); }
  // The first and last column and row of the cells a box meets.
  std::array<ClipperLib::cInt, 4> CellsOf(ClipperLib::cInt x0, ClipperLib::cInt y0,
                                          ClipperLib::cInt x1, ClipperLib::cInt y1) const;
  // Cell c (row by row from the lowest) grown by the margin on every side.
  ClipperLib::Path Rectangle(size_t c, ClipperLib::cInt margin) const;
};

// The union of the paths cut at the sides of a grid's cells: per cell, the pieces of the
// union that lie in it.
struct PiecesByCell {
  CellGrid grid;
  std::vector<std::vector<MergedShape>> cells;
};
PiecesByCell MergeByCells(const ClipperLib::Paths& paths, ClipperLib::PolyFillType fill,
                          ClipperLib::cInt min_side);

// How many shapes pieces that do not overlap make, joined where they share part of a
// side. group_of (may be null) receives each piece's shape (in the pieces' order, cell by
// cell), as a number of one of its pieces.
size_t ConnectedPieces(const std::vector<std::vector<MergedShape>>& cells,
                       std::vector<size_t>* group_of);

// The region covered by some of the rectangles `add` and none of `cut`, as rectangles
// that do not overlap: the bands between the rectangles' y values, each band's covered
// spans, a span carried on up while both its ends stay. Sorts both inputs.
void CoveredBoxes(std::vector<AxisBox>& add, std::vector<AxisBox>& cut, std::vector<AxisBox>* out);

// Within a frame, the gaps between boxes that lie in it, and the part of their region
// within a part of the frame, each as CoveredBoxes gives it. Sorts the boxes.
void GapsAndCovered(std::vector<AxisBox>& boxes, const AxisBox& frame, const AxisBox& part,
                    std::vector<AxisBox>* gaps, std::vector<AxisBox>* covered);

// ConnectedPieces for the grid's cells of rectangles as CoveredBoxes gives them (each
// within its cell, or beyond the grid's sides for the cells along them): rectangles that
// share part of a side are one shape.
size_t ConnectedBoxes(const CellGrid& grid, const std::vector<std::vector<AxisBox>>& cells,
                      std::vector<size_t>* group_of);

// Runs job(0) .. job(count - 1) on up to the processors' number of threads.
void RunOnThreads(size_t count, const std::function<void(size_t)>& job);

}  // namespace kavrinth
