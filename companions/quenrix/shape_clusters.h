// Groups of a layer's shapes that may touch: shapes whose bounding boxes, grown by a
// reach, overlap or touch, directly or through others. The polygon clipper's cost grows
// faster than the number of shapes it is given at once, so each group is merged and
// sized on its own.
#pragma once

#include <polyclipping/clipper.hpp>

#include <cstdint>
#include <vector>

namespace kavrinth {

// The groups of path indices (every index in exactly one group; a path without points
// alone), in the order of their first index.
std::vector<std::vector<int32_t>> TouchingClusters(const ClipperLib::Paths& paths,
                                                   ClipperLib::cInt reach);

}  // namespace kavrinth
