// Merging a layer completely: the polygon clipper unions the shapes (in cells of a grid
// when there are many), the sides that pieces share are taken out, what is left is linked
// into outlines, and the outlines are sorted into shapes and holes.
#include "companions/quenrix/layer_merge.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <numeric>
#include <optional>
#include <span>
#include <thread>
#include <tuple>
#include <utility>

#include "companions/quenrix/shape_clusters.h"

namespace kavrinth {

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

void RunOnThreads(size_t count, const std::function<void(size_t)>& job) {
  // One job (the common case of a small set) runs here, without asking for the processors,
  // which the library reads from a file each time.
  if (count <= 1) {
    if (count == 1) job(0);
    return;
  }
  static const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i; (i = next++) < count;) job(i);
  };
  const size_t threads = std::min<size_t>(count, processors);
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& thread : pool) thread.join();
}

namespace {

// Up to this many paths the clipper unions them in one pass; more go by cells, the
// clipper's time growing faster than the paths it is given at once.
constexpr size_t kOnePassPaths = 512;
// Paths per cell, on average, when a large set is merged by cells.
constexpr double kPathsPerCell = 64;

struct Box {
  cInt x0, y0, x1, y1;
};

Box BoxOf(const Path& path) {
  Box b{path[0].X, path[0].Y, path[0].X, path[0].Y};
  for (const IntPoint& p : path) {
    b = {std::min(b.x0, p.X), std::min(b.y0, p.Y), std::max(b.x1, p.X), std::max(b.y1, p.Y)};
  }
  return b;
}

// Rectangles along the axes joined where two of the same height overlap or abut side by
// side, then where two of the same width do one above the other: their union is a
// rectangle. A row of touching tiles becomes one strip, a block of them one rectangle,
// before the clipper, whose time goes into joining them.
std::vector<Box> JoinRectangles(std::vector<Box>& boxes) {
  auto join = [&](auto key, auto upper) {
    std::sort(boxes.begin(), boxes.end(),
              [&](const Box& l, const Box& r) { return key(l) < key(r); });
    size_t kept = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (kept > 0) {
        Box& last = boxes[kept - 1];
        const auto [l0, l1, ignored] = key(last);
        const auto [b0, b1, start] = key(boxes[i]);
        if (l0 == b0 && l1 == b1 && start <= upper(last)) {
          upper(last) = std::max(upper(last), upper(boxes[i]));
          continue;
        }
      }
      boxes[kept++] = boxes[i];
    }
    boxes.resize(kept);
  };
  join([](const Box& b) { return std::tuple(b.y0, b.y1, b.x0); },
       [](Box& b) -> cInt& { return b.x1; });
  join([](const Box& b) { return std::tuple(b.x0, b.x1, b.y0); },
       [](Box& b) -> cInt& { return b.y1; });
  return boxes;
}

void Union(const Paths& paths, ClipperLib::PolyFillType fill, Paths* out) {
  ClipperLib::Clipper clipper;
  clipper.AddPaths(paths, ClipperLib::ptSubject, true);
  clipper.Execute(ClipperLib::ctUnion, *out, fill, fill);
}

void CollectShapes(const ClipperLib::PolyNode& node, std::vector<MergedShape>* shapes);
std::vector<MergedShape> UnionOfBoxes(std::vector<Box>& boxes);

}  // namespace

// Cells as large as four of the larger paths (nine in ten are smaller), holding a few
// hundred paths on average, and at least min_side.
CellGrid CellGrid::For(const Paths& paths, cInt min_side) {
  std::vector<AxisBox> boxes;
  boxes.reserve(paths.size());
  for (const Path& path : paths) {
    if (path.size() < 3) continue;
    const Box b = BoxOf(path);
    boxes.push_back({b.x0, b.y0, b.x1, b.y1});
  }
  return ForBoxes(boxes, min_side);
}

CellGrid CellGrid::ForBoxes(const std::vector<AxisBox>& boxes, cInt min_side) {
  CellGrid grid;
  if (boxes.empty()) return grid;
  std::vector<cInt> extents;
  extents.reserve(boxes.size());
  AxisBox all = boxes[0];
  for (const AxisBox& b : boxes) {
    all = {std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1),
           std::max(all.y1, b.y1)};
    extents.push_back(std::max(b.x1 - b.x0, b.y1 - b.y0));
  }
  auto at = extents.begin() + static_cast<std::ptrdiff_t>(extents.size() * 9 / 10);
  std::nth_element(extents.begin(), at, extents.end());
  const double area = double(all.x1 - all.x0 + 1) * double(all.y1 - all.y0 + 1);
  grid.side = std::max<cInt>(
      {*at * 4, static_cast<cInt>(std::ceil(std::sqrt(area * kPathsPerCell / extents.size()))),
       min_side, 1});
  grid.x0 = all.x0;
  grid.y0 = all.y0;
  grid.columns = (all.x1 - all.x0) / grid.side + 1;
  grid.rows = (all.y1 - all.y0) / grid.side + 1;
  return grid;
}

std::array<cInt, 4> CellGrid::CellsOf(cInt x0, cInt y0, cInt x1, cInt y1) const {
  auto column = [&](cInt x) { return std::clamp<cInt>((x - this->x0) / side, 0, columns - 1); };
  auto row = [&](cInt y) { return std::clamp<cInt>((y - this->y0) / side, 0, rows - 1); };
  return {column(std::max(x0, this->x0)), row(std::max(y0, this->y0)), column(x1), row(y1)};
}

Path CellGrid::Rectangle(size_t c, cInt margin) const {
  const cInt x = x0 + static_cast<cInt>(c % columns) * side - margin;
  const cInt y = y0 + static_cast<cInt>(c / columns) * side - margin;
  const cInt s = side + 2 * margin;
  return {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}};
}

// Each cell unions the paths that lie in it and the parts of those that cross its sides,
// so the pieces of neighbouring cells meet along the cells' sides without overlapping.
PiecesByCell MergeByCells(const Paths& paths, ClipperLib::PolyFillType fill, cInt min_side) {
  PiecesByCell merged;
  merged.grid = CellGrid::For(paths, min_side);
  const CellGrid& grid = merged.grid;
  if (grid.size() == 0) return merged;
  struct Cell {
    std::vector<int32_t> inside, crossing;
  };
  std::vector<Cell> cells(grid.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    if (paths[i].size() < 3) continue;
    const Box box = BoxOf(paths[i]);
    const auto [cx0, cy0, cx1, cy1] = grid.CellsOf(box.x0, box.y0, box.x1, box.y1);
    for (cInt cy = cy0; cy <= cy1; ++cy) {
      for (cInt cx = cx0; cx <= cx1; ++cx) {
        Cell& cell = cells[static_cast<size_t>(cy * grid.columns + cx)];
        (cx0 == cx1 && cy0 == cy1 ? cell.inside : cell.crossing).push_back(static_cast<int32_t>(i));
      }
    }
  }
  merged.cells.resize(cells.size());
  const bool nonzero = fill == ClipperLib::pftNonZero;
  RunOnThreads(cells.size(), [&](size_t c) {
    const Cell& cell = cells[c];
    if (cell.inside.empty() && cell.crossing.empty()) return;
    // Rectangles along the axes, the common case, are merged by a sweep of their own;
    // those that cross the cell's sides are cut to it first.
    const ClipperLib::Path area = grid.Rectangle(c, 0);
    const Box window{area[0].X, area[0].Y, area[2].X, area[2].Y};
    std::vector<Box> rectangles;
    bool all_rectangles = nonzero;
    for (const std::vector<int32_t>* list : {&cell.inside, &cell.crossing}) {
      for (size_t k = 0; k < list->size() && all_rectangles; ++k) {
        cInt box[4];
        all_rectangles = AxisRectangle(paths[(*list)[k]], box);
        const Box cut{std::max(box[0], window.x0), std::max(box[1], window.y0),
                      std::min(box[2], window.x1), std::min(box[3], window.y1)};
        if (all_rectangles && cut.x0 < cut.x1 && cut.y0 < cut.y1) rectangles.push_back(cut);
      }
    }
    if (all_rectangles) {
      merged.cells[c] = UnionOfBoxes(rectangles);
      return;
    }
    rectangles.clear();
    ClipperLib::Clipper clipper;
    for (const std::vector<int32_t>* list : {&cell.inside, &cell.crossing}) {
      for (int32_t i : *list) {
        cInt box[4];
        if (nonzero && AxisRectangle(paths[i], box)) {
          rectangles.push_back({box[0], box[1], box[2], box[3]});
        } else {
          clipper.AddPath(paths[i], ClipperLib::ptSubject, true);
        }
      }
    }
    for (const Box& b : JoinRectangles(rectangles)) {
      clipper.AddPath({{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}},
                      ClipperLib::ptSubject, true);
    }
    ClipperLib::PolyTree tree;
    if (cell.crossing.empty()) {
      clipper.Execute(ClipperLib::ctUnion, tree, fill, fill);
    } else {
      clipper.AddPath(area, ClipperLib::ptClip, true);
      clipper.Execute(ClipperLib::ctIntersection, tree, fill, ClipperLib::pftNonZero);
    }
    CollectShapes(tree, &merged.cells[c]);
  });
  return merged;
}

namespace {

// The outlines of the pieces of every cell, for the join along the cells' sides.
Paths UnionByCells(const Paths& paths, ClipperLib::PolyFillType fill) {
  PiecesByCell merged = MergeByCells(paths, fill, 1);
  Paths out;
  for (std::vector<MergedShape>& cell : merged.cells) {
    for (MergedShape& piece : cell) {
      out.push_back(std::move(piece.contour));
      for (Path& hole : piece.holes) out.push_back(std::move(hole));
    }
  }
  return out;
}

// A side of a piece on its line. Lines are told apart by their direction (the smallest
// integer step, pointing right, or up when vertical) and their offset; along a line, a
// point's place is its x (its y on a vertical line).
struct Side {
  cInt dx, dy;
  __int128 offset;
  cInt from, to;  // places, from < to
  IntPoint start, end;
  int direction;  // +1: the piece runs from start to end; -1: the other way
};

Side SideOf(const IntPoint& a, const IntPoint& b) {
  cInt dx = b.X - a.X, dy = b.Y - a.Y;
  const cInt g = std::gcd(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
  dx /= g;
  dy /= g;
  const bool forward = dx > 0 || (dx == 0 && dy > 0);
  if (!forward) {
    dx = -dx;
    dy = -dy;
  }
  const IntPoint& s = forward ? a : b;
  const IntPoint& e = forward ? b : a;
  const __int128 offset = __int128(dy) * s.X - __int128(dx) * s.Y;
  const bool vertical = dx == 0;
  return {dx, dy, offset, vertical ? s.Y : s.X, vertical ? e.Y : e.X, s, e, forward ? 1 : -1};
}

struct DirectedSide {
  IntPoint from, to;
};

bool SameLine(const Side& a, const Side& b) {
  return a.dx == b.dx && a.dy == b.dy && a.offset == b.offset;
}

// The sides of one line with what is covered both ways taken out. Returns whether
// anything was.
bool CancelOnLine(std::span<const Side> line, std::vector<DirectedSide>* out) {
  struct Mark {
    cInt place;
    IntPoint point;
    int net, forward, backward;
  };
  std::vector<Mark> marks;
  for (const Side& s : line) {
    marks.push_back({s.from, s.start, s.direction, s.direction > 0, s.direction < 0});
    marks.push_back({s.to, s.end, -s.direction, -(s.direction > 0), -(s.direction < 0)});
  }
  std::sort(marks.begin(), marks.end(),
            [](const Mark& a, const Mark& b) { return a.place < b.place; });
  bool cancelled = false;
  int net = 0, forward = 0, backward = 0;
  // The run of places with the same nonzero net cover that is open, if any.
  std::optional<IntPoint> open;
  int open_net = 0;
  for (size_t i = 0; i < marks.size();) {
    const cInt place = marks[i].place;
    const IntPoint point = marks[i].point;
    for (; i < marks.size() && marks[i].place == place; ++i) {
      net += marks[i].net;
      forward += marks[i].forward;
      backward += marks[i].backward;
    }
    cancelled = cancelled || (forward > 0 && backward > 0);
    const int sign = (net > 0) - (net < 0);
    if (open && sign != open_net) {
      out->push_back(open_net > 0 ? DirectedSide{*open, point} : DirectedSide{point, *open});
      open.reset();
    }
    if (!open && sign != 0) {
      open = point;
      open_net = sign;
    }
  }
  return cancelled;
}

// Groups of pieces joined where they share part of a side: for every line, the sides
// that run one way and those that run the other (each set without overlaps, as the
// pieces do not overlap) are walked together.
class PieceGroups {
 public:
  explicit PieceGroups(size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }
  size_t Root(size_t i) {
    while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
    return i;
  }
  void Join(size_t a, size_t b) { parent_[Root(a)] = Root(b); }
  size_t Count() {
    size_t roots = 0;
    for (size_t i = 0; i < parent_.size(); ++i) roots += Root(i) == i;
    return roots;
  }

 private:
  std::vector<size_t> parent_;
};

// Every pair of pieces whose sides, one running each way along the same line, share a
// part of it.
void SharedSides(std::vector<std::pair<Side, size_t>>& sides,
                 std::vector<std::pair<size_t, size_t>>* pairs) {
  std::sort(sides.begin(), sides.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first.dx, a.first.dy, a.first.offset, a.first.from) <
           std::tie(b.first.dx, b.first.dy, b.first.offset, b.first.from);
  });
  std::vector<std::pair<Side, size_t>*> forward, backward;
  for (size_t i = 0; i < sides.size();) {
    size_t end = i + 1;
    while (end < sides.size() && SameLine(sides[i].first, sides[end].first)) ++end;
    forward.clear();
    backward.clear();
    for (size_t k = i; k < end; ++k) {
      (sides[k].first.direction > 0 ? forward : backward).push_back(&sides[k]);
    }
    for (size_t f = 0, b = 0; f < forward.size() && b < backward.size();) {
      const Side& x = forward[f]->first;
      const Side& y = backward[b]->first;
      if (x.from < y.to && y.from < x.to)
        pairs->emplace_back(forward[f]->second, backward[b]->second);
      if (x.to < y.to) {
        ++f;
      } else {
        ++b;
      }
    }
    i = end;
  }
}

// The angle by which the way turns left from one side to the next, in (-pi, pi].
double LeftTurn(const DirectedSide& in, const DirectedSide& out) {
  const double ax = double(in.to.X - in.from.X), ay = double(in.to.Y - in.from.Y);
  const double bx = double(out.to.X - out.from.X), by = double(out.to.Y - out.from.Y);
  return std::atan2(ax * by - ay * bx, ax * bx + ay * by);
}

bool Before(const IntPoint& a, const IntPoint& b) {
  return std::tie(a.X, a.Y) < std::tie(b.X, b.Y);
}

// Outlines from directed sides that close up: at a point where several outlines meet,
// each takes the leftmost way on, which keeps shapes that only touch there apart.
Paths LinkSides(std::vector<DirectedSide>& sides) {
  std::sort(sides.begin(), sides.end(),
            [](const DirectedSide& a, const DirectedSide& b) { return Before(a.from, b.from); });
  // The sides leaving each side's end, [leaving[k], leaving_end[k]): the ends in order,
  // walked alongside the starts.
  const size_t n = sides.size();
  std::vector<uint32_t> by_end(n);
  std::iota(by_end.begin(), by_end.end(), 0u);
  std::sort(by_end.begin(), by_end.end(),
            [&](uint32_t a, uint32_t b) { return Before(sides[a].to, sides[b].to); });
  std::vector<uint32_t> leaving(n), leaving_end(n);
  size_t j = 0;
  for (const uint32_t k : by_end) {
    const IntPoint& v = sides[k].to;
    while (j < n && Before(sides[j].from, v)) ++j;
    size_t end = j;
    while (end < n && sides[end].from == v) ++end;
    leaving[k] = static_cast<uint32_t>(j);
    leaving_end[k] = static_cast<uint32_t>(end);
  }
  std::vector<bool> used(n, false);
  Paths rings;
  for (size_t first = 0; first < n; ++first) {
    if (used[first]) continue;
    Path ring;
    size_t at = first;
    used[at] = true;
    for (;;) {
      ring.push_back(sides[at].from);
      size_t next = n;
      if (leaving_end[at] - leaving[at] == 1) {
        next = leaving[at];  // the one way on, as at most corners
        if (used[next] && next != first) next = n;
      } else {
        double best = -10;
        for (size_t k = leaving[at]; k < leaving_end[at]; ++k) {
          if (used[k] && k != first) continue;
          const double turn = LeftTurn(sides[at], sides[k]);
          if (turn > best) {
            best = turn;
            next = k;
          }
        }
      }
      if (next == first || next == n) break;
      used[next] = true;
      at = next;
    }
    if (ring.size() >= 3) rings.push_back(std::move(ring));
  }
  return rings;
}

// The pieces' outlines with the sides pieces share taken out and the rest linked again;
// the pieces themselves when they share nothing.
Paths JoinSharedSides(const Paths& pieces) {
  std::vector<Side> sides;
  for (const Path& piece : pieces) {
    for (size_t i = 0; i < piece.size(); ++i) {
      const IntPoint& a = piece[i];
      const IntPoint& b = piece[(i + 1) % piece.size()];
      if (a.X != b.X || a.Y != b.Y) sides.push_back(SideOf(a, b));
    }
  }
  std::sort(sides.begin(), sides.end(), [](const Side& a, const Side& b) {
    return std::tie(a.dx, a.dy, a.offset, a.from) < std::tie(b.dx, b.dy, b.offset, b.from);
  });
  std::vector<DirectedSide> kept;
  kept.reserve(sides.size());
  bool joined = false;
  for (size_t i = 0; i < sides.size();) {
    size_t end = i + 1;
    while (end < sides.size() && SameLine(sides[i], sides[end])) ++end;
    bool both_ways = false;
    for (size_t k = i + 1; k < end && !both_ways; ++k) {
      both_ways = sides[k].direction != sides[i].direction;
    }
    if (both_ways) {
      joined = CancelOnLine(std::span(sides).subspan(i, end - i), &kept) || joined;
    } else {
      for (size_t k = i; k < end; ++k) {
        const Side& s = sides[k];
        kept.push_back(s.direction > 0 ? DirectedSide{s.start, s.end}
                                       : DirectedSide{s.end, s.start});
      }
    }
    i = end;
  }
  if (!joined) return pieces;
  return LinkSides(kept);
}

void CollectShapes(const ClipperLib::PolyNode& node, std::vector<MergedShape>* shapes) {
  for (const ClipperLib::PolyNode* child : node.Childs) {
    if (child->IsHole()) {
      CollectShapes(*child, shapes);
      continue;
    }
    MergedShape shape{child->Contour, {}};
    for (const ClipperLib::PolyNode* hole : child->Childs) shape.holes.push_back(hole->Contour);
    shapes->push_back(std::move(shape));
    CollectShapes(*child, shapes);
  }
}

// Outlines that share no side, sorted into shapes and holes: a hole lies within the box of
// its outline, so only outlines whose boxes overlap are sorted together, and a group with
// one outline running counter-clockwise is that shape with the others as its holes.
std::vector<MergedShape> ShapesOfRings(Paths& rings) {
  std::vector<MergedShape> shapes;
  // One outline: every other ring is a hole in it.
  size_t outlines = 0, outline = 0;
  for (size_t i = 0; i < rings.size() && outlines < 2; ++i) {
    if (rings[i].size() >= 3 && ClipperLib::Orientation(rings[i])) {
      ++outlines;
      outline = i;
    }
  }
  if (outlines == 1) {
    MergedShape shape{std::move(rings[outline]), {}};
    for (size_t i = 0; i < rings.size(); ++i) {
      if (i != outline && rings[i].size() >= 3) shape.holes.push_back(std::move(rings[i]));
    }
    shapes.push_back(std::move(shape));
    return shapes;
  }
  if (outlines == 0) return shapes;
  const Clusters groups = TouchingClusters(rings, 0, /*overlap_only=*/true);
  Paths group;
  for (size_t g = 0; g < groups.size(); ++g) {
    size_t outlines = 0, outline = 0;
    for (int32_t i : groups[g]) {
      if (rings[i].size() >= 3 && ClipperLib::Orientation(rings[i])) {
        ++outlines;
        outline = static_cast<size_t>(i);
      }
    }
    if (outlines == 1) {
      MergedShape shape{std::move(rings[outline]), {}};
      for (int32_t i : groups[g]) {
        if (static_cast<size_t>(i) != outline && rings[i].size() >= 3) {
          shape.holes.push_back(std::move(rings[i]));
        }
      }
      shapes.push_back(std::move(shape));
      continue;
    }
    if (outlines == 0) continue;
    group.clear();
    for (int32_t i : groups[g]) group.push_back(std::move(rings[i]));
    ClipperLib::Clipper clipper;
    clipper.AddPaths(group, ClipperLib::ptSubject, true);
    ClipperLib::PolyTree tree;
    clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftPositive, ClipperLib::pftPositive);
    CollectShapes(tree, &shapes);
  }
  return shapes;
}

// Sorted, disjoint spans [from, to) of a line, none touching the next.
using Spans = std::vector<std::pair<cInt, cInt>>;

// The sides along y between the spans covered below it and those covered above it: where
// only above is covered, a lower side running right; where only below, an upper side
// running left.
void SidesBetween(const Spans& below, const Spans& above, cInt y, std::vector<DirectedSide>* out) {
  size_t b = 0, a = 0;
  // The places where either cover changes, in order, with the state after each.
  std::optional<cInt> open;
  int open_kind = 0;  // +1: only above, -1: only below
  auto close = [&](cInt x) {
    if (!open) return;
    out->push_back(open_kind > 0 ? DirectedSide{{*open, y}, {x, y}}
                                 : DirectedSide{{x, y}, {*open, y}});
    open.reset();
  };
  bool in_below = false, in_above = false;
  while (b < below.size() * 2 || a < above.size() * 2) {
    const cInt xb = b < below.size() * 2 ? (b % 2 ? below[b / 2].second : below[b / 2].first)
                                         : std::numeric_limits<cInt>::max();
    const cInt xa = a < above.size() * 2 ? (a % 2 ? above[a / 2].second : above[a / 2].first)
                                         : std::numeric_limits<cInt>::max();
    const cInt x = std::min(xa, xb);
    if (xb == x) in_below = ++b % 2 == 1;
    if (xa == x) in_above = ++a % 2 == 1;
    const int kind = in_above == in_below ? 0 : (in_above ? 1 : -1);
    if (kind != open_kind || !open) {
      close(x);
      if (kind != 0) open = x;
      open_kind = kind;
    }
  }
}

// Runs of upright sides at the same places from one band to the next are one side: a
// band's left ends run down, its right ends up.
class UprightSides {
 public:
  // The band's ends at its lower y: runs that go on are kept, the others end there.
  void Band(const Spans& spans, cInt y, std::vector<DirectedSide>* out) {
    next_left_.clear();
    next_right_.clear();
    for (const auto& [from, to] : spans) {
      next_left_.emplace_back(from, y);
      next_right_.emplace_back(to, y);
    }
    Carry(left_, next_left_, y, true, out);
    Carry(right_, next_right_, y, false, out);
    left_.swap(next_left_);
    right_.swap(next_right_);
  }

 private:
  // (place, y where its run began), sorted by place.
  using Runs = std::vector<std::pair<cInt, cInt>>;
  static void Carry(const Runs& open, Runs& next, cInt y, bool left,
                    std::vector<DirectedSide>* out) {
    size_t i = 0;
    for (auto& [x, start] : next) {
      for (; i < open.size() && open[i].first < x; ++i) End(open[i], y, left, out);
      if (i < open.size() && open[i].first == x) start = open[i++].second;
    }
    for (; i < open.size(); ++i) End(open[i], y, left, out);
  }
  static void End(const std::pair<cInt, cInt>& run, cInt y, bool left,
                  std::vector<DirectedSide>* out) {
    const IntPoint low(run.first, run.second), high(run.first, y);
    out->push_back(left ? DirectedSide{high, low} : DirectedSide{low, high});
  }
  Runs left_, right_, next_left_, next_right_;
};

// The union of rectangles along the axes by a sweep upwards: in each band between the
// rectangles' y values the covered spans, whose ends are the upright sides and whose
// changes from band to band the level ones; the sides linked into outlines as the
// clipper draws them (counter-clockwise, holes the other way, no corner on a straight).
std::vector<MergedShape> UnionOfBoxes(std::vector<Box>& boxes) {
  std::vector<MergedShape> shapes;
  if (boxes.empty()) return shapes;
  std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.y0 < b.y0; });
  std::vector<cInt> ys;
  ys.reserve(boxes.size() * 2);
  for (const Box& b : boxes) {
    ys.push_back(b.y0);
    ys.push_back(b.y1);
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<DirectedSide> sides;
  std::vector<const Box*> active;
  Spans below, above, raw;
  UprightSides upright;
  size_t next = 0;
  for (const cInt y : ys) {
    std::erase_if(active, [y](const Box* b) { return b->y1 <= y; });
    for (; next < boxes.size() && boxes[next].y0 == y; ++next) active.push_back(&boxes[next]);
    raw.clear();
    for (const Box* b : active) raw.emplace_back(b->x0, b->x1);
    std::sort(raw.begin(), raw.end());
    above.clear();
    for (const auto& span : raw) {
      if (!above.empty() && span.first <= above.back().second) {
        above.back().second = std::max(above.back().second, span.second);
      } else {
        above.push_back(span);
      }
    }
    SidesBetween(below, above, y, &sides);
    upright.Band(above, y, &sides);
    below.swap(above);
  }
  Paths rings = LinkSides(sides);
  // A ring passes straight through the points where the sides of two bands meet.
  for (Path& ring : rings) {
    Path kept;
    for (size_t i = 0; i < ring.size(); ++i) {
      const IntPoint& a = ring[(i + ring.size() - 1) % ring.size()];
      const IntPoint& p = ring[i];
      const IntPoint& b = ring[(i + 1) % ring.size()];
      if (!((a.X == p.X && p.X == b.X) || (a.Y == p.Y && p.Y == b.Y))) kept.push_back(p);
    }
    ring.swap(kept);
  }
  return ShapesOfRings(rings);
}

// How close to a slanted side, in units, another path's corner is taken onto it: two
// corners each rounded by up to half a unit's diagonal.
constexpr double kWeldDistance = 1.5;
// A slanted side whose box covers more cells than this is left as it is.
constexpr cInt kMaxWeldCells = 4096;

bool Slanted(const IntPoint& a, const IntPoint& b) { return a.X != b.X && a.Y != b.Y; }

}  // namespace

namespace {

// The pieces of the cells (items[c] for cell c) joined where they share part of a side;
// rings(item, add) hands each ring of an item to add as a span of points.
template <typename Item, typename Rings>
size_t ConnectedItems(const std::vector<std::vector<Item>>& cells, const Rings& rings,
                      std::vector<size_t>* group_of) {
  // The sides go by their line into bins, which the threads sort and walk apart: runs of
  // cells put their sides into bins of their own, and each bin gathers them from all runs.
  constexpr size_t kBins = 256, kRuns = 64;
  const size_t runs = std::max<size_t>(1, std::min(cells.size(), kRuns));
  std::vector<size_t> first_piece(cells.size() + 1, 0);
  for (size_t c = 0; c < cells.size(); ++c) first_piece[c + 1] = first_piece[c] + cells[c].size();
  const size_t count = first_piece.back();
  std::vector<std::vector<std::vector<std::pair<Side, size_t>>>> binned(
      runs, std::vector<std::vector<std::pair<Side, size_t>>>(kBins));
  RunOnThreads(runs, [&](size_t r) {
    auto add = [&](std::span<const IntPoint> ring, size_t piece) {
      for (size_t i = 0; i < ring.size(); ++i) {
        const IntPoint& a = ring[i];
        const IntPoint& b = ring[(i + 1) % ring.size()];
        if (a.X == b.X && a.Y == b.Y) continue;
        const Side side = SideOf(a, b);
        const uint64_t line = static_cast<uint64_t>(side.dx) * 0x9E3779B97F4A7C15u ^
                              static_cast<uint64_t>(side.dy) * 0xC2B2AE3D27D4EB4Fu ^
                              static_cast<uint64_t>(side.offset) ^
                              static_cast<uint64_t>(side.offset >> 64);
        binned[r][(line * 0x9E3779B97F4A7C15u) >> 56].emplace_back(side, piece);
      }
    };
    for (size_t c = cells.size() * r / runs; c < cells.size() * (r + 1) / runs; ++c) {
      size_t piece = first_piece[c];
      for (const Item& item : cells[c]) {
        rings(item, [&](std::span<const IntPoint> ring) { add(ring, piece); });
        ++piece;
      }
    }
  });
  std::vector<std::vector<std::pair<size_t, size_t>>> pairs(kBins);
  RunOnThreads(kBins, [&](size_t bin) {
    std::vector<std::pair<Side, size_t>> sides;
    for (auto& run : binned) {
      sides.insert(sides.end(), run[bin].begin(), run[bin].end());
      std::vector<std::pair<Side, size_t>>().swap(run[bin]);
    }
    SharedSides(sides, &pairs[bin]);
  });
  PieceGroups groups(count);
  for (const auto& bin : pairs) {
    for (const auto& [a, b] : bin) groups.Join(a, b);
  }
  if (group_of != nullptr) {
    group_of->resize(count);
    for (size_t i = 0; i < count; ++i) (*group_of)[i] = groups.Root(i);
  }
  return groups.Count();
}

}  // namespace

size_t ConnectedPieces(const std::vector<std::vector<MergedShape>>& cells,
                       std::vector<size_t>* group_of) {
  return ConnectedItems(
      cells,
      [](const MergedShape& shape, const auto& add) {
        add(shape.contour);
        for (const Path& hole : shape.holes) add(hole);
      },
      group_of);
}

size_t ConnectedBoxes(const CellGrid& grid, const std::vector<std::vector<AxisBox>>& cells,
                      std::vector<size_t>* group_of) {
  std::vector<size_t> first(cells.size() + 1, 0);
  for (size_t c = 0; c < cells.size(); ++c) first[c + 1] = first[c] + cells[c].size();
  const size_t count = first.back();
  // (place along the line, from, to, rectangle): sorted, the sides on one line of two sets
  // are walked together as SharedSides walks them.
  using Mark = std::tuple<cInt, cInt, cInt, size_t>;
  auto join = [](std::vector<Mark>& a, std::vector<Mark>& b, auto&& pair) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
      const auto& [pa, fa, ta, ra] = a[i];
      const auto& [pb, fb, tb, rb] = b[j];
      if (pa != pb) {
        (pa < pb ? i : j)++;
        continue;
      }
      if (fa < tb && fb < ta) pair(ra, rb);
      (ta < tb ? i : j)++;
    }
  };
  // Within each cell, rectangles whose top meets another's bottom, and with the cells to
  // the right and above, those along the sides they share.
  SharedGroups groups(count);
  auto pair = [&](size_t a, size_t b) { groups.Join(a, b); };
  RunOnThreads(cells.size(), [&](size_t c) {
    std::vector<Mark> tops, bottoms;
    for (size_t k = 0; k < cells[c].size(); ++k) {
      const AxisBox& b = cells[c][k];
      tops.emplace_back(b.y1, b.x0, b.x1, first[c] + k);
      bottoms.emplace_back(b.y0, b.x0, b.x1, first[c] + k);
    }
    join(tops, bottoms, pair);
    const auto columns = static_cast<size_t>(grid.columns);
    const ClipperLib::Path side = grid.Rectangle(c, 0);
    if (c % columns + 1 < columns) {
      std::vector<Mark> mine, theirs;
      for (size_t k = 0; k < cells[c].size(); ++k) {
        const AxisBox& b = cells[c][k];
        if (b.x1 == side[2].X) mine.emplace_back(b.x1, b.y0, b.y1, first[c] + k);
      }
      for (size_t k = 0; k < cells[c + 1].size(); ++k) {
        const AxisBox& b = cells[c + 1][k];
        if (b.x0 == side[2].X) theirs.emplace_back(b.x0, b.y0, b.y1, first[c + 1] + k);
      }
      join(mine, theirs, pair);
    }
    if (c + columns < cells.size()) {
      std::vector<Mark> mine, theirs;
      for (size_t k = 0; k < cells[c].size(); ++k) {
        const AxisBox& b = cells[c][k];
        if (b.y1 == side[2].Y) mine.emplace_back(b.y1, b.x0, b.x1, first[c] + k);
      }
      for (size_t k = 0; k < cells[c + columns].size(); ++k) {
        const AxisBox& b = cells[c + columns][k];
        if (b.y0 == side[2].Y) theirs.emplace_back(b.y0, b.x0, b.x1, first[c + columns] + k);
      }
      join(mine, theirs, pair);
    }
  });
  if (group_of != nullptr) group_of->resize(count);
  std::atomic<size_t> roots{0};
  RunOnThreads(cells.size(), [&](size_t c) {
    size_t mine = 0;
    for (size_t i = first[c]; i < first[c + 1]; ++i) {
      const size_t root = groups.Root(i);
      mine += root == i;
      if (group_of != nullptr) (*group_of)[i] = root;
    }
    roots += mine;
  });
  return roots;
}

namespace {

// A band's spans carried on up while both their ends stay; those that do not end as
// rectangles.
class BandRuns {
 public:
  void Band(const Spans& spans, cInt y, std::vector<AxisBox>* out) {
    next_.clear();
    size_t r = 0;
    for (const auto& [from, to] : spans) {
      for (; r < runs_.size() && runs_[r].x0 < from; ++r) End(runs_[r], y, out);
      if (r < runs_.size() && runs_[r].x0 == from && runs_[r].x1 == to) {
        next_.push_back(runs_[r++]);
      } else {
        next_.push_back({from, to, y});
      }
    }
    for (; r < runs_.size(); ++r) End(runs_[r], y, out);
    runs_.swap(next_);
  }

 private:
  struct Run {
    cInt x0, x1, start;
  };
  static void End(const Run& run, cInt y, std::vector<AxisBox>* out) {
    out->push_back({run.x0, run.start, run.x1, y});
  }
  std::vector<Run> runs_, next_;
};

// What the holes leave of the covered spans.
void SpansLeft(const Spans& covered, const Spans& holes, Spans* spans) {
  spans->clear();
  size_t h = 0;
  for (auto [from, to] : covered) {
    while (h < holes.size() && holes[h].second <= from) ++h;
    for (size_t k = h; k < holes.size() && holes[k].first < to; ++k) {
      if (holes[k].first > from) spans->emplace_back(from, holes[k].first);
      from = std::max(from, holes[k].second);
    }
    if (from < to) spans->emplace_back(from, to);
  }
}

// The sweep upwards through the y values of the boxes and the extra ones: at each, band(y,
// spans) with the spans that the `add` boxes cover above it and the `cut` boxes do not.
template <typename Band>
void SweepBands(std::vector<AxisBox>& add, std::vector<AxisBox>& cut,
                std::initializer_list<cInt> extra, const Band& band) {
  auto by_bottom = [](const AxisBox& a, const AxisBox& b) { return a.y0 < b.y0; };
  std::sort(add.begin(), add.end(), by_bottom);
  std::sort(cut.begin(), cut.end(), by_bottom);
  std::vector<cInt> ys(extra);
  ys.reserve(2 * (add.size() + cut.size()) + extra.size());
  for (const std::vector<AxisBox>* boxes : {&add, &cut}) {
    for (const AxisBox& b : *boxes) {
      ys.push_back(b.y0);
      ys.push_back(b.y1);
    }
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  // The spans of a band's boxes (kept in the order of their left sides), joined where
  // they overlap or touch.
  auto spans_of = [](const std::vector<const AxisBox*>& active, Spans* spans) {
    spans->clear();
    for (const AxisBox* b : active) {
      if (!spans->empty() && b->x0 <= spans->back().second) {
        spans->back().second = std::max(spans->back().second, b->x1);
      } else {
        spans->emplace_back(b->x0, b->x1);
      }
    }
  };
  auto enter = [](std::vector<const AxisBox*>& active, const AxisBox* b) {
    if (b->x0 >= b->x1) return;
    active.insert(
        std::upper_bound(active.begin(), active.end(), b,
                         [](const AxisBox* l, const AxisBox* r) { return l->x0 < r->x0; }),
        b);
  };
  std::vector<const AxisBox*> active_add, active_cut;
  Spans covered, holes, spans;
  size_t next_add = 0, next_cut = 0;
  for (const cInt y : ys) {
    std::erase_if(active_add, [y](const AxisBox* b) { return b->y1 <= y; });
    std::erase_if(active_cut, [y](const AxisBox* b) { return b->y1 <= y; });
    for (; next_add < add.size() && add[next_add].y0 == y; ++next_add)
      enter(active_add, &add[next_add]);
    for (; next_cut < cut.size() && cut[next_cut].y0 == y; ++next_cut)
      enter(active_cut, &cut[next_cut]);
    spans_of(active_add, &covered);
    if (active_cut.empty()) {
      band(y, covered);
      continue;
    }
    spans_of(active_cut, &holes);
    SpansLeft(covered, holes, &spans);
    band(y, spans);
  }
}

}  // namespace

void CoveredBoxes(std::vector<AxisBox>& add, std::vector<AxisBox>& cut, std::vector<AxisBox>* out) {
  out->clear();
  if (add.empty()) return;
  BandRuns runs;
  SweepBands(add, cut, {}, [&](cInt y, const Spans& spans) { runs.Band(spans, y, out); });
}

void GapsAndCovered(std::vector<AxisBox>& boxes, const AxisBox& frame, const AxisBox& part,
                    std::vector<AxisBox>* gaps, std::vector<AxisBox>* covered) {
  gaps->clear();
  covered->clear();
  std::vector<AxisBox> none;
  BandRuns gap_runs, part_runs;
  const Spans whole = {{frame.x0, frame.x1}};
  Spans gap_spans, part_spans;
  SweepBands(boxes, none, {frame.y0, frame.y1, part.y0, part.y1}, [&](cInt y, const Spans& spans) {
    gap_spans.clear();
    if (frame.y0 <= y && y < frame.y1) SpansLeft(whole, spans, &gap_spans);
    gap_runs.Band(gap_spans, y, gaps);
    part_spans.clear();
    if (part.y0 <= y && y < part.y1) {
      for (auto [from, to] : spans) {
        from = std::max(from, part.x0);
        to = std::min(to, part.x1);
        if (from < to) part_spans.emplace_back(from, to);
      }
    }
    part_runs.Band(part_spans, y, covered);
  });
}

void WeldSlantedSides(Paths& paths) {
  std::vector<cInt> extents;
  for (const Path& path : paths) {
    for (size_t i = 0; i < path.size(); ++i) {
      const IntPoint& a = path[i];
      const IntPoint& b = path[(i + 1) % path.size()];
      if (Slanted(a, b)) extents.push_back(std::max(std::abs(b.X - a.X), std::abs(b.Y - a.Y)));
    }
  }
  if (extents.empty()) return;
  auto at = extents.begin() + static_cast<std::ptrdiff_t>(extents.size() * 9 / 10);
  std::nth_element(extents.begin(), at, extents.end());
  const cInt cell = std::max<cInt>(*at, 16);
  auto cell_of = [&](cInt v) { return v >= 0 ? v / cell : (v + 1) / cell - 1; };
  auto key = [](cInt cx, cInt cy) {
    return (static_cast<uint64_t>(cx) << 32) ^ static_cast<uint32_t>(cy);
  };
  // Every corner with its path, by the cell it lies in.
  struct Corner {
    uint64_t cell;
    IntPoint point;
    size_t path;
  };
  std::vector<Corner> corners;
  for (size_t k = 0; k < paths.size(); ++k) {
    for (const IntPoint& p : paths[k]) corners.push_back({key(cell_of(p.X), cell_of(p.Y)), p, k});
  }
  std::sort(corners.begin(), corners.end(),
            [](const Corner& a, const Corner& b) { return a.cell < b.cell; });
  std::vector<std::pair<double, IntPoint>> found;
  Path welded;
  for (size_t k = 0; k < paths.size(); ++k) {
    Path& path = paths[k];
    welded.clear();
    for (size_t i = 0; i < path.size(); ++i) {
      const IntPoint a = path[i];
      const IntPoint b = path[(i + 1) % path.size()];
      welded.push_back(a);
      if (!Slanted(a, b)) continue;
      const cInt cx0 = cell_of(std::min(a.X, b.X) - 2), cx1 = cell_of(std::max(a.X, b.X) + 2);
      const cInt cy0 = cell_of(std::min(a.Y, b.Y) - 2), cy1 = cell_of(std::max(a.Y, b.Y) + 2);
      if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > kMaxWeldCells) continue;
      const double dx = double(b.X - a.X), dy = double(b.Y - a.Y);
      const double length2 = dx * dx + dy * dy;
      found.clear();
      for (cInt cx = cx0; cx <= cx1; ++cx) {
        for (cInt cy = cy0; cy <= cy1; ++cy) {
          auto range =
              std::equal_range(corners.begin(), corners.end(), Corner{key(cx, cy), {}, 0},
                               [](const Corner& l, const Corner& r) { return l.cell < r.cell; });
          for (auto it = range.first; it != range.second; ++it) {
            if (it->path == k) continue;
            const double vx = double(it->point.X - a.X), vy = double(it->point.Y - a.Y);
            const double along = (vx * dx + vy * dy) / length2;
            const double cross = vx * dy - vy * dx;
            if (along <= 0 || along >= 1 || cross == 0) continue;
            if (cross * cross <= kWeldDistance * kWeldDistance * length2) {
              found.emplace_back(along, it->point);
            }
          }
        }
      }
      std::sort(found.begin(), found.end(),
                [](const auto& l, const auto& r) { return l.first < r.first; });
      for (const auto& [along, point] : found) {
        if (!(point == welded.back())) welded.push_back(point);
      }
    }
    if (welded.size() != path.size()) path = welded;
  }
}

bool AxisRectangle(const Path& p, cInt (&box)[4]) {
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

std::vector<MergedShape> ShapesOfTree(const ClipperLib::PolyTree& tree) {
  std::vector<MergedShape> shapes;
  CollectShapes(tree, &shapes);
  return shapes;
}

Paths OutlinesOfPieces(const Paths& pieces) { return JoinSharedSides(pieces); }

void CutToBox(const Path& path, cInt x0, cInt y0, cInt x1, cInt y1, Path* out) {
  out->clear();
  if (path.size() < 3) return;
  // The path against each side of the box in turn: what lies beyond it is replaced by the
  // points where the path crosses it, joined along it.
  Path from = path, to;
  auto cut = [&](auto inside, auto crossing) {
    to.clear();
    for (size_t i = 0; i < from.size(); ++i) {
      const IntPoint& a = from[i];
      const IntPoint& b = from[(i + 1) % from.size()];
      const bool in_a = inside(a), in_b = inside(b);
      if (in_a) to.push_back(a);
      if (in_a != in_b) to.push_back(crossing(a, b));
    }
    from.swap(to);
    return from.size() >= 3;
  };
  // The point of a..b at x (or at y), the other coordinate rounded.
  auto at_x = [](cInt x) {
    return [x](const IntPoint& a, const IntPoint& b) {
      const double t = double(x - a.X) / double(b.X - a.X);
      return IntPoint(x, a.Y + std::llround(t * double(b.Y - a.Y)));
    };
  };
  auto at_y = [](cInt y) {
    return [y](const IntPoint& a, const IntPoint& b) {
      const double t = double(y - a.Y) / double(b.Y - a.Y);
      return IntPoint(a.X + std::llround(t * double(b.X - a.X)), y);
    };
  };
  if (cut([&](const IntPoint& p) { return p.X >= x0; }, at_x(x0)) &&
      cut([&](const IntPoint& p) { return p.X <= x1; }, at_x(x1)) &&
      cut([&](const IntPoint& p) { return p.Y >= y0; }, at_y(y0)) &&
      cut([&](const IntPoint& p) { return p.Y <= y1; }, at_y(y1))) {
    out->swap(from);
  }
}

std::vector<MergedShape> ShapesOfPieces(const Paths& pieces) {
  Paths rings = JoinSharedSides(pieces);
  return ShapesOfRings(rings);
}

std::vector<MergedShape> MergeShapes(const Paths& paths, ClipperLib::PolyFillType fill) {
  Paths pieces;
  if (paths.size() <= kOnePassPaths) {
    Union(paths, fill, &pieces);
  } else {
    pieces = UnionByCells(paths, fill);
  }
  return ShapesOfPieces(pieces);
}

}  // namespace kavrinth
