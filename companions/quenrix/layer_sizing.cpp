// Merging and sizing the shapes of each layer with the polygon clipper.
#include "companions/quenrix/layer_sizing.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <thread>
#include <utility>

#include "companions/quenrix/layer_merge.h"
#include "companions/quenrix/shape_clusters.h"

namespace kavrinth {
namespace {

constexpr double kPi = 3.14159265358979323846;
// How far a sized corner reaches from the shape, in biases: a mitred right angle reaches
// the square root of 2, and a sharper corner is cut no further out.
constexpr double kCornerReach = 1.5;
// A group of more paths than this is merged and sized by cells of a grid.
constexpr size_t kOnePassGroup = 2048;
// Chords of an arc stay within this many database units of it.
constexpr double kArcSag = 1.0;
constexpr int kMaxArcChords = 4096;

bool Cancelled(volatile int* flag) { return flag != nullptr && *flag != 0; }

struct Vector {
  double x, y;
};

// Every side of a ring (counter-clockwise around what it covers) moved outwards by the
// bias (inwards when negative). Where the moved sides meet at a corner of 90 degrees or
// more, they are mitred; at a sharper corner each is extended by the bias beyond it and
// the two ends are joined by a straight cut, which lies 1.31 biases from a 45-degree
// corner. Where they cross, the corner point goes in between them; the loop that makes
// runs the other way round and drops out of the union of what winds positively.
void MovedOutline(const ClipperLib::Path& ring, double bias, ClipperLib::Path* out) {
  out->clear();
  std::vector<ClipperLib::IntPoint> points;
  for (const ClipperLib::IntPoint& p : ring) {
    if (points.empty() || !(p == points.back())) points.push_back(p);
  }
  while (points.size() > 1 && points.front() == points.back()) points.pop_back();
  const size_t n = points.size();
  if (n < 3) return;
  // normals[j]: the outward unit normal of the side from point j to point j + 1.
  std::vector<Vector> normals(n);
  for (size_t j = 0; j < n; ++j) {
    const ClipperLib::IntPoint& a = points[j];
    const ClipperLib::IntPoint& b = points[(j + 1) % n];
    const double dx = double(b.X - a.X), dy = double(b.Y - a.Y);
    const double length = std::hypot(dx, dy);
    normals[j] = {dy / length, -dx / length};
  }
  auto add = [&](const ClipperLib::IntPoint& v, double x, double y) {
    out->emplace_back(std::llround(double(v.X) + x), std::llround(double(v.Y) + y));
  };
  const double reach = std::fabs(bias);
  for (size_t j = 0, k = n - 1; j < n; k = j, ++j) {
    const ClipperLib::IntPoint& v = points[j];
    const Vector& nk = normals[k];  // the side coming in
    const Vector& nj = normals[j];  // the side going on
    const double sin_a = nk.x * nj.y - nj.x * nk.y;
    const double cos_a = nk.x * nj.x + nk.y * nj.y;
    if (std::fabs(sin_a * bias) < 1.0 && cos_a > 0) {
      add(v, nk.x * bias, nk.y * bias);  // nearly straight on
    } else if (sin_a * bias < 0) {
      add(v, nk.x * bias, nk.y * bias);
      out->push_back(v);
      add(v, nj.x * bias, nj.y * bias);
    } else if (cos_a >= 0) {
      const double q = bias / (1 + cos_a);
      add(v, (nk.x + nj.x) * q, (nk.y + nj.y) * q);
    } else {
      // The sides' directions are their normals turned left.
      add(v, nk.x * bias - nk.y * reach, nk.y * bias + nk.x * reach);
      add(v, nj.x * bias + nj.y * reach, nj.y * bias - nj.x * reach);
    }
  }
}

// A path's part within a window (the corners of a rectangle made by CellGrid::Rectangle,
// lowest first) added to the pieces: the path itself when it lies within, nothing when its
// box misses the window.
void AddWithin(const ClipperLib::Path& path, const ClipperLib::Path& window,
               ClipperLib::Paths* pieces) {
  if (path.empty()) return;
  ClipperLib::cInt x0 = path[0].X, y0 = path[0].Y, x1 = x0, y1 = y0;
  for (const ClipperLib::IntPoint& p : path) {
    x0 = std::min(x0, p.X);
    y0 = std::min(y0, p.Y);
    x1 = std::max(x1, p.X);
    y1 = std::max(y1, p.Y);
  }
  const ClipperLib::IntPoint &low = window[0], &high = window[2];
  if (x0 >= high.X || low.X >= x1 || y0 >= high.Y || low.Y >= y1) return;
  if (low.X <= x0 && x1 <= high.X && low.Y <= y0 && y1 <= high.Y) {
    pieces->push_back(path);
    return;
  }
  ClipperLib::Path cut;
  CutToBox(path, low.X, low.Y, high.X, high.Y, &cut);
  if (!cut.empty()) pieces->push_back(std::move(cut));
}

// A shape's contour and its holes, for the offset.
ClipperLib::Paths ShapePaths(const MergedShape& shape) {
  ClipperLib::Paths paths = {shape.contour};
  paths.insert(paths.end(), shape.holes.begin(), shape.holes.end());
  return paths;
}

// Copies of a shape placed on one another (stacked references, arrays at one place) add
// nothing to the layer's union; only the first is kept, as the clustering would compare
// every copy with all the others.
void DropCopies(ClipperLib::Paths& paths) {
  // Paths by a hash of their points, into bins by its top bits that the threads sort and
  // search apart: copies have the same hash, so they meet in one bin.
  constexpr size_t kBins = 256, kRuns = 64;
  const size_t runs = std::max<size_t>(1, std::min(paths.size() / 4096, kRuns));
  using Key = std::pair<uint64_t, uint32_t>;
  std::vector<std::vector<std::vector<Key>>> binned(runs, std::vector<std::vector<Key>>(kBins));
  RunOnThreads(runs, [&](size_t r) {
    for (size_t i = paths.size() * r / runs; i < paths.size() * (r + 1) / runs; ++i) {
      uint64_t hash = 14695981039346656037ull;
      for (const ClipperLib::IntPoint& p : paths[i]) {
        hash = (hash ^ static_cast<uint64_t>(p.X)) * 1099511628211ull;
        hash = (hash ^ static_cast<uint64_t>(p.Y)) * 1099511628211ull;
      }
      binned[r][(hash * 0x9E3779B97F4A7C15u) >> 56].emplace_back(hash, static_cast<uint32_t>(i));
    }
  });
  std::vector<uint8_t> copy(paths.size(), 0);
  std::atomic<size_t> copies{0};
  RunOnThreads(kBins, [&](size_t bin) {
    std::vector<Key> keys;
    for (auto& run : binned) {
      keys.insert(keys.end(), run[bin].begin(), run[bin].end());
      std::vector<Key>().swap(run[bin]);
    }
    std::sort(keys.begin(), keys.end());
    for (size_t run = 0; run < keys.size();) {
      size_t end = run + 1;
      while (end < keys.size() && keys[end].first == keys[run].first) ++end;
      for (size_t a = run; a < end; ++a) {
        if (copy[keys[a].second]) continue;
        for (size_t b = a + 1; b < end; ++b) {
          if (!copy[keys[b].second] && paths[keys[a].second] == paths[keys[b].second]) {
            copy[keys[b].second] = 1;
            ++copies;
          }
        }
      }
      run = end;
    }
  });
  if (copies == 0) return;
  size_t kept = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (copy[i]) continue;
    if (kept != i) paths[kept] = std::move(paths[i]);
    ++kept;
  }
  paths.resize(kept);
}

// The paths of a cluster added to the boxes as rectangles along the axes, if every one is
// one (else the boxes are left as they were).
bool AddAxisBoxes(const ClipperLib::Paths& paths, std::span<const int32_t> cluster,
                  std::vector<AxisBox>* boxes) {
  const size_t before = boxes->size();
  boxes->resize(before + cluster.size());
  // A large cluster is read on the threads, in runs.
  const size_t runs = std::max<size_t>(1, std::min<size_t>(cluster.size() / 16384, 64));
  std::atomic<bool> all{true};
  RunOnThreads(runs, [&](size_t r) {
    for (size_t k = cluster.size() * r / runs; k < cluster.size() * (r + 1) / runs; ++k) {
      ClipperLib::cInt b[4];
      if (!all.load(std::memory_order_relaxed) || !AxisRectangle(paths[cluster[k]], b)) {
        all.store(false, std::memory_order_relaxed);
        return;
      }
      (*boxes)[before + k] = {b[0], b[1], b[2], b[3]};
    }
  });
  if (!all) boxes->resize(before);
  return all;
}

// A side moved by the bias along its outward normal (-1 or +1), rounded as every moved
// corner is.
ClipperLib::cInt Moved(ClipperLib::cInt v, int normal, double bias) {
  return std::llround(double(v) + normal * bias);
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
  std::vector<MergedShape> Size(const std::vector<MergedShape>& merged);
  std::vector<std::vector<MergedShape>> SizeByCells(const ClipperLib::Paths& group);
  std::vector<std::vector<AxisBox>> SizeBoxesByCells(const std::vector<AxisBox>& boxes);
  void EmitBoxes(const std::vector<std::vector<AxisBox>>& cells);
  ClipperLib::Paths Offset(const MergedShape& shape);
  void Emit(int layer, const std::vector<MergedShape>& sized);
  void EmitCells(int layer, const std::vector<std::vector<MergedShape>>& cells);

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
  // One allocation for the corners.
  ClipperLib::Path quad(triangle ? 3 : 4);
  for (size_t i = 0; i < quad.size(); ++i) quad[i] = {c[2 * i], c[2 * i + 1]};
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
  // The large groups of rectangles, sized together once the others are: they lie too far
  // apart to touch once grown, so one grid of cells serves them all.
  std::vector<AxisBox> boxes;
  for (size_t g = first; g < last; ++g) {
    const std::span<const int32_t> cluster = clusters[g];
    if (Cancelled(cancel_flag_)) {
      stopped = true;
      return;
    }
    // A rectangle that touches nothing, the common case, is sized by hand.
    if (cluster.size() == 1 && SizeRectangle(layer, paths[cluster[0]])) continue;
    if (cluster.size() > kOnePassGroup && AddAxisBoxes(paths, cluster, &boxes)) continue;
    group.clear();
    for (int32_t i : cluster) group.push_back(std::move(paths[i]));
    WeldSlantedSides(group);
    if (group.size() > kOnePassGroup) {
      EmitCells(layer, SizeByCells(group));
    } else {
      Emit(layer, Size(MergeShapes(group, ClipperLib::pftNonZero)));
    }
  }
  if (boxes.empty()) return;
  if (Cancelled(cancel_flag_)) {
    stopped = true;
    return;
  }
  std::vector<std::vector<AxisBox>> sized = SizeBoxesByCells(boxes);
  // The cells left undone when the run was cancelled are not drawn.
  if (Cancelled(cancel_flag_)) {
    stopped = true;
    return;
  }
  EmitBoxes(sized);
}

namespace {

// Groups of shapes per piece of work: enough for the threads to share a large layer.
constexpr size_t kGroupsPerPiece = 4096;

}  // namespace

bool SizingSink::Finish(volatile int* cancel_flag, std::vector<LayerSizing>* sizing,
                        uint64_t* not_drawn) {
  const auto reach =
      static_cast<ClipperLib::cInt>(std::ceil(std::max(bias_, 0.0) * kCornerReach)) + 1;
  std::vector<std::pair<int, ClipperLib::Paths*>> layers;
  for (auto& [layer, paths] : layers_) layers.emplace_back(layer, &paths);
  std::vector<Clusters> clusters(layers.size());
  RunOnThreads(layers.size(), [&](size_t i) {
    DropCopies(*layers[i].second);
    clusters[i] = TouchingClusters(*layers[i].second, reach);
  });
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
  // The gathered paths are freed on a thread of their own while the sized shapes are
  // handed on.
  const std::jthread freeing([gathered = std::move(layers_)]() mutable { gathered.clear(); });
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

ClipperLib::Paths LayerSizer::Offset(const MergedShape& shape) {
  ClipperLib::Clipper clipper;
  ClipperLib::Path raw;
  for (const ClipperLib::Path& ring : ShapePaths(shape)) {
    MovedOutline(ring, bias_, &raw);
    clipper.AddPath(raw, ClipperLib::ptSubject, true);
  }
  ClipperLib::Paths sized;
  clipper.Execute(ClipperLib::ctUnion, sized, ClipperLib::pftPositive, ClipperLib::pftPositive);
  return sized;
}

// Each merged shape is sized alone: shrinking keeps apart what was apart, so the shape a
// negative bias leaves nothing of is known; grown shapes are merged again, and what
// they join is counted.
std::vector<MergedShape> LayerSizer::Size(const std::vector<MergedShape>& merged) {
  counts.shapes += merged.size();
  if (bias_ == 0) return merged;
  if (bias_ < 0 || merged.size() == 1) {
    std::vector<MergedShape> sized;
    for (const MergedShape& shape : merged) {
      const ClipperLib::Paths pieces = Offset(shape);
      if (pieces.empty()) ++counts.removed;
      for (MergedShape& piece : ShapesOfPieces(pieces)) sized.push_back(std::move(piece));
    }
    return sized;
  }
  ClipperLib::Paths grown;
  for (const MergedShape& shape : merged) {
    for (ClipperLib::Path& path : Offset(shape)) grown.push_back(std::move(path));
  }
  std::vector<MergedShape> sized = MergeShapes(grown, ClipperLib::pftNonZero);
  counts.joined += merged.size() > sized.size() ? merged.size() - sized.size() : 0;
  return sized;
}

// A large group, merged by cells; each cell is sized with what lies within reach of it
// (its neighbours' pieces as far as the bias and its corners reach, and a margin), and
// what the sizing gives is kept within the cell. The sized pieces of neighbouring cells
// meet along the cells' sides; pieces that share part of a side count as one shape.
std::vector<std::vector<MergedShape>> LayerSizer::SizeByCells(const ClipperLib::Paths& group) {
  const auto margin = static_cast<ClipperLib::cInt>(std::ceil(std::fabs(bias_) * kCornerReach)) + 2;
  const PiecesByCell merged = MergeByCells(group, ClipperLib::pftNonZero, 4 * margin);
  const CellGrid& grid = merged.grid;
  std::vector<size_t> merged_shape;
  const size_t shapes = ConnectedPieces(merged.cells, &merged_shape);
  counts.shapes += shapes;
  std::vector<std::vector<MergedShape>> sized(grid.size());
  RunOnThreads(grid.size(), [&](size_t c) {
    if (merged.cells[c].empty() && bias_ <= 0) return;
    const ClipperLib::Path window = grid.Rectangle(c, margin);
    const auto [cx0, cy0, cx1, cy1] =
        grid.CellsOf(window[0].X, window[0].Y, window[2].X, window[2].Y);
    // The merged pieces do not overlap, so their parts within the window do not either:
    // joined along the sides they share, they are the region's outlines there.
    ClipperLib::Paths near;
    for (ClipperLib::cInt cy = cy0; cy <= cy1; ++cy) {
      for (ClipperLib::cInt cx = cx0; cx <= cx1; ++cx) {
        for (const MergedShape& piece : merged.cells[static_cast<size_t>(cy * grid.columns + cx)]) {
          AddWithin(piece.contour, window, &near);
          for (const ClipperLib::Path& hole : piece.holes) AddWithin(hole, window, &near);
        }
      }
    }
    const ClipperLib::Paths region = OutlinesOfPieces(near);
    ClipperLib::Clipper moved;
    ClipperLib::Path raw;
    for (const ClipperLib::Path& ring : region) {
      MovedOutline(ring, bias_, &raw);
      moved.AddPath(raw, ClipperLib::ptSubject, true);
    }
    // What the bias grows beyond the grid stays with the cells along its sides.
    ClipperLib::Path cell = grid.Rectangle(c, 0);
    const size_t column = c % static_cast<size_t>(grid.columns);
    const size_t row = c / static_cast<size_t>(grid.columns);
    if (column == 0) cell[0].X = cell[3].X -= margin;
    if (row == 0) cell[0].Y = cell[1].Y -= margin;
    if (column + 1 == static_cast<size_t>(grid.columns)) cell[1].X = cell[2].X += margin;
    if (row + 1 == static_cast<size_t>(grid.rows)) cell[2].Y = cell[3].Y += margin;
    moved.AddPath(cell, ClipperLib::ptClip, true);
    ClipperLib::PolyTree tree;
    moved.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftPositive,
                  ClipperLib::pftNonZero);
    sized[c] = ShapesOfTree(tree);
  });
  if (bias_ > 0) {
    const size_t after = ConnectedPieces(sized, nullptr);
    counts.joined += shapes > after ? shapes - after : 0;
  }
  if (bias_ < 0) {
    // A shrunk piece lies inside the merged region, within one merged piece of its cell.
    std::vector<bool> kept(merged_shape.size(), false);
    size_t first = 0;
    for (size_t c = 0; c < grid.size(); ++c) {
      for (const MergedShape& piece : sized[c]) {
        const ClipperLib::IntPoint& p = piece.contour.front();
        for (size_t k = 0; k < merged.cells[c].size(); ++k) {
          const MergedShape& m = merged.cells[c][k];
          bool inside = ClipperLib::PointInPolygon(p, m.contour) != 0;
          for (const ClipperLib::Path& hole : m.holes) {
            inside = inside && ClipperLib::PointInPolygon(p, hole) != 1;
          }
          if (inside) kept[merged_shape[first + k]] = true;
        }
      }
      first += merged.cells[c].size();
    }
    for (size_t i = 0; i < merged_shape.size(); ++i) {
      if (merged_shape[i] != i) continue;  // counted once, at the shape's own number
      counts.removed += kept[i] ? 0 : 1;
    }
  }
  return sized;
}

// A large group of rectangles along the axes, merged and sized by cells as SizeByCells
// does, with rectangles throughout: each cell's part of the merged region is the bands of
// the rectangles that meet it; grown, it is the bands of the rectangles within reach each
// grown by the bias (mitred corners of right angles are the corners of the grown
// rectangles); shrunk, it is what the gaps between them, grown by the bias, leave of the
// cell. The sized rectangles go to the files as they are.
std::vector<std::vector<AxisBox>> LayerSizer::SizeBoxesByCells(const std::vector<AxisBox>& boxes) {
  const auto margin = static_cast<ClipperLib::cInt>(std::ceil(std::fabs(bias_) * kCornerReach)) + 2;
  // The grid MergeByCells would take.
  const CellGrid grid = CellGrid::ForBoxes(boxes, 4 * margin);
  // Each cell's rectangles: those that meet its window (the cell grown by the margin), in
  // the rectangles' order, laid out cell after cell in one array. Runs of rectangles count
  // their cells' rectangles, then write them at their places, on the threads.
  const size_t runs = std::max<size_t>(1, std::min<size_t>(boxes.size() / 4096, 64));
  auto each_cell = [&](size_t r, const auto& visit) {
    for (size_t i = boxes.size() * r / runs; i < boxes.size() * (r + 1) / runs; ++i) {
      const AxisBox& b = boxes[i];
      const auto [cx0, cy0, cx1, cy1] =
          grid.CellsOf(b.x0 - margin, b.y0 - margin, b.x1 + margin, b.y1 + margin);
      for (ClipperLib::cInt cy = cy0; cy <= cy1; ++cy) {
        for (ClipperLib::cInt cx = cx0; cx <= cx1; ++cx) {
          visit(static_cast<size_t>(cy * grid.columns + cx), static_cast<int32_t>(i));
        }
      }
    }
  };
  // at[c * runs + r]: where run r's rectangles of cell c start.
  std::vector<size_t> at(grid.size() * runs + 1, 0);
  RunOnThreads(runs, [&](size_t r) {
    std::vector<size_t> count(grid.size(), 0);
    each_cell(r, [&](size_t c, int32_t) { ++count[c]; });
    for (size_t c = 0; c < grid.size(); ++c) at[c * runs + r + 1] = count[c];
  });
  for (size_t k = 1; k < at.size(); ++k) at[k] += at[k - 1];
  std::vector<int32_t> near_ids(at.back());
  RunOnThreads(runs, [&](size_t r) {
    std::vector<size_t> next(grid.size());
    for (size_t c = 0; c < grid.size(); ++c) next[c] = at[c * runs + r];
    each_cell(r, [&](size_t c, int32_t i) { near_ids[next[c]++] = i; });
  });
  auto near_of = [&](size_t c) {
    return std::span<const int32_t>(near_ids).subspan(at[c * runs],
                                                      at[(c + 1) * runs] - at[c * runs]);
  };
  std::vector<std::vector<AxisBox>> merged(grid.size()), sized(grid.size());
  RunOnThreads(grid.size(), [&](size_t c) {
    const std::span<const int32_t> near = near_of(c);
    if (near.empty() || Cancelled(cancel_flag_)) return;
    const ClipperLib::Path cell_path = grid.Rectangle(c, 0);
    const AxisBox cell{cell_path[0].X, cell_path[0].Y, cell_path[2].X, cell_path[2].Y};
    const AxisBox window{cell.x0 - margin, cell.y0 - margin, cell.x1 + margin, cell.y1 + margin};
    auto cut_to = [](const AxisBox& b, const AxisBox& to) {
      return AxisBox{std::max(b.x0, to.x0), std::max(b.y0, to.y0), std::min(b.x1, to.x1),
                     std::min(b.y1, to.y1)};
    };
    auto empty = [](const AxisBox& b) { return b.x0 >= b.x1 || b.y0 >= b.y1; };
    // What the bias grows beyond the grid stays with the cells along its sides.
    AxisBox keep = cell;
    const size_t column = c % static_cast<size_t>(grid.columns);
    const size_t row = c / static_cast<size_t>(grid.columns);
    if (column == 0) keep.x0 -= margin;
    if (row == 0) keep.y0 -= margin;
    if (column + 1 == static_cast<size_t>(grid.columns)) keep.x1 += margin;
    if (row + 1 == static_cast<size_t>(grid.rows)) keep.y1 += margin;
    std::vector<AxisBox> add, cut;
    if (bias_ >= 0) {
      for (int32_t i : near) {
        const AxisBox b = cut_to(boxes[i], cell);
        if (!empty(b)) add.push_back(b);
      }
      CoveredBoxes(add, cut, &merged[c]);
      add.clear();
      for (int32_t i : near) {
        const AxisBox& b = boxes[i];
        const AxisBox grown = cut_to({Moved(b.x0, -1, bias_), Moved(b.y0, -1, bias_),
                                      Moved(b.x1, 1, bias_), Moved(b.y1, 1, bias_)},
                                     keep);
        if (!empty(grown)) add.push_back(grown);
      }
      CoveredBoxes(add, cut, &sized[c]);
      return;
    }
    // The gaps of the region within the window, each grown by the bias's size: the
    // sides of a gap are the region's sides the other way round.
    std::vector<AxisBox> region, gaps;
    for (int32_t i : near) {
      const AxisBox b = cut_to(boxes[i], window);
      if (!empty(b)) region.push_back(b);
    }
    GapsAndCovered(region, window, cell, &gaps, &merged[c]);
    for (AxisBox& g : gaps) {
      g = {Moved(g.x0, 1, bias_), Moved(g.y0, 1, bias_), Moved(g.x1, -1, bias_),
           Moved(g.y1, -1, bias_)};
    }
    add = {keep};
    CoveredBoxes(add, gaps, &sized[c]);
  });
  std::vector<size_t> merged_shape;
  const size_t shapes = ConnectedBoxes(grid, merged, &merged_shape);
  counts.shapes += shapes;
  if (bias_ > 0) {
    const size_t after = ConnectedBoxes(grid, sized, nullptr);
    counts.joined += shapes > after ? shapes - after : 0;
  }
  if (bias_ < 0) {
    // A shrunk rectangle lies within one merged rectangle of its cell, which holds its
    // lower left corner.
    std::vector<size_t> first(grid.size() + 1, 0);
    for (size_t c = 0; c < grid.size(); ++c) first[c + 1] = first[c] + merged[c].size();
    // A merged shape is kept when any of its rectangles keeps a shrunk one (marked at the
    // shape's own number, on the threads).
    std::vector<std::atomic<uint8_t>> kept(merged_shape.size());
    RunOnThreads(grid.size(), [&](size_t c) {
      const std::vector<AxisBox>& in = merged[c];
      for (const AxisBox& s : sized[c]) {
        for (size_t k = 0; k < in.size(); ++k) {
          const AxisBox& m = in[k];
          if (m.x0 <= s.x0 && s.x0 < m.x1 && m.y0 <= s.y0 && s.y0 < m.y1) {
            kept[merged_shape[first[c] + k]].store(1, std::memory_order_relaxed);
            break;
          }
        }
      }
    });
    std::atomic<size_t> removed{0};
    RunOnThreads(grid.size(), [&](size_t c) {
      size_t mine = 0;
      for (size_t i = first[c]; i < first[c + 1]; ++i) {
        mine += merged_shape[i] == i && kept[i].load(std::memory_order_relaxed) == 0;
      }
      removed += mine;
    });
    counts.removed += removed;
  }
  return sized;
}

namespace {

// Runs of cells cut into quadrilaterals apart, on the threads, per large group.
constexpr size_t kEmitRuns = 64;

}  // namespace

// The cells' rectangles turned into quadrilaterals on the threads, run by run of cells,
// each run writing at its place, so that they follow in the cells' order.
void LayerSizer::EmitBoxes(const std::vector<std::vector<AxisBox>>& cells) {
  const size_t runs = std::min(cells.size(), kEmitRuns);
  auto fits = [](const AxisBox& b) { return Fits(b.x0) && Fits(b.y0) && Fits(b.x1) && Fits(b.y1); };
  // starts[k + 1]: run k's rectangles that fit the 32-bit range.
  std::vector<size_t> starts(runs + 1, 0);
  auto each = [&](size_t k, const auto& visit) {
    for (size_t c = cells.size() * k / runs; c < cells.size() * (k + 1) / runs; ++c) {
      for (const AxisBox& b : cells[c]) visit(b);
    }
  };
  RunOnThreads(runs, [&](size_t k) {
    size_t count = 0;
    each(k, [&](const AxisBox& b) { count += fits(b); });
    starts[k + 1] = count;
  });
  size_t boxes = 0;
  for (const std::vector<AxisBox>& cell : cells) boxes += cell.size();
  starts[0] = quads.size();
  for (size_t k = 0; k < runs; ++k) starts[k + 1] += starts[k];
  not_drawn += boxes - (starts[runs] - starts[0]);
  quads.resize(starts[runs]);
  RunOnThreads(runs, [&](size_t k) {
    size_t at = starts[k];
    each(k, [&](const AxisBox& b) {
      if (!fits(b)) return;
      const auto x0 = static_cast<int32_t>(b.x0), y0 = static_cast<int32_t>(b.y0);
      const auto x1 = static_cast<int32_t>(b.x1), y1 = static_cast<int32_t>(b.y1);
      quads[at++] = {{x0, y0, x1, y0, x1, y1, x0, y1}, false};
    });
  });
}

// The cells' pieces cut on the threads, each run of cells by a sizer of its own; their
// quadrilaterals follow one another in the cells' order, as if cut one after the other.
void LayerSizer::EmitCells(int layer, const std::vector<std::vector<MergedShape>>& cells) {
  const size_t runs = std::min(cells.size(), kEmitRuns);
  std::vector<std::unique_ptr<LayerSizer>> parts(runs);
  RunOnThreads(runs, [&](size_t k) {
    parts[k] = std::make_unique<LayerSizer>(bias_, cancel_flag_);
    for (size_t c = cells.size() * k / runs; c < cells.size() * (k + 1) / runs; ++c) {
      parts[k]->Emit(layer, cells[c]);
    }
  });
  for (const std::unique_ptr<LayerSizer>& part : parts) {
    quads.insert(quads.end(), part->quads.begin(), part->quads.end());
    not_drawn += part->not_drawn;
  }
}

// Each shape goes to the cutter as one ring: its contour, then each hole reached from
// the contour's first corner and back along the same line (the two bridge edges cancel
// under the nonzero rule).
void LayerSizer::Emit(int layer, const std::vector<MergedShape>& sized) {
  for (const MergedShape& shape : sized) {
    ring_.clear();
    bool fits = true;
    auto add = [&](const ClipperLib::IntPoint& p) {
      fits = fits && Fits(p.X) && Fits(p.Y);
      ring_.push_back(static_cast<int32_t>(p.X));
      ring_.push_back(static_cast<int32_t>(p.Y));
    };
    for (const ClipperLib::IntPoint& p : shape.contour) add(p);
    for (const ClipperLib::Path& hole : shape.holes) {
      if (hole.empty()) continue;
      add(shape.contour.front());
      for (const ClipperLib::IntPoint& p : hole) add(p);
      add(hole.front());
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
