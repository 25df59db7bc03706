// Flash conversion: PG records to GDSII boundaries or paths, with progress and warnings.
#include "pg2gds/engine_convert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <future>
#include <numbers>
#include <span>
#include <string_view>
#include <vector>

#include "gdsii/element_encoder.h"
#include "pg2gds/engine_job.h"
#include "pg2gds/engine_messages.h"
#include "platform/files.h"
#include "support/compressed_file.h"
#include "support/edge_unit.h"
#include "support/ordered_pipeline.h"
#include "support/paths.h"
#include "support/progress_sink.h"

namespace kavrinth {

namespace {

// Progress is shown this many times per file at most.
constexpr int64_t kProgressSteps = 800;

// Smaller files are converted on the reading thread alone: starting and stopping the
// threads would take longer than they save.
constexpr int64_t kSmallestThreadedFile = 512 * 1024;

void WidenExtents(ExtentsBox& box, const FlashRecord& flash) {
  for (int i = 0; i < kPgCornerCount; ++i) {
    int32_t x = 0;
    int32_t y = 0;
    AbsoluteFlashCorner(flash, i, &x, &y);
    box.min_x = std::min(box.min_x, static_cast<double>(x));
    box.min_y = std::min(box.min_y, static_cast<double>(y));
    box.max_x = std::max(box.max_x, static_cast<double>(x));
    box.max_y = std::max(box.max_y, static_cast<double>(y));
  }
}

// What decides a flash's element, taken from the run for one file.
struct FlashSettings {
  bool accumulate_extents = true;
  bool flash_as_path = false;
  int32_t divisor = 1;
  double scale = 1;
  double database_step = 0.001;
  int layer = 0;
};

FlashSettings SettingsOf(const EngineRun& run, int layer) {
  return {run.accumulate_extents,  run.flash_as_path,
          run.digits.divisor,      run.scale,
          run.units.database_step, layer};
}

// Whether the database grid is coarser than the file's unit: flashes may then be thinner
// than a step of it, and touch along less than one.
bool GridCoarserThanFile(const FlashSettings& settings) {
  return settings.scale / settings.divisor < settings.database_step * (1 - kEdgeUnitSlack);
}

// A value for the log, in as few digits as show it ("0.005", "0.01").
std::string ShortNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// How far the reader's rounding of the file's numbers moved a corner, at most, in user
// units: the centre's move plus half of the sides' change, whatever the angle.
double ReadingMove(const FlashRecord& flash, int32_t divisor, double scale) {
  const std::array<float, 4>& off = flash.rounded_off;
  // A millionth of a raw unit is what the decimal arithmetic leaves.
  constexpr double kExact = 1e-6;
  const double centre = std::hypot(off[0], off[1]);
  const double sides = std::hypot(off[2], off[3]) / 2;
  const double raw = (centre <= kExact ? 0 : centre) + (sides <= kExact ? 0 : sides);
  return raw / divisor * scale;
}

// A flash whose numbers the reader rounded is moved as well: its corners' move to the
// grid adds to the reader's.
void CountMove(double move, const FlashSettings& settings, const FlashRecord& flash,
               SkippedFlashes* skipped) {
  move += ReadingMove(flash, settings.divisor, settings.scale);
  if (move == 0) return;
  ++skipped->moved;
  skipped->largest_move = std::max(skipped->largest_move, move);
}

// A flash along the axes: its edges as the file draws them (x0, y0, x1, y1 in half raw
// units, exact), in database units, and on the database grid. Each edge goes to the grid by
// the one rule of EdgeUnit from its own exact value, so an edge that flashes share lands
// on the same line for each of them and the grid opens no gap between them.
struct AxisEdges {
  AxisBox drawn;
  std::array<double, 4> exact;
  std::array<int64_t, 4> units;
};

std::optional<AxisEdges> AxisFlashEdges(const FlashRecord& flash, const FlashSegment& segment,
                                        const FlashSettings& settings) {
  const bool along_x = segment.start.y == segment.end.y;
  if (!along_x && segment.start.x != segment.end.x) return std::nullopt;
  const int64_t length = std::max(flash.w, flash.h), width = flash.width;
  const int64_t x2 = 2 * static_cast<int64_t>(flash.x), y2 = 2 * static_cast<int64_t>(flash.y);
  AxisEdges edges;
  edges.drawn = along_x ? AxisBox{x2 - length, y2 - width, x2 + length, y2 + width}
                        : AxisBox{x2 - width, y2 - length, x2 + width, y2 + length};
  // The same arithmetic as ScaleFlash's for the ends of the centre line.
  const double per_unit = settings.scale / settings.database_step;
  const double d = settings.divisor;
  const std::array<int64_t, 4> half = {edges.drawn.x0, edges.drawn.y0, edges.drawn.x1,
                                       edges.drawn.y1};
  for (size_t i = 0; i < 4; ++i) {
    edges.exact[i] = static_cast<double>(half[i]) / 2 / d * per_unit;
    edges.units[i] = EdgeUnit(edges.exact[i]);
  }
  return edges;
}

// How far the farthest corner of a flash along the axes moves to the grid, in user units.
double AxisMove(const std::array<double, 4>& exact, const std::array<int64_t, 4>& units,
                double step) {
  auto off = [&](size_t i) {
    const double m = std::fabs(static_cast<double>(units[i]) - exact[i]);
    return m <= kEdgeUnitSlack ? 0.0 : m;
  };
  const double mx = std::max(off(0), off(2)), my = std::max(off(1), off(3));
  return std::sqrt(mx * mx + my * my) * step;
}

// The outline's corners put on the grid's lines: each corner takes the rounded edge of its
// side of the flash, so the corners keep the outline's order.
std::array<GdsPoint, 5> OnGrid(const std::array<GdsPoint, 5>& outline, const AxisEdges& edges,
                               double step) {
  const double cx = (outline[0].x + outline[2].x) / 2, cy = (outline[0].y + outline[2].y) / 2;
  std::array<GdsPoint, 5> points;
  for (size_t i = 0; i < 5; ++i) {
    points[i] = {static_cast<double>(edges.units[outline[i].x < cx ? 0 : 2]) * step,
                 static_cast<double>(edges.units[outline[i].y < cy ? 1 : 3]) * step};
  }
  return points;
}

// Writes a flash along the axes within the database range with its edges on the grid: a
// boundary (its outline given) or a path (with none), whose sides PlaceSpan puts about a
// centre line on the grid when the grid cannot hold them; or leaves it out when the grid
// puts two of its edges on one line. Records it for the layer's measure.
template <class Sink>
void ConvertAxisFlash(const FlashSettings& settings, const FlashRecord& flash,
                      const FlashSegment& segment, const std::array<GdsPoint, 5>* outline,
                      const AxisEdges& edges, bool measure, SkippedFlashes* skipped, Sink& sink) {
  const double step = settings.database_step;
  if (measure) skipped->drawn.push_back(edges.drawn);
  const std::array<int64_t, 4>& u = edges.units;
  double move = AxisMove(edges.exact, u, step);
  if (settings.flash_as_path) {
    const bool along_x = segment.start.y == segment.end.y;
    const size_t lo = along_x ? 1 : 0, hi = along_x ? 3 : 2, end0 = along_x ? 0 : 1;
    // A path holds an odd width about a centre line on the grid: its sides are kept where
    // the grid holds them, and otherwise placed by PlaceSpan about a line on the grid.
    const double centre = (edges.exact[lo] + edges.exact[hi]) / 2;
    const double width_units = segment.width / step;
    auto on_grid = [](double v) { return std::fabs(v - std::round(v)) <= kEdgeUnitSlack; };
    int64_t centre2 = 0, width = 0;  // the centre line in half steps, the width in steps
    double across_move = 0;
    if (on_grid(centre) && on_grid(width_units)) {
      centre2 = 2 * std::llround(centre);
      width = std::llround(width_units);
    } else {
      int32_t placed_centre = 0, placed_size = 0;
      across_move = PlaceSpan(edges.exact[lo], edges.exact[hi], &placed_centre, &placed_size);
      centre2 = 2 * static_cast<int64_t>(placed_centre);
      width = placed_size;
    }
    const int64_t a = std::min(u[end0], u[end0 + 2]), b = std::max(u[end0], u[end0 + 2]);
    if (width == 0 || a == b) {
      ++skipped->thinner_than_grid;
      return;
    }
    const double along_move = std::max(std::fabs(static_cast<double>(a) - edges.exact[end0]),
                                       std::fabs(static_cast<double>(b) - edges.exact[end0 + 2]));
    move = std::hypot(along_move <= kEdgeUnitSlack ? 0 : along_move, across_move) * step;
    CountMove(move, settings, flash, skipped);
    if (measure) {
      skipped->written.push_back(along_x ? AxisBox{2 * a, centre2 - width, 2 * b, centre2 + width}
                                         : AxisBox{centre2 - width, 2 * a, centre2 + width, 2 * b});
    }
    if (move == 0) {
      sink.Path({segment.start, segment.end}, segment.width);
      return;
    }
    // The ends keep the centre line's direction.
    const bool forward =
        along_x ? segment.start.x < segment.end.x : segment.start.y < segment.end.y;
    const double first = static_cast<double>(forward ? a : b) * step;
    const double last = static_cast<double>(forward ? b : a) * step;
    const double middle = static_cast<double>(centre2) / 2 * step;
    const std::array<GdsPoint, 2> line =
        along_x ? std::array<GdsPoint, 2>{{{first, middle}, {last, middle}}}
                : std::array<GdsPoint, 2>{{{middle, first}, {middle, last}}};
    sink.Path(line, static_cast<double>(width) * step);
    return;
  }
  if (u[0] == u[2] || u[1] == u[3]) {
    ++skipped->thinner_than_grid;
    return;
  }
  CountMove(move, settings, flash, skipped);
  if (measure) skipped->written.push_back({2 * u[0], 2 * u[1], 2 * u[2], 2 * u[3]});
  sink.Boundary(OnGrid(*outline, edges, step));
}

// Converts one flash, widening the extents and counting what is skipped; the sink writes
// or encodes the element. The one- and the many-thread conversion both go through here.
template <class Sink>
void ConvertFlash(const FlashSettings& settings, const FlashRecord& flash, ExtentsBox* extents,
                  SkippedFlashes* skipped, Sink& sink) {
  if (settings.accumulate_extents) WidenExtents(*extents, flash);
  if (flash.x1 == flash.x2 && flash.y1 == flash.y2) {
    ++skipped->without_length;
    return;
  }
  const FlashSegment segment = ScaleFlash(flash, settings.divisor, settings.scale);
  const double step = settings.database_step;
  const std::optional<AxisEdges> axis = AxisFlashEdges(flash, segment, settings);
  const bool measure = GridCoarserThanFile(settings);
  if (measure && !axis) ++skipped->turned;
  if (settings.flash_as_path) {
    const std::array<GdsPoint, 2> line = {segment.start, segment.end};
    if (!FitsDatabaseRange(line, step) || !FitsDatabaseRange(segment.width, step)) {
      ++skipped->out_of_range;
      return;
    }
    if (axis) {
      ConvertAxisFlash(settings, flash, segment, nullptr, *axis, measure, skipped, sink);
      return;
    }
    // The width is whole database units; half of what it gains or loses lies on each side.
    const double width_units = segment.width / step;
    const double width_move =
        std::fabs(width_units - static_cast<double>(static_cast<int64_t>(width_units + 0.5)));
    CountMove(
        std::max(DatabaseGridMove(line, step), width_move <= 1e-6 ? 0 : width_move / 2 * step),
        settings, flash, skipped);
    sink.Path(line, segment.width);
    return;
  }
  const std::optional<std::array<GdsPoint, 5>> outline = FlashOutline(segment);
  if (!outline) {
    ++skipped->without_length;
  } else if (!FitsDatabaseRange(*outline, step)) {
    ++skipped->out_of_range;
  } else if (axis) {
    ConvertAxisFlash(settings, flash, segment, &*outline, *axis, measure, skipped, sink);
  } else {
    CountMove(DatabaseGridMove(std::span(*outline).first(4), step), settings, flash, skipped);
    sink.Boundary(*outline);
  }
}

// Writes the elements to the library at once.
struct LibrarySink {
  int layer;
  // Path type 0: flush ends, so the path covers exactly the flash.
  void Path(const std::array<GdsPoint, 2>& line, double width) {
    GdsWritePath(line, layer, layer, width, 0, 0, 0);
  }
  void Boundary(const std::array<GdsPoint, 5>& outline) {
    GdsWriteBoundary(outline, layer, layer, 0, 0);
  }
};

// Encodes the elements into a block, byte for byte as LibrarySink writes them.
struct EncodingSink {
  const GdsElementEncoder& encoder;
  int layer;
  GdsByteBlock* records;
  void Path(const std::array<GdsPoint, 2>& line, double width) {
    encoder.AppendPath(line, layer, layer, width, 0, records);
  }
  void Boundary(const std::array<GdsPoint, 5>& outline) {
    encoder.AppendBoundary(outline, layer, layer, records);
  }
};

// The extents nothing has widened yet: any flash moves every side.
constexpr ExtentsBox kNoExtents = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};

void MergeExtents(ExtentsBox& box, const ExtentsBox& part) {
  box.min_x = std::min(box.min_x, part.min_x);
  box.min_y = std::min(box.min_y, part.min_y);
  box.max_x = std::max(box.max_x, part.max_x);
  box.max_y = std::max(box.max_y, part.max_y);
}

// The conversion of one file on several threads. The reading thread copies the flashes
// into batches; workers convert the parts of a batch into encoded elements, skip counts
// and extents; one ordered thread appends the parts to the library in file order and
// adds up the counts. The library, the counts and the extents therefore end exactly as
// the one-thread conversion leaves them; the min and max of the extents do not depend on
// the order in which the parts are merged.
class FlashPipeline {
 public:
  FlashPipeline(EngineRun& run, int layer, SkippedFlashes* skipped, int threads)
      : run_(run),
        settings_(SettingsOf(run, layer)),
        encoder_(DefaultGdsWriter()),
        skipped_(skipped),
        batches_(Slots(threads)),
        pipeline_(Workers(threads), Slots(threads), Stages()) {
    pipeline_.Acquire();
    batch_ = &batches_[pipeline_.current()];
    batch_->flashes.reserve(kBatchFlashes);
  }

  void Add(const FlashRecord& flash) {
    batch_->flashes.push_back(flash);
    if (batch_->flashes.size() == kBatchFlashes) Submit();
  }

  // Hands over what is left and waits until every flash added is in the library.
  void Finish() {
    if (!batch_->flashes.empty()) Submit();
    pipeline_.Drain();
  }

 private:
  // Big batches: every batch handed over wakes the workers, which costs the reading
  // thread more than the copies do.
  static constexpr size_t kPartFlashes = 1024;
  static constexpr size_t kBatchParts = 16;
  static constexpr size_t kBatchFlashes = kPartFlashes * kBatchParts;

  struct FlashPart {
    GdsByteBlock records;
    SkippedFlashes skipped;
    ExtentsBox extents;
  };
  struct FlashBatch {
    // Room for a batch is reserved when the batch is first filled; what a small file
    // leaves unused costs nothing.
    std::vector<FlashRecord> flashes;
    std::array<FlashPart, kBatchParts> parts;
  };

  // Besides the workers, the reading thread and the ordered thread each keep a core. A
  // flash takes a worker far less time than the reader takes to read it: three workers
  // keep up with the reading thread, and more would only wait to be woken.
  static int Workers(int threads) { return std::clamp(threads - 2, 1, 3); }
  static size_t Slots(int threads) { return static_cast<size_t>(Workers(threads)) + 2; }

  std::vector<OrderedPipeline::Stage> Stages() {
    std::vector<OrderedPipeline::Stage> stages(1);
    stages[0].parallel = [this](size_t slot, size_t part) { ConvertPart(batches_[slot], part); };
    stages[0].ordered = [this](size_t slot) {
      AppendBatch(batches_[slot]);
      return true;
    };
    return stages;
  }

  static size_t PartsOf(const FlashBatch& batch) {
    return (batch.flashes.size() + kPartFlashes - 1) / kPartFlashes;
  }

  void Submit() {
    pipeline_.Submit(PartsOf(*batch_));
    pipeline_.Acquire();
    batch_ = &batches_[pipeline_.current()];
    batch_->flashes.reserve(kBatchFlashes);
  }

  void ConvertPart(FlashBatch& batch, size_t index) {
    FlashPart& part = batch.parts[index];
    part.records.Clear();
    // The boxes' room is kept from one batch to the next.
    std::vector<AxisBox> drawn = std::move(part.skipped.drawn);
    std::vector<AxisBox> written = std::move(part.skipped.written);
    drawn.clear();
    written.clear();
    part.skipped = {};
    part.skipped.drawn = std::move(drawn);
    part.skipped.written = std::move(written);
    part.extents = kNoExtents;
    EncodingSink sink{encoder_, settings_.layer, &part.records};
    const size_t end = std::min(batch.flashes.size(), (index + 1) * kPartFlashes);
    for (size_t i = index * kPartFlashes; i < end; ++i) {
      ConvertFlash(settings_, batch.flashes[i], &part.extents, &part.skipped, sink);
    }
  }

  void AppendBatch(FlashBatch& batch) {
    std::array<std::span<const uint8_t>, kBatchParts> blocks;
    const size_t parts = PartsOf(batch);
    for (size_t i = 0; i < parts; ++i) {
      const FlashPart& part = batch.parts[i];
      blocks[i] = part.records.bytes();
      skipped_->without_length += part.skipped.without_length;
      skipped_->out_of_range += part.skipped.out_of_range;
      skipped_->moved += part.skipped.moved;
      skipped_->largest_move = std::max(skipped_->largest_move, part.skipped.largest_move);
      skipped_->thinner_than_grid += part.skipped.thinner_than_grid;
      skipped_->turned += part.skipped.turned;
      skipped_->drawn.insert(skipped_->drawn.end(), part.skipped.drawn.begin(),
                             part.skipped.drawn.end());
      skipped_->written.insert(skipped_->written.end(), part.skipped.written.begin(),
                               part.skipped.written.end());
      if (settings_.accumulate_extents) MergeExtents(run_.extents, part.extents);
    }
    GdsWriteEncoded(std::span<const std::span<const uint8_t>>(blocks.data(), parts));
    batch.flashes.clear();
  }

  EngineRun& run_;
  const FlashSettings settings_;
  const GdsElementEncoder encoder_;
  SkippedFlashes* skipped_;
  std::vector<FlashBatch> batches_;
  FlashBatch* batch_ = nullptr;
  OrderedPipeline pipeline_;  // last: its threads stop before the batches go
};

// What the grid does to the layer as its flashes along the axes draw it, overlaps merged:
// the change of its area and the pieces it parts into. Empty when the grid is not coarser
// than the file's unit (nothing was measured) or changes neither.
struct LayerChange {
  double area_drawn = 0;  // square user units
  double area_written = 0;
  int64_t pieces_drawn = 0;
  int64_t pieces_written = 0;
};

// How many comparisons a flash may take, on average, when the pieces of a layer are
// counted: far more than flashes that tile a layer need.
constexpr int64_t kComparisonsPerFlash = 64;

LayerChange MeasureLayerChange(const EngineRun& run, SkippedFlashes& skipped) {
  LayerChange change;
  if (skipped.drawn.empty()) return change;
  // Half raw units and half database units, in user units.
  const double half_raw = run.scale / run.digits.divisor / 2;
  const double half_step = run.units.database_step / 2;
  // The two sides are measured at once.
  std::future<LayerMeasure> measured_drawn = std::async(std::launch::async, [&skipped] {
    return MeasureLayer(std::move(skipped.drawn), kComparisonsPerFlash);
  });
  const LayerMeasure written = MeasureLayer(std::move(skipped.written), kComparisonsPerFlash);
  const LayerMeasure drawn = measured_drawn.get();
  change.area_drawn = drawn.area * half_raw * half_raw;
  change.area_written = written.area * half_step * half_step;
  change.pieces_drawn = drawn.pieces;
  change.pieces_written = written.pieces;
  return change;
}

void LogSkippedFlashes(EngineRun& run, SkippedFlashes& skipped, const std::string& path) {
  const char* unit = run.units.unit_name == "MIL" ? " mils" : " microns";
  const std::string grid =
      "the GDSII database grid of " + ShortNumber(run.units.database_step) + unit;
  const LayerChange layer = MeasureLayerChange(run, skipped);
  // The layer's area is stated with the move whenever the grid changes it.
  std::string area;
  // The two areas are worked out in units of their own: a difference of a billionth is
  // the arithmetic's.
  const double change = layer.area_written - layer.area_drawn;
  if (std::fabs(change) > 1e-9 * layer.area_drawn && layer.area_drawn > 0) {
    char percent[32];
    std::snprintf(percent, sizeof percent, "%+.3g%%", change / layer.area_drawn * 100);
    area = "; the layer's area as its flashes along the axes draw it (" +
           ShortNumber(layer.area_drawn) + " square" + unit + ") changes by " +
           ShortNumber(change) + " square" + unit + " (" + percent + ")";
    if (skipped.turned > 0) {
      area += ", its " + std::to_string(skipped.turned) + " turned flash(es) not counted";
    }
  }
  if (skipped.moved > 0) {
    LogWarning(run,
               std::to_string(skipped.moved) + " flash(es) moved to " + grid + ", by up to " +
                   ShortNumber(skipped.largest_move) + unit + area + ".",
               path, skipped.moved);
    area.clear();
  }
  if (skipped.thinner_than_grid > 0) {
    LogWarning(run,
               std::to_string(skipped.thinner_than_grid) + " flash(es) thinner than " + grid +
                   " left out" + area + ".",
               path, skipped.thinner_than_grid);
  }
  if (layer.pieces_written < 0 || layer.pieces_drawn < 0) {
    LogWarning(run,
               "The pieces the GDSII database grid may part the layer into were not counted: "
               "its flashes overlap too much to be compared.",
               path);
  } else if (layer.pieces_written > layer.pieces_drawn) {
    const int64_t more = layer.pieces_written - layer.pieces_drawn;
    LogWarning(run,
               "The GDSII database grid parts the layer into " + std::to_string(more) +
                   " more piece(s): " + std::to_string(layer.pieces_written) +
                   " where its flashes along the axes draw " + std::to_string(layer.pieces_drawn) +
                   ".",
               path, more);
  }
  if (skipped.without_length > 0) {
    LogWarning(run, std::to_string(skipped.without_length) + " flash(es) without length skipped.",
               path, skipped.without_length);
  }
  if (skipped.out_of_range > 0) {
    LogWarning(run,
               std::to_string(skipped.out_of_range) +
                   " flash(es) beyond the 32-bit coordinate range skipped.",
               path, skipped.out_of_range);
  }
}

// Shows "<n>%" in the third progress line: the cancel flag.
int ShowPercent(int percent) {
  return SetProgressText(nullptr, nullptr, (std::to_string(percent) + "%").c_str());
}

// What the format's detection found wrong with a file that is not empty: its first byte.
std::string NotReadableReason(int32_t format, int reader_index, uint8_t first) {
  const std::string name(PgFormatName(format));
  if (reader_index == kPgReaderNone) return "files of the " + name + " format cannot be converted";
  std::string text = "the file does not hold " + name + " data";
  if (format == kPgFormatElectroMask) {
    char byte[8];
    std::snprintf(byte, sizeof byte, first >= 0x20 && first < 0x7f ? "\"%c\"" : "0x%02X", first);
    text += std::string(": it begins with ") + byte + ", not \"<\" (ASCII) or \"J\" (EBCDIC)";
  }
  return text;
}

// The bytes of a Mann file's head that are looked at for another format's.
constexpr size_t kMannHeadBytes = 512;

bool IsMannFormat(int32_t format) {
  return format == kPgFormatMann3000 || format == kPgFormatMann3600;
}

// Why a file taken for Mann data holds none, or "" when it may: detection takes any first
// byte for the start of an EBCDIC file, so the heads of the other formats of the suite and
// binary bytes are told apart here, before a record is read.
std::string NotMannHeadReason(std::span<const uint8_t> head) {
  static constexpr std::array<uint8_t, 4> kGdsHeader = {0x00, 0x06, 0x00, 0x02};
  if (head.size() >= kGdsHeader.size() &&
      std::equal(kGdsHeader.begin(), kGdsHeader.end(), head.begin())) {
    return "it begins as a GDSII file (a HEADER record)";
  }
  if (!head.empty() && (head[0] == '<' || head[0] == 'J')) {
    return std::string("it begins as an Electromask file (with \"") + static_cast<char>(head[0]) +
           "\")";
  }
  const auto zero = std::find(head.begin(), head.end(), uint8_t{0});
  if (zero != head.end()) {
    return "it holds binary bytes (a zero byte at offset " + std::to_string(zero - head.begin()) +
           ")";
  }
  return "";
}

// Why the records of a detected file could not all be read; offset is the byte after the
// last one read.
std::string UnusableDataReason(const PgReader& reader, int result, int64_t offset) {
  if (result == kPgFileEndsEarly) {
    switch (reader.reader_index()) {
      case kPgReaderDraftek:
        return "the file ends before its last record";
      case kPgReaderIntermediate:
        return "the file ends inside a record";
      default:
        return "the file ends before its end-of-data mark";
    }
  }
  return "the file holds data that cannot be read as " +
         std::string(PgFormatName(reader.format())) + ": reading stopped at offset " +
         std::to_string(std::max<int64_t>(offset - 1, 0));
}

}  // namespace

FlashSegment ScaleFlash(const FlashRecord& flash, int32_t divisor, double scale) {
  // The centre line runs along the longer side, as the readers turn it: when that is H,
  // the angle turns a quarter. A multiple of a quarter turn has its cosine and sine exact.
  const bool along_h = flash.w < flash.h;
  const int64_t tenths = flash.angle + (along_h ? (flash.angle >= 900 ? -900 : 900) : 0);
  const int64_t turn = ((tenths % 3600) + 3600) % 3600;
  double c = 0;
  double s = 0;
  switch (turn) {
    case 0:
      c = 1;
      break;
    case 900:
      s = 1;
      break;
    case 1800:
      c = -1;
      break;
    case 2700:
      s = -1;
      break;
    default: {
      // Files use few angles: the cosines and sines met last are kept, per thread.
      struct Turn {
        int64_t tenths = INT64_MIN;  // none yet
        double c = 0, s = 0;
      };
      thread_local std::array<Turn, 64> turns;
      Turn& kept = turns[static_cast<size_t>(turn) % turns.size()];
      if (kept.tenths != tenths) {
        const double radians = static_cast<double>(tenths) / 10 / 180 * std::numbers::pi;
        kept = {tenths, std::cos(radians), std::sin(radians)};
      }
      c = kept.c;
      s = kept.s;
    }
  }
  const double half_length = std::max(flash.w, flash.h) / 2.0;
  const double d = divisor;
  auto user = [d, scale](double raw) { return raw / d * scale; };
  const double dx = half_length * c, dy = half_length * s;
  return {{user(flash.x - dx), user(flash.y - dy)},
          {user(flash.x + dx), user(flash.y + dy)},
          user(flash.width)};
}

std::optional<std::array<GdsPoint, 5>> FlashOutline(const FlashSegment& segment) {
  const GdsPoint& a = segment.start;
  const GdsPoint& b = segment.end;
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double length = std::sqrt(dx * dx + dy * dy);
  if (!(length > 0) || !std::isfinite(length)) return std::nullopt;
  const double half_width = segment.width / 2;
  // Along an axis the offsets are the half width itself, not a quotient that rounds.
  const double ox = dx == 0 ? std::copysign(half_width, dy) : half_width / length * dy;
  const double oy = dy == 0 ? std::copysign(half_width, dx) : half_width / length * dx;
  return std::array<GdsPoint, 5>{{{a.x - ox, a.y + oy},
                                  {b.x - ox, b.y + oy},
                                  {b.x + ox, b.y - oy},
                                  {a.x + ox, a.y - oy},
                                  {a.x - ox, a.y + oy}}};
}

double DatabaseGridMove(std::span<const GdsPoint> points, double database_step) {
  // Within a millionth of a database unit a value is on the grid: what the arithmetic
  // leaves. The points fit the 32-bit database range, so their rounding fits 64 bits.
  constexpr double kOnGrid = 1e-6;
  const double per_step = 1 / database_step;
  auto off_grid = [per_step](double v) {
    const double units = v * per_step;
    return std::fabs(units -
                     static_cast<double>(static_cast<int64_t>(units + (units < 0 ? -0.5 : 0.5))));
  };
  double largest = 0;
  for (const GdsPoint& p : points) {
    const double mx = off_grid(p.x), my = off_grid(p.y);
    if (mx <= kOnGrid && my <= kOnGrid) continue;
    largest = std::max(largest, std::sqrt(mx * mx + my * my) * database_step);
  }
  return largest;
}

bool FitsDatabaseRange(double value, double database_step) {
  // Rounded half away from zero, the value lands in [INT32_MIN, INT32_MAX] exactly when it
  // lies strictly between these bounds (NaN lies nowhere).
  const double scaled = value / database_step;
  return scaled > -2147483648.5 && scaled < 2147483647.5;
}

bool FitsDatabaseRange(std::span<const GdsPoint> points, double database_step) {
  for (const GdsPoint& point : points) {
    if (!FitsDatabaseRange(point.x, database_step) || !FitsDatabaseRange(point.y, database_step)) {
      return false;
    }
  }
  return true;
}

int ConvertPgFile(EngineRun& run, PgReader& reader, PgRecordReader read, BufFile* file, int layer,
                  SkippedFlashes* skipped) {
  const int threads = WorkerThreadCount(0, run.traits->threads_variable);
  const int64_t size = BufFileSize(file);
  const int64_t step = size / kProgressSteps;
  int64_t countdown = step;
  if (ShowPercent(0)) return kPgFileCancelled;
  if (threads > 1 && size >= kSmallestThreadedFile) {
    FlashPipeline pipeline(run, layer, skipped, threads);
    // Progress is shown here, at the same records as below; whatever ends the file, the
    // flashes read before it reach the library first, as they do there.
    for (;;) {
      const int status = read(&reader);
      if (status == kPgReadTruncated || status == kPgReadBadData) {
        pipeline.Finish();
        return status == kPgReadTruncated ? kPgFileEndsEarly : kPgFileUnreadable;
      }
      if (status == kPgReadEndOfData) {
        pipeline.Finish();
        return ShowPercent(100) ? kPgFileCancelled : kPgFileDone;
      }
      if (status == kPgReadFlash) pipeline.Add(reader.flash());
      if (--countdown == 0) {
        const double done = static_cast<double>(BufFileTell(file)) * 100 / size;
        if (ShowPercent(static_cast<int>(done + 0.5))) {
          pipeline.Finish();
          return kPgFileCancelled;
        }
        countdown = step;
      }
    }
  }
  const FlashSettings settings = SettingsOf(run, layer);
  LibrarySink sink{layer};
  for (;;) {
    const int status = read(&reader);
    if (status == kPgReadTruncated) return kPgFileEndsEarly;
    if (status == kPgReadBadData) return kPgFileUnreadable;
    if (status == kPgReadEndOfData) return ShowPercent(100) ? kPgFileCancelled : kPgFileDone;
    if (status == kPgReadFlash) ConvertFlash(settings, reader.flash(), &run.extents, skipped, sink);
    if (--countdown == 0) {
      const double done = static_cast<double>(BufFileTell(file)) * 100 / size;
      if (ShowPercent(static_cast<int>(done + 0.5))) return kPgFileCancelled;
      countdown = step;
    }
  }
}

int ProcessPgFile(EngineRun& run, const std::string& path, int layer, std::string* reason) {
  std::string ignored;
  std::string& why = reason != nullptr ? *reason : ignored;
  why.clear();
  std::string name;
  SplitPath(NativePath(path), nullptr, &name);
  ProgressListSelect(name);
  if (SetProgressText(("Processing " + name + ":").c_str(), "", "")) return kPgFileCancelled;
  std::unique_ptr<BufFile> file = BufFileOpen(PgFileSystemPath(path).c_str(), "rb");
  if (!file) return kPgFileNotOpened;
  if (BufFileSize(file.get()) == 0) {
    why = "the file is empty";
    return kPgFileUnreadable;
  }
  // A compressed file is named as such whenever it cannot be read. The text formats are
  // refused at once: their readers skip bytes without meaning and could take the packed
  // bytes for a few flashes, while no text PG file begins with such a head. A binary
  // file may, with its first record's numbers.
  std::array<uint8_t, kCompressedHeadBytes> head{};
  const size_t head_size = BufFileRead(file.get(), head.data(), head.size());
  if (BufFileSeek(file.get(), 0, SEEK_SET) != 0) return kPgFileUnreadable;
  const std::string compressed =
      CompressedFileReason(std::span(head).first(head_size), "a PG file");
  const bool binary = run.pg_format == kPgFormatDraftek || run.pg_format == kPgFormatIntermediate;
  if (!compressed.empty() && !binary) {
    why = compressed;
    return kPgFileUnreadable;
  }
  if (IsMannFormat(run.pg_format) && compressed.empty()) {
    std::array<uint8_t, kMannHeadBytes> mann_head{};
    const size_t mann_size = BufFileRead(file.get(), mann_head.data(), mann_head.size());
    if (BufFileSeek(file.get(), 0, SEEK_SET) != 0) return kPgFileUnreadable;
    const std::string not_mann = NotMannHeadReason(std::span(mann_head).first(mann_size));
    if (!not_mann.empty()) {
      why = "the file does not hold " + std::string(PgFormatName(run.pg_format)) +
            " data: " + not_mann;
      return kPgFileUnreadable;
    }
  }
  UnitSettings& units = run.units;
  if (run.pg_format == kPgFormatMann3600 && units.unit_code == kUnitMetricMann3000) {
    units.unit_code = kUnitMetricMann3600;
  }
  int32_t file_code = units.unit_code;
  PgReader reader;
  const int reader_index = DetectPgFormat(&reader, file.get(), run.pg_format, &file_code);
  const PgRecordReader read = PgRecordReaderFor(reader_index);
  if (read == nullptr) {
    why =
        !compressed.empty() ? compressed : NotReadableReason(run.pg_format, reader_index, head[0]);
    return kPgFileUnreadable;
  }
  const bool mismatch = file_code != units.unit_code && file_code != kUnitUnknown;
  units.unit_code = file_code;
  SetUnitDigits(run, file_code);
  SkippedFlashes skipped;
  int result = ConvertPgFile(run, reader, read, file.get(), layer, &skipped);
  if (result == kPgFileEndsEarly || result == kPgFileUnreadable) {
    why = !compressed.empty() ? compressed
                              : UnusableDataReason(reader, result, BufFileTell(file.get()));
    result = kPgFileUnreadable;
  }
  // A Mann file whose end mark comes before any record, with more after it, is another
  // kind of file that happened to hold a "." (a Mann 3000 file's end of data).
  if (result == kPgFileDone && IsMannFormat(run.pg_format) && reader.data_after_end() >= 0 &&
      (reader.stats().flags & kPgStatFlashSeen) == 0) {
    why = "the file does not hold " + std::string(PgFormatName(reader.format())) +
          " data: its end of data (\".\") comes before any record, and data follows at "
          "offset " +
          std::to_string(reader.data_after_end());
    return kPgFileUnreadable;
  }
  ResetReaderState(&reader);
  BufFileClose(std::move(file));
  // A cancelled run ends at once: the layer is not measured.
  if (result == kPgFileCancelled) skipped.drawn.clear();
  LogSkippedFlashes(run, skipped, path);
  if (reader.data_after_end() >= 0) {
    LogWarning(run, DataAfterEndText(reader.data_after_end()), path);
  }
  if (result != kPgFileDone) return result;
  if (!mismatch) return kPgFileDone;
  LogWarning(run, "Unit type mismatch or unknown.", path);
  return kPgFileUnitMismatch;
}

int ConvertLayerFile(EngineRun& run, const LayerFileEntry& entry) {
  std::string reason;
  switch (ProcessPgFile(run, entry.path, entry.layer, &reason)) {
    case kPgFileCancelled:
      return -1;
    case kPgFileUnreadable:
      // The message the run ends with, in the log too, with what made the file unreadable.
      LogError(run,
               std::string(EngineMessageText(kMsgFileReadingError)) +
                   (reason.empty() ? "." : ": " + reason + "."),
               entry.path);
      return kMsgFileReadingError;
    case kPgFileNotOpened:
      // The file existed when the job was read: say that it was left out.
      LogWarning(run, "File cannot be opened.", entry.path);
      return 0;
    default:
      return 0;
  }
}

}  // namespace kavrinth
