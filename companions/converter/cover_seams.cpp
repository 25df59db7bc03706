// The check of the edges that shapes covered apart share.
#include "companions/converter/cover_seams.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace kavrinth {
namespace {

// The pieces and flashes kept for the layer at most (about 40 bytes each): a layer of more
// covered shapes than that checks its later ones against the first only.
constexpr size_t kMostKept = 4'000'000;
// A shape over more grid cells than this is checked one by one.
constexpr int64_t kMostCells = 64;
// The samples along one seam at most.
constexpr double kMostSamples = 100'000;

// A flash as its centre, half sides and the cosine and sine of its angle.
struct FlashFrame {
  double x, y, half_w, half_h, cosine, sine;
  explicit FlashFrame(const PgOutputFlash& f)
      : x(f.x),
        y(f.y),
        half_w(f.w / 2.0),
        half_h(f.h / 2.0),
        cosine(f.angle == 0 ? 1 : std::cos(f.angle / 10.0 * std::numbers::pi / 180)),
        sine(f.angle == 0 ? 0 : std::sin(f.angle / 10.0 * std::numbers::pi / 180)) {}
  // How far p lies from the flash (0 inside or on it).
  double Distance(CoverPoint p) const {
    const double dx = p.x - x, dy = p.y - y;
    const double along = std::fabs(dx * cosine + dy * sine);
    const double across = std::fabs(-dx * sine + dy * cosine);
    return std::hypot(std::max(along - half_w, 0.0), std::max(across - half_h, 0.0));
  }
  // How far the flash reaches from its centre, at most.
  double Reach() const { return std::hypot(half_w, half_h); }
};

bool BoxesMeet(double ax0, double ay0, double ax1, double ay1, double bx0, double by0, double bx1,
               double by1, double slack) {
  return ax0 <= bx1 + slack && bx0 <= ax1 + slack && ay0 <= by1 + slack && by0 <= ay1 + slack;
}

std::array<double, 4> QuadBox(const std::array<CoverPoint, 4>& q) {
  std::array<double, 4> b = {q[0].x, q[0].y, q[0].x, q[0].y};
  for (const CoverPoint& p : q) {
    b = {std::min(b[0], p.x), std::min(b[1], p.y), std::max(b[2], p.x), std::max(b[3], p.y)};
  }
  return b;
}

// Which side of the line through `at` along (ux, uy) the quadrilateral lies on: the sign
// of its centre's offset.
int Side(const std::array<CoverPoint, 4>& q, CoverPoint at, double ux, double uy) {
  double x = 0, y = 0;
  for (const CoverPoint& p : q) {
    x += p.x / 4;
    y += p.y / 4;
  }
  const double offset = (x - at.x) * uy - (y - at.y) * ux;
  return (offset > 0) - (offset < 0);
}

}  // namespace

CoverSeams::CoverSeams(double slack, double reach)
    : slack_(slack), reach_(reach), cell_(std::max(64 * reach, 256.0)) {}

uint64_t CoverSeams::Key(int64_t column, int64_t row) {
  return static_cast<uint64_t>(column) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(row);
}

bool CoverSeams::Cells(const Shape& s, int64_t* c0, int64_t* r0, int64_t* c1, int64_t* r1) const {
  *c0 = static_cast<int64_t>(std::floor((s.x_min - slack_) / cell_));
  *r0 = static_cast<int64_t>(std::floor((s.y_min - slack_) / cell_));
  *c1 = static_cast<int64_t>(std::floor((s.x_max + slack_) / cell_));
  *r1 = static_cast<int64_t>(std::floor((s.y_max + slack_) / cell_));
  return (*c1 - *c0 + 1) * (*r1 - *r0 + 1) <= kMostCells;
}

double CoverSeams::Add(const std::vector<std::array<CoverPoint, 4>>& pieces,
                       const std::vector<PgOutputFlash>& flashes, uint64_t* gaps) {
  *gaps = 0;
  if (pieces.empty()) return 0;
  Shape shape{std::numeric_limits<double>::infinity(),  std::numeric_limits<double>::infinity(),
              -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
              static_cast<uint32_t>(pieces_.size()),    0,
              static_cast<uint32_t>(flashes_.size()),   0};
  for (const auto& piece : pieces) {
    const std::array<double, 4> b = QuadBox(piece);
    shape.x_min = std::min(shape.x_min, b[0]);
    shape.y_min = std::min(shape.y_min, b[1]);
    shape.x_max = std::max(shape.x_max, b[2]);
    shape.y_max = std::max(shape.y_max, b[3]);
  }
  pieces_.insert(pieces_.end(), pieces.begin(), pieces.end());
  flashes_.insert(flashes_.end(), flashes.begin(), flashes.end());
  shape.end_piece = static_cast<uint32_t>(pieces_.size());
  shape.end_flash = static_cast<uint32_t>(flashes_.size());

  const auto stamp = static_cast<uint32_t>(shapes_.size() + 1);
  double widest = 0;
  auto check = [&](uint32_t other) {
    if (seen_[other] == stamp) return;
    seen_[other] = stamp;
    const Shape& kept = shapes_[other];
    if (!BoxesMeet(shape.x_min, shape.y_min, shape.x_max, shape.y_max, kept.x_min, kept.y_min,
                   kept.x_max, kept.y_max, slack_)) {
      return;
    }
    const double gap = Gap(shape, kept);
    if (gap > 0) {
      ++*gaps;
      widest = std::max(widest, gap);
    }
  };
  int64_t c0, r0, c1, r1;
  const bool gridded = Cells(shape, &c0, &r0, &c1, &r1);
  if (gridded) {
    for (int64_t c = c0; c <= c1; ++c) {
      for (int64_t r = r0; r <= r1; ++r) {
        const auto found = grid_.find(Key(c, r));
        if (found == grid_.end()) continue;
        for (uint32_t other : found->second) check(other);
      }
    }
  } else {
    for (uint32_t other = 0; other < shapes_.size(); ++other) check(other);
  }
  for (uint32_t other : large_) check(other);

  if (pieces_.size() + flashes_.size() > kMostKept) {
    full_ = true;
    pieces_.resize(shape.first_piece);
    flashes_.resize(shape.first_flash);
    return widest;
  }
  const auto index = static_cast<uint32_t>(shapes_.size());
  shapes_.push_back(shape);
  seen_.push_back(0);
  if (!gridded) {
    large_.push_back(index);
  } else {
    for (int64_t c = c0; c <= c1; ++c) {
      for (int64_t r = r0; r <= r1; ++r) grid_[Key(c, r)].push_back(index);
    }
  }
  return widest;
}

double CoverSeams::Gap(const Shape& a, const Shape& b) const {
  double widest = 0;
  for (uint32_t i = a.first_piece; i < a.end_piece; ++i) {
    const std::array<CoverPoint, 4>& p = pieces_[i];
    const std::array<double, 4> pb = QuadBox(p);
    if (!BoxesMeet(pb[0], pb[1], pb[2], pb[3], b.x_min, b.y_min, b.x_max, b.y_max, slack_)) {
      continue;
    }
    for (uint32_t j = b.first_piece; j < b.end_piece; ++j) {
      const std::array<CoverPoint, 4>& q = pieces_[j];
      const std::array<double, 4> qb = QuadBox(q);
      if (!BoxesMeet(pb[0], pb[1], pb[2], pb[3], qb[0], qb[1], qb[2], qb[3], slack_)) continue;
      for (int e = 0; e < 4; ++e) {
        const CoverPoint p0 = p[e], p1 = p[(e + 1) % 4];
        const double length = std::hypot(p1.x - p0.x, p1.y - p0.y);
        if (length <= 2 * slack_) continue;
        const double ux = (p1.x - p0.x) / length, uy = (p1.y - p0.y) / length;
        for (int f = 0; f < 4; ++f) {
          const CoverPoint q0 = q[f], q1 = q[(f + 1) % 4];
          // q's edge lies on p's edge's line.
          const double off0 = (q0.x - p0.x) * uy - (q0.y - p0.y) * ux;
          const double off1 = (q1.x - p0.x) * uy - (q1.y - p0.y) * ux;
          if (std::fabs(off0) > slack_ || std::fabs(off1) > slack_) continue;
          const double t0 = (q0.x - p0.x) * ux + (q0.y - p0.y) * uy;
          const double t1 = (q1.x - p0.x) * ux + (q1.y - p0.y) * uy;
          const double from = std::max(0.0, std::min(t0, t1));
          const double to = std::min(length, std::max(t0, t1));
          // Edges that meet at a corner only share no seam.
          if (to - from <= 2 * slack_) continue;
          // Nor do shapes on the same side of the line: the edge is an outline of both.
          if (Side(p, p0, ux, uy) * Side(q, p0, ux, uy) >= 0) continue;
          widest = std::max(widest, SeamGap({p0.x + ux * from, p0.y + uy * from},
                                            {p0.x + ux * to, p0.y + uy * to}, a, b));
        }
      }
    }
  }
  return widest;
}

double CoverSeams::SeamGap(CoverPoint from, CoverPoint to, const Shape& a, const Shape& b) const {
  // The flashes of either shape that can reach the seam.
  const double margin = 2 * reach_ + 2;
  const double x0 = std::min(from.x, to.x) - margin, x1 = std::max(from.x, to.x) + margin;
  const double y0 = std::min(from.y, to.y) - margin, y1 = std::max(from.y, to.y) + margin;
  std::vector<FlashFrame> near_a, near_b;
  auto gather = [&](const Shape& s, std::vector<FlashFrame>* near) {
    for (uint32_t k = s.first_flash; k < s.end_flash; ++k) {
      const FlashFrame frame(flashes_[k]);
      const double r = frame.Reach();
      if (frame.x + r >= x0 && frame.x - r <= x1 && frame.y + r >= y0 && frame.y - r <= y1) {
        near->push_back(frame);
      }
    }
  };
  gather(a, &near_a);
  gather(b, &near_b);
  auto nearest = [](const std::vector<FlashFrame>& frames, CoverPoint p) {
    double best = std::numeric_limits<double>::infinity();
    for (const FlashFrame& frame : frames) best = std::min(best, frame.Distance(p));
    return best;
  };
  // Samples half a raw unit apart, the two ends left out (a corner of either shape).
  const double length = std::hypot(to.x - from.x, to.y - from.y);
  const double samples = std::min(std::ceil(length / 0.5), kMostSamples);
  double widest = 0;
  for (double k = 1; k < samples; ++k) {
    const CoverPoint p = {from.x + (to.x - from.x) * k / samples,
                          from.y + (to.y - from.y) * k / samples};
    const double to_a = nearest(near_a, p);
    if (to_a <= 1e-6) continue;
    const double to_b = nearest(near_b, p);
    if (to_b <= 1e-6) continue;
    // Neither cover reaches the seam here: the slit is as wide as the two fall short.
    const double gap = std::isfinite(to_a + to_b) ? to_a + to_b : 2 * reach_;
    widest = std::max(widest, gap);
  }
  return widest;
}

}  // namespace kavrinth
