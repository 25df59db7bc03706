// Shapes cut into a slanted piece and rectangles, taken over the whole road at a fine
// unit: each comes back, read by an outside reader (KLayout), in no more pieces than it
// went in, unless its converter counts the cut. A rectangle's flash and the cover of the
// slanted piece beside it meet along the cut between them.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gdsii/writer.h"
#include "testing/outside_gds_reader.h"
#include "tests/road/road_geometry.h"
#include "tests/road/road_run.h"

namespace kavrinth {
namespace {

using namespace road;

const std::string kProgramDir = KAVRINTH_BIN_DIR;

// Electromask at scale 200 (a unit of 0.5 nm), read back at scale 1: the flashes come
// back 200 times as large, exactly, so that only the converter decides the pieces.
const RoadOutput kFineElectromask = {"Electromask at scale 200", "ferolt",
                                     " microns 200.000000 -p -q", ".em", 0.5, 200, "corvitex",
                                     " -u:M"};

using Outline = std::vector<GdsIntPoint>;

// A slanted trapezoid from y0 to y1 (bottom from a0 to b0, top from a1 to b1) under a
// rectangle from y1 to y2 as wide as its top, notched from above between n0 and n1 down
// to yn: one polygon of ten points, in nanometres.
Outline TrapezoidUnderNotchedRectangle(int32_t a0, int32_t b0, int32_t y0, int32_t a1, int32_t b1,
                                       int32_t y1, int32_t y2, int32_t n0, int32_t n1, int32_t yn) {
  return {{a0, y0}, {b0, y0}, {b1, y1}, {b1, y2}, {n1, y2}, {n1, yn},
          {n0, yn}, {n0, y2}, {a1, y2}, {a1, y1}, {a0, y0}};
}

// The shape of the layout that came back cut: a trapezoid (9.236, -0.6)-(10.464, -0.6)
// widening to (8.7, -0.064)-(11, -0.064) under a notched rectangle up to y = 2.3.
Outline CutShape() {
  return TrapezoidUnderNotchedRectangle(9236, 10464, -600, 8700, 11000, -64, 2300, 9500, 10200,
                                        1500);
}

// Such shapes drawn at random on the nanometre grid, from a fixed seed.
Outline RandomShape(std::mt19937& random) {
  auto between = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(random);
  };
  const int32_t a1 = between(0, 2000), b1 = a1 + between(800, 4000);
  const int32_t y0 = between(-2000, -100), y1 = between(-90, 90), y2 = y1 + between(500, 3000);
  const int32_t a0 = a1 + between(-600, 600), b0 = std::max(a0 + 50, b1 + between(-600, 600));
  const int32_t n0 = a1 + (b1 - a1) / 4, n1 = b1 - (b1 - a1) / 4;
  return TrapezoidUnderNotchedRectangle(a0, b0, y0, a1, b1, y1, y2, n0, n1,
                                        y1 + (y2 - y1) / 2 + between(-100, 100));
}

constexpr int kRandomShapes = 24;

class AngledPiecesRoadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = std::make_unique<RoadWork>(kProgramDir, "ANGLED");
    ASSERT_TRUE(work_->made());
    GdsWriter writer;
    ASSERT_EQ(writer.OpenLibrary(work_->Work("angled.gds"), "UM", 0.001, "", 1.0, false), kGdsOk);
    writer.SetFlags(kGdsNoSpooling);
    ASSERT_EQ(writer.BeginStructure("ANGLED"), kGdsOk);
    // Layer 1 the shape that came back cut, layers 2 on shapes drawn at random.
    std::mt19937 random(65);
    std::vector<int> layers;
    for (int layer = 1; layer <= 1 + kRandomShapes; ++layer) {
      const Outline outline = layer == 1 ? CutShape() : RandomShape(random);
      ASSERT_EQ(writer.WriteBoundaryEx(std::span<const GdsIntPoint>(outline), layer, 0, 0, 0),
                kGdsOk);
      layers.push_back(layer);
    }
    writer.EndStructure();
    ASSERT_EQ(writer.EndLibrary(), kGdsOk);
    work_->RunEngine("angled.gds", layers,
                     "SCALE\r\n1.000000\r\n\r\nFEATURE\r\n0.001000\r\n\r\nFILLMODE\r\n1\r\n\r\n",
                     "0.001000");
    const test_support::OutsideGdsView input =
        test_support::ReadWithOutsideReader(work_->Work("angled.gds"));
    ASSERT_EQ(input.error, "");
    input_ = OutsideShapesByLayer(input);
  }
  static void TearDownTestSuite() { work_.reset(); }

  inline static std::unique_ptr<RoadWork> work_;
  inline static std::map<int, Paths> input_;
};

TEST_F(AngledPiecesRoadTest, NoShapeComesBackInMorePiecesUncounted) {
  ASSERT_EQ(work_->scan_result, 0);
  ASSERT_EQ(work_->real_result, 0);
  const RoadConversion run = work_->Convert(kFineElectromask);
  ASSERT_EQ(run.returned.size(), 1u);
  ASSERT_EQ(run.engine_results[0], 0) << run.engine_logs[0];
  const test_support::OutsideGdsView back = test_support::ReadWithOutsideReader(run.returned[0]);
  ASSERT_EQ(back.error, "");
  const std::map<int, Paths> returned = OutsideShapesByLayer(back);
  for (int layer = 1; layer <= 1 + kRandomShapes; ++layer) {
    SCOPED_TRACE(layer);
    const std::string& log = run.converter_log.at(layer);
    ASSERT_EQ(input_.count(layer), 1u);
    ASSERT_EQ(returned.count(layer), 1u) << log;
    const int pieces_in = Pieces(input_.at(layer)), pieces_out = Pieces(returned.at(layer));
    const bool cut_counted = log.find("rounding opens a gap") != std::string::npos ||
                             log.find("leave a gap along the edge they share") != std::string::npos ||
                             log.find("left out") != std::string::npos;
    if (!cut_counted) EXPECT_LE(pieces_out, pieces_in) << log;
    if (layer == 1) EXPECT_EQ(pieces_out, 1) << log;
  }
}

}  // namespace
}  // namespace kavrinth
