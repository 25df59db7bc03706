// A run of the PG-writing library: settings, counts and pg.log.
#include "companions/vantor/session.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <span>
#include <utility>

#include "companions/vantor/pg_settings.h"
#include "platform/files.h"

namespace kavrinth {
namespace {

// Shortest text that reads back as the same double, independent of the locale.
std::string DoubleText(double value) {
  // Without a precision, to_chars gives the shortest text that reads back exactly. 64 bytes holds
  // any double; "?" appears only if the conversion fails.
  char text[64];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::string("?");
}

// Six significant digits, for a measure in a message.
std::string ShortText(double value) {
  // For example, 0.0001234567 prints as "0.000123457".
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Records of pg.cfg that change nothing in the PG data, with the Configuration label they
// come from and the reason, named once in pg.log when pg.cfg holds them.
struct RecordWithoutEffect {
  std::string_view key;
  std::string_view label;
  std::string_view reason;
};
// A key is found in pg.cfg only by an exact, case-sensitive match. Only the first record with that
// key is named.
constexpr RecordWithoutEffect kRecordsWithoutEffect[] = {
    {"SMALLANGLE", "Angle",
     "the trapezoids keep every edge at the angle it was drawn, so no edge near an axis is "
     "straightened"},
    {"VERIFY", "Verify Level",
     "the trapezoids are exact by construction and the converters count every flash they "
     "move, so there is nothing left to verify"},
    {"OLEVEL", "Optimization",
     "the trapezoids come from one sweep that already joins the slabs sharing their two "
     "edges, so there is no level to choose"},
    {"FILLMODE", "Data Mode", "one decomposition fills Manhattan and angled data alike, exactly"},
};

// A count above INT32_MAX is reported as INT32_MAX instead of wrapping.
int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

}  // namespace

// Copying stops at the first NUL or after length bytes, whichever comes first. Control bytes and
// DEL become '?', so a name cannot break a pg.log line: "AB\nC" gives "AB?C". A null name or a
// length of 0 or less gives "".
std::string StructureName(const char* name, int32_t length) {
  std::string result;
  for (int32_t i = 0; name != nullptr && i < length && name[i] != '\0'; ++i) {
    auto byte = static_cast<unsigned char>(name[i]);
    result.push_back(byte < 0x20 || byte == 0x7F ? '?' : name[i]);
  }
  return result;
}

// pg.cfg is read before pg.log is opened, so a settings failure returns before any log is created
// or truncated.
int32_t VantorSession::Init(const PgInitValues& values) {
  prepared_ = nullptr;
  // A run still open is closed first: its totals go to its log, and its counts are dropped because
  // both outputs are null.
  if (is_open()) Close(nullptr, nullptr);
  std::string settings_path = ResolveExistingPath(kPgSettingsName);
  std::optional<std::vector<SettingsRecord>> records = ReadSettingsRecords(settings_path);
  if (!records) return PG_INIT_FAILED;
  // "wb" truncates any earlier pg.log, and binary mode keeps the CR LF that LogLine writes from
  // being translated.
  log_.reset(std::fopen(std::string(kPgLogName).c_str(), "wb"));
  if (!log_) return PG_INIT_FAILED;

  polygons_ = trapezoids_ = paths_ = warnings_ = off_grid_polygons_ = 0;
  largest_grid_move_ = 0;
  // Calls that came while no run was open count as errors of this run and are named once in its
  // log.
  errors_ = stray_calls_;
  std::string keys;
  for (const SettingsRecord& record : *records) keys += (keys.empty() ? "" : " ") + record.key;
  WriteHeader(values, settings_path, keys.empty() ? "(none)" : keys);
  WriteRecordsWithoutEffect(*records);
  if (stray_calls_ > 0) {
    LogLine("Error: " + std::to_string(stray_calls_) + " call(s) came while no run was open.");
  }
  stray_calls_ = 0;
  return 0;
}

void VantorSession::WriteHeader(const PgInitValues& values, const std::string& settings_path,
                                const std::string& keys) {
  LogLine("libvantor.so - PG-writing library");
  LogLine("PG_INIT: zero1=" + std::to_string(values.zero1) +
          " zero2=" + std::to_string(values.zero2) + " o=" + std::to_string(values.o) +
          " v=" + std::to_string(values.v) + " m=" + std::to_string(values.m) +
          " scale=" + DoubleText(values.scale) + " c=" + DoubleText(values.c) +
          " a=" + DoubleText(values.a) + " feature_size=" + DoubleText(values.feature_size) +
          " window=" + std::to_string(values.window));
  LogLine("Settings: " + settings_path);
  LogLine("Records: " + keys);
  // The engine's -o, -v, -m, -c and -a reach the library but mean nothing to it; the
  // shell's values come through pg.cfg.
  std::string given;
  // Only values other than -1 are listed. For example, o=3 with v=-1 and m=-1 gives "-o 3".
  for (const auto& [name, value] :
       {std::pair{"-o", values.o}, {"-v", values.v}, {"-m", values.m}}) {
    if (value != -1)
      given += std::string(given.empty() ? "" : ", ") + name + " " + std::to_string(value);
  }
  for (const auto& [name, value] : {std::pair{"-c", values.c}, {"-a", values.a}}) {
    if (value != 1e20)
      given += std::string(given.empty() ? "" : ", ") + name + " " + DoubleText(value);
  }
  if (!given.empty()) {
    LogLine("No effect: tabreng's " + given +
            ": the PG library gives the engine's -o, -v, -m, -c and -a no meaning; the "
            "Configuration values come through pg.cfg.");
  }
}

void VantorSession::WriteRecordsWithoutEffect(const std::vector<SettingsRecord>& records) {
  for (const RecordWithoutEffect& entry : kRecordsWithoutEffect) {
    auto found = std::find_if(records.begin(), records.end(),
                              [&](const SettingsRecord& r) { return r.key == entry.key; });
    if (found == records.end()) continue;
    // Only the record's first value is shown.
    const std::string value = found->values.empty() ? "(empty)" : found->values.front();
    LogLine("No effect: " + std::string(entry.key) + " " + value + " (" + std::string(entry.label) +
            "): " + std::string(entry.reason) + ".");
  }
}

int32_t VantorSession::Polygon(const int32_t* points, const int32_t* count, PgTrapezoid* table,
                               const int32_t* capacity, const double* fixup,
                               std::string_view name) {
  // A prepared decomposition is for this call only.
  const PgPrepared* prepared = std::exchange(prepared_, nullptr);
  // A call with no open run is counted and reported as an error by the next Init or Close.
  if (!is_open()) {
    ++stray_calls_;
    return 0;
  }
  // The polygon is counted before the checks, so rejected polygons appear in the Polygons total
  // too.
  ++polygons_;
  if (!points || !count || !table || !capacity || !fixup) {
    Error(name, "PG was called with a null pointer.");
    return 0;
  }
  if (*count <= 2) {
    Error(name, "a polygon of " + std::to_string(*count) + " point(s) was passed.");
    return 0;
  }
  // A NaN factor fails isfinite, so it is rejected here too.
  if (!std::isfinite(*fixup) || *fixup <= 0.0) {
    Error(name, "the unit factor " + DoubleText(*fixup) + " is not a positive number.");
    return 0;
  }
  // Whole database units are whole PG units (thousandths of the user unit) when the
  // factor between them is whole; else a corner can lie between two of them.
  const double scale = *fixup * 1000.0;
  // The tolerance scales with the factor. A fixup of 0.001 gives a scale of 1, which is whole, so
  // nothing is checked. A fixup of 0.0005 gives 0.5, and any odd coordinate then lies between two
  // thousandths.
  if (std::fabs(scale - std::round(scale)) > 1e-9 * scale)
    NoteCornersOffGrid(points, *count, scale);
  // A negative capacity is treated as a table of zero entries.
  auto entries = static_cast<size_t>(std::max<int32_t>(*capacity, 0));
  DecomposeResult result;
  // The prepared result is used only when every argument matches the one it was prepared with.
  // Pointers are compared, not the points they address.
  if (prepared != nullptr && prepared->points == points && prepared->count == *count &&
      prepared->table == table && prepared->capacity == *capacity && prepared->fixup == *fixup) {
    // Worked out ahead on another thread: the table holds it.
    result.filled = prepared->filled;
    result.status =
        prepared->table_full != 0 ? DecomposeStatus::kTableFull : DecomposeStatus::kComplete;
    result.out_of_range = prepared->out_of_range != 0;
  } else {
    result = decomposer_.Decompose(std::span(points, static_cast<size_t>(*count) * 2),
                                   *fixup * 1000.0, std::span(table, entries));
  }
  // Trapezoids returned from a full table are counted too.
  trapezoids_ += result.filled;
  if (result.status == DecomposeStatus::kTableFull) {
    Error(name, "the polygon of " + std::to_string(*count) + " points needs more than " +
                    std::to_string(entries) + " trapezoids; only " + std::to_string(result.filled) +
                    " were returned.");
  }
  if (result.out_of_range) {
    Error(name, "trapezoids with corners outside the 32-bit range were left out.");
  }
  // The warning is given only when no full table and no out-of-range corners explain the empty
  // result.
  if (result.filled == 0 && result.status == DecomposeStatus::kComplete && !result.out_of_range) {
    Warning(name, "the polygon has no area; no trapezoid was returned.");
  }
  return result.filled;
}

// Runs the same checks as Polygon but fails silently. It counts and logs nothing, because Polygon
// does that when it takes the result. Each thread has its own decomposer, so threads can prepare
// side by side.
bool PrepareDecomposition(const int32_t* points, const int32_t* count, PgTrapezoid* table,
                          const int32_t* capacity, const double* fixup, PgPrepared* prepared) {
  if (!points || !count || !table || !capacity || !fixup || !prepared || *count <= 2 ||
      !std::isfinite(*fixup) || *fixup <= 0.0) {
    return false;
  }
  thread_local TrapezoidDecomposer decomposer;
  auto entries = static_cast<size_t>(std::max<int32_t>(*capacity, 0));
  const DecomposeResult result =
      decomposer.Decompose(std::span(points, static_cast<size_t>(*count) * 2), *fixup * 1000.0,
                           std::span(table, entries));
  prepared->points = points;
  prepared->count = *count;
  prepared->fixup = *fixup;
  prepared->table = table;
  prepared->capacity = *capacity;
  prepared->filled = result.filled;
  prepared->table_full = result.status == DecomposeStatus::kTableFull ? 1 : 0;
  prepared->out_of_range = result.out_of_range ? 1 : 0;
  return true;
}

// prepared_ is cleared, so a prepared polygon is not taken by a Polygon call that comes after a
// path.
int32_t VantorSession::Path(const int32_t* points, const int32_t* count, std::string_view name) {
  prepared_ = nullptr;
  if (!is_open()) {
    ++stray_calls_;
    return -1;
  }
  // Only the count is read. Unlike polygons, a path is counted only after it passes the check.
  if (!points || !count || *count < 2) {
    Error(name, "a path needs at least 2 points.");
    return -1;
  }
  ++paths_;
  return 0;
}

// scale turns database units into thousandths of the user unit. With a scale of 0.5, the corner
// (1, 0) maps to (0.5, 0) and lies 0.5 from the grid. The largest move is kept in thousandths, and
// Close divides it by 1000.
void VantorSession::NoteCornersOffGrid(const int32_t* points, int32_t count, double scale) {
  double largest = 0;
  for (int32_t i = 0; i < count; ++i) {
    const double x = points[2 * i] * scale, y = points[2 * i + 1] * scale;
    largest = std::max(largest, std::hypot(x - std::round(x), y - std::round(y)));
  }
  // What the product's own rounding leaves is no move.
  if (largest <= 1e-6) return;
  // This counts polygons, not corners.
  ++off_grid_polygons_;
  largest_grid_move_ = std::max(largest_grid_move_, largest);
}

// Off-grid polygons become warnings only here, as one summary line.
int32_t VantorSession::Close(int32_t* warnings, int32_t* errors) {
  prepared_ = nullptr;
  int32_t result = 0;
  if (is_open()) {
    if (off_grid_polygons_ > 0) {
      warnings_ += off_grid_polygons_;
      LogLine("Warning: " + std::to_string(off_grid_polygons_) +
              " polygon(s) have corners on the layout's grid between the thousandths of the "
              "user unit that trapezoids are returned in: they move to that grid, by up to " +
              ShortText(largest_grid_move_ / 1000) + " user units.");
    }
    LogLine("Polygons: " + std::to_string(polygons_));
    LogLine("Trapezoids: " + std::to_string(trapezoids_));
    LogLine("Paths: " + std::to_string(paths_));
    LogLine("Warnings: " + std::to_string(warnings_));
    LogLine("Errors: " + std::to_string(errors_));
    // The Errors line is already written by this point, so a flush or close failure raises only
    // the returned count.
    bool failed = std::fflush(log_.get()) != 0 || std::ferror(log_.get()) != 0;
    failed = std::fclose(log_.release()) != 0 || failed;
    if (failed) ++errors_;
  } else {
    // PG_CLOSE without a run is itself an error, reported with the stray calls.
    errors_ = stray_calls_ + 1;
    warnings_ = 0;
    stray_calls_ = 0;
    result = -1;
  }
  if (warnings) *warnings = ClampToInt32(warnings_);
  if (errors) *errors = ClampToInt32(errors_);
  // The counters are reset, so a later Close without Init reports only its own calls.
  warnings_ = errors_ = 0;
  return result;
}

// With no log, lines are dropped. A failed write shows up at Close through ferror.
void VantorSession::LogLine(std::string_view line) {
  if (!log_) return;
  std::fwrite(line.data(), 1, line.size(), log_.get());
  std::fwrite("\r\n", 1, 2, log_.get());
}

void VantorSession::LogProblem(std::string_view kind, std::string_view name,
                               std::string_view text) {
  LogLine(std::string(kind) + ": structure \"" +
          StructureName(name.data(), static_cast<int32_t>(name.size())) +
          "\": " + std::string(text));
}

void VantorSession::Error(std::string_view name, std::string_view text) {
  ++errors_;
  LogProblem("Error", name, text);
}

void VantorSession::Warning(std::string_view name, std::string_view text) {
  ++warnings_;
  LogProblem("Warning", name, text);
}

}  // namespace kavrinth
