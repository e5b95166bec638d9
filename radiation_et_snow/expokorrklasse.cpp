#include "expokorrklasse.h"

#include <ostream>

#include "core/GridNames.h"

expokorrklasse::expokorrklasse(int32_t& error, std::ostream& stream, const SubmodelArgs& args)
    : teilmodellklasse(error, stream, args) {
  if (error != 0 || zoneSet.codeToIndex == nullptr) return;
  try {
    if (IsOn()) NotAvailable();
    if (const int32_t t = FindGrid(gridname::Temperature); t != 0) temperature = gridStore[t].data;
    // A daily or longer step keeps its own night temperature, a copy of the
    // temperature made at the start of every step.
    if (interval > 720 && temperature != nullptr) {
      const int32_t i = FirstFreeGridIndex();
      if (i >= kGridStoreLimit) {
        *out << "kein freies Grid mehr fuer Tnacht, gridmaxanzahl hoeher als " << kGridStoreLimit
             << " setzen!\n";
        throw ErrorCode(errcode::GridStoreFull);
      }
      temperatureNight = NewMatrix(1, nrows, 1, ncols);
      RegisterGrid(i, "$$temperature_night$$", temperatureNight, nullptr, 1,
                   gridname::TemperatureNight, 0);
      temperatureNightIndex = i;
      for (int32_t r = 1; r <= nrows; ++r)
        for (int32_t c = 1; c <= ncols; ++c)
          temperatureNight[r][c] = gridStore[1].data[r][c] != nodata ? temperature[r][c] : nodata;
    }
  } catch (const ErrorCode& e) {
    error = e.value;
  } catch (...) {
    error = errcode::OtherException;
  }
}

FloatMatrix expokorrklasse::GetRadiationCorrection() const { return nullptr; }

void expokorrklasse::TimeStep(int64_t hour, int64_t day, int64_t month, int64_t year) {
  if (temperatureNight != nullptr) {
    for (int32_t r = 1; r <= nrows; ++r)
      for (int32_t c = rowExtents[r].first; c <= rowExtents[r].last; ++c)
        temperatureNight[r][c] = temperature[r][c];
  }
  teilmodellklasse::TimeStep(hour, day, month, year);
}

void expokorrklasse::ClearMemory() {
  if (temperatureNight != nullptr) {
    FreeMatrix(temperatureNight, 1, nrows, 1, ncols);
    temperatureNight = nullptr;
    ReleaseGrid(temperatureNightIndex);
  }
  teilmodellklasse::ClearMemory();
}
