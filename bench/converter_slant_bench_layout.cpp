// Writes the data of the converters' benchmark of long thin slanted shapes, as the
// Intermediate PG file the converters read, from a fixed sequence so every run is the
// same (database unit 1 nm):
//   touching  N stripes 60 microns tall, slanted by 68 degrees and 50 nm wide, in two
//             columns far apart; each stripe shares its long edge with the one before it
//             in its column, and the file gives the two columns in turn, so that every
//             stripe is covered apart from the stripe it touches and their seam is checked.
//   apart     N stripes 20 microns tall, slanted by 63 degrees and 100 nm wide, 400 nm
//             apart from each other: their boxes overlap, but no two touch.
//   stacked   N copies of one house (a 10 x 8 micron rectangle under a slanted roof 2
//             microns tall) at the same place, as a layout of an array of one place
//             flattens it: the converter covers all their pieces as one shape.
//
//   converter_slant_bench_layout touching|apart|stacked <file.int> <count>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "companions/quenrix/intermediate_file.h"

namespace {

constexpr int32_t kStripeWidth = 50;     // nanometres across, along x
constexpr int32_t kStripeRun = 150000;   // how far the top lies right of the bottom
constexpr int32_t kStripeRise = 60000;   // the height
constexpr int32_t kColumnGap = 1000000;  // between the two columns

void Touching(kavrinth::IntermediateFile& file, long stripes) {
  for (long k = 0; k < stripes; ++k) {
    const int32_t x = static_cast<int32_t>(k / 2) * kStripeWidth + static_cast<int32_t>(k % 2) * kColumnGap;
    file.AddQuadrilateral({x, 0, x + kStripeWidth, 0, x + kStripeWidth + kStripeRun, kStripeRise,
                           x + kStripeRun, kStripeRise},
                          false);
  }
}

void Apart(kavrinth::IntermediateFile& file, long stripes) {
  for (long k = 0; k < stripes; ++k) {
    const auto x = static_cast<int32_t>(k) * 400;
    file.AddQuadrilateral({x, 0, x + 100, 0, x + 100 + 40000, 20000, x + 40000, 20000}, false);
  }
}

void Stacked(kavrinth::IntermediateFile& file, long copies) {
  for (long k = 0; k < copies; ++k) {
    file.AddQuadrilateral({0, 0, 10000, 0, 10000, 8000, 0, 8000}, false);
    file.AddQuadrilateral({0, 8000, 10000, 8000, 7000, 10000, 3000, 10000}, false);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string layout = argc == 4 ? argv[1] : "";
  if (layout != "touching" && layout != "apart" && layout != "stacked") {
    std::fprintf(stderr,
                 "usage: converter_slant_bench_layout touching|apart|stacked <file.int> <count>\n");
    return 1;
  }
  const long count = std::atol(argv[3]);
  kavrinth::IntermediateFile file(argv[2]);
  if (!file.Create()) {
    std::fprintf(stderr, "converter_slant_bench_layout: %s\n", file.error().c_str());
    return 1;
  }
  (layout == "touching" ? Touching : layout == "apart" ? Apart : Stacked)(file, count);
  if (!file.Finish() || !file.Commit()) {
    std::fprintf(stderr, "converter_slant_bench_layout: %s\n", file.error().c_str());
    return 1;
  }
  return 0;
}
