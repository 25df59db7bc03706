// The check of the edges that shapes covered apart share: two shapes along a slanted edge
// that neither cover reaches leave a gap, whatever their size, their place on or off the
// database grid, and whichever of them comes first among many others; shapes that only
// lie near each other leave none.
#include "companions/converter/cover_seams.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kavrinth {
namespace {

using Quad = std::array<CoverPoint, 4>;

// The raw units of a database unit, the slack and the reach of a Mann 3600 conversion in
// microns at scale 1.
constexpr double kUnit = 0.1;
constexpr double kSlack = 1.5 * kUnit;
constexpr double kReach = 4;

// A quadrilateral from corners in database units, moved by `shift` database units.
Quad InUnits(const std::array<double, 8>& c, double shift = 0) {
  Quad q;
  for (int i = 0; i < 4; ++i) q[i] = {(c[2 * i] + shift) * kUnit, (c[2 * i + 1] + shift) * kUnit};
  return q;
}

// A square of side `side` database units cut along a slant into a lower and an upper
// shape, which share the cut. Without flashes neither cover reaches the cut: a gap as
// wide as the two reaches, wherever the cut lies.
struct Halves {
  Quad lower, upper;
};
Halves CutSquare(double side, double shift) {
  const double s = side * 0.3, t = side * 0.7;
  return {InUnits({0, 0, side, 0, side, t, 0, s}, shift),
          InUnits({0, s, side, t, side, side, 0, side}, shift)};
}

struct GapCase {
  std::string name;
  double side;   // in database units
  double shift;  // off the database grid when not whole
  bool upper_first;
};

class CoverSeamsTest : public ::testing::TestWithParam<GapCase> {};

TEST_P(CoverSeamsTest, ShapesThatShareACutNeitherCoverReachesLeaveOneGapAmongOthers) {
  const GapCase& c = GetParam();
  CoverSeams seams(kSlack, kReach, kUnit);
  uint64_t gaps = 0;
  // Small squares along a row, apart from each other and from the cut square, on levels
  // and in cells of their own: none leaves a gap.
  for (int k = 0; k < 300; ++k) {
    const double x = -2000 - 30.0 * k;
    EXPECT_EQ(seams.Add(std::vector{InUnits({x, 0, x + 10, 0, x + 10, 10, x, 10})}, {}, &gaps), 0);
    EXPECT_EQ(gaps, 0u);
  }
  const Halves halves = CutSquare(c.side, c.shift);
  const Quad& first = c.upper_first ? halves.upper : halves.lower;
  const Quad& second = c.upper_first ? halves.lower : halves.upper;
  EXPECT_EQ(seams.Add(std::vector{first}, {}, &gaps), 0);
  EXPECT_EQ(gaps, 0u);
  EXPECT_DOUBLE_EQ(seams.Add(std::vector{second}, {}, &gaps), 2 * kReach);
  EXPECT_EQ(gaps, 1u);
  // A later shape that touches the square at a corner only shares no edge with it.
  const double corner = c.side;
  EXPECT_EQ(seams.Add(std::vector{InUnits({corner, corner, corner + 50, corner, corner + 50,
                                           corner + 50, corner, corner + 50},
                                          c.shift)},
                      {}, &gaps),
            0);
  EXPECT_EQ(gaps, 0u);
  EXPECT_FALSE(seams.full());
}

INSTANTIATE_TEST_SUITE_P(
    SizesAndGrids, CoverSeamsTest,
    ::testing::Values(GapCase{"Tiny", 100, 0, false}, GapCase{"TinyUpperFirst", 100, 0, true},
                      GapCase{"Small", 4000, 0, false}, GapCase{"SmallUpperFirst", 4000, 0, true},
                      // Corners further apart than 127, and than 32767, database units.
                      GapCase{"Large", 100000, 0, false},
                      GapCase{"LargeUpperFirst", 100000, 0, true},
                      // Corners between whole database units (a finer layout grid).
                      GapCase{"OffTheGrid", 4000, 0.5, false},
                      GapCase{"OffTheGridLarge", 100000, 0.25, true}),
    [](const ::testing::TestParamInfo<GapCase>& info) { return info.param.name; });

TEST(CoverSeams, ALargeShapeMeetsTheSmallOneItSharesAnEdgeWithInEitherOrder) {
  // A small triangle against the slanted side of a large one, on the other side of it:
  // the small shape lies on a level of small ones, the large one on a far coarser level,
  // and many small shapes come between the two.
  const Quad large = InUnits({0, 0, 200000, 0, 0, 200000, 0, 200000});
  const Quad small = InUnits({100000, 100000, 100100, 99900, 100100, 100000, 100100, 100000});
  for (const bool large_first : {false, true}) {
    SCOPED_TRACE(large_first ? "large first" : "small first");
    CoverSeams seams(kSlack, kReach, kUnit);
    uint64_t gaps = 0;
    seams.Add(std::vector{large_first ? large : small}, {}, &gaps);
    for (int k = 0; k < 500; ++k) {
      const double x = 300000 + 40.0 * k;
      seams.Add(std::vector{InUnits({x, 0, x + 20, 0, x + 20, 20, x, 20})}, {}, &gaps);
      ASSERT_EQ(gaps, 0u);
    }
    EXPECT_DOUBLE_EQ(seams.Add(std::vector{large_first ? small : large}, {}, &gaps), 2 * kReach);
    EXPECT_EQ(gaps, 1u);
  }
}

}  // namespace
}  // namespace kavrinth
