// The results of earlier jobs in the working directory: the working directory is kept from
// one session to the next, so a job of another GDSII file (another layout of the same name,
// started from another directory) may have left its job log and PG files there under the
// names this job writes. The job logs of the directory tell whose a file is.
#pragma once

#include <string>

#include "tabrun/core/tabrun_job.h"

namespace kavrinth {

// The question to ask before a Translate of the job replaces files that a job of another
// GDSII file wrote, naming each of them and that file, or "" when there are none. The job
// log <base>.log is that job's when its header names another GDSII file. A PG output file
// is the job's whose log lists it among its generated files, the newest such log of the
// working directory deciding; a file that no log lists is nobody's.
std::string OtherJobsFilesQuestion(const TabrunJob& job);

}  // namespace kavrinth
