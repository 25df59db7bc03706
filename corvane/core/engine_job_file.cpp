// Writing and reading the engine job file and the viewer's layer table in it.
#include "corvane/core/engine_job_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "support/paths.h"
#include "support/viewer_layer_value.h"

namespace kavrinth {

namespace {

// The comparison is ASCII only: A to Z become lowercase by adding 32, and every other byte must
// match exactly. Different lengths never match.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The file's value as written, with an existing '\' kept for the engine's own conversion.
std::string FileNameOf(std::string_view path) {
  std::string native(path);
  ForwardToBackslash(native);
  std::string name;
  SplitPath(native, nullptr, &name);
  return name;
}

}  // namespace

// Only decimal digits are accepted, between 1 and kMaxLayerText of them. The value is checked
// against kMaxGdsLayer after each digit, so a long run of digits fails before it can grow further.
bool IsValidLayerText(std::string_view text) {
  if (text.empty() || text.size() > kMaxLayerText) return false;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > kMaxGdsLayer) return false;
  }
  return value >= kMinGdsLayer;
}

// Reads leading digits and stops at the first non-digit. Taking the modulus at each step keeps the
// value below kEngineKeptLayers, so the result is the whole number modulo kEngineKeptLayers. Empty
// text gives 0.
int EngineLayerOf(std::string_view text) {
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = (value * 10 + (c - '0')) % kEngineKeptLayers;
  }
  return static_cast<int>(value);
}

// Index 0 gives "layer0", index 1 gives "layer1", and so on.
std::string JobSectionName(int index) { return "layer" + std::to_string(index); }

std::optional<std::string> LayerFromOldJob(const IniFile& job, int index, std::string_view name) {
  const std::optional<std::string> value = job.Get(JobSectionName(index), kJobLayerKey);
  if (!value) return std::nullopt;
  // The value is split at its first comma, into the layer text before it and the path after it.
  const size_t comma = value->find(',');
  if (comma == std::string::npos) return std::nullopt;
  const std::string layer = value->substr(0, comma);
  if (!IsValidLayerText(layer)) return std::nullopt;
  // The old entry is kept only when the file name of its path matches the given name, ignoring
  // case. A different directory with the same name still matches.
  if (!EqualNoCase(FileNameOf(value->substr(comma + 1)), name)) return std::nullopt;
  return layer;
}

bool WriteEngineJobFile(const std::string& job_path, const std::vector<JobFileEntry>& entries) {
  IniFile job;
  // The existing job file is loaded and updated, so sections and keys not written here remain. Any
  // failed Set returns before Save, so nothing is written on failure.
  if (!job.Load(job_path)) return false;
  std::string sections;
  for (size_t k = 0; k < entries.size(); ++k) {
    const std::string section = JobSectionName(static_cast<int>(k));
    if (!job.Set(section, kJobLayerKey, entries[k].layer_text + "," + entries[k].path)) {
      return false;
    }
    // The list of sections comes out as "layer0,layer1,..." in the same order as the entries.
    if (!sections.empty()) sections += ',';
    sections += section;
  }
  if (!job.Set(kJobGeneral, kJobLayersKey, sections)) return false;
  return job.Save();
}

bool WriteViewerLayerTable(const std::string& job_path, const CorvaneSession& session) {
  IniFile job;
  if (!job.Load(job_path)) return false;
  const size_t count = session.input_file_names.size();
  std::vector<std::pair<std::string, std::string>> values;
  for (size_t n = 0; n < count; ++n) {
    const std::string key = "LAYER_" + std::to_string(n);
    const std::string path = InputFullPath(session, n);
    // A path the viewer would read back cut is refused, not written.
    if (!ViewerLayerPathFits(path)) return false;
    // An old entry keeps its display settings only when it reads as the viewer reads it.
    const std::optional<std::string> old = job.Get(kViewerLayerTable, key);
    values.emplace_back(
        key, ShellViewerLayerValue(old.value_or(""), ViewerShellColour(static_cast<int>(n)), path));
  }
  if (!job.SetValues(kViewerLayerTable, values)) return false;
  if (!job.Set(kJobGeneral, "FormatType", std::to_string(session.options.files_format)) ||
      !job.Set(kJobGeneral, "UnitType", session.options.files_unit != 0 ? "1" : "0")) {
    return false;
  }
  return job.Save();
}

// Applies the same check as WriteViewerLayerTable and returns the refusal text for the first path
// that fails. It returns an empty string when every path fits.
std::string ViewerLayerTableRefusal(const CorvaneSession& session) {
  for (size_t n = 0; n < session.input_file_names.size(); ++n) {
    const std::string path = InputFullPath(session, n);
    if (!ViewerLayerPathFits(path)) return ViewerLayerPathRefusal(path);
  }
  return std::string();
}

int MoveJobFile(const std::string& old_path, const std::string& new_path) {
  namespace fs = std::filesystem;
  const std::string source = ResolveExistingPath(old_path);
  const std::string target = NativePath(new_path);
  std::error_code error;
  // If both paths name the same file, nothing is moved. If equivalent fails, for example because
  // the target does not exist, it returns false and the copy goes ahead.
  if (fs::equivalent(source, target, error)) return 0;
  const std::string temporary = target + ".part";
  {
    std::ifstream in(source, std::ios::binary);
    // A failed stream open does not always set errno, so ENOENT or EACCES stands in when errno is
    // 0.
    if (!in) return errno != 0 ? errno : ENOENT;
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return errno != 0 ? errno : EACCES;
    char buffer[65536];
    // The last read comes up short and fails, but gcount still holds the bytes it read. This
    // condition writes that final block before the loop ends.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
      out.write(buffer, in.gcount());
      if (!out) break;
    }
    // bad() separates a read error from the ordinary end-of-file that ends the loop.
    const bool read_ok = !in.bad();
    // Closing before the check makes a failed flush of the copy show in the stream state.
    out.close();
    if (!read_ok || !out) {
      fs::remove(temporary, error);
      return EIO;
    }
  }
  // The target is replaced only by a complete copy, so a failed copy never leaves it half-written.
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    const int code = errno;
    fs::remove(temporary, error);
    return code;
  }
  // The source is removed only after the rename succeeds. A failure to remove it is not reported.
  fs::remove(source, error);
  return 0;
}

}  // namespace kavrinth
