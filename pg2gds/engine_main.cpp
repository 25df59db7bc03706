// The engine's run from command line to closed library, and the program entry.
#include "pg2gds/engine_main.h"

#include <unistd.h>

#include <cstring>

#include "gdsii/writer.h"
#include "pg2gds/engine_command_line.h"
#include "pg2gds/engine_convert.h"
#include "pg2gds/engine_job.h"
#include "pg2gds/engine_messages.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/notifier.h"
#include "support/ordered_pipeline.h"
#include "support/progress_sink.h"

namespace kavrinth {

namespace {

// The library's data is handed to the disk in steps of this size.
constexpr uint64_t kWritebackStep = uint64_t{8} << 20;

// The empty extents box, which the first flash widens.
constexpr ExtentsBox kEmptyExtents = {2147483647.0, 2147483647.0, -2147483647.0, -2147483647.0};

// The program's own path; empty when it cannot be read.
std::string OwnProgramPath() {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return {};
  path.resize(static_cast<size_t>(length));
  return path;
}

void ShowInitialProgress(const EngineRun& run) {
  SetProgressTitle(std::string(run.traits->caption));
  ProgressLine button;
  button.command = ProgressCommand::kButton;
  button.text = "Cancel";
  CurrentProgressSink().Send(button);
  SetProgressText("Initializing...", "", "");
}

// Converts the files in job order; stops at Cancel or at the first file that fails, whose
// message names it. True when a file failed.
bool ConvertLayerFiles(EngineRun& run, bool* cancelled) {
  for (const LayerFileEntry& entry : run.layers) {
    const int result = ConvertLayerFile(run, entry);
    if (result == -1) {
      *cancelled = true;
      return false;
    }
    if (result > 0) {
      ShowEngineMessage(result, kMessageWithName, entry.path);
      return true;
    }
  }
  return false;
}

// What of the job the output would replace: "the job", "the log" or "a PG file of the
// job"; "" when none.
std::string InputTheOutputReplaces(const EngineRun& run, const std::string& output) {
  if (!run.job_file.empty() &&
      SameExistingFile(output, ResolveExistingPath(NativePath(run.job_file)))) {
    return "the job";
  }
  if (!run.log_path.empty() && SameExistingFile(output, run.log_path)) return "the job's log";
  for (const LayerFileEntry& entry : run.layers) {
    if (SameExistingFile(output, PgFileSystemPath(entry.path))) return "a PG file of the job";
  }
  return "";
}

}  // namespace

int OpenGdsOutput(EngineRun& run) {
  const std::string output = NativePath(run.output_path);
  if (const std::string input = InputTheOutputReplaces(run, output); !input.empty()) {
    run.message_detail = "the output " + output + " is " + input;
    return 1;
  }
  // The library holds one structure: written straight to the output, not spooled to a
  // temporary file and copied over at its end.
  GdsSetFlags(kGdsNoSpooling);
  if (GdsOpenLibrary(output, run.units.unit_name, run.units.database_step, "", 1.0, false) !=
      kGdsOk) {
    const int error = DefaultGdsWriter().error_number();
    run.message_detail = output + (error != 0 ? ": " + std::string(std::strerror(error)) : "");
    return 1;
  }
  if (GdsBeginStructure(run.top_name) != kGdsOk) return 1;
  // With threads the library is written by a thread of its own, which can as well start
  // the disk writes as it goes, rather than leave them all to the close and rename.
  if (WorkerThreadCount(0, run.traits->threads_variable) > 1) {
    DefaultGdsWriter().StartWritebackEvery(kWritebackStep);
  }
  if (run.accumulate_extents) run.extents = kEmptyExtents;
  return 0;
}

int CloseGdsOutput(EngineRun& run) {
  if (GdsEndStructure() != kGdsOk) return 1;
  if (GdsEndLibrary() == kGdsOk) return 0;
  if (const int error = DefaultGdsWriter().error_number(); error != 0) {
    run.message_detail = NativePath(run.output_path) + ": " + std::strerror(error);
  }
  return 1;
}

namespace {

// The last line of the log of a run that wrote no output: why, and that an output file
// of the name the command line gave is left as it was.
void LogNoOutput(EngineRun& run, std::string_view why) {
  const std::string output = NativePath(run.output_path);
  const bool exists = !output.empty() && StampOf(output).size >= 0;
  WriteLog(run, "\r\n" + std::string(why) + ": no output was written" +
                    (exists ? "; " + output + " is left as it was" : "") + ".\r\n");
}

// The text of a message as ExitWithError shows it.
std::string MessageShown(const EngineRun& run, int code) {
  std::string text(EngineMessageText(code));
  if (run.message_detail.empty()) return text;
  if (text.ends_with('.')) text.pop_back();
  return text + ": " + run.message_detail + ".";
}

}  // namespace

int ExitWithError(EngineRun& run, int code) {
  if (code > 0) {
    // The message with the file and the reason: "Error: Cannot open working files: ...".
    const std::string text = MessageShown(run, code);
    if (run.message_detail.empty()) {
      ShowEngineMessage(code, kMessagePlain);
    } else {
      ShowMessage(text, "", MessageIcon::kWarning);
    }
    WriteLog(run, "\r\n" + text + "\r\n");
  }
  if (code != 0) LogNoOutput(run, "The run failed");
  FreeLayerList(run);
  return code;
}

int RunConversion(EngineRun& run, const std::vector<std::string>& args) {
  const int parsed = ParseEngineCommandLine(run, args);
  if (parsed == 2) {
    // A refused word: its reason and the usage, and nothing was read or written.
    ShowMessage(run.command_line_fault + "\n" + EngineUsage(run.traits->build), "",
                MessageIcon::kWarning);
    return ExitWithError(run, -1);
  }
  int code = parsed != 0 ? kMsgNotEnoughParameters : LoadLayerList(run);
  RemoveJobCopy(run);
  if (code != 0) return ExitWithError(run, code);
  // The unit test of the listed files may have chosen the letter.
  SelectUnitLetter(run, run.units.letter);
  if (OpenGdsOutput(run) != 0) return ExitWithError(run, kMsgCannotInitializeOutput);
  bool cancelled = false;
  const bool failed = ConvertLayerFiles(run, &cancelled);
  // Only a run that converted every file replaces the output: after a failure or a
  // Cancel the unfinished library is dropped and an earlier file keeps its content.
  // A log that could not be written fails the run too, before the output is replaced.
  if (cancelled || ProgressCancelFlag() != 0) {
    GdsAbandonLibrary();
    LogNoOutput(run, "The run was cancelled");
    FreeLayerList(run);
    return 0;  // the exit code comes from the cancel flag
  }
  if (failed || (run.log && (run.log_failed || std::fflush(run.log->stream()) != 0))) {
    GdsAbandonLibrary();
    return ExitWithError(run, -1);
  }
  return ExitWithError(run, CloseGdsOutput(run) != 0 ? kMsgProblemClosingOutput : 0);
}

int32_t EngineMain(EngineBuild build, const std::vector<std::string>& args) {
  InstallCancelHandlers();
  if (OwnProgramPath().empty()) return -1;
  std::unique_ptr<ProgressSink> sink = MakeEngineProgressSink(STDERR_FILENO);
  ProgressSink* previous_sink = SetProgressSink(sink.get());
  // The terminal's progress line writes each message itself: stderr gets no second copy.
  const bool terminal = dynamic_cast<TerminalProgressSink*>(sink.get()) != nullptr;
  ProgressNotifier notifier(STDERR_FILENO, terminal);
  ScopedNotifier scoped_notifier(&notifier);

  EngineRun run(build);
  ShowInitialProgress(run);
  run.warnings = 0;
  const int code = RunConversion(run, args);
  const bool cancelled = ProgressCancelFlag() != 0;
  const bool log_written = CloseLog(run);
  if (!log_written && !cancelled)
    ShowEngineMessage(kMsgFileWritingError, kMessageWithName, run.log_path);

  SetProgressSink(previous_sink);
  if (cancelled) return CancelledExitCode;
  return code != 0 || !log_written ? -1 : run.warnings;
}

}  // namespace kavrinth
