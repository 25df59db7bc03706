// Rounding of the edges of flashes along the axes onto a grid, by one rule shared by the
// programs that put flashes on a coarser grid (the output converters onto the PG file's
// unit, the PG -> GDSII engines onto the GDSII database unit).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kavrinth {

// How far an edge may lie from a grid line and still count as on it, in grid steps: the
// rounding of the arithmetic that placed it.
inline constexpr double kEdgeUnitSlack = 1e-6;

// Every edge coordinate (in grid steps) goes to the nearest grid line by one rule (a half
// goes up), whichever flash it belongs to: an edge that two pieces of a shape share, or
// that two touching shapes share, lands on the same line for both, so rounding opens no
// gap between them, and the rule being monotone, flashes that overlapped still meet and
// flashes apart stay apart.
// Without a call into the maths library: the values lie well within 64 bits.
inline int64_t EdgeUnit(double v) {
  const double t = v + 0.5 + kEdgeUnitSlack;
  auto whole = static_cast<int64_t>(t);
  whole -= static_cast<double>(whole) > t;
  return whole;
}

// A side from lo to hi along one axis as a centre and size in whole grid steps, which put
// its edges at centre -+ size / 2. Both edges are taken to their lines (EdgeUnit); a side
// whose size is then odd would need a centre on half a step, so it grows by one step on
// the side where that moves its edge least (the upper one on a tie): growing only
// outwards keeps every shared edge covered from both sides. The size is 0 when the side
// rounds to nothing. Returns how far the farther edge moved.
inline double PlaceSpan(double lo, double hi, int32_t* centre, int32_t* size) {
  // Both are well within 64 bits (callers keep their values within 32 bits).
  int64_t a = EdgeUnit(lo), b = EdgeUnit(hi);
  if (b > a && ((b - a) & 1) != 0) {
    if ((static_cast<double>(b) + 1) - hi <= lo - (static_cast<double>(a) - 1)) {
      b += 1;
    } else {
      a -= 1;
    }
  }
  *centre = static_cast<int32_t>((a + b) / 2);
  *size = static_cast<int32_t>(b - a);
  const double far =
      std::max(std::fabs(static_cast<double>(a) - lo), std::fabs(static_cast<double>(b) - hi));
  return far <= kEdgeUnitSlack ? 0 : far;
}

}  // namespace kavrinth
