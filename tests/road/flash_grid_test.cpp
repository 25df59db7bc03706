// Boxes on a 0.1-micron grid taken over the whole road, as the shells run it: selvar,
// tabreng's counting and real pass, the output converter of each layer, and the PG -> GDSII
// engine back. Every box of 0.1 to 1.0 microns a side, at a position on the 0.2-micron grid
// and at one off it, comes back exactly, or its converter counts it as a warning that
// names its largest move, and the engine that reads it back moves nothing further.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "gdsii/library.h"
#include "gdsii/writer.h"
#include "tests/road/road_run.h"

namespace kavrinth {
namespace {

const std::string kProgramDir = KAVRINTH_BIN_DIR;

// One box per layer, 1 to 200, each in a 20-micron cell of its own: the sides of 1 to 10
// tenths of a micron, at the cell's corner (on the 0.2-micron grid) or 0.7 and 0.3
// microns from it.
struct GridBox {
  int layer;
  std::array<int64_t, 4> nm;  // x0, y0, x1, y1
};

std::vector<GridBox> Boxes() {
  std::vector<GridBox> boxes;
  for (int odd = 0; odd < 2; ++odd) {
    for (int w = 1; w <= 10; ++w) {
      for (int h = 1; h <= 10; ++h) {
        const int layer = static_cast<int>(boxes.size()) + 1;
        const int64_t x0 = (w - 1) * 20000 + odd * 700,
                      y0 = ((h - 1) + 10 * odd) * 20000 + odd * 300;
        boxes.push_back({layer, {x0, y0, x0 + w * 100, y0 + h * 100}});
      }
    }
  }
  return boxes;
}

using road::RoadConversion;
using road::RoadOutput;
using road::RoadWork;

// Every boundary's box in the GDSII files the engine wrote back, in nanometres.
std::vector<std::array<int64_t, 4>> ReturnedBoxes(const RoadConversion& run) {
  std::vector<std::array<int64_t, 4>> boxes;
  for (const std::string& gds : run.returned) {
    GdsLibrary library;
    std::string error;
    EXPECT_EQ(GdsReadLibrary(gds, &library, &error), 0) << error;
    const double nm_per_database_unit = library.metres_per_database_unit * 1e9;
    for (const GdsStructure& structure : library.structures) {
      for (const GdsElement& element : structure.elements) {
        if (element.kind != kGdsBoundary || element.points.empty()) continue;
        std::array<double, 4> box = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        for (const GdsIntPoint& p : element.points) {
          box = {std::min(box[0], p.x * nm_per_database_unit),
                 std::min(box[1], p.y * nm_per_database_unit),
                 std::max(box[2], p.x * nm_per_database_unit),
                 std::max(box[3], p.y * nm_per_database_unit)};
        }
        boxes.push_back({std::llround(box[0]), std::llround(box[1]), std::llround(box[2]),
                         std::llround(box[3])});
      }
    }
  }
  return boxes;
}

struct OutputRun {
  RoadConversion conversion;
  std::vector<std::array<int64_t, 4>> returned;  // every boundary's box, in nanometres
};

// The scan and the engine's two passes are shared; each output's conversions and read-back
// run in the test of that output, within its own time limit.
class FlashGridRoadTest : public ::testing::TestWithParam<RoadOutput> {
 protected:
  static void SetUpTestSuite() {
    work_ = std::make_unique<RoadWork>(kProgramDir, "GRID");
    ASSERT_TRUE(work_->made());
    WriteLayout();
    std::vector<int> layers;
    for (const GridBox& box : Boxes()) layers.push_back(box.layer);
    work_->RunEngine("grid.gds", layers,
                     "SCALE\r\n1.000000\r\n\r\nFEATURE\r\n0.500000\r\n\r\nFILLMODE\r\n1\r\n\r\n");
  }
  static void TearDownTestSuite() { work_.reset(); }

  static void WriteLayout() {
    GdsWriter writer;
    ASSERT_EQ(writer.OpenLibrary(work_->Work("grid.gds"), "UM", 0.001, "", 1.0, false), kGdsOk);
    writer.SetFlags(kGdsNoSpooling);
    ASSERT_EQ(writer.BeginStructure("GRID"), kGdsOk);
    for (const GridBox& box : Boxes()) {
      const auto [x0, y0, x1, y1] = box.nm;
      auto um = [](int64_t nm) { return static_cast<double>(nm) / 1000; };
      const GdsPoint points[] = {
          {um(x0), um(y0)}, {um(x1), um(y0)}, {um(x1), um(y1)}, {um(x0), um(y1)}, {um(x0), um(y0)}};
      ASSERT_EQ(writer.WriteBoundary(points, box.layer, 0, 0, 0), kGdsOk);
    }
    writer.EndStructure();
    ASSERT_EQ(writer.EndLibrary(), kGdsOk);
  }

  static OutputRun Convert(const RoadOutput& output) {
    OutputRun run;
    run.conversion = work_->Convert(output);
    run.returned = ReturnedBoxes(run.conversion);
    return run;
  }

  inline static std::unique_ptr<RoadWork> work_;
};

// The returned box in the input box's cell, if any.
std::optional<std::array<int64_t, 4>> Returned(const OutputRun& run,
                                               const std::array<int64_t, 4>& input) {
  for (const auto& box : run.returned) {
    if (std::llabs(box[0] - input[0]) < 5000 && std::llabs(box[1] - input[1]) < 5000) return box;
  }
  return std::nullopt;
}

// The largest distance, in microns, from a corner of one box to the same corner of the other.
double LargestCornerMoveUm(const std::array<int64_t, 4>& a, const std::array<int64_t, 4>& b) {
  const double x = std::max(std::llabs(a[0] - b[0]), std::llabs(a[2] - b[2]));
  const double y = std::max(std::llabs(a[1] - b[1]), std::llabs(a[3] - b[3]));
  return std::hypot(x, y) / 1000;
}

// Whether a flash in raw units of u nanometres holds the box exactly: its edges are whole
// raw units, an even number apart (its centre and its sides are whole raw units).
bool Holds(const std::array<int64_t, 4>& nm, double u) {
  auto whole = [](double v) { return std::fabs(v - std::round(v)) < 1e-9; };
  const auto [x0, y0, x1, y1] = nm;
  return whole((x0 + x1) / 2.0 / u) && whole((x1 - x0) / 2.0 / u) && whole((y0 + y1) / 2.0 / u) &&
         whole((y1 - y0) / 2.0 / u);
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

TEST_P(FlashGridRoadTest, EveryBoxComesBackExactOrItsMoveIsCounted) {
  ASSERT_EQ(work_->scan_result, 0);
  ASSERT_GE(work_->counting_result, 0);
  ASSERT_EQ(work_->real_result, 0);
  const RoadOutput& output = GetParam();
  {
    // The converters append to pg.log: the output's run starts from the job's.
    const OutputRun run = Convert(output);
    const RoadConversion& conversion = run.conversion;
    for (size_t i = 0; i < conversion.engine_results.size(); ++i) {
      EXPECT_EQ(conversion.engine_results[i], 0)
          << output.name << ": " << conversion.engine_logs[i];
    }
    int exact = 0;
    for (const GridBox& box : Boxes()) {
      const auto [x0, y0, x1, y1] = box.nm;
      SCOPED_TRACE(std::string(output.name) + ": box " + Number((x1 - x0) / 1000.0) + " x " +
                   Number((y1 - y0) / 1000.0) + " at " + Number(x0 / 1000.0) + "," +
                   Number(y0 / 1000.0));
      // A flash's centre and sides are whole raw units.
      const double u = output.nm_per_raw;
      const bool holdable = Holds(box.nm, u);
      const std::optional<std::array<int64_t, 4>> back = Returned(run, box.nm);
      const std::string& log = conversion.converter_log.at(box.layer);
      // Each edge goes to its nearest raw unit (a half up): a side whose edges meet there
      // has no flash.
      auto unit = [u](int64_t nm) { return std::floor(nm / u + 0.5 + 1e-9); };
      if (unit(x0) == unit(x1) || unit(y0) == unit(y1)) {
        EXPECT_FALSE(back.has_value());
        EXPECT_EQ(conversion.converter_result.at(box.layer), 1) << log;
        EXPECT_NE(log.find("Warning: 1 rectangle(s) thinner than the output's unit were left out"),
                  std::string::npos)
            << log;
        continue;
      }
      ASSERT_TRUE(back.has_value()) << log;
      if (holdable) {
        ++exact;
        EXPECT_EQ(*back, box.nm);
        EXPECT_EQ(conversion.converter_result.at(box.layer), 0) << log;
        EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
        continue;
      }
      const double move = LargestCornerMoveUm(*back, box.nm);
      EXPECT_GT(move, 0);
      // An edge moves to its nearest unit, and one of a side that is then odd one unit
      // further out: by a unit and a half at most.
      EXPECT_LE(move * 1000, u * std::sqrt(2) * 1.5 + 1e-6);
      EXPECT_EQ(conversion.converter_result.at(box.layer), 1) << log;
      EXPECT_NE(
          log.find("Warning: 1 rectangle flash(es) moved by up to " + Number(move) + " microns"),
          std::string::npos)
          << log;
      // The scale named for the layer is the smallest whole multiple of the one given
      // whose unit holds the box.
      const std::string named = "would be exact at the converter's scale ";
      const size_t at = log.find(named);
      ASSERT_NE(at, std::string::npos) << log;
      const int multiple = std::atoi(log.c_str() + at + named.size()) / output.scale;
      EXPECT_TRUE(Holds(box.nm, u / multiple)) << log;
      for (int k = 1; k < multiple; ++k) EXPECT_FALSE(Holds(box.nm, u / k)) << k << ": " << log;
    }
    std::printf("  %-24s %3d of 200 boxes exact\n", output.name, exact);
  }
}

// A layout of half-nanometre database units: its 1000.5 x 1000 nm rectangle keeps its half
// up to the converter, which holds it exactly at scale 400 (a quarter-nanometre unit) and
// counts the move at scale 1; read back, the engine counts what the 1 nm grid of the GDSII
// library moves. Nothing on the road rounds it without a word.
TEST(FinerGridRoadTest, AHalfNanometreReachesTheConverterAndEveryMoveIsCounted) {
  RoadWork work(kProgramDir, "HALF");
  ASSERT_TRUE(work.made());
  {
    GdsWriter writer;
    ASSERT_EQ(writer.OpenLibrary(work.Work("half.gds"), "UM", 0.0005, "", 1.0, false), kGdsOk);
    writer.SetFlags(kGdsNoSpooling);
    ASSERT_EQ(writer.BeginStructure("HALF"), kGdsOk);
    const GdsPoint points[] = {{0, 0}, {1.0005, 0}, {1.0005, 1}, {0, 1}, {0, 0}};
    ASSERT_EQ(writer.WriteBoundary(points, 1, 0, 0, 0), kGdsOk);
    writer.EndStructure();
    ASSERT_EQ(writer.EndLibrary(), kGdsOk);
  }
  work.RunEngine("half.gds", {1}, "SCALE\r\n1.000000\r\n\r\nFEATURE\r\n0.500000\r\n\r\n");
  ASSERT_EQ(work.scan_result, 0);
  EXPECT_EQ(work.real_result, 0) << work.engine_pg_log;

  const RoadOutput at_400 = {"Electromask at scale 400",
                             "ferolt",
                             " microns 400.000000 -p -q",
                             ".em",
                             0.25,
                             400,
                             "corvitex",
                             " -u:M -scale 0.0025"};
  const RoadConversion exact = work.Convert(at_400);
  EXPECT_EQ(exact.converter_result.at(1), 0) << exact.converter_log.at(1);
  EXPECT_EQ(exact.converter_log.at(1).find("Warning"), std::string::npos)
      << exact.converter_log.at(1);
  // The flash in quarter nanometres: centre (2001, 2000), sides 4002 x 4000.
  const std::string em = road::ReadFileText(work.Work("L1.em"));
  EXPECT_NE(em.find("X2001Y2000W4002V4000"), std::string::npos) << em.substr(0, 80);
  ASSERT_EQ(exact.engine_results.size(), 1u);
  EXPECT_EQ(exact.engine_results[0], 1) << exact.engine_logs[0];
  // A quarter nanometre is finer than the library's grid: the log also gives the change of
  // the layer's area, the half nanometre of the side rounded up.
  EXPECT_NE(exact.engine_logs[0].find("Warning: 1 flash(es) moved to the GDSII database grid of "
                                      "0.001 microns, by up to 0.0005 microns; the layer's area "
                                      "as its flashes along the axes draw it (1.0005 square "
                                      "microns) changes by 0.0005 square microns (+0.05%)."),
            std::string::npos)
      << exact.engine_logs[0];

  const RoadConversion moved = work.Convert(road::kRoadOutputs[0]);
  EXPECT_EQ(moved.converter_result.at(1), 1) << moved.converter_log.at(1);
  EXPECT_NE(moved.converter_log.at(1).find("Warning: 1 rectangle flash(es) moved by up to "),
            std::string::npos)
      << moved.converter_log.at(1);
  EXPECT_NE(moved.converter_log.at(1).find("would be exact at the converter's scale 400"),
            std::string::npos)
      << moved.converter_log.at(1);
}

INSTANTIATE_TEST_SUITE_P(Outputs, FlashGridRoadTest, ::testing::ValuesIn(road::kRoadOutputs),
                         [](const ::testing::TestParamInfo<RoadOutput>& info) {
                           return road::RoadOutputTestName(info.param);
                         });

}  // namespace
}  // namespace kavrinth
