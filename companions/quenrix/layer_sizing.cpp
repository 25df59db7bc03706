// Merging and sizing the shapes of each layer with the polygon clipper.
#include "companions/quenrix/layer_sizing.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <utility>

#include "companions/quenrix/shape_clusters.h"

namespace kavrinth {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Mitred joins reach at most this many biases from a corner; a sharper corner is cut
// off there (right angles and the 135-degree corners of 45-degree data stay mitred).
constexpr double kMiterLimit = 2.0;
// Chords of an arc stay within this many database units of it.
constexpr double kArcSag = 1.0;
constexpr int kMaxArcChords = 4096;
// Up to this many paths the clipper makes the tree of shapes and holes in one pass.
constexpr size_t kOnePassPaths = 64;

// The box of a path that is a rectangle along the axes (four corners, either way round).
bool AxisRectangle(const ClipperLib::Path& p, ClipperLib::cInt (&box)[4]) {
  if (p.size() != 4) return false;
  const bool a = p[0].Y == p[1].Y && p[1].X == p[2].X && p[2].Y == p[3].Y && p[3].X == p[0].X;
  const bool b = p[0].X == p[1].X && p[1].Y == p[2].Y && p[2].X == p[3].X && p[3].Y == p[0].Y;
  if (!a && !b) return false;
  box[0] = std::min(p[0].X, p[2].X);
  box[1] = std::min(p[0].Y, p[2].Y);
  box[2] = std::max(p[0].X, p[2].X);
  box[3] = std::max(p[0].Y, p[2].Y);
  return box[0] < box[2] && box[1] < box[3];
}

bool Cancelled(volatile int* flag) { return flag != nullptr && *flag != 0; }

// Every shape node of a tree (outer contours at any depth, islands in holes included).
void CollectShapes(const ClipperLib::PolyNode& node,
                   std::vector<const ClipperLib::PolyNode*>* shapes) {
  for (const ClipperLib::PolyNode* child : node.Childs) {
    if (!child->IsHole()) shapes->push_back(child);
    CollectShapes(*child, shapes);
  }
}

uint64_t ShapeCount(const ClipperLib::PolyNode& tree) {
  std::vector<const ClipperLib::PolyNode*> shapes;
  CollectShapes(tree, &shapes);
  return shapes.size();
}

// A shape's contour and its holes, for the offset.
ClipperLib::Paths ShapePaths(const ClipperLib::PolyNode& shape) {
  ClipperLib::Paths paths = {shape.Contour};
  for (const ClipperLib::PolyNode* hole : shape.Childs) paths.push_back(hole->Contour);
  return paths;
}

// The merged outlines of the paths as a tree of shapes and holes. The clipper's tree costs
// time that grows with the square of the outlines it has to join along common edges, as
// the pieces of a layer do; so the paths are merged into plain outlines first, which the
// second pass only has to sort into shapes and holes.
void MergedTree(const ClipperLib::Paths& paths, ClipperLib::PolyFillType fill,
                ClipperLib::PolyTree* tree) {
  if (paths.size() <= kOnePassPaths) {
    ClipperLib::Clipper clipper;
    clipper.AddPaths(paths, ClipperLib::ptSubject, true);
    clipper.Execute(ClipperLib::ctUnion, *tree, fill, fill);
    return;
  }
  ClipperLib::Paths outlines;
  {
    ClipperLib::Clipper clipper;
    clipper.AddPaths(paths, ClipperLib::ptSubject, true);
    clipper.Execute(ClipperLib::ctUnion, outlines, fill, fill);
  }
  ClipperLib::Clipper clipper;
  clipper.AddPaths(outlines, ClipperLib::ptSubject, true);
  // The clipper refuses to run on nothing, which leaves the tree empty as it should be.
  clipper.Execute(ClipperLib::ctUnion, *tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
}

bool Fits(ClipperLib::cInt v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

}  // namespace

// The sizing of one layer, on a thread of its own: the sized shapes are kept as
// quadrilaterals for the sink, which takes them in layer order.
class LayerSizer : public ShapeSink {
 public:
  LayerSizer(double bias, volatile int* cancel_flag) : bias_(bias), cancel_flag_(cancel_flag) {}
  // Sizes the groups [first, last) of the layer's paths (taking their paths).
  void Run(int layer, ClipperLib::Paths& paths, const Clusters& clusters, size_t first,
           size_t last);

  void Quadrilateral(int, const std::array<int32_t, 8>& corners, bool triangle) override {
    quads.emplace_back(corners, triangle);
  }
  void Sector(int, const SectorShape&) override {}

  LayerSizing counts;
  uint64_t not_drawn = 0;
  bool stopped = false;
  std::vector<std::pair<std::array<int32_t, 8>, bool>> quads;

 private:
  bool SizeRectangle(int layer, const ClipperLib::Path& path);
  void Size(const ClipperLib::PolyTree& merged, ClipperLib::PolyTree* sized);
  void Emit(int layer, const ClipperLib::PolyTree& sized);

  double bias_;
  volatile int* cancel_flag_;
  PolygonCutter cutter_;
  std::vector<LocalQuad> pieces_;
  std::vector<int32_t> ring_;
};

ClipperLib::Path SectorRing(const SectorShape& s, double sag) {
  const double ux = double(s.outer_x) - s.centre_x, uy = double(s.outer_y) - s.centre_y;
  const double outer = std::hypot(ux, uy);
  const double start = std::atan2(uy, ux);
  const double sweep = std::clamp(s.sweep_degrees, 0.0, 360.0) / 180 * kPi;
  // The largest step whose chord stays within the sag of the outer circle.
  const double step = outer > sag ? 2 * std::acos(1 - sag / outer) : kPi / 2;
  const int chords = std::clamp(static_cast<int>(std::ceil(sweep / step)), 4, kMaxArcChords);
  const bool whole = sweep >= 2 * kPi;
  const double inner = std::clamp(double(s.inner_radius), 0.0, outer);
  ClipperLib::Path ring;
  auto point = [&](double radius, double angle) {
    ring.emplace_back(std::llround(s.centre_x + radius * std::cos(angle)),
                      std::llround(s.centre_y + radius * std::sin(angle)));
  };
  for (int i = 0; i < chords + (whole ? 0 : 1); ++i) point(outer, start + sweep * i / chords);
  if (whole && inner > 0) {
    // A ring band: the outer circle, then the inner one the other way round, joined at
    // the start (the two joining edges cancel).
    point(outer, start);
    for (int i = chords; i >= 0; --i) point(inner, start + sweep * i / chords);
  } else if (inner > 0) {
    for (int i = chords; i >= 0; --i) point(inner, start + sweep * i / chords);
  } else if (!whole) {
    ring.emplace_back(s.centre_x, s.centre_y);
  }
  return ring;
}

void SizingSink::Quadrilateral(int layer, const std::array<int32_t, 8>& c, bool triangle) {
  ClipperLib::Path quad;
  for (int i = 0; i < (triangle ? 3 : 4); ++i) quad.emplace_back(c[2 * i], c[2 * i + 1]);
  layers_[layer].push_back(std::move(quad));
}

void SizingSink::Sector(int layer, const SectorShape& sector) {
  layers_[layer].push_back(SectorRing(sector, kArcSag));
}

// Shapes that cannot touch, even once grown (a mitred corner reaches twice the bias), are
// merged and sized apart.
void LayerSizer::Run(int layer, ClipperLib::Paths& paths, const Clusters& clusters, size_t first,
                     size_t last) {
  counts.layer = layer;
  ClipperLib::Paths group;
  for (size_t g = first; g < last; ++g) {
    const std::span<const int32_t> cluster = clusters[g];
    if (Cancelled(cancel_flag_)) {
      stopped = true;
      return;
    }
    // A rectangle that touches nothing, the common case, is sized by hand.
    if (cluster.size() == 1 && SizeRectangle(layer, paths[cluster[0]])) continue;
    group.clear();
    for (int32_t i : cluster) group.push_back(std::move(paths[i]));
    ClipperLib::PolyTree merged;
    MergedTree(group, ClipperLib::pftNonZero, &merged);
    ClipperLib::PolyTree sized;
    Size(merged, &sized);
    Emit(layer, sized);
  }
}

namespace {

// Runs job(0) .. job(count - 1) on up to the processors' number of threads.
template <typename Job>
void RunOnThreads(size_t count, const Job& job) {
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i; (i = next++) < count;) job(i);
  };
  const size_t threads = std::min<size_t>(count, std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& thread : pool) thread.join();
}

// Groups of shapes per piece of work: enough for the threads to share a large layer.
constexpr size_t kGroupsPerPiece = 4096;

}  // namespace

bool SizingSink::Finish(volatile int* cancel_flag, std::vector<LayerSizing>* sizing,
                        uint64_t* not_drawn) {
  const auto reach =
      static_cast<ClipperLib::cInt>(std::ceil(std::max(bias_, 0.0) * kMiterLimit)) + 1;
  std::vector<std::pair<int, ClipperLib::Paths*>> layers;
  for (auto& [layer, paths] : layers_) layers.emplace_back(layer, &paths);
  std::vector<Clusters> clusters(layers.size());
  RunOnThreads(layers.size(),
               [&](size_t i) { clusters[i] = TouchingClusters(*layers[i].second, reach); });
  // Pieces of work in layer order, each a range of one layer's groups.
  struct Piece {
    size_t layer, first, last;
  };
  std::vector<Piece> pieces;
  for (size_t i = 0; i < layers.size(); ++i) {
    for (size_t g = 0; g < clusters[i].size(); g += kGroupsPerPiece) {
      pieces.push_back({i, g, std::min(g + kGroupsPerPiece, clusters[i].size())});
    }
  }
  std::vector<std::unique_ptr<LayerSizer>> sizers;
  for (size_t k = 0; k < pieces.size(); ++k) {
    sizers.push_back(std::make_unique<LayerSizer>(bias_, cancel_flag));
  }
  RunOnThreads(pieces.size(), [&](size_t k) {
    const Piece& piece = pieces[k];
    sizers[k]->Run(layers[piece.layer].first, *layers[piece.layer].second, clusters[piece.layer],
                   piece.first, piece.last);
  });
  layers_.clear();
  std::vector<LayerSizing> totals(layers.size());
  for (size_t i = 0; i < layers.size(); ++i) totals[i].layer = layers[i].first;
  for (size_t k = 0; k < pieces.size(); ++k) {
    const LayerSizer& sizer = *sizers[k];
    if (sizer.stopped || !out_.ok()) return false;
    for (const auto& [corners, triangle] : sizer.quads) {
      out_.Quadrilateral(layers[pieces[k].layer].first, corners, triangle);
    }
    *not_drawn += sizer.not_drawn;
    LayerSizing& total = totals[pieces[k].layer];
    total.shapes += sizer.counts.shapes;
    total.removed += sizer.counts.removed;
    total.joined += sizer.counts.joined;
  }
  for (const LayerSizing& total : totals) sizing->push_back(total);
  return out_.ok();
}

bool LayerSizer::SizeRectangle(int layer, const ClipperLib::Path& path) {
  ClipperLib::cInt box[4];
  if (!AxisRectangle(path, box)) return false;
  ++counts.shapes;
  const double x0 = box[0] - bias_, y0 = box[1] - bias_, x1 = box[2] + bias_, y1 = box[3] + bias_;
  int32_t c[4];
  if (!RoundCoordinate(x0, &c[0]) || !RoundCoordinate(y0, &c[1]) || !RoundCoordinate(x1, &c[2]) ||
      !RoundCoordinate(y1, &c[3])) {
    ++not_drawn;
    return true;
  }
  if (c[0] >= c[2] || c[1] >= c[3]) {
    ++counts.removed;
    return true;
  }
  Quadrilateral(layer, {c[0], c[1], c[2], c[1], c[2], c[3], c[0], c[3]}, false);
  return true;
}

void LayerSizer::Size(const ClipperLib::PolyTree& merged, ClipperLib::PolyTree* sized) {
  std::vector<const ClipperLib::PolyNode*> shapes;
  CollectShapes(merged, &shapes);
  counts.shapes += shapes.size();
  ClipperLib::ClipperOffset offset(kMiterLimit);
  if (shapes.size() == 1) {
    // One shape: the offset's own merge gives the tree; nothing is joined.
    offset.AddPaths(ShapePaths(*shapes[0]), ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
    offset.Execute(*sized, bias_);
    if (bias_ < 0 && sized->Total() == 0) ++counts.removed;
    return;
  }
  if (bias_ >= 0) {
    // Growing the whole layer at once joins what the bias makes touch.
    for (const ClipperLib::PolyNode* shape : shapes) {
      offset.AddPaths(ShapePaths(*shape), ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
    }
    ClipperLib::Paths grown;
    offset.Execute(grown, bias_);
    // The grown outlines run the way the shapes did: where they overlap they add up.
    MergedTree(grown, ClipperLib::pftPositive, sized);
    const uint64_t after = ShapeCount(*sized);
    counts.joined += shapes.size() > after ? shapes.size() - after : 0;
    return;
  }
  // Shrinking keeps apart what was apart, so each shape can be shrunk alone and the one
  // that vanishes is known; the results are merged again into one tree.
  ClipperLib::Paths all;
  ClipperLib::Paths one;
  for (const ClipperLib::PolyNode* shape : shapes) {
    offset.Clear();
    offset.AddPaths(ShapePaths(*shape), ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
    one.clear();
    offset.Execute(one, bias_);
    if (one.empty()) ++counts.removed;
    for (ClipperLib::Path& path : one) all.push_back(std::move(path));
  }
  MergedTree(all, ClipperLib::pftNonZero, sized);
}

// Each shape goes to the cutter as one ring: its contour, then each hole reached from
// the contour's first corner and back along the same line (the two bridge edges cancel
// under the nonzero rule).
void LayerSizer::Emit(int layer, const ClipperLib::PolyTree& sized) {
  std::vector<const ClipperLib::PolyNode*> shapes;
  CollectShapes(sized, &shapes);
  for (const ClipperLib::PolyNode* shape : shapes) {
    ring_.clear();
    bool fits = true;
    auto add = [&](const ClipperLib::IntPoint& p) {
      fits = fits && Fits(p.X) && Fits(p.Y);
      ring_.push_back(static_cast<int32_t>(p.X));
      ring_.push_back(static_cast<int32_t>(p.Y));
    };
    for (const ClipperLib::IntPoint& p : shape->Contour) add(p);
    for (const ClipperLib::PolyNode* hole : shape->Childs) {
      if (hole->Contour.empty()) continue;
      add(shape->Contour.front());
      for (const ClipperLib::IntPoint& p : hole->Contour) add(p);
      add(hole->Contour.front());
    }
    if (!fits) {
      ++not_drawn;
      continue;
    }
    pieces_.clear();
    if (!cutter_.Cut(ring_, static_cast<int16_t>(layer), pieces_)) ++not_drawn;
    for (const LocalQuad& quad : pieces_) {
      if (EmitQuad(quad, Placement(), *this).out_of_range) ++not_drawn;
    }
  }
}

}  // namespace kavrinth
