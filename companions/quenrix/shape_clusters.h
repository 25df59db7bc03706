// Groups of a layer's shapes that may touch: shapes whose bounding boxes, grown by a
// reach, overlap or touch, directly or through others. The polygon clipper's cost grows
// faster than the number of shapes it is given at once, so each group is merged and
// sized on its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <polyclipping/clipper.hpp>
#include <span>
#include <utility>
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

// Groups of indices that threads join at once: a root is linked under the smaller root
// only if it is still a root, so each group's root is its smallest index whatever the
// order of the joins.
class SharedGroups {
 public:
  explicit SharedGroups(size_t n) : parent_(n) {
    for (size_t i = 0; i < n; ++i)
      parent_[i].store(static_cast<int64_t>(i), std::memory_order_relaxed);
  }
  size_t Root(size_t i) const {
    auto at = static_cast<int64_t>(i);
    for (;;) {
      int64_t p = parent_[at].load(std::memory_order_relaxed);
      if (p == at) return static_cast<size_t>(at);
      const int64_t g = parent_[p].load(std::memory_order_relaxed);
      if (g != p) parent_[at].compare_exchange_weak(p, g, std::memory_order_relaxed);
      at = g;
    }
  }
  void Join(size_t a, size_t b) {
    for (;;) {
      auto ra = static_cast<int64_t>(Root(a)), rb = static_cast<int64_t>(Root(b));
      if (ra == rb) return;
      if (ra < rb) std::swap(ra, rb);
      int64_t expected = ra;
      if (parent_[ra].compare_exchange_strong(expected, rb, std::memory_order_relaxed)) return;
    }
  }

 private:
  mutable std::vector<std::atomic<int64_t>> parent_;
};

// With overlap_only, boxes (not grown) that only touch are not joined.
Clusters TouchingClusters(const ClipperLib::Paths& paths, ClipperLib::cInt reach,
                          bool overlap_only = false);

}  // namespace kavrinth
