// The contact check of the rectangles of a layer: pairs whose flashes gained or lost a
// contact their rectangles had, found through a grid of cells.
#include "companions/converter/contact_check.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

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

void ContactChanges::Add(ContactChange change, double size, uint64_t pairs) {
  switch (change) {
    case ContactChange::kNone:
      break;
    case ContactChange::kGapOpened:
      gaps_opened += pairs;
      widest_gap = std::max(widest_gap, size);
      break;
    case ContactChange::kJoined:
      if (joined == 0 || size < narrowest_joined) narrowest_joined = size;
      joined += pairs;
      break;
    case ContactChange::kCornerJoined:
      corners_joined += pairs;
      longest_corner_edge = std::max(longest_corner_edge, size);
      break;
  }
}

void ContactChanges::Merge(const ContactChanges& other) {
  gaps_opened += other.gaps_opened;
  widest_gap = std::max(widest_gap, other.widest_gap);
  if (other.joined > 0 && (joined == 0 || other.narrowest_joined < narrowest_joined)) {
    narrowest_joined = other.narrowest_joined;
  }
  joined += other.joined;
  corners_joined += other.corners_joined;
  longest_corner_edge = std::max(longest_corner_edge, other.longest_corner_edge);
}

ContactCheck::Packed ContactCheck::Packer::Pack(const PlacedRectangle& r) const {
  const auto [x, y, w, h] = r.flash;
  Packed packed{{x, y, static_cast<uint16_t>(w), static_cast<uint16_t>(h), {}}, r.moved};
  bool fits = w > 0 && w <= UINT16_MAX && h > 0 && h <= UINT16_MAX;
  if (r.moved) {
    const Edges flash = FlashEdges(r);
    fits = fits && unit_ > 0;
    for (size_t k = 0; k < 4 && fits; ++k) {
      const double units = Units(r.exact[k]);
      const double from = units - Units(flash[k]);
      fits = units * unit_ == r.exact[k] && std::fabs(from) <= INT16_MAX;
      packed.kept.edges[k] = static_cast<int16_t>(fits ? from : 0);
    }
  }
  if (!fits) packed.kept.w = 0;
  return packed;
}

size_t ContactCheck::Add(const Packed& packed, const PlacedRectangle& r) {
  if (!kept_.empty() && packed.kept.w != 0) {
    // The same as the rectangle before it: a copy of it (two copies change no contact
    // between themselves, their rectangles and flashes being the same).
    const size_t last = kept_.size() - 1;
    const Kept& before = kept_[last];
    if (before.w == packed.kept.w && before.h == packed.kept.h && before.x == packed.kept.x &&
        before.y == packed.kept.y && before.edges == packed.kept.edges &&
        Moved(last) == packed.moved && WidthKept(last) == packed.width_kept) {
      ++more_copies_[static_cast<uint32_t>(last)];
      return last;
    }
  }
  const size_t index = kept_.size();
  if (index % 64 == 0) moved_.push_back(0);
  if (packed.moved) {
    moved_.back() |= uint64_t{1} << (index % 64);
    ++moved_count_;
  }
  if (packed.width_kept) {
    width_kept_.resize(index / 64 + 1);
    width_kept_.back() |= uint64_t{1} << (index % 64);
  }
  kept_.push_back(packed.kept);
  if (packed.kept.w == 0) {
    kept_.back().x = static_cast<int32_t>(wide_.size());
    wide_.push_back(r);
  }
  // The rectangle as kept is this one: its packed edges give back its own exactly.
  Bound(r);
  return index;
}

void ContactCheck::Bound(const PlacedRectangle& kept) {
  if (kept.moved) {
    const Edges flash = FlashEdges(kept);
    for (size_t k = 0; k < 4; ++k) {
      deviation_ = std::max(deviation_, std::fabs(kept.exact[k] - flash[k]));
    }
  }
  const auto [x, y, w, h] = kept.flash;
  x_min_ = std::min<int64_t>(x_min_, int64_t{x} - w);
  y_min_ = std::min<int64_t>(y_min_, int64_t{y} - h);
  x_max_ = std::max<int64_t>(x_max_, int64_t{x} + w);
  y_max_ = std::max<int64_t>(y_max_, int64_t{y} + h);
}

PlacedRectangle ContactCheck::Rectangle(size_t i) const {
  const Kept& kept = kept_[i];
  PlacedRectangle r{{}, Flash(i), Moved(i)};
  const Edges flash = FlashEdges(r);
  if (!r.moved) {
    r.exact = flash;
  } else if (kept.w == 0) {
    r.exact = wide_[static_cast<size_t>(kept.x)].exact;
  } else {
    for (size_t k = 0; k < 4; ++k) {
      r.exact[k] = (packer_.Units(flash[k]) + kept.edges[k]) * packer_.unit();
    }
  }
  return r;
}

namespace {

// The cells of a rectangle's reach: columns c0 to c1 of rows r0 to r1, all of them in
// the first and last kBandCells rows and columns, and only those for a large one, since a
// contact can change only near its edges.
struct Span {
  int64_t c0, c1, r0, r1;
  bool Full(int64_t r) const {
    return r - r0 < kBandCells || r1 - r < kBandCells || c1 - c0 < 2 * kBandCells;
  }
  // The first of the span's columns in row r from column c on, or c1 + 1 when none is.
  int64_t NextColumn(int64_t r, int64_t c) const {
    c = std::max(c, c0);
    if (Full(r) || c < c0 + kBandCells) return c;
    return std::max(c, c1 - kBandCells + 1);
  }
  template <typename Visit>
  void ForEachCell(int64_t row_begin, int64_t row_end, const Visit& visit) const {
    for (int64_t r = std::max(r0, row_begin); r <= std::min(r1, row_end - 1); ++r) {
      for (int64_t c = NextColumn(r, c0); c <= c1; c = NextColumn(r, c + 1)) visit(r, c);
    }
  }
};

// A rectangle's reach: its flash's box grown by `margin`.
inline Edges Reach(const std::array<int32_t, 4>& flash, double margin) {
  const auto [x, y, w, h] = flash;
  const double half_w = w / 2.0, half_h = h / 2.0;
  return {x - half_w - margin, y - half_h - margin, x + half_w + margin, y + half_h + margin};
}

// Cells of a side `1 / per_cell` from (x0, y0), `columns` by `rows`.
struct Grid {
  double x0, y0, per_cell;
  int64_t columns, rows;
  static int64_t Index(double offset, double per_cell, int64_t count) {
    const auto index = static_cast<int64_t>(offset * per_cell);
    return index < 0 ? 0 : index >= count ? count - 1 : index;
  }
  Span SpanOf(const Edges& box) const {
    return {Index(box[0] - x0, per_cell, columns), Index(box[2] - x0, per_cell, columns),
            Index(box[1] - y0, per_cell, rows), Index(box[3] - y0, per_cell, rows)};
  }
};

// The first cell, row by row, of both spans: the one cell where a pair is compared.
std::pair<int64_t, int64_t> FirstSharedCell(const Span& a, const Span& b) {
  const int64_t c_end = std::min(a.c1, b.c1);
  for (int64_t r = std::max(a.r0, b.r0); r <= std::min(a.r1, b.r1); ++r) {
    int64_t c = std::max(a.c0, b.c0);
    while (c <= c_end) {
      const int64_t next = std::max(a.NextColumn(r, c), b.NextColumn(r, c));
      if (next == c) return {r, c};
      c = next;
    }
  }
  return {-1, -1};
}

}  // namespace

void ContactCheck::Grow(size_t i, int32_t dw, int32_t dh) {
  PlacedRectangle r = Rectangle(i);
  r.flash[2] += dw;
  r.flash[3] += dh;
  Kept& kept = kept_[i];
  const Packed packed = packer_.Pack(r);
  if (kept.w == 0) {
    wide_[static_cast<size_t>(kept.x)] = r;
  } else if (packed.kept.w != 0) {
    kept = packed.kept;
  } else {
    kept.w = 0;
    kept.x = static_cast<int32_t>(wide_.size());
    wide_.push_back(r);
  }
  Bound(r);
  grown_.resize(kept_.size() / 64 + 1);
  grown_[i / 64] |= uint64_t{1} << (i % 64);
}

ContactChanges ContactCheck::Compare(int threads, size_t least_per_thread) {
  ContactChanges changes;
  if (!settled_) {
    for (const BandFound& band : Run(Pass::kAll, threads, least_per_thread)) {
      changes.Merge(band.changes);
    }
    return changes;
  }
  // The pairs that no grown flash changed are as MovesOpeningGaps found them; only those
  // with a grown one are compared anew.
  changes = settled_changes_;
  for (const PairChange& pair : settled_pairs_) {
    if (!Grown(pair.a) && !Grown(pair.b)) changes.Add(pair.change, pair.size, pair.pairs);
  }
  for (const BandFound& band : Run(Pass::kGrown, threads, least_per_thread)) {
    changes.Merge(band.changes);
  }
  return changes;
}

std::vector<uint32_t> ContactCheck::MovesOpeningGaps(int threads, size_t least_per_thread) {
  if (width_kept_.empty()) return {};
  settled_changes_ = {};
  settled_pairs_.clear();
  std::vector<uint32_t> all;
  for (const BandFound& band : Run(Pass::kKeptWidth, threads, least_per_thread)) {
    settled_changes_.Merge(band.changes);
    settled_pairs_.insert(settled_pairs_.end(), band.kept_width_pairs.begin(),
                          band.kept_width_pairs.end());
    all.insert(all.end(), band.gaps.begin(), band.gaps.end());
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  grown_.clear();
  settled_ = true;
  return all;
}

std::vector<ContactCheck::BandFound> ContactCheck::Run(Pass pass, int threads,
                                                       size_t least_per_thread) {
  if (moved_count_ == 0 || (pass == Pass::kGrown && grown_.empty())) return {};
  const size_t n = kept_.size();
  // A rectangle's reach: its flash's box grown by as far as any rectangle lies from its
  // flash and by `reach`, beyond which two rectangles touch neither before nor after.
  const double reach = slack_ + 1;
  const double margin = std::ceil(deviation_ + reach) + 1;
  auto reach_of = [this, margin](size_t i) { return Reach(Flash(i), margin); };
  // The box of every reach.
  const Edges all = {x_min_ - margin, y_min_ - margin, x_max_ + margin, y_max_ + margin};

  // Cells about as large as the rectangles (the median size of a sample of them), never
  // narrower than the band along the edges of a rectangle's reach within which a contact
  // can change: a rectangle whose reach lies further inside another's than that lies
  // within both its box and its flash, and keeps its contact with it.
  std::vector<double> sample;
  const size_t step = std::max<size_t>(1, n / 1024);
  for (size_t i = 0; i < n; i += step) {
    const std::array<int32_t, 4> flash = Flash(i);
    sample.push_back(std::max(flash[2], flash[3]) + 2 * margin);
  }
  std::nth_element(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(sample.size() / 2),
                   sample.end());
  const double band = margin + deviation_;
  double cell = std::max(sample[sample.size() / 2], band * 1.01);
  // No more cells than rectangles.
  const double width = all[2] - all[0], height = all[3] - all[1];
  const double most_cells = static_cast<double>(n) + 64;
  if ((width / cell + 1) * (height / cell + 1) > most_cells) {
    cell = std::max(cell, std::sqrt(width * height / most_cells));
    while ((width / cell + 1) * (height / cell + 1) > most_cells) cell *= 1.1;
  }
  const double per_cell = 1 / cell;
  const auto columns = static_cast<int64_t>(width * per_cell) + 1;
  const auto rows = static_cast<int64_t>(height * per_cell) + 1;
  const Grid grid{all[0], all[1], per_cell, columns, rows};
  auto span_of = [this, margin, grid](size_t i) { return grid.SpanOf(Reach(Flash(i), margin)); };

  // The rows are shared among the threads in bands, several for each thread, which each
  // thread takes one after the other as it finishes the last, so that a thread held up
  // leaves its share to the others. Each band's rectangles are put in the band's cells and
  // the pairs whose first shared cell is there are compared, so that each pair is
  // compared once and the threads share nothing but the rectangles. A band's number fits
  // in a byte.
  constexpr int64_t kMostBands = 255;
  constexpr int64_t kBandsPerThread = 4;
  const int64_t workers =
      std::clamp<int64_t>(static_cast<int64_t>(n / std::max<size_t>(least_per_thread, 1)), 1,
                          std::min<int64_t>(std::max(threads, 1), rows));
  const int64_t bands =
      workers == 1 ? 1 : std::min<int64_t>({workers * kBandsPerThread, rows, kMostBands});
  // Runs work(0) to work(workers - 1) side by side, each on a thread of its own but the
  // first, which runs on this one.
  auto on_each_worker = [workers](const auto& work) {
    std::vector<std::thread> others;
    for (int64_t w = 1; w < workers; ++w) {
      try {
        others.emplace_back(work, w);
      } catch (const std::system_error&) {
        work(w);  // no thread to be had: this one does it
      }
    }
    work(0);
    for (std::thread& other : others) other.join();
  };
  // The arrays are kept until the check itself is freed (the program's end), since
  // freeing them while other threads run would interrupt those threads' processors.
  scratch_.assign(static_cast<size_t>(workers), {});
  // Each band's rectangles (those whose reach meets its rows), in their order: all the
  // threads find each rectangle's first and last band over a share of the rectangles and
  // count them by band, and then put each in the lists of its bands at the place the
  // counts give its share, so that a band's thread then visits only its own.
  if (bands > 1) {
    std::vector<uint8_t> band_of_row(static_cast<size_t>(rows));
    for (int64_t b = 0; b < bands; ++b) {
      for (int64_t r = rows * b / bands; r < rows * (b + 1) / bands; ++r) {
        band_of_row[static_cast<size_t>(r)] = static_cast<uint8_t>(b);
      }
    }
    // Left unset where they are made: each thread writes its own share.
    if (band_room_ < n) {
      first_band_ = std::make_unique_for_overwrite<uint8_t[]>(n);
      last_band_ = std::make_unique_for_overwrite<uint8_t[]>(n);
      band_room_ = n;
    }
    const auto band_count = static_cast<size_t>(bands);
    std::vector<size_t> placed(static_cast<size_t>(workers) * band_count);
    auto share = [n, workers](int64_t part) {
      return std::pair<size_t, size_t>{
          n * static_cast<size_t>(part) / static_cast<size_t>(workers),
          n * static_cast<size_t>(part + 1) / static_cast<size_t>(workers)};
    };
    on_each_worker([&](int64_t part) {
      size_t* counts = &placed[static_cast<size_t>(part) * band_count];
      const auto [begin, end] = share(part);
      for (size_t i = begin; i < end; ++i) {
        const std::array<int32_t, 4> flash = Flash(i);
        const double y = flash[1], half_h = flash[3] / 2.0;
        const uint8_t first = band_of_row[static_cast<size_t>(
            Grid::Index(y - half_h - margin - grid.y0, per_cell, rows))];
        const uint8_t last = band_of_row[static_cast<size_t>(
            Grid::Index(y + half_h + margin - grid.y0, per_cell, rows))];
        first_band_[i] = first;
        last_band_[i] = last;
        for (unsigned k = first; k <= last; ++k) ++counts[k];
      }
    });
    // Band by band, each share's place: the lists hold the shares one after the other.
    band_start_.assign(band_count + 1, 0);
    size_t total = 0;
    for (size_t k = 0; k < band_count; ++k) {
      band_start_[k] = total;
      for (size_t w = 0; w < static_cast<size_t>(workers); ++w) {
        const size_t count = placed[w * band_count + k];
        placed[w * band_count + k] = total;
        total += count;
      }
    }
    band_start_[band_count] = total;
    if (members_room_ < total) {
      band_members_ = std::make_unique_for_overwrite<uint32_t[]>(total);
      members_room_ = total;
    }
    on_each_worker([&](int64_t part) {
      size_t* place = &placed[static_cast<size_t>(part) * band_count];
      const auto [begin, end] = share(part);
      for (size_t i = begin; i < end; ++i) {
        for (unsigned k = first_band_[i]; k <= last_band_[i]; ++k) {
          band_members_[place[k]++] = static_cast<uint32_t>(i);
        }
      }
    });
  }
  std::vector<BandFound> found(static_cast<size_t>(bands));
  auto compare_band = [&](int64_t band_index, Scratch& scratch) {
    const int64_t row_begin = rows * band_index / bands;
    const int64_t row_end = rows * (band_index + 1) / bands;
    const auto cell_of = [&](int64_t r, int64_t c) {
      return static_cast<size_t>((r - row_begin) * columns + c);
    };
    // The band's rectangles, in their order (one band holds every one).
    const uint32_t* own = bands == 1 ? nullptr : band_members_.get();
    const size_t own_begin = bands == 1 ? 0 : band_start_[static_cast<size_t>(band_index)];
    const size_t own_end = bands == 1 ? n : band_start_[static_cast<size_t>(band_index) + 1];
    auto member = [own](size_t m) { return own == nullptr ? m : own[m]; };
    // The rectangles of each cell of the band, one after the other, in their order: each
    // cell's count, then where each cell's list ends, then, filled from the last
    // rectangle back, where it starts. A rectangle's cells are found anew each time
    // rather than kept, since memory the check touches costs more than the arithmetic.
    std::vector<uint32_t>& start = scratch.start;
    const size_t cells = static_cast<size_t>((row_end - row_begin) * columns);
    start.assign(cells + 1, 0);
    for (size_t m = own_begin; m < own_end; ++m) {
      const size_t k = member(m);
      span_of(k).ForEachCell(row_begin, row_end,
                             [&](int64_t r, int64_t c) { ++start[cell_of(r, c)]; });
    }
    for (size_t c = 1; c < cells; ++c) start[c] += start[c - 1];
    start[cells] = cells > 0 ? start[cells - 1] : 0;
    std::vector<uint32_t>& members = scratch.members;
    members.resize(start[cells]);
    for (size_t m = own_end; m-- > own_begin;) {
      const size_t k = member(m);
      span_of(k).ForEachCell(row_begin, row_end, [&](int64_t r, int64_t c) {
        members[--start[cell_of(r, c)]] = static_cast<uint32_t>(k);
      });
    }
    // Each moved (or grown) rectangle of the band against the others of its cells; a pair
    // of two from the first of them only.
    auto active = [&](size_t k) { return pass == Pass::kGrown ? Grown(k) : Moved(k); };
    BandFound& band_found = found[static_cast<size_t>(band_index)];
    for (size_t m = own_begin; m < own_end; ++m) {
      const auto i = static_cast<uint32_t>(member(m));
      if (!active(i)) continue;
      const PlacedRectangle self = Rectangle(i);
      const Span a_span = span_of(i);
      const Edges a_reach = reach_of(i);
      a_span.ForEachCell(row_begin, row_end, [&](int64_t r, int64_t c) {
        const size_t here = cell_of(r, c);
        for (uint32_t k = start[here]; k < start[here + 1]; ++k) {
          const uint32_t j = members[k];
          if (j == i) continue;
          const Edges b_reach = reach_of(j);
          if (b_reach[0] > a_reach[2] || a_reach[0] > b_reach[2] || b_reach[1] > a_reach[3] ||
              a_reach[1] > b_reach[3]) {
            continue;
          }
          if (FirstSharedCell(a_span, span_of(j)) != std::pair<int64_t, int64_t>{r, c}) continue;
          if (j < i && active(j)) continue;
          double size = 0;
          const ContactChange change = CompareContact(self, Rectangle(j), slack_, &size);
          if (change == ContactChange::kNone) continue;
          const uint64_t pairs = Copies(i) * Copies(j);
          if (pass != Pass::kKeptWidth || (!WidthKept(i) && !WidthKept(j))) {
            band_found.changes.Add(change, size, pairs);
            continue;
          }
          band_found.kept_width_pairs.push_back({i, j, change, size, pairs});
          if (change == ContactChange::kGapOpened) {
            if (WidthKept(i)) band_found.gaps.push_back(i);
            if (WidthKept(j)) band_found.gaps.push_back(j);
          }
        }
      });
    }
  };
  std::atomic<int64_t> next_band = 0;
  on_each_worker([&](int64_t worker) {
    Scratch& scratch = scratch_[static_cast<size_t>(worker)];
    for (int64_t b = next_band++; b < bands; b = next_band++) compare_band(b, scratch);
  });
  return found;
}

}  // namespace kavrinth
