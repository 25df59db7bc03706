// The viewer's edit storage, selection, undo and saving.
#include "viewer/edit/edit_store.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>

#include "pg2gds/pg_writer.h"
#include "support/replacing_file.h"
#include "platform/files.h"
#include "support/notifier.h"
#include "viewer/model/element_queries.h"
#include "viewer/model/layer_table.h"
#include "viewer/model/viewer_services.h"
#include "viewer/model/wf2_scan.h"

namespace kavrinth {
namespace {

bool ValidLayer(int layer) { return layer >= 0 && layer < kViewLayerCount; }

// The elements of a library's first structure, up to its end: calls f(cursor) for each
// element that has data.
template <typename F>
void ForEachElement(const GdxLibrary* library, F&& f) {
  GdxEntryCursor cursor(library);
  // begun turns true at the first structure begin; a second begin, or the end mark, ends the walk,
  // so later structures are never visited.
  bool begun = false;
  for (; cursor.Valid(); cursor.Next()) {
    const int32_t type = cursor.Type();
    if (type == kGdxStructureBegin) {
      if (begun) break;  // the next structure
      begun = true;
      continue;
    }
    if (type == kGdxEndMark) break;
    // Entries without data are skipped, so f may read cursor.Data() without testing it for null.
    if (cursor.Data() == nullptr) continue;
    f(cursor);
  }
}

// The hit's index entry; null when its layer was loaded again since the pick (the entry
// is gone with the old library).
GdxWord* EntryOf(const EditHit& hit) {
  // A hit stores the library it was picked from. If the layer now holds another library, its page
  // and position would point into words that no longer belong to it.
  if (hit.layer < 0 || hit.layer >= kViewLayerCount ||
      LayerTable()[hit.layer].library != hit.library) {
    return nullptr;
  }
  GdxWord* words = GdxBlockWords(hit.page);
  // The position must lie past the page header and leave room for a whole entry before the page
  // ends; otherwise the hit is treated as stale.
  if (words == nullptr || hit.position < kGdxPageHeaderWords ||
      hit.position + kGdxEntryWords > GdxBlockWordCount(hit.page)) {
    return nullptr;
  }
  return words + hit.position;
}

// The window in a layer's database units: the world window less the layer's offset.
GdxRect LayerWindow(const GdxRect& window, int layer) {
  const LayerOffset offset = LayerDisplayOffset(LayerTable()[layer]);
  const int64_t dx = offset.x;
  // Going from layer to world adds offset.x but subtracts offset.y (see ForEachFrameElement), so
  // going back takes offset.x off x and adds offset.y to y. With offset (100, 50), a corner at
  // (1000, 1000) becomes (900, 1050).
  const int64_t dy = -int64_t{offset.y};
  const auto shift = [](int32_t v, int64_t d) {
    // The difference is taken in 64 bits and clamped, so a window near the int32 limits saturates
    // instead of wrapping round.
    return static_cast<int32_t>(std::clamp<int64_t>(v - d, INT32_MIN, INT32_MAX));
  };
  return {shift(window.min_x, dx), shift(window.min_y, dy), shift(window.max_x, dx),
          shift(window.max_y, dy)};
}

// Element kinds the window test measures.
bool Measurable(int32_t type) {
  // Any other type returns false, so a window never picks it.
  switch (type) {
    case kGdxBoundary:
    case kGdxPath:
    case kGdxCircle:
    case kGdxArc:
    case kGdxText:
    case kGdxNode:
    case kGdxMarkerList:
      return true;
    default:
      return false;
  }
}

bool Hits(const GdxEntryCursor& cursor, const GdxRect& window, bool inside) {
  const int32_t type = cursor.Type();
  if (!Measurable(type)) return false;
  // The points are tested where they are stored: no copy, so no element is too long.
  const GdxWord* data = cursor.Data();
  // The low 16 bits of the first word give the header length in words; the points start right
  // after the header.
  const int32_t header = data[0] & 0xFFFF;
  // inside selects the window test and otherwise the crossing test; any nonzero result counts as a
  // hit.
  return ElementHitsWindow(type, data, data + header, window,
                           inside ? kSelectionWindow : kSelectionCrossing) != 0;
}

// A database value in the file's units, to the nearest unit: an edit drawn between the
// file's grid points lands on the nearest one, not on the one towards zero.
int32_t Unscaled(int64_t value, int32_t factor) {
  // A factor of 0 or 1 leaves the value unchanged, only narrowed to 32 bits.
  if (factor <= 1) return static_cast<int32_t>(value);
  const int64_t half = factor / 2;
  // Halves round away from zero. With factor 4, 6 gives (6 + 2) / 4 = 2, 5 gives 7 / 4 = 1, and -6
  // gives -((6 + 2) / 4) = -2.
  return static_cast<int32_t>(value >= 0 ? (value + half) / factor : -((-value + half) / factor));
}

// The Intermediate shape of a stored element: a boundary's first four corners, a circle
// as a full sector, an arc (a ring segment) as the sector from its start edge through its
// sweep. False for other elements.
bool ShapeOfElement(int32_t type, const GdxWord* data, int32_t factor, PgOutputShape* shape) {
  if (data == nullptr) return false;
  // p points at the first point word, just past the header whose length is the low 16 bits of
  // data[0].
  const GdxWord* p = data + (data[0] & 0xFFFF);
  if (type == kGdxBoundary) {
    // The point count is the high 16 bits of data[1]. Fewer than four points could not fill the
    // eight coordinate words copied below.
    if (((data[1] >> 16) & 0xFFFF) < 4) return false;
    for (size_t i = 0; i < 8; ++i) shape->points[i] = Unscaled(p[i], factor);
    return true;
  }
  if (type != kGdxCircle && type != kGdxArc) return false;
  // The centre stays in unscaled database units for the trigonometry; only the results are brought
  // to file units.
  const double cx = p[0];
  const double cy = p[1];
  shape->sector = 1;
  shape->centre_x = Unscaled(p[0], factor);
  shape->centre_y = Unscaled(p[1], factor);
  if (type == kGdxCircle) {
    shape->inner_radius = 0;
    // The sweep is in tenths of a degree, so 3600 is a full turn, starting at the stored point
    // p[2], p[3].
    shape->sweep = 3600;
    shape->points[0] = Unscaled(p[2], factor);
    shape->points[1] = Unscaled(p[3], factor);
    return true;
  }
  // The arc runs through the middle of the ring: radius (outer + inner) / 2, width
  // outer - inner.
  const double radius = data[3];
  const double width = data[4];
  // The start and end angles run from the centre to the two stored edge points, p[2..3] and
  // p[4..5].
  const double start = std::atan2(p[3] - cy, p[2] - cx);
  const double end = std::atan2(p[5] - cy, p[4] - cx);
  double sweep = (end - start) * 180.0 / 3.14159265358979323846;
  while (sweep <= 0) sweep += 360.0;
  const double outer = radius + width / 2;
  shape->inner_radius = Unscaled(std::llround(radius - width / 2), factor);
  // For radius 100 and width 20 the ring spans 90 to 110. A 90 degree sweep is written as 900, and
  // the start point lies on the outer edge, 110 from the centre.
  shape->sweep = static_cast<int32_t>(std::llround(sweep * 10));
  shape->points[0] = Unscaled(std::llround(cx + outer * std::cos(start)), factor);
  shape->points[1] = Unscaled(std::llround(cy + outer * std::sin(start)), factor);
  return true;
}

}  // namespace

bool FlashOfElement(int32_t type, const GdxWord* data, FlashValues* flash) {
  if (type != kGdxBoundary || data == nullptr) return false;
  const int32_t header = data[0] & 0xFFFF;
  const int32_t points = (data[1] >> 16) & 0xFFFF;
  // A header of at least ten words carries the five flash values in words 5 to 9. A shorter header
  // needs three corners, from which NormaliseRectangle derives the values; its corners are
  // discarded.
  if (header >= 10) {
    *flash = {data[5], data[6], data[7], data[8], data[9]};
    return true;
  }
  if (points < 3) return false;
  const GdxWord* p = data + header;
  FlashCorners corners;
  return NormaliseRectangle({p[0], p[1]}, {p[2], p[3]}, {p[4], p[5]}, flash, &corners);
}

// Every edit library is freed together with the store, and so is the cached frame.
EditStore::~EditStore() {
  for (const Edit& edit : edits_) GdxFreeLibrary(edit.library);
  FreeFrame();
}

// The store caches at most one loaded frame; -1 in frame_layer_ and frame_index_ marks the cache
// as empty.
void EditStore::FreeFrame() {
  if (frame_library_ != kGdxNoHandle) GdxFreeLibrary(frame_library_);
  frame_library_ = kGdxNoHandle;
  frame_layer_ = frame_index_ = -1;
}

GdxHandle EditStore::LoadFrame(int layer, int32_t frame) {
  // A repeated request for the cached frame returns it without reading again.
  if (frame_library_ != kGdxNoHandle && frame_layer_ == layer && frame_index_ == frame) {
    return frame_library_;
  }
  // Asking for any other frame frees the cached one first, so handles taken from an earlier call
  // stop being valid.
  FreeFrame();
  const ViewLayerEntry& entry = LayerTable()[layer];
  CurrentViewerServices().SetWaitCursor(true);
  frame_library_ = LoadWf2Frame(entry.frame_block, layer, frame);
  CurrentViewerServices().SetWaitCursor(false);
  // On a failed load the cache stays empty, as FreeFrame left it.
  if (frame_library_ == kGdxNoHandle) return kGdxNoHandle;
  frame_layer_ = layer;
  frame_index_ = frame;
  // Frame index entries hold running element totals, so the entry before this frame counts the
  // elements of all earlier frames. If frame 0 holds 120 elements, frame 1's elements are numbered
  // from 121.
  const int32_t first =
      frame > 0
          ? static_cast<int32_t>(ReadWf2FrameIndexEntry(entry.frame_block, frame - 1)->polygons)
          : 0;
  // The marks kept in frame_flags_ are written into the freshly read library, so earlier
  // selections and deletions show again.
  ApplyFrameFlags(frame_library_, layer, first);
  return frame_library_;
}

template <typename F>
void EditStore::ForEachFrameElement(const GdxRect& view, F&& f) {
  for (int layer = 0; layer < kViewLayerCount; ++layer) {
    const ViewLayerEntry& entry = LayerTable()[layer];
    // Only shown layers with a file, no loaded library and a frame block are walked; layers held
    // in a loaded library are left to the caller.
    if (entry.path.empty() || entry.shown == 0 || entry.library != kGdxNoHandle) continue;
    if (entry.frame_block == kGdxNoHandle) continue;
    const LayerOffset offset = LayerDisplayOffset(entry);
    // The number of frames is capped both by the index sections and by the layer's frame_count.
    const int32_t frames = std::min(Wf2FrameIndexSections(entry.frame_block), entry.frame_count);
    int64_t first = 0;
    for (int32_t k = 0; k < frames; ++k) {
      const std::optional<Wf2FrameIndexEntry> record = ReadWf2FrameIndexEntry(entry.frame_block, k);
      if (!record) break;
      const int64_t before = first;
      // first now holds the running total through frame k, and before holds the total through
      // frame k - 1.
      first = record->polygons;
      // A frame without elements, or off the view, is not loaded.
      if (record->polygons == before) continue;
      // The frame box is moved to world units by adding offset.x and subtracting offset.y, the
      // inverse of LayerWindow.
      const int64_t x0 = int64_t{record->box.min_x} + offset.x;
      const int64_t x1 = int64_t{record->box.max_x} + offset.x;
      const int64_t y0 = int64_t{record->box.min_y} - offset.y;
      const int64_t y1 = int64_t{record->box.max_y} - offset.y;
      // The overlap test is strict, so a frame whose box only touches the edge of the view is
      // skipped.
      if (!(x0 < view.max_x && view.min_x < x1 && y0 < view.max_y && view.min_y < y1)) continue;
      // Loading frame k frees the frame cached before it, so the handle and cursor passed to f are
      // good only during that call.
      const GdxHandle handle = LoadFrame(layer, k);
      const GdxLibrary* library = GdxLibraryFromHandle(handle);
      if (library == nullptr) continue;
      // Element numbers continue from the total of the earlier frames, the same numbering that
      // ApplyFrameFlags and SetFlags use.
      int32_t number = static_cast<int32_t>(before);
      ForEachElement(library,
                     [&](const GdxEntryCursor& cursor) { f(layer, k, ++number, handle, cursor); });
    }
  }
}

void EditStore::ApplyFrameFlags(GdxHandle handle, int layer, int32_t first) const {
  const GdxLibrary* library = GdxLibraryFromHandle(handle);
  if (library == nullptr) return;
  const auto marks = frame_flags_.find(layer);
  int32_t number = first;
  ForEachElement(library, [&](const GdxEntryCursor& cursor) {
    ++number;
    int32_t flags = 0;
    if (marks != frame_flags_.end()) {
      const auto mark = marks->second.find(number);
      if (mark != marks->second.end()) flags = mark->second;
    }
    GdxWord* entry = GdxBlockWords(cursor.page()) + cursor.position();
    // Only the selected and deleted bits are replaced. Other bits keep their stored value, and an
    // element with no mark ends with both bits clear.
    entry[kGdxEntrySelection] =
        (entry[kGdxEntrySelection] & ~(kEditSelected | kEditDeleted)) | flags;
  });
}

int EditStore::AddRectangle2(const EditPoint& p0, const EditPoint& p1) {
  // The first three corners are enough, because AddRectangles recovers the full rectangle through
  // NormaliseRectangle.
  const FlashCorners c = RectangleFrom2Points(p0, p1);
  return AddRectangles({{c[0], c[1], c[2]}});
}

int EditStore::AddRectangle3(const EditPoint& p0, const EditPoint& p1, const EditPoint& p2) {
  FlashCorners c;
  // Points that do not form a rectangle leave a message and return 0, adding nothing and pushing
  // no undo entry.
  if (!RectangleFrom3Points(p0, p1, p2, &c)) {
    message_ = "The three points do not make a rectangle.";
    return 0;
  }
  return AddRectangles({{c[0], c[1], c[2]}});
}

int EditStore::AddRectangles(const std::vector<std::array<EditPoint, 3>>& rectangles) {
  if (!ValidLayer(current_layer_) || LayerTable()[current_layer_].path.empty()) {
    message_ = "No layer to add to.";
    return 0;
  }
  std::vector<std::pair<FlashValues, FlashCorners>> flashes;
  for (const auto& r : rectangles) {
    FlashValues flash;
    FlashCorners corners;
    // Rectangles that do not normalise are dropped without a message; the call is refused only
    // when none is left.
    if (NormaliseRectangle(r[0], r[1], r[2], &flash, &corners)) flashes.push_back({flash, corners});
  }
  if (flashes.empty()) {
    message_ = "The points do not make a rectangle.";
    return 0;
  }
  // The id comes from next_id_, which new selection groups also draw from.
  const int id = next_id_++;
  const std::string number = std::to_string(id);
  // Each edit is a library of its own, named from its id, so undoing it frees that library alone.
  GdxLibrary* library = GdxBeginLibrary("GDX_EDIT_LIB_" + number);
  if (library == nullptr) {
    message_ = "Not enough memory for the edit.";
    return 0;
  }
  // The edit's values are database units of the layer as they stand: nothing is scaled.
  if (const GdxLibrary* layer = GdxLibraryFromHandle(LayerTable()[current_layer_].library)) {
    library->user_unit = layer->user_unit;
    library->database_unit = layer->database_unit;
  }
  library->scale_factor = 1;
  GdxStartStructure();
  bool ok = GdxBeginStructure("GDX_EDIT_STR_" + number) == 0;
  for (size_t i = 0; ok && i < flashes.size(); ++i) {
    const auto& [f, c] = flashes[i];
    GdxBeginBoundary();
    GdxSetLayer(current_layer_);
    GdxSetDataType(0);
    // The flash values are stored in the element header alongside the corners.
    const std::array<GdxWord, 5> values = {f.width, f.height, f.angle_tenths, f.centre_x,
                                           f.centre_y};
    GdxSetHeaderWords(values.data(), 5);
    std::array<GdxWord, 10> points;
    // The five corners fill ten words, each x before its y.
    for (size_t k = 0; k < 5; ++k) {
      points[2 * k] = c[k].x;
      points[2 * k + 1] = c[k].y;
    }
    // A failed point add ends the loop and leaves ok false.
    ok = GdxAddPoints(1, points.data(), 10) == 0;
    GdxAddElementFlags(kGdxFlashFlags);
    GdxEndElement();
  }
  // The structure is ended only on success; on failure the library is freed either way.
  if (ok) GdxEndStructure();
  const GdxHandle handle = GdxEndLibrary();
  if (!ok || handle == kGdxNoHandle) {
    // When GdxEndLibrary returns no handle, the library's own handle is used to free it.
    GdxFreeLibrary(handle != kGdxNoHandle ? handle : library->handle);
    message_ = "Not enough memory for the edit.";
    return 0;
  }
  edits_.push_back({id, current_layer_, handle});
  PushUndo(1, id);
  return id;
}

// Kind 1 entries name added edits and kind 2 entries name deleted selection groups, as
// UndoLastEdit reads them.
void EditStore::PushUndo(int kind, int id) {
  // The oldest entry makes room: it can no longer be undone, and nothing is overwritten.
  if (undo_.size() == kUndoDepth) undo_.pop_front();
  undo_.push_back({kind, id});
}

// An id not found in groups_ gives null. RemoveGroup and ApplySelection close the group by setting
// open_group_ to 0.
const SelectionGroup* EditStore::open_group() const {
  for (const SelectionGroup& g : groups_) {
    if (g.id == open_group_) return &g;
  }
  return nullptr;
}

SelectionGroup* EditStore::FindGroup(int id) {
  for (SelectionGroup& g : groups_) {
    if (g.id == id) return &g;
  }
  return nullptr;
}

void EditStore::RemoveGroup(int id) {
  std::erase_if(groups_, [id](const SelectionGroup& g) { return g.id == id; });
  // Clearing open_group_ here keeps it from naming a group that no longer exists.
  if (open_group_ == id) open_group_ = 0;
}

void EditStore::SetFlags(const std::vector<EditHit>& hits, int32_t set, int32_t clear) {
  bool frames_changed = false;
  for (const EditHit& hit : hits) {
    if (hit.frame >= 0) {
      // Kept by number: every later load of the frame takes the marks.
      std::map<int32_t, int32_t>& marks = frame_flags_[hit.layer];
      // operator[] yields 0 for an element not yet marked. Setting selected then gives selected;
      // setting deleted while clearing selected then gives deleted alone.
      const int32_t flags = (marks[hit.number] | set) & ~clear;
      if (flags == 0) {
        // Entries whose flags drop to zero are erased, so the map holds only marked elements and
        // ApplyFrameFlags treats a missing one as 0.
        marks.erase(hit.number);
      } else {
        marks[hit.number] = flags;
      }
      frames_changed = true;
      continue;
    }
    // Hits into a layer that has since been reloaded have no entry and are skipped.
    if (GdxWord* entry = EntryOf(hit)) {
      entry[kGdxEntrySelection] = (entry[kGdxEntrySelection] | set) & ~clear;
    }
  }
  if (frames_changed) {
    // The frame the picks hold has the marks as they were: it is loaded again when needed.
    FreeFrame();
    // frame_flags_version_ rises each time the frame marks change.
    ++frame_flags_version_;
  }
}

int EditStore::SelectByWindow(const GdxRect& window, bool inside, bool exclude,
                              const GdxRect& view) {
  // changed_ is reset first, so a call that returns early reports no changed elements.
  changed_.clear();
  GdxRect w = window;
  // Corners dragged in any direction are put in order.
  if (w.min_x > w.max_x) std::swap(w.min_x, w.max_x);
  if (w.min_y > w.max_y) std::swap(w.min_y, w.max_y);
  if (exclude) {
    // Exclusion works only on the open group. Its hits shrink, and the group stays open even when
    // emptied.
    SelectionGroup* group = FindGroup(open_group_);
    if (group == nullptr) return 0;  // nothing selected yet: nothing to take out
    std::vector<EditHit> removed;
    // Elements of WF2 frames are found again in their frames as they are loaded now.
    ForEachFrameElement(view, [&](int layer, int32_t k, int32_t number, GdxHandle,
                                  const GdxEntryCursor& cursor) {
      const auto it = std::find_if(group->hits.begin(), group->hits.end(), [&](const EditHit& h) {
        return h.frame == k && h.layer == layer && h.number == number;
      });
      // Hits in frames outside the view are never visited, so they stay in the group.
      if (it == group->hits.end() || !Hits(cursor, LayerWindow(w, layer), inside)) return;
      removed.push_back(*it);
      group->hits.erase(it);
    });
    std::erase_if(group->hits, [&](const EditHit& hit) {
      // Frame hits were handled above. Stale loaded hits stay in the group because their entries
      // cannot be tested.
      if (hit.frame >= 0 || EntryOf(hit) == nullptr) return false;
      const GdxEntryCursor cursor(hit.page, hit.position);
      if (!cursor.Valid() || !Hits(cursor, LayerWindow(w, hit.layer), inside)) return false;
      removed.push_back(hit);
      return true;
    });
    // Only the selected bit is cleared; any other flag on a removed element stays.
    SetFlags(removed, 0, kEditSelected);
    changed_ = removed;
    return static_cast<int>(removed.size());
  }
  std::vector<EditHit> found;
  const ViewLayerTable& table = LayerTable();
  // Loaded layers are searched first and frame layers after. ForEachFrameElement skips layers that
  // have a loaded library, so no element is found twice.
  for (int layer = 0; layer < kViewLayerCount; ++layer) {
    const ViewLayerEntry& entry = table[layer];
    if (entry.path.empty() || entry.shown == 0) continue;
    const GdxLibrary* library = GdxLibraryFromHandle(entry.library);
    if (library == nullptr) continue;
    const GdxRect lw = LayerWindow(w, layer);
    ForEachElement(library, [&](const GdxEntryCursor& cursor) {
      // Deleted and already selected elements are not picked again.
      if (cursor.Entry()[kGdxEntrySelection] & (kEditSelected | kEditDeleted)) return;
      if (Hits(cursor, lw, inside)) {
        // The hit records the library, page and position; EntryOf checks them again before any
        // later use.
        found.push_back({layer, entry.library, cursor.page(), cursor.position()});
      }
    });
  }
  ForEachFrameElement(view, [&](int layer, int32_t k, int32_t number, GdxHandle library,
                                const GdxEntryCursor& cursor) {
    if (cursor.Entry()[kGdxEntrySelection] & (kEditSelected | kEditDeleted)) return;
    if (Hits(cursor, LayerWindow(w, layer), inside)) {
      // Frame hits also record the frame and the element number, which SetFlags uses to keep their
      // marks.
      found.push_back({layer, library, cursor.page(), cursor.position(), k, number});
    }
  });
  // A pick that hits nothing neither opens nor extends a group.
  if (found.empty()) return 0;
  SelectionGroup* group = FindGroup(open_group_);
  if (group == nullptr) {
    // The group limit is checked only when a new group must open; -1 tells the caller that this
    // limit blocked the selection.
    if (groups_.size() >= kMaxGroups) {
      message_ = "Too many selections: save or undo some before selecting more.";
      return -1;
    }
    groups_.push_back({next_id_++, {}, false});
    group = &groups_.back();
    open_group_ = group->id;
  }
  // Adding to an open group lets several windows build up one selection.
  group->hits.insert(group->hits.end(), found.begin(), found.end());
  SetFlags(found, kEditSelected, 0);
  changed_ = found;
  return static_cast<int>(found.size());
}

void EditStore::ApplySelection(bool remove) {
  changed_.clear();
  SelectionGroup* group = FindGroup(open_group_);
  // The open group is closed whatever happens next.
  open_group_ = 0;
  if (group == nullptr) return;
  // A removal keeps the group, marked deleted, for LayerFlags and EditedLayers to read; the kind 2
  // undo entry lets UndoDeletion restore it.
  if (remove && !group->hits.empty()) {
    SetFlags(group->hits, kEditDeleted, kEditSelected);
    changed_ = group->hits;
    group->deleted = true;
    PushUndo(2, group->id);
  } else {
    // Without removal, or with an empty group, the marks are cleared and the group is dropped,
    // leaving nothing to undo.
    SetFlags(group->hits, 0, kEditSelected);
    changed_ = group->hits;
    RemoveGroup(group->id);
  }
}

void EditStore::UndoEdit(int id) {
  const auto it =
      std::find_if(edits_.begin(), edits_.end(), [id](const Edit& e) { return e.id == id; });
  // An unknown id, such as that of an edit already freed, is ignored.
  if (it == edits_.end()) return;
  GdxFreeLibrary(it->library);
  edits_.erase(it);
}

void EditStore::UndoDeletion(int group_id) {
  if (SelectionGroup* group = FindGroup(group_id)) {
    // Both bits are cleared, so the elements return to their state before they were selected.
    SetFlags(group->hits, 0, kEditDeleted | kEditSelected);
    changed_ = group->hits;
    RemoveGroup(group_id);
  }
}

bool EditStore::UndoLastEdit() {
  changed_.clear();
  // A selection being picked is no edit: it stays open.
  if (undo_.empty()) {
    message_ = "Nothing to undo.";
    return false;
  }
  const UndoEntry entry = undo_.back();
  undo_.pop_back();
  if (entry.kind == 1) {
    UndoEdit(entry.id);
    // The undone edit is also taken out of pending_text_, so EndTextEdits does not look for it
    // again.
    std::erase(pending_text_, entry.id);
  } else {
    UndoDeletion(entry.id);
  }
  return true;
}

void EditStore::EndTextEdits(bool keep) {
  // When the text edits are dropped, their undo entries go first, so a later undo cannot name a
  // freed edit.
  if (!keep) {
    for (int id : pending_text_) {
      std::erase_if(undo_, [id](const UndoEntry& e) { return e.kind == 1 && e.id == id; });
      UndoEdit(id);
    }
  }
  pending_text_.clear();
}

uint32_t EditStore::LayerFlags(int layer) const {
  uint32_t flags = 0;
  for (const Edit& edit : edits_) {
    // Any edit library on the layer flags it as added; a single hit in a deleted group flags it as
    // deleted.
    if (edit.layer == layer) flags |= kLayerAdded;
  }
  for (const SelectionGroup& group : groups_) {
    if (!group.deleted) continue;
    for (const EditHit& hit : group.hits) {
      if (hit.layer == layer) {
        flags |= kLayerDeleted;
        break;
      }
    }
  }
  return flags;
}

std::vector<int> EditStore::EditedLayers() const {
  std::vector<int> layers;
  for (const Edit& edit : edits_) layers.push_back(edit.layer);
  for (const SelectionGroup& group : groups_) {
    if (!group.deleted) continue;
    for (const EditHit& hit : group.hits) layers.push_back(hit.layer);
  }
  // Sorting and then std::unique leaves each layer once, in ascending order.
  std::sort(layers.begin(), layers.end());
  layers.erase(std::unique(layers.begin(), layers.end()), layers.end());
  return layers;
}

std::vector<GdxHandle> EditStore::EditLibraries(int layer) const {
  std::vector<GdxHandle> out;
  for (const Edit& edit : edits_) {
    if (edit.layer == layer) out.push_back(edit.library);
  }
  return out;
}

void EditStore::ClearEditStorage() {
  // The marks are cleared while groups_ still lists the hits, before ForgetLoadedElements drops
  // the groups; otherwise elements of loaded libraries would stay marked.
  for (const SelectionGroup& group : groups_) SetFlags(group.hits, 0, kEditDeleted | kEditSelected);
  ForgetLoadedElements();
}

void EditStore::ForgetLoadedElements() {
  FreeFrame();
  // The version rises only when there were frame marks to drop.
  if (!frame_flags_.empty()) ++frame_flags_version_;
  frame_flags_.clear();
  for (const Edit& edit : edits_) GdxFreeLibrary(edit.library);
  edits_.clear();
  groups_.clear();
  open_group_ = 0;
  undo_.clear();
  pending_text_.clear();
}

int64_t EditStore::FlashCount(int layer) const {
  int64_t count = 0;
  const auto count_library = [&count](GdxHandle handle) {
    const GdxLibrary* library = GdxLibraryFromHandle(handle);
    if (library == nullptr) return;
    ForEachElement(library, [&count](const GdxEntryCursor& cursor) {
      // Boundaries not marked deleted are counted, selected ones included; circles and arcs are
      // not counted.
      if (cursor.Type() == kGdxBoundary && !(cursor.Entry()[kGdxEntrySelection] & kEditDeleted))
        ++count;
    });
  };
  if (ValidLayer(layer)) count_library(LayerTable()[layer].library);
  for (GdxHandle handle : EditLibraries(layer)) count_library(handle);
  return count;
}

namespace {

// The form a layer is saved in: the one its file was read in; for a layer the viewer did
// not read itself, the job's format and unit, in ASCII.
PgFileForm SaveForm(const ViewLayerEntry& entry) {
  // A non-negative format means the viewer read the file and knows its form.
  if (entry.form.format >= 0) return entry.form;
  const ViewerImportSettings& settings = ImportSettings();
  return PgFileForm{std::max(settings.pg_format, 0), kPgAscii, !settings.metric};
}

}  // namespace

std::string EditStore::OutputPath(const SaveTarget& target) const {
  const std::filesystem::path name(target.path);
  // A name with a directory part is used as given. A bare name goes beside the layer's file, so
  // out.pg for dir/a.pg becomes dir/out.pg.
  if (name.has_parent_path()) return target.path;
  return (std::filesystem::path(LayerTable()[target.layer].path).parent_path() / name).string();
}

bool EditStore::WriteLayer(int layer, const std::string& path, std::string* error) const {
  const ViewLayerEntry& entry = LayerTable()[layer];
  const GdxLibrary* loaded = GdxLibraryFromHandle(entry.library);
  std::string ext = std::filesystem::path(entry.path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  // A layer whose file ends in .wf2, or one held only as frames, cannot be written as a PG file.
  if (ext == ".wf2" || (loaded == nullptr && entry.frame_block != kGdxNoHandle)) {
    *error = "The edits of the WF2 layer " + entry.path +
             " cannot be saved as a PG file; they are kept.";
    return false;
  }
  // The job reads a ".wf2" file as WF2 data: PG data saved under such a name would not
  // read back as the flashes written.
  std::string out_ext = std::filesystem::path(path).extension().string();
  std::transform(out_ext.begin(), out_ext.end(), out_ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (out_ext == ".wf2") {
    *error = path + ": a \".wf2\" file is read as WF2 data; the PG layer " + entry.path +
             " is not saved under that name.";
    return false;
  }
  if (loaded == nullptr) {
    *error = "The layer " + entry.path + " is not loaded; its edits are kept.";
    return false;
  }
  // Every refusal above returns before the output is opened, so no file is touched.
  const PgFileForm form = SaveForm(entry);
  const bool intermediate = form.format == kPgFormatIntermediate;
  // Round flashes exist in Intermediate files only; elsewhere they cannot be written, and
  // the save is refused rather than cut.
  int64_t round = 0;
  // Only the loaded library is counted. Deleted circles and arcs are not written, so they do not
  // block the save.
  ForEachElement(loaded, [&round](const GdxEntryCursor& cursor) {
    const int32_t type = cursor.Type();
    if ((type == kGdxCircle || type == kGdxArc) &&
        !(cursor.Entry()[kGdxEntrySelection] & kEditDeleted))
      ++round;
  });
  if (round > 0 && !intermediate) {
    *error = path + ": the layer holds " + std::to_string(round) +
             " round flashes, which cannot be written; nothing was saved.";
    return false;
  }
  if (form.format == kPgFormatDraftek || form.format == kPgFormatTap ||
      form.format == kPgFormatCifMann) {
    *error = path + ": " + std::string(PgFormatName(form.format)) +
             " files cannot be written; the edits of " + entry.path + " are kept.";
    return false;
  }
  if (entry.clamped_flashes > 0) {
    *error = path + ": " + std::to_string(entry.clamped_flashes) + " flashes of " + entry.path +
             " were cut when read, as they lie beyond the range the viewer holds in the "
             "file's unit; the layer is not saved, its edits are kept.";
    return false;
  }
  PgOutputWriter writer;
  writer.set_header_comment(entry.header_comment);
  // The message adds the system error text when the writer recorded one, and where the writer's
  // kept copy lies.
  const auto cannot_write = [&path, &writer] {
    std::string text = "Cannot write " + path + ".";
    if (writer.error_number() != 0) text += "\n" + path + ": " + std::strerror(writer.error_number());
    if (!writer.kept_copy().empty()) text += "\nThe saved data is in " + writer.kept_copy() + ".";
    return text;
  };
  if (writer.OpenPgOutput(path, form.format, form.ebcdic, {}, form.english) != kPgOutputOk) {
    *error = cannot_write();
    return false;
  }
  // Only non-Intermediate output can cut the opening comment; the cut is reported but does not
  // stop the save.
  if (!intermediate && writer.header_comment_written() < entry.header_comment.size()) {
    ShowMessage(path + ": the comment that opens " + entry.path +
                    " is longer than a block; its first " +
                    std::to_string(writer.header_comment_written()) + " of " +
                    std::to_string(entry.header_comment.size()) + " characters are kept.",
                "Save Changes", MessageIcon::kWarning);
  }
  bool ok = true;
  int sectors = 0;
  // The loaded flashes and the edits are both in the layer's database units, which are the
  // file's units times the loaded library's scale factor (the edit libraries scale nothing).
  const int32_t factor = loaded->scale_factor;
  const auto write_library = [&](const GdxLibrary* library) {
    ForEachElement(library, [&](const GdxEntryCursor& cursor) {
      const int32_t type = cursor.Type();
      // Deleted elements are skipped and selected ones are written. Once a write fails, ok stays
      // false and every later element is skipped.
      if (!ok || (cursor.Entry()[kGdxEntrySelection] & kEditDeleted)) return;
      const GdxWord* data = cursor.Data();
      if (intermediate) {
        PgOutputShape shape;
        // In Intermediate form each pass writes only shapes whose sector matches it: pass 0 writes
        // boundaries, pass 1 writes circles and arcs.
        if (!ShapeOfElement(type, data, factor, &shape) || shape.sector != sectors) return;
        ok = writer.WritePgShape(shape) == 0;
        return;
      }
      FlashValues f;
      // Other formats take only boundaries, through their flash values; any other element is
      // passed over.
      if (!FlashOfElement(type, data, &f)) return;
      // With factor 10, a centre of 12345 database units is written as 1235; the angle is not
      // scaled.
      const PgOutputFlash flash{Unscaled(f.centre_x, factor), Unscaled(f.centre_y, factor),
                                Unscaled(f.width, factor), Unscaled(f.height, factor),
                                f.angle_tenths};
      ok = writer.WritePgFlash(flash) == 0;
    });
  };
  // An Intermediate file holds every quadrilateral before the first sector.
  for (int pass = 0; pass < (intermediate ? 2 : 1); ++pass) {
    sectors = pass;
    write_library(loaded);
    for (GdxHandle handle : EditLibraries(layer)) {
      if (const GdxLibrary* library = GdxLibraryFromHandle(handle)) write_library(library);
    }
  }
  if (!ok) {
    // A failed write abandons the output rather than closing it.
    writer.AbandonPgOutput();
    *error = "Cannot write " + path + ".";
    return false;
  }
  if (writer.ClosePgOutput() != 0) {
    *error = cannot_write();
    return false;
  }
  return true;
}

bool EditStore::AcceptUnkeptParts(const std::vector<SaveTarget>& targets) const {
  std::string named;
  for (const SaveTarget& target : targets) {
    if (!ValidLayer(target.layer)) continue;
    const ViewLayerEntry& entry = LayerTable()[target.layer];
    if (entry.path.empty() || entry.unkept.empty()) continue;
    named += "\n" + entry.path + ":";
    for (size_t i = 0; i < entry.unkept.size(); ++i) {
      named += (i == 0 ? " " : ", ") + entry.unkept[i];
    }
  }
  // When no target has unkept parts, nothing is asked.
  if (named.empty()) return true;
  const std::string question =
      "A save writes the flashes and the opening comment of a file, and not:" + named +
      "\nSave without them?\n(No saves nothing and keeps the edits.)";
  // No is the default answer; only Yes lets the save go on.
  return ShowMessage(question, "Save Changes", MessageIcon::kQuestion, MessageButtons::kYesNo,
                     kAnswerNo) == kAnswerYes;
}

bool EditStore::ReplaceChangedFiles(const std::vector<SaveTarget>& targets) {
  for (const SaveTarget& target : targets) {
    if (!ValidLayer(target.layer)) continue;
    const ViewLayerEntry& entry = LayerTable()[target.layer];
    // A layer without a read stamp (size below 0) is not checked.
    if (entry.path.empty() || entry.read_stamp.size < 0) continue;
    const std::string path = OutputPath(target);
    // Only a save onto the very file the layer was read from can overwrite a change made on disk.
    if (!SameExistingFile(ResolveExistingPath(path), ResolveExistingPath(entry.path))) continue;
    // A file gone since it was read holds nothing that a save could destroy.
    if (StampOf(entry.path) == entry.read_stamp || StampOf(entry.path).size < 0) continue;
    const std::string question = path + " was changed on the disk after the viewer read it." +
                                 "\nReplace it with the edited layer?" +
                                 "\n(No keeps the file as it is now, and the edits.)";
    // No is the default: Return keeps the other program's file.
    if (ShowMessage(question, "Save Changes", MessageIcon::kQuestion, MessageButtons::kYesNo,
                    kAnswerNo) != kAnswerYes) {
      // A single No stops the whole save before any file is written.
      return false;
    }
  }
  return true;
}

std::string EditStore::SharedTargets(const std::vector<SaveTarget>& targets) const {
  // The file each target leads to: links followed, and an existing file by its identity.
  std::vector<std::pair<std::string, int>> files;
  for (const SaveTarget& target : targets) {
    if (!ValidLayer(target.layer) || LayerTable()[target.layer].path.empty()) continue;
    // Each target is resolved and its links followed, so two names for one file lead to the same
    // file.
    const std::string file = FollowLinks(ResolveExistingPath(OutputPath(target)));
    for (const auto& [other, layer] : files) {
      // Paths are compared as text and, for existing files, by identity; the first clash ends the
      // check.
      if (other == file || SameExistingFile(other, file)) {
        return OutputPath(target) + " would be written with the edits of the layer " +
               std::to_string(layer) + " and with those of the layer " +
               std::to_string(target.layer) + ", each save losing the other's: save them to " +
               "different files. Nothing was saved.";
      }
    }
    files.emplace_back(file, target.layer);
  }
  return std::string();
}

bool EditStore::SaveEditedLayers(const std::vector<SaveTarget>& targets) {
  message_.clear();
  // Two layers saved into one file (the same file opened as two layers, say) would keep
  // only the edits of the one written last.
  if (std::string shared = SharedTargets(targets); !shared.empty()) {
    message_ = shared + "\nThe edits are kept.";
    return false;
  }
  // Every question comes before the first file is written: No writes nothing.
  if (!AcceptUnkeptParts(targets) || !ReplaceChangedFiles(targets)) return false;
  std::string errors;
  for (const SaveTarget& target : targets) {
    if (!ValidLayer(target.layer) || LayerTable()[target.layer].path.empty()) continue;
    const std::string path = OutputPath(target);
    // An empty name, or one whose file name is "..", is reported for that layer alone, and the
    // other layers still go on.
    if (target.path.empty() || std::filesystem::path(target.path).filename() == "..") {
      errors += "No file name for the layer " + LayerTable()[target.layer].path + ".\n";
      continue;
    }
    std::string error;
    // A failed layer adds its error but does not stop the others, so some files may be written
    // even though the call fails.
    if (!WriteLayer(target.layer, path, &error)) errors += error + "\n";
  }
  if (!errors.empty()) {
    // The trailing newline is dropped before the closing note is added.
    errors.pop_back();
    message_ = errors + "\nThe edits are kept.";
    return false;
  }
  // The store is emptied only when every target was written. After any error all edits stay,
  // including those of layers already saved.
  ClearEditStorage();
  return true;
}

}  // namespace kavrinth
