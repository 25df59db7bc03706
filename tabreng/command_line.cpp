// Positional arguments and the option table of the GDSII -> PG engine.
#include "tabreng/command_line.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gdsii/record_reader.h"
#include "platform/files.h"
#include "support/notifier.h"
#include "tabreng/engine_routines.h"

namespace kavrinth {

namespace {

// Prefix of the refusals about the number of positional arguments; the two blanks at its end
// separate it from the reason appended after it.
constexpr std::string_view kLaunchError = "Error occurred in launching translation engine.  ";
// Unlike every table entry, this option is matched exactly and case-sensitively and takes the next
// word as its value. It is not in kOptionTable, so ApplyOptions, RefuseWord and FindStderrRedirect
// each test for it by hand.
constexpr std::string_view kStderrOption = "-stderr";
constexpr std::string_view kUsageLine =
    "usage: tabreng <GDSII file> <feature size> <layers|=> <top structure|=> [options]";
constexpr std::string_view kHelpHint = "tabreng --help says what each argument and option means.";

// A refused command line is named with the usage, so that the user sees what was expected.
int RefuseCommandLine(const std::string& text) {
  // Returns -1 through ShowEngineFailure, so a parser can return this call's result directly. The
  // message holds three lines: the reason, the usage line and the hint.
  return ShowEngineFailure(text + "\n" + std::string(kUsageLine) + "\n" + std::string(kHelpHint));
}

// The rest of --help after the usage line: every argument and every option of the table.
constexpr std::string_view kUsageText = R"(
Translates a GDSII file into PG data: its post-processor writes one Intermediate file
<top><layer>.int per selected layer (the first 6 characters of the top structure and the
layer as two digits) into the working directory, with the log <file>.log.

Arguments:
  <GDSII file>       the GDSII file to translate
  <feature size>     the smallest feature of the mask, in the GDSII file's user unit
                     (mils or microns); it picks the aperture and goes to the PG library
  <layers|=>         the layers to translate, comma-separated numbers 0..1023 ("1,5,7");
                     = takes every layer with data in the scan report
  <top structure|=>  the structure to translate with everything it places; = takes the
                     scan report's own top: of its independent structures, the one with
                     the deepest hierarchy, the last of equally deep ones (the log names it)

Runs twice, as Tabrun runs it: first with -polycnt (the counting pass: its result is the
number of pieces the real pass hands to the PG library: zero-width paths, outline pieces
of wide paths and, with -pg, boundaries and boxes; a layout of boundaries only counts 0),
then with -polycnt:N, N being that number (the real pass, which writes the PG data and
shows its progress against N).
Needs in the working directory: the scan report <file>.ssn (selvar <file>.gds -sh
-o:<file>.ssn), pg.cfg (the PG settings) and gds.cfg (the job settings); Tabrun writes
both before it runs the engine, and the README shows what they hold.
Result: the number of warnings and errors (the counting pass: the count of pieces); -1
after a failure, whose message names its reason.

Options (matched without regard to case unless said; a value follows without a blank):
  -polycnt           the counting pass
  -polycnt:<count>   the real pass; the count of the counting pass gives the progress
  -s<scale>          the PG scale (above 1e-6 and below 1e6): the post-processor
                     multiplies every coordinate and width of the PG data by it
  -c<real>           handed to the PG library (|value| < 1e20); no effect, said in pg.log
  -a<real>           handed to the PG library (0.0999 <= value < 45); no effect, said
                     in pg.log
  -o<n>, -v<n>, -m<n>
                     integers handed to the PG library (n >= 0); no effect, said in
                     pg.log (the Configuration values come through pg.cfg)
  -cfg:<file>        the job settings file (default GDS.CFG, found without regard to case)
  -i<layers>         translate only these layers (replaces the layer list)
  -x<layers>         translate every layer but these (replaces the layer list)
  -all               every listed layer gets its output, whether it holds data or not
  -max:<structures>  the most structures the selection keeps (64..32767; 2048)
  -pg                boundaries and boxes go to the PG library too
  -reentrant         re-entrant mode: boundaries and boxes go to the PG library too
  -prune             drop the selected structures below the top that hold nothing the job
                     translates (one of paths stays), and repeat the pass
  -unfold            unfold the placements (the default)
  -q                 leave the list of selected structures out of the log
  -on<a>,<b>         outline every path with the pair a,b of gds.cfg's outline setting
                     (case-sensitive)
  -t0, -t1, -t2, -t3
                     the path mode for every path: outline, light weight, widening,
                     round (case-sensitive)
  -opost             stop before the post-processor (no Intermediate files)
  -scan              scan mode: read the file, write no PG data
  -dbg, -debug       debug: the post-processor is told to log more
  -dbgx              debug, and keep the header and translated streams
  -stderr <file>     the log and the messages (standard error) go to <file>, in place of
                     the .log and .err files (case-sensitive; the one option whose value
                     is the next word)
  -maxwarn:<n>, -maxmix:<real>, -maxmeg:<real>, -relax, -dark
                     taken and kept; they change nothing
An option that no entry takes, or whose value is not a number or lies outside the range
given above, is refused. The command line holds at most 32 words, the program's included.
)";

// The number at the start of the text as the runtime's scanners read it (leading blanks
// skipped); *whole says whether it took the whole text.
std::optional<double> ScanReal(std::string_view text, bool* whole) {
  // strtod needs a terminated string, and a string_view need not end in one, so the text is copied
  // first. Examples: "0.5x" gives 0.5 with *whole false; "abc" gives nullopt.
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  *whole = !copy.empty() && *end == '\0';
  // A range error is not checked here: "1e999" converts to infinity, which the callers' finite and
  // range tests then refuse.
  if (end == copy.c_str()) return std::nullopt;
  return value;
}

// Unlike ScanReal, a value beyond long long gives nullopt, so such an option reads as "is not a
// number" rather than as out of range.
std::optional<long long> ScanInteger(std::string_view text, bool* whole) {
  const std::string copy(text);
  char* end = nullptr;
  // strtoll sets errno only on a range error, so errno is cleared first; a value left by an
  // earlier call would otherwise refuse a good number.
  errno = 0;
  const long long value = std::strtoll(copy.c_str(), &end, 10);
  *whole = !copy.empty() && *end == '\0';
  if (end == copy.c_str() || errno == ERANGE) return std::nullopt;
  return value;
}

// Compares only the first prefix.size() characters, ignoring case, so "-CFG:a.cfg" starts with
// "-cfg:". The casts to unsigned char keep tolower defined for bytes above 127.
bool StartsWithNoCase(std::string_view word, std::string_view prefix) {
  if (word.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(word[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// True when stat succeeds on the path that ResolveExistingPath gives back. After a false result,
// TakeInputFile builds its message from errno as this call left it.
bool HasStatus(const std::string& path) {
  struct stat status {};
  return ::stat(ResolveExistingPath(path).c_str(), &status) == 0;
}

// How a layer list token reads: a layer number (digits whose value is 0..1023, leading
// zeros allowed), a number that names no layer (above 1023), or no number at all (empty,
// or holding anything but digits: "5x" is a typing fault, not layer 5).
enum class TokenKind { kLayer, kOtherNumber, kNotANumber };

// The first loop refuses any non-digit before a value is built, so "+5", "-5" and "5x" are
// kNotANumber. The second loop stops at the first prefix that reaches kLayerCount, so a long token
// such as "99999999999" never overflows the int.
TokenKind ReadLayerToken(std::string_view token, int* layer) {
  if (token.empty()) return TokenKind::kNotANumber;
  for (char c : token) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return TokenKind::kNotANumber;
  }
  int value = 0;
  for (char c : token) {
    value = value * 10 + (c - '0');
    if (value >= kLayerCount) return TokenKind::kOtherNumber;  // before it could overflow
  }
  *layer = value;
  return TokenKind::kLayer;
}

// Begins with a quote that closes the one opened by the "Found '" placed before the word.
constexpr std::string_view kLayerListFault = "'; expected list of layer numbers.";

// The numbers of a list's tokens that name no layer (above 1023), without leading zeros,
// each once, in list order.
std::vector<std::string> NumbersBeyondLayers(std::string_view list) {
  // Tokens are split as ReadLayerList splits them, so the numbers found here are exactly those
  // that ReadLayerList skips.
  std::vector<std::string> numbers;
  while (true) {
    const size_t comma = list.find(',');
    const std::string_view token = list.substr(0, comma);
    int layer = 0;
    if (ReadLayerToken(token, &layer) == TokenKind::kOtherNumber) {
      // Leading zeros are dropped for the message, so "01500" is reported as "1500". The min keeps
      // the start at or below the token's size, because substr would throw if given npos.
      std::string number(token.substr(std::min(token.find_first_not_of('0'), token.size())));
      // Keeps each number once: "1500,01500" yields only "1500".
      if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) {
        numbers.push_back(std::move(number));
      }
    }
    if (comma == std::string_view::npos) return numbers;
    list.remove_prefix(comma + 1);
  }
}

// For each number, the first structure of the GDS file that has an element on that
// layer; "" where none has one (or the file cannot be read).
std::vector<std::string> StructuresOnLayers(const std::string& path,
                                            const std::vector<std::string>& numbers) {
  // Returned unchanged (all "") when nothing can be searched or the file cannot be opened.
  std::vector<std::string> structures(numbers.size());
  std::vector<int32_t> layers(numbers.size(), -1);  // -1: no GDSII layer is that number
  size_t wanted = 0;
  for (size_t i = 0; i < numbers.size(); ++i) {
    // Only numbers that a 16-bit LAYER record can hold are searched. The size test runs first so
    // that stol never sees a digit string too long for long, which would make it throw.
    if (numbers[i].size() <= 5 && std::stol(numbers[i]) <= INT16_MAX) {
      layers[i] = static_cast<int32_t>(std::stol(numbers[i]));
      ++wanted;
    }
  }
  GdsRecordReader reader;
  // With nothing to look for, the file is never opened.
  if (wanted == 0 || !reader.Open(path)) return structures;
  std::string structure;
  GdsRecord record;
  // Reading stops once every wanted layer has been found, or at the first status other than
  // kRecord, whether that is the end of the file or a read error.
  while (wanted > 0 && reader.Next(&record) == GdsReadStatus::kRecord) {
    // Remembers the name of the latest structure begun, so that each LAYER record is credited to
    // the structure that encloses it.
    if (record.type == kGdsStrName) structure = record.Text();
    if (record.type != kGdsLayer) continue;
    const std::optional<int32_t> layer = record.Int16(0);
    // A LAYER record whose first value cannot be read is passed over.
    for (size_t i = 0; layer && i < layers.size(); ++i) {
      if (layers[i] != *layer) continue;
      structures[i] = structure;
      // Marking the entry as found keeps the first structure: a later LAYER record with the same
      // number no longer matches it.
      layers[i] = -1;
      --wanted;
    }
  }
  return structures;
}

// ---- Positional arguments ----

int TakeInputFile(const std::string& word, EngineOptions& options) {
  // The test accepts any path that stat can reach.
  if (!HasStatus(word)) {
    return ShowEngineFailure("The specified file '" + word +
                             "' is not a file: " + std::strerror(errno) + ".");
  }
  options.input_path = word;
  return 0;
}

int TakeFeatureSize(const std::string& word, EngineOptions& options) {
  // LeadingReal ignores text after the number, so "0.5mil" gives 0.5. Only a word with no leading
  // number, zero, infinity or NaN is refused.
  std::optional<double> size = LeadingReal(word);
  if (!size || *size == 0 || !std::isfinite(*size)) {
    return RefuseCommandLine("Found '" + word + "'; expected feature size.");
  }
  options.feature_size = *size;
  return 0;
}

int TakeLayerList(const std::string& word, EngineOptions& options) {
  // "=" adds no layers and leaves the include and exclude modes as they were; per the usage text,
  // the scan report then supplies the layers.
  if (word == "=") return 0;
  // The positional list names layers only: any other token refuses the list whole.
  std::vector<int> layers;
  // ReadLayerList skips numbers beyond the layers without failing, so the token count catches
  // them. For "1,2000,3" it returns 0 with {1,3}, two values for three tokens, and the list is
  // refused; "1,,3" fails inside ReadLayerList because of its empty token.
  if (ReadLayerList(word, &layers) != 0 || layers.size() != CountLayerTokens(word)) {
    // A number beyond the layer sets is named with the structure that holds it.
    std::string text = "Found '" + word + std::string(kLayerListFault);
    // For "1,x" no number lies beyond the layers, so the message stops after its first line.
    const std::vector<std::string> numbers = NumbersBeyondLayers(word);
    const std::vector<std::string> structures = StructuresOnLayers(options.input_path, numbers);
    for (size_t i = 0; i < numbers.size(); ++i) {
      text += "\n" + LayerOutsideText(numbers[i], structures[i], options.input_path);
    }
    return ShowEngineFailure(text);
  }
  for (int layer : layers) options.requested.Add(layer);
  options.include_mode = true;
  options.exclude_mode = false;
  return 0;
}

// words[0] is the program. Positional words run up to the first word that starts with '-', so a
// negative feature size would end them. The order of kTakers matters, because TakeLayerList reads
// the input_path that TakeInputFile sets.
int ParsePositionals(const std::vector<std::string>& words, EngineOptions& options,
                     size_t* positional_end) {
  using Taker = int (*)(const std::string&, EngineOptions&);
  static constexpr std::array<Taker, 3> kTakers = {TakeInputFile, TakeFeatureSize, TakeLayerList};
  size_t taken = 0;
  // Returns on a fifth positional word, so the loop never counts past four.
  for (size_t i = 1; i < words.size() && !words[i].starts_with('-'); ++i, ++taken) {
    if (taken < kTakers.size()) {
      // A taker that fails has already shown its own message.
      if (kTakers[taken](words[i], options) != 0) return -1;
    } else if (taken == kTakers.size()) {
      options.top_name = words[i];
    } else {
      return RefuseCommandLine(std::string(kLaunchError) + "Too many arguments.");
    }
  }
  // Fewer than four positional words, the top structure included.
  if (taken <= kTakers.size()) {
    return RefuseCommandLine(std::string(kLaunchError) + "Not enough arguments.");
  }
  *positional_end = taken + 1;
  // This is the index of the first option word: for "tabreng a.gds 1 3 TOP -q", taken is 4 and
  // words[5] is "-q".
  return 0;
}

// ---- The option table ----

// What an entry made of a word: took it, passed it by (its value does not convert), found
// a number outside the entry's range, or refused it after showing the message (-1).
enum : int { kTaken = 0, kNotTaken = 1, kOutOfRange = 2 };

using OptionAction = int (*)(std::string_view value, std::string_view word, EngineOptions&);

// The case-sensitive kinds serve only "-on" and "-t0".."-t3"; every other entry ignores case.
enum class Match { kPrefixNoCase, kWholeNoCase, kPrefixCase, kWholeCase };

// One row of kOptionTable. The action receives the text after the name and the whole word, and
// returns kTaken, kNotTaken, kOutOfRange or -1.
struct OptionEntry {
  std::string_view name;
  Match match;
  OptionAction action;     // gets the text after the option's name
  std::string_view range;  // the values a numeric entry takes, as its refusal names them
};

// kWholeNoCase means equal apart from case: "-SCAN" matches "-scan", but "-scanx" does not.
bool Matches(const OptionEntry& entry, std::string_view word) {
  switch (entry.match) {
    case Match::kPrefixNoCase:
      return StartsWithNoCase(word, entry.name);
    case Match::kWholeNoCase:
      return word.size() == entry.name.size() && StartsWithNoCase(word, entry.name);
    case Match::kPrefixCase:
      return word.starts_with(entry.name);
    case Match::kWholeCase:
      return word == entry.name;
  }
  // Reached only by a Match value outside the four enumerators.
  return false;
}

// A value converts when the whole text is the number: "-s0.5x" is a typing fault, and
// "-scan" is no scale.
std::optional<double> WholeReal(std::string_view text) {
  // "-s0.5" hands "0.5" here and converts; "-s" hands "", which gives nullopt.
  bool whole = false;
  std::optional<double> value = ScanReal(text, &whole);
  return whole ? value : std::nullopt;
}

std::optional<long long> WholeInteger(std::string_view text) {
  bool whole = false;
  std::optional<long long> value = ScanInteger(text, &whole);
  return whole ? value : std::nullopt;
}

// A real set when `accept` holds, and refused when it does not (-s0 is a typing fault, not
// "no scale"); a value that does not convert changes nothing and leaves the word to the
// other entries.
template <bool (*accept)(double)>
int TakeReal(std::string_view value, double& setting) {
  std::optional<double> v = WholeReal(value);
  if (!v) return kNotTaken;
  if (!accept(*v)) return kOutOfRange;
  setting = *v;
  return kTaken;
}

// The range is tested in long long before narrowing, so the cast never truncates; "-v-1" is out of
// range rather than no number.
int TakeNonNegative(std::string_view value, int32_t& setting) {
  std::optional<long long> v = WholeInteger(value);
  if (!v) return kNotTaken;
  if (*v < 0 || *v > INT32_MAX) return kOutOfRange;
  setting = static_cast<int32_t>(*v);
  return kTaken;
}

// The bounds are strict. A "nan" value that strtod converts fails all three range tests, because
// every comparison with NaN is false; AnyReal refuses both NaN and infinity.
bool ScaleInRange(double v) { return v > 1e-6 && v < 1e6; }
bool SecondInRange(double v) { return std::fabs(v) < 1e20; }
bool ThirdInRange(double v) { return v >= 0.0999 && v < 45; }
bool AnyReal(double v) { return std::isfinite(v); }

// The option actions below ignore the word, except those that name it in their own refusal. A flag
// action returns 0 (kTaken) whatever follows its name, so a word that a prefix flag matches is
// always taken.
int OnScale(std::string_view value, std::string_view, EngineOptions& o) {
  return TakeReal<ScaleInRange>(value, o.pg_scale);
}
int OnSecond(std::string_view value, std::string_view, EngineOptions& o) {
  return TakeReal<SecondInRange>(value, o.pg_second);
}
int OnThird(std::string_view value, std::string_view, EngineOptions& o) {
  return TakeReal<ThirdInRange>(value, o.pg_third);
}
int OnV(std::string_view value, std::string_view, EngineOptions& o) {
  return TakeNonNegative(value, o.pg_v);
}
int OnO(std::string_view value, std::string_view, EngineOptions& o) {
  return TakeNonNegative(value, o.pg_o);
}
int OnM(std::string_view value, std::string_view, EngineOptions& o) {
  return TakeNonNegative(value, o.pg_m);
}
// "-dbgx" also matches the "-dbg" entry, which sets debug again; only this entry sets
// keep_temporaries.
int OnDbgx(std::string_view, std::string_view, EngineOptions& o) {
  o.debug = o.keep_temporaries = true;
  return 0;
}
int OnDebug(std::string_view, std::string_view, EngineOptions& o) {
  o.debug = true;
  return 0;
}
int OnMaxWarn(std::string_view value, std::string_view, EngineOptions& o) {
  return TakeNonNegative(value, o.max_warnings);
}
int OnMaxMix(std::string_view value, std::string_view, EngineOptions& o) {
  return TakeReal<AnyReal>(value, o.max_mix);
}
int OnMaxMeg(std::string_view value, std::string_view, EngineOptions& o) {
  return TakeReal<AnyReal>(value, o.max_meg);
}
int OnRelax(std::string_view, std::string_view, EngineOptions& o) {
  o.relax = true;
  return 0;
}
int OnDark(std::string_view, std::string_view, EngineOptions& o) {
  o.dark = true;
  return 0;
}
int OnReentrant(std::string_view, std::string_view, EngineOptions& o) {
  o.reentrant = true;
  return 0;
}
int OnNoPost(std::string_view, std::string_view, EngineOptions& o) {
  o.no_post = true;
  return 0;
}
int OnPolygonMode(std::string_view, std::string_view, EngineOptions& o) {
  o.polygon_mode = true;
  return 0;
}
int OnScan(std::string_view, std::string_view, EngineOptions& o) {
  o.scan_mode = true;
  return 0;
}
// Any word beginning with "-polycnt" but not continuing with ':' selects the counting pass,
// including "-polycntx". "-polycnt:" with nothing after it is kNotTaken and is refused as no
// number.
int OnPolyCount(std::string_view value, std::string_view, EngineOptions& o) {
  if (!value.starts_with(':')) {
    o.counting_pass = true;
    return 0;
  }
  std::optional<long long> count = WholeInteger(value.substr(1));
  if (!count) return kNotTaken;
  // A negative count would make the percentage meaningless.
  if (*count < 0 || *count > INT32_MAX) return kOutOfRange;
  // Whichever "-polycnt" word comes last decides the pass, because later words overwrite earlier
  // settings.
  o.counting_pass = false;
  o.expected_count = *count;
  return kTaken;
}
int OnQuiet(std::string_view, std::string_view, EngineOptions& o) {
  o.list_selection = false;
  return 0;
}
int OnUnfold(std::string_view, std::string_view, EngineOptions& o) {
  o.unfold = true;
  return 0;
}
int OnPrune(std::string_view, std::string_view, EngineOptions& o) {
  o.prune = true;
  return 0;
}
int OnAll(std::string_view, std::string_view, EngineOptions& o) {
  o.all_structures = true;
  return 0;
}
// Both sets are cleared first, so the last -i or -x wins, and it replaces the positional layer
// list, because the options run after ParsePositionals.
int OnInclude(std::string_view value, std::string_view word, EngineOptions& o) {
  o.requested.Clear();
  o.excluded.Clear();
  // A layer list such as "-i1,5000" is not refused here: layer 1 is added, the number beyond the
  // layers is dropped, and the count 2 is returned. Only a token that is no number, such as
  // "-i1,x", fails.
  if (AddLayerList(value, o.requested) < 0) {
    return ShowEngineFailure("Found '" + std::string(word) + std::string(kLayerListFault));
  }
  o.include_mode = true;
  o.exclude_mode = false;
  return 0;
}
int OnExclude(std::string_view value, std::string_view word, EngineOptions& o) {
  o.requested.Clear();
  o.excluded.Clear();
  if (AddLayerList(value, o.excluded) < 0) {
    return ShowEngineFailure("Found '" + std::string(word) + std::string(kLayerListFault));
  }
  o.exclude_mode = true;
  o.include_mode = false;
  return 0;
}
int OnMaxStructures(std::string_view value, std::string_view, EngineOptions& o) {
  std::optional<long long> v = WholeInteger(value);
  if (!v) return kNotTaken;
  if (*v < 64 || *v > 32767) return kOutOfRange;
  o.max_structures = static_cast<int32_t>(*v);
  return kTaken;
}
// The file is only looked up here, not read.
int OnSettingsFile(std::string_view value, std::string_view, EngineOptions& o) {
  const std::string name(value);
  if (!HasStatus(name)) {
    return ShowEngineFailure("Unable to find config file '" + name + "'.");
  }
  o.settings_file = name;
  return 0;
}
// LeadingInteger ignores trailing text, so "-on1x,2y" gives 1 and 2. "-on5", with no comma, and
// "-on,5", with an empty first part, are both refused.
int OnOutline(std::string_view value, std::string_view word, EngineOptions& o) {
  const size_t comma = value.find(',');
  std::optional<long long> a = LeadingInteger(value.substr(0, comma));
  std::optional<long long> b;
  if (comma != std::string_view::npos) b = LeadingInteger(value.substr(comma + 1));
  if (!a || !b || *a < INT32_MIN || *a > INT32_MAX || *b < INT32_MIN || *b > INT32_MAX) {
    return ShowEngineFailure("Outline argument error.  Found '" + std::string(word) + "'.");
  }
  o.outline_given = true;
  o.outline_a = static_cast<int32_t>(*a);
  o.outline_b = static_cast<int32_t>(*b);
  return 0;
}
// One instantiation per path mode, so each "-tN" entry has its own action.
template <int mode>
int OnPathMode(std::string_view, std::string_view, EngineOptions& o) {
  o.path_mode_override = mode;
  return 0;
}

// The range text of every TakeNonNegative entry and of -polycnt; RefuseWord places it after "must
// be".
constexpr std::string_view kCount = "a whole number from 0 to 2147483647";

// Entries run in this order on every word. Every name begins with '-', so positional words never
// match, and several entries can match one word: "-max:100" is first offered to "-m" as "ax:100",
// which is not taken. The count of 32 must equal the number of entries: any missing row would be
// value-initialized with an empty name and a null action, and with kPrefixNoCase that empty name
// would match every word.
constexpr std::array<OptionEntry, 32> kOptionTable = {{
    {"-s", Match::kPrefixNoCase, OnScale, "above 1e-6 and below 1e6"},
    {"-c", Match::kPrefixNoCase, OnSecond, "below 1e20 in size"},
    {"-a", Match::kPrefixNoCase, OnThird, "from 0.0999 to below 45"},
    {"-v", Match::kPrefixNoCase, OnV, kCount},
    {"-o", Match::kPrefixNoCase, OnO, kCount},
    {"-m", Match::kPrefixNoCase, OnM, kCount},
    {"-dbgx", Match::kPrefixNoCase, OnDbgx, ""},
    {"-dbg", Match::kPrefixNoCase, OnDebug, ""},
    {"-debug", Match::kPrefixNoCase, OnDebug, ""},
    {"-maxwarn:", Match::kPrefixNoCase, OnMaxWarn, kCount},
    {"-maxmix:", Match::kPrefixNoCase, OnMaxMix, "a finite number"},
    {"-maxmeg:", Match::kPrefixNoCase, OnMaxMeg, "a finite number"},
    {"-relax", Match::kPrefixNoCase, OnRelax, ""},
    {"-dark", Match::kPrefixNoCase, OnDark, ""},
    {"-reentrant", Match::kPrefixNoCase, OnReentrant, ""},
    {"-opost", Match::kPrefixNoCase, OnNoPost, ""},
    {"-pg", Match::kPrefixNoCase, OnPolygonMode, ""},
    {"-scan", Match::kWholeNoCase, OnScan, ""},
    {"-polycnt", Match::kPrefixNoCase, OnPolyCount, kCount},
    {"-q", Match::kPrefixNoCase, OnQuiet, ""},
    {"-unfold", Match::kPrefixNoCase, OnUnfold, ""},
    {"-prune", Match::kPrefixNoCase, OnPrune, ""},
    {"-all", Match::kPrefixNoCase, OnAll, ""},
    {"-i", Match::kPrefixNoCase, OnInclude, ""},
    {"-x", Match::kPrefixNoCase, OnExclude, ""},
    {"-max:", Match::kPrefixNoCase, OnMaxStructures, "from 64 to 32767"},
    {"-cfg:", Match::kPrefixNoCase, OnSettingsFile, ""},
    {"-on", Match::kPrefixCase, OnOutline, ""},
    {"-t0", Match::kWholeCase, OnPathMode<0>, ""},
    {"-t1", Match::kWholeCase, OnPathMode<1>, ""},
    {"-t2", Match::kWholeCase, OnPathMode<2>, ""},
    {"-t3", Match::kWholeCase, OnPathMode<3>, ""},
}};

// Why a word is refused: no entry takes it, or the value after the longest numeric entry
// that matched it is no number, or a number outside that entry's range.
int RefuseWord(const std::string& word, const OptionEntry* numeric, bool out_of_range) {
  // Reached when "-stderr" is the last word, so it has no file. "-stderr" also matches the "-s"
  // entry, where "tderr" is not a number.
  if (word == kStderrOption) {
    return RefuseCommandLine("Found '" + word + "' without the file for the log.");
  }
  // No entry with a numeric value matched: "-zz" is an unknown option.
  if (numeric == nullptr) return RefuseCommandLine("Unknown option '" + word + "'.");
  const std::string found = "Found '" + word + "'; the value after '" +
                            std::string(numeric->name) + "' ";
  // "numeric" only ever points at an entry whose action can return kNotTaken or kOutOfRange, and
  // each such entry has a range text. Example: "-max:10" yields "the value after '-max:' must be
  // from 64 to 32767."
  if (out_of_range) return RefuseCommandLine(found + "must be " + std::string(numeric->range) + ".");
  return RefuseCommandLine(found + "is not a number.");
}

// Every word is tested against every entry, in the table's order. A word after the
// positional arguments that no entry takes (nor "-stderr" with its file) is refused, so
// that a typing fault never runs a job with a setting other than the one meant; so is a
// value outside its entry's range, which would otherwise leave the setting as it was.
int ApplyOptions(const std::vector<std::string>& words, size_t positional_end,
                 EngineOptions& options) {
  // The loop starts at the program's own word; words before positional_end match no entry and
  // start out as taken, so they are never refused.
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    bool taken = i < positional_end;
    const OptionEntry* numeric = nullptr;
    bool out_of_range = false;
    for (const OptionEntry& entry : kOptionTable) {
      if (!Matches(entry, word)) continue;
      const int result =
          entry.action(std::string_view(word).substr(entry.name.size()), word, options);
      // An action that showed its own message ends the parse at once, and later words are not
      // applied.
      if (result < 0) return -1;
      if (result == kTaken) taken = true;
      // A number out of range is named before a value that is no number; of either, the
      // message names the longest such entry: "-max:" rather than "-m".
      if (result == kOutOfRange && (!out_of_range || entry.name.size() > numeric->name.size())) {
        numeric = &entry;
        out_of_range = true;
      } else if (result == kNotTaken && !out_of_range &&
                 (numeric == nullptr || entry.name.size() > numeric->name.size())) {
        numeric = &entry;
      }
    }
    // The file word after "-stderr" is skipped without testing, even when it starts with '-'.
    if (word == kStderrOption && i + 1 < words.size()) {
      ++i;  // its file
      continue;
    }
    // The numeric results matter only when no entry took the word: for "-max:100", "-m" is not
    // taken but "-max:" is.
    if (!taken) return RefuseWord(word, numeric, out_of_range);
  }
  return 0;
}

}  // namespace

std::string EngineUsage() {
  // substr(1) drops the raw string's first newline, which follows its opening delimiter.
  return std::string(kUsageLine) + "\n" + std::string(kUsageText.substr(1));
}

std::vector<std::string> EngineOptionNames() {
  std::vector<std::string> names;
  // The names follow the table order, with "-stderr" added last.
  for (const OptionEntry& entry : kOptionTable) names.emplace_back(entry.name);
  names.emplace_back(kStderrOption);
  return names;
}

// Always returns -1, so a caller can return its result as a refusal.
int ShowEngineFailure(const std::string& text) {
  ShowMessage(text, "", MessageIcon::kWarning);
  return -1;
}

// Text after the number is ignored, so the caller cannot tell "5" from "5x".
std::optional<double> LeadingReal(std::string_view text) {
  bool whole = false;
  return ScanReal(text, &whole);
}

std::optional<long long> LeadingInteger(std::string_view text) {
  bool whole = false;
  return ScanInteger(text, &whole);
}

std::string LayerOutsideText(std::string_view layer, std::string_view structure,
                             std::string_view input) {
  // An empty structure name, whether not found or the file unreadable, gives the short form
  // without the file.
  if (structure.empty()) return "Layer " + std::string(layer) + " is outside 0..1023.";
  return "Layer " + std::string(layer) + " in structure " + std::string(structure) +
         " of the GDS file '" + std::string(input) + "' is outside 0..1023.";
}

size_t CountLayerTokens(std::string_view list) {
  // Commas plus one, so "" counts one token and "1,,2" counts three.
  return static_cast<size_t>(std::count(list.begin(), list.end(), ',')) + 1;
}

int ReadLayerList(std::string_view list, std::vector<int>* layers) {
  // The output is cleared first, so on -1 it is empty.
  layers->clear();
  while (true) {
    const size_t comma = list.find(',');
    int layer = 0;
    switch (ReadLayerToken(list.substr(0, comma), &layer)) {
      case TokenKind::kLayer:
        layers->push_back(layer);
        break;
      // A number beyond the layers is skipped without failing; callers compare the result with
      // CountLayerTokens when they must refuse it.
      case TokenKind::kOtherNumber:
        break;
      case TokenKind::kNotANumber:
        // A token that is no number, the empty one included, refuses the whole list: "" and "1,,2"
        // both give -1.
        layers->clear();
        return -1;
    }
    if (comma == std::string_view::npos) return 0;
    list.remove_prefix(comma + 1);
  }
}

int AddLayerList(std::string_view list, LayerSet& set) {
  std::vector<int> layers;
  // On failure nothing has been added, because ReadLayerList fails before any call to Add.
  if (ReadLayerList(list, &layers) != 0) return -1;
  for (int layer : layers) set.Add(layer);
  // The result counts tokens, skipped numbers included, not the layers that were added.
  return static_cast<int>(CountLayerTokens(list));
}

std::optional<std::string> FindStderrRedirect(const std::vector<std::string>& words) {
  // The first "-stderr" that has a following word counts; a "-stderr" that is the last word gives
  // nullopt.
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == kStderrOption) return words[i + 1];
  }
  return std::nullopt;
}

int ParseCommandLine(const std::vector<std::string>& words, EngineOptions& options) {
  // The count includes words[0] and runs before anything is parsed, so a command line that is too
  // long shows no other refusal.
  if (words.size() > kMaxCommandWords) {
    return RefuseCommandLine(std::string(kLaunchError) + "Too many arguments: the command line " +
                             "holds " + std::to_string(words.size()) + " words, and at most " +
                             std::to_string(kMaxCommandWords) +
                             " are taken, the program's own included.");
  }
  VersionString(&options.version);
  size_t positional_end = 0;
  if (ParsePositionals(words, options, &positional_end) != 0) return -1;
  // The redirect is recorded before the option table runs, so it is set even when a later word is
  // refused; a positional failure returns before it is set.
  if (std::optional<std::string> file = FindStderrRedirect(words)) {
    options.log_to_stderr = true;
    options.stderr_file = *file;
  }
  return ApplyOptions(words, positional_end, options);
}

}  // namespace kavrinth
