// Shapes whose pieces share edges, and shapes that touch, taken over the whole road at
// each output: the result, read by an outside reader (KLayout), has no gap that the input
// lacks and joins nothing the input keeps apart, or its converter counts it; every point
// of the input further inside than the stated move or cover tolerance is exposed, and
// nothing further outside than that is.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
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

struct GapShape {
  int layer;
  const char* name;
};

// Layers 1-6 hold a shape of their own in the top structure; 7 and 8 hold copies placed
// by arrays, 9 to 11 shapes placed by turned references. Edges lie on the 0.1-micron
// grid, or on odd nanometres, so that no output holds every one of them.
const GapShape kGapShapes[] = {
    {1, "L"},
    {2, "U"},
    {3, "T"},
    {4, "comb"},
    {5, "two touching rectangles"},
    {6, "turned rectangle with a 1 nm arm"},
    {7, "touching copies placed by an array"},
    {8, "copies of the L placed by an array"},
    {9, "thin rectangle turned and mirrored"},
    {10, "turned U"},
    {11, "rectangle with a 1 nm arm placed at 30 degrees"},
};

using Outline = std::vector<GdsPoint>;  // microns, closed by the writer's caller

Outline Closed(Outline points) {
  points.push_back(points.front());
  return points;
}

Outline TheL() { return Closed({{0, 0}, {3.7, 0}, {3.7, 3.2}, {1.8, 3.2}, {1.8, 6.5}, {0, 6.5}}); }

Outline TheU() {
  return Closed(
      {{0, 0}, {4.5, 0}, {4.5, 5.3}, {3.2, 5.3}, {3.2, 1.3}, {1.3, 1.3}, {1.3, 5.3}, {0, 5.3}});
}

// A rectangle of 6.2 x 3.6 microns with an arm 1 nm wide and 1 micron long from the
// middle of its right side.
Outline WithArm() {
  return Closed(
      {{0, 0}, {6.2, 0}, {6.2, 1.8}, {7.2, 1.8}, {7.2, 1.801}, {6.2, 1.801}, {6.2, 3.6}, {0, 3.6}});
}

// The same turned by 30 degrees about (x, y).
Outline TurnedWithArm(double x, double y) {
  const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
  Outline turned;
  for (const GdsPoint& p : WithArm()) {
    // On the layout's nanometre grid, as a layout tool would store it.
    turned.push_back({std::round((x + p.x * c - p.y * s) * 1000) / 1000,
                      std::round((y + p.x * s + p.y * c) * 1000) / 1000});
  }
  return turned;
}

void WriteGapLayout(const std::string& path) {
  GdsWriter writer;
  ASSERT_EQ(writer.OpenLibrary(path, "UM", 0.001, "", 1.0, false), kGdsOk);
  writer.SetFlags(kGdsNoSpooling);
  auto boundary = [&writer](const Outline& points, int layer) {
    ASSERT_EQ(writer.WriteBoundary(points, layer, 0, 0, 0), kGdsOk);
  };
  ASSERT_EQ(writer.BeginStructure("CELLR"), kGdsOk);
  boundary(Closed({{0, 0}, {0.7, 0}, {0.7, 0.9}, {0, 0.9}}), 7);
  writer.EndStructure();
  ASSERT_EQ(writer.BeginStructure("CELLL"), kGdsOk);
  boundary(TheL(), 8);
  writer.EndStructure();
  ASSERT_EQ(writer.BeginStructure("CELLT"), kGdsOk);
  boundary(Closed({{-0.3475, -1.886}, {0.3475, -1.886}, {0.3475, 1.886}, {-0.3475, 1.886}}), 9);
  writer.EndStructure();
  ASSERT_EQ(writer.BeginStructure("CELLA"), kGdsOk);
  boundary(WithArm(), 11);
  writer.EndStructure();
  ASSERT_EQ(writer.BeginStructure("CELLU"), kGdsOk);
  boundary(TheU(), 10);
  writer.EndStructure();
  ASSERT_EQ(writer.BeginStructure("ROUND"), kGdsOk);
  boundary(TheL(), 1);
  boundary(TheU(), 2);
  boundary(
      Closed(
          {{2.1, 0}, {3.3, 0}, {3.3, 3.1}, {5.5, 3.1}, {5.5, 4.4}, {0, 4.4}, {0, 3.1}, {2.1, 3.1}}),
      3);
  Outline comb = {{0, 0}, {7.3, 0}, {7.3, 1.1}};
  for (int tooth = 4; tooth >= 0; --tooth) {
    const double left = 0.3 + 1.5 * tooth;
    for (GdsPoint p : {GdsPoint{left + 0.7, 1.1}, GdsPoint{left + 0.7, 4.7}, GdsPoint{left, 4.7},
                       GdsPoint{left, 1.1}}) {
      comb.push_back(p);
    }
  }
  comb.push_back({0, 1.1});
  boundary(Closed(comb), 4);
  boundary(Closed({{9.635, 0}, {15.85, 0}, {15.85, 0.37}, {9.635, 0.37}}), 5);
  boundary(Closed({{15.85, 0}, {22.065, 0}, {22.065, 0.37}, {15.85, 0.37}}), 5);
  boundary(TurnedWithArm(3.0005, 1.0003), 6);
  ASSERT_EQ(writer.WriteAref("CELLR", 0.35, 0.15, 0.7, 0.9, 4, 3, 1.0, 0, false, 0, 0), kGdsOk);
  ASSERT_EQ(writer.WriteAref("CELLL", 0.05, 0.05, 5.0, 8.0, 2, 2, 1.0, 0, false, 0, 0), kGdsOk);
  ASSERT_EQ(writer.WriteSref("CELLT", 9.503, 61.513, 1.0, 48.8, true, 0, 0), kGdsOk);
  ASSERT_EQ(writer.WriteSref("CELLA", 3.0005, 20.0003, 1.0, 30, false, 0, 0), kGdsOk);
  ASSERT_EQ(writer.WriteSref("CELLU", 60.0005, 2.0001, 1.0, 30, false, 0, 0), kGdsOk);
  writer.EndStructure();
  ASSERT_EQ(writer.EndLibrary(), kGdsOk);
}

// The largest "<before> X microns" a converter's lines name, 0 when none does.
double LargestNamed(const std::string& log, const std::string& before) {
  double largest = 0;
  for (size_t at = log.find(before); at != std::string::npos; at = log.find(before, at + 1)) {
    largest = std::max(largest, std::atof(log.c_str() + at + before.size()));
  }
  return largest;
}

// The counts that stand before `after` in a program's lines, added up; 0 when none does.
int64_t CountsBefore(const std::string& log, const std::string& after) {
  int64_t total = 0;
  for (size_t at = log.find(after); at != std::string::npos; at = log.find(after, at + 1)) {
    size_t digits = at;
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(log[digits - 1]))) --digits;
    total += std::atoll(log.substr(digits, at - digits).c_str());
  }
  return total;
}

class RoundingGapRoadTest : public ::testing::TestWithParam<RoadOutput> {
 protected:
  static void SetUpTestSuite() {
    work_ = std::make_unique<RoadWork>(kProgramDir, "ROUND");
    ASSERT_TRUE(work_->made());
    WriteGapLayout(work_->Work("round.gds"));
    std::vector<int> layers;
    for (const GapShape& shape : kGapShapes) layers.push_back(shape.layer);
    work_->RunEngine("round.gds", layers,
                     "SCALE\r\n1.000000\r\n\r\nFEATURE\r\n0.500000\r\n\r\nFILLMODE\r\n1\r\n\r\n");
    const test_support::OutsideGdsView input =
        test_support::ReadWithOutsideReader(work_->Work("round.gds"));
    ASSERT_EQ(input.error, "");
    input_ = OutsideShapesByLayer(input);
  }
  static void TearDownTestSuite() { work_.reset(); }

  inline static std::unique_ptr<RoadWork> work_;
  inline static std::map<int, Paths> input_;
};

TEST_P(RoundingGapRoadTest, NoGapOpensAndNoShapesJoinUncounted) {
  ASSERT_EQ(work_->scan_result, 0);
  ASSERT_GE(work_->counting_result, 0);
  ASSERT_EQ(work_->real_result, 0);
  const RoadOutput& output = GetParam();
  const RoadConversion run = work_->Convert(output);
  ASSERT_EQ(run.returned.size(), 1u);
  // The engine back rounds the corners of turned flashes to the GDSII grid of a
  // nanometre, and counts each file's.
  const std::string& engine_log = run.engine_logs[0];
  const int64_t to_grid =
      CountsBefore(engine_log, " flash(es) moved to the GDSII database grid of 0.001 microns");
  ASSERT_EQ(run.engine_results[0], to_grid) << engine_log;
  const test_support::OutsideGdsView back = test_support::ReadWithOutsideReader(run.returned[0]);
  ASSERT_EQ(back.error, "");
  const std::map<int, Paths> returned = OutsideShapesByLayer(back);
  for (size_t i = 0; i < std::size(kGapShapes); ++i) {
    const GapShape& shape = kGapShapes[i];
    SCOPED_TRACE(std::string(output.name) + ": " + shape.name);
    const std::string& log = run.converter_log.at(shape.layer);
    ASSERT_EQ(input_.count(shape.layer), 1u);
    const Paths input = Union(input_.at(shape.layer));
    // The engine back numbers the layers of its job from 1, in the order given.
    const Paths result = returned.count(static_cast<int>(i) + 1)
                             ? Union(returned.at(static_cast<int>(i) + 1))
                             : Paths{};
    const bool gap_counted = log.find("rounding opens a gap") != std::string::npos ||
                             log.find("leave a gap along the edge they share") != std::string::npos;
    const bool join_counted = log.find("rounding joins") != std::string::npos ||
                              log.find("share an edge after rounding") != std::string::npos;
    const bool left_out = log.find("left out") != std::string::npos;
    const int pieces_in = Pieces(input), pieces_out = Pieces(result);
    if (pieces_out > pieces_in) {
      EXPECT_TRUE(gap_counted || left_out) << log;
    }
    if (pieces_out < pieces_in) {
      EXPECT_TRUE(join_counted || left_out) << log;
    }
    if (!gap_counted && !left_out) {
      EXPECT_EQ(pieces_out, pieces_in) << log;
    }
    // What the converter says anything moved: the largest move of a rectangle flash's
    // corner; the cover's tolerance, where shapes that are not rectangles were covered;
    // and a unit of the output, where something thinner than one was left out.
    double bound_um = LargestNamed(log, "moved by up to ");
    if (CountsBefore(log, " shape(s) that are not rectangles covered") > 0) {
      bound_um = std::max(bound_um, LargestNamed(log, "each shape to within "));
    }
    if (left_out) bound_um = std::max(bound_um, output.nm_per_raw / 1000);
    // Every point further inside the input than that lies in the result (the 2 nm are the
    // GDSII grid of the engine back).
    const Paths deep_inside = Offset(input, -(bound_um * 1000 + 2));
    if (!gap_counted) {
      EXPECT_LT(AreaUm2(Difference(deep_inside, result)), 1e-6)
          << "inside by more than " << bound_um << " microns\n"
          << log;
    }
    // Nothing of the result lies further outside the input than that.
    EXPECT_LT(AreaUm2(Difference(result, Offset(input, bound_um * 1000 + 2))), 1e-6)
        << "outside by more than " << bound_um << " microns\n"
        << log;
    // A warning is a warning in the result.
    if (log.find("Warning") != std::string::npos) {
      EXPECT_GT(run.converter_result.at(shape.layer), 0) << log;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, RoundingGapRoadTest, ::testing::ValuesIn(kRoadOutputs),
                         [](const ::testing::TestParamInfo<RoadOutput>& info) {
                           return RoadOutputTestName(info.param);
                         });

}  // namespace
}  // namespace kavrinth
