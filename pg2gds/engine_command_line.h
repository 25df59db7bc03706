// The engine's command line: the job ("@" or -f), the GDSII output, the unit and the
// options that shape the conversion.
#pragma once

#include <string>
#include <vector>

#include "pg2gds/engine_run.h"

namespace kavrinth {

// Fills the run from the arguments (argument 0 is the program). A job named by "@"
// opens the log, named after the job with ".log", in the current directory; the job
// is copied to a fresh "!%07ld.TMP" file there, which the caller must remove. Returns
// 0 when the job copy, the output and (corvitex) the unit letter are all set, else 1;
// 2 when a word is refused (an unknown option, a value that does not convert, a second
// job, a word no option takes), with run.command_line_fault saying which and why; then
// nothing was opened or written.
int ParseEngineCommandLine(EngineRun& run, const std::vector<std::string>& args);

// The words the parser takes for the build, as they are spelled ("@", "-o:", "-top", ...).
std::vector<std::string> EngineOptionNames(EngineBuild build);

// Removes the job copy when it is the engine's own temporary file.
void RemoveJobCopy(EngineRun& run);

}  // namespace kavrinth
