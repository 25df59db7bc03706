// The PG job report, the WF2 job report and the WF2 merge report, each copied from its
// template with its directives replaced by checked, formatted values.
#include "viewer/model/reports.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "pg2gds/pg_readers.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/buf_file.h"
#include "support/line_file.h"
#include "support/paths.h"
#include "support/replacing_file.h"
#include "viewer/model/layer_table.h"
#include "viewer/model/viewer_services.h"
#include "viewer/model/wf2_format.h"

namespace kavrinth {
namespace {

// Directives 6 to 17 fill these rows, row = directive - 6, and directive 20 prints them for every
// used layer entry.
constexpr int kPgRowCount = 12;
// Directives 11 to 29 fill these slots, slot = directive - 11; the last one, directive 29, prints
// the whole block.
constexpr int kWf2SlotCount = 19;
// Merge directives 3 to 10 fill these slots; slots 0-5 are printed once per output, slots 6 and 7
// once per input of that output.
constexpr int kMergeSlotCount = 8;
// A path of 58 characters or fewer is printed whole in a width of 58; a longer one is printed as
// "..." and its last 55 characters, which is 58 in all.
constexpr size_t kShortPathLength = 59;
// A name of 17 or more characters becomes "..." and its last 16 characters.
constexpr size_t kShortNameLength = 17;

// Set only while WriteMergeReport runs, so that FormatWf2ReportValue then answers directive 1 (the
// date) alone and leaves directive 2 and the rest to the merge loop.
bool merging = false;

// Removes any run of CR and LF at the end, e.g. "abc\r\n" gives "abc"; Line adds its own CR LF, so
// the ends are not doubled.
std::string StripLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// When FormatReportLine gives no value, the format text itself is returned, so a line that cannot
// be formatted is printed as written rather than dropped.
std::string Format(std::string_view format, std::span<const ReportArg> args) {
  return FormatReportLine(format, args).value_or(std::string(format));
}

// A value rounded to two decimals, as the reports print them.
double Hundredths(double value) { return std::round(value * 100.0) / 100.0; }

// The overload taking an error code does not throw; a path that cannot be resolved or sized gives
// 0.
int64_t FileSizeOf(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(ResolveExistingPath(path), error);
  return error ? 0 : static_cast<int64_t>(size);
}

// localtime_r fills a local std::tm without a shared static buffer; the format receives the values
// in ReportDateValues' order.
std::string LocalDate(std::string_view format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return Format(format, ReportDateValues(local));
}

// The file a report is written to: a fresh temporary beside the report (a path whose
// links are followed) that replaces it once complete, so that a failed write leaves an
// older report as it was. A report path that exists and is no regular file (a device
// such as /dev/null) is written in place, as a temporary renamed over it would replace
// the device itself. Empty when no temporary can be made.
std::string CreateReportTemporary(const std::string& path) {
  // stat follows links, so a link to a device is also written in place.
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) return path;
  std::string temporary;
  // Only the name is kept: the descriptor is closed here and TextPairOpen reopens the temporary by
  // name.
  const int fd = OpenTemporaryBeside(path, &temporary);
  if (fd < 0) return {};
  ::close(fd);
  return temporary;
}

// One report being copied from its template.
class ReportFile {
 public:
  // 0, or 1 when the template is missing or either file cannot be opened.
  int Open(std::string_view template_name, const std::string& report_path) {
    const std::string template_path = ReportTemplatePath(template_name);
    // The template pair would make a missing template; a report needs the real one.
    if (!FileExists(template_path)) return 1;
    // Links are followed, so the temporary is made beside the real file and the rename in Finish
    // replaces that file rather than the link.
    path_ = FollowLinks(NativePath(report_path));
    // Writing the report over its template would destroy the template.
    if (SameExistingFile(template_path, path_)) return 1;
    written_ = CreateReportTemporary(path_);
    if (written_.empty()) return 1;
    // On failure, whatever the pair opened is closed first, and the temporary is removed unless it
    // is the report itself (the device case).
    if (TextPairOpen(template_path, written_) != 0) {
      TextPairClose();
      if (written_ != path_) std::remove(written_.c_str());
      return 1;
    }
    return 0;
  }

  // The next directive's number with its text, -1 at the end, -2 after a failure.
  int Next(std::string* text) {
    // A token longer than kReportLineSize is limited by TextPairNextToken.
    std::string raw;
    const int number = TextPairNextToken(&raw, kReportLineSize);
    // After a read failure ok_ is false, which ends the callers' loops and makes Finish report
    // failure.
    if (number == -2) ok_ = false;
    *text = StripLineEnd(raw);
    return number;
  }

  // Once a write has failed, every later line is skipped; each line written ends in CR LF.
  void Line(std::string_view text) {
    if (ok_ && TextPairPutLine(std::string(text) + "\r\n") != 0) ok_ = false;
  }

  void Formatted(std::string_view format, std::span<const ReportArg> args) {
    Line(Format(format, args));
  }

  bool ok() const { return ok_; }

  // Closes both files and puts the report in place: 0, or 1 when anything failed (the
  // temporary is then removed and a report there before stays as it was).
  int Finish() {
    // TextPairClose is called even after a failure, so both files are always closed before the
    // result is decided.
    bool ok = TextPairClose() == 0 && ok_;
    // The device case: written_ is the report itself, so there is nothing to rename or remove.
    if (written_ == path_) return ok ? 0 : 1;
    // The rename happens only when closing and every write succeeded.
    ok = ok && std::rename(written_.c_str(), path_.c_str()) == 0;
    if (!ok) std::remove(written_.c_str());
    return ok ? 0 : 1;
  }

 private:
  std::string path_;
  std::string written_;  // the temporary, or the report itself when it is a device
  bool ok_ = true;
};

// ---- PG report ----

void AddReal(std::vector<ReportArg>* args, int64_t value) {
  // Pushes three arguments: a field width of digits + decimals + 2, the number of decimals, and
  // the value in user units; e.g. digits 5 and decimals 3 give width 10, precision 3.
  const UnitDigits& digits = CurrentUnitDigits();
  args->emplace_back(int64_t{digits.digits + digits.decimals + 2});
  args->emplace_back(int64_t{digits.decimals});
  args->emplace_back(static_cast<double>(value) / digits.units_per_user_unit);
}

// Six arguments in all: three for a, then three for b.
std::vector<ReportArg> RealPair(int64_t a, int64_t b) {
  std::vector<ReportArg> args;
  AddReal(&args, a);
  AddReal(&args, b);
  return args;
}

// The values of a PG report row; nothing for the rows printed as they stand.
std::optional<std::vector<ReportArg>> PgRowValues(const ViewLayerEntry& e, int row) {
  // Row n is directive n + 6; rows 6, 7 and 11 get nullopt and are printed as they stand.
  switch (row) {
    case 0:
      // For example, a path of 70 characters is printed as "..." followed by characters 15 to 69.
      if (e.path.size() < kShortPathLength) return std::vector<ReportArg>{"", int64_t{58}, e.path};
      return std::vector<ReportArg>{"...", int64_t{55}, e.path.substr(e.path.size() - 55)};
    case 1:
      return std::vector<ReportArg>{int64_t{e.first_count}};
    case 2:
      return std::vector<ReportArg>{int64_t{e.second_count}};
    case 3:
      // The sum is taken in int64_t so two int32 extents cannot overflow; min_x -100 and max_x 301
      // give 201 / 2 = 100, truncated toward zero.
      return RealPair((int64_t{e.min_x} + e.max_x) / 2, (int64_t{e.min_y} + e.max_y) / 2);
    case 4:
      return RealPair(e.min_x, e.min_y);
    case 5:
      return RealPair(e.max_x, e.max_y);
    case 8:
      return RealPair(e.smallest_width, e.largest_width);
    case 9:
      return RealPair(e.smallest_height, e.largest_height);
    case 10:
      return RealPair(e.smallest_round, e.largest_round);
    default:
      return std::nullopt;
  }
}

void WritePgRows(ReportFile* report,
                 const std::array<std::optional<std::string>, kPgRowCount>& rows) {
  // The report's ok state is checked once per entry, so rows already started for an entry are
  // attempted even after a failure, but Line skips them.
  for (int n = 0; n < kViewLayerCount && report->ok(); ++n) {
    const ViewLayerEntry& entry = LayerTable()[n];
    if (entry.path.empty()) continue;
    for (int row = 0; row < kPgRowCount; ++row) {
      // Rows whose directive did not come before directive 20 are not printed.
      if (!rows[row]) continue;
      const std::optional<std::vector<ReportArg>> values = PgRowValues(entry, row);
      if (values) {
        report->Formatted(*rows[row], *values);
      } else {
        report->Line(*rows[row]);
      }
    }
  }
}

// ---- WF2 reports ----

using Wf2HeaderBytes = std::array<uint8_t, 128>;

// The header is zeroed first, so a file that cannot be opened, or is shorter than 128 bytes, reads
// as zero from that point on.
Wf2HeaderBytes ReadWf2Header(const std::string& path) {
  Wf2HeaderBytes header{};
  if (std::unique_ptr<BufFile> file = BufFileOpen(path.c_str(), "rb")) {
    BufFileRead(file.get(), header.data(), header.size());
    BufFileClose(std::move(file));
  }
  return header;
}

std::string ModeName(int32_t word) { return word != 0 ? "Serpentine" : "Unidirectional"; }

// The header's name field: up to its first zero byte, control characters as blanks.
std::string HeaderText(const Wf2HeaderBytes& header, int offset, int length) {
  std::string text;
  // Stops at the first zero byte or after length bytes; bytes below 0x20 and 0x7F become blanks,
  // and bytes of 0x80 and above are kept.
  for (int i = offset; i < offset + length && header[i] != 0; ++i) {
    text.push_back(header[i] < 0x20 || header[i] == 0x7F ? ' ' : static_cast<char>(header[i]));
  }
  return text;
}

enum class SlotKind { kText, kPath, kScale, kMode, kName, kWord };
struct Wf2Slot {
  SlotKind kind;
  int offset;
};

// Entry i serves directive 11 + i; offsets are byte offsets into the 128-byte header, and kText
// and kPath slots ignore theirs. The 64-byte name at 32 ends before the word at 96.
constexpr std::array<Wf2Slot, kWf2SlotCount> kWf2Slots = {{
    {SlotKind::kText, 0},   {SlotKind::kPath, 0},   {SlotKind::kText, 0},   {SlotKind::kWord, 0},
    {SlotKind::kWord, 4},   {SlotKind::kScale, 8},  {SlotKind::kWord, 12},  {SlotKind::kWord, 16},
    {SlotKind::kWord, 20},  {SlotKind::kWord, 24},  {SlotKind::kMode, 28},  {SlotKind::kName, 32},
    {SlotKind::kWord, 96},  {SlotKind::kWord, 100}, {SlotKind::kWord, 104}, {SlotKind::kWord, 108},
    {SlotKind::kWord, 112}, {SlotKind::kWord, 116}, {SlotKind::kWord, 120},
}};

// The value of a header slot. A field the viewer names (the header's label table) takes
// its name with a colon before the value when the row format takes two values, so that a
// template can print the names as the viewer shows them.
void FormattedHeaderValue(ReportFile* report, const std::string& format, int offset,
                          ReportArg value) {
  const char* label = Wf2HeaderLabelAt(offset);
  if (label != nullptr && CountReportValues(format) == 2) {
    report->Formatted(format, std::vector<ReportArg>{std::string(label) + ":", std::move(value)});
  } else {
    report->Formatted(format, std::vector<ReportArg>{std::move(value)});
  }
}

void WriteWf2Slot(ReportFile* report, const std::string& format, const Wf2Slot& slot,
                  const std::string& path, const Wf2HeaderBytes& header) {
  // The word is read for every kind, even where the kind does not use it; the largest offset, 120,
  // still leaves four bytes in the header.
  const int32_t word = Wf2HeaderWord(header, slot.offset);
  switch (slot.kind) {
    case SlotKind::kText:
      report->Line(format);
      return;
    case SlotKind::kPath:
      report->Formatted(format, std::vector<ReportArg>{path});
      return;
    case SlotKind::kScale:
      // The word's bits are taken as a float and rounded, e.g. 0.125 gives round(12.5) / 100 =
      // 0.13.
      FormattedHeaderValue(report, format, slot.offset,
                           Hundredths(std::bit_cast<float>(static_cast<uint32_t>(word))));
      return;
    case SlotKind::kMode:
      // For example, word 1 gives "1 = Serpentine Mode", and word 0 gives "0 = Unidirectional
      // Mode".
      FormattedHeaderValue(report, format, slot.offset,
                           std::to_string(word) + " = " + ModeName(word) + " Mode");
      return;
    case SlotKind::kName:
      report->Formatted(format, std::vector<ReportArg>{HeaderText(header, slot.offset, 64)});
      return;
    case SlotKind::kWord:
      FormattedHeaderValue(report, format, slot.offset, int64_t{word});
      return;
  }
}

// Each entry's header is read once, then all stored slots are written in slot order, skipping any
// not yet given.
void WriteWf2Block(ReportFile* report,
                   const std::array<std::optional<std::string>, kWf2SlotCount>& slots) {
  for (int n = 0; n < kViewLayerCount && report->ok(); ++n) {
    const ViewLayerEntry& entry = LayerTable()[n];
    if (entry.path.empty()) continue;
    const Wf2HeaderBytes header = ReadWf2Header(entry.path);
    for (int i = 0; i < kWf2SlotCount; ++i) {
      if (slots[i]) WriteWf2Slot(report, *slots[i], kWf2Slots[i], entry.path, header);
    }
  }
}

// One line per used entry with seven values. A 20-character name is printed as "..." and its last
// 16 characters; x_offset 250 prints as 2.5, and file_size 12345 as 12.345.
void WriteWf2EntryLines(ReportFile* report, const std::string& format) {
  for (int n = 0; n < kViewLayerCount && report->ok(); ++n) {
    const ViewLayerEntry& e = LayerTable()[n];
    if (e.path.empty()) continue;
    std::string name;
    SplitPath(NativePath(e.path), nullptr, &name);
    const bool long_name = name.size() >= kShortNameLength;
    const std::vector<ReportArg> values = {std::string(long_name ? "..." : ""),
                                           long_name ? name.substr(name.size() - 16) : name,
                                           std::string(e.shown ? "ON" : "OFF"),
                                           e.x_offset / 100.0,
                                           e.y_offset / 100.0,
                                           int64_t{e.first_count},
                                           static_cast<double>(e.file_size) / 1000.0};
    report->Formatted(format, values);
  }
}

// These values come from the job's stored header, not each entry's. Directive 7 doubles words 104
// and 108; directive 8 divides by 25.4, so 254 gives 10.
std::vector<ReportArg> Wf2Values(int directive) {
  const Wf2HeaderBytes& h = JobState().wf2_header;
  auto word = [&h](int offset) { return int64_t{Wf2HeaderWord(h, offset)}; };
  switch (directive) {
    case 3:
      return {Hundredths(CurrentViewerServices().DisplayUnits().user_units_per_database_unit)};
    case 4:
      return {word(12), word(16)};
    case 5:
      return {word(100)};
    case 6:
      return {word(96)};
    case 7:
      return {2 * word(104), 2 * word(108)};
    case 8:
      return {Hundredths(word(20) / 25.4), Hundredths(word(24) / 25.4)};
    case 9:
      return {ModeName(Wf2HeaderWord(h, 28))};
    default:
      return {};
  }
}

// ---- Merge report ----

void WriteMergeOutput(ReportFile* report,
                      const std::array<std::optional<std::string>, kMergeSlotCount>& slots,
                      const std::string& output, const std::vector<std::string>& inputs) {
  // Slot 1 takes the output path, slot 2 its size and slot 3 the number of inputs; slots 0, 4 and
  // 5 are printed as they stand.
  const std::array<std::optional<std::vector<ReportArg>>, 6> values = {
      std::nullopt,
      std::vector<ReportArg>{output},
      std::vector<ReportArg>{FileSizeOf(output)},
      std::vector<ReportArg>{static_cast<int64_t>(inputs.size())},
      std::nullopt,
      std::nullopt};
  for (int i = 0; i < 6; ++i) {
    if (!slots[i]) continue;
    if (values[i]) {
      report->Formatted(*slots[i], *values[i]);
    } else {
      report->Line(*slots[i]);
    }
  }
  // Each input is numbered from "1)" in slot 6, and its size goes in slot 7.
  for (size_t j = 0; j < inputs.size() && report->ok(); ++j) {
    if (slots[6]) {
      report->Formatted(*slots[6], std::vector<ReportArg>{std::to_string(j + 1) + ")", inputs[j]});
    }
    if (slots[7]) report->Formatted(*slots[7], std::vector<ReportArg>{FileSizeOf(inputs[j])});
  }
}

}  // namespace

std::string ReportTemplatePath(std::string_view name) { return MakePath(ProgramDirectory(), name); }

std::vector<ReportArg> ReportDateValues(const std::tm& time) {
  // The report's clock: 12 for the noon hour, 0 for the hour after midnight.
  const int hour = time.tm_hour == 12 ? 12 : time.tm_hour % 12;
  // The month is made 1-based and the year full; e.g. tm_hour 0 gives 0 am, 12 gives 12 pm and 13
  // gives 1 pm.
  return {int64_t{time.tm_mon + 1},
          int64_t{time.tm_mday},
          int64_t{time.tm_year + 1900},
          int64_t{hour},
          int64_t{time.tm_min},
          int64_t{time.tm_sec},
          std::string(time.tm_hour < 12 ? "am" : "pm")};
}

// Returns 1 for any directive it does not format, so the caller can handle it another way.
int FormatReportValue(int directive, std::string_view format, std::string* result) {
  const ViewerImportSettings& settings = ImportSettings();
  switch (directive) {
    case 1:
      *result = LocalDate(format);
      return 0;
    case 2:
      *result = Format(format, std::vector<ReportArg>{JobState().job_path});
      return 0;
    case 3:
      *result =
          Format(format, std::vector<ReportArg>{std::string(PgFormatName(settings.pg_format))});
      return 0;
    case 4:
      *result =
          Format(format, std::vector<ReportArg>{std::string(UnitCodeName(settings.unit_code))});
      return 0;
    case 5:
      *result = Format(format, std::vector<ReportArg>{JobState().code_set_name});
      return 0;
    default:
      return 1;
  }
}

// Directive 1 is formatted even while merging; otherwise only 2 to 9 are answered, and only when
// not merging.
int FormatWf2ReportValue(int directive, std::string_view format, std::string* result) {
  if (directive == 1) {
    *result = LocalDate(format);
    return 0;
  }
  if (merging || directive < 2 || directive > 9) return 1;
  *result = directive == 2 ? Format(format, std::vector<ReportArg>{JobState().job_path})
                           : Format(format, Wf2Values(directive));
  return 0;
}

// The template drives the output. Row formats must come before directive 20 to be printed, and a
// second directive 20 prints every entry again.
int WriteReport(const std::string& report_path) {
  ReportFile report;
  if (report.Open(kPgReportTemplate, report_path) != 0) return 1;
  std::array<std::optional<std::string>, kPgRowCount> rows;
  std::string text;
  // Ends at the template's end (-1), on a read failure (-2), or after a write failure.
  for (int number = report.Next(&text); number >= 0 && report.ok(); number = report.Next(&text)) {
    std::string line;
    if (FormatReportValue(number, text, &line) == 0) {
      report.Line(line);
    } else if (number == 0) {
      report.Line(text);
    } else if (number >= 6 && number < 6 + kPgRowCount) {
      rows[number - 6] = text;
    } else if (number == 20) {
      WritePgRows(&report, rows);
    }
  }
  return report.Finish();
}

// Slot formats must come before directive 29, which prints the block for every used entry using
// the slots stored so far.
int WriteJobReport(const std::string& report_path) {
  ReportFile report;
  if (report.Open(kWf2ReportTemplate, report_path) != 0) return 1;
  std::array<std::optional<std::string>, kWf2SlotCount> slots;
  std::string text;
  for (int number = report.Next(&text); number >= 0 && report.ok(); number = report.Next(&text)) {
    std::string line;
    if (FormatWf2ReportValue(number, text, &line) == 0) {
      report.Line(line);
    } else if (number == 0) {
      report.Line(text);
    } else if (number == 10) {
      WriteWf2EntryLines(&report, text);
    } else if (number >= 11 && number < 11 + kWf2SlotCount) {
      slots[number - 11] = text;
      if (number == 11 + kWf2SlotCount - 1) WriteWf2Block(&report, slots);
    }
  }
  return report.Finish();
}

// output_entries index the layer table, and input_paths pairs with it by position.
int WriteMergeReport(const std::string& report_path, std::span<const int> output_entries,
                     const std::vector<std::vector<std::string>>& input_paths) {
  ReportFile report;
  if (report.Open(kMergeReportTemplate, report_path) != 0) return 1;
  // Set only once Open has succeeded and cleared before Finish, so the other reports see it false.
  merging = true;
  std::array<std::optional<std::string>, kMergeSlotCount> slots;
  std::string text;
  for (int number = report.Next(&text); number >= 0 && report.ok(); number = report.Next(&text)) {
    std::string line;
    if (FormatWf2ReportValue(number, text, &line) == 0) {
      report.Line(line);
    } else if (number == 2) {
      // Directive 2 reaches this branch only because merging makes FormatWf2ReportValue refuse it.
      report.Formatted(text, std::vector<ReportArg>{static_cast<int64_t>(output_entries.size())});
    } else if (number >= 3 && number < 3 + kMergeSlotCount) {
      slots[number - 3] = text;
      // Only the last slot, directive 10, prints; every output is written with the slots given so
      // far.
      if (number != 3 + kMergeSlotCount - 1) continue;
      for (size_t k = 0; k < output_entries.size() && report.ok(); ++k) {
        const int entry = output_entries[k];
        // An index outside the table gives an empty output path.
        const std::string output =
            entry >= 0 && entry < kViewLayerCount ? LayerTable()[entry].path : std::string();
        // An output without a matching input list gets an empty one, so slots 6 and 7 print
        // nothing for it.
        WriteMergeOutput(&report, slots, output,
                         k < input_paths.size() ? input_paths[k] : std::vector<std::string>{});
      }
    }
  }
  merging = false;
  return report.Finish();
}

}  // namespace kavrinth
