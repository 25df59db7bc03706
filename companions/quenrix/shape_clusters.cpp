// Clustering the shapes of a layer by their bounding boxes on a grid.
#include "companions/quenrix/shape_clusters.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <numeric>
#include <utility>

#include "companions/quenrix/layer_merge.h"

namespace kavrinth {
namespace {

struct Box {
  ClipperLib::cInt x0, y0, x1, y1;
  bool Touches(const Box& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
};

// A box's place in a cell: the cell's number and the box's index. Arrays of them are left
// unset until the threads write them (they run to hundreds of megabytes).
struct CellPair {
  uint64_t first;
  int32_t second;
  bool operator<(const CellPair& o) const {
    return first != o.first ? first < o.first : second < o.second;
  }
};

// A box larger than this many grid cells is compared with the occupied cells instead.
constexpr ClipperLib::cInt kMaxCellsPerBox = 256;
// Boxes whose sizes set the grid's cell.
constexpr size_t kSizeSamples = 65536;

// Joins the boxes of one cell that touch: sorted by their left side, each is compared
// with the following ones that start before its right side.
void JoinWithin(std::vector<int32_t>& ids, std::span<const Box> boxes, SharedGroups& groups) {
  std::sort(ids.begin(), ids.end(),
            [&](int32_t a, int32_t b) { return boxes[a].x0 < boxes[b].x0; });
  for (size_t i = 0; i < ids.size(); ++i) {
    for (size_t j = i + 1; j < ids.size() && boxes[ids[j]].x0 <= boxes[ids[i]].x1; ++j) {
      if (boxes[ids[i]].Touches(boxes[ids[j]])) groups.Join(ids[i], ids[j]);
    }
  }
}

}  // namespace

Clusters TouchingClusters(const ClipperLib::Paths& paths, ClipperLib::cInt reach,
                          bool overlap_only) {
  const size_t n = paths.size();
  // Every box is written on the threads.
  const auto box_array = std::make_unique_for_overwrite<Box[]>(n);
  const std::span<Box> boxes(box_array.get(), n);
  const size_t runs = std::max<size_t>(1, std::min<size_t>(n / 4096, 64));
  auto run_range = [&](size_t r) { return std::pair(n * r / runs, n * (r + 1) / runs); };
  RunOnThreads(runs, [&](size_t r) {
    const auto [first, last] = run_range(r);
    for (size_t i = first; i < last; ++i) {
      Box b{0, 0, -1, -1};  // empty: touches nothing
      for (size_t k = 0; k < paths[i].size(); ++k) {
        const ClipperLib::IntPoint& p = paths[i][k];
        b = k == 0 ? Box{p.X, p.Y, p.X, p.Y}
                   : Box{std::min(b.x0, p.X), std::min(b.y0, p.Y), std::max(b.x1, p.X),
                         std::max(b.y1, p.Y)};
      }
      if (!paths[i].empty()) {
        b = {b.x0 - reach, b.y0 - reach, b.x1 + reach, b.y1 + reach};
        // Integer boxes that overlap still do with their top and right sides a unit in.
        if (overlap_only) b = {b.x0, b.y0, b.x1 - 1, b.y1 - 1};
      }
      boxes[i] = b;
    }
  });
  // Cells as large as nine boxes in ten: a box covers a few cells, a cell holds a few boxes.
  // Of a large set, boxes at even steps through it are enough to tell.
  std::vector<ClipperLib::cInt> sizes;
  const size_t step = std::max<size_t>(1, n / kSizeSamples);
  sizes.reserve(n / step + 1);
  for (size_t i = 0; i < n; i += step) {
    const Box& b = boxes[i];
    if (!paths[i].empty()) sizes.push_back(std::max(b.x1 - b.x0, b.y1 - b.y0));
  }
  ClipperLib::cInt cell = 1;
  if (!sizes.empty()) {
    auto at = sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() * 9 / 10);
    std::nth_element(sizes.begin(), at, sizes.end());
    cell = std::max<ClipperLib::cInt>(*at, 1);
  }
  auto cell_of = [&](ClipperLib::cInt v) { return v >= 0 ? v / cell : (v + 1) / cell - 1; };
  // Every (cell, box) pair, sorted by cell: the boxes of a cell are then side by side.
  // Cells are numbered row by row over the occupied range; when there are not many more
  // of them than boxes, a counting sort orders the pairs in linear time.
  // The occupied range, from each run's lowest and highest box sides.
  std::vector<Box> ranges(runs, Box{0, 0, -1, -1});
  RunOnThreads(runs, [&](size_t r) {
    const auto [first, last] = run_range(r);
    Box& range = ranges[r];
    for (size_t i = first; i < last; ++i) {
      const Box& b = boxes[i];
      if (b.x1 < b.x0) continue;
      range = range.x1 < range.x0 ? b
                                  : Box{std::min(range.x0, b.x0), std::min(range.y0, b.y0),
                                        std::max(range.x1, b.x1), std::max(range.y1, b.y1)};
    }
  });
  ClipperLib::cInt lowest_x = 0, lowest_y = 0, highest_x = -1, highest_y = -1;
  for (const Box& range : ranges) {
    if (range.x1 < range.x0) continue;
    const bool first = highest_x < lowest_x;
    lowest_x = first ? cell_of(range.x0) : std::min(lowest_x, cell_of(range.x0));
    lowest_y = first ? cell_of(range.y0) : std::min(lowest_y, cell_of(range.y0));
    highest_x = first ? cell_of(range.x1) : std::max(highest_x, cell_of(range.x1));
    highest_y = first ? cell_of(range.y1) : std::max(highest_y, cell_of(range.y1));
  }
  const auto rows = static_cast<uint64_t>(highest_y - lowest_y + 1);
  const double numbers = double(highest_x - lowest_x + 1) * double(rows);
  const bool dense = highest_x >= lowest_x && numbers <= 4.0 * double(n) + 1024;
  // Each run counts its pairs, then writes them at its place, in the boxes' order.
  std::vector<std::vector<int32_t>> large_of(runs);
  std::vector<size_t> run_starts(runs + 1, 0);
  auto pairs_of = [&](size_t r, CellPair* out) {
    const auto [first, last] = run_range(r);
    size_t count = 0;
    for (size_t i = first; i < last; ++i) {
      const Box& b = boxes[i];
      if (b.x1 < b.x0) continue;
      const ClipperLib::cInt cx0 = cell_of(b.x0), cx1 = cell_of(b.x1);
      const ClipperLib::cInt cy0 = cell_of(b.y0), cy1 = cell_of(b.y1);
      if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > kMaxCellsPerBox) {
        if (out == nullptr) large_of[r].push_back(static_cast<int32_t>(i));
        continue;
      }
      if (out == nullptr) {
        count += static_cast<size_t>((cx1 - cx0 + 1) * (cy1 - cy0 + 1));
        continue;
      }
      for (ClipperLib::cInt cx = cx0; cx <= cx1; ++cx) {
        for (ClipperLib::cInt cy = cy0; cy <= cy1; ++cy) {
          const uint64_t key = dense
                                   ? static_cast<uint64_t>(cx - lowest_x) * rows +
                                         static_cast<uint64_t>(cy - lowest_y)
                                   : (static_cast<uint64_t>(cx) << 32) ^ static_cast<uint32_t>(cy);
          *out++ = {key, static_cast<int32_t>(i)};
        }
      }
    }
    return count;
  };
  RunOnThreads(runs, [&](size_t r) { run_starts[r + 1] = pairs_of(r, nullptr); });
  for (size_t r = 0; r < runs; ++r) run_starts[r + 1] += run_starts[r];
  const auto cell_pairs = std::make_unique_for_overwrite<CellPair[]>(run_starts.back());
  const std::span<CellPair> cells(cell_pairs.get(), run_starts.back());
  RunOnThreads(runs, [&](size_t r) { pairs_of(r, cells.data() + run_starts[r]); });
  std::vector<int32_t> large;
  for (const std::vector<int32_t>& run : large_of)
    large.insert(large.end(), run.begin(), run.end());
  if (dense) {
    // A counting sort in two steps on the threads: the pairs go by ranges of cell numbers
    // into buckets, each run writing its own part of each, then each bucket is sorted by
    // counting. Both steps keep the pairs' order within a cell.
    const size_t buckets = runs;
    const auto range = static_cast<uint64_t>(numbers) / buckets + 1;
    std::vector<size_t> at(buckets * runs + 1, 0);  // bucket by bucket, run by run
    RunOnThreads(runs, [&](size_t r) {
      for (size_t k = run_starts[r]; k < run_starts[r + 1]; ++k) {
        ++at[cells[k].first / range * runs + r + 1];
      }
    });
    for (size_t k = 1; k < at.size(); ++k) at[k] += at[k - 1];
    const auto bucketed = std::make_unique_for_overwrite<CellPair[]>(cells.size());
    RunOnThreads(runs, [&](size_t r) {
      std::vector<size_t> next(buckets);
      for (size_t b = 0; b < buckets; ++b) next[b] = at[b * runs + r];
      for (size_t k = run_starts[r]; k < run_starts[r + 1]; ++k) {
        bucketed[next[cells[k].first / range]++] = cells[k];
      }
    });
    RunOnThreads(buckets, [&](size_t b) {
      const size_t from = at[b * runs], to = at[(b + 1) * runs];
      const uint64_t low = b * range;
      std::vector<size_t> starts(range + 1, 0);
      for (size_t k = from; k < to; ++k) ++starts[bucketed[k].first - low + 1];
      for (size_t k = 1; k < starts.size(); ++k) starts[k] += starts[k - 1];
      for (size_t k = from; k < to; ++k)
        cells[from + starts[bucketed[k].first - low]++] = bucketed[k];
    });
  } else {
    std::sort(cells.begin(), cells.end());
  }
  SharedGroups groups(n);
  // Runs of whole cells, joined on the threads.
  const size_t cell_runs = std::max<size_t>(1, std::min<size_t>(cells.size() / 4096, 64));
  RunOnThreads(cell_runs, [&](size_t r) {
    auto cell_start = [&](size_t at) {
      while (at > 0 && at < cells.size() && cells[at - 1].first == cells[at].first) ++at;
      return at;
    };
    size_t at = cell_start(cells.size() * r / cell_runs);
    const size_t last = cell_start(cells.size() * (r + 1) / cell_runs);
    std::vector<int32_t> ids;
    while (at < last) {
      size_t end = at;
      ids.clear();
      while (end < cells.size() && cells[end].first == cells[at].first)
        ids.push_back(cells[end++].second);
      if (ids.size() > 1) JoinWithin(ids, boxes, groups);
      at = end;
    }
  });
  // The few large boxes: each against every other box.
  for (int32_t l : large) {
    for (size_t i = 0; i < n; ++i) {
      if (static_cast<int32_t>(i) != l && boxes[l].Touches(boxes[i])) {
        groups.Join(l, static_cast<int32_t>(i));
      }
    }
  }
  // Groups numbered in the order of their first index, then laid out by a counting sort.
  std::vector<int32_t> group_of(n, -1), number_of_root(n, -1);
  std::vector<size_t> counts;
  for (size_t i = 0; i < n; ++i) {
    const auto root = static_cast<int32_t>(groups.Root(i));
    if (number_of_root[root] < 0) {
      number_of_root[root] = static_cast<int32_t>(counts.size());
      counts.push_back(0);
    }
    group_of[i] = number_of_root[root];
    ++counts[group_of[i]];
  }
  Clusters clusters;
  clusters.starts.assign(counts.size() + 1, 0);
  for (size_t g = 0; g < counts.size(); ++g)
    clusters.starts[g + 1] = clusters.starts[g] + counts[g];
  clusters.members.resize(n);
  std::vector<size_t> fill(clusters.starts.begin(), clusters.starts.end() - 1);
  for (size_t i = 0; i < n; ++i) clusters.members[fill[group_of[i]]++] = static_cast<int32_t>(i);
  return clusters;
}

}  // namespace kavrinth
