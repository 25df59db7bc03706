// Flash cover of Intermediate shapes: rectangle recognition, sector outlines, and the
// strip sweep that fills a polygon with axis-parallel flashes on the cover grid, each
// strip cut where the shape's edges cross its middle so that the staircase straddles them.
#include "companions/converter/flash_cover.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "support/edge_unit.h"

namespace kavrinth {
namespace {

// Shapes must stay well inside 32 bits so that every flash side and centre fits.
constexpr double kMaxCoordinate = 1.0e9;
// The smallest tolerance honoured, in raw units: flashes sit on a 2-unit grid.
constexpr double kMinTolerance = 2 * kCoverGrid;
// How far the rounding of a staircase to the grid may move its outline, beyond the strip's
// own corner error.
constexpr double kSnapAllowance = kCoverGrid + 0.5;
constexpr double kPi = 3.14159265358979323846;
// Arcs are never cut coarser than an eighth of a turn, so that outlines keep their shape,
// nor finer than this many segments.
constexpr double kMaxArcStep = kPi / 4;
constexpr int kMaxArcSegments = 1 << 16;
// Up to this many edges, shared ones are found by trying every pair.
constexpr size_t kFewEdges = 32;
// Values that differ by less than this are taken as equal when rounding to the grid.
constexpr double kGridSlack = 1e-6;

double FloorGrid(double v) { return kCoverGrid * std::floor(v / kCoverGrid + kGridSlack); }
double NearestGrid(double v) { return kCoverGrid * std::floor(v / kCoverGrid + 0.5); }
// The nearest grid line; a value halfway between two goes up or down as `up` says, so
// that strips that alternate keep no bias to either side.
double NearestGrid(double v, bool up) {
  const double q = v / kCoverGrid, below = std::floor(q);
  if (std::fabs(q - below - 0.5) < kGridSlack) return kCoverGrid * (up ? below + 1 : below);
  return kCoverGrid * std::floor(q + 0.5);
}

// std::llround without the call for the values below 2^52, whose integer part and
// fraction are exact.
long long RoundHalfAway(double v) {
  if (!(std::fabs(v) < 4503599627370496.0)) return std::llround(v);
  auto whole = static_cast<long long>(v);
  const double fraction = v - static_cast<double>(whole);
  return whole + (fraction >= 0.5) - (fraction <= -0.5);
}

bool InRange(CoverPoint p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) <= kMaxCoordinate &&
         std::fabs(p.y) <= kMaxCoordinate;
}

double Distance(CoverPoint a, CoverPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }
// Distance(a, b) == 0 without the square root.
bool SamePoint(CoverPoint a, CoverPoint b) { return a.x - b.x == 0 && a.y - b.y == 0; }

// The four corners of a rectangle of centre c, sides w (along the unit direction d) and
// h, in the order of a quadrilateral p0..p3 turning counter-clockwise (turn = 1) or
// clockwise (turn = -1).
std::array<CoverPoint, 4> RectangleCorners(CoverPoint c, double dx, double dy, double w, double h,
                                           double turn) {
  const double nx = -dy * turn, ny = dx * turn;
  // The half sides along each direction, each taken once: a sign in front of a product
  // is exact, so every corner is what c + (+-w / 2) * d + (+-h / 2) * n gives.
  const double ax = w / 2 * dx, ay = w / 2 * dy, bx = h / 2 * nx, by = h / 2 * ny;
  return {{{c.x - ax - bx, c.y - ay - by},
           {c.x + ax - bx, c.y + ay - by},
           {c.x + ax + bx, c.y + ay + by},
           {c.x - ax + bx, c.y - ay + by}}};
}

// The largest distance from a corner of a to the nearest corner of b.
double CornerDeviation(const std::array<CoverPoint, 4>& a, const std::array<CoverPoint, 4>& b) {
  double worst = 0;
  for (const CoverPoint& p : a) {
    double nearest = std::numeric_limits<double>::infinity();
    for (const CoverPoint& q : b) nearest = std::min(nearest, Distance(p, q));
    worst = std::max(worst, nearest);
  }
  return worst;
}

// How far an edge may lie from where the shape has it and still count as unmoved, in raw
// units: the rounding of the arithmetic that placed it.
constexpr double kExactSlack = 1e-6;

// CornerDeviation squared, without a square root per pair of corners.
double CornerDeviationSquared(const std::array<CoverPoint, 4>& a,
                              const std::array<CoverPoint, 4>& b) {
  double worst = 0;
  for (const CoverPoint& p : a) {
    double nearest = std::numeric_limits<double>::infinity();
    for (const CoverPoint& q : b) {
      const double dx = p.x - q.x, dy = p.y - q.y;
      nearest = std::min(nearest, dx * dx + dy * dy);
    }
    worst = std::max(worst, nearest);
  }
  return worst;
}

// The larger of CornerDeviationSquared(a, b) and CornerDeviationSquared(b, a), from the
// sixteen distances taken once.
double CornerDeviationBothWaysSquared(const std::array<CoverPoint, 4>& a,
                                      const std::array<CoverPoint, 4>& b) {
  constexpr double kFar = std::numeric_limits<double>::infinity();
  std::array<double, 4> nearest_a = {kFar, kFar, kFar, kFar}, nearest_b = nearest_a;
  for (size_t i = 0; i < 4; ++i) {
    for (size_t j = 0; j < 4; ++j) {
      const double dx = a[i].x - b[j].x, dy = a[i].y - b[j].y, d = dx * dx + dy * dy;
      nearest_a[i] = std::min(nearest_a[i], d);
      nearest_b[j] = std::min(nearest_b[j], d);
    }
  }
  return std::max(*std::max_element(nearest_a.begin(), nearest_a.end()),
                  *std::max_element(nearest_b.begin(), nearest_b.end()));
}

bool AllFinite(const std::array<CoverPoint, 4>& points) {
  return std::all_of(points.begin(), points.end(),
                     [](CoverPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

// Where CornerDeviation(a, b) lies against the limit, told from squared distances
// without the sixteen square roots (every quadrilateral asks this twice): 1 beyond it,
// -1 within it, 0 when unsure. Their rounding is far below the margin kept around the
// limit, so a sure answer is the one the exact distances give; a deviation that close
// to the limit, points that are not finite and a limit whose square leaves the normal
// range are unsure, and the callers then take the exact distances.
int DeviationSide(const std::array<CoverPoint, 4>& a, const std::array<CoverPoint, 4>& b,
                  double limit) {
  constexpr double kMargin = 1e-9;
  constexpr double kSmallestSquare = 1e-280;
  const double limit_squared = limit * limit;
  if (!std::isfinite(limit_squared) || !(limit_squared > kSmallestSquare)) return 0;
  const double within = limit_squared * (1 - kMargin);
  // Each corner of a close enough to the corner of b at the same place (the usual case:
  // b was made in a's order) decides "within" from four distances, as a corner's nearest
  // distance is no larger. A distance below the bound also shows both corners finite.
  bool paired = true;
  for (size_t i = 0; i < 4; ++i) {
    const double dx = a[i].x - b[i].x, dy = a[i].y - b[i].y;
    paired &= dx * dx + dy * dy < within;
  }
  if (paired) return -1;
  if (!AllFinite(a) || !AllFinite(b)) return 0;
  const double worst = CornerDeviationSquared(a, b);
  if (worst > limit_squared * (1 + kMargin)) return 1;
  if (worst < within) return -1;
  return 0;
}

// A rectangle's side along one axis as a flash's centre and size in raw units, which put
// its edges on half raw units when the size is odd. An edge on half a raw unit is kept
// there, any other goes to its whole raw unit by PlaceSpan's one rule, so that an edge two
// rectangles share lands on one place for both, whether either of them is held exactly.
// A side the flash cannot hold so grows outwards by as little as makes it one (half a
// unit or a whole one), on the side where that moves its edge least (the upper one on a
// tie): that keeps every shared edge covered from both sides. A side with no edge on half
// a unit is PlaceSpan's. Returns how far the farther edge moved; *whole_grown tells
// whether the side grew by a whole unit from a width that the flash one unit narrower, on
// the same centre, holds within `slack` (it then lies half a unit off both edges).
double PlaceRectangleSpan(double lo, double hi, double slack, int32_t* centre, int32_t* size,
                          bool* whole_grown) {
  // Twice an edge, when it lies on half a raw unit.
  auto half = [](double v, int64_t* twice) {
    *twice = EdgeUnit(2 * v);
    return (*twice & 1) != 0 &&
           std::fabs(static_cast<double>(*twice) - 2 * v) <= 2 * kEdgeUnitSlack;
  };
  int64_t a = 0, b = 0;  // the edges in half raw units
  const bool lo_half = half(lo, &a), hi_half = half(hi, &b);
  auto narrower_holds = [&] { return std::fabs(*size - 1 - (hi - lo)) <= slack; };
  if (!lo_half && !hi_half) {
    // PlaceSpan grows a side by one unit exactly when its edges' units are an odd number
    // apart.
    const int64_t units = EdgeUnit(hi) - EdgeUnit(lo);
    const double far = PlaceSpan(lo, hi, centre, size);
    *whole_grown = units > 0 && (units & 1) != 0 && narrower_holds();
    return far;
  }
  if (!lo_half) a = 2 * EdgeUnit(lo);
  if (!hi_half) b = 2 * EdgeUnit(hi);
  // A flash holds edges of one kind (both whole or both halves) whose sum is a multiple
  // of four half units (a whole centre).
  auto held = [](int64_t x, int64_t y) { return ((x ^ y) & 1) == 0 && ((x + y) & 3) == 0; };
  bool grown_whole = false;
  if (b > a && !held(a, b)) {
    // Edges of two kinds take half a unit on the one side that makes them held; edges of
    // one kind whose centre is half a unit off take a whole unit.
    if (held(a, b + 1)) {
      b += 1;
    } else if (held(a - 1, b)) {
      a -= 1;
    } else {
      grown_whole = true;
      if ((static_cast<double>(b) + 2) / 2 - hi <= lo - (static_cast<double>(a) - 2) / 2) {
        b += 2;
      } else {
        a -= 2;
      }
    }
  }
  *centre = static_cast<int32_t>((a + b) / 4);
  *size = static_cast<int32_t>(b > a ? (b - a) / 2 : 0);
  *whole_grown = grown_whole && narrower_holds();
  const double far = std::max(std::fabs(static_cast<double>(a) / 2 - lo),
                              std::fabs(static_cast<double>(b) / 2 - hi));
  return far <= kEdgeUnitSlack ? 0 : far;
}

// How much a moved flash's sides grew or shrank from the rectangle's, beyond the
// arithmetic's rounding.
void SideChanges(double dw, double dh, FlashPlacement* placement) {
  for (const double d : {dw, dh}) {
    if (d > kEdgeUnitSlack) placement->widened = std::max(placement->widened, d);
    if (d < -kEdgeUnitSlack) placement->narrowed = std::max(placement->narrowed, -d);
  }
}

}  // namespace

FlashPlacement AxisFlashPlacement(const std::array<double, 4>& rectangle,
                                  const std::array<int32_t, 4>& flash) {
  const auto [x, y, w, h] = flash;
  // How far the farther edge of a side moved, as PlaceRectangleSpan measures it.
  auto side_move = [](double lo, double hi, int32_t centre, int32_t size) {
    const double far =
        std::max(std::fabs(centre - size / 2.0 - lo), std::fabs(centre + size / 2.0 - hi));
    return far <= kEdgeUnitSlack ? 0 : far;
  };
  const double x_move = side_move(rectangle[0], rectangle[2], x, w);
  const double y_move = side_move(rectangle[1], rectangle[3], y, h);
  const double move = std::sqrt(x_move * x_move + y_move * y_move);
  FlashPlacement placement{move > kExactSlack ? move : 0, true};
  if (placement.move > 0) {
    SideChanges(w - (rectangle[2] - rectangle[0]), h - (rectangle[3] - rectangle[1]), &placement);
  }
  return placement;
}

bool CornerDeviationBeyond(const std::array<CoverPoint, 4>& a, const std::array<CoverPoint, 4>& b,
                           double limit) {
  const int side = DeviationSide(a, b, limit);
  return side != 0 ? side > 0 : CornerDeviation(a, b) > limit;
}
bool CornerDeviationWithin(const std::array<CoverPoint, 4>& a, const std::array<CoverPoint, 4>& b,
                           double limit) {
  const int side = DeviationSide(a, b, limit);
  return side != 0 ? side < 0 : CornerDeviation(a, b) <= limit;
}

FlashCoverer::FlashCoverer(double tolerance, double rectangle_slack)
    : tolerance_(std::max(tolerance, kMinTolerance)),
      strip_tolerance_(0),
      arc_tolerance_(0),
      rectangle_slack_(std::max(rectangle_slack, 0.0)) {
  arc_tolerance_ = tolerance_ / 4;
  strip_tolerance_ = std::max(tolerance_ - arc_tolerance_ - kSnapAllowance, 0.0);
}

// ---- Rectangles ----

FlashCoverer::Rectangle FlashCoverer::OneFlash(const std::array<CoverPoint, 4>& p,
                                               PgOutputFlash* flash,
                                               FlashPlacement* placement) const {
  // The best rectangle through the four corners: centre, side vectors u (p0 -> p1) and
  // v (p1 -> p2) averaged over the opposite sides.
  const CoverPoint c = {(p[0].x + p[1].x + p[2].x + p[3].x) / 4,
                        (p[0].y + p[1].y + p[2].y + p[3].y) / 4};
  const double ux = (p[1].x - p[0].x + p[2].x - p[3].x) / 2;
  const double uy = (p[1].y - p[0].y + p[2].y - p[3].y) / 2;
  const double vx = (p[3].x - p[0].x + p[2].x - p[1].x) / 2;
  const double vy = (p[3].y - p[0].y + p[2].y - p[1].y) / 2;
  // hypot(x, 0) is |x| exactly; a side along the x axis needs no call.
  const double w = uy == 0 ? std::fabs(ux) : std::hypot(ux, uy);
  if (w == 0 || SamePoint(p[2], p[3])) return Rectangle::kNot;
  const double dx = ux / w, dy = uy / w;
  const double turn = dx * vy - dy * vx >= 0 ? 1 : -1;
  const double h = std::fabs(-dy * vx + dx * vy);
  // A box along the axes (its corners in either turn) is a rectangle without measuring
  // how far its corners lie from one: most rectangles of a layout are such boxes.
  const bool box =
      (p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x) ||
      (p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y);
  if (!box &&
      CornerDeviationBeyond(p, RectangleCorners(c, dx, dy, w, h, turn), rectangle_slack_)) {
    return Rectangle::kNot;
  }

  // The flash: the angle in tenths of a degree within [0, 90), the sides swapped when
  // the angle is turned back by a quarter; centre and sides rounded to raw units.
  // A side along the positive x axis has the angle 0 (atan2(0, x > 0) is 0 exactly).
  int32_t tenths = 0;
  double angle_error = 0;  // how far the tenths turn the flash from the shape, in radians
  if (dy != 0 || !(dx > 0)) {
    const double degrees = std::fmod(std::atan2(dy, dx) * 180 / kPi + 360, 180);
    tenths = static_cast<int32_t>(RoundHalfAway(degrees * 10)) % 1800;
    const double off = std::fabs(degrees - tenths / 10.0);
    angle_error = std::min(off, 180 - off) * kPi / 180;
  }
  double along = w, across = h;
  if (tenths >= 900) {
    tenths -= 900;
    std::swap(along, across);
  }
  flash->angle = tenths;
  if (tenths == 0) {
    // Along the axes the centre and the side of each direction are chosen together, so
    // that the edges stay where the shape has them whenever the raw unit can hold them.
    bool x_whole = false, y_whole = false;
    const double x_move = PlaceRectangleSpan(c.x - along / 2, c.x + along / 2, rectangle_slack_,
                                             &flash->x, &flash->w, &x_whole);
    const double y_move = PlaceRectangleSpan(c.y - across / 2, c.y + across / 2, rectangle_slack_,
                                             &flash->y, &flash->h, &y_whole);
    if (flash->w == 0 || flash->h == 0) return Rectangle::kTooSmall;
    // The corner that moves most pairs the x edge and the y edge that moved most.
    double move = std::sqrt(x_move * x_move + y_move * y_move);
    // A rectangle turned by less than the twentieth of a degree that the angle's tenths
    // round away has its corners further off than that: measured against the flash's
    // corners both ways, what lies beyond the data's own rounding is a turned flash's
    // move, which no scale holds.
    bool turned = false;
    if (angle_error != 0) {
      const double half_w = flash->w / 2.0, half_h = flash->h / 2.0;
      const std::array<CoverPoint, 4> box = {{{flash->x - half_w, flash->y - half_h},
                                              {flash->x + half_w, flash->y - half_h},
                                              {flash->x + half_w, flash->y + half_h},
                                              {flash->x - half_w, flash->y + half_h}}};
      const double off = std::sqrt(CornerDeviationBothWaysSquared(p, box));
      turned = off > move + rectangle_slack_;
      if (turned) move = off;
    }
    if (move > tolerance_) return Rectangle::kTooCoarse;
    if (placement != nullptr) {
      *placement = {move > kExactSlack ? move : 0, !turned};
      if (placement->move > 0) SideChanges(flash->w - along, flash->h - across, placement);
      if (!turned) {
        placement->width_keeping_sides = (x_whole ? kSideAlongX : 0) | (y_whole ? kSideAlongY : 0);
      }
    }
    return Rectangle::kFlash;
  }
  // A turned flash's edges cannot follow any grid its neighbours share, so it covers
  // its rectangle instead: its centre on the nearest raw unit, its sides grown until they
  // hold every corner at the flash's own angle. Two turned rectangles that touch then
  // leave no gap between their flashes.
  if (RoundHalfAway(along) == 0 || RoundHalfAway(across) == 0) return Rectangle::kTooSmall;
  flash->x = static_cast<int32_t>(RoundHalfAway(c.x));
  flash->y = static_cast<int32_t>(RoundHalfAway(c.y));
  const double radians = tenths / 1800.0 * kPi;
  const double cosine = std::cos(radians), sine = std::sin(radians);
  // A rectangle whose angle the tenths of a degree cannot follow closely enough is no
  // one flash: turning it to the flash's angle, with its centre and sides rounded, must
  // keep its corners within the tolerance before it grows.
  const CoverPoint centre = {static_cast<double>(flash->x), static_cast<double>(flash->y)};
  if (std::sqrt(w * w + h * h) / 2 * angle_error + 1.5 > tolerance_) return Rectangle::kTooCoarse;
  double half_w = 0, half_h = 0;
  for (const CoverPoint& corner : p) {
    const double rx = corner.x - flash->x, ry = corner.y - flash->y;
    half_w = std::max(half_w, std::fabs(rx * cosine + ry * sine));
    half_h = std::max(half_h, std::fabs(-rx * sine + ry * cosine));
  }
  // A corner short of the flash by less than half a database unit (the rectangle slack
  // is one and a half) is the data's own rounding, not a gap.
  const double own_rounding = rectangle_slack_ / 3 + kExactSlack;
  // The sides are below 2^31 (the corners are in range): their ceiling without a call.
  auto ceiling = [](double v) {
    auto whole = static_cast<int32_t>(v);
    return std::max<int32_t>(1, whole + (static_cast<double>(whole) < v));
  };
  flash->w = ceiling(2 * (half_w - own_rounding));
  flash->h = ceiling(2 * (half_h - own_rounding));

  // The grown flash must still match the shape within the tolerance, both ways: a
  // corner of the shape near a corner of the flash, and a corner of the flash near one
  // of the shape. (A thin rectangle's corner can lie nearer the flash's corner across
  // its short side than its own, while the flash reaches far beyond that side.) That
  // deviation bounds the flash's outline against the shape's either way, both being
  // convex: it is the flash's move, but for what the data's own rounding explains.
  const auto corners = RectangleCorners(centre, cosine, sine, flash->w, flash->h, 1);
  const double deviation = std::sqrt(CornerDeviationBothWaysSquared(p, corners));
  if (!(deviation <= tolerance_)) return Rectangle::kTooCoarse;
  if (placement != nullptr) {
    *placement = {deviation > rectangle_slack_ ? deviation : 0, false};
    // The sides grow by what the data's own rounding explains as well.
    const double own = 2 * own_rounding;
    if (placement->move > 0) {
      SideChanges(std::max(0.0, flash->w - along - own), std::max(0.0, flash->h - across - own),
                  placement);
    }
  }
  return Rectangle::kFlash;
}

CoverResult FlashCoverer::CoverQuadrilateral(const std::array<CoverPoint, 4>& corners,
                                             std::vector<PgOutputFlash>* out) {
  return CoverQuadrilateral(corners, Find(corners), out);
}

FlashCoverer::Found FlashCoverer::Find(const std::array<CoverPoint, 4>& corners) const {
  Found found;
  for (const CoverPoint& p : corners) {
    if (!InRange(p)) return found;
  }
  found.in_range = true;
  found.kind = static_cast<uint8_t>(OneFlash(corners, &found.flash, &found.placement));
  return found;
}

CoverResult FlashCoverer::CoverQuadrilateral(const std::array<CoverPoint, 4>& corners,
                                             const Found& found, std::vector<PgOutputFlash>* out) {
  if (!found.in_range) return CoverResult::kOutOfRange;
  switch (static_cast<Rectangle>(found.kind)) {
    case Rectangle::kFlash:
      placement_ = found.placement;
      out->push_back(found.flash);
      return CoverResult::kOneFlash;
    case Rectangle::kTooSmall:
      return CoverResult::kTooSmall;
    case Rectangle::kNot:
    case Rectangle::kTooCoarse:
      break;
  }
  bool triangle = SamePoint(corners[2], corners[3]);
  ring_.assign(corners.begin(), corners.end() - (triangle ? 1 : 0));
  ring_ends_.assign(1, ring_.size());
  return CoverPolygon(ring_, ring_ends_, out);
}

bool FlashCoverer::IsRectangle(const std::array<CoverPoint, 4>& corners) const {
  PgOutputFlash flash;
  const Rectangle kind = OneFlash(corners, &flash, nullptr);
  return kind == Rectangle::kFlash || kind == Rectangle::kTooSmall;
}

bool FlashCoverer::CornersInRange(const std::array<CoverPoint, 4>& corners) {
  return std::all_of(corners.begin(), corners.end(), [](CoverPoint p) { return InRange(p); });
}

CoverResult FlashCoverer::CoverQuadrilaterals(const std::vector<std::array<CoverPoint, 4>>& quads,
                                              std::vector<PgOutputFlash>* out) {
  // Every piece turned counter-clockwise, so that pieces that meet have their common
  // edge in opposite directions and their union is the nonzero winding of all of them.
  group_points_.clear();
  group_ends_.clear();
  for (const auto& quad : quads) {
    if (!CornersInRange(quad)) return CoverResult::kOutOfRange;
    double twice_area = 0;
    for (size_t i = 0; i < 4; ++i) {
      const CoverPoint a = quad[i], b = quad[(i + 1) % 4];
      twice_area += a.x * b.y - b.x * a.y;
    }
    if (twice_area == 0) continue;
    if (twice_area > 0) {
      group_points_.insert(group_points_.end(), quad.begin(), quad.end());
    } else {
      group_points_.insert(group_points_.end(), quad.rbegin(), quad.rend());
    }
    group_ends_.push_back(group_points_.size());
  }
  if (group_ends_.empty()) return CoverResult::kEmpty;
  drop_shared_edges_ = true;
  const CoverResult result = CoverPolygon(group_points_, group_ends_, out);
  drop_shared_edges_ = false;
  return result;
}

// ---- Sectors ----

void FlashCoverer::AppendArc(CoverPoint centre, double radius, double start, double sweep,
                             double tolerance, bool closed) {
  // The arc becomes chords whose corners lie outside the circle and whose middles lie
  // inside it: the outline straddles the arc, each chord's triangle from the centre has
  // the area of its slice of the circle, and with a sagitta of at most 1.5 times the
  // tolerance no point strays further than the tolerance either way.
  double step =
      1.5 * tolerance < radius ? 2 * std::acos(1 - 1.5 * tolerance / radius) : kMaxArcStep;
  step = std::clamp(step, 1e-9, kMaxArcStep);
  const int segments = static_cast<int>(
      std::clamp(std::ceil(std::fabs(sweep) / step), 1.0, static_cast<double>(kMaxArcSegments)));
  const double delta = sweep / segments;
  const double corner_radius = radius * std::sqrt(std::fabs(delta) / std::sin(std::fabs(delta)));
  for (int i = 0; i < segments + (closed ? 0 : 1); ++i) {
    const double angle = start + i * delta;
    ring_.push_back(
        {centre.x + corner_radius * std::cos(angle), centre.y + corner_radius * std::sin(angle)});
  }
}

CoverResult FlashCoverer::CoverSector(CoverPoint centre, CoverPoint outer_start,
                                      double inner_radius, double sweep_degrees,
                                      std::vector<PgOutputFlash>* out) {
  const double outer = Distance(centre, outer_start);
  const double inner = std::max(inner_radius, 0.0);
  if (!InRange(centre) || !InRange(outer_start) || !std::isfinite(inner) ||
      !std::isfinite(sweep_degrees) || !InRange({centre.x + outer, centre.y + outer}) ||
      !InRange({centre.x - outer, centre.y - outer})) {
    return CoverResult::kOutOfRange;
  }
  if (!(outer > inner) || !(sweep_degrees > 0)) return CoverResult::kEmpty;
  // The two outlines of a thin ring must not cross: each keeps within a quarter of the
  // ring's width of its arc.
  const double tolerance =
      inner > 0 ? std::min(arc_tolerance_, (outer - inner) / 4) : arc_tolerance_;

  const double start = std::atan2(outer_start.y - centre.y, outer_start.x - centre.x);
  const bool full = sweep_degrees >= 360;
  const double sweep = full ? 2 * kPi : sweep_degrees / 180 * kPi;
  ring_.clear();
  ring_ends_.clear();
  AppendArc(centre, outer, start, sweep, tolerance, full);
  if (full) {
    ring_ends_.push_back(ring_.size());
    if (inner > 0) AppendArc(centre, inner, start, -sweep, tolerance, true);
  } else if (inner > 0) {
    AppendArc(centre, inner, start + sweep, -sweep, tolerance, false);
  } else {
    ring_.push_back(centre);
  }
  if (ring_ends_.empty() || ring_ends_.back() != ring_.size()) ring_ends_.push_back(ring_.size());
  return CoverPolygon(ring_, ring_ends_, out);
}

// ---- The strip sweep ----

void FlashCoverer::BuildEdges(const std::vector<CoverPoint>& points,
                              const std::vector<size_t>& ring_ends) {
  edges_.clear();
  size_t begin = 0;
  for (size_t end : ring_ends) {
    const size_t n = end - begin;
    for (size_t i = 0; i < n; ++i) {
      const CoverPoint a = points[begin + i], b = points[begin + (i + 1) % n];
      if (a.x == b.x && a.y == b.y) continue;
      if (a.y == b.y) {  // level: kept left to right, the winding says which way it ran
        edges_.push_back(a.x < b.x ? Edge{a.x, a.y, b.x, b.y, 1} : Edge{b.x, b.y, a.x, a.y, -1});
      } else {
        edges_.push_back(a.y < b.y ? Edge{a.x, a.y, b.x, b.y, 1} : Edge{b.x, b.y, a.x, a.y, -1});
      }
    }
    begin = end;
  }
}

template <typename Cell>
void FlashCoverer::EdgeList<Cell>::Sort(size_t edges) {
  std::sort(cells.begin(), cells.end());
  place.resize(edges);
  unshared.resize(cells.size() + 1);
  for (size_t p = 0; p < cells.size(); ++p) place[cells[p].edge] = static_cast<uint32_t>(p);
  for (size_t p = 0; p <= cells.size(); ++p) unshared[p] = static_cast<uint32_t>(p);
}

// The first place from p on whose edge is not paired yet.
template <typename Cell>
size_t FlashCoverer::EdgeList<Cell>::NextUnshared(size_t p) {
  uint32_t q = static_cast<uint32_t>(p);
  while (unshared[q] != q) q = unshared[q];
  while (unshared[p] != q) p = std::exchange(unshared[p], q);
  return q;
}

// The first edge in the order of the edges, not paired yet, whose lower end lies in cell
// (x0, y0) and that partners `edge`; edges_.size() when there is none. The edges are
// listed by the cells of both their ends the first time this is asked.
size_t FlashCoverer::PartnerByEnds(size_t edge, int64_t x0, int64_t y0, double slack) {
  if (ends_.cells.empty()) {
    for (size_t i = 0; i < edges_.size(); ++i) {
      const Edge& e = edges_[i];
      ends_.cells.push_back({static_cast<int64_t>(std::floor(e.x0 / slack)),
                             static_cast<int64_t>(std::floor(e.y0 / slack)),
                             static_cast<int64_t>(std::floor(e.x1 / slack)),
                             static_cast<int64_t>(std::floor(e.y1 / slack)), e.winding,
                             static_cast<uint32_t>(i)});
    }
    ends_.Sort(edges_.size());
    for (size_t i = 0; i < edges_.size(); ++i) {
      if (shared_[i]) ends_.Share(i);
    }
  }
  const Edge& own = edges_[edge];
  const auto x1 = static_cast<int64_t>(std::floor(own.x1 / slack));
  const auto y1 = static_cast<int64_t>(std::floor(own.y1 / slack));
  const size_t n = ends_.cells.size();
  size_t first = edges_.size();
  for (int c = 0; c < 9; ++c) {
    const EdgeEnds probe{x0, y0, x1 + c % 3 - 1, y1 + c / 3 - 1, -own.winding, 0};
    const auto from = std::lower_bound(ends_.cells.begin(), ends_.cells.end(), probe);
    for (size_t p = ends_.NextUnshared(static_cast<size_t>(from - ends_.cells.begin()));
         p < n && ends_.cells[p].edge < first && ends_.cells[p].x0 == probe.x0 &&
         ends_.cells[p].y0 == probe.y0 && ends_.cells[p].winding == probe.winding &&
         ends_.cells[p].x1 == probe.x1 && ends_.cells[p].y1 == probe.y1;
         p = ends_.NextUnshared(p + 1)) {
      if (PartnersOf(own, edges_[ends_.cells[p].edge], slack)) {
        first = ends_.cells[p].edge;
        break;
      }
    }
  }
  return first;
}

void FlashCoverer::DropSharedEdges() {
  // Two pieces that meet along a cut both have the cut as an edge, run in opposite
  // directions, with corners that may differ by the rounding of the data. Such a pair
  // adds nothing to the winding anywhere but within the rounding, yet each edge would
  // block the strips it crosses; both are dropped.
  const double slack = rectangle_slack_ + kGridSlack;
  auto partners = [slack](const Edge& e, const Edge& f) { return PartnersOf(e, f, slack); };
  shared_.assign(edges_.size(), false);
  if (edges_.size() <= kFewEdges) {
    auto pair_up = [&](size_t i, size_t k) {
      if (k == i || shared_[k] || !partners(edges_[i], edges_[k])) return false;
      shared_[i] = shared_[k] = true;
      return true;
    };
    for (size_t i = 0; i < edges_.size(); ++i) {
      for (size_t k = i + 1; k < edges_.size() && !shared_[i]; ++k) pair_up(i, k);
    }
  } else {
    // Edges by the cell of their lower end, cells as wide as the slack, and by their
    // winding: a partner lies in one of the nine cells around an edge's own, among those
    // of the other winding, the first of them in the order of the edges. Edges already
    // paired are stepped over, and where a cell holds many edges that are no partners
    // (a shape placed many times at one place), the edges are looked up by the cells of
    // both their ends, so that its copies cost no more than as many shapes.
    cells_.cells.clear();
    for (size_t i = 0; i < edges_.size(); ++i) {
      cells_.cells.push_back({static_cast<int64_t>(std::floor(edges_[i].x0 / slack)),
                              static_cast<int64_t>(std::floor(edges_[i].y0 / slack)),
                              edges_[i].winding, static_cast<uint32_t>(i)});
    }
    cells_.Sort(edges_.size());
    ends_.cells.clear();
    const size_t n = cells_.cells.size();
    constexpr int kMostLookedOver = 64;
    auto share = [&](size_t edge) {
      shared_[edge] = true;
      cells_.Share(edge);
      if (!ends_.cells.empty()) ends_.Share(edge);
    };
    for (size_t own_place = 0; own_place < n; ++own_place) {
      const EdgeCell own = cells_.cells[own_place];
      for (int c = 0; c < 9 && !shared_[own.edge]; ++c) {
        const EdgeCell probe{own.x + c % 3 - 1, own.y + c / 3 - 1, -own.winding, 0};
        const auto first = std::lower_bound(cells_.cells.begin(), cells_.cells.end(), probe);
        size_t partner = edges_.size();
        int looked_over = 0;
        for (size_t p = cells_.NextUnshared(static_cast<size_t>(first - cells_.cells.begin()));
             p < n && cells_.cells[p].x == probe.x && cells_.cells[p].y == probe.y &&
             cells_.cells[p].winding == probe.winding;
             p = cells_.NextUnshared(p + 1)) {
          if (partners(edges_[own.edge], edges_[cells_.cells[p].edge])) {
            partner = cells_.cells[p].edge;
            break;
          }
          if (++looked_over == kMostLookedOver) {
            partner = PartnerByEnds(own.edge, probe.x, probe.y, slack);
            break;
          }
        }
        if (partner == edges_.size()) continue;
        share(own.edge);
        share(partner);
      }
    }
  }
  size_t kept = 0;
  for (size_t i = 0; i < edges_.size(); ++i) {
    if (!shared_[i]) edges_[kept++] = edges_[i];
  }
  edges_.resize(kept);
}

void FlashCoverer::AdvanceActive(double low, double high) {
  // Edges come in by their lower end and leave once they end below the strip, so each
  // strip only looks at the edges near it.
  std::erase_if(active_, [low](const Edge& e) { return e.y1 <= low; });
  while (next_edge_ < edges_.size() && edges_[next_edge_].y0 < high) {
    if (edges_[next_edge_].y1 > low) active_.push_back(edges_[next_edge_]);
    ++next_edge_;
  }
}

namespace {
double XAt(double x0, double y0, double x1, double y1, double y) {
  return y1 == y0 ? x0 : x0 + (y - y0) * (x1 - x0) / (y1 - y0);
}
}  // namespace

void FlashCoverer::SortCrossings(std::vector<Crossing>* crossings) {
  auto before = [](const Crossing& a, const Crossing& b) { return a.x < b.x; };
  // A strip mostly has two or four: std::sort orders so few by insertion, as here, in the
  // same order, but moves each with a call to copy memory, which cost a fifth of a
  // cover's time.
  constexpr size_t kInserted = 16;
  if (crossings->size() > kInserted) {
    std::sort(crossings->begin(), crossings->end(), before);
    return;
  }
  Crossing* const first = crossings->data();
  for (size_t i = 1; i < crossings->size(); ++i) {
    const Crossing next = first[i];
    // Before the first: to the front at once, as std::sort takes it.
    const size_t stop = before(next, first[0]) ? 0 : 1;
    size_t j = i;
    for (; j > stop && (stop == 0 || before(next, first[j - 1])); --j) first[j] = first[j - 1];
    first[j] = next;
  }
}

double FlashCoverer::StripHeight(double zone_low, double zone_high) const {
  // A strip of height h cut where an edge of slope k (dx/dy) crosses its middle leaves
  // corners h k / (2 sqrt(1 + k^2)) off the edge on either side: steep edges allow tall
  // strips, vertical ones any.
  double factor = std::numeric_limits<double>::infinity();
  for (const Edge& e : active_) {
    const double dy = e.y1 - e.y0;
    const bool crosses = dy > 0 ? std::min(zone_high, e.y1) - std::max(zone_low, e.y0) > 0
                                : e.y0 > zone_low && e.y0 < zone_high;
    if (!crosses) continue;
    const double k = dy > 0 ? std::fabs(e.x1 - e.x0) / dy : std::numeric_limits<double>::infinity();
    if (k == 0) continue;
    factor = std::min(factor, std::isinf(k) ? 1.0 : std::sqrt(1 + k * k) / k);
  }
  const double zone = zone_high - zone_low;
  if (std::isinf(factor)) return zone;
  return std::clamp(FloorGrid(2 * strip_tolerance_ * factor), kCoverGrid, zone);
}

void FlashCoverer::CoverStrip(double low, double high) {
  // The shape's extent across the strip is taken at its middle: where the edges cross
  // it, with the nonzero winding between the crossings. Each extent becomes a flash
  // whose sides are the crossings rounded to the grid, so the strip's corners stand out
  // of the shape as far as they fall short of it.
  const double middle = (low + high) / 2;
  crossings_.clear();
  for (const Edge& e : active_) {
    if (e.y0 == e.y1 || middle < e.y0 || middle >= e.y1) continue;
    crossings_.push_back(
        {XAt(e.x0, e.y0, e.x1, e.y1, middle), e.winding, e.x1 - e.x0, e.y1 - e.y0});
  }
  SortCrossings(&crossings_);
  next_open_.clear();
  open_cursor_ = 0;
  const bool up = static_cast<int64_t>(std::floor(low / kCoverGrid)) % 2 == 0;
  auto extent = [&](double enter, double leave) {
    const double left = NearestGrid(enter, up), right = NearestGrid(leave, up);
    if (right - left >= kCoverGrid) AddStripFlash(left, right, low, high);
  };
  // Pieces of a shape whose common edge was rounded apart (a slanted cut, its two sides
  // cut at different heights) leave a sliver no wider than the data's rounding between
  // them: no gap. The extent before it goes on past it, so that the two sides, rounded to
  // the grid apart, cannot open a slit of a grid step there.
  const double sliver = rectangle_slack_ + kGridSlack;
  // How far apart the edges of two crossings lie, square to the steeper one: their
  // distance across the strip times the sine of its angle to the strip.
  auto apart = [](const Crossing& a, const Crossing& b) {
    const double gap = b.x - a.x;
    if (gap <= 0) return gap;
    return gap * std::max(std::fabs(a.dy) / std::hypot(a.dx, a.dy),
                          std::fabs(b.dy) / std::hypot(b.dx, b.dy));
  };
  int winding = 0;
  double enter = 0;
  const Crossing* leave = nullptr;  // where an extent ended; the next may go on from it
  for (const Crossing& crossing : crossings_) {
    const int before = winding;
    winding += crossing.winding;
    if (before == 0 && winding != 0) {
      // A sine is at most 1: an extent within the sliver across the strip goes on at once;
      // one further off than edges within a degree of the strip can close is apart.
      const double across = leave == nullptr ? 0 : crossing.x - leave->x;
      if (leave == nullptr || across > 64 * sliver ||
          (across > sliver && apart(*leave, crossing) > sliver)) {
        if (leave != nullptr) extent(enter, leave->x);
        enter = crossing.x;
      }
      leave = nullptr;
    } else if (before != 0 && winding == 0) {
      leave = &crossing;
    }
  }
  if (leave != nullptr) extent(enter, leave->x);
  // Open flashes that no extent of this strip continued are finished.
  for (const OpenFlash& flash : open_) {
    if (!flash.continued) Emit(flash);
  }
  open_.swap(next_open_);
}

void FlashCoverer::AddStripFlash(double left, double right, double bottom, double top) {
  // Gaps come left to right, as do the open flashes of the strip below, which all end
  // where this strip begins.
  while (open_cursor_ < open_.size() && open_[open_cursor_].left < left) ++open_cursor_;
  if (open_cursor_ < open_.size()) {
    OpenFlash& below = open_[open_cursor_];
    if (below.left == left && below.right == right) {
      below.continued = true;
      next_open_.push_back({left, right, below.bottom, top, false});
      ++open_cursor_;
      return;
    }
  }
  next_open_.push_back({left, right, bottom, top, false});
}

void FlashCoverer::Emit(const OpenFlash& flash) {
  PgOutputFlash out;
  out.x = static_cast<int32_t>(RoundHalfAway((flash.left + flash.right) / 2));
  out.y = static_cast<int32_t>(RoundHalfAway((flash.bottom + flash.top) / 2));
  out.w = static_cast<int32_t>(RoundHalfAway(flash.right - flash.left));
  out.h = static_cast<int32_t>(RoundHalfAway(flash.top - flash.bottom));
  out_->push_back(out);
}

CoverResult FlashCoverer::CoverPolygon(const std::vector<CoverPoint>& points,
                                       const std::vector<size_t>& ring_ends,
                                       std::vector<PgOutputFlash>* out) {
  for (const CoverPoint& p : points) {
    if (!InRange(p)) return CoverResult::kOutOfRange;
  }
  BuildEdges(points, ring_ends);
  if (drop_shared_edges_) DropSharedEdges();
  if (edges_.empty()) return CoverResult::kEmpty;
  double y_min = edges_[0].y0, y_max = edges_[0].y1;
  for (const Edge& e : edges_) {
    y_min = std::min(y_min, e.y0);
    y_max = std::max(y_max, e.y1);
  }
  const double bottom = NearestGrid(y_min), top = NearestGrid(y_max);
  if (top - bottom < kCoverGrid) return CoverResult::kCovered;  // thinner than the grid

  // Zones between the vertex heights (on the grid), each cut into strips.
  events_.assign({bottom, top});
  for (const CoverPoint& p : points) {
    const double y = NearestGrid(p.y);
    if (y > bottom && y < top) events_.push_back(y);
  }
  std::sort(events_.begin(), events_.end());
  events_.erase(std::unique(events_.begin(), events_.end()), events_.end());

  out_ = out;
  open_.clear();
  std::sort(edges_.begin(), edges_.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
  active_.clear();
  next_edge_ = 0;
  for (size_t z = 0; z + 1 < events_.size(); ++z) {
    const double zone_low = events_[z], zone_high = events_[z + 1];
    AdvanceActive(zone_low, zone_high);
    const double step = StripHeight(zone_low, zone_high);
    for (double y = zone_low; y < zone_high; y += step) {
      const double high = std::min(y + step, zone_high);
      AdvanceActive(y, high);
      CoverStrip(y, high);
    }
  }
  for (const OpenFlash& flash : open_) Emit(flash);
  open_.clear();
  out_ = nullptr;
  return CoverResult::kCovered;
}

}  // namespace kavrinth
