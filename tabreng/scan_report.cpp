// Reading the scan report: layers with data, the report's own top, the structure sub-tree.
#include "tabreng/scan_report.h"

#include <algorithm>
#include <cctype>

#include "support/line_file.h"
#include "support/progress_sink.h"
#include "tabreng/command_line.h"

namespace kavrinth {

namespace {

// Marker that follows the last '|' of a sub-structure line, as in "  |__ SUB". LineName strips it
// when it is there, and IsLineOf requires it before a sub-structure line can match.
constexpr std::string_view kConnector = "__ ";

// Only spaces and tabs count as blank, so a '\r' or other white space at either end stays part of
// any name compared with the result.
std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Index of the first line after the title line, or the line count when there is none.
size_t SectionStart(const ScanReport& report, std::string_view title, size_t from) {
  for (size_t i = from; i < report.lines.size(); ++i) {
    if (report.lines[i] == title) return i + 1;
  }
  return report.lines.size();
}

// The hierarchy's lines that are not empty.
std::vector<std::string_view> HierarchyLines(const ScanReport& report) {
  std::vector<std::string_view> lines;
  // Takes every non-blank line from the first hierarchy title to the end of the report, and none
  // when there is no title. The views point into report.lines, so the report must outlive the
  // result.
  for (size_t i = SectionStart(report, kScanHierarchyTitle, 0); i < report.lines.size(); ++i) {
    if (!Trim(report.lines[i]).empty()) lines.push_back(report.lines[i]);
  }
  return lines;
}

// The structure a hierarchy line names: the text after its last '|' with the connector
// skipped, or the whole line for a root.
std::string_view LineName(std::string_view line) {
  // Example: in "  |  |__ LEAF" the last bar is at index 5, which leaves "__ LEAF" and then
  // "LEAF". A line without bars is a root and gives its trimmed text.
  const size_t bar = line.rfind('|');
  if (bar == std::string_view::npos) return Trim(line);
  std::string_view name = line.substr(bar + 1);
  if (name.starts_with(kConnector)) name.remove_prefix(kConnector.size());
  return Trim(name);
}

// Number of '|' after the given column (-1: the whole line).
int BarsAfter(std::string_view line, long column) {
  int count = 0;
  for (size_t i = static_cast<size_t>(column + 1); i < line.size(); ++i) count += line[i] == '|';
  return count;
}

// The top's line matches by the exact name only: a root line that is the name, or a
// sub-structure line whose last connector is followed by exactly the name.
bool IsLineOf(std::string_view line, std::string_view name) {
  const size_t bar = line.rfind('|');
  if (bar == std::string_view::npos) return Trim(line) == name;
  // "  |  X" has no connector after its last bar and never matches "X", even though LineName would
  // return "X" for it.
  return line.substr(bar + 1).starts_with(kConnector) && LineName(line) == name;
}

void AddLayerNumbers(std::string_view line, LayerSet& layers) {
  while (!line.empty()) {
    const size_t comma = line.find(',');
    const std::string_view token = Trim(line.substr(0, comma));
    // The rest of the line is advanced before the skip below, so a skipped token cannot stall the
    // loop. A last token without a comma empties the line.
    line = comma == std::string_view::npos ? std::string_view() : line.substr(comma + 1);
    if (token.empty() || !std::isdigit(static_cast<unsigned char>(token[0]))) continue;
    long value = 0;
    for (char c : token) {
      // Digits stop once the value reaches kLayerCount, which keeps long tokens from overflowing.
      // "7a" gives 7 and "2000" gives 2000.
      if (!std::isdigit(static_cast<unsigned char>(c)) || value >= kLayerCount) break;
      value = value * 10 + (c - '0');
    }
    layers.Add(static_cast<int>(value));  // numbers beyond 1023 are ignored by the set
  }
}

LayerSet LayersWithData(const ScanReport& report) {
  LayerSet layers;
  // Every section with this title adds to the one set. The increment searches on from where the
  // previous list ended, so later sections are merged, not replaced.
  for (size_t i = SectionStart(report, kScanLayersTitle, 0); i < report.lines.size();
       i = SectionStart(report, kScanLayersTitle, i)) {
    ++i;  // the line after the title is not part of the list
    for (; i < report.lines.size() && !Trim(report.lines[i]).empty(); ++i) {
      AddLayerNumbers(report.lines[i], layers);
    }
  }
  return layers;
}

// The report's own top: the root with the deepest tree below it, the later one of equal
// depths. Every root is listed in *roots, in report order.
std::string ReportTop(const ScanReport& report, std::vector<std::string>* roots) {
  std::string best;
  int best_depth = -1;
  std::string_view candidate;
  int depth = -1;
  // Runs when a new root begins and once after the loop. The >= lets a later root of equal depth
  // win, and depth -1 makes it do nothing before the first root.
  const auto settle = [&] {
    if (depth >= 0 && depth >= best_depth) {
      best = std::string(candidate);
      best_depth = depth;
    }
  };
  // Example: "TOP", "  |__ SUB", "OTHER", "  |__ A", "  |  |__ B" give TOP depth 1 and OTHER depth
  // 2, so OTHER is returned. Bar lines before any root are ignored, and roots is appended to, not
  // cleared.
  for (std::string_view line : HierarchyLines(report)) {
    const int bars = BarsAfter(line, -1);
    if (bars == 0) {
      settle();
      candidate = Trim(line);
      roots->emplace_back(candidate);
      depth = 0;
    } else if (depth >= 0) {
      depth = std::max(depth, bars);
    }
  }
  settle();
  return best;
}

}  // namespace

// index_ maps each name to its slot in names_. Its transparent hash lets lookups use a string_view
// without building a string.
bool StructureSelection::Add(std::string_view name) {
  if (Contains(name)) return false;
  index_.emplace(std::string(name), names_.size());
  names_.emplace_back(name);
  return true;
}

void StructureSelection::Remove(std::string_view name) {
  const auto found = index_.find(name);
  if (found == index_.end()) return;
  const size_t slot = found->second;
  index_.erase(found);
  // Example: removing A from [A, B, C] gives [C, B], with C's index set to 0. Removing the last
  // entry needs only the pop.
  if (slot + 1 != names_.size()) {
    names_[slot] = std::move(names_.back());
    index_.find(std::string_view(names_[slot]))->second = slot;
  }
  names_.pop_back();
}

void StructureSelection::Clear() {
  names_.clear();
  index_.clear();
}

ScanReport LoadScanReport(const std::string& path) {
  ScanReport report;
  CLineFile file;
  if (!file.Open(path)) return report;
  while (file.ReadLine() == 1) report.lines.emplace_back(file.line());
  report.readable = true;
  return report;
}

ScanLayers ReadScanLayers(const ScanReport& report, const EngineOptions& options) {
  ScanLayers layers;
  layers.with_data = LayersWithData(report);
  layers.output = layers.with_data;
  for (int layer = 0; layer < kLayerCount; ++layer) {
    const bool dropped = (options.exclude_mode && options.excluded.Test(layer)) ||
                         (options.include_mode && !options.requested.Test(layer));
    if (dropped) layers.output.Remove(layer);
  }
  // Progress lists the filtered layers in ascending order, before the -all replacement below, so
  // it never shows requested layers that have no data.
  ProgressListClear();
  for (int layer = 0; layer < kLayerCount; ++layer) {
    if (layers.output.Test(layer)) ProgressListAdd(std::to_string(layer));
  }
  layers.report_top = ReportTop(report, &layers.report_roots);
  // With -all in include mode the output becomes the requested set as given, including layers the
  // report lists no data for.
  if (options.all_structures && options.include_mode) layers.output = options.requested;
  return layers;
}

int ReadScanHierarchy(const ScanReport& report, std::string_view top_name, size_t max_count,
                      StructureSelection& selection) {
  selection.Clear();
  const std::vector<std::string_view> lines = HierarchyLines(report);
  const auto top = std::find_if(lines.begin(), lines.end(), [top_name](std::string_view line) {
    return IsLineOf(line, top_name);
  });
  if (top == lines.end() || max_count == 0) return 0;
  selection.Add(top_name);
  const size_t bar = top->rfind('|');
  const long column = bar == std::string_view::npos ? -1 : static_cast<long>(bar);
  // No bar follows the top line's last one, so own_count is 0 and the walk stops at the first line
  // with no bar right of the top's column. Example: for top "  |__ SUB" (column 2), "  |  |__
  // LEAF" is taken and the sibling "  |__ SUB2" ends it.
  const int own_count = BarsAfter(*top, column);
  for (auto line = top + 1; line != lines.end() && BarsAfter(*line, column) != own_count; ++line) {
    const std::string_view name = LineName(*line);
    // A structure that appears in several branches is selected once. Repeats and empty names do
    // not count toward the limit.
    if (name.empty() || selection.Contains(name)) continue;
    if (selection.size() == max_count) return -1;
    selection.Add(name);
  }
  return 0;
}

int SelectTopStructure(const std::string& report_path, const EngineOptions& options,
                       TopSelection& selection) {
  const ScanReport report = LoadScanReport(report_path);
  selection.report_readable = report.readable;
  selection.report_has_hierarchy = std::find(report.lines.begin(), report.lines.end(),
                                             kScanHierarchyTitle) != report.lines.end();
  selection.layers = ReadScanLayers(report, options);
  selection.top_name = options.top_name;
  // With "=" and a report that has no root, the top stays "=", and the hierarchy walk then finds
  // no line of that name.
  if (options.top_name == "=" && !selection.layers.report_top.empty()) {
    selection.top_name = selection.layers.report_top;
  }
  // A max_structures of 0 or below still allows one name, the top itself.
  const size_t limit = static_cast<size_t>(std::max(options.max_structures, 1));
  if (ReadScanHierarchy(report, selection.top_name, limit, selection.structures) != 0) {
    return ShowEngineFailure("More than " + std::to_string(limit) +
                             " structures lie below the top structure " + selection.top_name +
                             "; raise the limit with -max:.");
  }
  return 0;
}

void ApplyNameCase(char* name, size_t length, int case_mode) {
  for (size_t i = 0; i < length; ++i) {
    char& c = name[i];
    if (case_mode > 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (case_mode < 0 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

void QualifySelection(TopSelection& selection) {
  auto qualified = [](std::string name) {
    ApplyNameCase(name.data(), name.size(), kEngineNameCase);
    return EngineStructureName(name, true);
  };
  // Qualified names may coincide, so a fresh selection is built. Add keeps the first of equal
  // names and keeps the discovery order.
  StructureSelection structures;
  for (const std::string& name : selection.structures.names()) structures.Add(qualified(name));
  selection.structures = std::move(structures);
  selection.top_name = qualified(selection.top_name);
}

}  // namespace kavrinth
