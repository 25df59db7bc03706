// Compensation (bias) per layer: the flattened shapes of each layer are gathered, merged
// so that touching and overlapping pieces become one shape, every edge of the merged
// shapes is moved outwards (positive bias) or inwards (negative), and the result goes on
// to the Intermediate files as trapezoids.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <polyclipping/clipper.hpp>
#include <vector>

#include "companions/quenrix/shapes.h"

namespace kavrinth {

// What sizing did to one layer.
struct LayerSizing {
  int layer = 0;
  uint64_t shapes = 0;   // shapes of the layer as drawn: its merged shapes before sizing
  uint64_t removed = 0;  // merged shapes a negative bias left nothing of
  uint64_t joined = 0;   // merged shapes a positive bias joined to another one
};

// A ShapeSink that keeps every shape until Finish. Corners of a right angle or wider are
// mitred (Manhattan data stays square); a sharper corner is cut straight between its two
// moved edges, each gone on by the bias beyond it. Sectors are taken as polygons whose
// chords stay within one database unit of the arc. The layers are sized on threads of their own (one each, up to the
// processors) and handed on in layer order.
class SizingSink : public ShapeSink {
 public:
  // The bias in database units; 0 passes the shapes on merged but unsized.
  SizingSink(ShapeSink& out, double bias) : out_(out), bias_(bias) {}

  void Quadrilateral(int layer, const std::array<int32_t, 8>& corners, bool triangle) override;
  void Sector(int layer, const SectorShape& sector) override;
  bool ok() const override { return out_.ok(); }

  // Merges and sizes every layer, in layer order, and hands the shapes on. False when
  // the cancel flag (may be null) was seen or the output failed. The report counts the
  // sized shapes that left the 32-bit range or could not be cut whole.
  bool Finish(volatile int* cancel_flag, std::vector<LayerSizing>* sizing, uint64_t* not_drawn);

 private:
  ShapeSink& out_;
  double bias_;
  std::map<int, ClipperLib::Paths> layers_;
};

// The ring of a sector (centre, start point on the outer circle, sweep, inner radius) as
// x, y pairs whose chords lie within `sag` of the arcs.
ClipperLib::Path SectorRing(const SectorShape& sector, double sag);

}  // namespace kavrinth
