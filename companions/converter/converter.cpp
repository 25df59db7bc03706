// The conversion of one Intermediate file into Electromask or Mann flashes, its lines in
// pg.log and the program's run.
#include "companions/converter/converter.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <initializer_list>
#include <iostream>
#include <limits>
#include <memory>
#include <numbers>
#include <numeric>
#include <polyclipping/clipper.hpp>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include "companions/converter/contact_check.h"
#include "companions/converter/cover_index.h"
#include "companions/converter/cover_seams.h"
#include "companions/converter/flash_cover.h"
#include "companions/converter/shape_width.h"
#include "pg2gds/pg_readers.h"
#include "pg2gds/pg_writer.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/buf_file.h"
#include "support/ordered_pipeline.h"
#include "support/progress_sink.h"
#include "support/read_ahead.h"
#include "support/work_behind.h"

namespace kavrinth {
namespace {

constexpr std::string_view kPgSettingsName = "pg.cfg";
constexpr std::string_view kPgLogName = "pg.log";
// Intermediate coordinates are read in thousandths of the layout unit.
constexpr double kDatabaseUnitsPerUserUnit = 1000;
// How far a corner may lie from an exact rectangle, in database units, for the
// quadrilateral to be written as one flash: the rounding of the layout to its grid.
constexpr double kRectangleSlack = 1.5;

// The share of the covered shapes' area that the cover may change before the layer is
// a warning.
constexpr double kCoverAreaShare = 0.01;
// How far, in raw units, a cover flash may reach past a rectangle's flash and still be
// held by it: the rounding of the arithmetic only.
constexpr double kHeldByFlash = 1e-6;

std::string UnitWord(bool english) { return english ? "mils" : "microns"; }

std::string Number(double value) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text.precision(6);
  text << value;
  return text.str();
}

// A bounding box of shapes or pieces.
struct Box {
  double x_min = std::numeric_limits<double>::infinity(), y_min = x_min;
  double x_max = -x_min, y_max = -x_min;
  void Add(CoverPoint p) {
    x_min = std::min(x_min, p.x);
    y_min = std::min(y_min, p.y);
    x_max = std::max(x_max, p.x);
    y_max = std::max(y_max, p.y);
  }
  void Add(const Box& b) {
    Add(CoverPoint{b.x_min, b.y_min});
    Add(CoverPoint{b.x_max, b.y_max});
  }
  bool Meets(const Box& b, double slack) const {
    return b.x_min <= x_max + slack && b.x_max >= x_min - slack && b.y_min <= y_max + slack &&
           b.y_max >= y_min - slack;
  }
};

// What one call of the Intermediate reader gave. Records are read in batches, on a thread
// of their own when there is one; a batch ends early with the result that ended the
// reading (the end of the data or an error).
struct ReadItem {
  int result = 0;
  FlashRecord flash;
};
// The result of a quadrilateral with a corner between whole thousandths of the user unit
// (a layout grid finer than that): its corners are the batch's next `finer` entry.
constexpr int kReadFinerFlash = 100;
struct ReadBatch {
  std::vector<ReadItem> items;
  std::vector<std::array<double, 8>> finer;  // corners in thousandths, as the file holds them
  bool more = false;                         // records follow the batch
};
// A batch of records with what the coverer finds of each quadrilateral on the thread
// between the reading and the conversion (none for one with finer corners): whether it
// is one flash and where that lies, the most of a layout's rectangles' work.
struct FoundBatch {
  ReadBatch read;
  std::vector<FlashCoverer::Found> found;  // for each of read.items
};
constexpr size_t kCheckBatchItems = 8192;
// What the conversion hands to the thread behind it, in the order it met them: rectangles
// along the axes for the contact check, which packs them there, each with whether its
// flash keeps its width, and the flashes to write.
struct CheckBatch {
  std::vector<PlacedRectangle> rectangles;
  std::vector<bool> width_kept;  // for each of rectangles
  std::vector<PgOutputFlash> output;
  size_t Size() const { return rectangles.size() + output.size(); }
  bool Full() const { return Size() >= kCheckBatchItems; }
  bool Empty() const { return rectangles.empty() && output.empty(); }
  void Clear() {
    rectangles.clear();
    width_kept.clear();
    output.clear();
  }
};
// The covered shapes (how many pieces and flashes each has, and those, one shape after
// the other) for the seam check, which runs on a thread of its own beside the writing.
// A shape of many flashes comes in parts, its pieces with the last: a part of flashes
// alone has no pieces.
struct SeamBatch {
  struct Part {
    uint32_t pieces, flashes;
    bool last;
  };
  std::vector<Part> shapes;
  std::vector<std::array<CoverPoint, 4>> pieces;
  std::vector<PgOutputFlash> flashes;
  size_t Size() const { return pieces.size() + flashes.size(); }
  bool Full() const { return Size() >= kCheckBatchItems; }
  bool Empty() const { return shapes.empty(); }
  void Clear() {
    shapes.clear();
    pieces.clear();
    flashes.clear();
  }
};
constexpr size_t kCheckBatches = 4;
// The seam check of a shape runs once its last part has come, and takes about as long
// as its cover: the conversion goes on with the next shapes meanwhile, so that more of
// its batches are in hand, up to a few megabytes.
constexpr size_t kSeamBatches = 32;

// The batches in hand between the reading and the thread that finds the flashes, and
// between that and the conversion: the latter keeps its batches' records, which the
// reading gets the room of in exchange, so that four batches are in flight with no more
// room than that.
constexpr size_t kReadBatches = 2;
constexpr size_t kFoundBatches = 2;
constexpr size_t kReadBatchItems = 4096;
using RecordReadAhead = ReadAhead<ReadBatch, kReadBatches>;
using FoundAhead = ReadAhead<FoundBatch, kFoundBatches>;

// An Intermediate float, in user units, in thousandths: the decimal it was written from
// (its shortest form), so that 1.0005 gives 1000.5 and not the float's 1000.49996.
double ThousandthsOf(float value) {
  char text[48];
  const auto written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  std::string_view number(text, static_cast<size_t>(written.ptr - text));
  const size_t e = number.find('e');
  int exponent = 0;
  std::from_chars(number.data() + e + 1 + (number[e + 1] == '+'), number.data() + number.size(),
                  exponent);
  const std::string shifted = std::string(number.substr(0, e)) + "e" + std::to_string(exponent + 3);
  double thousandths = 0;
  std::from_chars(shifted.data(), shifted.data() + shifted.size(), thousandths);
  return thousandths;
}

// The corners of a quadrilateral whose floats lie between whole thousandths, as the file
// holds them: the reader's whole thousandth where the float is that one's, else the
// decimal the float was written from.
std::array<double, 8> FinerCorners(const PgReader& reader) {
  const std::array<float, 16>& floats = reader.intermediate_floats();
  const std::array<int32_t, 10>& kept = reader.flash().corners;
  // A triangle's last corner is its third.
  const int values = floats[0] == 3.0f ? 6 : 8;
  std::array<double, 8> exact{};
  for (int i = 0; i < values; ++i) {
    exact[i] = static_cast<float>(kept[i] * 0.001) == floats[1 + i] ? kept[i]
                                                                    : ThousandthsOf(floats[1 + i]);
  }
  if (values == 6) {
    exact[6] = exact[4];
    exact[7] = exact[5];
  }
  return exact;
}

// The result of a conversion stopped by Cancel.
constexpr int kConversionCancelled = -2;
// The progress lines are sent every so many batches of records.
constexpr uint64_t kProgressBatches = 64;

void ShowProgress(uint64_t records) {
  const std::string text = std::to_string(records) + " records converted";
  SetProgressText(nullptr, text.c_str(), nullptr);
}

bool ReadRecordBatch(PgReader* reader, ReadBatch* batch) {
  batch->items.clear();
  batch->finer.clear();
  batch->more = false;
  while (batch->items.size() < kReadBatchItems) {
    const int result = ReadIntermediateRecord(reader);
    if (result == kPgReadNothing) continue;
    if (result == kPgReadFlash && reader->intermediate_finer()) {
      batch->items.push_back({kReadFinerFlash, reader->flash()});
      batch->finer.push_back(FinerCorners(*reader));
    } else {
      batch->items.push_back({result, reader->flash()});
    }
    if (result != kPgReadFlash && result != kPgReadSector) return false;
  }
  batch->more = true;
  return true;
}

// Reads every record of the Intermediate file and writes its flashes.
class Conversion {
 public:
  Conversion(const ConverterOptions& options, double feature_size, const FlashLimits& limits,
             ConversionCounts* counts)
      : counts_(*counts),
        raw_per_database_unit_(RawUnitsPerUserUnit(options.format, options.english) *
                               options.scale / kDatabaseUnitsPerUserUnit),
        raw_per_file_unit_(RawUnitsPerUserUnit(options.format, options.english)),
        coverer_((limits.sag > 0 ? limits.sag : feature_size / 2) * raw_per_file_unit_,
                 kRectangleSlack * raw_per_database_unit_),
        scale_(options.scale),
        raw_per_user_unit_(raw_per_database_unit_ * kDatabaseUnitsPerUserUnit),
        minimum_raw_(limits.minimum * raw_per_file_unit_),
        maximum_raw_(limits.maximum * raw_per_file_unit_),
        overlap_(limits.overlap_percent / 100.0) {
    counts_.tolerance = coverer_.tolerance() / raw_per_file_unit_;
    counts_.tolerance_from_sag = limits.sag > 0;
    counts_.raw_unit = 1 / raw_per_user_unit_;
  }

  // Room for the rectangles of a file of this many bytes, so that the contact check copies
  // none of them as the layer grows.
  void ReserveFor(uint64_t file_bytes) {
    constexpr uint64_t kQuadrilateralRecordBytes = 40;
    constexpr uint64_t kMostReserved = uint64_t{1} << 26;
    contacts_.Reserve(
        static_cast<size_t>(std::min(file_bytes / kQuadrilateralRecordBytes, kMostReserved)));
  }

  // Counts what the contact check found; after the end of the data.
  void FinishContactCheck() {
    if (!contact_changes_.valid()) return;
    const ContactChanges changes = contact_changes_.get();
    counts_.gaps_opened = changes.gaps_opened;
    counts_.widest_gap = changes.widest_gap / raw_per_user_unit_;
    counts_.shapes_joined = changes.joined;
    counts_.narrowest_joined = changes.narrowest_joined / raw_per_user_unit_;
    counts_.corners_joined = changes.corners_joined;
    counts_.longest_corner_edge = changes.longest_corner_edge / raw_per_user_unit_;
  }

  // Runs the reader to the end of the data: 0, -1 with *error, or kConversionCancelled once
  // the cancel flag is set (SIGTERM: the shell's Cancel, or its end). With more than one
  // thread the records are read on a thread of their own.
  int Run(PgReader* reader, PgOutputWriter* writer, int threads, std::string* error) {
    writer_ = writer;
    threads_ = threads;
    RecordReadAhead ahead([reader](ReadBatch& batch) { return ReadRecordBatch(reader, &batch); });
    // The batches read go through a thread that finds each quadrilateral's flash: they
    // are swapped, not copied.
    FoundAhead found_ahead([this, &ahead](FoundBatch& batch) {
      std::swap(batch.read, ahead.Next());
      Find(batch);
      return batch.read.more;
    });
    if (threads > 1) {
      ahead.Start();
      found_ahead.Start();
      checks_.Start();
      seam_checks_.Start();
    }
    const volatile int* const cancel_flag = ProgressCancelFlagAddress();
    for (uint64_t batches = 0;; ++batches) {
      if (*cancel_flag != 0) {
        *error = "the conversion was cancelled by the user";
        return kConversionCancelled;
      }
      if (batches % kProgressBatches == 0) ShowProgress(batches * kReadBatchItems);
      const FoundBatch& found_batch = found_ahead.Next();
      const ReadBatch& batch = found_batch.read;
      const std::array<double, 8>* finer = batch.finer.data();
      const FlashCoverer::Found* found = found_batch.found.data();
      for (const ReadItem& item : batch.items) {
        const FlashCoverer::Found& item_found = *found++;
        const int step = item.result == kReadFinerFlash
                             ? (Quadrilateral(item.flash, finer++, nullptr) ? 1 : Failed(error))
                             : Take(item.result, item.flash, &item_found, error);
        if (step < 0 && *cancel_flag != 0) {
          *error = "the conversion was cancelled by the user";
          return kConversionCancelled;
        }
        if (step <= 0) return step;
      }
    }
  }

 private:
  // Converts what one call of the reader gave: 1 to go on, 0 at the end of the data with
  // every flash written, -1 with *error.
  int Take(int result, const FlashRecord& flash, const FlashCoverer::Found* found,
           std::string* error) {
    if (result == kPgReadEndOfData) {
      if (!Flush()) return Failed(error);
      counts_.exact_scale = ExactScale();
      if (!checks_.current().Empty()) checks_.Hand();
      checks_.Finish();
      if (!seam_checks_.current().Empty()) seam_checks_.Hand();
      seam_checks_.Finish();
      if (write_failed_) return Failed(error);
      SettleKeptWidths();
      StartContactCheck();
      if (!WriteHeld()) return Failed(error);
      counts_.cover_gaps = seam_gaps_;
      counts_.widest_cover_gap = widest_seam_gap_ / raw_per_user_unit_;
      counts_.seams_not_all_checked = seams_.full();
      return 0;
    }
    if (result != kPgReadFlash && result != kPgReadSector) {
      *error = result == kPgReadTruncated ? "the file ends before its last record"
                                          : "the file holds data that cannot be read";
      return -1;
    }
    const bool written =
        result == kPgReadFlash ? Quadrilateral(flash, nullptr, found) : Flush() && Sector(flash);
    return written ? 1 : Failed(error);
  }

  CoverPoint Raw(int32_t x, int32_t y) const {
    return {x * raw_per_database_unit_, y * raw_per_database_unit_};
  }
  std::array<CoverPoint, 4> RawCorners(const FlashRecord& record) const {
    std::array<CoverPoint, 4> corners;
    for (int i = 0; i < 4; ++i) corners[i] = Raw(record.corners[2 * i], record.corners[2 * i + 1]);
    return corners;
  }

  // What the coverer finds of each quadrilateral of a batch read (on the thread between
  // the reading and the conversion when there is one, with a coverer of its own).
  void Find(FoundBatch& batch) const {
    batch.found.resize(batch.read.items.size());
    for (size_t i = 0; i < batch.read.items.size(); ++i) {
      const ReadItem& item = batch.read.items[i];
      batch.found[i] = item.result == kPgReadFlash ? finder_.Find(RawCorners(item.flash))
                                                   : FlashCoverer::Found{};
    }
  }

  // The output could not be written: -1, once the checks' thread, which writes the
  // flashes, has stopped (the caller then reads the writer's reason).
  int Failed(std::string* error) {
    checks_.Finish();
    *error = "the output cannot be written";
    return -1;
  }

  // A polygon's pieces come one after the other: a piece whose box meets the box of the
  // pieces before it joins them, and they are covered together once a piece that does
  // not meet them, a sector or the end arrives.
  // `found`: what the coverer found of it ahead, when it did (not of finer corners).
  bool Quadrilateral(const FlashRecord& record, const std::array<double, 8>* finer,
                     const FlashCoverer::Found* found) {
    std::array<CoverPoint, 4> corners;
    if (finer != nullptr) {
      // From now on the layer's edges are held on the finer grid.
      if (fine_ == 1) {
        fine_ = kFineSteps;
        exact_divisor_ *= kFineSteps;
        steps_per_raw_unit_ = database_per_raw_unit_ * kFineSteps;
      }
      for (int i = 0; i < 4; ++i) {
        corners[i] = {(*finer)[2 * i] * raw_per_database_unit_,
                      (*finer)[2 * i + 1] * raw_per_database_unit_};
      }
    } else {
      corners = RawCorners(record);
    }
    if (!FlashCoverer::CornersInRange(corners)) {
      flashes_.clear();
      Tally(coverer_.CoverQuadrilateral(corners, &flashes_), true);
      return true;
    }
    Box box;
    for (const CoverPoint& p : corners) box.Add(p);
    if (!pending_.empty() &&
        (!pending_box_.Meets(box, touch_slack_) || !TouchesPending(corners, box))) {
      if (!Flush()) return false;
    }
    if (pending_.empty()) {
      pending_box_ = box;
      pending_found_ = found != nullptr ? *found : FlashCoverer::Found{};
      pending_found_known_ = found != nullptr;
    }
    pending_box_.Add(box);
    pending_.push_back(corners);
    return true;
  }

  // Whether the piece touches one of the pieces gathered so far (within the slack), or
  // they are too many to look over: only a piece that surely lies apart from all of them
  // starts a shape of its own. Slanted shapes apart from each other have boxes that
  // overlap, and would otherwise be gathered into one shape as large as the layer.
  bool TouchesPending(const std::array<CoverPoint, 4>& piece, const Box& box) const {
    constexpr size_t kMostLookedOver = 64;
    if (pending_.size() > kMostLookedOver) return true;
    for (auto other = pending_.rbegin(); other != pending_.rend(); ++other) {
      if (QuadBox(*other).Meets(box, touch_slack_) && !QuadsApart(*other, piece, touch_slack_)) {
        return true;
      }
    }
    return false;
  }

  // Whether a line across which the two quadrilaterals lie further apart than `slack`
  // runs along a side of either: then they do not touch (whether they are convex or not).
  static bool QuadsApart(const std::array<CoverPoint, 4>& a, const std::array<CoverPoint, 4>& b,
                         double slack) {
    for (const auto* q : {&a, &b}) {
      for (size_t i = 0; i < 4; ++i) {
        const CoverPoint p0 = (*q)[i], p1 = (*q)[(i + 1) % 4];
        const double length = std::hypot(p1.x - p0.x, p1.y - p0.y);
        if (length == 0) continue;
        const double nx = -(p1.y - p0.y) / length, ny = (p1.x - p0.x) / length;
        auto range = [&](const std::array<CoverPoint, 4>& r) {
          double low = std::numeric_limits<double>::infinity(), high = -low;
          for (const CoverPoint& p : r) {
            const double v = p.x * nx + p.y * ny;
            low = std::min(low, v);
            high = std::max(high, v);
          }
          return std::pair{low, high};
        };
        const auto [a_low, a_high] = range(a);
        const auto [b_low, b_high] = range(b);
        if (a_high + slack < b_low || b_high + slack < a_low) return true;
      }
    }
    return false;
  }

  // Covers the pieces gathered so far. Rectangles among rectangles only stay one flash
  // each; pieces of a shape that is not all rectangles are covered as one, so that the
  // cuts between them leave no seam. False when the output cannot be written.
  bool Flush() {
    CheckMinimum();
    flashes_.clear();
    rectangle_.clear();
    left_out_.assign(pending_.size(), false);
    // A piece alone is covered by itself, whatever it is: only several are sorted first.
    if (pending_.size() > 1) {
      for (const auto& quad : pending_) rectangle_.push_back(coverer_.IsRectangle(quad));
    }
    const bool angled = std::count(rectangle_.begin(), rectangle_.end(), false) > 0;
    if (angled) {
      // The rectangles stay one exact flash each; the cover runs over the whole shape so
      // that its strips cross the cuts, and drops what a rectangle's flash already holds:
      // what lies within the flash as written, not within the rectangle's rounding of it,
      // so that a strip reaching past the flash at a cut is kept and no slit opens there.
      rectangles_.Clear(kHeldByFlash);
      for (size_t i = 0; i < pending_.size(); ++i) {
        const std::array<CoverPoint, 4>& quad = pending_[i];
        if (rectangle_[i]) {
          const CoverResult result = coverer_.CoverQuadrilateral(quad, &flashes_);
          Tally(result, true);
          if (result == CoverResult::kOneFlash) {
            Placed(quad, flashes_.back(), false);
            rectangles_.Add(FlashCorners(flashes_.back()));
          }
          if (result == CoverResult::kTooSmall) {
            LeftOut(quad);
            left_out_[i] = true;
          }
        } else {
          ++counts_.quadrilaterals;
          ++(HasArea(quad) ? counts_.covered_shapes : counts_.empty_shapes);
        }
      }
      NoteOtherShape(pending_box_);
      cover_.clear();
      coverer_.CoverQuadrilaterals(pending_, &cover_);
      rectangles_.Build();
      size_t kept = 0;
      for (const PgOutputFlash& flash : cover_) {
        if (rectangles_.Holds(flash)) continue;
        flashes_.push_back(flash);
        ++kept;
      }
      counts_.cover_flashes += kept;
      const double shape_area = DrawnArea();
      // The cover runs over the whole shape and its flashes do not overlap: their area is
      // the shape's as exposed (a rectangle's flash lies within it).
      CoverChange(shape_area, cover_.data(), cover_.data() + cover_.size(),
                  PendingWidth(2 * coverer_.tolerance()));
      // Pieces lying within the tolerance of the flashes are part of the cover, and so
      // are pieces the flashes expose in part (whose thin end the cover cannot follow);
      // a piece that reaches further from all of them (a sliver thinner than the cover's
      // grid that leads away from the rest) is lost, whether the rest gave flashes or not.
      NoteSeams(pending_, flashes_);
      written_.Build(flashes_, coverer_.tolerance() + touch_slack_);
      for (size_t i = 0; i < pending_.size(); ++i) {
        if (rectangle_[i] || !HasArea(pending_[i]) || written_.Covers(pending_[i]) ||
            written_.Exposes(pending_[i])) {
          continue;
        }
        --counts_.covered_shapes;
        Lost(QuadBox(pending_[i]));
        left_out_[i] = true;
      }
    } else {
      for (size_t i = 0; i < pending_.size(); ++i) {
        const std::array<CoverPoint, 4>& quad = pending_[i];
        const size_t before = flashes_.size();
        // A quadrilateral alone was found ahead.
        const CoverResult result =
            pending_.size() == 1 && pending_found_known_
                ? coverer_.CoverQuadrilateral(quad, pending_found_, &flashes_)
                : coverer_.CoverQuadrilateral(quad, &flashes_);
        Tally(result, true, flashes_.size() - before, QuadBox(quad));
        left_out_[i] = result == CoverResult::kTooSmall ||
                       (result == CoverResult::kCovered && flashes_.size() == before);
        if (result == CoverResult::kCovered && flashes_.size() > before) {
          NoteOtherShape(QuadBox(quad));
          CoverChange(Area(quad), flashes_.data() + before, flashes_.data() + flashes_.size(),
                      PieceWidth(quad));
          NoteSeams(std::span(&quad, 1), std::span(flashes_).subspan(before));
        }
        if (result == CoverResult::kOneFlash) Placed(quad, flashes_.back(), true);
        if (result == CoverResult::kTooSmall) LeftOut(quad);
      }
    }
    if (pending_.size() > 2 && std::count(left_out_.begin(), left_out_.end(), true) > 0 &&
        Parts(false) > Parts(true)) {
      ++counts_.shapes_cut;
    }
    pending_.clear();
    return Write();
  }

  // How many parts the pieces gathered (with area; without those left out, unless
  // `all`) make, pieces that touch within the slack being one part.
  size_t Parts(bool all) {
    order_.clear();
    for (size_t i = 0; i < pending_.size(); ++i) {
      if (HasArea(pending_[i]) && (all || !left_out_[i])) order_.push_back(i);
    }
    boxes_.resize(pending_.size());
    for (size_t i : order_) boxes_[i] = QuadBox(pending_[i]);
    std::sort(order_.begin(), order_.end(),
              [&](size_t a, size_t b) { return boxes_[a].x_min < boxes_[b].x_min; });
    parent_.resize(pending_.size());
    for (size_t i : order_) parent_[i] = i;
    auto root = [&](size_t i) {
      while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
      return i;
    };
    size_t parts = order_.size();
    for (size_t a = 0; a < order_.size(); ++a) {
      const size_t i = order_[a];
      for (size_t b = a + 1;
           b < order_.size() && boxes_[order_[b]].x_min <= boxes_[i].x_max + touch_slack_; ++b) {
        const size_t j = order_[b];
        if (!boxes_[i].Meets(boxes_[j], touch_slack_) ||
            QuadsApart(pending_[i], pending_[j], touch_slack_)) {
          continue;
        }
        const size_t ri = root(i), rj = root(j);
        if (ri == rj) continue;
        parent_[ri] = rj;
        --parts;
      }
    }
    return parts;
  }

  // The corners of a flash, in raw units.
  static std::array<CoverPoint, 4> FlashCorners(const PgOutputFlash& flash) {
    const double radians = flash.angle / 1800.0 * std::numbers::pi;
    const double c = flash.angle == 0 ? 1 : std::cos(radians);
    const double s = flash.angle == 0 ? 0 : std::sin(radians);
    const double ux = c * flash.w / 2, uy = s * flash.w / 2;
    const double vx = -s * flash.h / 2, vy = c * flash.h / 2;
    return {CoverPoint{flash.x - ux - vx, flash.y - uy - vy},
            CoverPoint{flash.x + ux - vx, flash.y + uy - vy},
            CoverPoint{flash.x + ux + vx, flash.y + uy + vy},
            CoverPoint{flash.x - ux + vx, flash.y - uy + vy}};
  }

  // A covered shape, for the seam check.
  template <typename Pieces, typename Flashes>
  void NoteSeams(const Pieces& pieces, const Flashes& flashes) {
    // The flashes that do not fit in the batch go in parts of their own, so that a batch
    // holds about as much whatever the size of the shapes.
    std::span<const PgOutputFlash> left(std::data(flashes), std::size(flashes));
    for (;;) {
      SeamBatch& batch = seam_checks_.current();
      const size_t room = kCheckBatchItems - std::min(kCheckBatchItems, batch.Size());
      if (left.size() + std::size(pieces) > std::max<size_t>(room, 1) && !left.empty()) {
        const size_t taken = std::min(left.size(), std::max<size_t>(room, 1));
        batch.shapes.push_back({0, static_cast<uint32_t>(taken), false});
        batch.flashes.insert(batch.flashes.end(), left.begin(), left.begin() + taken);
        left = left.subspan(taken);
        if (batch.Full()) seam_checks_.Hand();
        continue;
      }
      batch.shapes.push_back(
          {static_cast<uint32_t>(std::size(pieces)), static_cast<uint32_t>(left.size()), true});
      batch.pieces.insert(batch.pieces.end(), std::begin(pieces), std::end(pieces));
      batch.flashes.insert(batch.flashes.end(), left.begin(), left.end());
      if (batch.Full()) seam_checks_.Hand();
      return;
    }
  }

  // A batch of covered shapes, on the seam check's thread when there is one: each is
  // checked against the covered shapes before it that it touches, and a gap their two
  // covers leave along an edge they share is counted, a pair each.
  void CheckSeams(SeamBatch& batch) {
    const std::array<CoverPoint, 4>* piece = batch.pieces.data();
    const PgOutputFlash* flash = batch.flashes.data();
    for (const auto& [pieces, flashes, last] : batch.shapes) {
      if (!last) {
        seams_.AddFlashes({flash, flashes});
        flash += flashes;
        continue;
      }
      uint64_t gaps = 0;
      const double widest = seams_.Add({piece, pieces}, {flash, flashes}, &gaps);
      piece += pieces;
      flash += flashes;
      if (gaps == 0) continue;
      seam_gaps_ += gaps;
      widest_seam_gap_ = std::max(widest_seam_gap_, widest);
    }
    batch.Clear();
  }

  // The part of a batch behind the conversion, on the checks' thread when there is one.
  // Each rectangle is kept for the contact check at the end of the layer. The flashes are
  // written in the order they were made.
  // From the first rectangle whose flash keeps its width, the flashes are held until the
  // end of the layer, which settles what those flashes are (SettleKeptWidths).
  void Check(CheckBatch& batch) {
    for (size_t i = 0; i < batch.rectangles.size(); ++i) {
      const bool width_kept = batch.width_kept[i];
      const size_t place = contacts_.Add(batch.rectangles[i], width_kept);
      if (width_kept) width_kept_places_.push_back(static_cast<uint32_t>(place));
    }
    if (!width_kept_places_.empty()) {
      held_.insert(held_.end(), batch.output.begin(), batch.output.end());
    } else {
      for (const PgOutputFlash& flash : batch.output) {
        if (write_failed_.load(std::memory_order_relaxed)) break;
        if (writer_->WritePgFlash(flash) != kPgOutputOk) write_failed_ = true;
        ++flashes_written_;
      }
    }
    batch.Clear();
  }

  // At the end of the layer, once the checks' thread has ended: a rectangle whose flash
  // keeps its width half a unit off its edges keeps that flash where it loses no contact
  // the rectangle had, and takes the flash one unit wider on the same centre (which holds
  // every point the narrower one and the rectangle hold) where it would open a gap.
  void SettleKeptWidths() {
    if (width_kept_.empty()) return;
    std::vector<uint32_t> gaps = contacts_.MovesOpeningGaps(threads_);
    TouchingOtherShapes(&gaps);
    std::vector<bool> grown(gaps.size());
    for (size_t n = 0; n < width_kept_.size(); ++n) {
      const uint32_t place = width_kept_places_[n];
      const auto gap = std::lower_bound(gaps.begin(), gaps.end(), place);
      if (gap != gaps.end() && *gap == place) {
        const uint64_t kept = width_kept_[n];
        const int32_t dw = (kept & kSideAlongX) != 0 ? 1 : 0;
        const int32_t dh = (kept & kSideAlongY) != 0 ? 1 : 0;
        PgOutputFlash& flash = held_[(kept >> kSideBits) - flashes_written_];
        flash.w += dw;
        flash.h += dh;
        // Copies of one rectangle share their place.
        if (!grown[static_cast<size_t>(gap - gaps.begin())]) {
          grown[static_cast<size_t>(gap - gaps.begin())] = true;
          contacts_.Grow(place, dw, dh);
        }
      }
    }
    width_kept_ = {};
  }

  // The covered shapes and the sectors are no part of the contact check: a rectangle
  // whose flash keeps its width and that touches the box of one of them takes the wider
  // flash too, which holds every edge the rectangle has. (A turned rectangle, whose flash
  // holds all of it, meets a rectangle along the axes at a corner at most.) Adds those
  // rectangles' places to the sorted *places.
  void TouchingOtherShapes(std::vector<uint32_t>* places) {
    if (other_boxes_.empty()) return;
    std::vector<CoverBox> boxes(other_boxes_.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
      const auto [x_min, y_min, x_max, y_max] = other_boxes_[i];
      boxes[i] = {x_min, y_min, x_max, y_max};
    }
    other_boxes_ = {};
    BoxTree tree;
    tree.Build(boxes);
    const size_t found = places->size();
    for (const uint32_t place : width_kept_places_) {
      const auto [x_min, y_min, x_max, y_max] = contacts_.Rectangle(place).exact;
      const auto meets = [&, x_min = x_min, y_min = y_min, x_max = x_max,
                          y_max = y_max](const CoverBox& b) {
        return b.x_min <= x_max + touch_slack_ && b.x_max >= x_min - touch_slack_ &&
               b.y_min <= y_max + touch_slack_ && b.y_max >= y_min - touch_slack_;
      };
      if (tree.Any(meets, [](uint32_t) { return true; })) places->push_back(place);
    }
    std::sort(places->begin() + static_cast<std::ptrdiff_t>(found), places->end());
    std::inplace_merge(places->begin(), places->begin() + static_cast<std::ptrdiff_t>(found),
                       places->end());
    places->erase(std::unique(places->begin(), places->end()), places->end());
  }

  // The box of a shape TouchingOtherShapes looks for, in floats rounded outwards.
  void NoteOtherShape(const Box& box) {
    const auto down = [](double v) {
      const auto f = static_cast<float>(v);
      return f > v ? std::nextafter(f, -HUGE_VALF) : f;
    };
    const auto up = [](double v) {
      const auto f = static_cast<float>(v);
      return f < v ? std::nextafter(f, HUGE_VALF) : f;
    };
    other_boxes_.push_back({down(box.x_min), down(box.y_min), up(box.x_max), up(box.y_max)});
  }

  // Counts each rectangle whose flash kept its width as a moved one is, with the flash it
  // took.
  void CountKeptWidths() {
    for (const uint32_t place : width_kept_places_) {
      const PlacedRectangle rectangle = contacts_.Rectangle(place);
      const FlashPlacement placement = AxisFlashPlacement(rectangle.exact, rectangle.flash);
      if (placement.move > 0) CountMoved(placement);
    }
    width_kept_places_ = {};
  }

  // Writes the flashes held for SettleKeptWidths: false when they cannot be, or at Cancel.
  bool WriteHeld() {
    for (size_t k = 0; k < held_.size(); ++k) {
      if (k % kReadBatchItems == 0 && ProgressCancelFlag() != 0) return false;
      if (writer_->WritePgFlash(held_[k]) != kPgOutputOk) return false;
    }
    held_ = {};
    return true;
  }

  bool Write() {
    if (maximum_raw_ <= 0 && width_kept_here_.empty() && flashes_.size() > 1) return PutAll();
    auto kept = width_kept_here_.begin();
    for (size_t i = 0; i < flashes_.size(); ++i) {
      const PgOutputFlash& flash = flashes_[i];
      if (kept != width_kept_here_.end() && kept->first == i) {
        width_kept_.push_back(counts_.flashes << kSideBits | static_cast<uint64_t>(kept->second));
        ++kept;
      }
      const bool written = Tiled(flash) ? WriteTiles(flash) : Put(flash);
      if (!written) return false;
    }
    flashes_.clear();
    width_kept_here_.clear();
    return true;
  }

  // The flashes of a shape, none larger than a maximum flash dimension, as Put writes
  // each, copied into the batches a batch at a time.
  bool PutAll() {
    std::span<const PgOutputFlash> left(flashes_);
    while (!left.empty()) {
      if (write_failed_.load(std::memory_order_relaxed) || ProgressCancelFlag() != 0) return false;
      CheckBatch& batch = checks_.current();
      const size_t room = kCheckBatchItems - std::min(kCheckBatchItems, batch.Size());
      const size_t taken = std::min(left.size(), std::max<size_t>(room, 1));
      batch.output.insert(batch.output.end(), left.begin(), left.begin() + taken);
      counts_.flashes += taken;
      left = left.subspan(taken);
      if (batch.Full()) checks_.Hand();
    }
    flashes_.clear();
    return true;
  }

  bool Tiled(const PgOutputFlash& flash) const {
    return maximum_raw_ > 0 && std::max(flash.w, flash.h) > maximum_raw_;
  }

  // A flash for the output: written behind the conversion, with the checks. A failed
  // write, or Cancel, ends the conversion at the next flash.
  bool Put(const PgOutputFlash& flash) {
    // Cancel ends it here too: one shape may give millions of tiles.
    if (write_failed_.load(std::memory_order_relaxed) || ProgressCancelFlag() != 0) return false;
    ++counts_.flashes;
    CheckBatch& batch = checks_.current();
    batch.output.push_back(flash);
    if (batch.Full()) checks_.Hand();
    return true;
  }

  // A shape narrower than the minimum flash dimension is counted. A shape of one piece
  // is as wide as its area over its longest side (a rectangle's shorter side); one of
  // several pieces, whose cuts are no sides of it, is measured on the outline they draw
  // together (NarrowestWidth): a stripe cut into pieces is as wide as it is across, and
  // a comb as its teeth, at any angle.
  static double PieceWidth(const std::array<CoverPoint, 4>& q) {
    double longest = 0;
    for (size_t i = 0; i < 4; ++i) {
      const CoverPoint a = q[i], b = q[(i + 1) % 4];
      longest = std::max(longest, std::hypot(b.x - a.x, b.y - a.y));
    }
    return longest == 0 ? 0 : Area(q) / longest;
  }
  double PendingArea() const {
    double area = 0;
    for (const auto& quad : pending_) area += Area(quad);
    return area;
  }
  // The area of the pieces gathered as drawn, their overlaps taken once. Pieces of one
  // polygon do not overlap, and then their cover (cover_, whose flashes do not overlap)
  // differs little from the sum of their areas; where it differs by more, the pieces are
  // merged to measure them (copies of one shape at one place are drawn once).
  double DrawnArea() const {
    const double sum = PendingArea();
    double flashed = 0;
    for (const PgOutputFlash& f : cover_) flashed += double(f.w) * f.h;
    if (pending_.size() < 2 || std::fabs(flashed - sum) <= kCoverAreaShare * sum) return sum;
    // Raw units in steps of 2^-20, well within the clipper's integers.
    constexpr double kSteps = 1 << 20;
    const ClipperLib::Paths merged = MergedPieces(pending_, kSteps);
    double area = 0;
    for (const ClipperLib::Path& path : merged) area += ClipperLib::Area(path);
    area = std::fabs(area) / (kSteps * kSteps);
    // Pieces that do not overlap keep the sum of their areas, not its rounded merge.
    return area < sum * (1 - 1e-6) ? area : sum;
  }
  // The width of the pieces gathered, or `limit` when they are no narrower: a piece
  // alone by itself, several by the narrowest width of the shape they draw together.
  // A part of a shape narrower than the limit is drawn by pieces cut across it, each as
  // narrow as the part or narrower (a slab across a tooth is as wide as the tooth, or as
  // thin as the slab): a shape whose pieces are all at least the limit wide is not merged,
  // which keeps a layer of large abutting pieces from being merged whole.
  double PendingWidth(double limit) const {
    if (pending_.size() == 1) return std::min(limit, PieceWidth(pending_[0]));
    const bool narrow_piece = std::any_of(pending_.begin(), pending_.end(), [&](const auto& q) {
      return PieceWidth(q) < limit;
    });
    return narrow_piece ? NarrowestWidth(pending_, limit) : limit;
  }
  void CheckMinimum() {
    if (minimum_raw_ <= 0 || pending_.empty()) return;
    const double width = PendingWidth(minimum_raw_);
    if (width == 0 || width >= minimum_raw_ * (1 - 1e-9)) return;
    const double measured = width / raw_per_file_unit_;
    if (counts_.below_minimum == 0 || measured < counts_.smallest_side) {
      counts_.smallest_side = measured;
    }
    ++counts_.below_minimum;
  }

  // A side of a flash split into pieces within the maximum: their lengths (whole raw
  // units, even when `even`), laid end to end from the side's start, and how far each
  // but the last reaches into the next (the overlap asked of flashes that butt). Empty
  // when the maximum leaves no room for a piece.
  struct Piece {
    double offset, length, reach;
  };
  std::vector<Piece> SplitSide(double size, bool even) const {
    const double step = even ? 2 : 1;
    // A turned tile grows by up to two raw units when its centre is rounded.
    const double room = std::floor((maximum_raw_ - (even ? 0 : 2)) / step) * step;
    std::vector<Piece> pieces;
    if (room < step) return pieces;
    for (auto n = static_cast<int64_t>(std::ceil(size / room)); n <= size / step; ++n) {
      pieces.clear();
      const double base = even ? step * std::floor(size / (step * n)) : size / n;
      double extra = even ? size - n * base : 0, offset = 0;
      bool fits = true;
      for (int64_t k = 0; k < n; ++k) {
        const double length = base + (extra > 0 ? step : 0);
        extra -= extra > 0 ? step : 0;
        const double reach = k + 1 == n ? 0
                             : even     ? step * std::round(length * overlap_ / step)
                                        : length * overlap_;
        fits &= length + reach <= room;
        pieces.push_back({offset, length, reach});
        offset += length;
      }
      if (fits) return pieces;
    }
    pieces.clear();
    return pieces;
  }

  // A flash larger than the maximum flash dimension becomes tiles that cover it: along
  // the axes they tile it exactly (whole edges, even sides); a turned one's tiles each
  // hold their part of it, as a turned flash holds its rectangle.
  bool WriteTiles(const PgOutputFlash& flash) {
    const bool axes = flash.angle == 0 && flash.w % 2 == 0 && flash.h % 2 == 0;
    const std::vector<Piece> along = SplitSide(flash.w, axes), across = SplitSide(flash.h, axes);
    if (along.empty() || across.empty()) {
      ++counts_.not_split;
      return Put(flash);
    }
    ++counts_.split;
    const double radians = flash.angle / 1800.0 * std::numbers::pi;
    const double c = std::cos(radians), s = std::sin(radians);
    for (const Piece& u : along) {
      for (const Piece& v : across) {
        const double w = u.length + u.reach, h = v.length + v.reach;
        // The tile's centre in the flash's own frame, then on the page.
        const double fu = u.offset + w / 2 - flash.w / 2.0, fv = v.offset + h / 2 - flash.h / 2.0;
        const double x = flash.x + fu * c - fv * s, y = flash.y + fu * s + fv * c;
        PgOutputFlash tile = flash;
        tile.x = static_cast<int32_t>(std::llround(x));
        tile.y = static_cast<int32_t>(std::llround(y));
        const double dx = tile.x - x, dy = tile.y - y;
        tile.w = static_cast<int32_t>(std::ceil(w + 2 * std::fabs(dx * c + dy * s) - 1e-6));
        tile.h = static_cast<int32_t>(std::ceil(h + 2 * std::fabs(-dx * s + dy * c) - 1e-6));
        ++counts_.tiles;
        if (!Put(tile)) return false;
      }
    }
    return true;
  }

  static Box QuadBox(const std::array<CoverPoint, 4>& quad) {
    Box box;
    for (const CoverPoint& p : quad) box.Add(p);
    return box;
  }

  // The box of a sector: its centre or inner ends, its outer ends, and the points of the
  // outer circle at each quarter turn the sweep passes.
  static Box SectorBox(CoverPoint centre, CoverPoint start, double inner, double sweep_degrees) {
    Box box;
    const double outer = std::hypot(start.x - centre.x, start.y - centre.y);
    const double first = std::atan2(start.y - centre.y, start.x - centre.x);
    const double sweep = std::min(sweep_degrees, 360.0) * std::numbers::pi / 180;
    auto at = [&](double angle, double r) {
      box.Add(CoverPoint{centre.x + r * std::cos(angle), centre.y + r * std::sin(angle)});
    };
    for (double angle : {first, first + sweep}) {
      at(angle, outer);
      at(angle, inner);
    }
    const double quarter = std::numbers::pi / 2;
    for (double a = std::ceil(first / quarter) * quarter; a < first + sweep; a += quarter) {
      at(a, outer);
    }
    return box;
  }

  // A shape with area that gave no flash: counted, and the largest remembered.
  void Lost(const Box& box) {
    ++counts_.no_flash;
    const double per_user_unit = raw_per_database_unit_ * kDatabaseUnitsPerUserUnit;
    const double w = (box.x_max - box.x_min) / per_user_unit;
    const double h = (box.y_max - box.y_min) / per_user_unit;
    const double size = std::max(w, h),
                 largest = std::max(counts_.largest_lost_w, counts_.largest_lost_h);
    if (size > largest ||
        (size == largest && w * h > counts_.largest_lost_w * counts_.largest_lost_h)) {
      counts_.largest_lost_w = w;
      counts_.largest_lost_h = h;
    }
  }

  // A rectangle written as one flash: a flash that could not keep its corners is counted
  // with its move. For those along the axes, the edges in database units (whole numbers)
  // decide at which scale they would be exact: a flash keeps its edges when they are
  // whole raw units an even number apart, that is when (lo + hi) / 2 and (hi - lo) / 2
  // are whole raw units, which holds for every one of them at the raw units per database
  // unit r exactly when r * g / 2 is whole, g being the greatest common divisor of every
  // lo + hi and hi - lo.
  // A rectangle of a shape that is all rectangles (`may_keep_width`) whose flash grew a
  // side by a whole unit takes the flash one unit narrower on the same centre instead,
  // which keeps its width half a unit off its edges; the end of the layer settles which
  // keep it (SettleKeptWidths), and counts them. One split into tiles keeps its flash.
  void Placed(const std::array<CoverPoint, 4>& quad, PgOutputFlash& flash, bool may_keep_width) {
    const FlashPlacement& placement = coverer_.last_placement();
    const int sides = may_keep_width && !Tiled(flash) ? placement.width_keeping_sides : 0;
    if ((sides & kSideAlongX) != 0) flash.w -= 1;
    if ((sides & kSideAlongY) != 0) flash.h -= 1;
    Box box;
    if (placement.axis_parallel) {
      box = QuadBox(quad);
      const PlacedRectangle placed{{box.x_min, box.y_min, box.x_max, box.y_max},
                                   {flash.x, flash.y, flash.w, flash.h},
                                   placement.move > 0 || sides != 0};
      CheckBatch& batch = checks_.current();
      batch.rectangles.push_back(placed);
      batch.width_kept.push_back(sides != 0);
      if (batch.Full()) checks_.Hand();
    }
    if (sides != 0) {
      width_kept_here_.emplace_back(flashes_.size() - 1, sides);
      HoldEdges(box);
      return;
    }
    if (placement.move == 0) return;
    CountMoved(placement);
    if (!placement.axis_parallel) {
      ++counts_.moved_turned;
      return;
    }
    HoldEdges(box);
  }

  void CountMoved(const FlashPlacement& placement) {
    ++counts_.moved;
    const double raw_per_user_unit = raw_per_database_unit_ * kDatabaseUnitsPerUserUnit;
    counts_.largest_move = std::max(counts_.largest_move, placement.move / raw_per_user_unit);
    if (placement.widened > 0) {
      ++counts_.widened;
      counts_.largest_widening =
          std::max(counts_.largest_widening, placement.widened / raw_per_user_unit);
    }
    if (placement.narrowed > 0) {
      ++counts_.narrowed;
      counts_.largest_narrowing =
          std::max(counts_.largest_narrowing, placement.narrowed / raw_per_user_unit);
    }
  }

  // A rectangle thinner than a raw unit, left out: when it lies along the axes, the scale
  // that the layer's rectangles would be exact at must hold it too.
  void LeftOut(const std::array<CoverPoint, 4>& quad) {
    const Box box = QuadBox(quad);
    auto on = [this](double v, double a, double b) {
      return std::fabs(v - a) <= touch_slack_ || std::fabs(v - b) <= touch_slack_;
    };
    for (const CoverPoint& p : quad) {
      if (!on(p.x, box.x_min, box.x_max) || !on(p.y, box.y_min, box.y_max)) return;
    }
    HoldEdges(box);
  }

  // Takes the edges of a rectangle along the axes into the divisor the exact scale is
  // found from.
  void HoldEdges(const Box& box) {
    // A divisor of 1 divides every value: nothing further changes it.
    if (exact_divisor_ == 1) return;
    // The values are whole database units (or steps of the finer grid) but for the
    // arithmetic's rounding.
    auto database = [this](double raw) {
      const double units = raw * steps_per_raw_unit_;
      return static_cast<int64_t>(units + (units < 0 ? -0.5 : 0.5));
    };
    const int64_t x0 = database(box.x_min), x1 = database(box.x_max);
    const int64_t y0 = database(box.y_min), y1 = database(box.y_max);
    // Most values are multiples of the divisor found so far; one that divides nothing
    // further (1) ends the search.
    // A divisor that is a power of two (as it mostly is) is tested without a division.
    for (int64_t v : {x0 + x1, x1 - x0, y0 + y1, y1 - y0}) {
      const int64_t g = exact_divisor_;
      if (g == 1) break;
      const bool divides = g != 0 && ((g & (g - 1)) == 0 ? (v & (g - 1)) == 0 : v % g == 0);
      if (!divides) exact_divisor_ = std::gcd(g, v);
    }
  }

  // Rectangles along the axes whose flashes lost a contact they had in the layout (a gap
  // opened), or gained one they lacked (shapes joined, or shapes that met at a corner now
  // sharing an edge): every pair of the layer of which one moved, each counted once, with
  // the widest gap opened, the narrowest closed and the longest edge now shared. Two
  // flashes that both kept their edges change no contact. The check changes no flash, so
  // it runs while the output is closed, and while the flashes held are written; so does
  // the count of the rectangles whose flash kept their width.
  void StartContactCheck() {
    auto compare = [this] {
      CountKeptWidths();
      return contacts_.Compare(threads_);
    };
    if (threads_ > 1) {
      try {
        contact_changes_ = std::async(std::launch::async, compare);
        return;
      } catch (const std::system_error&) {
        // No thread to be had: the check runs when its counts are asked for.
      }
    }
    contact_changes_ = std::async(std::launch::deferred, compare);
  }

  // The smallest whole multiple of the scale, up to 1000, at which every moved rectangle
  // along the axes, and every one left out as too thin, would be exact; 0 when there is
  // none.
  double ExactScale() const {
    if (exact_divisor_ == 0) return 0;
    const double half = static_cast<double>(exact_divisor_) / static_cast<double>(fine_) / 2 *
                        raw_per_database_unit_;
    for (int k = 2; k <= 1000; ++k) {
      const double units = half * k;
      if (std::fabs(units - std::round(units)) <= 1e-9 * std::max(1.0, units)) return scale_ * k;
    }
    return 0;
  }

  static double Area(const std::array<CoverPoint, 4>& q) {
    double twice_area = 0;
    for (size_t i = 0; i < 4; ++i)
      twice_area += q[i].x * q[(i + 1) % 4].y - q[(i + 1) % 4].x * q[i].y;
    return std::fabs(twice_area) / 2;
  }
  static bool HasArea(const std::array<CoverPoint, 4>& q) { return Area(q) != 0; }

  // What a cover made of a shape's area: a shape narrower than twice the cover's
  // tolerance, which its flashes cannot follow, is counted with the share of its area
  // they change; the layer's covered area is summed for its own share.
  void CoverChange(double shape_area, const PgOutputFlash* first, const PgOutputFlash* end,
                   double width) {
    if (shape_area <= 0) return;
    double flash_area = 0;
    for (const PgOutputFlash* f = first; f != end; ++f) flash_area += double(f->w) * f->h;
    counts_.covered_area += shape_area;
    counts_.cover_area += flash_area;
    if (width >= 2 * coverer_.tolerance()) return;
    ++counts_.unfollowed;
    counts_.largest_change =
        std::max(counts_.largest_change, std::fabs(flash_area - shape_area) / shape_area);
  }

  bool Sector(const FlashRecord& record) {
    const CoverPoint centre = Raw(record.corners[kPgCentreX], record.corners[kPgCentreY]);
    const CoverPoint start = Raw(record.corners[0], record.corners[1]);
    const CoverPoint end = Raw(record.corners[2], record.corners[3]);
    flashes_.clear();
    const double inner = record.h * raw_per_database_unit_;
    const double sweep = SweepDegrees(centre, start, end, record.angle);
    const CoverResult result = coverer_.CoverSector(centre, start, inner, sweep, &flashes_);
    const Box box = SectorBox(centre, start, inner, sweep);
    if (!flashes_.empty()) NoteOtherShape(box);
    Tally(result, false, flashes_.size(), box);
    return Write();
  }

  // The sweep as precisely as the record gives it: the record keeps tenths of a degree,
  // its end point the angle itself, except for a full turn, where start and end meet.
  static double SweepDegrees(CoverPoint centre, CoverPoint start, CoverPoint end, int32_t tenths) {
    const double given = tenths / 10.0;
    if (given >= 360) return 360;
    const double end_angle = std::atan2(end.y - centre.y, end.x - centre.x);
    const double start_angle = std::atan2(start.y - centre.y, start.x - centre.x);
    const double from_points =
        std::fmod((end_angle - start_angle) * 180 / std::numbers::pi + 720, 360);
    return std::fabs(from_points - given) <= 0.06 ? from_points : given;
  }

  void Tally(CoverResult result, bool quadrilateral, size_t flashes = 0, const Box& box = {}) {
    ++(quadrilateral ? counts_.quadrilaterals : counts_.sectors);
    switch (result) {
      case CoverResult::kOneFlash:
        ++counts_.rectangles;
        break;
      case CoverResult::kCovered:
        if (flashes == 0) {
          Lost(box);
          break;
        }
        ++counts_.covered_shapes;
        counts_.cover_flashes += flashes;
        break;
      case CoverResult::kEmpty:
        ++counts_.empty_shapes;
        break;
      case CoverResult::kTooSmall:
        ++counts_.too_small;
        break;
      case CoverResult::kOutOfRange:
        ++counts_.out_of_range;
        break;
    }
  }

  ConversionCounts& counts_;
  const double raw_per_database_unit_;
  const double touch_slack_ = kRectangleSlack * raw_per_database_unit_;
  const double database_per_raw_unit_ = 1 / raw_per_database_unit_;
  // Raw units per mil or micron of the PG file as written, whatever the scale: the unit
  // of the mask, in which pg.cfg's feature size, sag and flash limits hold.
  const double raw_per_file_unit_;
  FlashCoverer coverer_;
  // Finds the quadrilaterals' flashes ahead: a copy of coverer_ made before it covers
  // anything, used by the thread between the reading and the conversion only.
  const FlashCoverer finder_ = coverer_;
  std::vector<PgOutputFlash> flashes_;
  std::vector<std::array<CoverPoint, 4>> pending_;
  // What was found ahead of the first of pending_, when it was.
  FlashCoverer::Found pending_found_;
  bool pending_found_known_ = false;
  std::vector<bool> rectangle_;  // for each of pending_
  std::vector<bool> left_out_;   // for each of pending_: thinner than a raw unit, or no flash
  std::vector<size_t> order_, parent_;  // for Parts
  std::vector<Box> boxes_;
  RectangleIndex rectangles_;    // of the pieces being covered
  FlashIndex written_;           // the flashes of the pieces being covered
  std::vector<PgOutputFlash> cover_;
  // The rectangles whose flash keeps their width: of the flashes being written, their
  // place and sides, and of the layer, the flash's place in the output and its sides.
  std::vector<std::pair<size_t, int>> width_kept_here_;
  // The latter as the place shifted by kSideBits, and the sides.
  static constexpr int kSideBits = 2;
  std::vector<uint64_t> width_kept_;
  std::vector<std::array<float, 4>> other_boxes_;  // for TouchingOtherShapes
  Box pending_box_;
  PgOutputWriter* writer_ = nullptr;
  int threads_ = 1;
  const double scale_;
  const double raw_per_user_unit_;          // raw units per mil or micron of the layout
  const double minimum_raw_, maximum_raw_;  // 0: none
  const double overlap_;                    // of a tile's side, reaching into the next
  int64_t exact_divisor_ = 0;
  // The steps of a database unit the edges are held in: 1, or kFineSteps once a corner
  // of the layer lies between whole database units.
  static constexpr int64_t kFineSteps = 1000;
  int64_t fine_ = 1;
  double steps_per_raw_unit_ = database_per_raw_unit_;
  // Kept and used on the seam check's thread (seam_checks_) and the checks' thread
  // (checks_) until the end of the data, on cache lines of their own (alignas): memory
  // that two threads change side by side would pass between their processors at each
  // change.
  alignas(64) CoverSeams seams_{touch_slack_, coverer_.tolerance(), raw_per_database_unit_};
  uint64_t seam_gaps_ = 0;
  double widest_seam_gap_ = 0;  // in raw units
  // The layer's rectangles along the axes written as one flash each, whose contacts are
  // compared at the end of the layer when any of them moved.
  alignas(64) ContactCheck contacts_{touch_slack_, raw_per_database_unit_};
  // The flashes written so far, and those held from the first rectangle whose flash keeps
  // its width on (the checks' thread's), and those rectangles' places in the contact check.
  uint64_t flashes_written_ = 0;
  std::deque<PgOutputFlash> held_;  // grows without copying what it holds
  std::vector<uint32_t> width_kept_places_;
  // Set on the checks' thread when the output cannot be written; read at each flash.
  alignas(64) std::atomic<bool> write_failed_ = false;
  alignas(64) std::future<ContactChanges> contact_changes_;
  // The checks' thread: what the checks keep of a layer takes memory the thread that
  // converts need not wait for. Declared last with the seam check's, so that both end
  // first.
  WorkBehind<CheckBatch, kCheckBatches> checks_{[this](CheckBatch& batch) { Check(batch); }};
  // The seam check's thread: a long seam takes time of its own, which neither the cover
  // nor the writing need wait for.
  WorkBehind<SeamBatch, kSeamBatches> seam_checks_{
      [this](SeamBatch& batch) { CheckSeams(batch); }};
};

bool LayerAreaChanged(const ConversionCounts& c) {
  return c.covered_area > 0 &&
         std::fabs(c.cover_area - c.covered_area) > kCoverAreaShare * c.covered_area;
}

int32_t WarningResult(const ConversionCounts& counts, uint64_t more) {
  uint64_t warnings = counts.out_of_range + counts.too_small + counts.no_flash + counts.moved +
                      counts.below_minimum + counts.not_split + counts.unfollowed +
                      counts.gaps_opened + counts.shapes_joined + counts.corners_joined +
                      counts.cover_gaps + counts.shapes_cut + (LayerAreaChanged(counts) ? 1 : 0) +
                      more;
  return static_cast<int32_t>(
      std::min<uint64_t>(warnings, static_cast<uint64_t>(std::numeric_limits<int32_t>::max())));
}

// The feature size, the sag and the flash limits of pg.cfg hold in the PG file as written,
// and so do the cover's tolerance and the widths measured against them. At a converter's
// scale other than 1, where the layout's lengths are 1/scale of the file's, the lines that
// name them say so, with what they are in the layout ("both" for two lengths); empty at
// scale 1.
std::string InFile(double scale, const std::string& unit, std::initializer_list<double> lengths) {
  if (scale == 1) return {};
  std::string layout;
  for (const double length : lengths) {
    layout += (layout.empty() ? "" : " and ") + Number(length / scale);
  }
  return std::string(lengths.size() > 1 ? "both in" : "in") +
         " the PG file as written at the converter's scale " + Number(scale) + ": " + layout + " " +
         unit + " of the layout";
}

std::string InParentheses(const std::string& text) {
  return text.empty() ? text : " (" + text + ")";
}

// How close the flashes keep to the shapes: the sag of pg.cfg, or else half the feature
// size. The cover cannot be finer than a few steps of the output's unit, so a value finer
// than that is not the one the cover used.
std::string CoverText(double feature, double sag, double scale, const ConversionCounts& c,
                      const std::string& unit) {
  const std::string in_file = InFile(scale, unit, {c.tolerance});
  const std::string within =
      "flashes cover each shape to within " + Number(c.tolerance) + " " + unit + " of its edges";
  if (c.tolerance <= (c.tolerance_from_sag ? sag : feature / 2) * (1 + 1e-9)) {
    return "; " + within +
           (c.tolerance_from_sag
                ? " (the sag of pg.cfg" + (in_file.empty() ? "" : ", " + in_file) + ")"
                : InParentheses(in_file));
  }
  const std::string finer = " is finer than the output's unit of " + Number(c.raw_unit * scale) +
                            " " + unit + " can flash";
  if (c.tolerance_from_sag) {
    return "; the sag of " + Number(sag) + " " + unit + " (pg.cfg)" + finer + ": " + within +
           InParentheses(in_file);
  }
  return finer + "; the cover used a feature size of " + Number(2 * c.tolerance) + " " + unit +
         ": " + within + InParentheses(in_file);
}

// The flash limits' lines: the flashes split by the maximum, and those below the minimum.
void FlashLimitLines(const std::string& name, const std::string& unit, double scale,
                     const FlashLimits& limits, const ConversionCounts& c,
                     std::vector<std::string>* lines) {
  const std::string maximum = " larger than the maximum flash dimension of " +
                              Number(limits.maximum) + " " + unit +
                              InParentheses(InFile(scale, unit, {limits.maximum}));
  if (c.split > 0) {
    lines->push_back(name + ": " + std::to_string(c.split) + " flash(es)" + maximum +
                     " split into " + std::to_string(c.tiles) + " tile(s)" +
                     (limits.overlap_percent > 0
                          ? ", overlapping by " + std::to_string(limits.overlap_percent) + "%"
                          : std::string(" that abut")));
  }
  if (c.not_split > 0) {
    lines->push_back(name + ": Warning: " + std::to_string(c.not_split) + " flash(es)" + maximum +
                     " were written whole: no tile fits within it at the output's unit of " +
                     Number(c.raw_unit * scale) + " " + unit);
  }
  if (c.below_minimum > 0) {
    lines->push_back(name + ": Warning: " + std::to_string(c.below_minimum) +
                     " shape(s) narrower than the minimum flash dimension of " +
                     Number(limits.minimum) + " " + unit + "; the narrowest measures " +
                     Number(c.smallest_side) + " " + unit +
                     InParentheses(InFile(scale, unit, {limits.minimum, c.smallest_side})));
  }
}

// The rectangles whose flash moved, by how much, and the scale that would keep them.
std::string MovedText(const ConversionCounts& c, const std::string& unit) {
  std::string text = std::to_string(c.moved) + " rectangle flash(es) moved by up to " +
                     Number(c.largest_move) + " " + unit;
  // A side's width is what a mask's user checks first: a change of it is named apart.
  if (c.widened > 0) {
    text += ", " + std::to_string(c.widened) + " of them widened by up to " +
            Number(c.largest_widening) + " " + unit;
  }
  if (c.narrowed > 0) {
    text += ", " + std::to_string(c.narrowed) + " of them narrowed by up to " +
            Number(c.largest_narrowing) + " " + unit;
  }
  text +=
      ": the output's unit of " + Number(c.raw_unit) + " " + unit + " cannot hold their corners";
  const uint64_t along_axes = c.moved - c.moved_turned;
  if (c.moved_turned > 0) {
    text += " (" + std::to_string(c.moved_turned) + " of them turned, which no scale holds)";
  }
  if (along_axes > 0) {
    text +=
        c.exact_scale > 0
            ? "; the layer's rectangles along the axes would be exact at the converter's scale " +
                  Number(c.exact_scale)
            : std::string(
                  "; no scale of the converter up to 1000 times this one holds the "
                  "layer's rectangles along the axes");
  }
  return text;
}

// The lines the run leaves in pg.log.
std::vector<std::string> LogLines(ConverterKind kind, const ConverterOptions& options,
                                  const FeatureSize& feature, const FlashLimits& limits,
                                  const ConversionCounts& c, const std::string& error,
                                  bool cancelled = false) {
  const std::string name(ConverterName(kind));
  const std::string unit = UnitWord(options.english);
  std::vector<std::string> lines;
  lines.push_back(name + ": " + options.input + " -> " + ConverterOutputName(kind, options.input) +
                  " (" + std::string(PgFormatName(options.format)) + ", " + unit + ", scale " +
                  Number(options.scale) + ")");
  if (!error.empty()) {
    // A cancel is no error: the user stopped the run.
    lines.push_back(name + (cancelled ? ": " : ": Error: ") + error + "; no output was written.");
    return lines;
  }
  lines.push_back(name + ": feature size " + Number(feature.value) + " " + unit +
                  (feature.from_job        ? " (the job's, in pg.log)"
                   : feature.from_settings ? " (pg.cfg)"
                                           : " (default)") +
                  CoverText(feature.value, limits.sag, options.scale, c, unit));
  lines.push_back(name + ": " + std::to_string(c.quadrilaterals) + " quadrilateral(s) and " +
                  std::to_string(c.sectors) + " sector(s): " + std::to_string(c.rectangles) +
                  " rectangle(s) written as one flash each");
  lines.push_back(name + ": " + std::to_string(c.covered_shapes) +
                  " shape(s) that are not rectangles covered by " +
                  std::to_string(c.cover_flashes) + " rectangle flash(es)");
  if (c.empty_shapes > 0) {
    lines.push_back(name + ": " + std::to_string(c.empty_shapes) +
                    " shape(s) without area gave no flash");
  }
  if (c.too_small > 0) {
    lines.push_back(
        name + ": Warning: " + std::to_string(c.too_small) +
        " rectangle(s) thinner than the output's unit were left out" +
        (c.moved == 0 && c.exact_scale > 0
             ? "; the layer's rectangles along the axes would be exact at the converter's scale " +
                   Number(c.exact_scale)
             : std::string()));
  }
  if (c.no_flash > 0) {
    lines.push_back(name + ": Warning: " + std::to_string(c.no_flash) +
                    " shape(s) too small for a flash at the output's resolution were left out;"
                    " the largest measures " +
                    Number(c.largest_lost_w) + " x " + Number(c.largest_lost_h) + " " + unit);
  }
  if (c.shapes_cut > 0) {
    lines.push_back(name + ": Warning: " + std::to_string(c.shapes_cut) +
                    " shape(s) cut apart where the pieces left out of them joined their parts");
  }
  if (c.moved > 0) lines.push_back(name + ": Warning: " + MovedText(c, unit));
  if (c.gaps_opened > 0) {
    lines.push_back(name + ": Warning: " + std::to_string(c.gaps_opened) +
                    " place(s) where rounding opens a gap between rectangles that touch; the "
                    "widest is " +
                    Number(c.widest_gap) + " " + unit);
  }
  if (c.cover_gaps > 0) {
    lines.push_back(name + ": Warning: " + std::to_string(c.cover_gaps) +
                    " place(s) where shapes that touch, covered apart, leave a gap along the "
                    "edge they share; the widest is " +
                    Number(c.widest_cover_gap) + " " + unit +
                    " (shapes joined in the layout are covered as one)");
  }
  if (c.seams_not_all_checked) {
    lines.push_back(name +
                    ": the layer has more covered shapes than are kept to check the edges "
                    "they share: later ones were checked against the first ones only");
  }
  if (c.shapes_joined > 0) {
    lines.push_back(name + ": Warning: " + std::to_string(c.shapes_joined) +
                    " place(s) where rounding joins rectangles that are apart; the narrowest "
                    "gap closed is " +
                    Number(c.narrowest_joined) + " " + unit);
  }
  if (c.corners_joined > 0) {
    lines.push_back(name + ": Warning: " + std::to_string(c.corners_joined) +
                    " place(s) where rectangles that met only at a corner share an edge after "
                    "rounding; the longest shared edge is " +
                    Number(c.longest_corner_edge) + " " + unit);
  }
  FlashLimitLines(name, unit, options.scale, limits, c, &lines);
  auto percent = [](double share) { return Number(share * 100) + "%"; };
  if (c.unfollowed > 0) {
    lines.push_back(name + ": Warning: " + std::to_string(c.unfollowed) +
                    " shape(s) narrower than twice the cover's tolerance of " +
                    Number(c.tolerance) + " " + unit +
                    InParentheses(InFile(options.scale, unit, {c.tolerance})) +
                    ", which their flashes cannot follow; the largest change of a shape's area "
                    "is " +
                    percent(c.largest_change) + " (a finer unit follows them closer)");
  }
  if (LayerAreaChanged(c)) {
    lines.push_back(name +
                    ": Warning: the cover changes the area of the layer's shapes that "
                    "are not rectangles by " +
                    percent((c.cover_area - c.covered_area) / c.covered_area) + ", more than " +
                    percent(kCoverAreaShare));
  }
  if (c.out_of_range > 0) {
    lines.push_back(name + ": Warning: " + std::to_string(c.out_of_range) +
                    " shape(s) beyond the range of the output format were left out");
  }
  lines.push_back(name + ": " + std::to_string(c.flashes) + " flash(es) written");
  return lines;
}

// The options that change nothing here, with the reason; pg.log names each once a job, so
// the converter of the first layer writes them and those of the others find them there.
std::vector<std::string> NotesNotYetLogged(const ConverterOptions& options) {
  std::vector<std::string> notes;
  if (options.shorten_flashes) {
    notes.push_back(
        "No effect: -a (Shorten flashes to correct for odd angles): each flash keeps the angle "
        "of its shape to a tenth of a degree and is never shortened; a flash that moves for "
        "that is counted.");
  }
  if (options.disk_buffer) {
    notes.push_back(
        "No effect: -d: (Use disk for PG buffer): the converters keep what they buffer in "
        "memory and write the PG file as they go, so they need no buffer on disk.");
  }
  if (notes.empty()) return notes;
  std::string log;
  if (std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
          std::fopen(ResolveExistingPath(kPgLogName).c_str(), "rb"), &std::fclose);
      file) {
    char chunk[16384];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) log.append(chunk, got);
  }
  std::erase_if(notes,
                [&](const std::string& note) { return log.find(note) != std::string::npos; });
  return notes;
}

// Appends the lines to pg.log of the working directory (created when missing), CR LF.
bool AppendToPgLog(const std::vector<std::string>& lines) {
  std::string path = ResolveExistingPath(kPgLogName);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(std::fopen(path.c_str(), "ab"), &std::fclose);
  if (!log) return false;
  bool ok = true;
  for (const std::string& line : lines) {
    ok = ok && std::fwrite(line.data(), 1, line.size(), log.get()) == line.size() &&
         std::fwrite("\r\n", 1, 2, log.get()) == 2;
  }
  return std::fclose(log.release()) == 0 && ok;
}

}  // namespace

int32_t ConvertIntermediateFile(ConverterKind kind, const ConverterOptions& options,
                                double feature_size, ConversionCounts* counts, std::string* error,
                                const FlashLimits& limits) {
  *counts = ConversionCounts();
  const std::string input = ResolveExistingPath(NativePath(options.input));
  errno = 0;
  std::unique_ptr<BufFile> file = BufFileOpen(input.c_str(), "rb");
  if (!file) {
    *error = "cannot open " + options.input +
             (errno != 0 ? ": " + std::string(std::strerror(errno)) : std::string());
    return -1;
  }
  PgReader reader;
  int32_t unit_code = 0;
  if (DetectPgFormat(&reader, file.get(), kPgFormatIntermediate, &unit_code) !=
      kPgReaderIntermediate) {
    *error = options.input + " is not an Intermediate PG file";
    return -1;
  }
  const std::string output = ConverterOutputName(kind, options.input);
  if (SameExistingFile(input, output)) {
    *error = "the result " + output + " would replace the input";
    return -1;
  }
  PgOutputWriter writer;
  if (writer.OpenPgOutput(output, options.format, kPgAscii, {}, options.english) != kPgOutputOk) {
    *error = "cannot create " + output + ": " + std::strerror(writer.error_number());
    return -1;
  }
  std::string threads_variable(ConverterName(kind));
  for (char& c : threads_variable)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  threads_variable += "_THREADS";
  const int threads = WorkerThreadCount(options.threads, threads_variable.c_str());
  Conversion conversion(options, feature_size, limits, counts);
  struct stat input_status {};
  if (stat(input.c_str(), &input_status) == 0 && input_status.st_size > 0) {
    conversion.ReserveFor(static_cast<uint64_t>(input_status.st_size));
  }
  // After a failure the writer drops the unfinished output: an earlier one stays.
  if (const int run = conversion.Run(&reader, &writer, threads, error); run != 0) {
    if (run == kConversionCancelled) {
      *error = options.input + ": " + *error;
      return CancelledExitCode;
    }
    *error = writer.error_number() != 0
                 ? "cannot write " + output + ": " + std::strerror(writer.error_number())
                 : options.input + ": " + *error;
    return -1;
  }
  if (writer.ClosePgOutput() != kPgOutputOk) {
    *error = "cannot write " + output + ": " + std::strerror(writer.error_number());
    return -1;
  }
  conversion.FinishContactCheck();
  return WarningResult(*counts, 0);
}

void RunConverter(ConverterKind kind, int argc, char** argv) {
  const std::string name(ConverterName(kind));
  std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  ConverterOptions options;
  std::string error;
  if (ParseConverterArguments(kind, arguments, &options, &error) != 0) {
    std::cerr << name << ": " << error << "\n" << ConverterUsage(kind) << "\n";
    ExitWithResult(-1);
  }
  if (options.help) {
    std::cout << ConverterUsage(kind) << "\n";
    ExitWithResult(0);
  }
  // The shell's Cancel (and its end) is SIGTERM: the conversion stops and leaves nothing.
  InstallCancelHandlers();
  // Progress goes to the shell's dialog when it asks for it, nowhere else.
  const std::unique_ptr<ProgressSink> sink = MakeEngineProgressSink(-1);
  SetProgressSink(sink.get());
  SetProgressTitle(name);
  SetProgressText(("Converting " + options.input).c_str(), "", "");
  const FeatureSize feature = ReadJobFeatureSize(
      ResolveExistingPath(kPgLogName), ResolveExistingPath(kPgSettingsName), options.english);
  const FlashLimits limits = ReadFlashLimits(ResolveExistingPath(kPgSettingsName), options.english);
  ConversionCounts counts;
  std::vector<std::string> lines = NotesNotYetLogged(options);
  int32_t result = ConvertIntermediateFile(kind, options, feature.value, &counts, &error, limits);
  for (std::string& line : LogLines(kind, options, feature, limits, counts, result < 0 ? error : "",
                                    result == CancelledExitCode)) {
    lines.push_back(std::move(line));
  }
  if (!AppendToPgLog(lines)) {
    std::cerr << name << ": Warning: cannot append to " << kPgLogName << "\n";
    if (result >= 0) result = WarningResult(counts, 1);
  }
  SetProgressSink(nullptr);
  if (result < 0) {
    std::cerr << name << ": " << error << "\n";
    ExitWithResult(result == CancelledExitCode ? CancelledExitCode : -1);
  }
  if (!options.quiet) {
    std::cout << name << ": " << ConverterOutputName(kind, options.input) << ": " << counts.flashes
              << " flash(es), " << result << " warning(s)";
    if (counts.moved > 0) {
      std::cout << "; " << counts.moved << " moved by up to " << Number(counts.largest_move) << " "
                << UnitWord(options.english);
    }
    std::cout << "\n";
  }
  ExitWithResult(result);
}

}  // namespace kavrinth
