// Area and pieces of a union of boxes along the axes: a sweep in y over a segment tree of
// the x edges for the area, and a sweep in y with a union-find for the pieces.
#include "pg2gds/engine_layer_grid.h"

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <queue>
#include <tuple>
#include <utility>

namespace kavrinth {

namespace {

// Covered length of the x range per node of a tree over the gaps between sorted x edges.
class CoverTree {
 public:
  explicit CoverTree(std::vector<int64_t> xs)
      : xs_(std::move(xs)), count_(4 * xs_.size()), covered_(4 * xs_.size()) {}

  void Add(int64_t x0, int64_t x1, int delta) {
    const size_t lo = std::lower_bound(xs_.begin(), xs_.end(), x0) - xs_.begin();
    const size_t hi = std::lower_bound(xs_.begin(), xs_.end(), x1) - xs_.begin();
    if (lo < hi) Update(1, 0, xs_.size() - 1, lo, hi, delta);
  }
  int64_t covered() const { return covered_.empty() ? 0 : covered_[1]; }

 private:
  // Node `node` spans the gaps [from, to) between xs_[from] and xs_[to].
  void Update(size_t node, size_t from, size_t to, size_t lo, size_t hi, int delta) {
    if (hi <= from || to <= lo) return;
    if (lo <= from && to <= hi) {
      count_[node] += delta;
    } else {
      const size_t middle = (from + to) / 2;
      Update(2 * node, from, middle, lo, hi, delta);
      Update(2 * node + 1, middle, to, lo, hi, delta);
    }
    if (count_[node] > 0) {
      covered_[node] = xs_[to] - xs_[from];
    } else if (to - from == 1) {
      covered_[node] = 0;
    } else {
      covered_[node] = covered_[2 * node] + covered_[2 * node + 1];
    }
  }

  std::vector<int64_t> xs_;
  std::vector<int32_t> count_;
  std::vector<int64_t> covered_;
};

double UnionArea(const std::vector<AxisBox>& boxes) {
  if (boxes.empty()) return 0;
  std::vector<int64_t> xs;
  xs.reserve(2 * boxes.size());
  struct Event {
    int64_t y, x0, x1;
    int delta;
  };
  std::vector<Event> events;
  events.reserve(2 * boxes.size());
  for (const AxisBox& b : boxes) {
    xs.push_back(b.x0);
    xs.push_back(b.x1);
    events.push_back({b.y0, b.x0, b.x1, 1});
    events.push_back({b.y1, b.x0, b.x1, -1});
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.y < b.y; });
  if (xs.size() < 2) return 0;
  CoverTree tree(std::move(xs));
  __int128 area = 0;
  for (size_t i = 0; i < events.size(); ++i) {
    tree.Add(events[i].x0, events[i].x1, events[i].delta);
    if (i + 1 < events.size()) {
      area += static_cast<__int128>(tree.covered()) * (events[i + 1].y - events[i].y);
    }
  }
  return static_cast<double>(area);
}

int64_t Find(std::vector<size_t>& parent, size_t i) {
  while (parent[i] != i) i = parent[i] = parent[parent[i]];
  return static_cast<int64_t>(i);
}

// The boxes sorted by y0 and without copies.
int64_t UnionPieces(const std::vector<AxisBox>& boxes) {
  std::vector<size_t> parent(boxes.size());
  std::iota(parent.begin(), parent.end(), size_t{0});
  int64_t pieces = static_cast<int64_t>(boxes.size());
  // The boxes that still reach the sweep's y, by their left edge; expired by their top.
  std::multimap<int64_t, size_t> active;
  using Expiry = std::pair<int64_t, std::multimap<int64_t, size_t>::iterator>;
  auto later = [](const Expiry& a, const Expiry& b) { return a.first > b.first; };
  std::priority_queue<Expiry, std::vector<Expiry>, decltype(later)> tops(later);
  for (size_t i = 0; i < boxes.size(); ++i) {
    const AxisBox& b = boxes[i];
    while (!tops.empty() && tops.top().first < b.y0) {
      active.erase(tops.top().second);
      tops.pop();
    }
    for (auto it = active.begin(); it != active.end() && it->first <= b.x1; ++it) {
      const AxisBox& a = boxes[it->second];
      const int64_t ox = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
      const int64_t oy = std::min(a.y1, b.y1) - b.y0;
      if (ox < 0 || oy < 0 || (ox == 0 && oy == 0)) continue;
      const int64_t ra = Find(parent, it->second), rb = Find(parent, i);
      if (ra != rb) {
        parent[static_cast<size_t>(ra)] = static_cast<size_t>(rb);
        --pieces;
      }
    }
    tops.push({b.y1, active.emplace(b.x0, i)});
  }
  return pieces;
}

}  // namespace

LayerMeasure MeasureLayer(std::vector<AxisBox> boxes) {
  std::sort(boxes.begin(), boxes.end(), [](const AxisBox& a, const AxisBox& b) {
    return std::tie(a.y0, a.x0, a.y1, a.x1) < std::tie(b.y0, b.x0, b.y1, b.x1);
  });
  boxes.erase(std::unique(boxes.begin(), boxes.end(),
                          [](const AxisBox& a, const AxisBox& b) {
                            return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
                          }),
              boxes.end());
  return {UnionArea(boxes), UnionPieces(boxes)};
}

}  // namespace kavrinth
