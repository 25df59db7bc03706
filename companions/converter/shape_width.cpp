#include "companions/converter/shape_width.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "companions/converter/cover_index.h"

namespace kavrinth {

ClipperLib::Paths MergedPieces(const std::vector<std::array<CoverPoint, 4>>& pieces,
                               double steps) {
  ClipperLib::Paths paths;
  paths.reserve(pieces.size());
  for (const auto& quad : pieces) {
    ClipperLib::Path path;
    for (const CoverPoint& p : quad) {
      path.push_back({static_cast<ClipperLib::cInt>(std::llround(p.x * steps)),
                      static_cast<ClipperLib::cInt>(std::llround(p.y * steps))});
    }
    paths.push_back(std::move(path));
  }
  auto key = [](const ClipperLib::Path& path) {
    return std::array{path[0].X, path[0].Y, path[1].X, path[1].Y,
                      path[2].X, path[2].Y, path[3].X, path[3].Y};
  };
  std::sort(paths.begin(), paths.end(),
            [&](const ClipperLib::Path& a, const ClipperLib::Path& b) { return key(a) < key(b); });
  paths.erase(std::unique(paths.begin(), paths.end(),
                          [&](const ClipperLib::Path& a, const ClipperLib::Path& b) {
                            return key(a) == key(b);
                          }),
              paths.end());
  ClipperLib::Clipper clipper;
  clipper.AddPaths(paths, ClipperLib::ptSubject, true);
  ClipperLib::Paths merged;
  clipper.Execute(ClipperLib::ctUnion, merged, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return merged;
}

double NarrowestWidth(const std::vector<std::array<CoverPoint, 4>>& pieces, double limit) {
  if (pieces.empty() || !(limit > 0)) return limit;
  // Raw units in steps of 2^-20, as the area of the pieces is measured.
  constexpr double steps = 1 << 20;
  const ClipperLib::Paths merged = MergedPieces(pieces, steps);

  struct Side {
    CoverPoint a, b;
  };
  std::vector<Side> sides;
  double area = 0, longest = 0;
  for (const ClipperLib::Path& path : merged) {
    area += ClipperLib::Area(path);
    for (size_t i = 0; i < path.size(); ++i) {
      const ClipperLib::IntPoint& p = path[i];
      const ClipperLib::IntPoint& q = path[(i + 1) % path.size()];
      const Side side{{p.X / steps, p.Y / steps}, {q.X / steps, q.Y / steps}};
      const double length = std::hypot(side.b.x - side.a.x, side.b.y - side.a.y);
      if (length == 0) continue;
      longest = std::max(longest, length);
      sides.push_back(side);
    }
  }
  if (sides.empty()) return limit;
  double narrowest = std::min(limit, area / (steps * steps) / longest);

  std::vector<CoverBox> boxes;
  boxes.reserve(sides.size());
  for (const Side& s : sides) {
    boxes.push_back({std::min(s.a.x, s.b.x), std::min(s.a.y, s.b.y), std::max(s.a.x, s.b.x),
                     std::max(s.a.y, s.b.y)});
  }
  BoxTree tree;
  tree.Build(boxes);
  // Sides facing each other are within this angle of parallel: the cap of a slanted
  // stripe cut square across is not measured against the stripe's sides.
  const double facing = std::cos(5 * std::acos(-1.0) / 180);
  // Closer than a few of the clipper's steps is the rounding of the merge (a corner of a
  // piece a hair off the side of its neighbour), not a width.
  const double merged_rounding = 16 / steps;
  for (size_t i = 0; i < sides.size(); ++i) {
    const Side& s = sides[i];
    const double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y;
    const double length = std::hypot(dx, dy);
    // Across the shape: to the left of the side, from its middle, no further than the
    // narrowest width found so far.
    const double nx = -dy / length, ny = dx / length;
    const CoverPoint from{(s.a.x + s.b.x) / 2, (s.a.y + s.b.y) / 2};
    const double span = narrowest;
    const CoverPoint to{from.x + nx * span, from.y + ny * span};
    const CoverBox ray{std::min(from.x, to.x), std::min(from.y, to.y), std::max(from.x, to.x),
                       std::max(from.y, to.y)};
    double nearest = std::numeric_limits<double>::infinity();
    bool faces = false;
    tree.Any(
        [&](const CoverBox& b) {
          return b.x_min <= ray.x_max && b.x_max >= ray.x_min && b.y_min <= ray.y_max &&
                 b.y_max >= ray.y_min;
        },
        [&](uint32_t j) {
          if (j == i) return false;
          const Side& o = sides[j];
          const double ex = o.b.x - o.a.x, ey = o.b.y - o.a.y;
          const double denominator = nx * ey - ny * ex;
          if (denominator == 0) return false;
          const double wx = o.a.x - from.x, wy = o.a.y - from.y;
          const double t = (wx * ey - wy * ex) / denominator;  // along the ray
          const double u = (wx * ny - wy * nx) / denominator;  // along the other side
          if (t <= merged_rounding || u < 0 || u > 1 || t >= nearest) return false;
          nearest = t;
          const double other = std::hypot(ex, ey);
          // The other side faces this one when its left turns back towards this side.
          faces = (-ey / other) * nx + (ex / other) * ny <= -facing;
          return false;
        });
    if (faces && nearest < narrowest) narrowest = nearest;
  }
  return narrowest;
}

}  // namespace kavrinth
