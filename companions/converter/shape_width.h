// The outline of a shape drawn as pieces (the quadrilaterals a polygon was cut into,
// which share the cuts between them) and its narrowest width, which a piece alone cannot
// tell: a cut across a narrow tooth makes a piece thinner than the tooth, and the box of
// a comb turned at an angle is far wider than its teeth.
#pragma once

#include <array>
#include <vector>

#include <polyclipping/clipper.hpp>

#include "companions/converter/flash_cover.h"

namespace kavrinth {

// The pieces merged into the shape they draw, their coordinates multiplied by `steps`
// (raw units in steps small enough for the clipper's integers); each piece once (copies
// at one place are the same piece). Outlines turn counter-clockwise, holes clockwise:
// the shape lies to the left of every side.
ClipperLib::Paths MergedPieces(const std::vector<std::array<CoverPoint, 4>>& pieces,
                               double steps);

// The narrowest width of the shape the pieces draw, or `limit` when it is no narrower:
// the smallest distance across the shape from the middle of a side of its outline to the
// side facing it (within a few degrees of parallel), and no more than the shape's area
// over its longest side, as a piece alone is measured.
double NarrowestWidth(const std::vector<std::array<CoverPoint, 4>>& pieces, double limit);

}  // namespace kavrinth
