// The check of the edges that shapes covered apart share: two shapes along a slanted edge
// that neither cover reaches leave a gap, whatever their size, their place on or off the
// database grid, and whichever of them comes first among many others; shapes that only
// lie near each other leave none.
#include "companions/converter/cover_seams.h"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "companions/converter/flash_cover.h"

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

// Two slanted stripes side by side, `height` raw units tall and 20 wide, each covered by
// its own staircase of flashes as the converter covers it; `drop` takes out the flashes
// of both whose centres lie in a band across the middle, so that neither cover reaches
// the edge they share there.
struct Stripes {
  Quad left, right;
  std::vector<PgOutputFlash> left_flashes, right_flashes;
};
Stripes SlantedStripes(double height, double band) {
  const double run = height * 2.5;
  Stripes s{{CoverPoint{0, 0}, {20, 0}, {20 + run, height}, {run, height}},
            {CoverPoint{20, 0}, {40, 0}, {40 + run, height}, {20 + run, height}},
            {},
            {}};
  FlashCoverer coverer(kReach, kSlack);
  coverer.CoverQuadrilateral(s.left, &s.left_flashes);
  coverer.CoverQuadrilateral(s.right, &s.right_flashes);
  auto in_band = [&](const PgOutputFlash& f) { return std::fabs(f.y - height / 2) < band / 2; };
  std::erase_if(s.left_flashes, in_band);
  std::erase_if(s.right_flashes, in_band);
  return s;
}

// `part`: when not 0, each shape's flashes are handed over in parts of that many before
// the shape itself, as the converter hands over a shape of many flashes.
double SeamGapOf(const Stripes& s, uint64_t* gaps, size_t part = 0) {
  CoverSeams seams(kSlack, kReach, kUnit);
  auto add = [&](const Quad& piece, std::span<const PgOutputFlash> flashes) {
    for (; part != 0 && flashes.size() > part; flashes = flashes.subspan(part)) {
      seams.AddFlashes(flashes.first(part));
    }
    return seams.Add(std::vector{piece}, flashes, gaps);
  };
  add(s.left, s.left_flashes);
  return add(s.right, s.right_flashes);
}

TEST(CoverSeams, ALongSlantedSeamIsCheckedWhateverTheOrderOfTheFlashes) {
  // Covers that reach along the whole seam leave no gap; a band without flashes leaves
  // one at least as wide as the tolerance the covers keep to their edges, and the width
  // found does not depend on the order the flashes come in.
  uint64_t gaps = 0;
  EXPECT_EQ(SeamGapOf(SlantedStripes(4000, 0), &gaps), 0);
  EXPECT_EQ(gaps, 0u);
  Stripes cut = SlantedStripes(4000, 30);
  const double widest = SeamGapOf(cut, &gaps);
  EXPECT_EQ(gaps, 1u);
  EXPECT_GT(widest, 2 * kReach);
  EXPECT_LT(widest, 60);
  std::mt19937 random(65);
  for (int shuffle = 0; shuffle < 3; ++shuffle) {
    std::shuffle(cut.left_flashes.begin(), cut.left_flashes.end(), random);
    std::shuffle(cut.right_flashes.begin(), cut.right_flashes.end(), random);
    EXPECT_EQ(SeamGapOf(cut, &gaps), widest);
    EXPECT_EQ(gaps, 1u);
  }
}

// The widest gap along the seam from `from` to `to` as the check defines it, sample by
// sample against every flash: samples half a raw unit apart without the two ends, a
// sample within 1e-6 of a flash of either cover held, and otherwise a gap as wide as the
// two covers fall short of it.
double GapSampleBySample(CoverPoint from, CoverPoint to, const std::vector<PgOutputFlash>& a,
                         const std::vector<PgOutputFlash>& b) {
  auto distance = [](const PgOutputFlash& f, CoverPoint p) {
    const double radians = f.angle / 10.0 * 3.14159265358979323846 / 180;
    const double c = f.angle == 0 ? 1 : std::cos(radians), s = f.angle == 0 ? 0 : std::sin(radians);
    const double dx = p.x - f.x, dy = p.y - f.y;
    const double along = std::fabs(dx * c + dy * s) - f.w / 2.0;
    const double across = std::fabs(-dx * s + dy * c) - f.h / 2.0;
    return std::hypot(std::max(along, 0.0), std::max(across, 0.0));
  };
  auto nearest = [&](const std::vector<PgOutputFlash>& flashes, CoverPoint p) {
    double d = HUGE_VAL;
    for (const PgOutputFlash& f : flashes) d = std::min(d, distance(f, p));
    return d;
  };
  const double samples = std::ceil(std::hypot(to.x - from.x, to.y - from.y) / 0.5);
  double widest = 0;
  for (double k = 1; k < samples; ++k) {
    const CoverPoint p = {from.x + (to.x - from.x) * k / samples,
                          from.y + (to.y - from.y) * k / samples};
    const double to_a = nearest(a, p), to_b = nearest(b, p);
    if (to_a > 1e-6 && to_b > 1e-6) widest = std::max(widest, to_a + to_b);
  }
  return widest;
}

struct SampleCase {
  std::string name;
  double band;       // raw units without flashes across the middle: a gap
  double shift;      // raw units the whole layout lies away from the origin
  bool turned;       // every other flash given as its turn by 90 degrees (the same area)
  bool shuffled;     // the flashes in no order: steps too long for a byte or two
  int32_t pull = 0;  // raw units each cover is moved away from the other: a thin slit
  size_t part = 0;   // the flashes handed over in parts of this many (SeamGapOf)
};

class SeamSamplesTest : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SeamSamplesTest, TheWidestGapIsThatOfEachSampleAgainstEveryFlash) {
  // Each cover marks the samples its flashes surely hold, and only the rest are looked
  // for among the flashes, which the check keeps in as few bytes as hold them: what it
  // finds is what looking at every sample against every flash finds.
  const SampleCase& c = GetParam();
  Stripes s = SlantedStripes(400, c.band);
  for (Quad* q : {&s.left, &s.right}) {
    for (CoverPoint& p : *q) p = {p.x + c.shift, p.y + c.shift};
  }
  std::mt19937 random(65);
  for (auto* flashes : {&s.left_flashes, &s.right_flashes}) {
    for (size_t i = 0; i < flashes->size(); ++i) {
      PgOutputFlash& f = (*flashes)[i];
      f.x += static_cast<int32_t>(c.shift) + (flashes == &s.left_flashes ? -c.pull : c.pull);
      f.y += static_cast<int32_t>(c.shift);
      if (c.turned && i % 2 == 1) f = {f.x, f.y, f.h, f.w, 900};
    }
    if (c.shuffled) std::shuffle(flashes->begin(), flashes->end(), random);
  }
  ASSERT_GT(s.left_flashes.size(), 100u);
  // The edge the two share, as the check runs along it: from the later shape's corner.
  const double expected =
      GapSampleBySample(s.right[3], s.right[0], s.right_flashes, s.left_flashes);
  const bool gap = c.band > 0 || c.pull > 0;
  ASSERT_EQ(expected > 0, gap);
  uint64_t gaps = 0;
  const double widest = SeamGapOf(s, &gaps, c.part);
  EXPECT_NEAR(widest, expected, 1e-9);
  EXPECT_EQ(gaps, gap ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    CoversAndPlaces, SeamSamplesTest,
    ::testing::Values(SampleCase{"Covered", 0, 0, false, false},
                      SampleCase{"Gap", 30, 0, false, false},
                      // A slit along the whole seam, a raw unit or two wide.
                      SampleCase{"Slit", 0, 0, false, false, 1},
                      SampleCase{"SlitTurnedFarOff", 0, 50'000'000, true, false, 1},
                      SampleCase{"SlitShuffledOff", 0, 10'000'000, false, true, 1},
                      // Parts that end within a run of the kept flashes, and at its end.
                      SampleCase{"GapInParts", 30, 0, false, false, 0, 37},
                      SampleCase{"SlitTurnedInParts", 0, 0, true, false, 1, 64},
                      SampleCase{"GapTurned", 30, 0, true, false},
                      SampleCase{"GapShuffled", 30, 0, false, true},
                      SampleCase{"CoveredTurnedShuffled", 0, 0, true, true},
                      // Coordinates whose rounding is far coarser than near the origin.
                      SampleCase{"GapFarOff", 30, 50'000'000, false, false},
                      SampleCase{"CoveredFarOff", 0, 50'000'000, true, false}),
    [](const ::testing::TestParamInfo<SampleCase>& info) { return info.param.name; });

TEST(CoverSeams, ALongSlantedSeamTakesTimeThatGrowsWithItsFlashes) {
  // Each sample along the seam looked over every flash of both shapes near it, and a
  // long slanted seam has all of them near: four times the flashes took sixteen times as
  // long. The ratio of the best of three runs (processor time) is what is checked.
  auto seconds = [](double height) {
    const Stripes stripes = SlantedStripes(height, 0);
    double best = HUGE_VAL;
    for (int run = 0; run < 3; ++run) {
      timespec start{}, end{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
      uint64_t gaps = 0;
      EXPECT_EQ(SeamGapOf(stripes, &gaps), 0);
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
      best = std::min(best, static_cast<double>(end.tv_sec - start.tv_sec) +
                                static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9);
    }
    return best;
  };
  const double small = seconds(3000), large = seconds(12000);
  EXPECT_LT(large, 8 * small + 0.05)
      << "3000 raw units: " << small << " s, 12000: " << large << " s";
}

}  // namespace
}  // namespace kavrinth
