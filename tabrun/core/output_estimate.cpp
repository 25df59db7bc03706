// The estimate of the PG output and the question before a huge one.
#include "tabrun/core/output_estimate.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "pg2gds/pg_readers.h"
#include "support/buf_file.h"

namespace kavrinth {
namespace {

constexpr double kMilsToMicrons = 25.4;
// The Intermediate files hold thousandths of the layout's unit.
constexpr double kIntermediatePerUnit = 1000;
// Bytes of one flash record: the text formats write the fields that change from one flash
// to the next (a grid of tiles changes one or two), Mann 3600 its decimals in full.
constexpr uint64_t kTextFlashBytes = 16;
constexpr uint64_t kMann3600FlashBytes = 40;
// Huge: more than this many bytes, or more than kHugeBytesPerShape bytes for every shape
// once the output passes kLargeBytes: the shapes are far larger than a flash.
constexpr uint64_t kHugeBytes = uint64_t{4} << 30;
constexpr uint64_t kLargeBytes = uint64_t{256} << 20;
constexpr uint64_t kHugeFlashesPerShape = 1000;

// The tiles along one side: one when it fits the maximum, else as many as the converter's
// split gives, each reaching into the next by the overlap.
double TilesAlong(double length, double maximum, double overlap) {
  if (maximum <= 0 || length <= maximum) return 1;
  const double step = maximum * (1 - overlap);
  return 1 + std::ceil((length - maximum) / std::max(step, maximum * 0.01));
}

std::string Megabytes(uint64_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

}  // namespace

OutputEstimate EstimatePgOutput(const TabrunJob& job, const std::vector<std::string>& files,
                                uint64_t free_bytes) {
  const uint64_t stop_bytes = std::min(free_bytes, kHugeBytes);
  const TabrunOptions& o = job.options;
  // The maximum flash dimension in the converters' unit (that of the layout).
  const bool mils = IsMilUnit(job.scan.gds_unit);
  const double mask_to_unit = (o.mask_unit == 1) == mils ? 1.0
                              : mils                     ? 1.0 / kMilsToMicrons
                                                         : kMilsToMicrons;
  const double maximum = o.max_dimension * mask_to_unit * kIntermediatePerUnit;
  const double overlap = std::clamp(o.overlap_percent, 0, 99) / 100.0;
  const uint64_t flash_bytes =
      o.output_format == kFormatMann3600 ? kMann3600FlashBytes : kTextFlashBytes;
  OutputEstimate estimate;
  for (const std::string& path : files) {
    std::unique_ptr<BufFile> file = BufFileOpen(path.c_str(), "rb");
    if (!file) continue;
    PgReader reader;
    int32_t unit = 0;
    if (DetectPgFormat(&reader, file.get(), kPgFormatIntermediate, &unit) !=
        kPgReaderIntermediate) {
      continue;
    }
    for (;;) {
      const int result = ReadIntermediateRecord(&reader);
      if (result == kPgReadNothing) continue;
      if (result != kPgReadFlash && result != kPgReadSector) break;
      double x_min = std::numeric_limits<double>::max(), x_max = -x_min;
      double y_min = x_min, y_max = -x_min;
      for (int i = 0; i < kPgCornerCount; ++i) {
        int32_t x = 0, y = 0;
        AbsoluteFlashCorner(reader.flash(), i, &x, &y);
        x_min = std::min<double>(x_min, x);
        x_max = std::max<double>(x_max, x);
        y_min = std::min<double>(y_min, y);
        y_max = std::max<double>(y_max, y);
      }
      const double tiles = result == kPgReadSector ? 1
                                                   : TilesAlong(x_max - x_min, maximum, overlap) *
                                                         TilesAlong(y_max - y_min, maximum, overlap);
      ++estimate.shapes;
      estimate.flashes += static_cast<uint64_t>(std::min(tiles, 1e15));
      estimate.bytes = estimate.flashes * flash_bytes;
      if (estimate.bytes > stop_bytes) {
        estimate.complete = false;
        return estimate;
      }
    }
  }
  return estimate;
}

std::string LargeOutputQuestion(const TabrunJob& job, const OutputEstimate& estimate,
                                uint64_t free_bytes) {
  const bool beyond_free = estimate.bytes > free_bytes;
  const bool huge = estimate.bytes > kHugeBytes ||
                    (estimate.bytes > kLargeBytes &&
                     estimate.flashes > kHugeFlashesPerShape * std::max<uint64_t>(estimate.shapes, 1));
  if (!beyond_free && !huge) return {};
  char counts[160];
  std::snprintf(counts, sizeof counts, "%s%llu flashes from %llu shapes",
                estimate.complete ? "" : "more than ",
                static_cast<unsigned long long>(estimate.flashes),
                static_cast<unsigned long long>(estimate.shapes));
  std::string text = "The PG files of this translation would take " +
                     std::string(estimate.complete ? "about " : "more than ") +
                     Megabytes(estimate.bytes) + " (" + counts + ")";
  if (beyond_free) {
    text += ", more than the " + Megabytes(free_bytes) + " free on the disk of " + job.working_dir;
  }
  char settings[160];
  std::snprintf(settings, sizeof settings,
                ".\nThe shapes are as large as the Scale (%g) and the Compensation (%g) of the "
                "Configuration make them.\n\nConvert them anyway?",
                job.options.scale, job.options.compensation);
  return text + settings;
}

uint64_t FreeBytes(const std::string& directory) {
  struct statvfs status {};
  if (::statvfs(directory.empty() ? "." : directory.c_str(), &status) != 0) {
    return std::numeric_limits<uint64_t>::max();
  }
  return static_cast<uint64_t>(status.f_bavail) * status.f_frsize;
}

}  // namespace kavrinth
