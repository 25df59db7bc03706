// Reading the engine job file into the list of PG files and their GDSII layers.
#include "pg2gds/engine_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "pg2gds/engine_messages.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "support/buf_file.h"
#include "support/notifier.h"
#include "support/paths.h"
#include "support/progress_sink.h"

namespace kavrinth {

namespace {

constexpr int kLastLayer = kEngineLayerCount - 1;

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when the job's layer text is exactly the layer's number (blanks, a plus sign and
// leading zeros aside).
bool TextNamesLayer(std::string_view text, int layer) {
  text = Trim(text);
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  int64_t value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    value = value * 10 + (c - '0');
    if (value > kLastLayer) return false;
  }
  return value == layer;
}

// Why the job's file cannot be read, or "" when it can: it is opened as the readers will
// open it, and must be a file, not a directory.
std::string UnreadableReason(std::string_view path) {
  if (path.empty()) return "No file is named.";
  const int fd = ::open(PgFileSystemPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return errno == ENOENT || errno == ENOTDIR ? "The file does not exist."
                                               : "The file cannot be opened.";
  }
  struct stat status {};
  const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  ::close(fd);
  return regular ? "" : "It is not a file.";
}

// The entry whose file is this one: the file system decides, not the spelling, so that
// "case.em" and "CASE.EM" are two files here, and "a.em" and "sub/../a.em" one.
const LayerFileEntry* ListedAlready(const std::vector<LayerFileEntry>& entries,
                                    std::string_view path) {
  const std::string file = PgFileSystemPath(path);
  for (const LayerFileEntry& entry : entries) {
    if (SameExistingFile(PgFileSystemPath(entry.path), file)) return &entry;
  }
  return nullptr;
}

// The entry one job section gives, when it names a layer and a path after a comma. The
// value is read whole, and the path is the text after the comma as the shell wrote it: a
// file name may end in a blank or be longer than any fixed buffer.
std::optional<LayerFileEntry> ReadJobSection(const IniFile& job, std::string_view section) {
  const std::string value = job.GetString(section, "layer", "", std::string::npos);
  const size_t comma = value.find(',');
  if (comma == std::string::npos) return std::nullopt;
  LayerFileEntry entry;
  entry.layer_text = std::string(Trim(std::string_view(value).substr(0, comma)));
  entry.layer = LayerFromText(entry.layer_text);
  entry.path = value.substr(comma + 1);
  return entry;
}

void WriteLayerTable(EngineRun& run, const std::vector<LayerFileEntry>& entries) {
  WriteLog(run, "\r\nTranslating File(s) to Layer Number...\r\n\r\n");
  for (const LayerFileEntry& entry : entries) {
    WriteLog(run, entry.path + "  (" + std::to_string(entry.layer) + ")\r\n");
  }
}

// The files other than entries[index] whose shapes go to the same layer, as "a, b".
std::string OthersOnLayer(const std::vector<LayerFileEntry>& entries, size_t index) {
  std::string others;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i == index || entries[i].layer != entries[index].layer) continue;
    if (!others.empty()) others += ", ";
    others += entries[i].path;
  }
  return others;
}

// A layer the job gave that is not the layer used (narrowed modulo 64, or numbered
// automatically) is a counted warning. When the layer used is another file's too, the
// shapes of both end up on one GDSII layer: that is a counted warning of its own, naming
// the layer and the other files. Files the job itself gives one layer are its choice.
void LogChangedLayers(EngineRun& run, const std::vector<LayerFileEntry>& entries) {
  for (size_t i = 0; i < entries.size(); ++i) {
    const LayerFileEntry& entry = entries[i];
    if (!entry.layer_text.empty() && TextNamesLayer(entry.layer_text, entry.layer)) continue;
    const std::string layer = std::to_string(entry.layer);
    if (!entry.layer_text.empty()) {
      LogWarning(run, "GDS layer " + entry.layer_text + " changed to " + layer + ".", entry.path);
    }
    const std::string others = OthersOnLayer(entries, i);
    if (others.empty()) continue;
    const std::string subject =
        entry.layer_text.empty() ? "The automatic layer" : "GDS layer " + entry.layer_text;
    LogWarning(run, subject + " joins the shapes of layer " + layer + " from " + others + ".",
               entry.path);
  }
}

}  // namespace

std::string PgFileSystemPath(std::string_view path) {
  return ResolveExistingPath(NativePath(path));
}

int LayerFromText(std::string_view text) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int remainder = 0;
  for (size_t i = 0; i < text.size() && IsDigit(text[i]); ++i) {
    remainder = (remainder * 10 + (text[i] - '0')) % kEngineLayerCount;
  }
  return negative ? 0 : remainder;
}

std::vector<LayerFileEntry> ReadJobLayerList(EngineRun& run, const std::string& job_path) {
  std::vector<LayerFileEntry> entries;
  IniFile job;
  if (!job.Load(job_path)) return entries;
  const std::string names = job.GetString("General", "layers", "", std::string::npos);
  std::string_view rest = names;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view name = Trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (name.empty()) continue;
    std::optional<LayerFileEntry> entry = ReadJobSection(job, name);
    // A section the job lists that is left out is named and counted, never dropped silently.
    if (!entry) {
      LogWarning(run, "Job section left out: it names no layer and PG file.",
                 "[" + std::string(name) + "]");
      continue;
    }
    if (const std::string reason = UnreadableReason(entry->path); !reason.empty()) {
      LogWarning(run, "PG file left out: " + reason, "'" + entry->path + "'");
      continue;
    }
    if (const LayerFileEntry* first = ListedAlready(entries, entry->path)) {
      LogWarning(run,
                 "PG file left out: it is the file '" + first->path +
                     "' of an earlier section, converted once onto that section's layer.",
                 "'" + entry->path + "'");
      continue;
    }
    std::string unit_why;
    if (run.traits->verify_units && VerifyLayerFileUnits(run, entry->path, &unit_why) != 0) {
      ShowMessage(std::string(EngineMessageText(kMsgUnitMismatch)) + ": " + entry->path + " " +
                      unit_why + ".",
                  "", MessageIcon::kWarning);
      ++run.unit_rejections;
      continue;
    }
    std::string file_name;
    SplitPath(NativePath(entry->path), nullptr, &file_name);
    ProgressListAdd(file_name);
    entries.push_back(std::move(*entry));
  }
  return entries;
}

void AssignFreeLayerNumbers(std::vector<LayerFileEntry>& entries) {
  std::array<bool, kEngineLayerCount> used{};
  for (const LayerFileEntry& entry : entries) used[entry.layer] = true;
  int candidate = 1;
  for (LayerFileEntry& entry : entries) {
    if (entry.layer != 0) continue;
    while (candidate < kLastLayer && used[candidate]) ++candidate;
    entry.layer = candidate;
    used[candidate] = true;
  }
}

namespace {

// A unit code as the user chose it: "mils", "microns", or none.
std::string_view UnitWords(int32_t code) {
  if (code == kUnitEnglish) return "mils";
  if (code == kUnitMetric || code == kUnitMetricMann3000 || code == kUnitMetricMann3600) {
    return "microns";
  }
  return "";
}

// The machine of a Mann unit code in microns, or "".
std::string_view MannMachine(int32_t code) {
  if (code == kUnitMetricMann3000) return "Mann 3000";
  if (code == kUnitMetricMann3600) return "Mann 3600";
  return "";
}

// Why a file's unit does not fit the run's: "is in mils, and the job asks for microns".
// Microns of one Mann machine are not those of the other: then both machines are named.
std::string UnitMismatchText(int32_t file_code, int32_t run_code) {
  const std::string_view file_machine = MannMachine(file_code);
  const std::string_view job_machine = MannMachine(run_code);
  if (!file_machine.empty() && !job_machine.empty()) {
    return "is a " + std::string(file_machine) + " file in microns, and the job asks for " +
           std::string(job_machine) + " files";
  }
  const std::string_view file = UnitWords(file_code);
  const std::string_view job = UnitWords(run_code);
  std::string text = file.empty() ? "names no unit" : "is in " + std::string(file);
  if (!job.empty()) return text + ", and the job asks for " + std::string(job);
  return text + ", and the job takes each file's own (-u:x)";
}

}  // namespace

int VerifyLayerFileUnits(EngineRun& run, const std::string& path, std::string* why) {
  std::unique_ptr<BufFile> file = BufFileOpen(PgFileSystemPath(path).c_str(), "rb");
  if (!file) return 0;
  int32_t code = run.units.unit_code;
  PgReader reader;
  DetectPgFormat(&reader, file.get(), run.pg_format, &code);
  BufFileClose(std::move(file));
  if (run.units.unit_code < 0 || run.units.unit_code == code) {
    if (code == kUnitMetric) {
      code = run.pg_format == kPgFormatMann3000 ? kUnitMetricMann3000 : kUnitMetricMann3600;
    }
    run.units.unit_code = code;
    if (code == kUnitEnglish) {
      SelectUnitLetter(run, 'E');
      return 0;
    }
    if (code == kUnitMetricMann3000 || code == kUnitMetricMann3600) {
      SelectUnitLetter(run, 'M');
      return 0;
    }
  }
  const std::string text = UnitMismatchText(code, run.units.unit_code);
  LogWarning(run, "Unit type mismatch or unknown: the file " + text + ".", path);
  if (why != nullptr) *why = text;
  return kMsgUnitMismatch;
}

namespace {

// Why the job cannot be read: the job file named and what its system says of it.
std::string JobUnreadableReason(const EngineRun& run) {
  const std::string job = run.job_file.empty() ? run.job_copy_path : NativePath(run.job_file);
  const std::string path = ResolveExistingPath(job);
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return "the job " + job + ": " + std::strerror(errno);
  if (S_ISDIR(status.st_mode)) return "the job " + job + " is a directory";
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    std::fclose(file);
    return "the job " + job + " could not be copied into the current directory";
  }
  return "the job " + job + ": " + std::strerror(errno);
}

}  // namespace

int LoadLayerList(EngineRun& run) {
  if (run.job_copy_failed || !BufFileOpen(run.job_copy_path.c_str(), "rt")) {
    run.message_detail = JobUnreadableReason(run);
    return kMsgCannotOpenWorkingFiles;
  }
  run.unit_rejections = 0;
  std::vector<LayerFileEntry> entries = ReadJobLayerList(run, run.job_copy_path);
  if (entries.empty() && run.unit_rejections > 0) {
    // The unit message named each file already: the run fails with an error in the log,
    // and no second box that would say no file was selected.
    LogError(run, "Error: No file was converted: the unit of every file differs from the job's.",
             run.job_file);
    return -1;
  }
  if (entries.empty()) return kMsgNoSourceFile;
  AssignFreeLayerNumbers(entries);
  if (run.layer_table_in_log) WriteLayerTable(run, entries);
  LogChangedLayers(run, entries);
  run.layers = std::move(entries);
  return 0;
}

void FreeLayerList(EngineRun& run) { run.layers.clear(); }

}  // namespace kavrinth
