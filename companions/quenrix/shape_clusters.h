// Groups of a layer's shapes that may touch: shapes whose bounding boxes, grown by a
// reach, overlap or touch, directly or through others. The polygon clipper's cost grows
// faster than the number of shapes it is given at once, so each group is merged and
// sized on its own.
#pragma once

#include <cstdint>
#include <polyclipping/clipper.hpp>
#include <span>
#include <vector>

namespace kavrinth {

// Groups of path indices, kept in one array: every index in exactly one group (a path
// without points alone), the groups in the order of their first index.
struct Clusters {
  std::vector<int32_t> members;
  std::vector<size_t> starts;  // group g is members[starts[g], starts[g + 1])
  size_t size() const { return starts.empty() ? 0 : starts.size() - 1; }
  std::span<const int32_t> operator[](size_t g) const {
    return std::span(members).subspan(starts[g], starts[g + 1] - starts[g]);
  }
};

// With overlap_only, boxes (not grown) that only touch are not joined.
Clusters TouchingClusters(const ClipperLib::Paths& paths, ClipperLib::cInt reach,
                          bool overlap_only = false);

}  // namespace kavrinth
