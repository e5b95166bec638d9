/*
 * Computes the Green-Ampt infiltration excess inside the soil model's time step and manages its
 * control file section, grids and zone statistic. The base constructor sets up the soil model
 * first; its cell set and zones are then used to set up the infiltration. In a step, TimeStep
 * raises infiltrationRows and calls the base step, and the row hooks do their work only while that
 * flag is set. ClearMemory releases the infiltration's part before the base's.
 */
#include "infiltrationsmodellklasse.h"

#include <cstdio>
#include <ostream>

#include "InfiltrationExcess.h"
#include "SubbasinStep.h"
#include "core/GridNames.h"
#include "core/ParallelRows.h"
#include "core/WideVectors.h"
#include "core/ZoneAccumulators.h"
#include "settings/SoilRecord.h"

// Works on a copy, so the constructor body still finds the infiltration section's name in args
// after the base has read its own section.
SubmodelArgs infiltrationsmodellklasse::SoilArgs(const SubmodelArgs& args) {
  SubmodelArgs soil = args;
  soil.sectionName = "soil_model";
  return soil;
}

// Failures while reading the section come back through error, not as exceptions. If the soil part
// failed or has no code map, the section is not read and the matrices stay null.
infiltrationsmodellklasse::infiltrationsmodellklasse(int32_t& error, std::ostream& stream,
                                                     const SubmodelArgs& args)
    : bodenmodellklasse(error, stream, SoilArgs(args)) {
  if (error != 0 || zoneSet.codeToIndex == nullptr) return;
  try {
    ReadInfiltrationSection(args.sectionName);
  } catch (const ErrorCode& e) {
    error = e.value;
  } catch (...) {
    error = errcode::OtherException;
  }
}

// Also runs after a failed start-up, because the constructor does not throw for it. ClearMemory
// nulls the pointers it has freed, so nothing is freed twice.
infiltrationsmodellklasse::~infiltrationsmodellklasse() {
  // Only what a release did not free: a start-up that failed is not released.
  for (FloatMatrix* m : {&excess, &marker})
    if (*m != nullptr) FreeMatrix(*m, 1, nrows, 1, ncols);
}

// The order of the reads is the order of the entries in the section; moving one shifts the meaning
// of all entries after it.
void infiltrationsmodellklasse::ReadInfiltrationSection(const std::string& name) {
  moduleName = name;
  *out << "initialisieren " << name << "\n";
  // The soil part sets controlFile to null once it has closed the file after its parameter table;
  // a file still open is used further.
  if (controlFile == nullptr) controlFile = std::fopen(controlFileName.c_str(), "r");
  if (controlFile == nullptr) {
    *out << "Fehler beim Oeffnen " << controlFileName << "\n";
    throw ErrorCode(28);
  }
  FindSection("[" + name + "]", true);
  ReadValue(controlFile, ignoranzparameter,
            "ignoranzparameter fuer Infiltrationsmodell, dem Vorfahr vom ", line1);
  if (moduleSwitch == 0 && ignoranzparameter == 1) {
    *out << "------------ Fehler in der Steuerdatei! ----------------\n"
         << "Das Infiltrationsmodell kann nur ausgefuehrt werden, wenn\n"
         << "auch das Bodenmodell ausgefuehrt wird. Da hier das Bodenmodell\n"
         << "nicht ausgefuehrt werden soll, kann das Modell nicht ordentlich\n"
         << "abgearbeitet werden. Ende...\n";
    throw ErrorCode(47);
  }
  // Any value but 0 reads the entries and creates the grids, but TimeStep computes the excess only
  // for the value 1.
  if (ignoranzparameter != 0) {
    // The interval follows only for a switch that is not 0 and replaces the
    // combined object's interval.
    float infiltrationInterval = 0;
    ReadValue(controlFile, infiltrationInterval, "Intervall fuer ", line1);
    // The soil model's conversions and its linear storages must share one
    // interval.
    if (infiltrationInterval != interval) {
      *out << "\n-------- error --------\n\nthe time interval " << infiltrationInterval
           << " minutes in the section [" << name << "] differs from the time interval "
           << interval << " minutes in the section [soil_model];\nboth must be the same.\n"
           << "\n-------- error --------\n";
      throw ErrorCode(63);
    }
    ReadValue(controlFile, excessFileName, "Name des Infiltrations-Ueberschuss-Grids fuer ",
              line1);
    ReadWritegrid(controlFile, excessCode, "Writegrid INFEX in ", line1, excessFileName);
    ReadStatistic(controlFile, statisticFileName, statcode, "Name des INFEXstatfiles fuer ",
                  line1);
    ReadValue(controlFile, markerFileName, "Name des Saettigungs-Merker-Grids fuer ", line1);
    ReadWritegrid(controlFile, markerCode, "Writegrid Satt-Merker in ", line1, markerFileName);
    ReadValue(controlFile, P, "Durch Makroporen versickernder Anteil P fuer ", line1);
    // The negated form also refuses NaN, for which both comparisons are false.
    if (!(P >= 0 && P <= 1))
      ValueRangeError("Durch Makroporen versickernder Anteil P fuer ", P, "a share within 0 and 1");
    *out << "file " << "infilt" << ", compiled at " << __DATE__ << ", " << __TIME__ << "\n";
    interval = infiltrationInterval;
    // The interval is in minutes: 60 gives 24 steps per day.
    stepsPerDay = 1440.0f / interval;
    SetUpInfiltration();
  }
  // The pointer is nulled on both paths, since a stream may not be used again after fclose, even
  // when that reports an error.
  if (std::fclose(controlFile) != 0) {
    controlFile = nullptr;
    *out << "Fehler beim schliessen " << controlFileName << "\n";
    throw ErrorCode(11);
  }
  controlFile = nullptr;
}

// Needs the cell set, zoneSet and the grid store of the soil model. The grids are allocated before
// they are registered, and excessZones is filled before the sums and the statistic take its
// address.
void infiltrationsmodellklasse::SetUpInfiltration() {
  fillablePorosity = gridStore[GetGridIndex(gridname::FillablePorosity)].data;
  const int32_t index = FirstFreeGridIndex();
  // Two neighbouring slots are taken, index and index + 1, so the last slot of the store alone is
  // not enough.
  if (index + 1 >= kGridStoreLimit) {
    *out << "kein freies Grid mehr, gridmaxanzahl hoeher als " << kGridStoreLimit
         << " setzen!\n";
    throw ErrorCode(errcode::GridStoreFull);
  }
  // With the soil model off there is no cell set: the model zones count.
  const auto Inside = [&](int32_t i, int32_t j) {
    return moduleSwitch != 0 ? InSetCell(i, j) : zoneGrid[i][j] > nodata;
  };
  // Cells outside the set get nodata once, here; the step writes only cells of the set, so they
  // keep it. The 0 in the marker is the state the first step starts from.
  for (FloatMatrix* m : {&excess, &marker}) {
    *m = NewMatrix(1, nrows, 1, ncols);
    for (int32_t i = 1; i <= nrows; ++i)
      for (int32_t j = 1; j <= ncols; ++j) (*m)[i][j] = Inside(i, j) ? 0.0f : nodata;
  }
  RegisterGrid(index, excessFileName, excess, nullptr, 1, gridname::InfiltrationExcess,
               excessCode);
  excessIndex = index;
  infiltrationExcess = excess;
  RegisterGrid(index + 1, markerFileName, marker, nullptr, 1, gridname::InfiltrationSaturation,
               markerCode);
  markerIndex = index + 1;

  // excessSum and statistic both keep the address of these records, so excessZones must not be
  // resized or reassigned while they are in use.
  excessZones = ZoneAccumulators(zoneSet);
  excessSum.emplace(std::array<ZoneRecord*, 1>{excessZones.data()});
  int32_t code = 0;
  statistic = std::make_unique<zonalstatistic>(code, *out, registry, registryCapacity,
                                               cellWeights, nrows, ncols, excessZones.data(),
                                               zoneSet.count, statcode, 5, statisticFileName,
                                               outputListCount, outputList);
  // A statistic that reported an error is dropped, so that FlushStatistics and ClearMemory, which
  // test the pointer, pass over it.
  if (code != 0) {
    statistic.reset();
    throw ErrorCode(code);
  }
  statistic->WriteHeader("Infiltrationueberschuss in mm je Zone  ", moduleName, registry,
                         registryCapacity);

  // Record 0 of soilTable carries the number of soils in its code. Without a table the count is 0
  // and the suctions stay 0; with 5 soils, a cell with soil 0 or 6 keeps 0 too.
  const int32_t count = soilTable != nullptr ? soilTable[0].code : 0;
  cellSuction.assign(cells.size(), 0.0f);
  for (size_t c = 0; c < cells.size(); ++c)
    if (cells[c].soil >= 1 && cells[c].soil <= count)
      cellSuction[c] = soilTable[cells[c].soil].suction;
}

// The excess of each row comes right before the row's soil cells, which
// take the grids it has just read and written while they are in the cache.
// Its grids' output is taken with the soil's, its statistic closed before
// the soil's.
void infiltrationsmodellklasse::TimeStep(int64_t hour, int64_t day, int64_t month, int64_t year) {
  // Everything the row hooks need, the date, the counts and the flag, must be ready before the
  // base step starts its rows.
  const bool on = ignoranzparameter == 1 && moduleSwitch != 0;
  if (on) {
    currentDate = StepDate{hour, day, month, year};
    ProgressLine(moduleName);
    statistic->BeginStep();
    if (!statistic->Off()) subbasinstep::SetCounts(excessZones.data(), statisticCounts);
    leadingOutputs.assign({excessIndex, markerIndex});
  }
  infiltrationRows = on;
  bodenmodellklasse::TimeStep(hour, day, month, year);
  // Lowered again, so that the hooks do nothing outside this step and the next step decides anew.
  infiltrationRows = false;
  leadingOutputs.clear();
}

// The sum is handed over only for rows in order, because all rows share the one excessSum.
// Otherwise the row gets nullptr and AfterRows adds the cells, so each cell is counted once; both
// hooks must therefore be given the same inOrder.
void infiltrationsmodellklasse::RowBeforeCells(int32_t row, bool inOrder) {
  if (!infiltrationRows) return;
  InfiltrationRow(row, inOrder && !statistic->Off() ? &*excessSum : nullptr);
}

// The statistic adds the cells as AddCell would, in cell order: in the
// cells' own pass where the rows run one after the other on one thread,
// else after the rows.
void infiltrationsmodellklasse::AfterRows(bool inOrder) {
  if (!infiltrationRows) return;
  HeldZoneSums<1>& held = *excessSum;
  if (!statistic->Off() && !inOrder)
    for (size_t c = 0; c < cells.size(); ++c) {
      held.At(static_cast<size_t>(cells[c].subbasin));
      subbasinstep::Add(held, 0, statisticWeight[c], excess[cells[c].row][cells[c].col]);
    }
  // Comes before EndStep, which closes the step on excessZones: the sums still held have to be in
  // the records by then.
  held.Put();
  const StepDate& d = currentDate;
  statistic->EndStep(d.year, d.month, d.day, d.hour);
}

// The one-cell path and the lanes are the same text.
template <class F>
inline __attribute__((always_inline)) void infiltrationsmodellklasse::InfiltrationCells(
    const InfiltrationGrids& g, int32_t row, size_t c, int32_t col) {
  using lanes::Load;
  using lanes::Store;
  const size_t j = static_cast<size_t>(col);
  // The greatest root depth over the layers, counted from 1: depths of 0.3, 0.8 and 0.5 give 0.8.
  // Select decides lane by lane, so neighbouring cells may take theirs from different layers.
  F R = Load<F>(&rootDepth[1][row][col]);
  for (size_t l = 2; l < rootDepth.size(); ++l) {
    const F r = Load<F>(&rootDepth[l][row][col]);
    R = lanes::Select(r > R, r, R);
  }
  const F n = infiltration::FillablePorosity<F>(Load<F>(g.SD + j), Load<F>(g.SUZ + j),
                                                Load<F>(cellPorosity.data() + c),
                                                Load<F>(g.nFK + j), Load<F>(g.SB + j), R);
  Store(g.n + j, n);
  const F water = Load<F>(g.water + j);
  // Takes the marker left by the previous step and returns the new one, so the marker grid carries
  // state from step to step.
  const infiltration::ResultOf<F> r = infiltration::GreenAmpt<F>(
      InputOf(water), Load<F>(g.Ks + j), n, Load<F>(cellSuction.data() + c), P,
      Load<F>(g.mark + j));
  Store(g.mark + j, r.marker);
  // Where the marker is 0 the old water is written back unchanged; lanes cannot branch per cell,
  // so the choice is made by Select.
  Store(g.water + j, lanes::Select(r.marker != 0, r.water, water));
  Store(g.ex + j, r.excess);
}

// Groups of soil cells side by side go through the lanes, the rest one by
// one; the statistic takes every cell in its order.
TALVO_WIDE_CLONES void infiltrationsmodellklasse::InfiltrationRow(int32_t row,
                                                                  HeldZoneSums<1>* sum) {
  // The row's cells are those from first up to, but not including, end. The index c is shared by
  // stepCells, cellPorosity, cellSuction and statisticWeight, so these must keep the same order.
  const size_t first = rowStart[static_cast<size_t>(row)];
  const size_t end = rowStart[static_cast<size_t>(row) + 1];
  if (first == end) return;
  // Filled by position in the order of the struct's fields. They are all float pointers, so two
  // swapped rows could compile unnoticed.
  const InfiltrationGrids g{owned[kSD][row], owned[kSUZ][row], availableSoilMoisture[row],
                            soilStorage[row], ksat[row],        fillablePorosity[row],
                            inputWater[row],  excess[row],      marker[row]};
  const bool sideBySide = lanes::SideBySide();
  for (size_t c = first; c < end;) {
    const StepCell& cell = stepCells[c];
    const int32_t j = cell.col;
    size_t width = 1;
    // The lane path does not look at cls: a group must consist of soil cells in adjacent columns,
    // and c must stand on its first cell.
    if (sideBySide && cell.laneGroup != 0) {
      InfiltrationCells<lanes::Floats>(g, row, c, j);
      // The whole group is done in one call: with 8 lanes, c goes from 40 to 48.
      width = lanes::kWidth;
    } else if (cell.cls == SoilCellClass::Soil) {
      InfiltrationCells<float>(g, row, c, j);
    } else {
      // Lake and glacier cells take their water elsewhere: no excess.
      g.mark[j] = 0;
      g.ex[j] = 0;
    }
    // Runs after the cells' excess is stored and in ascending c, the same order as the loop in
    // AfterRows, so both ways add the floats in the same sequence.
    if (sum != nullptr)
      for (size_t l = 0; l < width; ++l) {
        sum->At(stepCells[c + l].subbasin);
        subbasinstep::Add(*sum, 0, statisticWeight[c + l], g.ex[static_cast<size_t>(j) + l]);
      }
    c += width;
  }
}

// The pointer is tested as well as the switch, since the switch is read long before the statistic
// is created and a start-up may fail in between.
void infiltrationsmodellklasse::FlushStatistics() {
  if (ignoranzparameter > 0 && statistic) statistic->Flush();
  bodenmodellklasse::FlushStatistics();
}

// The statistic goes first, because it was built on excessZones. The base release comes last,
// since nrows, ncols and the grid store are still needed here.
void infiltrationsmodellklasse::ClearMemory() {
  if (ignoranzparameter > 0) {
    if (statistic) statistic->Finish();
    statistic.reset();
    excessSum.reset();
    // A second pointer to the excess matrix, cleared before the loop frees that matrix.
    infiltrationExcess = nullptr;
    // Frees in the reverse order of registration. A null matrix was never created or is already
    // released, so its slot index is left alone.
    for (auto [m, index] : {std::pair{&marker, &markerIndex}, std::pair{&excess, &excessIndex}}) {
      if (*m == nullptr) continue;
      FreeMatrix(*m, 1, nrows, 1, ncols);
      *m = nullptr;
      ReleaseGrid(*index);
      *index = 0;
    }
    statisticFileName.clear();
    moduleName.clear();
  }
  bodenmodellklasse::ClearMemory();
}
