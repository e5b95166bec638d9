// Per-step grid output of modelobject: the current values, sums and means
// per day, month, year or run, the run's extremes and the vegetation-period
// sums of a grid-store entry, by its Writegrid code.
#include <string>
#include <string_view>

#include "GridAggregation.h"
#include "GridNames.h"
#include "GridOutputName.h"
#include "ParallelRows.h"
#include "StepEnds.h"
#include "modelobject.h"

namespace ga = gridaggregation;

namespace {
// Below this many grid cells the passes run on the calling thread: a few
// operations per cell do not pay for waking the threads.
constexpr double kParallelCells = 65536;

bool InStore(int32_t index) { return index >= 1 && index <= kGridStoreLimit; }

bool WriteModeDue(int32_t mode, const StepEnds& ends) {
  switch (mode) {
    case 1:
    case 2:
      return true;
    case 3:
      return ends.run;
    case 4:
    case 5:
      return ends.day;
    default:
      return false;
  }
}

bool DatedWriteMode(int32_t mode) { return mode == 2 || mode == 5; }

bool AggregationDue(int32_t aggregation, const StepEnds& ends) {
  switch (aggregation) {
    case 1:
    case 5:
      return ends.run;
    case 2:
    case 6:
      return ends.year;
    case 3:
    case 7:
      return ends.month;
    case 4:
    case 8:
      return ends.day;
    default:
      return false;  // 9 accumulates without ever writing
  }
}

bool IsMean(int32_t aggregation) { return aggregation >= 5 && aggregation <= 8; }

// The land-use layer of a grid: the text after "_Layer_" in its file name up
// to the next '.', or 1.
std::string LanduseLayer(std::string_view fileName) {
  constexpr std::string_view kTag = "_Layer_";
  const size_t at = fileName.find(kTag);
  if (at == std::string_view::npos) return "1";
  const std::string_view rest = fileName.substr(at + kTag.size());
  return std::string(rest.substr(0, rest.find('.')));
}
}  // namespace

// The rows run in parallel: every cell operation touches its own cell only.
template <typename Row>
void modelobject::ForExtentRows(Row&& row) const {
  const FloatMatrix zones = gridStore[1].data;
  ParallelRows(
      nrows, [&](int32_t i) { row(i, zones[i], rowExtents[i]); },
      static_cast<double>(nrows) * ncols >= kParallelCells);
}

template <typename Cell>
void modelobject::ForExtents(Cell&& cell) const {
  ForExtentRows([&](int32_t i, const float* zone, RowExtent extent) {
    for (int32_t j = extent.first; j <= extent.last; ++j) cell(i, j, zone[j] > nodata);
  });
}

void modelobject::RewriteCurrentGrid(int32_t index) {
  if (!InStore(index)) return;
  const gridinfo& g = gridStore[index];
  if (g.data == nullptr || !WriteModeDue(g.writeMode, StepEnds::At(currentDate, hourShift, endHourIndex)))
    return;
  WriteGrid(DatedWriteMode(g.writeMode) ? GridOutputName(g.fileName).Dated(currentDate) : g.fileName,
            g.data);
}

void modelobject::GridOutput2D(int32_t index) {
  if (!InStore(index)) return;
  gridinfo& g = gridStore[index];
  const bool extremes = g.minimumFlag != 0 || g.maximumFlag != 0;
  if (g.data == nullptr ||
      (g.writeMode == 0 && g.aggregationCode == 0 && !extremes && g.vegetationCode == 0))
    return;
  g.stepsAccumulated += 1;
  const FloatMatrix data = g.data;

  // One pass per cell in the order of the single steps: layer copy, sum,
  // first extremes, extremes, vegetation-period sum.
  const FloatMatrix3D layered =
      g.layered != nullptr && g.layerCopyOff == 0 && (g.aggregationCode > 0 || extremes)
          ? g.layered
          : nullptr;
  const DoubleMatrix sum = g.aggregationCode != 0 ? g.aggregation : nullptr;
  const DoubleMatrix count = g.aggregationCount;
  const FloatMatrix minimum = g.minimumFlag != 0 ? g.minimum : nullptr;
  const FloatMatrix maximum = g.maximumFlag != 0 ? g.maximum : nullptr;
  const bool startExtremes = extremes && g.extremesStarted == 0;
  const bool vegetation = g.vegetationCode != 0;
  if (vegetation && g.vegetationStart == nullptr) LookUpVegetationGrids(g);
  const FloatMatrix start = g.vegetationStart;
  const FloatMatrix stop = g.vegetationStop;
  const DoubleMatrix vegetationSum = g.vegetationSum;
  if (layered != nullptr || sum != nullptr || extremes || vegetation) {
    const float missing = nodata;
    ForExtentRows([&](int32_t i, const float* zone, RowExtent extent) {
      float* const value = data[i];
      float* const* const layers = layered != nullptr ? layered[i] : nullptr;
      double* const rowSum = sum != nullptr ? sum[i] : nullptr;
      double* const rowCount = sum != nullptr ? count[i] : nullptr;
      float* const rowMinimum = minimum != nullptr ? minimum[i] : nullptr;
      float* const rowMaximum = maximum != nullptr ? maximum[i] : nullptr;
      const float* const rowStart = vegetation ? start[i] : nullptr;
      const float* const rowStop = vegetation ? stop[i] : nullptr;
      double* const rowVegetation = vegetation ? vegetationSum[i] : nullptr;
      for (int32_t j = extent.first; j <= extent.last; ++j) {
        const bool valid = zone[j] > missing;
        if (layers != nullptr && valid) value[j] = layers[j][1];
        if (rowSum != nullptr) {
          if (valid)
            ga::Accumulate(value[j], missing, rowSum[j], rowCount[j]);
          else
            rowSum[j] = missing;
        }
        if (startExtremes) {
          if (rowMinimum != nullptr) rowMinimum[j] = missing;
          if (rowMaximum != nullptr) rowMaximum[j] = missing;
        }
        if (extremes && valid) {
          if (rowMinimum != nullptr) ga::TakeMinimum(value[j], missing, rowMinimum[j]);
          if (rowMaximum != nullptr) ga::TakeMaximum(value[j], missing, rowMaximum[j]);
        }
        if (vegetation) {
          if (!valid)
            rowVegetation[j] = missing;
          else if (rowStart[j] >= 0 && rowStop[j] <= 0 && value[j] != missing)
            rowVegetation[j] += value[j];
        }
      }
    });
  }
  if (startExtremes) g.extremesStarted = 1;
  if (vegetation) VegetationOutput(g);

  const StepEnds ends = StepEnds::At(currentDate, hourShift, endHourIndex);
  if (WriteModeDue(g.writeMode, ends)) {
    WriteGrid(
        DatedWriteMode(g.writeMode) ? GridOutputName(g.fileName).Dated(currentDate) : g.fileName,
        data);
  }
  if (ends.run && g.minimumFlag != 0)
    WriteGrid(GridOutputName(g.minimumFileName).With(".min"), g.minimum);
  if (ends.run && g.maximumFlag != 0)
    WriteGrid(GridOutputName(g.maximumFileName).With(".max"), g.maximum);

  if (AggregationDue(g.aggregationCode, ends)) {
    const bool mean = IsMean(g.aggregationCode);
    ForExtents([&](int32_t i, int32_t j, bool valid) {
      if (valid)
        g.aggregation[i][j] =
            ga::Result(g.aggregation[i][j], g.aggregationCount[i][j], mean, nodata);
    });
    WriteDoubleGrid(
        GridOutputName(g.aggregationFileName).Aggregated(g.aggregationCode, currentDate),
        g.aggregation);
    g.stepsAccumulated = 0;
    ForExtents([&](int32_t i, int32_t j, bool valid) {
      if (!valid) return;
      g.aggregation[i][j] = 0;
      g.aggregationCount[i][j] = 0;
    });
  }
}

void modelobject::LookUpVegetationGrids(gridinfo& g) {
  const std::string layer = LanduseLayer(g.fileName);
  const auto data = [&](std::string_view base) {
    return gridStore[GetGridIndex(gridname::OfLayer(base, layer))].data;
  };
  g.vegetationStart = data(gridname::VegetationStart);
  g.vegetationStop = data(gridname::VegetationStop);
  g.vegetationDuration = data(gridname::VegetationDuration);
}

// After the step's sums (GridOutput2D adds the cells inside their
// vegetation period: start value at least 0, stop value at most 0), writes
// the sum or mean when the settings object has flagged the end of the
// period and restarts at its start.
void modelobject::VegetationOutput(gridinfo& g) {
  const DoubleMatrix sum = g.vegetationSum;
  if (g.periodEnded == 1) {
    g.periodEnded = 0;
    if (g.vegetationCode == 2) {
      const FloatMatrix duration = g.vegetationDuration;
      ForExtents([&](int32_t i, int32_t j, bool valid) {
        if (valid) sum[i][j] = ga::VegetationMean(sum[i][j], duration[i][j], nodata);
      });
    }
    WriteDoubleGrid(
        GridOutputName(g.vegetationFileName).VegetationPeriod(g.vegetationCode, currentDate.year),
        sum);
  }
  if (g.periodStarted == 1) {
    ForExtents([&](int32_t i, int32_t j, bool valid) { sum[i][j] = valid ? 0.0 : nodata; });
    g.periodStarted = 0;
  }
}

void modelobject::GridOutput(int32_t index) {
  GridOutput2D(index);
  if (!InStore(index)) return;
  const gridinfo& g = gridStore[index];
  if (g.layered == nullptr ||
      !WriteModeDue(g.writeMode, StepEnds::At(currentDate, hourShift, endHourIndex)))
    return;
  WriteStackGrid(DatedWriteMode(g.writeMode) ? GridOutputName(g.fileName).LayeredDated(currentDate)
                                             : g.fileName,
                 g.layered, g.topLayer);
}
