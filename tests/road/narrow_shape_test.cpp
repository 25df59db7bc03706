// A comb of teeth 30 nm wide placed by a reference turned 45 degrees, taken from tabreng
// to the converters: tabreng cuts it into slabs across the teeth, and the converters
// measure the comb by its teeth, not by the slabs or by its box.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gdsii/writer.h"
#include "tests/road/road_run.h"

namespace kavrinth {
namespace {

using namespace road;

const std::string kProgramDir = KAVRINTH_BIN_DIR;

// A comb in nanometres: a back 200 wide along the x axis, and teeth 30 wide and 600
// long above it, 30 apart; the outer teeth rise from the back's ends.
std::vector<GdsIntPoint> Comb(int teeth) {
  std::vector<GdsIntPoint> points = {{0, 0}, {(2 * teeth - 1) * 30, 0}};
  for (int t = teeth - 1; t >= 0; --t) {
    const int32_t x = 60 * t;
    points.push_back({x + 30, 800});
    points.push_back({x, 800});
    if (t > 0) {
      points.push_back({x, 200});
      points.push_back({x - 30, 200});
    }
  }
  points.push_back({0, 0});
  return points;
}

TEST(NarrowShapeRoadTest, ACombTurned45DegreesIsMeasuredByItsTeeth) {
  RoadWork work(kProgramDir, "NARROW");
  ASSERT_TRUE(work.made());
  GdsWriter writer;
  ASSERT_EQ(writer.OpenLibrary(work.Work("narrow.gds"), "UM", 0.001, "", 1.0, false), kGdsOk);
  writer.SetFlags(kGdsNoSpooling);
  ASSERT_EQ(writer.BeginStructure("COMB"), kGdsOk);
  const std::vector<GdsIntPoint> comb = Comb(8);
  ASSERT_EQ(writer.WriteBoundaryEx(std::span<const GdsIntPoint>(comb), 1, 0, 0, 0), kGdsOk);
  ASSERT_EQ(writer.EndStructure(), kGdsOk);
  ASSERT_EQ(writer.BeginStructure("NARROW"), kGdsOk);
  ASSERT_EQ(writer.WriteSrefEx("COMB", GdsIntPoint{10000, 10000}, 1.0, 45.0, false, 0, 0),
            kGdsOk);
  ASSERT_EQ(writer.EndStructure(), kGdsOk);
  ASSERT_EQ(writer.EndLibrary(), kGdsOk);
  work.RunEngine("narrow.gds", {1},
                 "FEATURE\r\n0.001000\r\n\r\nFILLMODE\r\n1\r\n\r\nMETMIN\r\n0.1\r\n\r\n",
                 "0.001000");
  ASSERT_EQ(work.scan_result, 0);
  ASSERT_EQ(work.real_result, 0);
  // Electromask at scale 1 and 2.
  for (const RoadOutput& output : {kRoadOutputs[0], kRoadOutputs[1]}) {
    SCOPED_TRACE(output.name);
    const RoadConversion run = work.Convert(output);
    const std::string& log = run.converter_log.at(1);
    // The teeth's sides run through points of the nanometre grid: 21 nm apart along each
    // axis, 0.0297 microns across. The limits and the width are those of the PG file as
    // written, so at the converter's scale 2 the teeth measure twice that.
    const std::string minimum =
        "ferolt: Warning: 1 shape(s) narrower than the minimum flash dimension of 0.1 microns; "
        "the narrowest measures ";
    const size_t at = log.find(minimum);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NEAR(std::stod(log.substr(at + minimum.size())) / output.scale, 0.03, 0.0005) << log;
    EXPECT_NE(log.find("ferolt: Warning: 1 shape(s) narrower than twice the cover's tolerance"),
              std::string::npos)
        << log;
  }
}

}  // namespace
}  // namespace kavrinth
