#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "GridMemory.h"
#include "Matrix.h"
#include "ZoneSet.h"

// The cells a module's zone statistics take every step, fixed at start-up:
// the domain cells row by row in runs of one zone, each with its weight (the
// weight grid's cell, 1 without a grid or at a weight of -9999 or below), and
// per zone the cell count and the weight sum, added up once in cell order as
// a step would add them. A step then adds only the weighted values.
class ZoneCells {
 public:
  ZoneCells() = default;
  // zoneRow(row) points to the zone index of each column of the row (columns
  // first..last of the row's extent are read; below 0 = not a cell of the
  // statistic). zoneCount is the largest zone index.
  template <typename ZoneRow>
  ZoneCells(int32_t nrows, int32_t ncols, const RowExtent* extents, ZoneRow&& zoneRow,
            FloatMatrix weights, int32_t zoneCount)
      : cellWeights(weights), gridRows(nrows), gridCols(ncols) {
    Start(zoneCount);
    for (int32_t r = 1; r <= nrows; ++r)
      extentCells += static_cast<size_t>(std::max(extents[r].last - extents[r].first + 1, 0));
    const size_t marks = static_cast<size_t>(std::max(nrows, 0)) + 2;
    for (int k = 0; k < 2; ++k) rowStreamRuns[k].assign(marks, 0);
    const auto mark = [&](size_t r) {
      for (int k = 0; k < 2; ++k) rowStreamRuns[k][r] = streamRuns[k].size();
    };
    for (int32_t r = 1; r <= nrows; ++r) {
      mark(static_cast<size_t>(r));
      AddGridRow(r, extents[r].first, extents[r].last, zoneRow(r));
    }
    mark(marks - 1);
  }

  // A value source of a statistic: the grid, and optionally a mask grid whose
  // nodata cells count with the value 0.
  struct Source {
    FloatMatrix values = nullptr;
    FloatMatrix mask = nullptr;
    float maskNodata = 0;
  };

  bool Built() const { return !count.empty(); }
  FloatMatrix Weights() const { return cellWeights; }
  int32_t Rows() const { return gridRows; }
  int32_t Columns() const { return gridCols; }
  int32_t ZoneCount() const { return static_cast<int32_t>(count.size()) - 1; }
  size_t CellCount() const { return cells; }
  // Cells and weight sum of zone i (0..ZoneCount()).
  double Count(int32_t i) const { return count[static_cast<size_t>(i)]; }
  double WeightSum(int32_t i) const { return weightSum[static_cast<size_t>(i)]; }

  // Adds w x value of every cell of rows first..last (within 1..Rows()) to
  // the weighted sum (sx) of its zone in each table, table k taking source
  // k, cells in row and column order: the rows in order, a range at a time,
  // give the sums of all rows at once. Up to eight tables go through the
  // cells together.
  void AddSumsOfRows(ZoneRecord* const* tables, const Source* sources, int32_t n, int32_t first,
                     int32_t last) const;

  // The cells of one zone in a row, one after the other.
  struct Run {
    int32_t row = 0, first = 0, last = -1, zone = 0;
    size_t cell = 0;  // index of the run's first cell in weight
  };

 private:
  void Start(int32_t zoneCount);
  void AddGridRow(int32_t row, int32_t first, int32_t last, const int32_t* zoneIndex);

  // The runs of the even and of the odd zones, each in cell order: the
  // chains of sums of the two run side by side.
  std::vector<Run> streamRuns[2];
  std::vector<size_t> rowStreamRuns[2];  // [0..rows + 1]: the first run of each row
  // The cells' weights, kept only from the first weight that is not 1 on
  // (the cells before it then take 1): while every weight is 1, a step adds
  // the values as they are, which is the same as 1 times them, bit for
  // bit, without reading the weights, and the cells' pages of weights,
  // never read, are never touched.
  GridVector<double> weight;
  bool unitWeights = true;
  size_t cells = 0;
  size_t extentCells = 0;  // the cells of the row extents, room for the weights
  std::vector<double> count, weightSum;  // [0..zone count]
  FloatMatrix cellWeights = nullptr;
  int32_t gridRows = 0;
  int32_t gridCols = 0;
};
