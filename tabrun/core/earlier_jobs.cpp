// Whose files a Translate would replace.
#include "tabrun/core/earlier_jobs.h"

#include <strings.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/files.h"
#include "support/job_file_names.h"
#include "support/paths.h"
#include "tabrun/core/file_ops.h"
#include "tabrun/core/job_log.h"
#include "tabrun/core/translate.h"

namespace kavrinth {
namespace {

namespace fs = std::filesystem;

struct LogOfDirectory {
  std::string path;
  int64_t time = 0;  // of its last change
  JobLogRecord record;
};

// A job log's name for a file as a full path: a relative one is a file of the working
// directory the log names, else of the log's own directory.
std::string ListedPath(const std::string& name, const std::string& directory) {
  return name.front() == '/' ? name : MakePath(directory, name);
}

// Reads the first bytes only of a file that may not be a job log at all.
bool StartsAsJobLog(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(64, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  return ReadJobLogRecord(head).has_value();
}

// Every job log of Tabrun's in the directory.
std::vector<LogOfDirectory> JobLogsOf(const std::string& directory) {
  std::vector<LogOfDirectory> logs;
  std::error_code error;
  for (fs::directory_iterator entry(NativePath(directory), error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string path = entry->path().string();
    if (strcasecmp(entry->path().extension().c_str(), ".log") != 0 || FileSize(path) < 0 ||
        !StartsAsJobLog(path)) {
      continue;
    }
    const std::optional<std::string> text = ReadWholeFile(path);
    if (!text) continue;
    std::optional<JobLogRecord> record = ReadJobLogRecord(*text);
    if (!record) continue;
    logs.push_back({path, StampOf(path).time, std::move(*record)});
  }
  return logs;
}

bool SameGdsFile(const std::string& listed, const std::string& gds_path) {
  return !listed.empty() && SameFile(listed, gds_path);
}

}  // namespace

std::string OtherJobsFilesQuestion(const TabrunJob& job) {
  if (job.working_dir.empty() || job.gds_path.empty()) return {};
  const std::vector<LogOfDirectory> logs = JobLogsOf(job.working_dir);
  std::string listed;
  bool all_of_other_jobs = true;
  const auto name_file = [&](const std::string& path, const std::string& what,
                             const std::string& owner) {
    listed += "\n" + path + " (" + what + " of " + owner + ")";
  };
  const std::string job_log = job.InWorkingDir(MakeJobFileNames(job.gds_path).log);
  for (const LogOfDirectory& log : logs) {
    if (SameFile(log.path, job_log) && !log.record.gds_path.empty() &&
        !SameGdsFile(log.record.gds_path, job.gds_path)) {
      name_file(job_log, "the job log", log.record.gds_path);
    }
  }
  // The PG output files, and the Intermediate files the engine writes under names of its
  // own (which may be those of another job's PG files).
  struct Target {
    std::string path;
    bool intermediate;
  };
  std::vector<Target> targets;
  for (int layer : job.layers.selected) {
    if (layer < 0 || layer >= kGdsLayerCount) continue;
    targets.push_back({job.OutputPath(layer), false});
    targets.push_back({EngineIntermediatePath(job, layer), true});
  }
  std::vector<std::string> asked;
  for (const auto& [output, intermediate] : targets) {
    if (output.empty() || FileSize(output) < 0) continue;
    bool named = false;
    for (const std::string& done : asked) named = named || SameFile(done, output);
    if (named) continue;
    asked.push_back(output);
    // The newest log that lists the file wrote it last; on a tie this job's log wins.
    const LogOfDirectory* owner = nullptr;
    for (const LogOfDirectory& log : logs) {
      const std::string directory =
          log.record.working_dir.empty() ? job.working_dir : log.record.working_dir;
      bool lists = false;
      for (const std::string& name : log.record.outputs) {
        lists = lists || SameFile(ListedPath(name, directory), output);
      }
      if (!lists) continue;
      const bool ours = SameGdsFile(log.record.gds_path, job.gds_path);
      if (owner == nullptr || log.time > owner->time || (log.time == owner->time && ours)) {
        owner = &log;
      }
    }
    if (owner == nullptr || owner->record.gds_path.empty()) {
      // No job of the directory wrote it: the user's own file, or one left by a run that
      // did not finish. An Intermediate file that no log lists is the engine's, left by a
      // run with -dbgx or a failed conversion: the next run writes it again.
      if (intermediate) continue;
      listed += "\n" + output + " (a file that no job log of the working directory lists)";
      all_of_other_jobs = false;
    } else if (!SameGdsFile(owner->record.gds_path, job.gds_path)) {
      name_file(output, "a PG file", owner->record.gds_path);
    }
  }
  if (listed.empty()) return {};
  return "The working directory " + job.working_dir +
         (all_of_other_jobs ? " holds files that a job of another GDS file wrote:"
                            : " holds files that this job did not write:") +
         listed + "\nTranslating " + job.gds_path + " replaces them.\n\nReplace them?";
}

std::string OtherJobsCfgQuestion(const TabrunJob& job, const std::string& cfg_path) {
  if (job.gds_path.empty() || FileSize(cfg_path) < 0) return {};
  std::string cfg_directory, cfg_name;
  SplitPath(cfg_path, &cfg_directory, &cfg_name);
  std::string cfg_base;
  SplitExtension(cfg_name, &cfg_base, nullptr);
  std::vector<LogOfDirectory> logs = JobLogsOf(cfg_directory);
  if (!job.working_dir.empty() && !SamePath(job.working_dir, cfg_directory)) {
    std::vector<LogOfDirectory> more = JobLogsOf(job.working_dir);
    logs.insert(logs.end(), more.begin(), more.end());
  }
  // The newest job log that names the CFG file tells whose it is; a log written before
  // the header named the CFG file names the <base>.cfg beside it, which its job offered.
  const LogOfDirectory* owner = nullptr;
  for (const LogOfDirectory& log : logs) {
    bool names = false;
    if (!log.record.cfg_path.empty()) {
      names = SameFile(log.record.cfg_path, cfg_path);
    } else {
      std::string log_directory, log_name, log_base;
      SplitPath(log.path, &log_directory, &log_name);
      SplitExtension(log_name, &log_base, nullptr);
      names = log_base == cfg_base && SamePath(log_directory, cfg_directory);
    }
    if (names && !log.record.gds_path.empty() && (owner == nullptr || log.time > owner->time)) {
      owner = &log;
    }
  }
  if (owner == nullptr || SameGdsFile(owner->record.gds_path, job.gds_path)) return {};
  return "The CFG file " + cfg_path + " holds the settings of the job of " +
         owner->record.gds_path + " (its job log " + owner->path +
         " names it).\nTabrun writes the settings of " + job.gds_path +
         " into it as this job goes on (structure, configuration, layers, translate).\n\n"
         "Use it for this job all the same?";
}

}  // namespace kavrinth
