// The per-step interpolation of meteointerpol and the value at a point.
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <memory>
#include <new>
#include <ostream>
#include <sstream>
#include <vector>

#include "core/ParallelRows.h"
#include "core/Signals.h"
#include "core/WideVectors.h"
#include "meteointerpol.h"

// Always inlined: no call passes the wide vectors (see core/Lanes.h). The
// compiler gives its note on their calling convention where it emits the
// wide-vector clones, at the end of the file, so it stays off.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace interpolation {

namespace {

// The cells from j on, one lane a cell.
template <class F>
inline __attribute__((always_inline)) void FinishCells(const float* zones, const float* values,
                                                       float* cells, int32_t j, float nodata,
                                                       float limit, const Limits& limits,
                                                       float scaling, const Limits& post) {
  using lanes::Load;
  const F value =
      FinishedValueOf(Load<F>(values + j), Load<F>(cells + j), limit, limits, scaling, post);
  lanes::Store(cells + j,
               lanes::Select(Load<F>(zones + j) == nodata, lanes::Broadcast<F>(nodata), value));
}

}  // namespace

TALVO_WIDE_CLONES void FinishRowValues(const float* zones, const float* values, float* cells,
                                       int32_t first, int32_t last, float nodata, float limit,
                                       const Limits& limits, float scaling, const Limits& post) {
  const Limits l = limits, p = post;
  int32_t j = first;
  if (lanes::SideBySide())
    for (; j + lanes::kWidth - 1 <= last; j += lanes::kWidth)
      FinishCells<lanes::Floats>(zones, values, cells, j, nodata, limit, l, scaling, p);
  for (; j <= last; ++j) FinishCells<float>(zones, values, cells, j, nodata, limit, l, scaling, p);
}

}  // namespace interpolation

namespace {
constexpr int32_t kDateMismatch = 52;
// The station reader's code for the content of its file.
constexpr int32_t kStepWithoutValue = 49;
// A cell's share of one station is about a sixteenth of the work of a cell
// of an ordinary kernel.
constexpr double kCellStationWork = 1.0 / 16;
// The spline interpolator's missing marker.
constexpr float kSplineGap = -9999;
const char* const kRule =
    "-----------------------------------------------------------------------------\n";
}  // namespace

using interpolation::IsMissing;

interpolation::StationView meteointerpol::View(int32_t f, bool rotatedFrame) const {
  interpolation::StationView v;
  v.limit = settings.missingLimit;
  const StationFile* file = stationFiles[ToIndex(f)].get();
  if (file == nullptr) return v;
  v.count = file->table.count;
  const RotatedStations& r = rotated[ToIndex(f)];
  const bool useRotated = rotatedFrame && r.x.size() > static_cast<size_t>(v.count);
  v.x = useRotated ? r.x.data() : file->table.x.data();
  v.y = useRotated ? r.y.data() : file->table.y.data();
  v.value = file->table.values.data();
  return v;
}

interpolation::Limits meteointerpol::LimitValues() const {
  return interpolation::Limits{settings.scaling, settings.lowerLimit, settings.replacementBelow,
                               settings.upperLimit, settings.replacementAbove};
}

namespace {
interpolation::IdwRule RuleOf(const InterpolationSettings& s) {
  return interpolation::IdwRule{s.idwWeightCode, s.idwWeight, s.maxDistance, s.anisotropyRatio};
}
}  // namespace

float meteointerpol::IdwValue(double x, double y, int32_t f, double* work) const {
  return interpolation::Idw<false>(View(f, false), x, y, RuleOf(settings), work);
}

float meteointerpol::IdwValueAnisotropic(double x, double y, int32_t f, double* work) const {
  return interpolation::Idw<true>(View(f, true), x, y, RuleOf(settings), work);
}

float meteointerpol::ThiessenValue(double x, double y, int32_t f, double* work) const {
  return interpolation::Thiessen(View(f, false), x, y, work);
}

float meteointerpol::BilinearValue(double x, double y, int32_t f, int32_t row, int32_t col,
                                   double* work) const {
  // The two files of method 6 have the same stations, so the first file's
  // corners serve both.
  const interpolation::Corners c =
      lookup[0].empty() ? interpolation::Corners{} : lookup[0][CellIndex(row, col)];
  float value = 0;
  if (interpolation::Bilinear(View(f, true), c, x, y, value)) return value;
  return IdwValueAnisotropic(x, y, f, work);
}

float meteointerpol::RegressionValue(double x, double y, double z, int32_t row,
                                     int32_t col) const {
  if (regressions.empty()) return interpolation::MissingMarker(settings.missingLimit);
  bool own = false;
  return interpolation::CellRegression(layers, regressions.data(), x, y, z, row, col,
                                       settings.missingLimit, own);
}

float meteointerpol::ScenarioValue(double x, double y, int32_t row, int32_t col) const {
  if (settings.SzenMeth == 5 || settings.SzenMeth == 6) return scalingGrid[row][col];
  if (settings.SzenNum < 1) return 0;
  float best = 1e15f;
  float value = 0;
  for (int32_t r = 1; r <= settings.SzenNum; ++r) {
    const ScenarioRow& p = settings.scenario[ToIndex(r)];
    const double dx = x - p[1], dy = y - p[2];
    const auto d = static_cast<float>(dx * dx + dy * dy);
    if (d <= best) {
      best = d;
      value = p[15];
    }
  }
  return value;
}

float meteointerpol::PostProcess(float v, double x, double y, int32_t row, int32_t col) const {
  v = v * settings.scaling;
  v = interpolation::ApplyLimits(v, LimitValues());
  if (settings.SzenUse == 1) {
    const float s = ScenarioValue(x, y, row, col);
    v = settings.SzenMeth == 1 || settings.SzenMeth == 6 ? v + s : v * s;
  }
  return v;
}

void meteointerpol::ReportNoStation(const char* text, double x, double y) const {
  std::ostringstream line;
  line << text << x << ", y=" << y << " " << "no station within the specified search radius!"
       << "\n";
  const std::lock_guard<std::mutex> hold(reportLock);
  *out << line.str() << std::flush;
}

void meteointerpol::CheckCallDate(int64_t hour, int64_t day, int64_t month, int64_t year) const {
  const StepDate& r = currentDate;
  if (year == r.year && month == r.month && day == r.day && hour == r.hour) return;
  *out << kRule << "error in date columns of " << objectName
       << "\n\nfirst Meteo data set (this is the set from which data is get:\n"
       << day << "." << month << "." << year << " " << hour << ". h\n\nbut in " << objectName
       << ":\n"
       << r.day << "." << r.month << "." << r.year << " " << r.hour << ". h\n\n"
       << kRule;
  throw ErrorCode(kDateMismatch);
}

void meteointerpol::PrintProgress(int64_t hour, int64_t day, int64_t month, int64_t year) {
  if (!progress.Due(StepDate{hour, day, month, year}, infoInterval)) return;
  *out << std::setw(20) << objectName << " " << day << "." << month << "." << year << " " << hour
       << ". h " << (settings.SzenUse == 1 ? "using scenarios!" : "") << std::endl;
}

void meteointerpol::UpdateScenarioDayValues() {
  const int64_t month = interpolation::ScenarioMonth(currentDate.month);
  for (int32_t r = 1; r <= settings.SzenNum; ++r) {
    ScenarioRow& p = settings.scenario[ToIndex(r)];
    p[15] = interpolation::ScenarioDayValue(p.data(), currentDate.day, month, daysPerMonth.data());
  }
}

void meteointerpol::UpdateScenario() {
  if (settings.SzenMeth != 5 && settings.SzenMeth != 6) {
    UpdateScenarioDayValues();
    return;
  }
  if (currentDate.month == scenarioMonth) return;
  const int64_t m = interpolation::ScenarioMonth(currentDate.month);
  if (scalingGrid != nullptr) {
    ReleaseGrid(scalingIndex);
    FreeMatrix(scalingGrid, 0, nrows, 0, ncols);
    scalingGrid = nullptr;
  }
  const std::string& name = settings.scenarioGrids[ToIndex(static_cast<int32_t>(m))];
  ReadGrid(name, scalingGrid, 1, true, true);
  RegisterGrid(scalingIndex, name, scalingGrid, nullptr, 1, "scalinggrid_" + objectName, 0);
  scenarioMonth = m;
}

void meteointerpol::ReadMethodGrid() {
  // The result grid keeps its values until the rows take the new ones.
  SignalDefault();
  ReadGrid(gridList->GridName(), methodGrid, 1, false, false);
  SignalInstall();
}

void meteointerpol::SplinePass(int32_t f, FloatMatrix grid) {
  const StationTable& t = stationFiles[ToIndex(f)]->table;
  const float limit = settings.missingLimit;
  for (int32_t r = 1; r <= meshRows; ++r)
    for (int32_t c = 1; c <= meshColumns; ++c) {
      const double v = t.values[static_cast<size_t>(meshStations[r][c])];
      // A missing station is a gap in the splines, never a knot.
      meshValues[r][c] = IsMissing(v, limit) ? kSplineGap : static_cast<float>(v);
    }
  splines->SplineColumns(meshValues, meshSecondDerivatives);
  splines->Interpolate2D(meshValues, meshSecondDerivatives, grid);
}

void meteointerpol::Interpolate(int64_t hour, int64_t day, int64_t month, int64_t year) {
  outputBegun = false;
  CheckCallDate(hour, day, month, year);
  PrintProgress(hour, day, month, year);
  if (settings.SzenUse == 1) UpdateScenario();
  const int32_t fileWithoutValue = StationFileWithoutValue();
  if (fileWithoutValue >= 0) {
    // The grid of the step before is a better guess than the replacement
    // of the lower limit, but only for one step: kept longer it would
    // repeat one step's weather for as long as the values are missing.
    if (!gridComputed || keptStep) RefuseStepWithoutValue(fileWithoutValue);
    WarnStepWithoutValue();
    keptStep = true;
    keptDate = currentDate;
    if (statistic) statistic->BeginStep();
    FeedStatistic();
    return;
  }
  keptStep = false;
  if (splines) {
    SplinePass(0, methodGrid);
    if (settings.method == 8) SplinePass(1, gradientGrid);
  }
  if (settings.method == 9) ReadMethodGrid();
  if (statistic) statistic->BeginStep();
  // A small grid is done before the threads would have started.
  const int32_t stations = stationFiles[0] ? stationFiles[0]->table.count : 0;
  const double work = static_cast<double>(nrows) * ncols * (stations > 1 ? stations : 1);
  PrepareStep();
  // The cells of a pass are handed over only when all its rows are done.
  struct PassEnd {
    meteointerpol& m;
    bool done = false;
    ~PassEnd() {
      if (m.step.fromPass) m.idwWeights->EndRead(*m.idwSharer);
      if (!m.idwPass.empty()) m.idwWeights->EndPass(m.idwPass, done);
      m.idwPass.clear();
    }
  } passEnd{*this};
  if (outputWithRows) {
    const int32_t index = storeIndex;
    BeginOutputs(std::span<const int32_t>(&index, 1));
    outputBegun = true;
  }
  ParallelRows(
      nrows,
      [this](int32_t row) {
        InterpolateRows(row);
        if (outputBegun) OutputRow(row);
      },
      parallelrows::WorthATeam(work * kCellStationWork));
  passEnd.done = true;
  if (step.buildWeights) idwWeights->SetReady();
  gridComputed = true;
  FeedStatistic();
}

namespace {
bool AnyValue(const interpolation::StationView& s) {
  for (int32_t k = 1; k <= s.count; ++k)
    if (!IsMissing(s.value[k], s.limit)) return true;
  return false;
}
}  // namespace

int32_t meteointerpol::StationFileWithoutValue() const {
  if (!UsesStationFiles() || !stationFiles[0]) return -1;
  if (!AnyValue(View(0, false))) return 0;
  if (settings.stationFileCount < 2 || !stationFiles[1]) return -1;
  // The gradients count unless the equal values of the first file stand
  // alone.
  const StationTable& t = stationFiles[0]->table;
  return t.allValuesEqual == 0 && !AnyValue(View(1, false)) ? 1 : -1;
}

void meteointerpol::WarnStepWithoutValue() const {
  const StepDate& d = currentDate;
  *out << "warning: no station of " << objectName << " has a value at " << d.day << "."
       << d.month << "." << d.year << " " << d.hour
       << ". h: the grid of the step before is kept\n";
}

void meteointerpol::RefuseStepWithoutValue(int32_t file) const {
  const StepDate& d = currentDate;
  *out << "\nerror: no station of " << objectName << " in " << stationFiles[ToIndex(file)]->Path()
       << " has a value at " << d.day << "." << d.month << "." << d.year << " " << d.hour
       << ". h";
  if (!gridComputed) {
    *out << ", the first step of the run, so there is no grid of a step before to keep: give a "
            "station a value at this date or start the run later\n";
  } else {
    const StepDate& k = keptDate;
    *out << ", the second step in a row without any value (the grid of a step before is kept "
            "for one step only): give a station a value at this date or at "
         << k.day << "." << k.month << "." << k.year << " " << k.hour << ". h\n";
  }
  throw ErrorCode(kStepWithoutValue);
}

void meteointerpol::FeedStatistic() {
  if (statisticDeferred) {
    statisticDue = true;
    return;
  }
  SumStatistic();
  EndStatistic();
}

void meteointerpol::SumDueStatistic() {
  if (statisticDue) SumStatistic();
}

void meteointerpol::EndDueStatistic() {
  if (!statisticDue) return;
  statisticDue = false;
  EndStatistic();
}

bool meteointerpol::SameStatisticCells(const meteointerpol& other) const {
  // The same grids of the store and the same zones give the same cells.
  return other.statisticCells != nullptr && other.zoneGrid == zoneGrid &&
         other.cellWeights == cellWeights && other.rowExtents == rowExtents &&
         other.nrows == nrows && other.ncols == ncols && other.nodata == nodata &&
         other.zoneSet.codeToIndex == zoneSet.codeToIndex &&
         other.zoneSet.count == zoneSet.count && other.zoneSet.largestCode == zoneSet.largestCode;
}

void meteointerpol::FixStatisticCells(const meteointerpol* const* others, int32_t n) {
  for (int32_t k = 0; k < n && statisticCells == nullptr; ++k)
    if (others[k] != this && SameStatisticCells(*others[k]))
      statisticCells = others[k]->statisticCells;
  if (statisticCells == nullptr) {
    // The zone index of every cell, -1 outside the domain: only the cells
    // are made from it, so it goes back to the pool for the next variable.
    GridVector<int32_t> cellZone(CellIndex(nrows, ncols) + 1, -1);
    for (int32_t i = 1; i <= nrows; ++i)
      for (int32_t j = rowExtents[i].first; j <= rowExtents[i].last; ++j) {
        if (zoneGrid[i][j] == nodata) continue;
        const auto code = static_cast<int32_t>(zoneGrid[i][j]);
        cellZone[CellIndex(i, j)] =
            code < 0 || code > zoneSet.largestCode ? 0 : zoneSet.codeToIndex[code];
      }
    statisticCells = std::make_shared<const ZoneCells>(
        nrows, ncols, rowExtents, [&](int32_t i) { return &cellZone[CellIndex(i, 0)]; },
        cellWeights, zoneSet.count);
  }
  statistic->FixCells(*statisticCells);
}

void meteointerpol::SumStatistic() {
  if (!statistic) return;
  if (statisticCells == nullptr) FixStatisticCells(nullptr, 0);
  zonalstatistic* const fed[] = {statistic.get()};
  const ZoneCells::Source sources[] = {{result}};
  zonalstatistic::AddFixed(*statisticCells, fed, sources, 1);
}

void meteointerpol::SumDueStatistics(meteointerpol* const* variables, int32_t n) {
  // The variables on one set of cells, in their order: one pass adds the
  // sums of all, whose chains fill each other's waits.
  thread_local std::vector<zonalstatistic*> fed;
  thread_local std::vector<ZoneCells::Source> sources;
  thread_local std::vector<uint8_t> summed;
  summed.assign(static_cast<size_t>(std::max(n, 0)), 0);
  for (int32_t k = 0; k < n; ++k) {
    meteointerpol& m = *variables[k];
    if (!m.statisticDue || !m.statistic) summed[static_cast<size_t>(k)] = 1;
    else if (m.statisticCells == nullptr) m.FixStatisticCells(variables, n);
  }
  for (int32_t k = 0; k < n; ++k) {
    if (summed[static_cast<size_t>(k)] != 0) continue;
    const ZoneCells* const cells = variables[k]->statisticCells.get();
    fed.clear();
    sources.clear();
    for (int32_t l = k; l < n; ++l) {
      meteointerpol& m = *variables[l];
      if (summed[static_cast<size_t>(l)] != 0 || m.statisticCells.get() != cells) continue;
      summed[static_cast<size_t>(l)] = 1;
      fed.push_back(m.statistic.get());
      sources.push_back(ZoneCells::Source{m.result});
    }
    zonalstatistic::AddFixed(*cells, fed.data(), sources.data(), static_cast<int32_t>(fed.size()));
  }
}

void meteointerpol::EndStatistic() {
  if (!statistic) return;
  statistic->EndStep(currentDate.year, currentDate.month, currentDate.day, currentDate.hour);
}

namespace {
// A valid value that is not finite would make 0 x value of a distant
// station count, so the kept weights serve only finite values.
bool ValidValuesFinite(const interpolation::StationView& s) {
  for (int32_t k = 1; k <= s.count; ++k)
    if (!IsMissing(s.value[k], s.limit) && !std::isfinite(s.value[k])) return false;
  return true;
}
}  // namespace

void meteointerpol::PrepareStep() {
  const int32_t method = settings.method;
  StepInputs& p = step;
  p.limits = LimitValues();
  p.rule = RuleOf(settings);
  p.anisotropic = Anisotropic();
  p.report = reportFlag != 0;
  for (int32_t f = 0; f < 2; ++f) {
    p.plains[f] = View(f, false);
    p.frames[f] = View(f, true);
  }
  const interpolation::StationView& plain = p.plains[0];
  // A record whose valid values are all equal gives that value without the
  // method; one without any valid value gives nothing.
  p.allEqual = stationFiles[0] && stationFiles[0]->table.allValuesEqual != 0;
  p.equalValid = false;
  p.equalValue = 0;
  if (p.allEqual)
    for (int32_t k = 1; k <= plain.count && !p.equalValid; ++k)
      if (!IsMissing(plain.value[k], plain.limit)) {
        p.equalValid = true;
        p.equalValue = static_cast<float>(plain.value[k]);
      }
  const bool idwRows = (method == 1 || method == 3) && !p.allEqual;
  p.keptWeights = false;
  p.buildWeights = false;
  p.fromPass = false;
  idwPass.clear();
  const interpolation::StationView& stations = p.anisotropic ? p.frames[0] : plain;
  if (idwRows && !idwWeightsTooLarge && ValidValuesFinite(stations)) {
    if (idwWeights && idwWeights->Fits(stations)) {
      p.keptWeights = true;
    } else {
      // Another set of stations with values: weights of another variable
      // that fit, or the rows make them anew.
      idwWeights.reset();
      idwSharer.reset();
      try {
        // A set that another variable made already serves without one of
        // its own to compare.
        idwWeights = IdwWeights::Find(nrows, rowExtents, zoneGrid, nodata, cellX, cellY,
                                      stations, p.rule, p.anisotropic);
        auto made = idwWeights ? nullptr
                               : std::make_shared<IdwWeights>(nrows, rowExtents, zoneGrid,
                                                              nodata, cellX, cellY, stations,
                                                              p.rule, p.anisotropic);
        if (idwWeights) {
          p.keptWeights = true;
        } else if (made->Affordable()) {
          idwWeights = IdwWeights::Share(made);
          p.keptWeights = true;
          p.buildWeights = idwWeights == made;
        } else {
          idwWeightsTooLarge = true;
        }
      } catch (const std::bad_alloc&) {
        // Without the memory the rows weigh the stations every step, as before.
        idwWeights.reset();
        idwSharer.reset();
        p.keptWeights = p.buildWeights = false;
        idwWeightsTooLarge = true;
      }
    }
  }
  if (p.keptWeights) {
    // The variables that share the weights are weighed together: by the
    // pass of the first of them in the step, or in this one's.
    if (!idwSharer) idwSharer = idwWeights->Join();
    idwSharer->SetValues(stations.value, stations.count, stations.limit,
                         interpolation::MissingMarker(settings.missingLimit));
    if (!p.buildWeights) {
      p.fromPass = idwWeights->BeginRead(*idwSharer);
      if (!p.fromPass) idwPass = idwWeights->BeginPass(idwSharer.get());
    }
    // Weighed by this variable, so that a later pass of the step leaves it out.
    if (!p.fromPass) idwWeights->Weighs(*idwSharer);
  }
  p.rowIdw = idwRows && (p.keptWeights || p.rule.code == 2000);
  p.bilinear = false;
  if (method == 5 && !lookup[0].empty() && !p.allEqual) {
    if (!bilinearCells) {
      try {
        bilinearCells = std::make_unique<BilinearCells>(nrows, rowExtents, zoneGrid, nodata, cellX,
                                                        cellY, lookup[0].data(),
                                                        static_cast<size_t>(ncols) + 1,
                                                        p.frames[0]);
      } catch (const std::bad_alloc&) {
        // Without the memory the cells find their shares every step.
      }
    }
    p.bilinear = bilinearCells != nullptr;
    if (p.bilinear) bilinearCells->TakeValues(p.frames[0]);
  }
}

void meteointerpol::InterpolateRows(int32_t i) {
  const int32_t method = settings.method;
  const float limit = settings.missingLimit;
  const float missing = interpolation::MissingMarker(limit);
  const StepInputs& p = step;
  const interpolation::Limits& limits = p.limits;
  const interpolation::IdwRule& rule = p.rule;
  const bool anisotropic = p.anisotropic;
  const bool report = p.report;
  const interpolation::StationView& plain = p.plains[0];
  const interpolation::StationView* const frames = p.frames;
  const interpolation::StationView* const plains = p.plains;
  const bool allEqual = p.allEqual;
  const bool equalValid = p.equalValid;
  const float equalValue = p.equalValue;
  const float nodataValue = nodata;
  // Scratch of the row, kept by each thread from row to row.
  thread_local std::vector<double> work;
  thread_local std::vector<float> rowValues;
  work.resize(static_cast<size_t>(plain.count) + 1);
  double* const w = work.data();
  const auto idwOf = [&](int32_t f, double x, double y) {
    return anisotropic ? interpolation::Idw<true>(frames[f], x, y, rule, w)
                       : interpolation::Idw<false>(plains[f], x, y, rule, w);
  };
  const auto idw = [&](double x, double y) { return idwOf(0, x, y); };
  // BilinearValue without the look-ups per cell.
  const interpolation::Corners* corners =
      lookup[0].empty() ? nullptr : &lookup[0][CellIndex(i, 0)];
  const auto bilinear = [&](int32_t f, int32_t j, double x, double y) {
    float value = 0;
    const interpolation::StationView& view = frames[f];
    if (corners != nullptr && interpolation::Bilinear(view, corners[j], x, y, value)) return value;
    return interpolation::Idw<true>(view, x, y, rule, w);
  };

  // Copied once per row, so that the cell loop keeps them at hand.
  const interpolation::RegionLayers regionLayers = layers;
  const interpolation::Regression* const regionParams = regressions.data();

  // Inverse distance of the whole row first, several cells at a time.
  const bool rowIdw = p.rowIdw;
  // The row's inverse distances by column: the cells a pass of another
  // variable left, or the scratch row.
  const float* idwRow = nullptr;
  if (rowIdw) {
    const interpolation::StationView& stations = anisotropic ? frames[0] : plain;
    rowValues.resize(static_cast<size_t>(ncols) + 1);
    idwRow = rowValues.data();
    if (p.buildWeights) idwWeights->BuildRow(i);
    if (p.fromPass)
      idwRow = idwWeights->RowFromPass(i, *idwSharer);
    else if (p.keptWeights && !idwPass.empty())
      idwWeights->RowValuesJoint(i, stations.value, missing, rowValues.data(), idwPass);
    else if (p.keptWeights)
      idwWeights->RowValues(i, stations.value, missing, rowValues.data());
    else
      InverseDistanceOfRow(i, stations, rule, anisotropic, rowValues.data());
  }
  float* const cells = result[i];
  const RowExtent extent = rowExtents[i];
  // Inverse distance of the row as it is, without scenarios or reports: the
  // cells' steps below for method 1 alone, which read no coordinates.
  if (method == 1 && rowIdw && !allEqual && !report && settings.SzenUse != 1) {
    interpolation::FinishRowValues(zoneGrid[i], idwRow, cells, extent.first, extent.last,
                                   nodataValue, limit, limits, settings.scaling, LimitValues());
    return;
  }
  // The bilinear method the same way, from the shares kept for its cells,
  // and a record whose valid values are all one.
  const bool equalRow = allEqual && equalValid && method != 2;
  if ((equalRow || (method == 5 && p.bilinear && !allEqual)) && settings.SzenUse != 1) {
    rowValues.resize(static_cast<size_t>(ncols) + 1);
    if (equalRow && extent.first <= extent.last)
      std::fill(rowValues.begin() + extent.first, rowValues.begin() + extent.last + 1,
                equalValue);
    else if (!equalRow)
      bilinearCells->RowValues(i, frames[0], rule, cellX[i], cellY[i], w, rowValues.data());
    interpolation::FinishRowValues(zoneGrid[i], rowValues.data(), cells, extent.first,
                                   extent.last, nodataValue, limit, limits, settings.scaling,
                                   LimitValues());
    return;
  }
  // The row of every grid the cells read, looked up once.
  const interpolation::Limits post = LimitValues();
  const float* const zoneRow = zoneGrid[i];
  const float* const xRow = coordX[i];
  const float* const yRow = coordY[i];
  const float* const xrRow = cellX[i];
  const float* const yrRow = cellY[i];
  const float* const zRow = elevation[i];
  const float* const methodRow = methodGrid != nullptr ? methodGrid[i] : nullptr;
  const float* const gradientRow = gradientGrid != nullptr ? gradientGrid[i] : nullptr;
  for (int32_t j = extent.first; j <= extent.last; ++j) {
    if (zoneRow[j] == nodataValue) {
      cells[j] = nodataValue;
      continue;
    }
    const double x = xRow[j], y = yRow[j];
    const double xr = xrRow[j], yr = yrRow[j];
    const float z = zRow[j];
    float v = missing;
    if (method != 2 && allEqual) {
      if (!equalValid) continue;  // the cell keeps its value as it is
      v = equalValue;
    } else {
      switch (method) {
        case 1:
          v = rowIdw ? idwRow[j] : idw(xr, yr);
          if (report && IsMissing(v, limit)) ReportNoStation("bei x=", xr, yr);
          break;
        case 2: {
          bool own = false;
          v = interpolation::CellRegression(regionLayers, regionParams, x, y, z, i, j, limit,
                                            own);
          if (!own) continue;  // no regression for the cell's region: it keeps its value
          break;
        }
        case 3: {
          bool own = false;
          const float r = interpolation::CellRegression(regionLayers, regionParams, x, y, z, i,
                                                        j, limit, own);
          const float a = rowIdw ? idwRow[j] : idw(xr, yr);
          if (report && IsMissing(a, limit)) ReportNoStation("x=", xr, yr);
          const float f = settings.idwFraction;
          v = !own                 ? a
              : IsMissing(a, limit) ? r
              : IsMissing(r, limit) ? a
                                    : r * (1 - f) + f * a;
          break;
        }
        case 4:
          v = interpolation::Thiessen(plain, x, y, w);
          break;
        case 5:
          v = bilinear(0, j, xr, yr);
          break;
        case 6: {
          const float residual = bilinear(0, j, xr, yr);
          const float gradient = bilinear(1, j, xr, yr);
          // -L - 1 + z * g would look valid.
          v = IsMissing(residual, limit) || IsMissing(gradient, limit) ? missing
                                                                      : residual + z * gradient;
          break;
        }
        case 7:
          v = methodRow[j];
          if (v == nodataValue) v = idw(xr, yr);
          break;
        case 8: {
          v = methodRow[j];
          const float g = gradientRow[j];
          if (v != nodataValue && g != nodataValue) {
            v = v + g * z;
            break;
          }
          // As method 6 outside its mesh: both parts by inverse distance.
          const float residual = idwOf(0, xr, yr);
          const float gradient = idwOf(1, xr, yr);
          v = IsMissing(residual, limit) || IsMissing(gradient, limit) ? missing
                                                                      : residual + z * gradient;
          break;
        }
        default:
          v = methodRow[j];
          break;
      }
    }
    // the scenario's change after the scaling and the limits
    if (settings.SzenUse == 1 && !IsMissing(v, limit)) {
      cells[j] = PostProcess(v, x, y, i, j);
      continue;
    }
    cells[j] = interpolation::FinishedValue(v, cells[j], limit, limits, settings.scaling, post);
  }
}

void meteointerpol::InverseDistanceOfRow(int32_t i, const interpolation::StationView& stations,
                                        const interpolation::IdwRule& rule, bool anisotropic,
                                        float* values) const {
  constexpr int kBatch = 8;
  const RowExtent extent = rowExtents[i];
  std::array<double, kBatch> x{}, y{};
  std::array<float, kBatch> v{};
  std::array<int32_t, kBatch> column{};
  int n = 0;
  const auto flush = [&] {
    if (anisotropic)
      interpolation::IdwSquaredBatch<true, kBatch>(stations, x.data(), y.data(), rule, v.data());
    else
      interpolation::IdwSquaredBatch<false, kBatch>(stations, x.data(), y.data(), rule, v.data());
    for (int c = 0; c < n; ++c) values[column[static_cast<size_t>(c)]] = v[static_cast<size_t>(c)];
    n = 0;
  };
  for (int32_t j = extent.first; j <= extent.last; ++j) {
    if (zoneGrid[i][j] == nodata) continue;
    x[static_cast<size_t>(n)] = cellX[i][j];
    y[static_cast<size_t>(n)] = cellY[i][j];
    column[static_cast<size_t>(n)] = j;
    if (++n == kBatch) flush();
  }
  if (n > 0) {
    // The unused places repeat the last cell.
    for (int c = n; c < kBatch; ++c) {
      x[static_cast<size_t>(c)] = x[static_cast<size_t>(n - 1)];
      y[static_cast<size_t>(c)] = y[static_cast<size_t>(n - 1)];
    }
    flush();
  }
}

float meteointerpol::ValueAtPoint(double* work, float x, float y, float z) {
  if (settings.SzenUse == 1 && settings.SzenMeth != 5 && settings.SzenMeth != 6)
    UpdateScenarioDayValues();
  float xr = x, yr = y;
  if (Anisotropic())
    interpolation::RotatePoint(x, y, xllcorner, yllcorner, settings.anisotropySlope, xr, yr);
  // The point's cell, limited to the grid (also far outside it).
  const double row = nrows - static_cast<double>(std::trunc((y - yllcorner) / cellsize));
  const double col = static_cast<double>(std::trunc((x - xllcorner) / cellsize)) + 1;
  const int32_t i = !(row >= 1) ? 1 : row > nrows ? nrows : static_cast<int32_t>(row);
  const int32_t j = !(col >= 1) ? 1 : col > ncols ? ncols : static_cast<int32_t>(col);
  const float limit = settings.missingLimit;
  const float missing = interpolation::MissingMarker(limit);
  const auto idw = [&] {
    return Anisotropic() ? IdwValueAnisotropic(xr, yr, 0, work) : IdwValue(xr, yr, 0, work);
  };
  float v = missing;
  switch (settings.method) {
    case 1:
      v = idw();
      break;
    case 2:
      v = RegressionValue(x, y, z, i, j);
      break;
    case 3: {
      const float a = idw();
      const float r = RegressionValue(x, y, z, i, j);
      const float f = settings.idwFraction;
      v = IsMissing(r, limit) ? a : IsMissing(a, limit) ? r : f * a + (1 - f) * r;
      break;
    }
    case 4:
      v = ThiessenValue(x, y, 0, work);
      break;
    case 5:
      v = BilinearValue(xr, yr, 0, i, j, work);
      break;
    case 6: {
      const float residual = BilinearValue(xr, yr, 0, i, j, work);
      const float gradient = BilinearValue(xr, yr, 1, i, j, work);
      // Outside the domain the point's own altitude stands in.
      const float cellZ = elevation[i][j] <= nodata ? z : elevation[i][j];
      v = IsMissing(residual, limit) || IsMissing(gradient, limit) ? missing
                                                                  : residual + gradient * cellZ;
      break;
    }
    default: {
      const bool outside = coordX[i][j] == nodata || coordY[i][j] == nodata;
      v = outside ? ThiessenValue(x, y, 0, work)
                  : ThiessenValue(coordX[i][j], coordY[i][j], 0, work);
      break;
    }
  }
  if (IsMissing(v, limit)) return v;
  return PostProcess(v, x, y, i, j);
}
