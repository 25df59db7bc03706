// The edges that shapes covered apart share. Two shapes that touch along a slanted edge,
// each covered by its own staircase of flashes, can both fall short of that edge at one
// place: a slit opens where the layout has none. Every covered shape is kept (its pieces
// and flashes, in raw units) and each new one is checked against those it touches.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "companions/converter/flash_cover.h"
#include "pg2gds/pg_writer.h"

namespace kavrinth {

class CoverSeams {
 public:
  // `slack`: how far apart two edges may lie and still be one (the layout's rounding);
  // `reach`: how far a cover may lie from its shape's edges (its tolerance).
  CoverSeams(double slack, double reach);

  // A covered shape: its pieces and the flashes written for it. The largest gap it leaves
  // with the shapes kept before it along an edge they share, in raw units, for each of
  // those it leaves one with; `gaps` gets how many.
  double Add(const std::vector<std::array<CoverPoint, 4>>& pieces,
             const std::vector<PgOutputFlash>& flashes, uint64_t* gaps);

  // Whether shapes stopped being kept: the layer held more covered shapes than memory is
  // given for, and later ones were checked only against those kept.
  bool full() const { return full_; }

 private:
  struct Shape {
    double x_min, y_min, x_max, y_max;
    uint32_t first_piece, end_piece;
    uint32_t first_flash, end_flash;
  };
  // The widest gap along the edges two shapes share; 0 when none opens.
  double Gap(const Shape& a, const Shape& b) const;
  double SeamGap(CoverPoint from, CoverPoint to, const Shape& a, const Shape& b) const;
  static uint64_t Key(int64_t column, int64_t row);
  bool Cells(const Shape& shape, int64_t* c0, int64_t* r0, int64_t* c1, int64_t* r1) const;

  double slack_, reach_, cell_;
  std::vector<Shape> shapes_;
  std::vector<std::array<CoverPoint, 4>> pieces_;
  std::vector<PgOutputFlash> flashes_;
  std::unordered_map<uint64_t, std::vector<uint32_t>> grid_;
  std::vector<uint32_t> large_;  // shapes over too many cells, checked one by one
  std::vector<uint32_t> seen_;   // the last shape each kept one was met for
  bool full_ = false;
};

}  // namespace kavrinth
