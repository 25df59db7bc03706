// Parsing the viewer's command line into a request record.
#include "viewer/app/command_line.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "support/paths.h"

namespace kavrinth {
namespace {

// An empty prefix always matches, and a prefix longer than the text never does, because substr
// stops at the text's end.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Only a leading '/' makes a path absolute; an empty path is relative.
bool IsAbsolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// The name taken from the base directory, unless it is absolute already.
std::string FromBase(std::string_view base_directory, std::string_view name) {
  // With no base directory, a relative name is returned as typed.
  if (IsAbsolute(name) || base_directory.empty()) return std::string(name);
  return MakePath(base_directory, name);
}

std::string UpperCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

void ReadFileWord(const std::string& word, std::string_view base_directory, bool keep_relative,
                  CommandLineRequest* request) {
  std::string directory;
  std::string name;
  SplitPath(word, &directory, &name);
  std::string extension;
  SplitExtension(name, nullptr, &extension);
  // The extension is upper-cased before the comparison, so ".job", ".JOB" and ".Job" all name a
  // job.
  if (UpperCase(extension) == ".JOB") {
    request->job_path = FromBase(base_directory, word);
    return;
  }
  // A data file's job takes the data file's name with ".job" in base_directory; the data file's
  // own directory part is not used for the job.
  request->job_path = MakePath(base_directory, ReplaceExtension(name, ".job"));
  // With keep_relative set, a relative word is stored exactly as typed; an absolute word, or any
  // word when keep_relative is unset, goes through FromBase.
  request->data_file = keep_relative && !IsAbsolute(word) ? word : FromBase(base_directory, word);
}

void ReadOption(const std::string& word, std::string_view base_directory,
                CommandLineRequest* request) {
  if (StartsWith(word, "-ram:")) {
    // The value starts after the five characters of "-ram:".
    const std::string value = word.substr(5);
    // A value that cannot be read leaves ram_given and ram_limit as they were. A later readable
    // -ram: overwrites an earlier one.
    if (const std::optional<int64_t> limit = ParseRamValue(value)) {
      request->ram_given = true;
      request->ram_limit = *limit;
    } else {
      request->problems.push_back("The value of -ram: (\"" + value +
                                  "\") is not a number of bytes; the option is ignored.");
    }
  } else if (word == "-fbclr") {
    request->layer_colour_only = true;
  } else if (StartsWith(word, "-vefn:")) {
    request->error_file_given = true;
    // An empty name after "-vefn:" stays empty rather than becoming the base directory.
    const std::string name = word.substr(6);
    request->error_file_name = name.empty() ? name : FromBase(base_directory, name);
  } else if (StartsWith(word, "-")) {
    request->problems.push_back("Unknown option '" + word +
                                "' (vexil takes -ram:BYTES, -fbclr and -vefn:ERRORFILE; vexil "
                                "--help says what each means); it is ignored.");
  } else {
    request->problems.push_back("Only a file named before the options is opened: '" + word +
                                "' is ignored.");
  }
}

}  // namespace

std::optional<int64_t> ParseRamValue(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // A leading '+' is skipped because std::from_chars does not accept one. A lone "+" leaves an
  // empty range, which from_chars rejects.
  size_t skip = text.front() == '+' ? 1 : 0;
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data() + skip, end, value);
  // Trailing characters, such as "64k", and values that overflow int64_t both give nullopt.
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

CommandLineRequest ParseCommandLine(std::span<const std::string> words,
                                    std::string_view base_directory, bool keep_relative) {
  CommandLineRequest request;
  if (words.empty()) return request;
  SplitPath(words[0], &request.program_directory, nullptr);
  // With only the program word there is no file and no option.
  if (words.size() < 2) return request;
  size_t first_option = 1;
  // Only the second word can name the file, and only when it does not begin with "-".
  if (!StartsWith(words[1], "-")) {
    request.has_file = true;
    ReadFileWord(words[1], base_directory, keep_relative, &request);
    first_option = 2;
  }
  // Every later word is read as an option, so a second file name is reported as a problem.
  for (size_t i = first_option; i < words.size(); ++i) {
    ReadOption(words[i], base_directory, &request);
  }
  return request;
}

std::string VexilUsage() {
  return "Usage: vexil [file] [-ram:BYTES] [-fbclr] [-vefn:ERRORFILE]\n"
         "Shows PG and WF2 data. The file is a viewer job (.job) or a data file, which is\n"
         "entered into a job of the same name in the current directory. That job then\n"
         "shows the data file alone: when it lists other files, the viewer names them and\n"
         "asks before it drops them (No leaves the job as it was). When a viewer is\n"
         "running already, the file is handed to it and this command ends.\n"
         "  -ram:BYTES        most memory the layout database may use (0: no limit)\n"
         "  -fbclr            draw every element in its layer's colour\n"
         "  -vefn:ERRORFILE   show the error coordinates listed in the file\n";
}

}  // namespace kavrinth
