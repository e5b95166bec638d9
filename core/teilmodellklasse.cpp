/*
 * Does the work that sub-models have in common: it stores the argument bundle, reads the head of
 * the module's section and builds two grids and a statistic for each tracer. While the module is
 * on, the constructor leaves the control file open behind the interval, so that a derived
 * constructor can read its own values and then call CloseSection. InitTracers relies on the
 * interval, zone set and grids stored by the constructor, and FreeTracers releases what it built.
 * Failures travel inside as ErrorCode exceptions, which the constructor and InitTracers turn into
 * an error number.
 */
#include "teilmodellklasse.h"
#include "StringHelpers.h"

#include <cerrno>
#include <cmath>
#include <iomanip>
#include <ostream>

#include "GridNames.h"
#include "ZoneAccumulators.h"

namespace {
// A year of 366 days: no module steps longer.
constexpr float kLargestInterval = 527040.0f;
}  // namespace

teilmodellklasse::teilmodellklasse(int32_t& error, std::ostream& stream,
                                   const SubmodelArgs& args)
    : modelobject(stream, args.controlFileName) {
  error = 0;
  try {
    // Without a code-to-index map there is nothing to set up; the module
    // counts as off.
    if (args.zones.codeToIndex == nullptr) return;
    ReadModuleHeader(args);
  } catch (const ErrorCode& e) {
    error = e.value;
  } catch (...) {
    error = errcode::OtherException;
  }
}

// Stores the arguments first, because the checks further down compare the interval with
// minToIntEnd. Tables, output list and grid store are kept as pointers, so the caller's data must
// outlive the module.
void teilmodellklasse::ReadModuleHeader(const SubmodelArgs& args) {
  registry = args.registry;
  registryCapacity = args.registryCapacity;
  infoInterval = args.progressInterval;
  minToIntEnd = args.minToIntEnd;
  hourShift = args.minToIntEnd / 60.0f;
  outputListCount = args.outputListCount;
  outputList = args.outputList;
  ncols = args.ncols;
  nrows = args.nrows;
  xllcorner = args.xllcorner;
  yllcorner = args.yllcorner;
  cellsize = args.cellsize;
  nodata = args.nodata;
  gridStore = args.gridStore;
  zoneSet = args.zones;
  rowExtents = args.rowExtents;
  SetEndDate(args.date.year, args.date.month, args.date.day, args.date.hour);
  landuseTable = args.landuseTable;
  soilTable = args.soilTable;
  multilayerTable = args.multilayerTable;
  timeShift = args.timeShift;
  if (gridStore != nullptr) {
    zoneGrid = gridStore[1].data;
    // FindGrid answers 0 when the store lacks the grid; cellWeights is then left as it was.
    if (const int32_t i = FindGrid(gridname::RelCellArea); i != 0) cellWeights = gridStore[i].data;
  }
  solar = SolarGeometry(args.latitude, args.longitude, args.referenceMeridian);

  objectName = args.sectionName;
  *out << "initializing module " << objectName << "\n";
  controlFile = std::fopen(controlFileName.c_str(), "r");
  if (controlFile == nullptr) {
    // Saved before the output below, which may change errno.
    const int reason = errno;
    *out << "error opening " << controlFileName << SystemReason(reason) << "\n";
    throw ErrorCode(28);
  }
  FindSection("[" + objectName + "]", true);
  ReadValue(controlFile, moduleSwitch, "flow control parameter for ", line1);
  ReadValue(controlFile, interval, "time interval for ", line1);
  // The interval becomes step counts and array sizes: a module that runs
  // needs a finite one (a NaN fails the test too). The modules check the
  // lower bound themselves.
  if (moduleSwitch != 0 && !(interval <= kLargestInterval)) {
    *out << "\nthe time interval " << interval << " minutes of the module " << objectName
         << " is not a number of minutes of at most " << kLargestInterval << "\n";
    throw ErrorCode(17);
  }
  // Compared in hours with a small allowance for rounding. A shift of 1440 with a step of 1440
  // minutes passes, as 24 is not above 24.00001; with a step of 60 minutes 24 exceeds 1.00001 and
  // the set-up ends with 63.
  if (minToIntEnd / 60 > interval / 60 + 0.00001) {
    *out << "\n-------- error --------\n\nthe time step " << interval
         << " minutes as given in the section for the module " << objectName
         << " \nis shorter than the parameter min_to_int_end with " << minToIntEnd
         << " minutes\nfrom the [program_output]-section which gives the shift from \n"
            "the hour entry of meteo-data to the time step end\n"
            "this parameter (the 4-th in the section [program_output])\n"
            "should be set to 0 if the hour markes the end of the time step\n"
            "e.g. like in \"1984 01 01 24\" for daily time steps -> parameter set to 0\n"
            "and it should set to the variable $time, if the hour marks the time step start\n"
            "e.g. like in \"1984 01 01 00\" for daily time steps -> parameter set to 1440 or $time\n"
            "\n-------- error --------\n";
    throw ErrorCode(63);
  }
  // Steps per day divide by the interval: a module that runs needs one.
  if (moduleSwitch != 0 && !(interval > 0)) {
    *out << "\nthe time interval " << interval << " minutes in the section [" << objectName
         << "] is not above 0\n";
    throw ErrorCode(10);
  }
  // 60 minutes give 24 steps, 1440 give 1. For a switched-off module the interval has not been
  // checked, so the result may not be finite.
  stepsPerDay = 1440.0f / interval;
  if (moduleSwitch == 0) CloseSection();
}

void teilmodellklasse::CloseSection() {
  if (controlFile == nullptr) return;
  const int rc = std::fclose(controlFile);
  // Cleared before the throw, so that a failed close is not followed by a second fclose on the
  // same handle.
  controlFile = nullptr;
  if (rc != 0) {
    *out << "error closing " << controlFileName << "\n";
    throw ErrorCode(11);
  }
}

void teilmodellklasse::TimeStep(int64_t hour, int64_t day, int64_t month, int64_t year) {
  if (moduleSwitch == 0) return;
  // Stored before the progress line is printed, because ProgressLine takes the date from here.
  currentDate = StepDate{hour, day, month, year};
  ProgressLine(objectName);
}

void teilmodellklasse::ProgressLine(std::string_view module) {
  const StepDate& d = currentDate;
  if (progress.Due(d, infoInterval)) {
    *out << std::setw(20) << module << " " << d.day << "." << d.month << "." << d.year << " "
         << d.hour << ". h " << "(time of meteo data)" << std::endl;
  }
}

// Reports once for each time reportFlag is set to 1: the values are printed and the flag goes to
// 2, the next call sets it to 0, and further calls stay silent until it is 1 again.
void teilmodellklasse::ReportFPE(int32_t i1, int32_t i2, int32_t i3, int32_t i4, double a1,
                                 double a2, double a3, double a4, double a5) {
  if (reportFlag == 1) {
    *out << "fpe in i1: " << i1 << ", i2: " << i2 << ", i3: " << i3 << ", i4: " << i4
         << "\na1: " << a1 << " a2: " << a2 << " a3: " << a3 << " a4: " << a4 << " a5: " << a5
         << " \n";
    reportFlag = 2;
  } else {
    reportFlag = 0;
  }
}

double teilmodellklasse::SolarDeclination(int day, int month) const {
  return solar.SolarDeclination(day, month);
}

double teilmodellklasse::EquationOfTime(int day, int month) const {
  return solar.EquationOfTime(day, month);
}

double teilmodellklasse::SunElevation(int day, int month, double lat, double lon,
                                      double hour) const {
  return solar.SunElevation(day, month, lat, lon, hour);
}

void teilmodellklasse::SunPosition(int day, int month, double& azimuth, double& elevation,
                                   double lat, double lon, double hour) {
  solar.SunPosition(day, month, azimuth, elevation, lat, lon, hour);
}

double teilmodellklasse::CosIncidence(double a1, double z1, double a2, double z2) const {
  return SolarGeometry::CosIncidence(a1, z1, a2, z2);
}

void teilmodellklasse::SunriseSunset(int day, int month, double& rise, double& set, double lat,
                                     double lon) const {
  solar.SunriseSunset(day, month, rise, set, lat, lon);
}

// Works on the date stored by the last TimeStep, so that call has to come first in each step.
void teilmodellklasse::DaylightFraction() {
  daylight = solar.DaylightFraction(currentDate.hour, static_cast<int>(currentDate.day),
                                    static_cast<int>(currentDate.month), hourShift, interval);
}

// Mean of two concentrations weighted by w1 and w2: 10 and 20 with weights 1 and 3 give 70 / 4 =
// 17.5. Weights that add up to 0 give 0 instead of a division by zero.
double teilmodellklasse::MixConcentration(double c1, double c2, double w1, double w2) const {
  return w1 + w2 == 0 ? 0.0 : (w1 * c1 + w2 * c2) / (w1 + w2);
}

// The amount c * v is kept and spread over what remains of v: c 10, v 5 and loss 1 give 50 / 4 =
// 12.5. A complete loss gives 0, as nothing is left to divide by.
double teilmodellklasse::ConcentrateByLoss(double c, double v, double loss) const {
  return v == loss ? 0.0 : c * v / (v - loss);
}

// Builds the records 1 to count; index 0 of the table and of the vector is unused. After a failure
// the records built so far, even a half-built one, stay in tracers for FreeTracers.
// storageReadControl must be set before the call, as it decides whether storage is read from a
// file or starts at 0.
void teilmodellklasse::InitTracers(int32_t& error, int32_t count, TracerRecord* table,
                                   StatisticRecord* statisticRecords, int32_t capacity) {
  error = 0;
  try {
    tracerCount = count;
    if (count < 1) return;
    tracerTable = table;
    tracers.clear();
    tracers.resize(static_cast<size_t>(count) + 1);
    const std::string module = objectName;
    for (int32_t t = 1; t <= count; ++t) {
      const TracerRecord& tracer = table[t];
      TracerModuleRecord& rec = tracers[static_cast<size_t>(t)];
      // Each module keeps its own decay per step: the intervals differ.
      if (tracer.radioactive == 1) {
        // Step length and half_time both count in days. The constant is 1 / ln 2, so the factor is
        // one half to the power days / half_time: a daily step gives 0.5 for a half_time of 1 and
        // about 0.71 for 2. Tracers that are not radioactive keep the factor 0.
        const float days = interval / 60.0f / 24.0f;
        rec.decayFactor = std::exp(-days / (1.442695041111 * tracer.half_time));
      }
      // Filled before the statistic is opened, which keeps the address of these elements; the
      // vector must not be resized while the statistic is in use.
      rec.zones = ZoneAccumulators(zoneSet);
      OpenTracerStatistic(rec, t, tracer, statisticRecords, capacity);
      const std::string stem = tracer.path + tracer.name.substr(0, 3) + module.substr(0, 5) + ".";
      const int32_t index = FirstFreeGridIndex();
      // Each tracer takes two store entries, index for the storage grid and index + 1 for the flux
      // grid.
      if (index >= kGridStoreLimit) {
        *out << "kein freies Grid mehr, gridmaxanzahl hoeher als " << kGridStoreLimit
             << " setzen!\n";
        throw ErrorCode(errcode::GridStoreFull);
      }
      rec.gridFileName = stem + tracer.gridext.substr(0, 3);
      if (storageReadControl == 1) {
        ReadGrid(rec.gridFileName, rec.storage, 0, true, true);
      } else {
        rec.storage = NewMatrix(1, nrows, 1, ncols);
        // Cells without a zone get the nodata mark, so they can be told from cells with an empty
        // storage of 0.
        for (int32_t r = 1; r <= nrows; ++r)
          for (int32_t c = 1; c <= ncols; ++c)
            rec.storage[r][c] = zoneGrid[r][c] == nodata ? nodata : 0.0f;
      }
      RegisterGrid(index, rec.gridFileName, rec.storage, nullptr, 1,
                   gridname::OfTracer(gridname::TracerStoragePrefix, t, module), tracer.gridcode);
      rec.storageIndex = index;
      rec.flux = NewMatrix(1, nrows, 1, ncols);
      RegisterGrid(index + 1, rec.gridFileName, rec.flux, nullptr, 1,
                   gridname::OfTracer(gridname::TracerFluxPrefix, t, module), 0);
      rec.fluxIndex = index + 1;
    }
  } catch (const ErrorCode& e) {
    error = e.value;
  } catch (...) {
    error = errcode::OtherException;
  }
}

void teilmodellklasse::OpenTracerStatistic(TracerModuleRecord& rec, int32_t t,
                                           const TracerRecord& tracer,
                                           StatisticRecord* statisticRecords, int32_t capacity) {
  rec.statisticFileName = tracer.path + tracer.name.substr(0, 3) + objectName.substr(0, 5) + "." +
                          tracer.statext.substr(0, 3);
  int32_t statError = 0;
  // Precision 99 selects the shortest number form in the rows. The constructor reports a failure
  // through statError, which is turned into an exception below so that InitTracers stops.
  rec.statistic = std::make_unique<zonalstatistic>(
      statError, *out, statisticRecords, capacity, cellWeights, nrows, ncols, rec.zones.data(),
      zoneSet.count, tracer.statcode, 99, rec.statisticFileName, outputListCount, outputList);
  if (statError != 0) throw ErrorCode(statError);
  rec.statistic->WriteHeader(
      "tracer concentration for tracer " + std::to_string(t) + " (" + tracer.name + ") ",
      objectName, statisticRecords, capacity);
}

// A null pointer marks a grid that was not built, so this also clears up after a failed
// InitTracers. rec.input is left alone, because the derived class sets it. Finish may come after
// the grids are freed, since it writes from the statistic's own row buffer.
void teilmodellklasse::FreeTracers() {
  for (size_t t = 1; t < tracers.size(); ++t) {
    TracerModuleRecord& rec = tracers[t];
    if (rec.storage != nullptr) {
      FreeMatrix(rec.storage, 1, nrows, 1, ncols);
      ReleaseGrid(rec.storageIndex);
    }
    if (rec.flux != nullptr) {
      FreeMatrix(rec.flux, 1, nrows, 1, ncols);
      ReleaseGrid(rec.fluxIndex);
    }
    if (rec.statistic) rec.statistic->Finish();
  }
  tracers.clear();
}

// On true the control file stays open behind the switch for the caller's further lake lines, and
// CloseLakeSection has to follow. On false lakeSwitch is 0 and the control file has not been
// touched.
bool teilmodellklasse::ReadLakeSwitch(std::string_view section, int32_t& lakeSwitch) {
  lakeSwitch = 0;
  if (FindGrid(gridname::LakeCodes) == 0) {
    *out << "WARNING --> no LAKE-grid was found in " << objectName << "\n"
         << "Lake modelling is switched off for " << objectName << ".\n";
    return false;
  }
  if (controlFile != nullptr) std::fclose(controlFile);  // left open by an earlier failure
  controlFile = std::fopen(controlFileName.c_str(), "r");
  if (controlFile == nullptr) {
    const int reason = errno;
    *out << "error opening " << controlFileName << SystemReason(reason) << "\n";
    throw ErrorCode(28);
  }
  FindSection(section, true);
  ReadValue(controlFile, lakeSwitch, "flow control parameter for ", line1);
  return true;
}

int32_t teilmodellklasse::LinkPondingGrid() {
  if (const int32_t i = FindGrid(gridname::PondingStorage); i != 0) return i;
  if (const int32_t i = FindGrid(gridname::PondingStorageTop); i != 0) return i;
  *out << "\n\n=======================================\n"
       << "!!!! ERROR !!!! \n\n"
       << "\nLAKE-grid was found, but no POND-Grid. For using lakes,"
       << "\nboth grids as well as the MAXPOND grid must be present."
       << "\n\n=======================================\n"
       << "\n";
  throw ErrorCode(28);
}

// A call without an open file does nothing. The section name serves the error message alone.
void teilmodellklasse::CloseLakeSection(std::string_view section) {
  if (controlFile == nullptr) return;
  const int rc = std::fclose(controlFile);
  controlFile = nullptr;
  if (rc != 0) {
    *out << "error closing " << controlFileName << "after reading initialization method for "
         << section << "\n";
    throw ErrorCode(11);
  }
}
