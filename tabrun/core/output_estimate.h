// How large the PG files of a conversion will be, estimated from the Intermediate files
// before the converters start: a scale or a compensation that makes every shape huge turns
// a small layout into gigabytes of flashes, which the user is asked about first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tabrun/core/tabrun_job.h"

namespace kavrinth {

struct OutputEstimate {
  uint64_t shapes = 0;   // the records of the Intermediate files
  uint64_t flashes = 0;  // at least this many: a shape larger than the maximum flash
                         // dimension is split into tiles within it
  uint64_t bytes = 0;
  bool complete = true;  // false when the reading stopped part way
};

// Reads the shapes of the Intermediate files (missing or unreadable ones add nothing) and
// estimates the flashes the converters write for them with the job's maximum flash
// dimension and overlap. Stops reading once the estimate is certain to be questioned (it
// passes free_bytes, or is huge whatever the disk).
OutputEstimate EstimatePgOutput(const TabrunJob& job, const std::vector<std::string>& files,
                                uint64_t free_bytes);

// The question to ask before converting, or "" when the estimate is neither huge nor
// beyond the free bytes of the working directory's disk.
std::string LargeOutputQuestion(const TabrunJob& job, const OutputEstimate& estimate,
                                uint64_t free_bytes);

// The bytes the working directory's disk has free for the user; UINT64_MAX when the
// system does not say.
uint64_t FreeBytes(const std::string& directory);

}  // namespace kavrinth
