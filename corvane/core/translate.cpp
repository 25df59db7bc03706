// Output naming, engine arguments and the job log of the translate step.
#include "corvane/core/translate.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "support/paths.h"
#include "support/replacing_file.h"

namespace kavrinth {

namespace {

// Both names stand for one file: the same existing file, or the same place once written.
bool SamePlace(std::string_view a, std::string_view b) {
  // An empty name is never a place, not even the same place as another empty name.
  if (a.empty() || b.empty()) return false;
  // When both files exist, SameExistingFile decides first. Otherwise weakly_canonical resolves the
  // existing leading part and normalises the rest lexically, so an output not yet written still
  // compares equal to a job file path such as "/w/../w/a.job".
  if (SameExistingFile(a, b)) return true;
  std::error_code error;
  const auto left = std::filesystem::weakly_canonical(NativePath(a), error);
  if (error) return false;
  const auto right = std::filesystem::weakly_canonical(NativePath(b), error);
  // A failed resolution on either side counts as two different places.
  return !error && left == right;
}

}  // namespace

std::string ProposeOutputName(const CorvaneSession& session) {
  // Without an earlier output, "/m/a.em" becomes "/m/a.gds". With "/out/x.gds" as the last output,
  // the same input becomes "/out/a.gds".
  if (session.gds_output_path.empty()) return ReplaceExtension(session.input_file, ".gds");
  std::string directory;
  std::string name;
  SplitPath(session.gds_output_path, &directory, nullptr);
  SplitPath(session.input_file, nullptr, &name);
  return ReplaceExtension(MakePath(directory, name), ".gds");
}

std::string EngineOutputName(std::string_view path) {
  std::string output(path);
  // The returned name uses backslashes. Only a name with no extension is changed: "/o/x" becomes
  // "\o\x.gds", while "/o/x.gds" and "/o/x.dat" keep their extensions.
  ForwardToBackslash(output);
  std::string extension;
  SplitExtension(output, nullptr, &extension);
  if (extension.empty()) output = ReplaceExtension(output, ".gds");
  return output;
}

std::string CheckOutputName(const CorvaneSession& session, std::string_view output) {
  // The inputs are checked before the job's own files, so an output that is both names the input
  // file.
  for (size_t i = 0; i < session.input_file_names.size(); ++i) {
    if (SamePlace(output, InputFullPath(session, i))) {
      return "The GDS output file " + std::string(output) + " is the input file " +
             session.input_file_names[i] + ".\nPlease choose another name.";
    }
  }
  // The ".log" and the ".lg2" both appear in the message as "log file".
  const struct {
    std::string path;
    const char* what;
  } own[] = {{JobFilePath(session), "job file"},
             {LogFilePathFor(session), "log file"},
             {Lg2FilePathFor(session), "log file"}};
  for (const auto& file : own) {
    if (SamePlace(output, file.path)) {
      return "The GDS output file " + std::string(output) + " is the " + file.what +
             " of this job.\nPlease choose another name.";
    }
  }
  return std::string();
}

std::string CheckInputsAgainstJobFiles(const CorvaneSession& session, bool with_run) {
  const struct {
    std::string path;
    const char* what;
    bool run_only;
  } own[] = {
      {JobFilePath(session), "the job file of this job", false},
      {LogFilePathFor(session), "the log of this job, which the engine overwrites", true},
      {Lg2FilePathFor(session), "the temporary copy of this job's log, which is deleted", true}};
  // The job file is checked for every step; the log and the ".lg2" only when with_run is true. The
  // first match, taken by input and then by file in table order, is the message returned.
  for (size_t i = 0; i < session.input_file_names.size(); ++i) {
    const std::string input = InputFullPath(session, i);
    for (const auto& file : own) {
      if ((!file.run_only || with_run) && SamePlace(input, file.path)) {
        return "The input file " + input + " is " + file.what +
               ".\nPlease choose another working directory or rename the file.";
      }
    }
  }
  return std::string();
}

std::string EnginePath(const CorvaneSession& session) {
  // Electromask input runs corvitex; both Mann formats run corvaxen.
  return MakeExePath(session.program_directory, session.options.files_format == kFilesElectromask
                                                    ? kCorvitexName
                                                    : kCorvaxenName);
}

bool IsScaleInRange(double scale) {
  // isfinite rules out NaN and both infinities; a NaN would also fail the comparisons.
  return std::isfinite(scale) && scale >= kMinScale && scale <= kMaxScale;
}

std::string FormatEngineScale(double scale) {
  // 400 bytes hold "%f" of any finite double, whose integer part has at most 309 digits. The
  // buffer has to be that large because OnTranslate also formats scales that failed
  // IsScaleInRange.
  char fixed[400];
  std::snprintf(fixed, sizeof fixed, "%f", scale);
  // 2.5 gives "2.500000", which reads back as 2.5 and is kept. 1e-08 gives "0.000000", which reads
  // back as 0, so the shortest round-trip text "1e-08" from to_chars is used instead.
  if (std::strtod(fixed, nullptr) == scale) return fixed;
  char shortest[64];
  const auto result = std::to_chars(shortest, shortest + sizeof shortest, scale);
  return std::string(shortest, result.ptr);
}

std::vector<std::string> BuildEngineArguments(const CorvaneSession& session,
                                              std::string_view job_path,
                                              std::string_view output_path) {
  std::vector<std::string> args;
  // Each argument stays a separate word, so a job path or output path with blanks is passed whole.
  args.push_back("@" + std::string(job_path));
  args.push_back("-o:" + std::string(output_path));
  // Any unit other than micron gives "-u:E".
  args.push_back(session.options.files_unit == kFilesUnitMicron ? "-u:M" : "-u:E");
  const int32_t format = session.options.files_format;
  // Electromask input gets neither a format flag nor a scale.
  if (format == kFilesMann3000 || format == kFilesMann3600) {
    args.push_back(format == kFilesMann3000 ? "-3000" : "-3600");
    args.push_back("-scale");
    args.push_back(FormatEngineScale(session.options.scale));
  }
  return args;
}

std::vector<std::string> GdsViewerArguments(const CorvaneSession& session) {
  return {session.gds_output_path, "-title:Pexol"};
}

std::string JobLogHeader() {
  // KAVRINTH_VERSION is joined as an adjacent string literal, so it has to expand to one. The
  // lines end in "\r\n" like the rest of the log.
  return "CORVANE - EM/Mann to GDSII Translation, version " KAVRINTH_VERSION
         "\r\nKavrinth photomask data preparation\r\n\r\n";
}

std::string FormatRunSummary(std::string_view output_path, const std::tm& end_time,
                             int64_t elapsed_seconds) {
  char times[160];
  // Fields are padded to two digits: hour 9, minute 5, second 3 print as "09:05:03". tm_mon is
  // counted from 0 and tm_year from 1900, so both are converted before printing.
  std::snprintf(
      times, sizeof times,
      "End Job Time:\t%02d:%02d:%02d  (%d-%d-%d)\r\nElapsed Time:\t%lld second(s)\r\n\r\n",
      end_time.tm_hour, end_time.tm_min, end_time.tm_sec, end_time.tm_mon + 1, end_time.tm_mday,
      end_time.tm_year + 1900, static_cast<long long>(elapsed_seconds));
  return "GDS Output File:\t" + std::string(output_path) + "\r\n" + times;
}

int RewriteJobLog(const std::string& log_path, const std::string& lg2_path,
                  std::string_view header_and_summary) {
  const std::string log = NativePath(log_path);
  const std::string lg2 = NativePath(lg2_path);
  // A stale ".lg2" from an earlier run is removed first, so that the rename below can take its
  // name.
  std::remove(lg2.c_str());
  // When this rename fails, nothing has changed yet, and the errno is returned as it is.
  if (std::rename(log.c_str(), lg2.c_str()) != 0) return errno;
  // Every later failure calls restore, which moves the engine's log back to its own name before
  // returning the given error.
  auto restore = [&](int error) {
    std::rename(lg2.c_str(), log.c_str());
    return error;
  };
  std::ifstream in(lg2, std::ios::binary);
  if (!in) return restore(errno != 0 ? errno : ENOENT);
  // The new log is written beside its name and takes it only once it is complete.
  ReplacingFile out;
  if (!out.Open(log)) return restore(out.error());
  out.Write(header_and_summary);
  char buffer[65536];
  // read returns false on the last partial chunk but gcount still holds its size, so those bytes
  // are written too. The loop stops at end of input or at the first failed write.
  while ((in.read(buffer, sizeof buffer) || in.gcount() > 0) &&
         out.Write(buffer, static_cast<size_t>(in.gcount()))) {
  }
  // A read error marks the output failed, so Commit reports EIO and the engine's log is restored.
  if (in.bad()) out.SetFailed(EIO);
  if (const int error = out.Commit(); error != 0) return restore(error);
  // The input is closed before its ".lg2" is removed. A failure of that removal does not change
  // the 0 returned, since the new log is already in place.
  in.close();
  std::remove(lg2.c_str());
  return 0;
}

std::string JobLogErrorMessage(int error) {
  // ENOENT gets one message, and EACCES and EPERM share another; any other errno appears as a
  // number in parentheses, as in "(N) Error occurred...".
  if (error == ENOENT)
    return "File not found when generating log file.\nExit the program and try again.";
  if (error == EACCES || error == EPERM) {
    return "Access denied when generating log file.\nExit the program and try again.";
  }
  return "(" + std::to_string(error) +
         ") Error occurred in operating log file.\nExit the program and try again.";
}

}  // namespace kavrinth
