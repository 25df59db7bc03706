// The Translate sequence.
#include "tabrun/core/translate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "support/job_file_names.h"
#include "support/line_file.h"
#include "support/notifier.h"
#include "support/paths.h"
#include "support/structure_names.h"
#include "tabrun/core/earlier_jobs.h"
#include "tabrun/core/file_ops.h"
#include "tabrun/core/job_actions.h"
#include "tabrun/core/settings_guard.h"

namespace kavrinth {
namespace {

constexpr int64_t kNoDataSize = 23;  // an Intermediate file with a header and no data

std::string Printf(const char* format, auto... values) {
  char text[4096];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// The command line as the debug dialog shows it: a word that holds a blank, or is empty,
// stands between double quotes. Only shown: the programs get the words themselves.
std::string CommandLineText(const std::string& program, const ProgramArguments& arguments) {
  std::string text = program;
  for (const std::string& word : arguments) {
    const bool quote = word.empty() || word.find_first_of(" \t") != std::string::npos;
    text += quote ? " \"" + word + "\"" : " " + word;
  }
  return text;
}

ProgramArguments With(ProgramArguments arguments, std::string last) {
  arguments.push_back(std::move(last));
  return arguments;
}

void ShellMessage(const std::string& text, MessageIcon icon = MessageIcon::kWarning) {
  ShowMessage(text, "Tabrun", icon);
}

std::string EngineProgram(const TabrunJob& job) {
  return MakeExePath(job.program_dir, "tabreng.exe");
}

// Writes the settings files (without with_cfg_file only the copies the engine and the PG
// library read); a failure stops the sequence. It is shown, or with failure given, left
// there for the message that tells the end of the run.
bool WriteSettings(const TabrunJob& job, std::string* failure = nullptr,
                   bool with_cfg_file = true) {
  std::string error;
  if (WriteJobSettings(job, &error, with_cfg_file) == 0) return true;
  if (failure != nullptr) {
    *failure = SettingsNotWrittenText(error);
  } else {
    ShellMessage(SettingsNotWrittenText(error) + "\nTranslation stopped.", MessageIcon::kStop);
  }
  return false;
}

struct EngineRun {
  int run = 0;
  int32_t exit_code = 0;
  RunTiming timing;
};

EngineRun RunEngine(TabrunJob* job, TranslateHost* host, const ProgramArguments& arguments) {
  EngineRun run;
  const auto start = std::chrono::steady_clock::now();
  run.run = host->RunEngine(EngineProgram(*job), arguments, &run.exit_code);
  const auto end = std::chrono::steady_clock::now();
  run.timing.elapsed_seconds =
      std::chrono::duration_cast<std::chrono::seconds>(end - start).count();
  const std::time_t now = std::time(nullptr);
  localtime_r(&now, &run.timing.end_time);
  return run;
}

// Shows the job log in the view; a log that cannot be shown is reported in one message with
// its reason, unless told_before (the same log was refused earlier in the run). False when
// it was not shown.
bool ShowJobLog(TabrunJob* job, TranslateHost* host, const std::string& log,
                bool told_before = false) {
  std::string why;
  if (host->ShowLog(log, &why)) {
    job->job_log_path = log;
    return true;
  }
  if (!told_before) {
    ShellMessage(Printf("Error occurred in viewing log file %s.", log.c_str()) +
                 (why.empty() ? "" : "\n" + why));
  }
  return false;
}

// The Intermediate format: each layer's Intermediate file becomes its PG output file.
void PlaceIntermediateOutputs(TabrunJob* job) {
  for (int layer : job->layers.selected) {
    if (layer < 0 || layer >= kGdsLayerCount) continue;
    const std::string from = job->layers.intermediate_names[layer];
    const std::string to = job->OutputPath(layer);
    if (FileSize(from) < 0) {
      job->no_data[layer] = true;  // the post-processor left nothing for this layer
      continue;
    }
    if (!to.empty() && !SamePath(from, to)) {
      std::string error;
      if (MoveFileReplacing(from, to, &error) != 0) {
        ShellMessage("The PG output file could not be written: " + error);
        job->conversion_failed[layer] = true;
        continue;
      }
    }
    if (FileSize(to.empty() ? from : to) <= kNoDataSize) job->no_data[layer] = true;
  }
}

struct WrittenFile {
  std::string path;
  std::string role;
};

// Every file a translation of the job writes, moves or deletes, with what it is.
std::vector<WrittenFile> FilesWritten(const TabrunJob& job) {
  const JobFileNames names = MakeJobFileNames(job.gds_path);
  std::vector<WrittenFile> files = {
      {job.InWorkingDir(names.log), "the job log"},
      {job.InWorkingDir(names.log_copy), "the copy of the job log (.lg2)"},
      {job.InWorkingDir(names.out), "the engine's output file (.out)"},
      {job.InWorkingDir(names.err), "the engine's error file (.err)"},
      {job.InWorkingDir(kPgLogName), "the PG library's log"},
  };
  for (int layer : job.layers.selected) {
    if (layer < 0 || layer >= kGdsLayerCount) continue;
    const std::string intermediate = EngineIntermediatePath(job, layer);
    files.push_back({intermediate, Printf("the Intermediate file of GDS layer %d", layer)});
    const std::string output = job.OutputPath(layer);
    if (!output.empty()) {
      files.push_back({output, Printf("the PG output file of GDS layer %d", layer)});
    }
  }
  return files;
}

// The message for an input of the translation (the GDS file or the CFG file) that the
// translation would overwrite or delete, or "" when there is none.
std::string InputConflict(const TabrunJob& job) {
  if (std::string clash = FixedNameClashText(job.gds_path); !clash.empty()) return clash;
  std::vector<WrittenFile> files = FilesWritten(job);
  struct Input {
    const std::string& path;
    const char* what;
    bool layout;
  };
  for (const Input& input :
       {Input{job.gds_path, "GDS file", true}, Input{job.cfg_path, "CFG file", false}}) {
    if (input.path.empty()) continue;
    std::vector<WrittenFile> targets = files;
    if (input.layout) {
      // The settings files are written before the engine starts.
      targets.push_back({job.cfg_path, "the job's CFG file"});
      targets.push_back({job.InWorkingDir(kPgCfgName), "the PG settings file (pg.cfg)"});
      targets.push_back({job.InWorkingDir(kGdsCfgName), "the engine's settings file (gds.cfg)"});
    }
    for (const WrittenFile& target : targets) {
      if (target.path.empty() || !SameFile(input.path, target.path)) continue;
      return "The " + std::string(input.what) + " " + input.path + " is also " + target.role +
             ", which the translation writes.\nChoose another name for one of them.";
    }
  }
  return {};
}

// The top structure as the engine's fourth word; "" when no word can name it.
std::string EngineTopArgument(const TabrunJob& job) {
  if (!job.scan.top.starts_with('-')) return job.scan.top;
  // The engine's positional words end at the first one that begins with '-': such a name
  // can reach it only as "=", the report's own top, when it is that.
  return job.scan.top == job.scan.report_top ? "=" : "";
}

}  // namespace

std::string EngineIntermediatePath(const TabrunJob& job, int layer) {
  return job.InWorkingDir(
      IntermediateFileName(EngineStructureName(job.scan.top, EngineQualifiesNames(job)), layer));
}

ProgramArguments EngineBaseArguments(const TabrunJob& job) {
  // The engine is told the settings file the shell has just written, so that another
  // spelling of it left in the working directory (GDS.CFG beside gds.cfg) is never read.
  return {job.gds_path,
          Printf("%lf", job.options.feature_size),
          job.layers.SelectedText(),
          EngineTopArgument(job),
          Printf("-s%lf", job.options.scale),
          "-cfg:" + std::string(kGdsCfgName)};
}

ProgramArguments ConverterArguments(const TabrunJob& job, const std::string& file_name) {
  // A name that begins with '-' would read as an option: given with the directory it
  // runs in, the converter takes it as its file and names its result as ever.
  ProgramArguments arguments = {file_name.starts_with('-') ? "./" + file_name : file_name,
                                IsMilUnit(job.scan.gds_unit) ? "mils" : "microns",
                                Printf("%lf", 1.0), "-p", "-q"};
  const int32_t format = job.options.output_format;
  if (format == kFormatMann3000) arguments.push_back("-3000");
  if (format == kFormatMann3600) arguments.push_back("-3600");
  if (job.options.shorten_flashes) arguments.push_back("-a");
  if (job.options.pg_disk_buffer) arguments.push_back("-d:" + job.working_dir);
  return arguments;
}

void DeleteTempOutputs(const TabrunJob& job) {
  if (job.debug) return;
  const JobFileNames names = MakeJobFileNames(job.gds_path);
  RemoveFile(job.InWorkingDir(names.err));
  RemoveFile(job.InWorkingDir(names.out));
  RemoveFile(job.InWorkingDir(kPgLogName));
}

namespace {

// How a step of the sequence ended: go on with the next, stop here, or (after an engine
// failure that left a log) go on at the job log.
enum class StepEnd { kGoOn, kStop, kJobLog };

class TranslateSequence {
 public:
  TranslateSequence(TabrunJob* job, TranslateHost* host) : job_(job), host_(host) {}

  TranslateOutcome Run() {
    if (!Refused() && Prepare()) {
      StepEnd end = CountingPass();
      if (end == StepEnd::kGoOn) end = RealPass();
      if (end != StepEnd::kStop) {
        JobLog();
        // A failure is told once the job log that says more is there, in one message.
        if (!failure_message_.empty()) ShellMessage(failure_message_);
        if (end == StepEnd::kGoOn) Convert();
      }
    }
    return outcome_;
  }

 private:
  bool Refused() {
    const char* reason = !job_->scanned ? "No GDS file has been scanned.\nSelect a GDS file first."
                         : job_->layers.selected.empty() ? "No layers are selected for translation."
                                                         : nullptr;
    std::string conflict;
    if (reason == nullptr && EngineTopArgument(*job_).empty()) {
      conflict = "The top structure " + job_->scan.top +
                 " cannot be named to the translation engine: a name that begins with '-' "
                 "reads as an option, and only the top structure of the scan (" +
                 job_->scan.report_top + ") can be given otherwise.\nChoose another top structure.";
      reason = conflict.c_str();
    }
    if (reason == nullptr) {
      // Nothing runs that would overwrite or delete what the translation reads.
      conflict = InputConflict(*job_);
      if (!conflict.empty()) reason = conflict.c_str();
    }
    if (reason == nullptr) {
      // The scan describes the file as it was: a changed one is scanned again first.
      const std::string change = ScannedFileChangeText(*job_);
      if (change.empty()) return OtherJobsFilesKept();
      outcome_.result = TranslateResult::kRefused;
      outcome_.rescan = ShowMessage(change + "\n\nScan it again now?", "Tabrun",
                                    MessageIcon::kQuestion, MessageButtons::kYesNo) == kAnswerYes;
      host_->SetStatus("GDS File changed since its scan");
      return true;
    }
    ShellMessage(reason);
    outcome_.result = TranslateResult::kRefused;
    return true;
  }

  // True when the user keeps the files of another GDS file's job that the run would replace.
  bool OtherJobsFilesKept() {
    const std::string question = OtherJobsFilesQuestion(*job_);
    if (question.empty() || ShowMessage(question, "Tabrun", MessageIcon::kQuestion,
                                        MessageButtons::kYesNo) == kAnswerYes) {
      return false;
    }
    outcome_.result = TranslateResult::kRefused;
    host_->SetStatus("Translation not started");
    return true;
  }

  bool Prepare() {
    job_->no_data.fill(false);
    job_->conversion_failed.fill(false);
    host_->SetStatus("");
    // The engine and the PG library read the settings files: they must be this job's.
    if (!WriteSettings(*job_)) {
      host_->SetStatus("Translation failed");
      return false;
    }
    engine_log_ = job_->InWorkingDir(MakeJobFileNames(job_->gds_path).log);
    outcome_.log_path = engine_log_;
    base_ = EngineBaseArguments(*job_);
    program_ = EngineProgram(*job_);
    if (job_->debug && !host_->ConfirmCommand(CommandLineText(program_, base_))) {
      outcome_.result = TranslateResult::kCancelled;
      return false;
    }
    return true;
  }

  // The end of an engine run common to both passes: not started, cancelled, or failed.
  std::optional<StepEnd> EngineEnd(const char* failed_status, const char* failure_text) {
    if (run_.run < 0) {
      host_->SetStatus(failed_status);
      return StepEnd::kStop;
    }
    if (run_.exit_code == CancelledExitCode) {
      host_->SetStatus("Translation cancelled");
      outcome_.result = TranslateResult::kCancelled;
      // The engine's log becomes the job log, which says that the user cancelled.
      run_.timing.ending = "The translation was cancelled by the user.";
      if (FileSize(engine_log_) >= 0) {
        JobLog();
      } else {
        DeleteTempOutputs(*job_);
      }
      return StepEnd::kStop;
    }
    if (run_.exit_code >= 0) return std::nullopt;
    const bool has_log = FileSize(engine_log_) >= 0;
    // The engine's own reason goes with the message, so that it is read where the user
    // looks, and at the top of the job log.
    std::string reason = FailureReason();
    // The settings files that could not be written back after the run (a full disk).
    if (!settings_failure_.empty()) reason += (reason.empty() ? "" : "\n") + settings_failure_;
    run_.timing.ending = "The translation failed" + std::string(reason.empty() ? "." : ":");
    for (const std::string& line : SplitTextLines(reason)) run_.timing.ending += "\r\n" + line;
    const std::string message = std::string(failure_text) + (reason.empty() ? "" : "\n" + reason) +
                                (has_log ? "\nPlease refer to log file for more information." : "");
    if (!has_log) {
      ShellMessage(message);
      return StepEnd::kStop;
    }
    failure_message_ = message;
    return StepEnd::kJobLog;
  }

  // Why the engine failed: the message it showed, else its log's last line; then every
  // error line of pg.log (the post-processor's). "" when none says.
  std::string FailureReason() const {
    std::string reason = host_->LastEngineMessage();
    const std::string engine_log = ReadWholeFile(engine_log_).value_or("");
    const std::vector<std::string> lines = SplitTextLines(engine_log);
    for (auto line = lines.rbegin(); reason.empty() && line != lines.rend(); ++line) {
      const size_t end = line->find_last_not_of(" \t\r");
      // The totals line counts the failure but does not say what it was.
      if (end == std::string::npos || line->find(" error(s) are detected") != std::string::npos) {
        continue;
      }
      reason = line->substr(0, end + 1);
      break;
    }
    const std::string pg_log = ReadWholeFile(job_->InWorkingDir(kPgLogName)).value_or("");
    for (const std::string& line : SplitTextLines(pg_log)) {
      if (!line.starts_with("Error: ")) continue;
      const size_t end = line.find_last_not_of(" \t\r");
      reason += (reason.empty() ? "" : "\n") + line.substr(0, end + 1);
    }
    return reason;
  }

  StepEnd CountingPass() {
    RemoveFile(engine_log_);
    run_ = RunEngine(job_, host_, With(base_, "-polycnt"));
    if (std::optional<StepEnd> end =
            EngineEnd("Translation failed", "Error occurred in scanning GDS file polygons.")) {
      if (run_.run >= 0 && run_.exit_code != CancelledExitCode) {
        host_->SetStatus("Failed Scanning Polygons");
        DeleteTempOutputs(*job_);
      }
      return *end;
    }
    DeleteTempOutputs(*job_);
    outcome_.polygon_count = run_.exit_code;
    return StepEnd::kGoOn;
  }

  // Switches the PG_OUTPUT list to the Intermediate names (the engine's outputs) or back.
  // Only the copies the engine and the PG library read name them: the job's CFG file keeps
  // the user's output names, also when a full disk keeps the copies from being written back.
  bool NameIntermediates(bool on, std::string* failure = nullptr) {
    if (IntermediateFormat()) return true;
    job_->layers.use_intermediate = on;
    const bool cfg_is_a_copy = SamePath(job_->cfg_path, job_->InWorkingDir(kPgCfgName)) ||
                               SamePath(job_->cfg_path, job_->InWorkingDir(kGdsCfgName));
    return WriteSettings(*job_, failure, cfg_is_a_copy);
  }

  StepEnd RealPass() {
    const ProgramArguments arguments =
        With(base_, Printf("-polycnt:%ld", long{outcome_.polygon_count}));
    host_->SetStatus(Printf("Translating %ld polygons...", long{outcome_.polygon_count}));
    for (int layer : job_->layers.selected) {
      if (layer < 0 || layer >= kGdsLayerCount) continue;
      job_->layers.intermediate_names[layer] = EngineIntermediatePath(*job_, layer);
    }
    if (std::string failure; !NameIntermediates(true, &failure)) {
      std::string ignored;  // the same files, which the disk did not take a moment ago
      NameIntermediates(false, &ignored);
      host_->SetStatus("Intermdeiate Translation failed");
      // The counting pass's log becomes the job log, which says why the run stopped.
      run_.timing.ending = "The translation failed:\r\n" + failure;
      failure_message_ = failure + "\nTranslation stopped.";
      if (FileSize(engine_log_) >= 0) return StepEnd::kJobLog;
      ShellMessage(failure_message_, MessageIcon::kStop);
      return StepEnd::kStop;
    }
    const bool go = !job_->debug || host_->ConfirmCommand(CommandLineText(program_, arguments));
    if (go) {
      RemoveFile(engine_log_);
      run_ = RunEngine(job_, host_, arguments);
    }
    // On a disk the engine filled the names may not go back: the run's end says so, after
    // the job log.
    const bool named_back = NameIntermediates(false, &settings_failure_);
    if (!go) {
      if (!named_back) {
        ShellMessage(settings_failure_ + "\nTranslation stopped.", MessageIcon::kStop);
      }
      outcome_.result = named_back ? TranslateResult::kCancelled : TranslateResult::kFailed;
      return StepEnd::kStop;
    }
    if (std::optional<StepEnd> end = EngineEnd("Intermdeiate Translation failed",
                                               "Error occurred in translating GDS file.")) {
      if (run_.run >= 0 && run_.exit_code != CancelledExitCode) {
        host_->SetStatus("Intermdeiate Translation failed");
        if (*end == StepEnd::kStop) DeleteTempOutputs(*job_);
      }
      return *end;
    }
    if (!named_back) {
      host_->SetStatus("Intermdeiate Translation failed");
      failure_message_ = settings_failure_ + "\nTranslation stopped.";
      return StepEnd::kJobLog;
    }
    outcome_.engine_result = run_.exit_code;
    host_->SetStatus("Intermdeiate Translation finished");
    host_->TranslationFinished();
    if (IntermediateFormat()) {
      if (run_.exit_code > 0) {
        ShellMessage(
            Printf("%d warnings/errors are detected in the translation.\r\nRefer to "
                   "log file for more information.",
                   int{run_.exit_code}));
      }
      PlaceIntermediateOutputs(job_);
    }
    return StepEnd::kGoOn;
  }

  void JobLog() {
    if (FileSize(engine_log_) >= 0) {
      std::string error;
      const bool with_files =
          IntermediateFormat() && outcome_.engine_result >= 0 && run_.exit_code >= 0;
      int cause = 0;
      // The engine's side files go first: on a full disk their room takes the job log.
      if (!job_->debug) {
        const JobFileNames names = MakeJobFileNames(job_->gds_path);
        RemoveFile(job_->InWorkingDir(names.err));
        RemoveFile(job_->InWorkingDir(names.out));
      }
      if (RebuildJobLog(*job_, run_.timing, with_files, &error, &cause) == 0) {
        log_refused_ = !ShowJobLog(job_, host_, engine_log_);
      } else {
        // The file and the system's reason (a full disk) go with the platform's text.
        Tell(LogFileErrorText(cause) + "\n" +
             (error.find("': ") != std::string::npos ? NotWrittenText("The file", error) : error));
      }
    } else if (run_.exit_code >= 0) {
      Tell(Printf("Error occurred in generating log file %s.", engine_log_.c_str()));
    }
    DeleteTempOutputs(*job_);
  }

  // A message of the job log's step: part of the failure's message when there is one.
  void Tell(const std::string& text) {
    if (failure_message_.empty()) {
      ShellMessage(text);
    } else {
      failure_message_ += "\n" + text;
    }
  }

  void Convert() {
    if (IntermediateFormat()) {
      outcome_.result = TranslateResult::kTranslated;
      return;
    }
    if (run_.exit_code > 0 &&
        !host_->AskContinue(Printf("%d warnings/errors are detected in the translation.\r\n"
                                   "Refer to log file for more information.\r\n\r\nContinue "
                                   "translation?",
                                   int{run_.exit_code}))) {
      outcome_.result = TranslateResult::kWarnings;
      return;
    }
    outcome_.result = ConvertPgOutput(job_, host_, engine_log_, log_refused_)
                          ? TranslateResult::kTranslated
                          : TranslateResult::kFailed;
  }

  bool IntermediateFormat() const { return job_->options.output_format == kFormatIntermediate; }

  TabrunJob* job_;
  TranslateHost* host_;
  TranslateOutcome outcome_;
  std::string engine_log_;
  bool log_refused_ = false;      // the view refused the job log, and the user was told
  std::string settings_failure_;  // the settings files could not be written after the run
  std::string failure_message_;   // the run's failure, told after the job log
  ProgramArguments base_;
  std::string program_;
  EngineRun run_;
};

}  // namespace

TranslateOutcome Translate(TabrunJob* job, TranslateHost* host) {
  return TranslateSequence(job, host).Run();
}

namespace {

// The files of one conversion under names of the run's own: the converter reads its input
// and writes its result beside it under the input's name with its own extension, so the
// input is given as a link to the Intermediate file under a name that nothing in the
// working directory bears, and the result's name is taken too before the converter runs.
// No file of the directory is replaced but the PG output named for the layer.
class ConversionFiles {
 public:
  ConversionFiles() = default;
  ConversionFiles(const ConversionFiles&) = delete;
  ConversionFiles& operator=(const ConversionFiles&) = delete;
  ~ConversionFiles() {
    if (!input_.empty()) RemoveFile(input_);
    if (!result_.empty()) RemoveFile(result_);
  }

  // Takes the names for the Intermediate file; false with *error when none can be made.
  bool Take(const TabrunJob& job, const std::string& intermediate, bool electromask,
            std::string* error) {
    std::string name, stem;
    SplitPath(intermediate, nullptr, &name);
    SplitExtension(name, &stem, nullptr);
    for (int n = 1; n <= 100; ++n) {
      const std::string input = job.InWorkingDir("~" + stem + "-" + std::to_string(::getpid()) +
                                                 (n > 1 ? "-" + std::to_string(n) : "") + ".int");
      const std::string result = job.InWorkingDir(ConverterResultName(input, electromask));
      const int fd =
          ::open(NativePath(result).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        *error = "'" + result + "': " + std::strerror(errno);
        return false;
      }
      struct stat status {};
      ::fstat(fd, &status);
      ::close(fd);
      result_ = result;
      placeholder_ = status.st_ino;
      if (::link(ResolveExistingPath(intermediate).c_str(), NativePath(input).c_str()) == 0) {
        input_ = input;
        return true;
      }
      if (errno == EEXIST) {
        RemoveFile(result_);
        result_.clear();
        continue;
      }
      // A file system without links: a copy, under the name taken first.
      const int input_fd =
          ::open(NativePath(input).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (input_fd >= 0) {
        ::close(input_fd);
        input_ = input;
        if (CopyFileReplacing(intermediate, input, error) == 0) return true;
      } else {
        *error = "'" + input + "': " + std::strerror(errno);
      }
      return false;
    }
    *error = "no name of its own for the conversion of " + intermediate + " is free";
    return false;
  }

  const std::string& input() const { return input_; }
  const std::string& result() const { return result_; }

  // True when the converter wrote its result (it took the place of the empty file that
  // held the name).
  bool Written() const {
    struct stat status {};
    return ::stat(NativePath(result_).c_str(), &status) == 0 && status.st_ino != placeholder_;
  }

  // The result becomes the PG output file; 0 or -1 with *error.
  int MoveResultTo(const std::string& output, std::string* error) {
    if (MoveFileReplacing(result_, output, error) != 0) return -1;
    result_.clear();
    return 0;
  }

 private:
  std::string input_;
  std::string result_;
  ino_t placeholder_ = 0;
};

// The converter names its input and result in pg.log: the job log shows the Intermediate
// file and the PG output file they stand for.
void NameConvertedFiles(std::string* log,
                        const std::vector<std::pair<std::string, std::string>>& names) {
  for (const auto& [own, shown] : names) {
    for (size_t at = log->find(own); at != std::string::npos; at = log->find(own, at)) {
      log->replace(at, own.size(), shown);
      at += shown.size();
    }
  }
}

// A file's name as the job log shows it: without the directory when it is the working
// directory.
std::string ShownName(const TabrunJob& job, const std::string& path) {
  std::string directory, name;
  SplitPath(path, &directory, &name);
  return SamePath(directory, job.working_dir) ? name : path;
}

}  // namespace

bool ConvertPgOutput(TabrunJob* job, TranslateHost* host, const std::string& log_path,
                     bool log_refused_before) {
  job->no_data.fill(false);
  job->conversion_failed.fill(false);
  const int32_t format = job->options.output_format;
  const std::string pg_log_before = ReadWholeFile(job->InWorkingDir(kPgLogName)).value_or("");
  std::vector<std::pair<std::string, std::string>> converter_names;
  if (format != kFormatIntermediate) {
    const bool electromask = format == kFormatElectromask;
    const std::string program =
        MakeExePath(job->program_dir, electromask ? "ferolt.exe" : "mistrel.exe");
    std::vector<std::pair<std::string, std::string>> names_in_log;
    for (int layer : job->layers.selected) {
      if (layer < 0 || layer >= kGdsLayerCount) continue;
      const std::string intermediate = EngineIntermediatePath(*job, layer);
      const int64_t size = FileSize(intermediate);
      if (size <= kNoDataSize) {
        job->no_data[layer] = true;  // missing or without data: listed as not generated
        continue;
      }
      ConversionFiles files;
      std::string error;
      if (!files.Take(*job, intermediate, electromask, &error)) {
        job->conversion_failed[layer] = true;
        ShellMessage(
            NotWrittenText("The PG output file of GDS layer " + std::to_string(layer), error));
        continue;
      }
      std::string file_name;
      SplitPath(files.input(), nullptr, &file_name);
      const ProgramArguments arguments = ConverterArguments(*job, file_name);
      host->SetStatus(Printf("Translating %s...", intermediate.c_str()));
      if (job->debug && !host->ConfirmCommand(CommandLineText(program, arguments))) return false;
      // A layer without an output name keeps the result under the converter's own name.
      const std::string output =
          job->OutputPath(layer).empty()
              ? job->InWorkingDir(ConverterResultName(intermediate, electromask))
              : job->OutputPath(layer);
      std::string result_name;
      SplitPath(files.result(), nullptr, &result_name);
      std::string intermediate_name;
      SplitPath(intermediate, nullptr, &intermediate_name);
      names_in_log.push_back({file_name, intermediate_name});
      names_in_log.push_back({result_name, ShownName(*job, output)});
      int32_t exit_code = 0;
      if (host->RunConverter(program, arguments, &exit_code) < 0) {
        host->SetStatus("Translation failed");
        return false;
      }
      if (exit_code < 0 || !files.Written()) {
        // The Intermediate file stays for another try.
        job->conversion_failed[layer] = true;
        ShellMessage(Printf("Error occurred in converting %s (result %d).", intermediate.c_str(),
                            int{exit_code}));
        continue;
      }
      // The Intermediate file goes before the result takes the output name, which may be
      // the Intermediate file's own name (a CFG whose PG_OUTPUT names the .int files).
      if (!job->debug) RemoveFile(intermediate);
      if (files.MoveResultTo(output, &error) != 0) {
        job->conversion_failed[layer] = true;
        ShellMessage("The PG output file could not be written: " + error);
      }
    }
    converter_names = std::move(names_in_log);
    static const char* const kFormatNames[] = {"EMASK", "MANN 3000", "MANN 3600", "DRAFTEK"};
    host->SetStatus(Printf("%s Translations completed", kFormatNames[format & 3]));
  }
  // The converters append their counts and warnings to pg.log: what they added goes into
  // the job log with the list of files, and pg.log goes with the other side files. The PG
  // library's part of pg.log is in the job log already (it stays when the debug flag keeps
  // the side files), so it is not copied a second time.
  std::string converter_log;
  if (format != kFormatIntermediate) {
    converter_log = ReadWholeFile(job->InWorkingDir(kPgLogName)).value_or("");
    if (converter_log.starts_with(pg_log_before)) {
      converter_log.erase(0, pg_log_before.size());
      NameConvertedFiles(&converter_log, converter_names);
      // pg.log stays with the debug flag: it names the files as the job log does.
      std::string ignored;
      if (job->debug) {
        WriteFileReplacing(job->InWorkingDir(kPgLogName), pg_log_before + converter_log, &ignored);
      }
    } else {
      NameConvertedFiles(&converter_log, converter_names);
    }
  }
  if (format != kFormatIntermediate) DeleteTempOutputs(*job);
  if (FileSize(log_path) >= 0) {
    std::string error;
    int cause = 0;
    if (AppendGeneratedFiles(*job, log_path, converter_log, &error, &cause) == 0) {
      ShowJobLog(job, host, log_path, log_refused_before);
    } else {
      ShellMessage(LogFileErrorText(cause));
    }
  }
  return true;
}

}  // namespace kavrinth
