#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/GridMemory.h"
#include "core/Matrix.h"

// What the shadow tracing reads: the elevation model and the zone grid
// (1-based, row 1 north, column 1 west), which cells start a ray, and the
// highest valid elevation of the whole elevation model.
struct TerrainShadow {
  const float* const* elevation = nullptr;  // length unit of cellsize
  const float* const* zone = nullptr;       // a cell is in the domain when its zone is not nodata
  const std::vector<uint8_t>* startsRay = nullptr;  // [(row-1)*ncols + col-1]: domain cell with terrain
  int32_t nrows = 0;
  int32_t ncols = 0;
  float cellsize = 0;
  float highest = 0;  // highest valid elevation of the elevation model
  float nodata = -9999;
  // The terrain ahead of the rays, empty until FindHighs: a copy of the
  // elevation model, and for each eighth of the compass a ray can head to
  // (its quarter, along the rows or the columns) the highest valid
  // elevation of the cone a ray from a cell can still reach, both at
  // [Pad() + row * (ncols + 2) + col]. A ray that has risen above the
  // terrain ahead can no longer be blocked; on the last row and column of
  // the way the highs are -infinity, so that every ray ends there.
  // The copy holds -infinity where the elevation model holds nodata, so
  // that no cell without elevation rises above a ray and the rays need not
  // test for nodata.
  GridVector<float> flatElevation;
  GridVector<float> ahead[8];
  // Each row's first and last column of a start cell, [2*row] and
  // [2*row+1] (first > last: none), also set by FindHighs: the rays walked
  // side by side need not look through the rest of the row.
  std::vector<int32_t> startColumns;
  // Cells before and after the flat copies, so that rays walked together
  // may read a few steps and a group's width beyond the grid.
  ptrdiff_t Pad() const { return 4 * FlatWidth() + 16; }
  // The width of a row in the flat copies and in the marks of ShadePaths.
  ptrdiff_t FlatWidth() const { return static_cast<ptrdiff_t>(ncols) + 2; }
  // Size of the marks of ShadePaths: [row * FlatWidth() + col].
  size_t FlatCells() const {
    return (static_cast<size_t>(nrows) + 2) * static_cast<size_t>(FlatWidth());
  }

  // Fills the copy, the eight cones and the rows' start columns.
  void FindHighs();

  // The walk of every ray of one sub-step, set up once for the sun's
  // azimuth (radians clockwise from north) and elevation (radians).
  struct Aim {
    int32_t colStep = 1, rowStep = -1;  // -1 moves north, +1 east
    bool lowSun = false;                // long rays: a blocked ray shades its whole path
    bool rowsMajor = false;
    int32_t numerator = 0, denominator = 0;
    float gain = 0;  // height gain per step along the major axis
    int32_t lastRow = 1, lastCol = 1;
    const float* ahead = nullptr;  // the quarter's highs, null: the highest elevation alone
    // Every ray moves the same way from its start cell: its offset in the
    // copy after i steps, and the steps after which it has moved n cells
    // along the minor axis (INT32_MAX: never). Set with moves and the copy,
    // also for a sinking ray, which has no ahead.
    const ptrdiff_t* offsets = nullptr;
    const int32_t* stepsToMinor = nullptr;
    // Set by Remember: the recall's rays known unblocked within the first
    // sharedMoves offsets are not walked, and what the others find is kept.
    uint8_t* unblockedWithin = nullptr;
    int32_t sharedMoves = 0;
  };
  // Room for the moves of one sub-step's rays.
  struct Moves {
    std::vector<ptrdiff_t> offsets;
    std::vector<int32_t> stepsToMinor;
  };
  // With moves (and FindHighs done) the rays walk the copy and stop above
  // the terrain ahead; moves must outlive the aim.
  Aim AimAt(double azimuth, double sunElevation, Moves* moves = nullptr) const;

  // What the rays of one aim found, for a later aim of a sun close to it
  // (the same sub-step of the next day): a ray that ended unblocked on the
  // first n cells of its moves stays unblocked under a sun whose rays take
  // the same first n moves and gain no less height a step, since its height
  // at each of those cells is no lower. Such rays need not walk again.
  struct Recall {
    std::vector<ptrdiff_t> offsets;  // the moves of the aim it holds, empty: none
    float gain = 0;
    int32_t octant = -1;
    // [(row-1)*ncols + col-1]: on how many of the first offsets of the
    // moves the cell's ray ended unblocked, 0 where unknown (blocked, no
    // ray, more than 127)
    std::vector<uint8_t> unblockedWithin;
  };
  // Attaches recall to an aim with moves and ahead: its rays known
  // unblocked along the moves the two share are not walked, and the recall
  // then holds this aim and what its rays find. Every row must then be
  // walked with this aim (BlockedRow, ShadeRow or ShadeRowBits; each reads
  // and writes its own row of the recall only). An aim without moves or
  // ahead clears the recall.
  void Remember(Aim& aim, Recall& recall) const;

  // Steps from the start cell to the cell that blocks its ray, 0 when the
  // ray leaves the grid or rises above the terrain unblocked.
  int32_t BlockedAfter(const Aim& aim, int32_t r0, int32_t c0) const;

  // High sun: sets shadow to 1 on the blocked start cells of one row
  // (writes only that row, so rows may run in parallel).
  void ShadeRow(const Aim& aim, int32_t row, FloatMatrix shadow) const;
  // The same as bits: bit (col-1) % 8 of bits[(col-1) / 8] is 1 on the
  // blocked start cells, 0 on all others; BitsBytes() bytes, of which the
  // last kBitsPadding are 0, so that any byte of the row may be read as
  // four.
  static constexpr size_t kBitsPadding = 4;
  size_t BitsBytes() const { return (static_cast<size_t>(ncols) + 7) / 8 + kBitsPadding; }
  void ShadeRowBits(const Aim& aim, int32_t row, uint8_t* bits) const;
  // Low sun, first part: the BlockedAfter steps of each cell of one row into
  // steps[(row-1)*ncols + col-1], 0 for cells that start no ray. With spans,
  // also the row's first and last column of a blocked ray into
  // spans[2*row] and spans[2*row+1] (first > last: none), so that the
  // serial second part need not look through the rows' zeros. With
  // blockedBits, the row's blocked rays as bits instead, bit (col-1) % 64 of
  // the word (col-1) / 64 from blockedBits[row * BlockedBitsRow()] on, the
  // row's other bits 0: the second part goes from one blocked ray to the
  // next, and only the blocked cells' steps are set (the others of the
  // row may keep what they held).
  void BlockedRow(const Aim& aim, int32_t row, int32_t* steps, int32_t* spans = nullptr,
                  uint64_t* blockedBits = nullptr) const;
  // Words of a row of BlockedRow's bits; they need (nrows + 1) times this.
  size_t BlockedBitsRow() const { return (static_cast<size_t>(ncols) + 63) / 64; }
  // Low sun, second part, on one thread: the rays in order from the side
  // away from the sun; a ray from a cell not yet shaded that is blocked
  // shades the start cell and the domain cells it passed over, so that the
  // rays of cells shaded by an earlier ray's path count as ended at once.
  void ShadePaths(const Aim& aim, const int32_t* steps, FloatMatrix shadow) const;
  // The same on flat marks (FlatCells(), 0 on the grid's cells; needs the
  // aim's offsets): 1 on every cell a ray shades, domain or not, so that no
  // zone is looked up along the paths. MarkRow then sets the shadow of one
  // row's domain cells within columns first..last, 1 where marked and 0
  // elsewhere, whatever they held (rows may run in parallel).
  // spans, where given, are BlockedRow's for every row. Only the start
  // cells of rows first..last in the order of the rays (1: the row farthest
  // from the sun), so that the rows can follow their tracing; they need the
  // steps of those rows alone, and the rows before them marked already.
  // blockedBits, where given, are BlockedRow's for the rows, and take the
  // place of the spans.
  void ShadePaths(const Aim& aim, const int32_t* steps, uint8_t* marks,
                  const int32_t* spans = nullptr, int32_t first = 1,
                  int32_t last = INT32_MAX, const uint64_t* blockedBits = nullptr) const;
  // Row n (1..nrows) in the order of the rays.
  int32_t RowInRayOrder(const Aim& aim, int32_t n) const {
    return aim.rowStep < 0 ? nrows + 1 - n : n;
  }
  void MarkRow(const uint8_t* marks, int32_t row, int32_t first, int32_t last,
               FloatMatrix shadow) const;
  // The marks of one row as ShadeRowBits' bits, 1 where marked, domain or
  // not; the padding left as it is.
  void MarkRowBits(const uint8_t* marks, int32_t row, uint8_t* bits) const;

  // Sets shadow to 1 on every start cell that the terrain hides from a sun
  // at azimuth (radians clockwise from north) and elevation (radians).
  // Expects shadow 0 on the domain cells; with a low sun a blocked ray also
  // shades the domain cells it passed over. Runs on the calling thread.
  void Trace(double azimuth, double sunElevation, FloatMatrix shadow) const;
};
