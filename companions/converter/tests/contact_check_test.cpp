// The contact check: what rounding did to two rectangles, and the grid that finds every
// changed pair of a layer whatever the order and the sizes of its rectangles.
#include "companions/converter/contact_check.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cmath>
#include <random>
#include <tuple>
#include <vector>

namespace kavrinth {
namespace {

// A rectangle from its edges and its flash's edges (raw units, whole or half).
PlacedRectangle Placed(std::array<double, 4> exact, std::array<double, 4> flash) {
  const auto x = static_cast<int32_t>(std::lround((flash[0] + flash[2]) / 2));
  const auto y = static_cast<int32_t>(std::lround((flash[1] + flash[3]) / 2));
  const auto w = static_cast<int32_t>(std::lround(flash[2] - flash[0]));
  const auto h = static_cast<int32_t>(std::lround(flash[3] - flash[1]));
  return {exact, {x, y, w, h}, exact != flash};
}

TEST(ContactCheckTest, ComparesTheContactOfTwoRectanglesBeforeAndAfter) {
  constexpr double kSlack = 0.015;
  struct Case {
    const char* name;
    PlacedRectangle a, b;
    ContactChange change;
    double size;
  };
  const Case cases[] = {
      {"apart, joined", Placed({0, 0, 37, 32}, {0, 0, 38, 32}),
       Placed({37.4, 0, 70, 32}, {37, 0, 71, 32}), ContactChange::kJoined, 0.4},
      {"a nanometre apart, a gap", Placed({1, 0, 37.49, 32}, {1, 0, 37, 32}),
       Placed({37.5, 0, 70, 32}, {38, 0, 70, 32}), ContactChange::kGapOpened, 1},
      {"at a corner, an edge", Placed({200, 0, 237.4, 32}, {200, 0, 238, 32}),
       Placed({237.4, 32, 270, 60}, {237, 32, 271, 60}), ContactChange::kCornerJoined, 1},
      {"touching, still touching", Placed({0, 0, 37.4, 32}, {0, 0, 38, 32}),
       Placed({37.4, 0, 70, 32}, {37, 0, 71, 32}), ContactChange::kNone, 0},
      {"at a corner, still at a corner", Placed({0, 0, 37.4, 32}, {0, 0, 37, 32}),
       Placed({37.4, 32, 70, 60}, {37, 32, 70, 60}), ContactChange::kNone, 0},
      {"apart, still apart", Placed({0, 0, 37.4, 32}, {0, 0, 37, 32}),
       Placed({38.6, 0, 70, 32}, {39, 0, 70, 32}), ContactChange::kNone, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double size = -1;
    EXPECT_EQ(CompareContact(c.a, c.b, kSlack, &size), c.change);
    EXPECT_NEAR(size, c.size, 1e-9);
    EXPECT_EQ(CompareContact(c.b, c.a, kSlack, &size), c.change);
    EXPECT_NEAR(size, c.size, 1e-9);
  }
}

// A layout of rectangles on a fine grid rounded the way the converters round them (each
// edge to its nearest unit, an odd side grown by a unit), crowded so that many touch,
// meet at corners or lie a fraction of a unit apart; a few are large, so that they reach
// over many cells and meet the small ones along their edges and inside them.
std::vector<PlacedRectangle> CrowdedLayout(unsigned seed, size_t count) {
  std::mt19937 random(seed);
  auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random);
  };
  // Edges on tenths of a unit, often on whole units so that shapes share them.
  auto edge = [&](double lo, double hi) {
    const double v = uniform(lo, hi);
    return random() % 3 == 0 ? std::round(v) : std::round(v * 10) / 10;
  };
  std::vector<PlacedRectangle> layout;
  for (size_t i = 0; i < count; ++i) {
    const double x0 = edge(0, 400), y0 = edge(0, 400);
    const double most = random() % 50 == 0 ? 300 : 12;
    const double x1 = x0 + std::max(1.0, edge(1, most)), y1 = y0 + std::max(1.0, edge(1, most));
    auto place = [](double lo, double hi, double* a, double* b) {
      *a = std::floor(lo + 0.5);
      *b = std::floor(hi + 0.5);
      if (std::fmod(*b - *a, 2) != 0) *b += 1;
    };
    std::array<double, 4> flash;
    place(x0, x1, &flash[0], &flash[2]);
    place(y0, y1, &flash[1], &flash[3]);
    if (flash[2] <= flash[0] || flash[3] <= flash[1]) continue;
    layout.push_back(Placed({x0, y0, x1, y1}, flash));
  }
  return layout;
}

TEST(ContactCheckTest, FindsEveryChangedPairOnceWhateverTheOrder) {
  constexpr double kSlack = 0.015;
  // The last layout is one the check keeps waiting until its changes are asked for.
  for (const auto& [seed, count] : {std::pair{1u, 3000}, {2u, 3000}, {3u, 3000}, {6u, 1000}}) {
    SCOPED_TRACE(seed);
    const std::vector<PlacedRectangle> layout = CrowdedLayout(seed, count);
    // Every pair compared in turn.
    ContactChanges expected;
    for (size_t i = 0; i < layout.size(); ++i) {
      for (size_t j = i + 1; j < layout.size(); ++j) {
        if (!layout[i].moved && !layout[j].moved) continue;
        double size = 0;
        const ContactChange change = CompareContact(layout[i], layout[j], kSlack, &size);
        expected.Add(change, size);
      }
    }
    ASSERT_GT(expected.joined, 10u);
    ASSERT_GT(expected.gaps_opened + expected.corners_joined, 0u);
    // In the layout's order and the other way round, on one thread and on several that
    // each take a band of the grid's rows. A rectangle is kept compactly where its edges
    // lie on the grid of 0.1 or 1 unit, and whole where they do not (with no grid, all).
    for (const auto& [reversed, threads, unit] :
         {std::tuple{false, 1, 0.0}, {true, 1, 0.1}, {false, 5, 1.0}, {true, 5, 0.1}}) {
      SCOPED_TRACE(reversed);
      SCOPED_TRACE(threads);
      SCOPED_TRACE(unit);
      ContactCheck check(kSlack, unit);
      if (reversed) {
        for (auto r = layout.rbegin(); r != layout.rend(); ++r) check.Add(*r);
      } else {
        for (const PlacedRectangle& r : layout) check.Add(r);
      }
      const ContactChanges found = check.Compare(threads, 1);
      EXPECT_EQ(found.joined, expected.joined);
      EXPECT_EQ(found.gaps_opened, expected.gaps_opened);
      EXPECT_EQ(found.corners_joined, expected.corners_joined);
      EXPECT_NEAR(found.narrowest_joined, expected.narrowest_joined, 1e-5);
      EXPECT_NEAR(found.widest_gap, expected.widest_gap, 1e-5);
      EXPECT_NEAR(found.longest_corner_edge, expected.longest_corner_edge, 1e-5);
      // Compared again, on other threads, with the arrays of the first comparison.
      const ContactChanges again = check.Compare(threads + 2, 1);
      EXPECT_EQ(again.joined, found.joined);
      EXPECT_EQ(again.gaps_opened, found.gaps_opened);
      EXPECT_EQ(again.corners_joined, found.corners_joined);
    }
  }
}

// Rectangles with whole edges: an odd side keeps its width half a unit off its edges
// (marked), other sides are held. The marked ones whose flash loses a contact are found
// on one thread and on several, and once their flashes grow by the unit back, none of
// them loses one, and the check counts what every pair compared in turn finds.
TEST(ContactCheckTest, FlashesKeepingTheirWidthThatOpenAGapAreFoundAndGrowBack) {
  constexpr double kSlack = 0.015;
  std::mt19937 random(7);
  std::vector<PlacedRectangle> layout;
  std::vector<int> sides;  // 1: x, 2: y
  for (int i = 0; i < 2000; ++i) {
    const double x0 = random() % 300, y0 = random() % 300;
    const double x1 = x0 + 1 + random() % 9, y1 = y0 + 1 + random() % 9;
    const int odd = (std::fmod(x1 - x0, 2) != 0 ? 1 : 0) | (std::fmod(y1 - y0, 2) != 0 ? 2 : 0);
    const double dx = (odd & 1) != 0 ? 0.5 : 0, dy = (odd & 2) != 0 ? 0.5 : 0;
    layout.push_back(Placed({x0, y0, x1, y1}, {x0 + dx, y0 + dy, x1 + dx, y1 + dy}));
    sides.push_back(odd);
  }
  auto grown = [&](size_t i) {
    PlacedRectangle r = layout[i];
    r.flash[2] += (sides[i] & 1) != 0 ? 1 : 0;
    r.flash[3] += (sides[i] & 2) != 0 ? 1 : 0;
    return r;
  };
  // Every pair compared in turn: the marked ones of the pairs that lose a contact.
  std::vector<uint32_t> expected;
  for (size_t i = 0; i < layout.size(); ++i) {
    for (size_t j = 0; j < layout.size(); ++j) {
      double size = 0;
      if (i != j && sides[i] != 0 &&
          CompareContact(layout[i], layout[j], kSlack, &size) == ContactChange::kGapOpened) {
        expected.push_back(static_cast<uint32_t>(i));
        break;
      }
    }
  }
  ASSERT_GT(expected.size(), 20u);
  for (const auto& [threads, unit] : {std::pair{1, 0.1}, {5, 0.1}, {3, 0.0}}) {
    SCOPED_TRACE(threads);
    SCOPED_TRACE(unit);
    ContactCheck check(kSlack, unit);
    const ContactCheck::Packer packer(unit);
    for (size_t i = 0; i < layout.size(); ++i) {
      ContactCheck::Packed packed = packer.Pack(layout[i]);
      packed.width_kept = sides[i] != 0;
      ASSERT_EQ(check.Add(packed, layout[i]), i);
    }
    const std::vector<uint32_t> found = check.MovesOpeningGaps(threads, 1);
    EXPECT_EQ(found, expected);
    std::vector<PlacedRectangle> after = layout;
    for (const uint32_t i : found) {
      check.Grow(i, (sides[i] & 1) != 0 ? 1 : 0, (sides[i] & 2) != 0 ? 1 : 0);
      after[i] = grown(i);
      EXPECT_EQ(check.Rectangle(i).flash, after[i].flash);
      EXPECT_EQ(check.Rectangle(i).exact, after[i].exact);
    }
    ContactChanges all;
    for (size_t i = 0; i < after.size(); ++i) {
      for (size_t j = i + 1; j < after.size(); ++j) {
        double size = 0;
        const ContactChange change = CompareContact(after[i], after[j], kSlack, &size);
        all.Add(change, size);
        if (change == ContactChange::kGapOpened) {
          EXPECT_EQ(sides[i] | sides[j], 0) << i << " " << j;
        }
      }
    }
    const ContactChanges counted = check.Compare(threads, 1);
    EXPECT_EQ(counted.gaps_opened, all.gaps_opened);
    EXPECT_EQ(counted.joined, all.joined);
    EXPECT_EQ(counted.corners_joined, all.corners_joined);
    EXPECT_GT(counted.joined, 0u);
  }
}

TEST(ContactCheckTest, CopiesOfARectangleAtOnePlaceCountEachPairInTimeThatGrowsWithThem) {
  constexpr double kSlack = 0.015;
  // Each rectangle of a crowded layout three times over, one copy after the other (a
  // shape placed three times at one place): every pair of the copies' contacts counts,
  // as every pair compared in turn finds.
  std::vector<PlacedRectangle> layout;
  for (const PlacedRectangle& r : CrowdedLayout(6, 600)) layout.insert(layout.end(), 3, r);
  ContactChanges expected;
  for (size_t i = 0; i < layout.size(); ++i) {
    for (size_t j = i + 1; j < layout.size(); ++j) {
      if (!layout[i].moved && !layout[j].moved) continue;
      double size = 0;
      expected.Add(CompareContact(layout[i], layout[j], kSlack, &size), size);
    }
  }
  ASSERT_GT(expected.joined, 10u);
  ContactCheck check(kSlack, 0.1);
  for (const PlacedRectangle& r : layout) check.Add(r);
  const ContactChanges found = check.Compare(3, 1);
  EXPECT_EQ(found.joined, expected.joined);
  EXPECT_EQ(found.gaps_opened, expected.gaps_opened);
  EXPECT_EQ(found.corners_joined, expected.corners_joined);
  EXPECT_NEAR(found.widest_gap, expected.widest_gap, 1e-5);

  // n copies of a moved rectangle beside one it now joins: each copy was compared with
  // every other, and four times the copies took sixteen times as long. The best of three
  // runs (processor time) of each.
  auto seconds = [&](int copies) {
    double best = HUGE_VAL;
    for (int run = 0; run < 3; ++run) {
      timespec start{}, end{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
      ContactCheck stacked(kSlack, 0.1);
      for (int k = 0; k < copies; ++k) stacked.Add(Placed({0, 0, 37, 32}, {0, 0, 38, 32}));
      stacked.Add(Placed({37.4, 0, 70, 32}, {37, 0, 71, 32}));
      EXPECT_EQ(stacked.Compare(1).joined, static_cast<uint64_t>(copies));
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
      best = std::min(best, static_cast<double>(end.tv_sec - start.tv_sec) +
                                static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9);
    }
    return best;
  };
  const double small = seconds(2000), large = seconds(8000);
  EXPECT_LT(large, 8 * small + 0.02) << "2000 copies: " << small << " s, 8000: " << large << " s";
}

}  // namespace
}  // namespace kavrinth
