// The post-processor's run from the arguments to the committed Intermediate files.
#include "companions/quenrix/post_processor.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <new>

#include "companions/quenrix/flatten.h"
#include "companions/quenrix/header_stream.h"
#include "companions/quenrix/layer_outputs.h"
#include "companions/quenrix/layer_sizing.h"
#include "companions/quenrix/pg_log.h"
#include "companions/vantor/pg_settings.h"
#include "platform/files.h"

namespace kavrinth {
namespace {

constexpr std::string_view kPgSettingsFile = "pg.cfg";
constexpr std::string_view kFeatureKey = "FEATURE";
constexpr std::string_view kScaleKey = "SCALE";
constexpr std::string_view kCompensationKey = "COMPENSATION";
constexpr double kLowestScale = 1e-6;
constexpr double kHighestScale = 1e6;
constexpr double kMicronsPerMil = 25.4;

// With F_OK, access only tests that the path exists, not whether it can be read.
bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The translated stream as the header stream names it, relative to the working
// directory, or else beside the header stream.
std::string LocateTranslatedStream(const std::string& stored, const std::string& header_path) {
  // The stored name is tried first as it stands. An existing file or an absolute path is used at
  // once, so an absolute name is never looked for beside the header stream.
  std::string found = ResolveExistingPath(stored);
  if (Exists(found) || NativePath(stored).starts_with('/')) return found;
  size_t slash = header_path.rfind('/');
  if (slash == std::string::npos) return found;
  // Takes the header stream's directory, slash included. For example, header "jobs/a.hdr" and
  // stored "t.str" give "jobs/t.str". When neither exists, the first resolution is returned so the
  // read reports that name.
  std::string beside = ResolveExistingPath(header_path.substr(0, slash + 1) + NativePath(stored));
  return Exists(beside) ? beside : found;
}

std::string Number(double value) {
  char text[32];
  // %g gives at most six significant digits, so the text always fits in 32 bytes.
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

class PostProcessorRun {
 public:
  explicit PostProcessorRun(volatile int* cancel_flag) : cancel_flag_(cancel_flag) {}
  int32_t Run(int32_t argc, char* const* argv);

 private:
  // A null flag means the run can never be cancelled.
  bool Cancelled() const { return cancel_flag_ != nullptr && *cancel_flag_ != 0; }
  int32_t Fail(const std::string& message);
  int32_t Stop(StepResult result, const std::string& message);
  int32_t Process(const PostProcessorArguments& args);
  int32_t Write(const HeaderStreamInfo& header, const Layout& layout, int32_t top, bool debug);
  int32_t StrokeWidthFor(const Layout& layout);
  double UnitsPerDatabaseUnit(const HeaderStreamInfo& header, const Layout& layout);
  StepResult Draw(const Layout& layout, int32_t top, const FlattenSettings& settings,
                  FlattenReport* report, std::string* error);
  void NoteGridFinerThanPgUnit(double units_per_database_unit, bool metric);
  void Report(const FlattenReport& report);
  void ReportSizing(const std::vector<LayerSizing>& sizing, double compensation, const char* unit);

  volatile int* cancel_flag_;
  PostProcessorLog log_;
  LayerOutputs outputs_;
};

int32_t PostProcessorRun::Run(int32_t argc, char* const* argv) {
  // The log is opened before the arguments are parsed, so a parse failure is also written to
  // pg.log.
  log_.Open();
  int32_t result = -1;
  try {
    PostProcessorArguments args;
    std::string error;
    if (ParsePostProcessorArguments(argc, argv, &args, &error) != 0) {
      result = Fail(error);
    } else if (Cancelled()) {
      result = Stop(StepResult::kCancelled, {});
    } else {
      result = Process(args);
    }
  } catch (const std::bad_alloc&) {
    result = Fail("out of memory");
  } catch (const std::exception& e) {
    result = Fail(std::string("internal error: ") + e.what());
  }
  // Only a run that succeeded writes the closing warning count. Failed or cancelled runs end with
  // their error or cancel note, and the log closes when log_ is destroyed.
  if (result >= 0) log_.Close();
  return result;
}

int32_t PostProcessorRun::Fail(const std::string& message) {
  // Discarding comes first, so no partly written Intermediate file is left behind whatever the
  // logging does.
  outputs_.Discard();
  log_.Error(message);
  return -1;
}

int32_t PostProcessorRun::Stop(StepResult result, const std::string& message) {
  // Only kFailed counts as a failure. Any other result that is not kDone is treated as a cancel:
  // outputs are discarded, a note is written, and the run still returns -1.
  if (result == StepResult::kFailed) return Fail(message);
  outputs_.Discard();
  log_.Note("Post-processor: cancelled; no Intermediate file was written.");
  return -1;
}

int32_t PostProcessorRun::Process(const PostProcessorArguments& args) {
  const std::string header_path = ResolveExistingPath(args.header_stream);
  HeaderStreamInfo header;
  std::string error;
  if (ReadHeaderStream(header_path, &header, &error) != 0) return Fail(error);
  // Each note from the header stream counts as a warning and so raises the final return value.
  for (const std::string& note : header.notes) log_.Warning("header stream: " + note);
  const std::string translated = LocateTranslatedStream(header.translated_stream, header_path);
  log_.Note("Post-processor: header stream '" + header_path + "', translated stream '" +
            translated + "', top structure '" + header.top_structure + "'.");

  std::vector<bool> output_layers(kPgLayerCount, false);
  // The mask holds true for each layer the header stream names and is handed to
  // ReadTranslatedStream together with the cancel flag.
  for (int layer : header.layers) output_layers[layer] = true;
  Layout layout;
  StepResult read =
      ReadTranslatedStream(translated, output_layers, cancel_flag_, log_, &layout, &error);
  if (read != StepResult::kDone) return Stop(read, error);
  // A negative index means the top structure is not in the layout.
  const int32_t top = layout.Find(header.top_structure);
  if (top < 0) {
    return Fail("the top structure '" + header.top_structure + "' is not in the translated stream");
  }
  // Either -debug or -debugx turns on the extra unit note in Write.
  return Write(header, layout, top, args.debug || args.debugx);
}

int32_t PostProcessorRun::Write(const HeaderStreamInfo& header, const Layout& layout, int32_t top,
                                bool debug) {
  FlattenSettings settings;
  settings.stroke_width = StrokeWidthFor(layout);
  settings.cancel_flag = cancel_flag_;
  if (debug) {
    log_.Note("Post-processor: " + Number(layout.user_units_per_database_unit) +
              " user units and " + Number(layout.metres_per_database_unit) +
              " m per database unit; " + std::to_string(layout.structures.size()) +
              " structures; stroke pen " + std::to_string(settings.stroke_width) +
              " database units.");
  }
  // With no output layers, the run still goes on to create outputs and draw; this case gets only a
  // note.
  if (header.layers.empty()) log_.Note("Post-processor: the header stream names no output layer.");
  // The PG library and the converters keep a thousandth of the user unit, whatever the
  // database unit is and before any PG scale.
  const bool metric =
      IsMetricUserUnit(layout.metres_per_database_unit / layout.user_units_per_database_unit);
  // The value passed is microns or mils per database unit. For example, a 1e-9 m database unit
  // with a metric user unit gives 0.001 microns, which is not finer, while 1e-10 m gives 0.0001
  // and writes the note.
  NoteGridFinerThanPgUnit(layout.metres_per_database_unit / (metric ? 1e-6 : 25.4e-6), metric);
  // The outputs are created before any drawing, with the factor that converts database units to
  // scaled Intermediate units.
  if (!outputs_.Create(header.top_structure, header.layers, UnitsPerDatabaseUnit(header, layout))) {
    return Fail(outputs_.error());
  }
  FlattenReport report;
  std::string error;
  StepResult flat = Draw(layout, top, settings, &report, &error);
  // The output state is checked before the drawing result, so a write failure is reported as
  // itself even when it also stopped the drawing.
  if (!outputs_.ok()) return Fail(outputs_.error());
  if (flat != StepResult::kDone) return Stop(flat, error);
  // A cancel that arrives after drawing ends still stops the run before Commit, so nothing is
  // committed.
  if (Cancelled()) return Stop(StepResult::kCancelled, {});
  // Commit is reached only when drawing finished, no cancel was seen and the outputs are sound.
  if (!outputs_.Commit()) return Fail(outputs_.error());
  Report(report);
  for (const auto& file : outputs_.files()) {
    log_.Note(file->final_name() + ": " + std::to_string(file->quadrilaterals()) +
              " quadrilaterals, " + std::to_string(file->sectors()) + " sectors.");
  }
  // The warning count becomes the return value, clamped to INT32_MAX, so a successful run never
  // returns a negative number.
  return static_cast<int32_t>(std::min<int64_t>(log_.warnings(), INT32_MAX));
}

// The converters read Intermediate coordinates in microns or mils, whatever the database
// unit is; the PG scale multiplies them here, once, so that every coordinate and width of
// the PG data (pieces, flashes, paths, text strokes) carries it.
double PostProcessorRun::UnitsPerDatabaseUnit(const HeaderStreamInfo& header,
                                              const Layout& layout) {
  const bool metric =
      IsMetricUserUnit(layout.metres_per_database_unit / layout.user_units_per_database_unit);
  const PgScale scale =
      ChoosePgScale(header.pg_scale, ReadSettingNumber(kPgSettingsFile, kScaleKey));
  if (!scale.note.empty()) log_.Note("Post-processor: " + scale.note);
  log_.Note("Post-processor: PG scale " + Number(scale.value) + " (" + scale.source +
            "): every coordinate and width of the Intermediate files is multiplied by it.");
  // For example, a 1e-9 m database unit, metric, with scale 2 gives 1e-9 / 1e-6 * 2 = 0.002
  // microns per database unit. A 2.54e-8 m unit in inches with scale 1 gives 0.001 mils.
  return layout.metres_per_database_unit / (metric ? 1e-6 : 25.4e-6) * scale.value;
}

// Without a compensation the shapes go to the files as they are flattened; with one,
// each layer is gathered, merged and sized first.
StepResult PostProcessorRun::Draw(const Layout& layout, int32_t top,
                                  const FlattenSettings& settings, FlattenReport* report,
                                  std::string* error) {
  // A missing or unparsable COMPENSATION reads as 0.
  const double compensation = ReadSettingNumber(kPgSettingsFile, kCompensationKey).value_or(0.0);
  // Exactly zero bypasses SizingSink entirely, so the shapes are not merged either.
  if (compensation == 0.0) return FlattenLayout(layout, top, settings, outputs_, report, error);
  const bool metric =
      IsMetricUserUnit(layout.metres_per_database_unit / layout.user_units_per_database_unit);
  const char* unit = metric ? " um" : " mil";
  const double bias = CompensationInDatabaseUnits(compensation, layout);
  log_.Note("Post-processor: compensation " + Number(compensation) + unit + " (" + Number(bias) +
            " database units): the shapes of each layer are merged, then " +
            (bias > 0 ? "grown" : "shrunk") + " by it at every edge.");
  SizingSink sizing(outputs_, bias);
  StepResult flat = FlattenLayout(layout, top, settings, sizing, report, error);
  if (flat != StepResult::kDone) return flat;
  std::vector<LayerSizing> counts;
  uint64_t not_drawn = 0;
  // A false result is reported as a cancel. An output failure inside Finish is still reported as a
  // failure, because Write checks outputs_.ok() before it looks at this result.
  if (!sizing.Finish(cancel_flag_, &counts, &not_drawn)) return StepResult::kCancelled;
  // Sized shapes that could not be drawn join the flattening's out-of-range count, so Report gives
  // a single warning for both.
  report->out_of_range += not_drawn;
  ReportSizing(counts, compensation, unit);
  return StepResult::kDone;
}

void PostProcessorRun::ReportSizing(const std::vector<LayerSizing>& sizing, double compensation,
                                    const char* unit) {
  const std::string bias = Number(compensation) + unit;
  for (const LayerSizing& layer : sizing) {
    const std::string name = "layer " + std::to_string(layer.layer) + ": ";
    if (layer.removed > 0) {
      // Each removed shape counts as one warning but is written as one line.
      log_.Warnings(static_cast<int64_t>(layer.removed),
                    name + "the compensation " + bias + " removed " +
                        std::to_string(layer.removed) + " of " + std::to_string(layer.shapes) +
                        " shapes");
    }
    if (layer.joined > 0) {
      log_.Warnings(static_cast<int64_t>(layer.joined),
                    name + "the compensation " + bias +
                        " joined shapes: " + std::to_string(layer.shapes) + " shapes became " +
                        std::to_string(layer.shapes - layer.joined));
    }
    // Every sized layer gets this note, even when nothing was removed or joined.
    log_.Note("Post-processor: " + name + std::to_string(layer.shapes) +
              " merged shapes sized by " + bias + ".");
  }
}

void PostProcessorRun::NoteGridFinerThanPgUnit(double units_per_database_unit, bool metric) {
  // The Intermediate files hold floats in the user unit, which keep a finer database
  // unit; the converters read the pieces' corners as the files hold them and count what
  // their output's unit cannot hold. (Boundaries given to the PG library come back in
  // its thousandths; the library counts what that moves.)
  constexpr double kPgUnit = 0.001;
  // The relative slack of 1e-9 keeps a database unit of exactly 0.001, after floating-point
  // division, from being called finer.
  if (units_per_database_unit >= kPgUnit * (1 - 1e-9)) return;
  const char* unit = metric ? " microns" : " mils";
  log_.Note("Post-processor: the layout's database unit of " + Number(units_per_database_unit) +
            unit + " is finer than " + Number(kPgUnit) + unit +
            ": the Intermediate files keep it, and each converter counts what its output's "
            "unit cannot hold.");
}

int32_t PostProcessorRun::StrokeWidthFor(const Layout& layout) {
  // A feature size that is absent or not positive falls back to the metric or English default.
  std::optional<double> feature = ReadFeatureSize(kPgSettingsFile);
  const bool metric =
      IsMetricUserUnit(layout.metres_per_database_unit / layout.user_units_per_database_unit);
  const double size =
      feature.value_or(metric ? kDefaultMetricFeatureSize : kDefaultEnglishFeatureSize);
  bool strokes = false;
  for (const Structure& s : layout.structures) strokes = strokes || !s.strokes.empty();
  // The missing-feature note is written only when some structure actually has text strokes to
  // draw.
  if (strokes && !feature) {
    log_.Note("Post-processor: pg.cfg gives no feature size; text strokes are drawn " +
              Number(size) + (metric ? " um" : " mil") + " wide.");
  }
  return StrokeWidth(size, layout);
}

void PostProcessorRun::Report(const FlattenReport& report) {
  if (report.out_of_range > 0) {
    log_.Warning(std::to_string(report.out_of_range) +
                 " placed shapes leave the 32-bit coordinate range and are not drawn");
  }
  if (report.imprecise > 0) {
    log_.Warning(std::to_string(report.imprecise) + " shapes lie beyond +/-" +
                 std::to_string(kIntermediateExactLimit) +
                 " database units, where the Intermediate format's floats may move a "
                 "coordinate by a unit or more");
  }
  if (report.incomplete_strokes > 0) {
    log_.Warning(std::to_string(report.incomplete_strokes) + " text strokes are not wholly drawn");
  }
}

}  // namespace

int ParsePostProcessorArguments(int32_t argc, char* const* argv, PostProcessorArguments* args,
                                std::string* error) {
  *args = PostProcessorArguments();
  // Parsing stops at argc or at the first null entry; a null argv yields no arguments and so the
  // "no header stream" error.
  for (int32_t i = 1; argv != nullptr && i < argc && argv[i] != nullptr; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-debug") {
      args->debug = true;
    } else if (arg == "-debugx") {
      args->debugx = true;
    } else if (args->header_stream.empty() && !arg.starts_with('-')) {
      args->header_stream = arg;
    } else {
      *error = "unknown argument '" + std::string(arg) + "'";
      return 1;
    }
  }
  if (args->header_stream.empty()) {
    *error = "no header stream was given";
    return 1;
  }
  return 0;
}

bool IsMetricUserUnit(double metres_per_user_unit) {
  const double microns = metres_per_user_unit / 1e-6;
  // A zero, negative, NaN or infinite unit is never metric.
  if (!(microns > 0) || !std::isfinite(microns)) return false;
  // True when the user unit in microns is within 0.1% of a power of ten. For example, 1 micron or
  // 1 mm (1000) is metric, while 25.4 rounds to power 10 and is off by far more, so it is English.
  const double power = std::pow(10.0, std::round(std::log10(microns)));
  return std::fabs(power / microns - 1) < 0.001;
}

std::optional<double> ReadSettingNumber(std::string_view path, std::string_view key) {
  auto records = ReadSettingsRecords(path);
  if (!records) return std::nullopt;
  for (const SettingsRecord& record : *records) {
    if (record.key != key || record.values.empty()) continue;
    std::string_view text = record.values.front();
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    double value = 0;
    // Only a leading number is parsed. The end position is not examined, so text after the number
    // does not stop the parse.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && std::isfinite(value)) return value;
    // The first record with this key and a value decides the result. An unparsable value gives
    // nullopt without trying later records.
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<double> ReadFeatureSize(std::string_view path) {
  std::optional<double> value = ReadSettingNumber(path, kFeatureKey);
  if (value && *value > 0) return value;
  return std::nullopt;
}

PgScale ChoosePgScale(std::optional<double> engine_scale, std::optional<double> settings_scale) {
  auto usable = [](std::optional<double> v) {
    // Both limits are exclusive, so a scale of exactly 1e-6 or 1e6 is not usable.
    return v && *v > kLowestScale && *v < kHighestScale;
  };
  PgScale scale;
  // The engine's -s takes precedence over pg.cfg. The settings value is used only when the engine
  // gave no usable scale.
  if (usable(engine_scale)) {
    scale.value = *engine_scale;
    scale.source = "tabreng -s";
    // A note is written only when pg.cfg gives a different SCALE; the same value is silently
    // agreed.
    if (settings_scale && *settings_scale != *engine_scale) {
      scale.note = "pg.cfg's SCALE " + Number(*settings_scale) +
                   " is not used: tabreng was given -s" + Number(*engine_scale) + ".";
    }
  } else if (usable(settings_scale)) {
    scale.value = *settings_scale;
    scale.source = "pg.cfg SCALE";
  } else {
    scale.source = "no scale given";
    // Only a SCALE that was read but fell outside the range is noted; a missing one gets no note.
    if (settings_scale) {
      scale.note =
          "pg.cfg's SCALE " + Number(*settings_scale) + " is outside 1e-6 to 1e6 and is not used.";
    }
  }
  return scale;
}

double CompensationInDatabaseUnits(double compensation, const Layout& layout) {
  const double metres_per_user_unit =
      layout.metres_per_database_unit / layout.user_units_per_database_unit;
  const double metres =
      compensation * (IsMetricUserUnit(metres_per_user_unit) ? 1e-6 : kMicronsPerMil * 1e-6);
  return metres / layout.metres_per_database_unit;
}

int32_t StrokeWidth(double feature_size, const Layout& layout) {
  const double metres_per_user_unit =
      layout.metres_per_database_unit / layout.user_units_per_database_unit;
  const double metres = IsMetricUserUnit(metres_per_user_unit)
                            ? feature_size * 1e-6
                            : feature_size * kMicronsPerMil * 1e-6;
  const double width = metres / layout.metres_per_database_unit;
  // Widths below one database unit, and NaN, become 1, so the pen never has zero width.
  if (!(width >= 1)) return 1;
  // Values at or above INT32_MAX are clamped before rounding, so llround never produces a value
  // that cannot fit in int32_t.
  return width >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(std::llround(width));
}

int32_t RunPostProcessor(int32_t argc, char* const* argv, volatile int* cancel_flag) {
  // A fresh run object per call means the log, the outputs and the warning count start empty each
  // time.
  PostProcessorRun run(cancel_flag);
  return run.Run(argc, argv);
}

}  // namespace kavrinth
