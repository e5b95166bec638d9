#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "GridMemory.h"
#include "Matrix.h"

// Grid-store size: entries 1..499 hold grids; 500 is the index that says
// no entry is free.
constexpr int32_t kGridStoreLimit = 500;
constexpr int32_t kGridStoreEntries = kGridStoreLimit + 1;  // 0..500, entry 0 unused
constexpr size_t kMaxInternalName = 100;
constexpr size_t kMaxFileName = 1200;

// Decoded output code of a grid: one decimal digit each.
struct Writegrid {
  int32_t writeMode = 0;    // units digit
  int32_t aggregation = 0;  // tens digit
  int32_t extremes = 0;     // hundreds digit: 1 minimum, 2 maximum, 3 both
  int32_t vegetation = 0;   // thousands digit
  bool minimum() const { return extremes == 1 || extremes == 3; }
  bool maximum() const { return extremes == 2 || extremes == 3; }
  static Writegrid Decode(int32_t code) {
    Writegrid w;
    w.writeMode = code % 10;
    w.aggregation = (code % 100) / 10;
    w.extremes = (code % 1000) / 100;
    w.vegetation = (code % 10000) / 1000;
    return w;
  }
};

// A grid of the columns of the row extents alone (modelobject::ExtentRows):
// their cells in one block, and a pointer per row that the extent's columns
// index.
template <typename T, typename Cells = ZeroedGridVector<T>>
struct ExtentBlock {
  Cells cells;
  std::vector<T*> rows;
  void Release() {
    Cells().swap(cells);
    std::vector<T*>().swap(rows);
  }
};

// One entry of the grid store. The registrant owns data and layered data;
// the store owns the names and the aggregation, extreme and vegetation grids
// it allocated (freed by ReleaseGrid).
struct gridinfo {
  FloatMatrix data = nullptr;
  // Running sum of the aggregated output: aggregation[row][column] for the
  // columns of the row's extent alone (ExtentRows), the only ones the sums
  // ever take or give.
  DoubleMatrix aggregation = nullptr;
  // Steps without a value per domain cell since the last write, at
  // aggregationMissing[row][column] of the extents as well: a cell's values
  // summed are the steps accumulated less these, so a step touches them
  // only where a value is missing.
  int32_t** aggregationMissing = nullptr;
  // What aggregation and aggregationMissing point into.
  ExtentBlock<double> aggregationCells;
  // Mostly never touched: a run without missing values leaves its pages
  // unfaulted.
  ExtentBlock<int32_t, SparseGridVector<int32_t>> missingCells;
  // The run's extremes, minimum[row][column] for the columns of the row's
  // extent alone (ExtentRows) as the sums: only those are ever taken or
  // written.
  FloatMatrix minimum = nullptr;
  FloatMatrix maximum = nullptr;
  ExtentBlock<float> minimumCells, maximumCells;
  // A bound of each row's extremes, [0..nrows]: the greatest minimum and the
  // least maximum of its domain cells, or NaN while one of them is unset or
  // the bound is not known. A step none of whose values in a row lies beyond
  // the bound leaves the row's extremes as they are without reading them.
  GridVector<float> minimumBounds;
  GridVector<float> maximumBounds;
  FloatMatrix3D layered = nullptr;
  int32_t topLayer = 1;
  std::string fileName;  // input and output path as in the control file
  std::string aggregationFileName;
  std::string minimumFileName;
  std::string maximumFileName;
  std::string internalName;  // lookup key
  int32_t writeMode = 0;
  int32_t aggregationCode = 0;
  int32_t minimumFlag = 0;
  int32_t maximumFlag = 0;
  int32_t extremesStarted = 0;
  // The sums have had their first pass, which set the cells outside the
  // domain to nodata: later passes need not write those again.
  int32_t sumsStarted = 0;
  int32_t fillcode = 0;
  int32_t layerCopyOff = 0;
  double stepsAccumulated = 1.0;  // steps output since the last write of the sums
  int32_t vegetationCode = 0;
  DoubleMatrix vegetationSum = nullptr;
  std::string vegetationFileName;
  int32_t periodEnded = 0;
  int32_t periodStarted = 0;
  FloatMatrix vegetationStart = nullptr;
  FloatMatrix vegetationStop = nullptr;
  FloatMatrix vegetationDuration = nullptr;
  // A grid a later run reads back as its start state (the soil, snow and
  // interception storages, "soil_storage"); read from its file at this
  // start-up; its file written at the last step of this run. The storage
  // content file names such a file with its checksum, so that a restart
  // refuses grids that do not belong with it.
  bool stateGrid = false;
  bool readBack = false;
  bool writtenAtEnd = false;
  // The writes of a grid whose every writer counts them (the settings'
  // vegetation grids): a reader that keeps terms of the grid's values may
  // take them again only once the count has moved. 0: not counted.
  uint64_t countedWrites = 0;
  // Dimensions the store's own grids were made with, so that they are freed
  // with the same ones.
  int32_t allocRows = 0;
  int32_t allocCols = 0;
};
