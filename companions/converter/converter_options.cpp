// The converters' command line, output name, output units and the feature size of pg.cfg.
#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "companions/converter/converter.h"
#include "pg2gds/pg_readers.h"
#include "support/job_file_names.h"
#include "support/line_file.h"

namespace kavrinth {
namespace {

// Compares lengths first, so strncasecmp reads no more than a.size() bytes of either view; neither
// view needs a terminating NUL.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool StartsIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Returns an empty view when the text is all blanks. For example, "  1.5\r" becomes "1.5", so
// settings lines with Windows line endings still parse.
std::string_view Trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// A real number in C-locale form filling the whole text, or nothing.
bool ParseReal(std::string_view text, double* value) {
  text = Trim(text);
  // std::from_chars takes no leading '+' or blanks and ignores the locale. Trimming first lets
  // surrounding whitespace through, while "+2" or "1.5x" still fail because they do not parse or
  // do not use up the text.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// The options, matched without regard to case. -p, -a and -d: are what the shell passes
// for its flash and buffer settings; the flashes of these converters need neither, and
// pg.log says so for -a and -d:.
struct OptionRule {
  std::string_view name;
  bool takes_value;  // the name is a prefix ("-d:") followed by a value
  bool mistrel_only;
  // Runs when the option matches. Value options get no argument, because the text after the prefix
  // is not kept.
  void (*apply)(ConverterOptions* options);
};

// FindOption returns the first rule that matches. No name here is a prefix of another, so the
// order does not change which rule is found, but it does set the order ConverterOptionNames
// reports.
constexpr OptionRule kOptions[] = {
    {"-p", false, false, [](ConverterOptions*) {}},
    {"-q", false, false, [](ConverterOptions* o) { o->quiet = true; }},
    {"-a", false, false, [](ConverterOptions* o) { o->shorten_flashes = true; }},
    {"-d:", true, false, [](ConverterOptions* o) { o->disk_buffer = true; }},
    {"-3000", false, true, [](ConverterOptions* o) { o->format = kPgFormatMann3000; }},
    {"-3600", false, true, [](ConverterOptions* o) { o->format = kPgFormatMann3600; }},
};

const OptionRule* FindOption(std::string_view argument) {
  for (const OptionRule& rule : kOptions) {
    // A prefix rule needs at least one character after the prefix. A bare "-d:" matches no rule
    // and is reported as unknown; "-D:/tmp" matches because case is ignored.
    if (rule.takes_value
            ? StartsIgnoringCase(argument, rule.name) && argument.size() > rule.name.size()
            : EqualsIgnoringCase(argument, rule.name)) {
      return &rule;
    }
  }
  return nullptr;
}

// Always returns -1, so callers can pass the result straight back as their own failure value.
int Fail(std::string* error, std::string message) {
  *error = std::move(message);
  return -1;
}

// The positional words must come in this order: file, unit, scale. For example, "chip.int mils
// 2.5" gives english = true and scale 2.5.
int TakePositional(const std::vector<std::string>& positional, ConverterOptions* options,
                   std::string* error) {
  if (positional.size() != 3) {
    return Fail(error,
                "expected the Intermediate file, the unit (mils or microns) and the "
                "scale; got " +
                    std::to_string(positional.size()) + " argument(s)");
  }
  options->input = positional[0];
  if (options->input.empty()) return Fail(error, "the Intermediate file name is empty");
  if (EqualsIgnoringCase(positional[1], "mils")) {
    options->english = true;
  } else if (EqualsIgnoringCase(positional[1], "microns")) {
    options->english = false;
  } else {
    return Fail(error, "the unit must be mils or microns, not \"" + positional[1] + "\"");
  }
  // The isfinite test rejects "inf" and "nan", which from_chars accepts. Zero and negative scales
  // are refused as well.
  if (!ParseReal(positional[2], &options->scale) || !std::isfinite(options->scale) ||
      options->scale <= 0) {
    return Fail(error, "the scale must be a positive number, not \"" + positional[2] + "\"");
  }
  return 0;
}

}  // namespace

std::string_view ConverterName(ConverterKind kind) {
  // Any kind other than kFerolt is named "mistrel".
  return kind == ConverterKind::kFerolt ? "ferolt" : "mistrel";
}

std::string ConverterUsage(ConverterKind kind) {
  const bool mistrel = kind == ConverterKind::kMistrel;
  std::string usage = "usage: " + std::string(ConverterName(kind)) +
                      " <file>.int <mils|microns> <scale> [-p] [-q] [-a] [-d:<dir>]";
  if (mistrel) usage += " [-3000|-3600]";
  usage += mistrel ? "\nConverts an Intermediate PG file into <file>.dwm (Mann 3000, or Mann "
                     "3600 with -3600) in the current directory."
                   : "\nConverts an Intermediate PG file into <file>.em (Electromask) in the "
                     "current directory.";
  usage +=
      "\nIts lines go to pg.log there; the feature size is the one pg.log's PG_INIT line "
      "names, else pg.cfg's FEATURE.\n"
      "  <file>.int   the Intermediate file (tabreng's post-processor writes one per layer)\n"
      "  mils|microns the unit of the layout and of the output\n"
      "  <scale>      multiplies every coordinate written (a number above 0); the output does\n"
      "               not record it, so a reader must be given its inverse; pg.cfg's feature\n"
      "               size, sag and flash limits hold in the output as written\n"
      "  -p           taken (Tabrun passes it); changes nothing\n"
      "  -q           nothing on standard output\n"
      "  -a           taken (Tabrun's Shorten Flashes); no effect, said once in pg.log\n"
      "  -d:<dir>     taken (Tabrun's PG Disk Buffer, its directory); no effect, said once\n"
      "               in pg.log\n";
  if (mistrel) usage += "  -3000, -3600  the Mann machine (default -3000)\n";
  usage +=
      "Options are matched without regard to case. Result: the number of warnings, -1 "
      "after a failure.";
  return usage;
}

std::vector<std::string> ConverterOptionNames(ConverterKind kind) {
  std::vector<std::string> names;
  // Ferolt gets the four shared names; mistrel also gets "-3000" and "-3600", in table order.
  for (const OptionRule& rule : kOptions) {
    if (!rule.mistrel_only || kind == ConverterKind::kMistrel) names.emplace_back(rule.name);
  }
  return names;
}

int ParseConverterArguments(ConverterKind kind, const std::vector<std::string>& arguments,
                            ConverterOptions* options, std::string* error) {
  *options = ConverterOptions();
  options->format = kind == ConverterKind::kFerolt ? kPgFormatElectroMask : kPgFormatMann3000;
  std::vector<std::string> positional;
  for (const std::string& argument : arguments) {
    // Help stops the parse and returns 0 without checking the positionals. An unknown option that
    // comes before it has already returned -1.
    if (argument == "--help" || argument == "-h") {
      options->help = true;
      return 0;
    }
    // Empty words and a lone "-" count as positional. A negative scale such as "-2" looks like an
    // option and fails as unknown, never reaching the scale check.
    if (argument.size() < 2 || argument[0] != '-') {
      positional.push_back(argument);
      continue;
    }
    const OptionRule* rule = FindOption(argument);
    if (rule == nullptr || (rule->mistrel_only && kind != ConverterKind::kMistrel)) {
      return Fail(error, "unknown option \"" + argument + "\"");
    }
    rule->apply(options);
  }
  // The positionals are checked only after every option has run, so options may come before,
  // between or after them.
  return TakePositional(positional, options, error);
}

std::string ConverterOutputName(ConverterKind kind, std::string_view input) {
  return ConverterResultName(input, kind == ConverterKind::kFerolt);
}

// The raw units are derived by inverting the engines' divisors. For example, Mann 3600 in mils
// uses 100 per mil, which is 1/100000 inch, so 0.5 mil is written as 50. Electromask in microns
// uses 10 per micron, so 2.5 microns is written as 25.
double RawUnitsPerUserUnit(int32_t format, bool english) {
  struct Units {
    int32_t format;
    double per_mil, per_micron;
  };
  // The inverse of the divisors the PG -> GDSII engines apply for each file's unit code.
  constexpr Units kUnits[] = {
      {kPgFormatElectroMask, 100, 10}, {kPgFormatMann3000, 100, 1}, {kPgFormatMann3600, 100, 100}};
  for (const Units& units : kUnits) {
    if (units.format == format) return english ? units.per_mil : units.per_micron;
  }
  return 0;
}

FeatureSize ReadFeatureSize(const std::string& settings_path, bool english) {
  // The shell's own default when a job names no feature size.
  FeatureSize feature{english ? 0.2 : 5.0, false};
  CLineFile file;
  if (!file.Open(settings_path)) return feature;
  while (file.ReadLine() == 1) {
    // The line must equal "FEATURE" exactly, with case counted. Only the first such line is used:
    // the loop stops after it even when the next line is not a positive number, and the default
    // then stays.
    if (file.line() != "FEATURE") continue;
    double value = 0;
    if (file.ReadLine() == 1 && ParseReal(file.line(), &value) && std::isfinite(value) &&
        value > 0) {
      feature = {value, true};
    }
    break;
  }
  return feature;
}

FeatureSize ReadJobFeatureSize(const std::string& pg_log_path, const std::string& settings_path,
                               bool english) {
  constexpr std::string_view kInitLine = "PG_INIT:";
  constexpr std::string_view kFeatureField = " feature_size=";
  std::optional<double> job;
  CLineFile log;
  if (log.Open(pg_log_path)) {
    while (log.ReadLine() == 1) {
      const std::string_view line = log.line();
      // Only lines that begin with "PG_INIT:" count. The field name starts with a blank, so the
      // field must follow some other text on the line.
      if (line.substr(0, kInitLine.size()) != kInitLine) continue;
      const size_t at = line.find(kFeatureField);
      if (at == std::string_view::npos) continue;
      const size_t begin = at + kFeatureField.size();
      // When the value is the last field, end is npos. substr then clamps the length and takes the
      // rest of the line. For example, "PG_INIT: layers=3 feature_size=0.25" yields "0.25".
      const size_t end = line.find(' ', begin);
      double value = 0;
      // Cleared for every PG_INIT line that has the field, so only the last one decides. If that
      // last value is unusable, the settings file is used even when an earlier line had a good
      // value.
      job.reset();
      if (ParseReal(line.substr(begin, end - begin), &value) && std::isfinite(value) && value > 0) {
        job = value;
      }
    }
  }
  if (job) return {*job, false, true};
  return ReadFeatureSize(settings_path, english);
}

FlashLimits ReadFlashLimits(const std::string& settings_path, bool english) {
  // The group of the converter's unit: ENG records hold mils, MET records microns.
  const std::string group = english ? "ENG" : "MET";
  FlashLimits limits;
  struct Record {
    std::string key;
    double* value;
  };
  const Record records[] = {{group + "MIN", &limits.minimum},
                            {group + "MAX", &limits.maximum},
                            {group + "SAG", &limits.sag}};
  CLineFile file;
  if (!file.Open(settings_path)) return limits;
  while (file.ReadLine() == 1) {
    // Keys are compared exactly, with case counted. A line that matches no key is skipped, and the
    // following line is read as a possible key.
    const std::string key(file.line());
    double value = 0;
    for (const Record& record : records) {
      if (key != record.key) continue;
      // The line after a matching key is consumed as its value, so it is never tried as a key. A
      // later record of the same key overrides an earlier one, while a non-positive or unparseable
      // value keeps whatever was set before.
      if (file.ReadLine() == 1 && ParseReal(file.line(), &value) && std::isfinite(value) &&
          value > 0) {
        *record.value = value;
      }
    }
    // Values from 0 to 100 are accepted. The range test also rejects NaN and infinities, because
    // comparisons with NaN are false.
    if (key == "PERCENT_BUTT" && file.ReadLine() == 1 && ParseReal(file.line(), &value) &&
        value >= 0 && value <= 100) {
      // The value is truncated toward zero, so 12.7 becomes 12.
      limits.overlap_percent = static_cast<int32_t>(value);
    }
  }
  return limits;
}

}  // namespace kavrinth
