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
  std::vector<std::string> asked;
  for (int layer : job.layers.selected) {
    const std::string output = job.OutputPath(layer);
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
    if (owner != nullptr && !owner->record.gds_path.empty() &&
        !SameGdsFile(owner->record.gds_path, job.gds_path)) {
      name_file(output, "a PG file", owner->record.gds_path);
    }
  }
  if (listed.empty()) return {};
  return "The working directory " + job.working_dir +
         " holds files that a job of another GDS file wrote:" + listed + "\nTranslating " +
         job.gds_path + " replaces them.\n\nReplace them?";
}

}  // namespace kavrinth
