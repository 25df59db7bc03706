// The narrowest width of a shape drawn as pieces: measured on the outline the pieces
// draw together, so that cuts across a narrow part do not make it thinner and the box of
// a shape turned at an angle does not make it wider.
#include "companions/converter/shape_width.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace kavrinth {
namespace {

using Quad = std::array<CoverPoint, 4>;
using Pieces = std::vector<Quad>;

// The rectangle (x0, y0)-(x1, y1) turned by the angle about the origin, counter-clockwise.
Quad Rectangle(double x0, double y0, double x1, double y1, double degrees) {
  const double a = degrees * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
  const double xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
  Quad q;
  for (int k = 0; k < 4; ++k) q[k] = {xs[k] * c - ys[k] * s, xs[k] * s + ys[k] * c};
  return q;
}

// A comb of `teeth` teeth `tooth` wide and 400 long, `tooth` apart, on a spine 100 high,
// turned by the angle; each tooth is cut across into four pieces.
Pieces Comb(int teeth, double tooth, double degrees) {
  Pieces pieces{Rectangle(0, 0, (2 * teeth - 1) * tooth, 100, degrees)};
  for (int t = 0; t < teeth; ++t) {
    const double x = 2 * t * tooth;
    for (int cut = 0; cut < 4; ++cut) {
      pieces.push_back(Rectangle(x, 100 + 100 * cut, x + tooth, 200 + 100 * cut, degrees));
    }
  }
  return pieces;
}

// A stripe `width` across and 2000 long at the angle, between horizontal caps, cut into
// horizontal slabs 7 high: parallelograms whose sides are the stripe's.
Pieces SlantedStripe(double width, double degrees) {
  const double a = degrees * std::numbers::pi / 180;
  const double across = width / std::sin(a);  // along a horizontal cut
  const double rise = 2000 * std::sin(a);
  Pieces pieces;
  for (double y = 0; y < rise; y += 7) {
    const double top = std::min(rise, y + 7);
    const double x0 = y / std::tan(a), x1 = top / std::tan(a);
    pieces.push_back({CoverPoint{x0, y}, {x0 + across, y}, {x1 + across, top}, {x1, top}});
  }
  return pieces;
}

TEST(ShapeWidthTest, MeasuresTheShapeThePiecesDraw) {
  struct Case {
    std::string name;
    Pieces pieces;
    double limit, width;
  };
  const Case cases[] = {
      // Teeth 30 wide: their pieces are 100 long, the comb's box over 1000 across.
      {"comb at 45 degrees", Comb(20, 30, 45), 1000, 30},
      {"comb along the axes", Comb(20, 30, 0), 1000, 30},
      {"comb at 10 degrees", Comb(5, 30, 10), 1000, 30},
      // Slabs 7 high cut a stripe 40 across: it is 40 wide, its sharp ends no matter.
      {"stripe at 45 degrees", SlantedStripe(40, 45), 1000, 40},
      {"stripe at 30 degrees", SlantedStripe(40, 30), 1000, 40},
      {"stripe at 80 degrees", SlantedStripe(40, 80), 1000, 40},
      // A rectangle cut along its length into thin strips is as wide as it is.
      {"rectangle cut lengthwise",
       {Rectangle(0, 0, 500, 10, 20), Rectangle(0, 10, 500, 20, 20), Rectangle(0, 20, 500, 30, 20)},
       1000, 30},
      // No wider than the limit asked.
      {"wider than the limit", Comb(20, 30, 45), 25, 25},
      // A triangle of two pieces has no sides that face each other: its area over its
      // longest side, as a piece alone.
      {"triangle", {Quad{CoverPoint{0, 0}, {100, 0}, {50, 50}, {50, 50}},
                    Quad{CoverPoint{0, 0}, {50, 50}, {0, 100}, {0, 100}}},
       1000, 5000 / std::hypot(100.0, 100.0)},
      // Copies of one piece at one place draw it once.
      {"copies", {Rectangle(0, 0, 300, 60, 45), Rectangle(0, 0, 300, 60, 45)}, 1000, 60},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(NarrowestWidth(c.pieces, c.limit), c.width, 1e-3) << c.name;
  }
}

}  // namespace
}  // namespace kavrinth
