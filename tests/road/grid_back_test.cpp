// Angled shapes covered by staircases of flashes far thinner than the GDSII grid of a
// nanometre (a converter scale of 200 or 500), taken over the whole road and read back with the
// inverse scale, judged by an outside reader (KLayout): the engine back keeps every piece
// the flashes draw in one piece, and the layer's area comes back as the engine's log
// states it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gdsii/writer.h"
#include "pg2gds/pg_readers.h"
#include "support/buf_file.h"
#include "testing/outside_gds_reader.h"
#include "tests/road/road_geometry.h"
#include "tests/road/road_run.h"

namespace kavrinth {
namespace {

using namespace road;

const std::string kProgramDir = KAVRINTH_BIN_DIR;

// Outputs whose unit, at their scale, is finer than the nanometre the engine back writes.
const RoadOutput kFineOutputs[] = {
    {"Electromask at scale 200", "ferolt", " microns 200.000000 -p -q", ".em", 0.5, 200, "corvitex",
     " -u:M -scale 0.005"},
    {"Electromask at scale 500", "ferolt", " microns 500.000000 -p -q", ".em", 0.2, 500, "corvitex",
     " -u:M -scale 0.002"},
    {"Mann 3600 at scale 200", "mistrel", " microns 200.000000 -p -q -3600", ".dwm", 0.05, 200,
     "corvaxen", " -u:M -3600 -scale 0.005"},
};

// A slanted quadrilateral of 0.705 square microns, then random convex quadrilaterals from
// a fixed set of seeds, so that every run draws the same; each on a layer of its own.
constexpr unsigned kSeeds[] = {65, 200, 2026};
constexpr int kShapesPerSeed = 8;

std::vector<std::vector<GdsPoint>> Shapes() {
  std::vector<std::vector<GdsPoint>> shapes = {
      {{0, 0}, {1.2, 0.3}, {1.25, 0.9}, {0.05, 0.6}},
  };
  for (unsigned seed : kSeeds) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < kShapesPerSeed; ++i) {
      // A quadrilateral about the origin, its corners at four rising angles and random
      // distances, turned at random: convex, with edges at any angle. Some are thin.
      const double turn = unit(random) * 2 * M_PI;
      const double size = 0.05 + unit(random) * 1.5;
      const double thin = unit(random) < 0.3 ? 0.02 + unit(random) * 0.05 : 1;
      std::vector<GdsPoint> shape;
      for (int k = 0; k < 4; ++k) {
        const double a = turn + (k + 0.2 + 0.6 * unit(random)) * M_PI / 2;
        const double r = size * (0.5 + 0.5 * unit(random));
        // On the layout's nanometre grid.
        shape.push_back({std::round(r * std::cos(a) * 1000) / 1000,
                         std::round(r * std::sin(a) * thin * 1000) / 1000});
      }
      shapes.push_back(shape);
    }
  }
  return shapes;
}

// The flashes of a PG file, in nanometres.
Paths FlashesOf(const std::string& path, int32_t format, double nm_per_raw) {
  Paths flashes;
  std::unique_ptr<BufFile> file = BufFileOpen(path.c_str(), "rb");
  EXPECT_TRUE(file) << path;
  if (!file) return flashes;
  PgReader reader;
  int32_t unit = 0;
  const PgRecordReader read = PgRecordReaderFor(DetectPgFormat(&reader, file.get(), format, &unit));
  EXPECT_NE(read, nullptr) << path;
  if (read == nullptr) return flashes;
  for (int status; (status = read(&reader)) != kPgReadEndOfData;) {
    EXPECT_NE(status, kPgReadTruncated);
    if (status == kPgReadTruncated || status == kPgReadBadData) break;
    if (status == kPgReadFlash) flashes.push_back(ToPath(FlashPolygon(reader.flash(), nm_per_raw)));
  }
  return flashes;
}

// The engine's warnings about one file: each is "Warning: <text>" and a line naming it.
std::string WarningsAbout(const std::string& log, const std::string& path) {
  std::string warnings;
  const std::string named = "\r\n         " + path + "\r\n";
  for (size_t at = log.find("Warning: "); at != std::string::npos;
       at = log.find("Warning: ", at + 1)) {
    const size_t end = log.find("\r\n", at);
    if (end != std::string::npos && log.compare(end, named.size(), named) == 0) {
      warnings += log.substr(at, end - at) + "\n";
    }
  }
  return warnings;
}

// The number after `before` in the text, 0 when it is not there.
double NumberAfter(const std::string& text, const std::string& before) {
  const size_t at = text.find(before);
  return at == std::string::npos ? 0 : std::atof(text.c_str() + at + before.size());
}

class GridBackRoadTest : public ::testing::TestWithParam<RoadOutput> {
 protected:
  static void SetUpTestSuite() {
    work_ = std::make_unique<RoadWork>(kProgramDir, "GRIDB");
    ASSERT_TRUE(work_->made());
    GdsWriter writer;
    ASSERT_EQ(writer.OpenLibrary(work_->Work("gridb.gds"), "UM", 0.001, "", 1.0, false), kGdsOk);
    writer.SetFlags(kGdsNoSpooling);
    ASSERT_EQ(writer.BeginStructure("GRIDB"), kGdsOk);
    std::vector<int> layers;
    int layer = 0;
    for (std::vector<GdsPoint> shape : Shapes()) {
      shape.push_back(shape.front());
      ASSERT_EQ(writer.WriteBoundary(shape, ++layer, 0, 0, 0), kGdsOk);
      layers.push_back(layer);
    }
    writer.EndStructure();
    ASSERT_EQ(writer.EndLibrary(), kGdsOk);
    // A sag of half a nanometre: staircases of strips a fraction of a nanometre high.
    work_->RunEngine("gridb.gds", layers,
                     "SCALE\r\n1.000000\r\n\r\nFEATURE\r\n0.500000\r\n\r\nFILLMODE\r\n1\r\n\r\n"
                     "METSAG\r\n0.000500\r\n\r\n");
    const test_support::OutsideGdsView input =
        test_support::ReadWithOutsideReader(work_->Work("gridb.gds"));
    ASSERT_EQ(input.error, "");
    input_ = OutsideShapesByLayer(input);
  }
  static void TearDownTestSuite() { work_.reset(); }

  inline static std::unique_ptr<RoadWork> work_;
  inline static std::map<int, Paths> input_;
};

TEST_P(GridBackRoadTest, NoPieceIsCutAndTheAreaIsAsStated) {
  ASSERT_EQ(work_->scan_result, 0);
  ASSERT_EQ(work_->real_result, 0) << work_->engine_pg_log;
  const RoadOutput& output = GetParam();
  // One engine run reads every layer back; its log names each file's warnings.
  const RoadConversion run = work_->Convert(output);
  const int32_t format =
      output.suffix == std::string(".em") ? kPgFormatElectroMask : kPgFormatMann3600;
  ASSERT_EQ(run.returned.size(), 1u);
  const test_support::OutsideGdsView back = test_support::ReadWithOutsideReader(run.returned[0]);
  ASSERT_EQ(back.error, "");
  const std::map<int, Paths> returned = OutsideShapesByLayer(back);
  const std::string& log = run.engine_logs[0];
  int layer = 0;
  for (size_t i = 0; i < Shapes().size(); ++i) {
    ++layer;
    SCOPED_TRACE(std::string(output.name) + ": shape " + std::to_string(i));
    ASSERT_EQ(run.converter_result.count(layer), 1u);
    // The flashes as the PG file draws them, scaled back.
    const std::string pg = work_->Work("L" + std::to_string(layer) + output.suffix);
    const Paths flashes = Union(FlashesOf(pg, format, output.nm_per_raw));
    const Paths result = returned.count(layer) ? Union(returned.at(layer)) : Paths{};
    const double drawn = AreaUm2(flashes), came_back = AreaUm2(result);
    ASSERT_GT(drawn, 0) << run.converter_log.at(layer);
    const std::string file = work_->Work("L" + std::to_string(layer) + output.suffix);
    const std::string warnings = WarningsAbout(log, file);
    // No piece the flashes draw comes back cut unless the engine counts the cut, and none
    // comes back in more pieces than the input held unless a warning counts it.
    const int parted = static_cast<int>(NumberAfter(warnings, "parts the layer into "));
    EXPECT_LE(Pieces(result), Pieces(flashes) + parted) << warnings;
    const std::string& converter_log = run.converter_log.at(layer);
    const bool converter_cut = converter_log.find("gap") != std::string::npos ||
                               converter_log.find("left out") != std::string::npos;
    if (!converter_cut && parted == 0) {
      EXPECT_LE(Pieces(result), Pieces(Union(input_.at(layer)))) << converter_log;
    }
    // The layer's area as the log states the grid changes it: the area drawn, and the
    // change, or none.
    const double stated_drawn = NumberAfter(warnings, "axes draw it (");
    const double stated_change = NumberAfter(warnings, ") changes by ");
    if (stated_drawn > 0) {
      EXPECT_NEAR(stated_drawn, drawn, drawn * 1e-4 + 1e-9) << warnings;
    }
    EXPECT_NEAR(came_back, drawn + stated_change, drawn * 1e-4 + 1e-9) << warnings;
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, GridBackRoadTest, ::testing::ValuesIn(kFineOutputs),
                         [](const ::testing::TestParamInfo<RoadOutput>& info) {
                           return RoadOutputTestName(info.param);
                         });

}  // namespace
}  // namespace kavrinth
