// Writes the data of the GDSII -> PG engine's benchmark of long paths: N wide paths of V
// vertices each (a gentle zigzag 1 micron wide, database unit 1 nm) in one structure TOP
// on layer 1, and the scan report the engine reads, from a fixed sequence so every run is
// the same.
//
//   tabreng_path_bench_layout <layout.gds> <paths> <vertices>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gdsii/writer.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tabreng_path_bench_layout <layout.gds> <paths> <vertices>\n");
    return 1;
  }
  const std::string path = argv[1];
  const long paths = std::atol(argv[2]), vertices = std::atol(argv[3]);
  kavrinth::GdsWriter writer;
  if (writer.OpenLibrary(path, "UM", 0.001, "", 1.0, false) != kavrinth::kGdsOk) return 1;
  writer.SetFlags(kavrinth::kGdsNoSpooling);
  writer.BeginStructure("TOP");
  std::vector<kavrinth::GdsIntPoint> points;
  for (long p = 0; p < paths; ++p) {
    points.clear();
    // Each path runs along x in steps of 3 microns, up and down by 2 in turn, on a row of
    // its own 10 microns apart.
    const int32_t row = static_cast<int32_t>(p) * 10000;
    for (long v = 0; v < vertices; ++v) {
      points.push_back({static_cast<int32_t>(v) * 3000, row + (v % 2 == 0 ? 0 : 2000)});
    }
    writer.WritePathEx(std::span<const kavrinth::GdsIntPoint>(points), 1, 0, 1000, 0, 0, 0);
  }
  writer.EndStructure();
  if (writer.EndLibrary() != kavrinth::kGdsOk) return 1;
  std::ofstream report(path.substr(0, path.rfind('.')) + ".ssn", std::ios::binary);
  report << "LAYERS_CONTAINING_DATA\r\n--\r\n1\r\n\r\nHIERARCHY of INDEPENDENT STRUCTURES\r\nTOP\r\n";
  return report.good() ? 0 : 1;
}
