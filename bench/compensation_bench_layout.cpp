// Writes the layouts of the compensation benchmark with the stream writer, each on layer 1
// of a top structure TOP, with its scan report:
//   tiles <n>        n abutting 400 nm tiles, placed by an array (one merged shape)
//   overlapping <n>  n rectangles of 300 to 700 nm on a 400 nm pitch, so that neighbours
//                    overlap: a cell of 1000 of them, placed by an array whose copies
//                    overlap too
//   stacked <n>      a cell of 1000 abutting tiles with gaps, placed n / 1000 times at the
//                    same place by an array of zero steps
//
//   compensation_bench_layout <layout.gds> <kind> <n>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "gdsii/writer.h"

namespace {

using kavrinth::GdsIntPoint;
using kavrinth::kGdsOk;

bool Box(kavrinth::GdsWriter& w, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const std::vector<GdsIntPoint> box = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  return w.WriteBoundaryEx(std::span<const GdsIntPoint>(box), 1, 0, 0, 0) == kGdsOk;
}

bool Array(kavrinth::GdsWriter& w, const char* cell, GdsIntPoint step, int columns, int rows) {
  const GdsIntPoint origin[] = {{0, 0}};
  return w.WriteArefEx(cell, origin, step, columns, rows, 1.0, 0.0, false, 0, 0) == kGdsOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: compensation_bench_layout <layout.gds> tiles|overlapping|stacked <n>\n");
    return 1;
  }
  const std::string path = argv[1], kind = argv[2];
  const long n = std::atol(argv[3]);
  kavrinth::GdsWriter w;
  if (w.OpenLibrary(path, "UM", 0.001, "", 1.0, false) != kGdsOk) return 1;
  w.SetFlags(kavrinth::kGdsNoSpooling);
  bool ok = w.BeginStructure("CELL") == kGdsOk;
  if (kind == "tiles") {
    ok = ok && Box(w, 0, 0, 400, 400) && w.EndStructure() == kGdsOk;
    const int side = static_cast<int>(std::lround(std::sqrt(double(n))));
    ok = ok && w.BeginStructure("TOP") == kGdsOk && Array(w, "CELL", {400, 400}, side, side);
  } else if (kind == "overlapping") {
    // 40 x 25 rectangles in a 16 x 10 um cell; the copies are 15.8 x 9.8 um apart.
    std::mt19937 random(1);
    for (int i = 0; i < 1000; ++i) {
      const int32_t x = (i % 40) * 400, y = (i / 40) * 400;
      const int32_t w1 = 300 + static_cast<int32_t>(random() % 400);
      const int32_t h1 = 300 + static_cast<int32_t>(random() % 400);
      ok = ok && Box(w, x, y, x + w1, y + h1);
    }
    ok = ok && w.EndStructure() == kGdsOk;
    const int side = static_cast<int>(std::lround(std::sqrt(double(n) / 1000)));
    ok = ok && w.BeginStructure("TOP") == kGdsOk && Array(w, "CELL", {15800, 9800}, side, side);
  } else if (kind == "stacked") {
    // Tiles of 400 nm with 100 nm gaps in every fifth column: pieces of five tiles.
    for (int i = 0; i < 1000; ++i) {
      const int32_t x = (i % 40) * 400 + (i % 40) / 5 * 100, y = (i / 40) * 400;
      ok = ok && Box(w, x, y, x + 400, y + 400);
    }
    ok = ok && w.EndStructure() == kGdsOk;
    ok = ok && w.BeginStructure("TOP") == kGdsOk &&
         Array(w, "CELL", {0, 0}, static_cast<int>(std::max(1L, n / 1000)), 1);
  } else {
    std::fprintf(stderr, "compensation_bench_layout: unknown kind '%s'\n", kind.c_str());
    return 1;
  }
  ok = ok && w.EndStructure() == kGdsOk && w.EndLibrary() == kGdsOk;
  if (!ok) return 1;
  std::string report_path = path.substr(0, path.rfind('.')) + ".ssn";
  std::ofstream report(report_path, std::ios::binary);
  report << "LAYERS_CONTAINING_DATA\r\n--\r\n1\r\n\r\n"
         << "HIERARCHY of INDEPENDENT STRUCTURES\r\nTOP\r\n  |__ CELL\r\n";
  return report.good() ? 0 : 1;
}
