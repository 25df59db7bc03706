// The check of the edges that shapes covered apart share.
#include "companions/converter/cover_seams.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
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
  // Whether p lies within `limit` of the flash: Distance(p) <= limit.
  bool Holds(CoverPoint p, double limit) const {
    const double dx = p.x - x, dy = p.y - y;
    const double out_along = std::fabs(dx * cosine + dy * sine) - half_w;
    const double out_across = std::fabs(-dx * sine + dy * cosine) - half_h;
    if (out_along <= 0 && out_across <= 0) return true;
    if (out_along > limit || out_across > limit) return false;
    return std::hypot(std::max(out_along, 0.0), std::max(out_across, 0.0)) <= limit;
  }
  // The last of the samples k, k + 1, ... of a seam (as LastHoldsTo) that lie inside
  // the flash by a margin of the rounding; k when sample k does not.
  double InsideTo(CoverPoint from, CoverPoint to, double samples, double k) const {
    const double margin = 1e-12 * (1 + std::fabs(from.x) + std::fabs(from.y) + std::fabs(to.x) +
                                   std::fabs(to.y) + std::fabs(x) + std::fabs(y) + half_w + half_h);
    double low = k, high = std::numeric_limits<double>::infinity();
    NarrowToSamplesWithin(from, to, samples, half_w - margin, half_h - margin, &low, &high);
    if (!(low <= k && k <= high)) return k;
    return std::floor(high);
  }
  // Narrows [low, high] to the samples k (from + (to - from) * k / samples) whose offsets
  // from the centre lie within the limits along and across the flash; high < low when
  // none does.
  void NarrowToSamplesWithin(CoverPoint from, CoverPoint to, double samples, double along,
                             double across, double* low, double* high) const {
    // Along and across the flash, each sample's offset from the centre is a + b * k.
    auto keep_within = [&](double a, double b, double limit) {
      if (b == 0) {
        if (!(std::fabs(a) <= limit)) *high = -1;
        return;
      }
      const double first = (-limit - a) / b, last = (limit - a) / b;
      *low = std::max(*low, std::min(first, last));
      *high = std::min(*high, std::max(first, last));
    };
    const double ax = from.x - x, ay = from.y - y;
    const double bx = (to.x - from.x) / samples, by = (to.y - from.y) / samples;
    keep_within(ax * cosine + ay * sine, bx * cosine + by * sine, along);
    keep_within(-ax * sine + ay * cosine, -bx * sine + by * cosine, across);
  }
  // Marks the samples k of the seam from `from` to `to` (at from + (to - from) * k /
  // samples, 0 < k < samples) that lie within the flash, or so little outside it that
  // Holds(sample, kHeld) is true whatever the rounding of either reckoning. A sample
  // left unmarked may still be held.
  void MarkHeld(CoverPoint from, CoverPoint to, double samples, std::vector<uint8_t>* held) const;
  // How far p lies from the flash (0 inside or on it).
  double Distance(CoverPoint p) const {
    const double dx = p.x - x, dy = p.y - y;
    const double along = std::fabs(dx * cosine + dy * sine);
    const double across = std::fabs(-dx * sine + dy * cosine);
    if (along <= half_w && across <= half_h) return 0;
    return std::hypot(std::max(along - half_w, 0.0), std::max(across - half_h, 0.0));
  }
  // How far the flash reaches from its centre, at most.
  double Reach() const { return std::hypot(half_w, half_h); }
  // Whether the circle of that reach about the centre meets the box: most flashes near
  // a box lie inside it, or far off, whichever of the two sides' sum and the larger
  // side (which bound the reach) is taken.
  bool Reaches(double x0, double y0, double x1, double y1) const {
    auto within = [&](double r) {
      return x + r >= x0 && x - r <= x1 && y + r >= y0 && y - r <= y1;
    };
    if (within(std::max(half_w, half_h))) return true;
    if (!within(Bound())) return false;
    return within(Reach());
  }
  // At least the reach.
  double Bound() const { return (half_w + half_h) * (1 + 1e-12); }
  // A box that holds the flash, wide enough for the rounding of Distance: no point of it
  // lies nearer to p than the flash does.
  CoverBox Bounds() const {
    const double c = std::fabs(cosine), s = std::fabs(sine);
    const double rounding = 1e-9 * (1 + std::fabs(x) + std::fabs(y) + half_w + half_h);
    const double across_x = c * half_w + s * half_h + rounding;
    const double across_y = s * half_w + c * half_h + rounding;
    return {x - across_x, y - across_y, x + across_x, y + across_y};
  }
};

// A sample along a seam that a cover holds within this is held by it.
constexpr double kHeld = 1e-6;
// What MarkHeld allows for the rounding of a reckoning, per unit of the sum of the
// coordinates: 27 roundings (2^-53 each).
constexpr double kMarkError = 3e-15;

void FlashFrame::MarkHeld(CoverPoint from, CoverPoint to, double samples,
                          std::vector<uint8_t>* held) const {
  // Either reckoning (this one and Holds) errs by about ten roundings of the sum of the
  // coordinates at most, and `error` allows for more than twice that: a sample marked
  // lies at most `outside` + `error` beyond each side, which Holds finds within 0.7 kHeld
  // of either, so that the corner is within kHeld still (0.7 < 1 / sqrt(2)). With
  // coordinates too large for that, only samples inside the flash by the error are marked.
  const double error =
      kMarkError * (1 + std::fabs(from.x) + std::fabs(from.y) + std::fabs(to.x) + std::fabs(to.y) +
                    std::fabs(x) + std::fabs(y) + half_w + half_h);
  if (!std::isfinite(error)) return;
  const double outside = 0.7 * kHeld - 2 * error;
  double low = 1, high = samples - 1;
  NarrowToSamplesWithin(from, to, samples, half_w + outside, half_h + outside, &low, &high);
  if (!(low <= high)) return;
  const auto first = static_cast<size_t>(std::ceil(low)), last = static_cast<size_t>(high);
  // A flash holds a sample or two of most seams: no call to fill memory.
  for (size_t k = first; k <= last; ++k) (*held)[k] = 1;
}

// The samples of a seam as MarkHeld takes them, for the flashes along the axes (most of
// them), which need neither their angle nor a division.
struct SeamSamples {
  SeamSamples(CoverPoint from, CoverPoint to, double samples)
      : from(from),
        samples(samples),
        bx((to.x - from.x) / samples),
        by((to.y - from.y) / samples),
        per_bx(1 / bx),
        per_by(1 / by),
        coordinates(1 + std::fabs(from.x) + std::fabs(from.y) + std::fabs(to.x) + std::fabs(to.y)) {
  }
  CoverPoint from;
  double samples, bx, by, per_bx, per_by, coordinates;

  // How far outside a flash FlashFrame::MarkHeld marks the samples, for the flashes
  // within the box: |x| + half_w and |y| + half_h are at most its furthest sides.
  double Outside(const CoverBox& box) const {
    const double furthest = std::max(std::fabs(box.x_min), std::fabs(box.x_max)) +
                            std::max(std::fabs(box.y_min), std::fabs(box.y_max));
    return 0.7 * kHeld - 2 * kMarkError * (coordinates + furthest);
  }

  // FlashFrame(flash).MarkHeld(from, to, samples, held) for a flash along the axes, with
  // `outside` as Outside gives it for a box that holds the flash.
  void MarkHeld(const PgOutputFlash& flash, double outside, std::vector<uint8_t>* held) const {
    const double x = flash.x, y = flash.y, half_w = flash.w / 2.0, half_h = flash.h / 2.0;
    double low = 1, high = samples - 1;
    auto keep_within = [&](double a, double b, double per_b, double limit) {
      if (b == 0) {
        if (!(std::fabs(a) <= limit)) high = -1;
        return;
      }
      const double first = (-limit - a) * per_b, last = (limit - a) * per_b;
      low = std::max(low, std::min(first, last));
      high = std::min(high, std::max(first, last));
    };
    keep_within(from.x - x, bx, per_bx, half_w + outside);
    keep_within(from.y - y, by, per_by, half_h + outside);
    if (!(low <= high)) return;
    // Both lie between 1 and the samples: a cast rounds down, without a call to ceil.
    auto first = static_cast<size_t>(low);
    first += static_cast<double>(first) < low;
    for (size_t k = first, last = static_cast<size_t>(high); k <= last; ++k) (*held)[k] = 1;
  }
};

// The flashes of one shape that can reach a seam, and the distance from each sample along
// it to the nearest of them. Samples come in order along the seam: the flash that held
// one holds most of the next, and its near neighbours in the cover's order most of the
// rest; for the others the flashes are looked over one by one, and when that has been
// needed often, their boxes are put into a tree.
class NearFlashes {
 public:
  // How far from the flash that held the last sample its neighbours are looked at.
  static constexpr size_t kNeighbours = 32;

  // Forgets the flashes, keeping the memory for the next seam's.
  void Clear() {
    frames_.clear();
    last_ = 0;
    toward_ = 1;
    tree_built_ = false;
    looked_over_ = 0;
  }
  void Add(const FlashFrame& frame) { frames_.push_back(frame); }

  // Whether the flash `step` places from the one that held the last sample in the
  // cover's order (either way, first the way the samples moved last) holds p (within
  // kHeld); step 0: that flash itself.
  bool NeighbourHolds(size_t step, CoverPoint p) {
    if (frames_.empty()) return false;
    if (step == 0) return frames_[last_].Holds(p, kHeld);
    return Try(last_ + toward_ * step, p) || Try(last_ - toward_ * step, p);
  }

  // The last of the samples k of the seam from `from` to `to` (at from + (to - from) *
  // k / samples) that the flash that held sample k holds inside it, by a margin that the
  // rounding of the samples cannot take away; k when sample k is not inside by that, or
  // when the flash is too small for the next sample to lie inside it.
  double LastHoldsTo(CoverPoint from, CoverPoint to, double step, double samples, double k) const {
    const FlashFrame& frame = frames_[last_];
    if (std::min(frame.half_w, frame.half_h) < step) return k;
    return frame.InsideTo(from, to, samples, k);
  }

  // Whether any flash holds p (within kHeld).
  bool Holds(CoverPoint p) {
    if (frames_.empty()) return false;
    if (!tree_built_ && looked_over_ < kLookedOverBeforeTree) {
      // A few samples (at the ends of a seam, mostly) are held by no flash near the last
      // one: the flashes are looked over one by one, which costs less than the tree.
      ++looked_over_;
      for (size_t k = 0; k < frames_.size(); ++k) {
        if (frames_[k].Holds(p, kHeld)) {
          last_ = k;
          return true;
        }
      }
      return false;
    }
    return Tree().Any(
        [&](const CoverBox& box) {
          return box.x_min - p.x <= kHeld && p.x - box.x_max <= kHeld && box.y_min - p.y <= kHeld &&
                 p.y - box.y_max <= kHeld;
        },
        [&](uint32_t k) {
          if (!frames_[k].Holds(p, kHeld)) return false;
          last_ = k;
          return true;
        });
  }

  // The distance from p to the nearest flash; infinite without flashes.
  double Nearest(CoverPoint p) {
    if (frames_.empty()) return std::numeric_limits<double>::infinity();
    // Each node passed over that lies further along x or y than the nearest so far (at
    // first the last one's).
    double nearest = frames_[last_].Distance(p);
    Tree().Any(
        [&](const CoverBox& box) {
          return std::max({box.x_min - p.x, p.x - box.x_max, box.y_min - p.y, p.y - box.y_max}) <=
                 nearest;
        },
        [&](uint32_t k) {
          const double d = frames_[k].Distance(p);
          if (d < nearest) {
            nearest = d;
            last_ = k;
          }
          return false;
        });
    return nearest;
  }

 private:
  // Whether flash k (when there is one) holds p; it is the last one then.
  bool Try(size_t k, CoverPoint p) {
    if (k >= frames_.size() || !frames_[k].Holds(p, kHeld)) return false;
    toward_ = k > last_ ? 1 : static_cast<size_t>(-1);
    last_ = k;
    return true;
  }

  static constexpr int kLookedOverBeforeTree = 64;
  int looked_over_ = 0;
  std::vector<FlashFrame> frames_;
  size_t last_ = 0;
  size_t toward_ = 1;  // 1 or -1 (wrapping): the way the last move went in the order
  bool tree_built_ = false;
  BoxTree tree_;

  const BoxTree& Tree() {
    if (!tree_built_) {
      std::vector<CoverBox> boxes;
      boxes.reserve(frames_.size());
      for (const FlashFrame& frame : frames_) boxes.push_back(frame.Bounds());
      tree_.Build(boxes);
      tree_built_ = true;
    }
    return tree_;
  }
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

// The flashes near the seam being checked, on either side, kept from one seam to the next.
struct CoverSeams::SeamScratch {
  NearFlashes a, b;
  std::vector<uint8_t> held;  // for each sample of the seam: a flash surely holds it
};

CoverSeams::CoverSeams(double slack, double reach, double unit)
    : slack_(slack),
      reach_(reach),
      unit_(unit),
      per_unit_(1 / unit),
      scratch_(std::make_unique<SeamScratch>()) {}

CoverSeams::~CoverSeams() = default;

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
bool CoverSeams::Keep(std::span<const std::array<CoverPoint, 4>> pieces, BlockStore<Kept>* store,
                      Shape* shape) const {
  // All of the shape's pieces, or none.
  const size_t before = store->size();
  for (const auto& piece : pieces) {
    Kept offsets;
    if (!Whole(piece, *shape, &offsets)) {
      store->shrink(before);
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

void CoverSeams::AddFlashes(std::span<const PgOutputFlash> flashes) {
  if (!adding_) {
    adding_ = true;
    first_flash_ = static_cast<uint32_t>(kept_flashes_);
    first_flash_run_ = static_cast<uint32_t>(flash_runs_.size());
    run_flashes_.clear();
  }
  while (!flashes.empty()) {
    // Whole runs are kept from where they are given; only a run that parts cut is
    // gathered first.
    if (run_flashes_.empty() && flashes.size() >= kFlashRun) {
      KeepRun(flashes.first(kFlashRun));
      flashes = flashes.subspan(kFlashRun);
      continue;
    }
    const size_t taken = std::min<size_t>(kFlashRun - run_flashes_.size(), flashes.size());
    run_flashes_.insert(run_flashes_.end(), flashes.begin(), flashes.begin() + taken);
    flashes = flashes.subspan(taken);
    if (run_flashes_.size() == kFlashRun) {
      KeepRun(run_flashes_);
      run_flashes_.clear();
    }
  }
}

double CoverSeams::Add(std::span<const std::array<CoverPoint, 4>> pieces,
                       std::span<const PgOutputFlash> flashes, uint64_t* gaps) {
  *gaps = 0;
  AddFlashes(flashes);
  if (!run_flashes_.empty()) KeepRun(run_flashes_);
  adding_ = false;
  Shape shape{std::numeric_limits<double>::infinity(),
              std::numeric_limits<double>::infinity(),
              -std::numeric_limits<double>::infinity(),
              -std::numeric_limits<double>::infinity(),
              0,
              0,
              first_flash_,
              static_cast<uint32_t>(kept_flashes_),
              0,
              first_flash_run_,
              0,
              0,
              Storage::kExact};
  if (pieces.empty()) {
    DropFlashes(first_flash_, first_flash_run_);
    return 0;
  }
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
    pieces_.append(pieces);
    shape.end_piece = static_cast<uint32_t>(pieces_.size());
  }
  KeepPieceRuns(pieces, &shape);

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

  if (near_pieces_.size() + whole_pieces_.size() + pieces_.size() + kept_flashes_ > kMostKept) {
    full_ = true;
    switch (shape.storage) {
      case Storage::kNear:
        near_pieces_.shrink(shape.first_piece);
        break;
      case Storage::kWhole:
        whole_pieces_.shrink(shape.first_piece);
        break;
      case Storage::kExact:
        pieces_.shrink(shape.first_piece);
        break;
    }
    DropRuns(shape);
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
      if ((j - b.first_piece) % kPieceRun == 0) {
        const CoverBox& run = piece_runs_[b.first_piece_run + (j - b.first_piece) / kPieceRun];
        if (!BoxesMeet(pb[0], pb[1], pb[2], pb[3], run.x_min, run.y_min, run.x_max, run.y_max,
                       slack_)) {
          j += kPieceRun - 1;
          continue;
        }
      }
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
  // The flashes of either shape that can reach the seam, from the runs of them that can.
  const double margin = 2 * reach_ + 2;
  const double x0 = std::min(from.x, to.x) - margin, x1 = std::max(from.x, to.x) + margin;
  const double y0 = std::min(from.y, to.y) - margin, y1 = std::max(from.y, to.y) + margin;
  // Each run of a shape's flashes whose box meets the seam's, with its flashes decoded.
  auto each_run_near = [&](const Shape& s, const auto& take) {
    std::array<PgOutputFlash, kFlashRun> flashes;
    for (uint32_t first = s.first_flash; first < s.end_flash; first += kFlashRun) {
      const FlashRun& run = flash_runs_[s.first_flash_run + (first - s.first_flash) / kFlashRun];
      if (run.box.x_max < x0 || run.box.x_min > x1 || run.box.y_max < y0 || run.box.y_min > y1) {
        continue;
      }
      const uint32_t count = std::min(s.end_flash - first, kFlashRun);
      Flashes(run, count, flashes.data());
      take(run, flashes.data(), count);
    }
  };
  auto each_near = [&](const Shape& s, const auto& take) {
    each_run_near(s, [&](const FlashRun&, const PgOutputFlash* flashes, uint32_t count) {
      for (uint32_t i = 0; i < count; ++i) {
        const FlashFrame frame(flashes[i]);
        if (frame.Reaches(x0, y0, x1, y1)) take(frame);
      }
    });
  };
  // Samples half a raw unit apart, the two ends left out (a corner of either shape).
  const double length = std::hypot(to.x - from.x, to.y - from.y);
  const double samples = std::min(std::ceil(length / 0.5), kMostSamples);
  if (!(samples > 1)) return 0;
  // First each flash marks the samples it surely holds, which costs a few operations a
  // flash; only the samples left (a gap, or a sample on the very edge of a flash) are
  // looked for among the flashes one by one.
  std::vector<uint8_t>& held = scratch_->held;
  held.assign(static_cast<size_t>(samples), 0);
  const SeamSamples line(from, to, samples);
  if (std::isfinite(line.coordinates)) {
    // Flashes too far off to hold a sample mark none.
    auto mark = [&](const Shape& s) {
      each_run_near(s, [&](const FlashRun& run, const PgOutputFlash* flashes, uint32_t count) {
        const double outside = line.Outside(run.box);
        for (uint32_t i = 0; i < count; ++i) {
          const PgOutputFlash& flash = flashes[i];
          if (flash.angle == 0) {
            line.MarkHeld(flash, outside, &held);
          } else {
            FlashFrame(flash).MarkHeld(from, to, samples, &held);
          }
        }
      });
    };
    mark(a);
    mark(b);
  }
  // A few samples left (mostly at the ends of a seam, where a flash's corner lies) are
  // each measured against the flashes as they are kept, which takes no memory.
  constexpr size_t kFewLeft = 16;
  size_t left = 0;
  for (size_t k = 1; k < held.size() && left <= kFewLeft; ++k) left += held[k] == 0;
  double widest = 0;
  if (left <= kFewLeft) {
    for (size_t k = 1; k < held.size(); ++k) {
      if (held[k] != 0) continue;
      const CoverPoint p = {from.x + (to.x - from.x) * static_cast<double>(k) / samples,
                            from.y + (to.y - from.y) * static_cast<double>(k) / samples};
      bool holds = false;
      double to_a = std::numeric_limits<double>::infinity(), to_b = to_a;
      each_near(a, [&](const FlashFrame& frame) {
        holds = holds || frame.Holds(p, kHeld);
        to_a = std::min(to_a, frame.Distance(p));
      });
      if (holds) continue;
      each_near(b, [&](const FlashFrame& frame) {
        holds = holds || frame.Holds(p, kHeld);
        to_b = std::min(to_b, frame.Distance(p));
      });
      if (holds) continue;
      widest = std::max(widest, std::isfinite(to_a + to_b) ? to_a + to_b : 2 * reach_);
    }
    return widest;
  }
  NearFlashes& near_a = scratch_->a;
  NearFlashes& near_b = scratch_->b;
  bool gathered = false;
  // The samples up to these are held by the flash of either side that held the last.
  double a_holds_to = 0, b_holds_to = 0;
  bool a_last = true;
  const double step = length / samples;
  for (double k = 1; k < samples; ++k) {
    if (held[static_cast<size_t>(k)] != 0 || k <= a_holds_to || k <= b_holds_to) continue;
    if (!gathered) {
      near_a.Clear();
      near_b.Clear();
      each_near(a, [&](const FlashFrame& frame) { near_a.Add(frame); });
      each_near(b, [&](const FlashFrame& frame) { near_b.Add(frame); });
      gathered = true;
    }
    const CoverPoint p = {from.x + (to.x - from.x) * k / samples,
                          from.y + (to.y - from.y) * k / samples};
    // The flashes that held the last samples, then their neighbours in the order of the
    // covers, nearest first, each side in turn (first the one that held the last sample).
    NearFlashes* sides[2] = {a_last ? &near_a : &near_b, a_last ? &near_b : &near_a};
    NearFlashes* holder = nullptr;
    for (size_t step = 0; step <= NearFlashes::kNeighbours && holder == nullptr; ++step) {
      for (NearFlashes* side : sides) {
        if (side->NeighbourHolds(step, p)) {
          holder = side;
          break;
        }
      }
    }
    if (holder != nullptr) {
      a_last = holder == &near_a;
      (a_last ? a_holds_to : b_holds_to) = holder->LastHoldsTo(from, to, step, samples, k);
      continue;
    }
    if (near_a.Holds(p) || near_b.Holds(p)) continue;
    // Neither cover reaches the seam here: the slit is as wide as the two fall short.
    const double to_a = near_a.Nearest(p), to_b = near_b.Nearest(p);
    const double gap = std::isfinite(to_a + to_b) ? to_a + to_b : 2 * reach_;
    widest = std::max(widest, gap);
  }
  return widest;
}

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr CoverBox kNoBox = {kInfinity, kInfinity, -kInfinity, -kInfinity};

void Grow(CoverBox* box, double x_min, double y_min, double x_max, double y_max) {
  *box = {std::min(box->x_min, x_min), std::min(box->y_min, y_min), std::max(box->x_max, x_max),
          std::max(box->y_max, y_max)};
}

}  // namespace

void CoverSeams::KeepPieceRuns(std::span<const std::array<CoverPoint, 4>> pieces, Shape* shape) {
  shape->first_piece_run = static_cast<uint32_t>(piece_runs_.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i % kPieceRun == 0) piece_runs_.push_back(kNoBox);
    const std::array<double, 4> b = QuadBox(pieces[i]);
    Grow(&piece_runs_.back(), b[0], b[1], b[2], b[3]);
  }
}

void CoverSeams::KeepRun(std::span<const PgOutputFlash> flashes) {
  FlashRun run{kNoBox, 0, 0};
  for (const PgOutputFlash& flash : flashes) {
    const FlashFrame frame(flash);
    const double r = frame.Bound();
    Grow(&run.box, frame.x - r, frame.y - r, frame.x + r, frame.y + r);
  }
  KeepFlashes(flashes, &run);
  flash_runs_.push_back(run);
  kept_flashes_ += flashes.size();
}

namespace {

// How a run's flashes after its first are kept: as the steps of centre and size from the
// flash before, in one byte each or two, when every step fits and the run's flashes share
// one angle; else whole.
enum FlashSteps : uint8_t { kWholeFlashes, kByteSteps, kPairSteps };

template <typename Step>
bool StepsFit(std::span<const PgOutputFlash> flashes) {
  auto fits = [](int64_t v) {
    return v >= std::numeric_limits<Step>::min() && v <= std::numeric_limits<Step>::max();
  };
  for (size_t i = 1; i < flashes.size(); ++i) {
    const PgOutputFlash &a = flashes[i - 1], &b = flashes[i];
    if (b.angle != a.angle || !fits(int64_t{b.x} - a.x) || !fits(int64_t{b.y} - a.y) ||
        !fits(int64_t{b.w} - a.w) || !fits(int64_t{b.h} - a.h)) {
      return false;
    }
  }
  return true;
}

template <typename Step>
void KeepSteps(std::span<const PgOutputFlash> flashes, uint8_t* out) {
  for (size_t i = 1; i < flashes.size(); ++i) {
    const PgOutputFlash &a = flashes[i - 1], &b = flashes[i];
    const std::array<Step, 4> steps = {static_cast<Step>(b.x - a.x), static_cast<Step>(b.y - a.y),
                                       static_cast<Step>(b.w - a.w), static_cast<Step>(b.h - a.h)};
    std::memcpy(out, steps.data(), sizeof steps);
    out += sizeof steps;
  }
}

template <typename Step>
void TakeSteps(const uint8_t* in, uint32_t count, PgOutputFlash* out) {
  for (uint32_t i = 1; i < count; ++i) {
    std::array<Step, 4> steps;
    std::memcpy(steps.data(), in, sizeof steps);
    in += sizeof steps;
    out[i] = out[i - 1];
    out[i].x += steps[0];
    out[i].y += steps[1];
    out[i].w += steps[2];
    out[i].h += steps[3];
  }
}

}  // namespace

void CoverSeams::KeepFlashes(std::span<const PgOutputFlash> flashes, FlashRun* run) {
  const size_t rest = flashes.size() - 1;
  size_t bytes = sizeof(PgOutputFlash);
  if (StepsFit<int8_t>(flashes)) {
    run->format = kByteSteps;
    bytes += rest * 4;
  } else if (StepsFit<int16_t>(flashes)) {
    run->format = kPairSteps;
    bytes += rest * 8;
  } else {
    run->format = kWholeFlashes;
    bytes += rest * sizeof(PgOutputFlash);
  }
  run->at = flash_bytes_.Extend(bytes);
  uint8_t* out = &flash_bytes_[run->at];
  std::memcpy(out, &flashes[0], sizeof(PgOutputFlash));
  out += sizeof(PgOutputFlash);
  switch (run->format) {
    case kByteSteps:
      KeepSteps<int8_t>(flashes, out);
      break;
    case kPairSteps:
      KeepSteps<int16_t>(flashes, out);
      break;
    default:
      std::memcpy(out, &flashes[1], rest * sizeof(PgOutputFlash));
  }
}

void CoverSeams::Flashes(const FlashRun& run, uint32_t count, PgOutputFlash* out) const {
  const uint8_t* in = &flash_bytes_[run.at];
  std::memcpy(out, in, sizeof(PgOutputFlash));
  in += sizeof(PgOutputFlash);
  switch (run.format) {
    case kByteSteps:
      TakeSteps<int8_t>(in, count, out);
      break;
    case kPairSteps:
      TakeSteps<int16_t>(in, count, out);
      break;
    default:
      std::memcpy(out + 1, in, (count - 1) * sizeof(PgOutputFlash));
  }
}

void CoverSeams::DropRuns(const Shape& shape) {
  piece_runs_.shrink(shape.first_piece_run);
  DropFlashes(shape.first_flash, shape.first_flash_run);
}

void CoverSeams::DropFlashes(uint32_t first_flash, uint32_t first_run) {
  kept_flashes_ = first_flash;
  if (first_run < flash_runs_.size()) flash_bytes_.shrink(flash_runs_[first_run].at);
  flash_runs_.shrink(first_run);
}

}  // namespace kavrinth
