// selvar's command line and run.
#include "companions/selvar/selvar.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <iostream>

#include "companions/selvar/gds_scan.h"
#include "platform/files.h"
#include "platform/process.h"

namespace kavrinth {
namespace {

// Only the first prefix.size() bytes are compared, in any case, so "-O:Out.ssn" starts with "-o:".
// A text shorter than the prefix never matches, and that size test keeps strncasecmp from reading
// past the end of the text.
bool StartsIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// The report sections the switches ask for, matched without regard to case.
struct SwitchRule {
  std::string_view name;
  // Pointer to the bool in ScanReportOptions that the switch turns on, so this one table drives
  // both the parsing and SelvarOptionNames.
  bool ScanReportOptions::*section;
};
constexpr SwitchRule kSwitches[] = {{"-sh", &ScanReportOptions::hierarchy},
                                    {"-sea", &ScanReportOptions::extents},
                                    {"-elmcnt", &ScanReportOptions::element_counts}};

// Options with a value after the colon.
bool ApplyValueOption(std::string_view argument, SelvarOptions* options) {
  // "-o:" with nothing after it is not taken here. It falls through to the -max: test, fails that,
  // and is then reported as unknown or incomplete. The path keeps the case it was typed in.
  if (StartsIgnoringCase(argument, "-o:") && argument.size() > 3) {
    options->report_path = std::string(argument.substr(3));
    return true;
  }
  if (StartsIgnoringCase(argument, "-max:")) {
    std::string_view value = argument.substr(5);
    size_t count = 0;
    // from_chars reads plain decimal digits with no sign or spaces. "-max:12x" stops at 'x' and
    // fails the end test, and "-max:" with no digits fails with invalid_argument. "-max:0" parses
    // but fails count > 0.
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
    // The count is stored before the checks. A false result makes the parser return -1, so a
    // rejected value never reaches a scan.
    options->max_structures = count;
    return error == std::errc() && end == value.data() + value.size() && count > 0;
  }
  return false;
}

bool ApplyOption(std::string_view argument, SelvarOptions* options) {
  for (const SwitchRule& rule : kSwitches) {
    // The size test makes the switches exact: "-shx" or "-s" is not "-sh" and goes on to the value
    // options, where it fails.
    if (argument.size() == rule.name.size() && StartsIgnoringCase(argument, rule.name)) {
      options->report.*rule.section = true;
      return true;
    }
  }
  return ApplyValueOption(argument, options);
}

}  // namespace

std::string SelvarUsage() {
  return "usage: selvar <file.gds> [-max:<structures>] [-sh] [-sea] [-elmcnt] [-o:<report>]\n"
         "Scans a GDSII file and writes its scan report, which tabreng and Tabrun read: the\n"
         "structures, the layers with data and the user unit.\n"
         "  <file.gds>          the GDSII file to scan\n"
         "  -o:<report>         the report to write (default <file>.ssn in the current\n"
         "                      directory)\n"
         "  -sh                 add the structure hierarchy (tabreng needs it to select\n"
         "                      the structures)\n"
         "  -sea                add each structure's extents\n"
         "  -elmcnt             add each structure's element counts\n"
         "  -max:<structures>   fail when the library holds more structures than this\n"
         "                      (default: no limit)\n"
         "Options are matched without regard to case. Result: 0, or -1 after a failure.";
}

std::vector<std::string> SelvarOptionNames() {
  std::vector<std::string> names;
  for (const SwitchRule& rule : kSwitches) names.emplace_back(rule.name);
  names.emplace_back("-o:");
  names.emplace_back("-max:");
  return names;
}

// Anything already in *options is discarded first.
int ParseSelvarArguments(const std::vector<std::string>& arguments, SelvarOptions* options,
                         std::string* error) {
  *options = SelvarOptions();
  std::vector<std::string> positional;
  for (const std::string& argument : arguments) {
    // Help stops the parse at once and ignores every later argument, even unknown ones. An unknown
    // option before it has already returned an error.
    if (argument == "--help" || argument == "-h") {
      options->help = true;
      return 0;
    }
    // An empty argument, a lone "-" and anything not starting with '-' count as the GDSII file. A
    // file name that starts with '-' and is longer than one character is parsed as an option.
    if (argument.size() < 2 || argument[0] != '-') {
      positional.push_back(argument);
    } else if (!ApplyOption(argument, options)) {
      *error = "unknown or incomplete option \"" + argument + "\"";
      return -1;
    }
  }
  // Exactly one file is needed. An empty argument gets this far as a positional, so it is rejected
  // here with a count of 1.
  if (positional.size() != 1 || positional[0].empty()) {
    *error = "expected one GDSII file, got " + std::to_string(positional.size()) + " argument(s)";
    return -1;
  }
  options->gds_path = positional[0];
  // The report's header shows the path as it was typed.
  options->report.gds_path = positional[0];
  return 0;
}

// After NativePath, only '/' is taken as the separator. "dir/chip.v2.gds" gives "chip.v2.ssn" and
// "chip" gives "chip.ssn". ".gds" keeps its leading dot and gives ".gds.ssn". No directory is
// kept, so the report goes to the current directory.
std::string DefaultReportName(const std::string& gds_path) {
  std::string name = NativePath(gds_path);
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name + ".ssn";
}

int RunScan(const SelvarOptions& options, std::string* error) {
  const std::string input = ResolveExistingPath(NativePath(options.gds_path));
  const std::string report = options.report_path.empty() ? DefaultReportName(options.gds_path)
                                                         : NativePath(options.report_path);
  // A report name that resolves to the GDSII file fails here, before anything is scanned or
  // written.
  if (SameExistingFile(input, report)) {
    *error = "the report " + report + " would replace the GDSII file";
    return -1;
  }
  GdsScan scan;
  std::string reason;
  GdsScanOptions scan_options;
  scan_options.max_structures = options.max_structures;
  // Hulls are gathered only when -sea asks for extents.
  scan_options.hulls = options.report.extents;  // only the extents use them
  // The report is written only after a complete scan. A failure in either step gives one message,
  // prefixed with the path as typed.
  if (ScanGdsFile(input, scan_options, &scan, &reason) != 0 ||
      WriteScanReport(scan, options.report, report, &reason) != 0) {
    *error = options.gds_path + ": " + reason;
    return -1;
  }
  return 0;
}

void RunSelvar(int argc, char** argv) {
  // argv[0] is dropped when present. With argc 0 the list is empty and the parse fails for want of
  // a file.
  std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  SelvarOptions options;
  std::string error;
  // A parse failure prints the usage after the message, while a failed run prints only the
  // message.
  if (ParseSelvarArguments(arguments, &options, &error) != 0) {
    std::cerr << "selvar: " << error << "\n" << SelvarUsage() << "\n";
    ExitWithResult(-1);
  }
  if (options.help) {
    std::cout << SelvarUsage() << "\n";
    ExitWithResult(0);
  }
  if (RunScan(options, &error) != 0) {
    std::cerr << "selvar: " << error << "\n";
    ExitWithResult(-1);
  }
  ExitWithResult(0);
}

}  // namespace kavrinth
