// Parsing the engine's command line and making the working copy of its job.
#include "pg2gds/engine_command_line.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "pg2gds/engine_main.h"
#include "platform/files.h"
#include "support/buf_file.h"
#include "support/paths.h"

namespace kavrinth {

namespace {

// Longest -top value taken. A longer one is refused whole rather than cut (see ApplyValueOption).
constexpr size_t kMaxTopName = 32;

// Shared by every option handler. index is the cursor into args, and a handler that uses the
// following word either advances it itself (-top, -scale) or records the word's position in
// job_word (-f).
struct ParseState {
  EngineRun& run;
  const std::vector<std::string>& args;
  size_t index = 0;
  std::vector<std::string> job_lines;  // plain words, written to the job copy at the end
  size_t job_word = 0;                 // the word -f named the job by, when it did
  std::string fault;                   // the first word refused, and why

  // True once -f or '@' has set run.job_file.
  bool job_named() const { return !run.job_file.empty(); }
  // Plain words count too, so the job can be given by '@', by -f or by plain words, but only one
  // of these.
  bool job_taken() const { return job_named() || !job_lines.empty(); }
  // Looks one word ahead without moving; null when the current word is the last one.
  const std::string* next() const { return index + 1 < args.size() ? &args[index + 1] : nullptr; }
  // Only the first refusal is kept. Parsing goes on after it, but later refusals leave fault
  // unchanged.
  void Refuse(std::string_view arg, std::string_view why) {
    if (fault.empty()) fault = "Found '" + std::string(arg) + "'; " + std::string(why);
  }
};

// ASCII-only comparison: adding 32 maps 'A'..'Z' onto 'a'..'z' and leaves every other byte as it
// is.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A real at the start of the text (blanks skipped); nothing when it starts no number or
// is not finite.
std::optional<double> LeadingReal(const char* text, const char** end) {
  // strtod skips leading blanks and leaves stop at text when no number starts there.
  char* stop = nullptr;
  const double value = std::strtod(text, &stop);
  // Rejects overflow to infinity as well as "inf" and "nan". end is written only on success.
  if (stop == text || !std::isfinite(value)) return std::nullopt;
  if (end) *end = stop;
  return value;
}

// "-limit:x1,y1,x2,y2": four reals, and nothing after them.
void SetLimit(ParseState& state, std::string_view arg) {
  // Drops the seven characters of "-limit:" in whatever case they were given.
  const std::string values(arg.substr(7));
  std::array<double, 4> box{};
  const char* text = values.c_str();
  for (size_t i = 0; i < box.size(); ++i) {
    std::optional<double> value;
    // The first value is read directly, and each later one only after a comma. For
    // "-limit:0,0,10,5" the box is {0, 0, 10, 5}; "0;0,10,5" is refused at the second value.
    if (i == 0 || *text++ == ',') value = LeadingReal(text, &text);
    if (!value) return state.Refuse(arg, "expected four numbers x1,y1,x2,y2 after -limit:.");
    box[i] = *value;
  }
  // Text left after the fourth number is refused, as in "-limit:0,0,10,5x".
  if (*text != '\0') return state.Refuse(arg, "expected four numbers x1,y1,x2,y2 after -limit:.");
  state.run.extents = {box[0], box[1], box[2], box[3]};
  // The given box replaces the extents the flashes would otherwise build up.
  state.run.accumulate_extents = false;
}

void SetOutput(ParseState& state, std::string_view arg) {
  // Drops "-o:" or "-O:". A repeated -o: replaces the earlier name.
  std::string output(arg.substr(3));
  if (output.empty()) return state.Refuse(arg, "the output file's name is missing.");
  ForwardToBackslash(output);
  state.run.output_path = output;
}

void SetFlashAsPath(ParseState& state, std::string_view) { state.run.flash_as_path = true; }
void LeaveTableOut(ParseState& state, std::string_view) { state.run.layer_table_in_log = false; }
// Handler for -s, which changes nothing.
void Accept(ParseState&, std::string_view) {}

void SetUnit(ParseState& state, std::string_view arg) {
  // Only a four-character word such as "-u:M" gives a letter. "-u:Mx" or "-u:" give '\0' and are
  // refused, while lower-case e and m are accepted along with the letters the message names.
  const char letter = arg.size() == 4 ? arg[3] : '\0';
  if (std::string_view("xEeMm").find(letter) == std::string_view::npos || letter == '\0') {
    return state.Refuse(arg, "the unit is -u:E (mils), -u:M (microns) or -u:x (each file's own).");
  }
  SelectUnitLetter(state.run, letter);
}

// "-f": the next argument names the job, which then opens no log.
void JobFileFollows(ParseState& state, std::string_view arg) {
  // Refused when -f is the last word.
  if (state.next() == nullptr) return state.Refuse(arg, "the job file's name must follow it.");
  // Covers a job given earlier by '@' or by plain words.
  if (state.job_taken()) return state.Refuse(arg, "the job is given once.");
  state.run.job_file = *state.next();
  // The index is not moved here; the main loop skips the word at job_word instead.
  state.job_word = state.index + 1;
}

void SetMachine(ParseState& state, std::string_view arg) {
  // Reached only from the -3000 and -3600 rows, so any word other than "-3000" means the 3600.
  state.run.pg_format = arg == "-3000" ? kPgFormatMann3000 : kPgFormatMann3600;
}

// kExact matches the whole word, kPrefix its start in the given case, and kPrefixNoCase its start
// in any case.
enum class Spelling { kExact, kPrefix, kPrefixNoCase };

struct OptionRow {
  std::string_view name;
  Spelling spelling;
  bool mann_only;  // -3000 and -3600 choose the Mann machine: corvaxen's own
  // Null for -top and -scale, which ApplyValueOption handles before the table is searched. They
  // stay listed so that EngineOptionNames reports them.
  void (*apply)(ParseState&, std::string_view);
};

// Every option the engines take, as it is spelled; any other word that begins with '-' is
// refused.
constexpr std::array<OptionRow, 14> kOptions = {{
    {"-o:", Spelling::kPrefix, false, SetOutput},
    {"-O:", Spelling::kPrefix, false, SetOutput},
    {"-u:", Spelling::kPrefix, false, SetUnit},
    {"-U:", Spelling::kPrefix, false, SetUnit},
    {"-p", Spelling::kExact, false, SetFlashAsPath},
    {"-P", Spelling::kExact, false, SetFlashAsPath},
    {"-S", Spelling::kExact, false, LeaveTableOut},
    {"-s", Spelling::kExact, false, Accept},
    {"-f", Spelling::kExact, false, JobFileFollows},
    {"-limit:", Spelling::kPrefixNoCase, false, SetLimit},
    {"-3000", Spelling::kExact, true, SetMachine},
    {"-3600", Spelling::kExact, true, SetMachine},
    {"-top", Spelling::kExact, false, nullptr},
    {"-scale", Spelling::kExact, false, nullptr},
}};

bool Spelled(const OptionRow& row, std::string_view arg) {
  switch (row.spelling) {
    case Spelling::kExact:
      return arg == row.name;
    case Spelling::kPrefix:
      return arg.starts_with(row.name);
    case Spelling::kPrefixNoCase:
      return arg.size() >= row.name.size() &&
             EqualsNoCase(arg.substr(0, row.name.size()), row.name);
  }
  // Reached only for a value outside the enum.
  return false;
}

// "-top" and "-scale" (any case) take the next argument: true when the argument was one
// of them.
bool ApplyValueOption(ParseState& state, std::string_view arg) {
  // Both names are matched as whole words in any case, so "-TOP" counts but "-topx" does not.
  const bool top = EqualsNoCase(arg, "-top");
  if (!top && !EqualsNoCase(arg, "-scale")) return false;
  const std::string* value = state.next();
  if (value == nullptr) {
    state.Refuse(arg,
                 top ? "the top structure's name must follow it." : "the scale must follow it.");
    return true;
  }
  // The value is consumed even when refused, so a long name is not also taken as a job word.
  if (top && value->size() > kMaxTopName) {
    // Cut, the name would not be the one the user will look for in the library.
    state.Refuse(std::string(arg) + " " + *value,
                 "the structure's name has " + std::to_string(value->size()) +
                     " characters, and at most " + std::to_string(kMaxTopName) + " are taken.");
  } else if (top) {
    state.run.top_name = *value;
  } else {
    const char* end = nullptr;
    std::optional<double> scale = LeadingReal(value->c_str(), &end);
    // The whole value must be a number above zero: "0.5" sets 0.5, while "2x", "0" and "-1" are
    // refused.
    if (!scale || *end != '\0' || *scale <= 0) {
      state.Refuse(std::string(arg) + " " + *value, "the scale must be a number above 0.");
    } else {
      state.run.scale = *scale;
    }
  }
  // Skips the value word; the missing-value case returned above with nothing to skip.
  ++state.index;
  return true;
}

// Value options are tried first, then the table rows in order, and the first row whose spelling
// matches wins. A word matching nothing is refused with the program's name.
void ApplyOption(ParseState& state, std::string_view arg) {
  if (ApplyValueOption(state, arg)) return;
  for (const OptionRow& row : kOptions) {
    if (row.apply == nullptr || !Spelled(row, arg)) continue;
    // Rows for the Mann machine are refused in builds whose traits lack machine options.
    if (row.mann_only && !state.run.traits->machine_options) {
      return state.Refuse(arg, "it chooses the Mann machine, which corvaxen reads.");
    }
    return row.apply(state, arg);
  }
  state.Refuse(arg, "it is no option of " + std::string(state.run.traits->program) + ".");
}

// The log of a job named by "@": the job's name with ".log", in the current directory,
// replacing an older log, but never the job itself.
void OpenLog(EngineRun& run) {
  // The log is named after the job's file name alone, without its directory.
  const std::string job = NativePath(run.job_file);
  std::string name;
  SplitPath(job, nullptr, &name);
  // With no file name there is no log, and nothing is refused.
  if (name.empty()) return;
  const std::string log_path = ReplaceExtension(name, ".log");
  // Skips the log when its path would resolve to the job file itself.
  if (SameExistingFile(log_path, ResolveExistingPath(job))) return;
  auto log = std::make_unique<ReplacingFile>();
  // Buffered: the log is written in many small pieces.
  if (log->Open(log_path) && log->stream() != nullptr) {
    run.log = std::move(log);
    run.log_path = log_path;
  }
}

// A plain word becomes a line of the job copy; a failed append is skipped.
void AppendJobLine(EngineRun& run, std::string_view word) {
  // The first plain word picks the temporary name, and every later word retries when none could be
  // made. An empty path later makes ParseEngineCommandLine return 1.
  if (run.job_copy_path.empty()) {
    run.job_copy_path = MakeTempFileName();
    run.job_copy_is_temporary = true;
    if (run.job_copy_path.empty()) return;
  }
  // Opened for appending and closed again for each word, so the lines keep the order of the words.
  std::FILE* file = std::fopen(run.job_copy_path.c_str(), "ab");
  if (file == nullptr) return;
  // Each word ends with CRLF, written unchanged because the file is opened in binary mode.
  const std::string line = std::string(word) + "\r\n";
  std::fwrite(line.data(), 1, line.size(), file);
  std::fclose(file);
}

// True only when both files open, the copy succeeds and the target closes cleanly; the source's
// close result is ignored.
bool CopyFileOnto(const std::string& source, const std::string& target) {
  std::unique_ptr<BufFile> in = BufFileOpen(source.c_str(), "rb");
  if (!in) return false;
  std::unique_ptr<BufFile> out = BufFileOpen(target.c_str(), "wb");
  if (!out) return false;
  const bool copied = BufFileCopy(out.get(), in.get()) == 0;
  const bool closed = BufFileClose(std::move(out)) == 0;
  BufFileClose(std::move(in));
  return copied && closed;
}

// The job is read from a fresh temporary copy in the current directory. When no
// temporary can be made there, the job is read where it is (and never removed).
void MakeJobCopy(EngineRun& run) {
  const std::string source = ResolveExistingPath(NativePath(run.job_file));
  const std::string copy = MakeTempFileName();
  if (copy.empty()) {
    // Falling back to the job itself with job_copy_is_temporary false keeps RemoveJobCopy from
    // deleting the user's file.
    run.job_copy_path = source;
    run.job_copy_is_temporary = false;
    return;
  }
  run.job_copy_path = copy;
  run.job_copy_is_temporary = true;
  // The temporary stays ours until it is removed, so that no other program's file can
  // take its name; without a complete copy there is no job to read.
  run.job_copy_failed = !CopyFileOnto(source, copy);
}

// Clears what a command line sets, so a run can be parsed again. pg_format, scale, flash_as_path
// and layer_table_in_log are not touched here and keep the run's earlier values.
void ResetCommandLineState(EngineRun& run) {
  run.job_file.clear();
  run.job_by_at = false;
  run.command_line_fault.clear();
  run.job_copy_path.clear();
  run.job_copy_failed = false;
  run.output_path.clear();
  run.units = UnitSettings{};
  // A build with a start letter has a default unit, which makes -u: optional (the usage shows it
  // in brackets).
  if (run.traits->start_letter != 0) SelectUnitLetter(run, run.traits->start_letter);
  run.top_name = "_PG_DATA";
  run.accumulate_extents = true;
}

}  // namespace

// Returns 2 when a word was refused (the text is left in command_line_fault), 1 when the job copy,
// the output or the unit is missing, and 0 when the run is ready. Parsing begins at args[1].
int ParseEngineCommandLine(EngineRun& run, const std::vector<std::string>& args) {
  ResetCommandLineState(run);
  ParseState state{run, args};
  for (state.index = 1; state.index < args.size(); ++state.index) {
    const std::string& arg = args[state.index];
    if (!arg.empty() && arg[0] == '-') {
      ApplyOption(state, arg);
    } else if (!arg.empty() && arg[0] == '@') {
      if (arg.size() == 1) {
        state.Refuse(arg, "the job file's name must follow the '@'.");
      } else if (state.job_taken()) {
        state.Refuse(arg, "the job is given once.");
      } else {
        run.job_file = arg.substr(1);
        run.job_by_at = true;
      }
    } else if (state.index == state.job_word && state.job_word != 0) {
      continue;  // the job -f named
    } else if (state.job_named()) {
      state.Refuse(arg, "the job is named already; the output is given as -o:<file>.");
    } else {
      state.job_lines.push_back(arg);
    }
  }
  // Nothing is written before the whole command line was taken.
  if (!state.fault.empty()) {
    run.command_line_fault = state.fault;
    // The job is cleared so that a caller sees no job after a refusal.
    run.job_file.clear();
    return 2;
  }
  // Only a job given by '@' opens a log; one given by -f does not.
  if (run.job_by_at) OpenLog(run);
  for (const std::string& line : state.job_lines) AppendJobLine(run, line);
  if (state.job_named()) MakeJobCopy(run);
  // job_copy_failed is not tested here and is left for the caller to act on.
  if (run.job_copy_path.empty() || run.output_path.empty() || run.units.letter == 0) return 1;
  std::string extension;
  SplitExtension(run.output_path, nullptr, &extension);
  // A name without an extension gets ".gds": "out" becomes "out.gds".
  if (extension.empty()) run.output_path = ReplaceExtension(run.output_path, ".gds");
  // Done after all the words, so -u: and -3600 may come in either order.
  if (run.pg_format == kPgFormatMann3600 && run.units.unit_code == kUnitMetricMann3000) {
    run.units.unit_code = kUnitMetricMann3600;
  }
  return 0;
}

std::vector<std::string> EngineOptionNames(EngineBuild build) {
  // "@" comes first, then the table's names in table order. That is 13 names in builds without
  // machine options and 15 in builds with them.
  std::vector<std::string> names = {"@"};
  for (const OptionRow& row : kOptions) {
    if (!row.mann_only || TraitsOf(build).machine_options) names.emplace_back(row.name);
  }
  return names;
}

std::string EngineUsage(EngineBuild build) {
  const EngineBuildTraits& traits = TraitsOf(build);
  const std::string program(traits.program);
  const bool mann = traits.machine_options;
  // -u: is shown in brackets when the build has a start letter, since a unit is chosen already.
  std::string usage = "usage: " + program + " @<job file> -o:<output.gds> " +
                      (traits.start_letter == 0 ? "-u:<E|M|x>" : "[-u:<E|M|x>]") +
                      (mann ? " [-3000|-3600]" : "") +
                      "\n         [-scale <factor>] [-top <structure>] [-p] [-S] "
                      "[-limit:x1,y1,x2,y2]\n";
  usage += std::string("Converts the ") + (mann ? "Mann 3000 and Mann 3600" : "Electromask") +
           " PG files a job lists into one GDSII library\nof one structure, each file onto "
           "its layer (layer N, datatype N).\n\n";
  usage +=
      "  @<job file>         the job: an INI file whose [General] layers= names its sections,\n"
      "                      each with layer=<number>,<PG file> (Corvane writes it); the log\n"
      "                      <job>.log is written in the current directory\n"
      "  -f <job file>       the job, without a log\n"
      "  -o:<output.gds>, -O:<output.gds>\n"
      "                      the GDSII file to write (\".gds\" is added to a name without one)\n";
  // Mann builds describe x as each file's own unit; other builds describe x as microns with a
  // finer raw unit.
  usage +=
      mann ? "  -u:<E|M|x>, -U:<E|M|x>\n"
             "                      the unit of the PG files and the library: E mils, M microns,\n"
             "                      x (the default) each file's own (the unit its first\n"
             "                      comment names); a file of another unit is left out\n"
           : "  -u:<E|M|x>, -U:<E|M|x>\n"
             "                      the unit of the PG files and the library: E mils (a raw\n"
             "                      unit of 1/100 mil), M microns (1/10 micron), x microns\n"
             "                      with a raw unit of 1/1000 micron\n";
  if (mann) {
    usage +=
        "  -3000, -3600        the Mann machine the files were written for (default -3000,\n"
        "                      whose files may also name it)\n";
  }
  usage +=
      "  -scale <factor>     multiplies every coordinate the files hold (a number above 0;\n"
      "                      default 1): give the inverse of the scale the PG files were\n"
      "                      written at\n"
      "  -top <structure>    the name of the one structure (default _PG_DATA; 32 characters)\n"
      "  -p, -P              write every flash as a two-point path of its width, not as a\n"
      "                      boundary\n"
      "  -S                  leave the table of files and layers out of the log\n"
      "  -s                  taken; changes nothing\n"
      "  -limit:x1,y1,x2,y2  the extents box, instead of the one the flashes make (no\n"
      "                      written value depends on it)\n"
      "-o:, -u: and -3000/-3600 are spelled as shown; -top, -scale and -limit: take any case.\n"
      "Result: the number of warnings (named in the log), -1 after a failure.";
  return usage;
}

void RemoveJobCopy(EngineRun& run) {
  // Only a temporary copy is deleted, so a job read in place is never removed.
  if (run.job_copy_is_temporary && !run.job_copy_path.empty()) {
    std::remove(run.job_copy_path.c_str());
  }
  // Cleared in either case, so a second call does nothing.
  run.job_copy_path.clear();
}

}  // namespace kavrinth
