// The edges that shapes covered apart share. Two shapes that touch along a slanted edge,
// each covered by its own staircase of flashes, can both fall short of that edge at one
// place: a slit opens where the layout has none. Every covered shape is kept (its pieces,
// exactly, and its flashes) and each new one is checked against those it touches.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "companions/converter/block_store.h"
#include "companions/converter/cover_index.h"
#include "companions/converter/flash_cover.h"
#include "pg2gds/pg_writer.h"

namespace kavrinth {

class CoverSeams {
 public:
  // `slack`: how far apart two edges may lie and still be one (the layout's rounding);
  // `reach`: how far a cover may lie from its shape's edges (its tolerance); `unit`: the
  // layout's database unit, in raw units (pieces whose corners are whole multiples of it,
  // as most are, are kept as those multiples).
  CoverSeams(double slack, double reach, double unit);
  ~CoverSeams();
  CoverSeams(const CoverSeams&) = delete;
  CoverSeams& operator=(const CoverSeams&) = delete;

  // A covered shape: its pieces and the flashes written for it. The largest gap it leaves
  // with the shapes kept before it along an edge they share, in raw units, for each of
  // those it leaves one with; `gaps` gets how many.
  double Add(std::span<const std::array<CoverPoint, 4>> pieces,
             std::span<const PgOutputFlash> flashes, uint64_t* gaps);
  // Flashes of the next shape Add is given, before its own: a shape of many flashes can
  // be handed over in parts.
  void AddFlashes(std::span<const PgOutputFlash> flashes);

  // Whether shapes stopped being kept: the layer held more covered shapes than memory is
  // given for, and later ones were checked only against those kept.
  bool full() const { return full_; }

 private:
  // How a shape's pieces are kept: as whole database units from the shape's origin, in
  // bytes (near_pieces_) or in pairs of bytes (whole_pieces_), which give the raw
  // coordinates back exactly, or as the raw coordinates (pieces_).
  enum class Storage : uint8_t { kNear, kWhole, kExact };
  struct Shape {
    double x_min, y_min, x_max, y_max;
    uint32_t first_piece, end_piece;  // in the store of `storage`
    uint32_t first_flash, end_flash;
    // Where the boxes of the shape's runs of pieces and of flashes begin (piece_runs_,
    // flash_runs_).
    uint32_t first_piece_run, first_flash_run;
    int32_t origin_x, origin_y;  // in database units, unless kExact
    Storage storage;
  };
  using NearPiece = std::array<int8_t, 8>;
  using WholePiece = std::array<int16_t, 8>;
  // A kept shape in one cell of the grid; `next` is the cell's entry before it.
  struct Entry {
    uint32_t shape, next;
  };
  static constexpr uint32_t kNoEntry = UINT32_MAX;
  // A cell of the grid that holds shapes, in an open-addressed table: its key and its
  // last entry (kNoEntry: the slot is free).
  struct Cell {
    uint64_t key;
    uint32_t last;
  };
  // The shapes are kept on a grid of levels, cells twice as wide from one level to the
  // next: each on the level whose cells are a few times as wide as it (with the slack),
  // so that it lies in one cell of it or a few, and a cell holds a few dozen shapes of
  // its size at most, whatever the sizes of the layer's shapes.
  static constexpr int kLevels = 64;
  struct CellRange {
    int64_t c0, r0, c1, r1;
  };
  // The widest gap along the edges two shapes share; 0 when none opens.
  double Gap(const Shape& a, const Shape& b) const;
  double SeamGap(CoverPoint from, CoverPoint to, const Shape& a, const Shape& b) const;
  static int Level(const Shape& shape, double slack);
  CellRange Cells(const Shape& shape, int level) const;
  static uint64_t Key(int level, int64_t column, int64_t row);
  size_t Slot(uint64_t key) const;
  uint32_t LastEntry(uint64_t key) const;
  void AddEntry(uint64_t key, Entry entry);
  bool Units(double v, int32_t* units) const;
  template <typename Kept>
  bool Whole(const std::array<CoverPoint, 4>& piece, const Shape& shape, Kept* offsets) const;
  template <typename Kept>
  bool Keep(std::span<const std::array<CoverPoint, 4>> pieces, BlockStore<Kept>* store,
            Shape* shape) const;
  std::array<CoverPoint, 4> Piece(const Shape& shape, uint32_t index) const;
  void KeepPieceRuns(std::span<const std::array<CoverPoint, 4>> pieces, Shape* shape);
  // Keeps a run of a shape's flashes (kFlashRun, or the last ones).
  void KeepRun(std::span<const PgOutputFlash> flashes);
  void DropRuns(const Shape& shape);
  void DropFlashes(uint32_t first_flash, uint32_t first_run);

  double slack_, reach_, unit_, per_unit_;
  // Kept in blocks that never move: a layer's shapes take much memory, which a vector
  // would copy and touch anew each time it grows.
  BlockStore<Shape> shapes_;
  BlockStore<NearPiece> near_pieces_;
  BlockStore<WholePiece> whole_pieces_;
  BlockStore<std::array<CoverPoint, 4>> pieces_;
  // The flashes, a run of kFlashRun of a shape after the other (FlashRun), each run as
  // its first flash and the steps from each flash to the next, in as few bytes as hold
  // them: the flashes of a cover mostly differ little from the one before.
  BlockStore<uint8_t> flash_bytes_;
  uint64_t kept_flashes_ = 0;
  // The shape whose flashes are being added: where they begin, and those of its last run
  // so far.
  bool adding_ = false;
  uint32_t first_flash_ = 0, first_flash_run_ = 0;
  std::vector<PgOutputFlash> run_flashes_;
  // The box of each run of a shape's pieces (kPieceRun of them, as QuadBox gives them),
  // and of its flashes (kFlashRun, each as far as it reaches from its centre): a seam
  // looks only at the runs that come near it, so that a long shape's many flashes are
  // not all looked at for each short seam it has.
  static constexpr uint32_t kPieceRun = 16;
  static constexpr uint32_t kFlashRun = 64;
  BlockStore<CoverBox> piece_runs_;
  struct FlashRun {
    CoverBox box;
    uint64_t at;     // in flash_bytes_
    uint8_t format;  // FlashSteps
  };
  BlockStore<FlashRun> flash_runs_;
  // The flashes of a run, as kept: `count` of them into `out`.
  void Flashes(const FlashRun& run, uint32_t count, PgOutputFlash* out) const;
  void KeepFlashes(std::span<const PgOutputFlash> flashes, FlashRun* run);
  std::vector<Cell> cells_;  // a power of two long, at most half used
  size_t used_cells_ = 0;
  int cell_bits_ = 0;
  std::vector<Entry> entries_;
  std::array<std::vector<uint32_t>, kLevels> levels_;  // the shapes kept on each level
  uint64_t used_levels_ = 0;                           // a bit for each level that has some
  std::vector<uint32_t> seen_;                         // the last shape each kept one was met for
  bool full_ = false;
  struct SeamScratch;
  std::unique_ptr<SeamScratch> scratch_;
};

}  // namespace kavrinth
