// The results of earlier jobs in the working directory: the working directory is kept from
// one session to the next, so a job of another GDSII file (another layout of the same name,
// started from another directory) may have left its job log and PG files there under the
// names this job writes. The job logs of the directory tell whose a file is.
#pragma once

#include <string>

#include "tabrun/core/tabrun_job.h"

namespace kavrinth {

// The question to ask before a Translate of the job replaces files that it did not write
// itself, naming each of them and whose it is, or "" when there are none. The job log
// <base>.log is asked about when its header names another GDSII file. A PG output file or
// an Intermediate file of the job is the job's whose log lists it among its generated
// files, the newest such log of the working directory deciding. A PG output file that no
// log lists is nobody's (the user's own, say), and asked about as well; an Intermediate
// file that none lists is the engine's own leftover.
std::string OtherJobsFilesQuestion(const TabrunJob& job);

// The question to ask before the existing CFG file at cfg_path becomes the job's, when it
// holds the settings of a job of another GDSII file (the newest job log that names it, in
// its directory or the working directory, says whose), or "". The job writes its own
// settings into it.
std::string OtherJobsCfgQuestion(const TabrunJob& job, const std::string& cfg_path);

}  // namespace kavrinth
