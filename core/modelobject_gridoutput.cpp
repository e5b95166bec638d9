// Per-step grid output of modelobject: the current values, sums and means
// per day, month, year or run, the run's extremes and the vegetation-period
// sums of a grid-store entry, by its Writegrid code.
#include <string>
#include <string_view>

#include "GridAggregation.h"
#include "GridNames.h"
#include "GridOutputName.h"
#include "StepEnds.h"
#include "modelobject.h"

namespace ga = gridaggregation;

namespace {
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

template <typename Cell>
void modelobject::ForExtents(Cell&& cell) const {
  const FloatMatrix zones = gridStore[1].data;
  for (int32_t i = 1; i <= nrows; ++i) {
    const float* zone = zones[i];
    const RowExtent extent = rowExtents[i];
    for (int32_t j = extent.first; j <= extent.last; ++j) cell(i, j, zone[j] > nodata);
  }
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

  if (g.layered != nullptr && g.layerCopyOff == 0 && (g.aggregationCode > 0 || extremes)) {
    ForExtents([&](int32_t i, int32_t j, bool valid) {
      if (valid) data[i][j] = g.layered[i][j][1];
    });
  }
  if (g.aggregationCode != 0) {
    ForExtents([&](int32_t i, int32_t j, bool valid) {
      if (valid)
        ga::Accumulate(data[i][j], nodata, g.aggregation[i][j], g.aggregationCount[i][j]);
      else
        g.aggregation[i][j] = nodata;
    });
  }
  if (extremes) {
    if (g.extremesStarted == 0) {
      ForExtents([&](int32_t i, int32_t j, bool) {
        if (g.minimumFlag != 0) g.minimum[i][j] = nodata;
        if (g.maximumFlag != 0) g.maximum[i][j] = nodata;
      });
      g.extremesStarted = 1;
    }
    ForExtents([&](int32_t i, int32_t j, bool valid) {
      if (!valid) return;
      if (g.minimumFlag != 0) ga::TakeMinimum(data[i][j], nodata, g.minimum[i][j]);
      if (g.maximumFlag != 0) ga::TakeMaximum(data[i][j], nodata, g.maximum[i][j]);
    });
  }
  if (g.vegetationCode != 0) VegetationOutput(g);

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

// Sums the values of the cells inside their vegetation period (start value
// at least 0, stop value at most 0), writes the sum or mean when the settings
// object has flagged the end of the period and restarts at its start.
void modelobject::VegetationOutput(gridinfo& g) {
  if (g.vegetationStart == nullptr) LookUpVegetationGrids(g);
  const FloatMatrix data = g.data;
  const FloatMatrix start = g.vegetationStart;
  const FloatMatrix stop = g.vegetationStop;
  const DoubleMatrix sum = g.vegetationSum;
  ForExtents([&](int32_t i, int32_t j, bool valid) {
    if (!valid)
      sum[i][j] = nodata;
    else if (start[i][j] >= 0 && stop[i][j] <= 0 && data[i][j] != nodata)
      sum[i][j] += data[i][j];
  });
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
