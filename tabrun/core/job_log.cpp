// Writing the job log.
#include "tabrun/core/job_log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "support/job_file_names.h"
#include "tabrun/core/file_ops.h"

namespace kavrinth {
namespace {

// ReadJobLogRecord finds each value by searching for a line break followed by one of these labels,
// so RebuildJobLog must write the same text or its logs cannot be read back.
constexpr const char* kGdsFileLabel = "GDS File:\t\t";
constexpr const char* kWorkingDirLabel = "Working Directory:\t";
constexpr const char* kCfgFileLabel = "CFG File:\t\t";
constexpr const char* kEndTimeLabel = "End Job Time:\t";
constexpr const char* kGeneratedTitle = "Generated Output Files:";

// The first line is how ReadJobLogRecord, and the settings guard's file-kind check through it,
// recognizes a job log, so it must stay the first line written.
constexpr const char* kHeaderLines[] = {
    "Kavrinth Tabrun: GDSII to PG translation job log",
    "Questions about this log: the mask data group of your site",
};

// The whole text, however long the names in it are.
std::string Printf(const char* format, auto... values) {
  // With a null buffer snprintf returns the length the text needs, without the NUL. The buffer
  // gets one more byte for the NUL that snprintf writes, and pop_back drops it. For example, "%d"
  // with 42 gives size 2, a 3-byte buffer and "42". An empty result or an encoding error gives "".
  const int size = std::snprintf(nullptr, 0, format, values...);
  if (size <= 0) return {};
  std::string text(static_cast<size_t>(size) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, values...);
  text.pop_back();
  return text;
}

// The values of the settings file the engine read that it refused or read otherwise than
// written, as a block of the log; "" when there are none.
std::string SettingsNotesText(const TabrunJob& job) {
  const std::vector<std::string> notes = EngineSettingsNotes(job);
  if (notes.empty()) return {};
  const std::string nl = "\r\n";
  std::string out = nl + "Settings File Notes:" + nl;
  for (const std::string& note : notes) out += note + nl;
  return out;
}

}  // namespace

std::string GeneratedFilesText(const TabrunJob& job) {
  // Selected layers come first, in selection order, skipping indexes outside the table and layers
  // with no data or a failed conversion. Each "<layer> <name>" line is the form ReadJobLogRecord
  // parses back as an output.
  if (job.layers.selected.empty()) return {};
  const std::string nl = "\r\n";
  std::string out = nl + kGeneratedTitle + nl;
  for (int layer : job.layers.selected) {
    if (layer < 0 || layer >= kGdsLayerCount) continue;
    if (job.no_data[layer] || job.conversion_failed[layer]) continue;
    out += std::to_string(layer) + " " + job.layers.output_names[layer] + nl;
  }
  // These two notes run over every layer, not only the selected ones. Their lines start with a
  // letter, so the reader's output list stops at the first of them.
  for (int layer = 0; layer < kGdsLayerCount; ++layer) {
    if (!job.no_data[layer]) continue;
    out += Printf("No data translated for GDS layer %d, %s is not generated.", layer,
                  job.layers.output_names[layer].c_str()) +
           nl;
  }
  for (int layer = 0; layer < kGdsLayerCount; ++layer) {
    if (!job.conversion_failed[layer]) continue;
    out += Printf("Conversion failed for GDS layer %d, %s is not generated.", layer,
                  job.layers.output_names[layer].c_str()) +
           nl;
  }
  return out;
}

std::string LogFileErrorText(int cause) {
  switch (cause) {
    case ENOENT:
    case ENOTDIR:
      return "File not found when generating log file.\nExit the program and try again.";
    case EACCES:
    case EPERM:
    case EROFS:
      return "Access denied when generating log file.\nExit the program and try again.";
    default:
      return Printf("(%d) Error occurred in operating log file.\nExit the program and try again.",
                    cause);
  }
}

int RebuildJobLog(const TabrunJob& job, const RunTiming& timing, bool with_files,
                  std::string* error, int* cause) {
  // A null cause is pointed at a local, so the steps below can write *cause unchecked.
  int ignored_cause = 0;
  if (cause == nullptr) cause = &ignored_cause;
  const JobFileNames names = MakeJobFileNames(job.gds_path);
  const std::string log = job.InWorkingDir(names.log);
  const std::string copy = job.InWorkingDir(names.log_copy);
  RemoveFile(copy);
  // From here on, every failure moves the engine's log back from the copy, so the job log is left
  // as the engine wrote it.
  if (MoveFileReplacing(log, copy, error, cause) != 0) return -1;
  // errno is cleared first, so a read failure that sets no error number is reported as EIO.
  errno = 0;
  const std::optional<std::string> engine_log = ReadWholeFile(copy);
  if (!engine_log) {
    *cause = errno ? errno : EIO;
    *error = "'" + copy + "' cannot be read";
    std::string ignored;
    MoveFileReplacing(copy, log, &ignored);
    return -1;
  }
  // The PG library writes no log when the engine stopped before it started: the job log
  // says so in its place.
  const std::string nl = "\r\n";
  const std::string pg_log =
      ReadWholeFile(job.InWorkingDir(kPgLogName))
          .value_or("No PG library log (" + std::string(kPgLogName) + ") was written." + nl);
  std::string text;
  for (const char* line : kHeaderLines) text += line + nl;
  text += nl;
  const std::tm& t = timing.end_time;
  text += kGdsFileLabel + job.gds_path + nl;
  text += kWorkingDirLabel + job.working_dir + nl;
  text += kCfgFileLabel + job.cfg_path + nl;
  text += kEndTimeLabel +
          Printf("%02d:%02d:%02d  (%d-%d-%d)", t.tm_hour, t.tm_min, t.tm_sec, t.tm_mon + 1,
                 t.tm_mday, t.tm_year + 1900) +
          nl;
  text += Printf("Elapsed Time:\t%lld second(s)", static_cast<long long>(timing.elapsed_seconds)) +
          nl + nl;
  text += "GDS Unit:       \t" + job.scan.gds_unit + nl;
  // The output unit follows the scanned GDS unit: MIL when IsMilUnit accepts it, UM otherwise.
  text += std::string("Output Unit:    \t") + (IsMilUnit(job.scan.gds_unit) ? "MIL" : "UM") + nl;
  text += "Structure:      \t" + job.scan.top + nl;
  if (!timing.ending.empty()) text += nl + timing.ending + nl;
  text += SettingsNotesText(job);
  if (with_files) text += GeneratedFilesText(job);
  text += *engine_log;
  text += pg_log;
  if (WriteFileReplacing(log, text, error, cause) != 0) {
    std::string ignored;
    MoveFileReplacing(copy, log, &ignored);
    return -1;
  }
  // The copy is removed only after the new log is fully written.
  RemoveFile(copy);
  return 0;
}

std::optional<JobLogRecord> ReadJobLogRecord(std::string_view text) {
  // This gives where the line starting at from ends, leaving out a trailing CR. For "ab\r\ncd"
  // from 0 it gives 2.
  const auto line_end = [&](size_t from) {
    const size_t end = std::min(text.find('\n', from), text.size());
    return end > from && text[end - 1] == '\r' ? end - 1 : end;
  };
  if (text.substr(0, line_end(0)) != kHeaderLines[0]) return std::nullopt;
  // The value after a label of the header, up to the line of the label that follows it: a
  // path may hold a line break.
  const auto value = [&](std::string_view label, std::string_view next_label) {
    // Only the first occurrence of a label at a line start counts. When the following label is
    // missing, the value ends at its own line end.
    const size_t at = text.find("\n" + std::string(label));
    if (at == std::string_view::npos) return std::string();
    const size_t from = at + 1 + label.size();
    size_t end = text.find("\n" + std::string(next_label), from);
    if (end == std::string_view::npos) return std::string(text.substr(from, line_end(from) - from));
    if (end > from && text[end - 1] == '\r') --end;
    return std::string(text.substr(from, end - from));
  };
  JobLogRecord record;
  // These flags choose where each value stops. In a log without a CFG line, the working directory
  // runs up to the End Job Time label.
  const bool has_dir = text.find("\n" + std::string(kWorkingDirLabel)) != std::string_view::npos;
  // Logs written before the header named the CFG file name no CFG file.
  const bool has_cfg = text.find("\n" + std::string(kCfgFileLabel)) != std::string_view::npos;
  record.gds_path = value(kGdsFileLabel, has_dir ? kWorkingDirLabel : kEndTimeLabel);
  record.working_dir = value(kWorkingDirLabel, has_cfg ? kCfgFileLabel : kEndTimeLabel);
  if (has_cfg) record.cfg_path = value(kCfgFileLabel, kEndTimeLabel);
  // Every list: "<layer> <name>" lines up to the first other line.
  const std::string title = "\n" + std::string(kGeneratedTitle);
  // Every block with this title is read, and their outputs are collected in order. A log can hold
  // more than one, because RebuildJobLog with with_files and AppendGeneratedFiles each add a
  // block.
  for (size_t at = text.find(title); at != std::string_view::npos; at = text.find(title, at + 1)) {
    // at + 1 is the start of the title's line. The walk goes past its line break, and ++from then
    // starts the first listed line.
    size_t from = line_end(at + 1);
    while (from < text.size() && text[from] != '\n') ++from;  // past the title's line end
    for (++from; from < text.size(); from = std::min(text.find('\n', from), text.size()) + 1) {
      const std::string_view line = text.substr(from, line_end(from) - from);
      const size_t blank = line.find(' ');
      // A listed line is digits, one blank and a non-empty name: "12 out.pg" gives "out.pg". A
      // blank line, or a note such as "No data translated ...", ends the list.
      if (blank == 0 || blank == std::string_view::npos || blank + 1 == line.size() ||
          line.find_first_not_of("0123456789") != blank) {
        break;
      }
      record.outputs.emplace_back(line.substr(blank + 1));
    }
  }
  return record;
}

int AppendGeneratedFiles(const TabrunJob& job, const std::string& path,
                         const std::string& converter_log, std::string* error, int* cause) {
  errno = 0;
  // The whole log is read so that the new text can replace it in one write. If the read fails, the
  // file is left untouched.
  const std::optional<std::string> text = ReadWholeFile(path);
  if (!text) {
    if (cause) *cause = errno ? errno : EIO;
    *error = "'" + path + "' cannot be read";
    return -1;
  }
  return WriteFileReplacing(path, *text + converter_log + GeneratedFilesText(job), error, cause);
}

}  // namespace kavrinth
