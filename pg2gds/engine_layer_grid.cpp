// Area and pieces of a union of boxes along the axes: a sweep in y over a segment tree of
// the x edges for the area, and a sweep in y with a union-find for the pieces.
#include "pg2gds/engine_layer_grid.h"

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <queue>
#include <set>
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

// The boxes sorted by y0 and without copies; -1 when they overlap so much that comparing
// them would take more than `budget` comparisons.
int64_t UnionPieces(const std::vector<AxisBox>& boxes, int64_t budget) {
  std::vector<size_t> parent(boxes.size());
  std::iota(parent.begin(), parent.end(), size_t{0});
  int64_t pieces = static_cast<int64_t>(boxes.size());
  // The boxes that still reach the sweep's y, by their left edge; expired by their top.
  using Active = std::multimap<int64_t, size_t>;
  Active active;
  std::vector<Active::iterator> where(boxes.size());
  std::vector<bool> listed(boxes.size(), false);
  // The widths of the listed boxes: none that starts further left than the widest reaches
  // the box in hand.
  std::multiset<int64_t> widths;
  auto unlist = [&](size_t k) {
    widths.erase(widths.find(boxes[k].x1 - boxes[k].x0));
    listed[k] = false;
  };
  using Expiry = std::pair<int64_t, size_t>;
  std::priority_queue<Expiry, std::vector<Expiry>, std::greater<>> tops;
  for (size_t i = 0; i < boxes.size(); ++i) {
    const AxisBox& b = boxes[i];
    while (!tops.empty() && tops.top().first < b.y0) {
      const size_t gone = tops.top().second;
      if (listed[gone]) {
        active.erase(where[gone]);
        unlist(gone);
      }
      tops.pop();
    }
    const int64_t widest = widths.empty() ? 0 : *widths.rbegin();
    for (auto it = active.lower_bound(b.x0 - widest); it != active.end() && it->first <= b.x1;) {
      if (--budget < 0) return -1;
      const size_t k = it->second;
      const AxisBox& a = boxes[k];
      const int64_t ox = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
      const int64_t oy = std::min(a.y1, b.y1) - b.y0;
      if (ox < 0 || oy < 0 || (ox == 0 && oy == 0)) {
        ++it;
        continue;
      }
      const int64_t ra = Find(parent, k), rb = Find(parent, i);
      if (ra != rb) {
        parent[static_cast<size_t>(ra)] = static_cast<size_t>(rb);
        --pieces;
      }
      // A box that this one spans across and reaches above meets every box later in the
      // sweep that it meets: it need not be compared again (copies stacked on one place).
      if (b.x0 <= a.x0 && a.x1 <= b.x1 && a.y1 <= b.y1) {
        unlist(k);
        it = active.erase(it);
      } else {
        ++it;
      }
    }
    where[i] = active.emplace(b.x0, i);
    listed[i] = true;
    widths.insert(b.x1 - b.x0);
    tops.push({b.y1, i});
  }
  return pieces;
}

}  // namespace

LayerMeasure MeasureLayer(std::vector<AxisBox> boxes, int64_t comparisons_per_box) {
  std::sort(boxes.begin(), boxes.end(), [](const AxisBox& a, const AxisBox& b) {
    return std::tie(a.y0, a.x0, a.y1, a.x1) < std::tie(b.y0, b.x0, b.y1, b.x1);
  });
  boxes.erase(std::unique(boxes.begin(), boxes.end(),
                          [](const AxisBox& a, const AxisBox& b) {
                            return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
                          }),
              boxes.end());
  const int64_t budget = comparisons_per_box * static_cast<int64_t>(boxes.size());
  return {UnionArea(boxes), UnionPieces(boxes, budget)};
}

}  // namespace kavrinth
