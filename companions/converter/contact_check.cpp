// The contact check of the rectangles of a layer: pairs whose flashes gained or lost a
// contact their rectangles had, found through a grid of cells.
#include "companions/converter/contact_check.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kavrinth {
namespace {

using Edges = std::array<double, 4>;  // x_min, y_min, x_max, y_max

Edges FlashEdges(const PlacedRectangle& r) {
  const auto [x, y, w, h] = r.flash;
  return {x - w / 2.0, y - h / 2.0, x + w / 2.0, y + h / 2.0};
}

// How far two boxes share each axis: negative where they are apart along it.
std::array<double, 2> Overlap(const Edges& p, const Edges& q) {
  return {std::min(p[2], q[2]) - std::max(p[0], q[0]), std::min(p[3], q[3]) - std::max(p[1], q[1])};
}

bool Touch(std::array<double, 2> overlap, double slack) {
  return overlap[0] >= -slack && overlap[1] >= -slack && (overlap[0] > slack || overlap[1] > slack);
}

double Apart(const Edges& p, const Edges& q) {
  return std::max({p[0] - q[2], q[0] - p[2], p[1] - q[3], q[1] - p[3]});
}

// Flashes touch with any length of shared edge; this only absorbs the arithmetic.
constexpr double kFlashSlack = 1e-6;

// The most cells along a side that a rectangle's band of cells takes from each edge.
constexpr int64_t kBandCells = 2;

}  // namespace

ContactChange CompareContact(const PlacedRectangle& a, const PlacedRectangle& b, double slack,
                             double* size) {
  const std::array<double, 2> before = Overlap(a.exact, b.exact);
  const Edges a_flash = FlashEdges(a), b_flash = FlashEdges(b);
  const std::array<double, 2> after = Overlap(a_flash, b_flash);
  const bool touched = Touch(before, slack), touches = Touch(after, kFlashSlack);
  if (touched && !touches) {
    *size = Apart(a_flash, b_flash);
    return ContactChange::kGapOpened;
  }
  if (!touched && touches) {
    // Within the slack along both axes: they met at a corner, which their flashes turned
    // into a piece of shared edge.
    if (before[0] >= -slack && before[1] >= -slack) {
      *size = std::max(after[0], after[1]);
      return ContactChange::kCornerJoined;
    }
    *size = Apart(a.exact, b.exact);
    return ContactChange::kJoined;
  }
  *size = 0;
  return ContactChange::kNone;
}

void ContactChanges::Add(ContactChange change, double size) {
  switch (change) {
    case ContactChange::kNone:
      break;
    case ContactChange::kGapOpened:
      ++gaps_opened;
      widest_gap = std::max(widest_gap, size);
      break;
    case ContactChange::kJoined:
      if (joined == 0 || size < narrowest_joined) narrowest_joined = size;
      ++joined;
      break;
    case ContactChange::kCornerJoined:
      ++corners_joined;
      longest_corner_edge = std::max(longest_corner_edge, size);
      break;
  }
}

void ContactCheck::Add(const PlacedRectangle& r) {
  const Edges flash = FlashEdges(r);
  Kept kept{r.flash[0], r.flash[1], r.flash[2], r.flash[3], {}, r.moved};
  for (size_t i = 0; i < 4; ++i) kept.offset[i] = static_cast<float>(r.exact[i] - flash[i]);
  kept_.push_back(kept);
  moved_ += r.moved ? 1 : 0;
}

PlacedRectangle ContactCheck::Unpack(const Kept& kept) const {
  PlacedRectangle r{{}, {kept.x, kept.y, kept.w, kept.h}, kept.moved};
  const Edges flash = FlashEdges(r);
  for (size_t i = 0; i < 4; ++i) r.exact[i] = flash[i] + kept.offset[i];
  return r;
}

ContactChanges ContactCheck::Compare() const {
  ContactChanges changes;
  if (moved_ == 0) return changes;
  const size_t n = kept_.size();
  // Two rectangles further apart than this touch neither before nor after.
  const double reach = slack_ + 1;
  // Each rectangle's reach: the box of its edges and its flash's, grown by `reach`.
  double deviation = 0;
  Edges all = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
               -std::numeric_limits<double>::infinity(),
               -std::numeric_limits<double>::infinity()};
  auto reach_of = [&](const Kept& kept) {
    const PlacedRectangle r = Unpack(kept);
    const Edges flash = FlashEdges(r);
    return Edges{std::min(r.exact[0], flash[0]) - reach, std::min(r.exact[1], flash[1]) - reach,
                 std::max(r.exact[2], flash[2]) + reach, std::max(r.exact[3], flash[3]) + reach};
  };
  for (const Kept& kept : kept_) {
    const Edges box = reach_of(kept);
    for (size_t i = 0; i < 2; ++i) {
      all[i] = std::min(all[i], box[i]);
      all[i + 2] = std::max(all[i + 2], box[i + 2]);
    }
    for (float offset : kept.offset) deviation = std::max(deviation, double(std::fabs(offset)));
  }

  // Cells about as large as the rectangles (the median size of a sample of them), never
  // narrower than the band along a rectangle's edges within which a contact can change:
  // a rectangle whose reach lies further inside another than that keeps its contact with
  // it, since both its box and its flash lie within the other's box and flash.
  std::vector<double> sample;
  const size_t step = std::max<size_t>(1, n / 1024);
  for (size_t i = 0; i < n; i += step) {
    const Edges box = reach_of(kept_[i]);
    sample.push_back(std::max(box[2] - box[0], box[3] - box[1]));
  }
  std::nth_element(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(sample.size() / 2),
                   sample.end());
  const double band = reach + deviation;
  double cell = std::max(sample[sample.size() / 2], band * 1.01);
  // No more cells than a few per rectangle.
  const double width = all[2] - all[0], height = all[3] - all[1];
  const double most_cells = 4.0 * static_cast<double>(n) + 64;
  if ((width / cell + 1) * (height / cell + 1) > most_cells) {
    cell = std::max(cell, std::sqrt(width * height / most_cells) * 1.01);
    while ((width / cell + 1) * (height / cell + 1) > most_cells) cell *= 1.25;
  }
  const double per_cell = 1 / cell;
  const auto columns = static_cast<int64_t>(width * per_cell) + 1;
  const auto rows = static_cast<int64_t>(height * per_cell) + 1;
  auto column = [&](double x) {
    return std::clamp<int64_t>(static_cast<int64_t>((x - all[0]) * per_cell), 0, columns - 1);
  };
  auto row = [&](double y) {
    return std::clamp<int64_t>(static_cast<int64_t>((y - all[1]) * per_cell), 0, rows - 1);
  };
  // The cells of a rectangle's reach: all of them, but for a large one only the band of
  // cells along its edges.
  auto for_each_cell = [&](const Edges& box, auto&& visit) {
    const int64_t c0 = column(box[0]), c1 = column(box[2]);
    const int64_t r0 = row(box[1]), r1 = row(box[3]);
    for (int64_t r = r0; r <= r1; ++r) {
      const bool edge_row = r - r0 < kBandCells || r1 - r < kBandCells;
      if (edge_row || c1 - c0 < 2 * kBandCells) {
        for (int64_t c = c0; c <= c1; ++c) visit(r * columns + c);
      } else {
        for (int64_t c = c0; c < c0 + kBandCells; ++c) visit(r * columns + c);
        for (int64_t c = c1 - kBandCells + 1; c <= c1; ++c) visit(r * columns + c);
      }
    }
  };

  // The rectangles of each cell, one after the other.
  std::vector<uint32_t> start(static_cast<size_t>(columns * rows) + 1, 0);
  for (const Kept& kept : kept_) {
    for_each_cell(reach_of(kept), [&](int64_t c) { ++start[static_cast<size_t>(c) + 1]; });
  }
  for (size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
  std::vector<uint32_t> members(start.back());
  {
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    for (size_t i = 0; i < n; ++i) {
      for_each_cell(reach_of(kept_[i]),
                    [&](int64_t c) { members[next[static_cast<size_t>(c)]++] = uint32_t(i); });
    }
  }

  // Each moved rectangle against the rectangles of its cells; a pair of moved ones is
  // compared from the first of them only, and a rectangle met in several cells once.
  std::vector<uint32_t> seen(n, std::numeric_limits<uint32_t>::max());
  for (size_t i = 0; i < n; ++i) {
    if (!kept_[i].moved) continue;
    const PlacedRectangle a = Unpack(kept_[i]);
    const Edges a_reach = reach_of(kept_[i]);
    for_each_cell(a_reach, [&](int64_t c) {
      for (uint32_t k = start[static_cast<size_t>(c)]; k < start[static_cast<size_t>(c) + 1];
           ++k) {
        const uint32_t j = members[k];
        if (j == i || (kept_[j].moved && j < i) || seen[j] == i) continue;
        seen[j] = static_cast<uint32_t>(i);
        const PlacedRectangle b = Unpack(kept_[j]);
        double size = 0;
        const ContactChange change = CompareContact(a, b, slack_, &size);
        changes.Add(change, size);
      }
    });
  }
  return changes;
}

}  // namespace kavrinth
