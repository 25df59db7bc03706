// The rectangles of a layer written as one flash each along the axes, and the pairs of
// them whose contact rounding changed: rectangles that touched and now leave a gap, and
// rectangles apart (or meeting only at a corner) whose flashes now share an edge.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kavrinth {

// A rectangle along the axes and its one flash, in raw units of the output.
struct PlacedRectangle {
  std::array<double, 4> exact;   // x_min, y_min, x_max, y_max
  std::array<int32_t, 4> flash;  // centre x, centre y, w, h
  bool moved = false;            // the flash did not keep the rectangle's edges
};

// What rounding did to the contact of two rectangles. They touch when they share a piece
// of edge or of area longer than `slack` (the layout's own rounding); two flashes touch
// when they share any length of edge at all.
enum class ContactChange {
  kNone,
  kGapOpened,     // touched, and their flashes do not: `size` is the gap
  kJoined,        // apart, and their flashes touch: `size` is the gap that closed
  kCornerJoined,  // met only at a corner, and their flashes share an edge: `size` is its length
};
ContactChange CompareContact(const PlacedRectangle& a, const PlacedRectangle& b, double slack,
                             double* size);

// The changes of a layer, sizes in raw units.
struct ContactChanges {
  uint64_t gaps_opened = 0;
  double widest_gap = 0;
  uint64_t joined = 0;
  double narrowest_joined = 0;
  uint64_t corners_joined = 0;
  double longest_corner_edge = 0;
  // A change found `pairs` times (a rectangle against copies of another).
  void Add(ContactChange change, double size, uint64_t pairs = 1);
  void Merge(const ContactChanges& other);
};

// Keeps every rectangle placed in a layer, compactly, and compares each one whose flash
// moved with every rectangle near it, whatever their order in the file.
class ContactCheck {
 public:
  // `unit`: the layout's database unit in raw units, on whose grid a rectangle's edges
  // mostly lie (0: none; every moved rectangle is then kept whole).
  explicit ContactCheck(double slack, double unit = 0) : slack_(slack), packer_(unit) {}

  // Room for about this many rectangles, so that keeping them copies nothing.
  void Reserve(size_t rectangles) {
    kept_.reserve(rectangles);
    moved_.reserve(rectangles / 64 + 1);
  }
  // A rectangle as it is kept, in 20 bytes: its flash, and when the flash moved, each of
  // its edges as whole database units from the database unit nearest its flash's edge,
  // which rounding keeps within a few raw units. One that did not move lies on its
  // flash's edges. A rectangle these cannot hold exactly (an edge off the database grid,
  // a side over 65535 raw units) is kept whole in wide_, and w is 0 and x its place there.
  struct Kept {
    int32_t x, y;
    uint16_t w, h;
    std::array<int16_t, 4> edges;
  };
  // A rectangle ready to be kept, so that a thread that hands rectangles to the check's
  // own hands these 24 bytes; one whose kept.w is 0 is added with the rectangle itself.
  struct Packed {
    Kept kept;
    bool moved;
    // The flash keeps the rectangle's width by lying half a unit off its edges, and may
    // take its wider one instead where that opens a gap (MovesOpeningGaps).
    bool width_kept = false;
  };
  // Packs rectangles as a check of `unit` keeps them. The thread that packs keeps a copy
  // of its own, so that it reads no memory that the check changes as it runs.
  class Packer {
   public:
    explicit Packer(double unit) : unit_(unit), per_unit_(unit > 0 ? 1 / unit : 0) {}
    Packed Pack(const PlacedRectangle& rectangle) const;
    double unit() const { return unit_; }
    // The whole database units nearest a value in raw units, or next to it: what is kept
    // is checked to give the value back exactly, and the edges are kept from the same
    // rounding of their flash's edges. A cast, as rounding through the library is slow.
    double Units(double raw) const {
      const double units = raw * per_unit_;
      if (!(std::fabs(units) < 0x1p52)) return units;  // no fraction left (or not a number)
      return static_cast<double>(static_cast<int64_t>(units + (units < 0 ? -0.5 : 0.5)));
    }

   private:
    double unit_, per_unit_;
  };
  // Returns the rectangle's place in the check (that of the rectangle it copies, for a
  // copy).
  size_t Add(const Packed& packed, const PlacedRectangle& rectangle);
  size_t Add(const PlacedRectangle& rectangle, bool width_kept = false) {
    Packed packed = packer_.Pack(rectangle);
    packed.width_kept = width_kept;
    return Add(packed, rectangle);
  }

  // The rectangle at a place, as it was added (or grown since).
  PlacedRectangle Rectangle(size_t i) const;

  // The places of the rectangles added with `width_kept` whose flash loses a contact their
  // rectangles had, in order: those must take their wider flash (Grow) for no gap to open.
  // A flash that only grows loses no contact, so that growing these changes no other's.
  // The comparison is kept, so that Compare after it compares only the pairs that a grown
  // flash changes.
  std::vector<uint32_t> MovesOpeningGaps(int threads = 1,
                                         size_t least_per_thread = kLeastPerThread);
  // Grows the flash of the rectangle at a place by dw and dh raw units, its centre kept.
  void Grow(size_t i, int32_t dw, int32_t dh);

  // Every pair of which at least one moved, each pair once. A layer where nothing moved
  // costs nothing; otherwise the rectangles are put in a grid of cells about as large as
  // they are (a large one only in the cells along its edges, where a contact can change)
  // and each moved one is compared with those that share a cell with it, on up to
  // `threads` threads with `least_per_thread` rectangles or more each.
  static constexpr size_t kLeastPerThread = 25000;
  ContactChanges Compare(int threads = 1, size_t least_per_thread = kLeastPerThread);

 private:
  // A pair of rectangles of which one was added with `width_kept`, and what MovesOpeningGaps
  // found of their contact.
  struct PairChange {
    uint32_t a, b;
    ContactChange change;
    double size;
    uint64_t pairs;
  };
  // What a comparison finds in each band: the changes of the pairs it counts, and for
  // MovesOpeningGaps those of the pairs with a rectangle added with `width_kept`, and those
  // rectangles that lose a contact.
  struct BandFound {
    ContactChanges changes;
    std::vector<PairChange> kept_width_pairs;
    std::vector<uint32_t> gaps;
  };
  enum class Pass {
    kAll,        // every pair of which one moved
    kKeptWidth,  // the same, the pairs with a rectangle added with `width_kept` kept apart
    kGrown,      // every pair of which one grew
  };
  std::vector<BandFound> Run(Pass pass, int threads, size_t least_per_thread);
  // The bits of a rectangle added after the last one set are not kept.
  static bool Bit(const std::vector<uint64_t>& bits, size_t i) {
    return i / 64 < bits.size() && (bits[i / 64] >> (i % 64) & 1) != 0;
  }
  bool Grown(size_t i) const { return Bit(grown_, i); }
  // Takes a rectangle's flash into the bounds and the deviation a comparison reaches by.
  void Bound(const PlacedRectangle& kept);
  std::array<int32_t, 4> Flash(size_t i) const {
    const Kept& k = kept_[i];
    return k.w != 0 ? std::array<int32_t, 4>{k.x, k.y, k.w, k.h}
                    : wide_[static_cast<size_t>(k.x)].flash;
  }
  bool Moved(size_t i) const { return (moved_[i / 64] >> (i % 64) & 1) != 0; }
  bool WidthKept(size_t i) const { return Bit(width_kept_, i); }

  double slack_;
  Packer packer_;
  std::vector<Kept> kept_;
  std::vector<PlacedRectangle> wide_;
  std::vector<uint64_t> moved_;  // a bit for each rectangle
  // A bit for each rectangle added with `width_kept`, and for each grown; empty while none
  // is.
  std::vector<uint64_t> width_kept_, grown_;
  // What the last MovesOpeningGaps found, when it is the last comparison: the changes of
  // the pairs without a rectangle added with `width_kept`, and those pairs with one.
  bool settled_ = false;
  ContactChanges settled_changes_;
  std::vector<PairChange> settled_pairs_;
  size_t moved_count_ = 0;
  // How many copies beyond the first a kept rectangle stands for: a rectangle the same as
  // the one added just before it (a shape placed many times at one place) is kept once,
  // and its contacts count for each copy. Only the rectangles that have copies.
  std::unordered_map<uint32_t, uint64_t> more_copies_;
  uint64_t Copies(size_t i) const {
    if (more_copies_.empty()) return 1;
    const auto found = more_copies_.find(static_cast<uint32_t>(i));
    return found == more_copies_.end() ? 1 : 1 + found->second;
  }
  double deviation_ = 0;  // the furthest any moved rectangle's edge lies from its flash's
  // The arrays of the last comparison: each thread's cells of the band it works on, and
  // the rectangles of each cell.
  struct Scratch {
    std::vector<uint32_t> start, members;
  };
  std::vector<Scratch> scratch_;
  // Each rectangle's first and last band, where each band's list begins, and the lists,
  // band after band.
  std::unique_ptr<uint8_t[]> first_band_, last_band_;
  size_t band_room_ = 0;
  std::vector<size_t> band_start_;
  std::unique_ptr<uint32_t[]> band_members_;
  size_t members_room_ = 0;
  // The box of every flash grown by its own size, kept as they are added.
  int64_t x_min_ = INT64_MAX, y_min_ = INT64_MAX, x_max_ = INT64_MIN, y_max_ = INT64_MIN;
};

}  // namespace kavrinth
