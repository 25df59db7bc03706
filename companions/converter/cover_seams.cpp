// The check of the edges that shapes covered apart share.
#include "companions/converter/cover_seams.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace kavrinth {
namespace {

// The pieces and flashes kept for the layer at most (8 to 64 bytes each): a layer of more
// covered shapes than that checks its later ones against the first only.
constexpr size_t kMostKept = 4'000'000;
// A kept shape's level has cells 2^kCellWidthsLog2 times as wide as it, at least: few
// shapes lie across two cells, and one cell holds a few dozen of them when they are
// packed, which are cheaper to look over than more cells to find.
constexpr int kCellWidthsLog2 = 3;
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

CoverSeams::CoverSeams(double slack, double reach, double unit)
    : slack_(slack), reach_(reach), unit_(unit), per_unit_(1 / unit) {}

bool CoverSeams::Units(double v, int32_t* units) const {
  // A coordinate is kept as a whole number of units only when that number times the
  // unit gives it back bit for bit, so that the check sees the corners it was given
  // (which also makes the quotient's own rounding harmless).
  const double k = v * per_unit_;
  if (!(std::fabs(k) < std::numeric_limits<int32_t>::max())) return false;
  *units = static_cast<int32_t>(k < 0 ? k - 0.5 : k + 0.5);
  return std::bit_cast<uint64_t>(*units * unit_) == std::bit_cast<uint64_t>(v);
}

template <typename Kept>
bool CoverSeams::Whole(const std::array<CoverPoint, 4>& piece, const Shape& shape,
                       Kept* offsets) const {
  using Offset = typename Kept::value_type;
  auto take = [this](double v, int32_t origin, Offset* offset) {
    int32_t units = 0;
    if (!Units(v, &units)) return false;
    const int64_t from_origin = int64_t{units} - origin;
    if (from_origin < std::numeric_limits<Offset>::min() ||
        from_origin > std::numeric_limits<Offset>::max()) {
      return false;
    }
    *offset = static_cast<Offset>(from_origin);
    return true;
  };
  for (size_t i = 0; i < 4; ++i) {
    if (!take(piece[i].x, shape.origin_x, &(*offsets)[2 * i]) ||
        !take(piece[i].y, shape.origin_y, &(*offsets)[2 * i + 1])) {
      return false;
    }
  }
  return true;
}

template <typename Kept>
bool CoverSeams::Keep(std::span<const std::array<CoverPoint, 4>> pieces, std::deque<Kept>* store,
                      Shape* shape) const {
  // All of the shape's pieces, or none.
  const size_t before = store->size();
  for (const auto& piece : pieces) {
    Kept offsets;
    if (!Whole(piece, *shape, &offsets)) {
      store->resize(before);
      return false;
    }
    store->push_back(offsets);
  }
  shape->first_piece = static_cast<uint32_t>(before);
  shape->end_piece = static_cast<uint32_t>(store->size());
  return true;
}

std::array<CoverPoint, 4> CoverSeams::Piece(const Shape& shape, uint32_t index) const {
  auto from_origin = [&](const auto& units) {
    std::array<CoverPoint, 4> piece;
    for (size_t i = 0; i < 4; ++i) {
      piece[i] = {(shape.origin_x + units[2 * i]) * unit_,
                  (shape.origin_y + units[2 * i + 1]) * unit_};
    }
    return piece;
  };
  switch (shape.storage) {
    case Storage::kNear:
      return from_origin(near_pieces_[index]);
    case Storage::kWhole:
      return from_origin(whole_pieces_[index]);
    case Storage::kExact:
      break;
  }
  return pieces_[index];
}

int CoverSeams::Level(const Shape& s, double slack) {
  // The first level whose cells are at least 2^kCellWidthsLog2 times as wide as the shape
  // with the slack on both sides: frexp gives the power of two just above the width.
  const double width = std::max(s.x_max - s.x_min, s.y_max - s.y_min) + 2 * slack;
  int exponent = 0;
  std::frexp(width, &exponent);
  return std::clamp(exponent + kCellWidthsLog2, 0, kLevels - 1);
}

CoverSeams::CellRange CoverSeams::Cells(const Shape& s, int level) const {
  const double cell = std::ldexp(1.0, level);
  return {static_cast<int64_t>(std::floor((s.x_min - slack_) / cell)),
          static_cast<int64_t>(std::floor((s.y_min - slack_) / cell)),
          static_cast<int64_t>(std::floor((s.x_max + slack_) / cell)),
          static_cast<int64_t>(std::floor((s.y_max + slack_) / cell))};
}

uint64_t CoverSeams::Key(int level, int64_t column, int64_t row) {
  // Level, row and column side by side, so that neighbouring cells of a row have
  // neighbouring keys (and buckets): the layer's shapes come mostly in the order they
  // lie, and the cells they look up stay in the cache. Two cells that share a key (far
  // apart) only cost a few more shapes to look at.
  constexpr uint64_t kMask = (uint64_t{1} << 29) - 1;
  return static_cast<uint64_t>(level) << 58 | (static_cast<uint64_t>(row) & kMask) << 29 |
         (static_cast<uint64_t>(column) & kMask);
}

size_t CoverSeams::Slot(uint64_t key) const {
  // The row and level spread over the table; the column added after, so that a row's
  // neighbouring cells take neighbouring slots.
  constexpr uint64_t kRowBits = 29;
  const uint64_t spread = ((key >> kRowBits) * 0x9E3779B97F4A7C15ull) >> (64 - cell_bits_);
  return static_cast<size_t>((spread + key) & (cells_.size() - 1));
}

uint32_t CoverSeams::LastEntry(uint64_t key) const {
  if (cells_.empty()) return kNoEntry;
  for (size_t i = Slot(key);; i = (i + 1) & (cells_.size() - 1)) {
    if (cells_[i].last == kNoEntry || cells_[i].key == key) return cells_[i].last;
  }
}

void CoverSeams::AddEntry(uint64_t key, Entry entry) {
  if (2 * (used_cells_ + 1) > cells_.size()) {
    // Twice as many slots, the cells moved over.
    std::vector<Cell> old = std::move(cells_);
    cell_bits_ = std::max(cell_bits_ + 1, 10);
    cells_.assign(size_t{1} << cell_bits_, Cell{0, kNoEntry});
    for (const Cell& cell : old) {
      if (cell.last == kNoEntry) continue;
      size_t i = Slot(cell.key);
      while (cells_[i].last != kNoEntry) i = (i + 1) & (cells_.size() - 1);
      cells_[i] = cell;
    }
  }
  size_t i = Slot(key);
  while (cells_[i].last != kNoEntry && cells_[i].key != key) i = (i + 1) & (cells_.size() - 1);
  if (cells_[i].last == kNoEntry) {
    cells_[i].key = key;
    ++used_cells_;
  }
  entry.next = cells_[i].last;
  cells_[i].last = static_cast<uint32_t>(entries_.size());
  entries_.push_back(entry);
}

double CoverSeams::Add(std::span<const std::array<CoverPoint, 4>> pieces,
                       std::span<const PgOutputFlash> flashes, uint64_t* gaps) {
  *gaps = 0;
  if (pieces.empty()) return 0;
  Shape shape{std::numeric_limits<double>::infinity(),
              std::numeric_limits<double>::infinity(),
              -std::numeric_limits<double>::infinity(),
              -std::numeric_limits<double>::infinity(),
              0,
              0,
              static_cast<uint32_t>(flashes_.size()),
              0,
              0,
              0,
              Storage::kExact};
  for (const auto& piece : pieces) {
    const std::array<double, 4> b = QuadBox(piece);
    shape.x_min = std::min(shape.x_min, b[0]);
    shape.y_min = std::min(shape.y_min, b[1]);
    shape.x_max = std::max(shape.x_max, b[2]);
    shape.y_max = std::max(shape.y_max, b[3]);
  }
  // The pieces as whole units from the first corner, in as few bytes as hold them, when
  // all of them are whole; else as given.
  const bool whole =
      Units(pieces[0][0].x, &shape.origin_x) && Units(pieces[0][0].y, &shape.origin_y);
  if (whole && Keep(pieces, &near_pieces_, &shape)) {
    shape.storage = Storage::kNear;
  } else if (whole && Keep(pieces, &whole_pieces_, &shape)) {
    shape.storage = Storage::kWhole;
  } else {
    shape.storage = Storage::kExact;
    shape.first_piece = static_cast<uint32_t>(pieces_.size());
    pieces_.insert(pieces_.end(), pieces.begin(), pieces.end());
    shape.end_piece = static_cast<uint32_t>(pieces_.size());
  }
  flashes_.insert(flashes_.end(), flashes.begin(), flashes.end());
  shape.end_flash = static_cast<uint32_t>(flashes_.size());

  const auto stamp = static_cast<uint32_t>(shapes_.size() + 1);
  double widest = 0;
  auto meets = [&](double x_min, double y_min, double x_max, double y_max) {
    return BoxesMeet(shape.x_min, shape.y_min, shape.x_max, shape.y_max, x_min, y_min, x_max, y_max,
                     slack_);
  };
  // A kept shape whose box meets the new one's, checked once.
  auto check = [&](uint32_t other) {
    if (seen_[other] == stamp) return;
    seen_[other] = stamp;
    const double gap = Gap(shape, shapes_[other]);
    if (gap > 0) {
      ++*gaps;
      widest = std::max(widest, gap);
    }
  };
  // On each level, the cells the shape reaches, or the level's shapes one by one where
  // they are fewer than those cells (a large shape over a level of small ones).
  for (uint64_t left = used_levels_; left != 0; left &= left - 1) {
    const int level = std::countr_zero(left);
    const std::vector<uint32_t>& kept = levels_[level];
    const CellRange range = Cells(shape, level);
    const double cells = (static_cast<double>(range.c1 - range.c0) + 1) *
                         (static_cast<double>(range.r1 - range.r0) + 1);
    if (cells > static_cast<double>(kept.size())) {
      for (uint32_t other : kept) {
        const Shape& s = shapes_[other];
        if (meets(s.x_min, s.y_min, s.x_max, s.y_max)) check(other);
      }
      continue;
    }
    for (int64_t c = range.c0; c <= range.c1; ++c) {
      for (int64_t r = range.r0; r <= range.r1; ++r) {
        for (uint32_t i = LastEntry(Key(level, c, r)); i != kNoEntry; i = entries_[i].next) {
          const Shape& s = shapes_[entries_[i].shape];
          if (meets(s.x_min, s.y_min, s.x_max, s.y_max)) check(entries_[i].shape);
        }
      }
    }
  }

  if (near_pieces_.size() + whole_pieces_.size() + pieces_.size() + flashes_.size() > kMostKept) {
    full_ = true;
    switch (shape.storage) {
      case Storage::kNear:
        near_pieces_.resize(shape.first_piece);
        break;
      case Storage::kWhole:
        whole_pieces_.resize(shape.first_piece);
        break;
      case Storage::kExact:
        pieces_.resize(shape.first_piece);
        break;
    }
    flashes_.resize(shape.first_flash);
    return widest;
  }
  const auto index = static_cast<uint32_t>(shapes_.size());
  shapes_.push_back(shape);
  seen_.push_back(0);
  const int level = Level(shape, slack_);
  levels_[level].push_back(index);
  used_levels_ |= uint64_t{1} << level;
  const CellRange range = Cells(shape, level);
  for (int64_t c = range.c0; c <= range.c1; ++c) {
    for (int64_t r = range.r0; r <= range.r1; ++r) {
      AddEntry(Key(level, c, r), {index, 0});
    }
  }
  return widest;
}

double CoverSeams::Gap(const Shape& a, const Shape& b) const {
  double widest = 0;
  for (uint32_t i = a.first_piece; i < a.end_piece; ++i) {
    const std::array<CoverPoint, 4> p = Piece(a, i);
    const std::array<double, 4> pb = QuadBox(p);
    if (!BoxesMeet(pb[0], pb[1], pb[2], pb[3], b.x_min, b.y_min, b.x_max, b.y_max, slack_)) {
      continue;
    }
    for (uint32_t j = b.first_piece; j < b.end_piece; ++j) {
      const std::array<CoverPoint, 4> q = Piece(b, j);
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
