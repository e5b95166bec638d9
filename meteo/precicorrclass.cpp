/*
 * Multiplies the precipitation record of one interpolation object, in place, by a rain or snow
 * factor that depends on the wind. The constructor reads the coefficients, finds the variables by
 * name and keeps pointers into the other objects, so those must be built first and stay alive.
 * Correct then takes one or both of two paths, chosen by the interpolation method: gauge values
 * are scaled one by one, and altitude regressions are fetched, re-fitted and written back. Both
 * paths get their factor from Factor, fed by TemperatureAt and WindAt.
 */
#include "precicorrclass.h"
#include "core/StringHelpers.h"

#include <cerrno>
#include <cmath>
#include <ostream>
#include <utility>

#include "core/GridNames.h"
#include "meteointerpol.h"

namespace {
constexpr std::string_view kWindSpeed = "wind_speed";

// True when the valid values of the record are not all equal.
bool ValuesDiffer(const StationTable& t, float limit) {
  // Stations count from 1. With no valid value, or only one, nothing can differ and the result is
  // false.
  bool seen = false;
  double first = 0;
  for (int32_t s = 1; s <= t.count; ++s) {
    const double v = t.values[static_cast<size_t>(s)];
    if (interpolation::IsMissing(v, limit)) continue;
    if (!seen) {
      seen = true;
      first = v;
    } else if (v != first) {
      return true;
    }
  }
  return false;
}
}  // namespace

precicorrclass::precicorrclass(int32_t& error, std::ostream& stream,
                               meteointerpol* const* objects,
                               const std::vector<std::string>& names,
                               std::string_view controlPath, int32_t count, int32_t regions,
                               const LanduseRecord*, const MultilayerLanduseRecord*)
    : modelobject(stream, controlPath), interpolators(objects) {
  error = 0;
  try {
    objectName = "precipitation_correction";
    doIt = 1;
    regionCount = regions > 0 ? regions : 1;
    ReadSection();
    if (doIt == 0) return;
    // The catch grows with the wind: a factor below 0 at any wind speed
    // would turn the measured precipitation into its negative.
    for (const auto& [label, value] :
         {std::pair<const char*, double>{"Konstante Regen fuer ", rainConstant},
          {"Anstieg Regen fuer ", rainSlope},
          {"Konstante Schnee fuer ", snowConstant},
          {"Anstieg Schnee fuer ", snowSlope}})
      if (!(value >= 0)) ValueRangeError(label, value, "0 or above");
    zones.assign(static_cast<size_t>(regionCount) + 1, interpolation::RegressionZones{});
    precipitationIndex = Find(names, count, gridname::Precipitation);
    // Without a precipitation variable the object switches itself off and error stays 0, unless
    // the log file cannot be opened, which ends in error 61.
    if (precipitationIndex == 0) {
      doIt = 0;
      LogNoPrecipitation();
      return;
    }
    temperatureIndex = Find(names, count, gridname::Temperature);
    windIndex = Find(names, count, kWindSpeed);
    // A variable that is not found is no error: TemperatureAt and WindAt then hand out fixed
    // substitutes.
    temperatureMissing = temperatureIndex == 0 ? 1 : 0;
    windMissing = windIndex == 0 ? 1 : 0;
    meteointerpol* p = interpolators[precipitationIndex];
    method = p->Settings().method;
    if (method == 9)
      *out << "\nprecipitation is read from ready-made grids (method 9): the precipitation "
              "correction leaves it as it is.\n";
    if (method != 2 && method != 9) {
      gauges[0] = p->CorrectedStations(0);
      gauges[1] = p->CorrectedStations(1);
    }
    // Method 2 reads no gauges and method 9 leaves the count at 0. The arrays get one element more
    // than the count because slot 0 is unused.
    stationCount = method == 2 ? 1 : gauges[0] != nullptr ? gauges[0]->count : 0;
    T.assign(static_cast<size_t>(stationCount) + 1, 0.0);
    u.assign(static_cast<size_t>(stationCount) + 1, 0.0);
    if (temperatureMissing == 0)
      temperatureWork.assign(
          static_cast<size_t>(interpolators[temperatureIndex]->StationCount()) + 1, 0.0);
    if (windMissing == 0)
      windWork.assign(static_cast<size_t>(interpolators[windIndex]->StationCount()) + 1, 0.0);
  } catch (const ErrorCode& e) {
    error = e.value;
  } catch (...) {
    error = errcode::OtherException;
  }
}

int32_t precicorrclass::Find(const std::vector<std::string>& names, int32_t count,
                             std::string_view name) const {
  // Slot 0 of names is skipped, which leaves 0 free to mean "not found". Both count and the size
  // of the vector bound the search.
  for (int32_t i = 1; i <= count && static_cast<size_t>(i) < names.size(); ++i)
    if (names[static_cast<size_t>(i)] == name) return i;
  return 0;
}

void precicorrclass::LogNoPrecipitation() const {
  std::FILE* log = std::fopen("modell.log", "a");
  if (log == nullptr) {
    // errno is saved first, as the stream output may overwrite it.
    const int reason = errno;
    *out << "error opening log-file modell.log" << SystemReason(reason);
    throw ErrorCode(61);
  }
  std::fprintf(log,
               "Es erfolgt keine Niederschlagskorrektur, da [Niederschlag] in %s nicht "
               "gefunden wurde!\n\n",
               controlFileName.c_str());
  std::fclose(log);
}

void precicorrclass::ReadSection() {
  controlFile = std::fopen(controlFileName.c_str(), "r");
  if (controlFile == nullptr) {
    *out << "Fehler beim Oeffnen " << controlFileName << "\n";
    throw ErrorCode(28);
  }
  FindSection("[precipitation_correction]", true);
  ReadValue(controlFile, doIt, "do_it fuer ", line1);
  ReadValue(controlFile, thresholdTemperature, "Grenztemperatur fuer ", line1);
  ReadValue(controlFile, rainConstant, "Konstante Regen fuer ", line1);
  ReadValue(controlFile, rainSlope, "Anstieg Regen fuer ", line1);
  ReadValue(controlFile, snowConstant, "Konstante Schnee fuer ", line1);
  ReadValue(controlFile, snowSlope, "Anstieg Schnee fuer ", line1);
  const int rc = std::fclose(controlFile);
  // After fclose the handle is invalid even when closing failed, so it is cleared before the
  // result is checked.
  controlFile = nullptr;
  if (rc != 0) {
    *out << "Fehler beim schliessen " << controlFileName << "\n";
    throw ErrorCode(11);
  }
}

double precicorrclass::Factor(double temperature, double wind) const {
  // A temperature exactly at the threshold counts as snow. With a slope of 0.05, a constant of 1
  // and a wind of 4 m/s the factor is 1.2, so 10 mm become 12 mm.
  if (temperature > thresholdTemperature) return rainSlope * wind + rainConstant;
  return snowSlope * wind + snowConstant;
}

double precicorrclass::TemperatureAt(float x, float y, float z) {
  // Without a temperature all precipitation is rain.
  if (temperatureMissing != 0) return thresholdTemperature + 1;
  meteointerpol* t = interpolators[temperatureIndex];
  const double v = t->ValueAtPoint(temperatureWork.data(), x, y, z);
  return interpolation::IsMissing(v, t->Settings().missingLimit) ? thresholdTemperature + 1 : v;
}

double precicorrclass::WindAt(float x, float y, float z) {
  // At wind 0 the slope drops out and Factor returns the constant alone.
  if (windMissing != 0) return 0;
  meteointerpol* w = interpolators[windIndex];
  const double v = w->ValueAtPoint(windWork.data(), x, y, z);
  return interpolation::IsMissing(v, w->Settings().missingLimit) ? 0 : v;
}

void precicorrclass::Correct() {
  // The values are overwritten, so a second call on the same record would apply the factor twice.
  // Method 3 needs both the gauges and the regression corrected.
  if (doIt == 0 || method == 9) return;
  if (method != 2) CorrectStations();
  if (method == 2 || method == 3) RefitRegressions();
}

void precicorrclass::CorrectStations() {
  StationTable& g = *gauges[0];
  const float limit = interpolators[precipitationIndex]->Settings().missingLimit;
  for (int32_t s = 1; s <= stationCount; ++s) {
    const size_t k = static_cast<size_t>(s);
    const auto x = static_cast<float>(g.x[k]), y = static_cast<float>(g.y[k]);
    const auto z = static_cast<float>(g.altitude[k]);
    T[k] = TemperatureAt(x, y, z);
    u[k] = WindAt(x, y, z);
  }
  // Both tables use the factors found at the positions of the first one, so station s must be the
  // same gauge in both. A common factor also keeps their sum right: 3 + 2 mm at 1.2 give 3.6 + 2.4
  // = 6 mm, the same as 5 * 1.2.
  for (StationTable* table : gauges) {
    if (table == nullptr) continue;
    for (int32_t s = 1; s <= stationCount; ++s) {
      const size_t k = static_cast<size_t>(s);
      double& P = table->values[k];
      // Scaling a missing value could turn its marker into something that looks like a
      // measurement.
      if (interpolation::IsMissing(P, limit)) continue;
      P = P * Factor(T[k], u[k]);
    }
    // Equal values with different factors are equal no more.
    if (table->allValuesEqual != 0 && ValuesDiffer(*table, limit)) table->allValuesEqual = 0;
  }
}

void precicorrclass::RefitRegressions() {
  meteointerpol* p = interpolators[precipitationIndex];
  const float limit = p->Settings().missingLimit;
  // The evaluation point is the middle of the grid: a corner at 1000 with 10 columns of 100 m
  // gives 1500.
  const auto x0 = static_cast<float>(p->Xllcorner() + static_cast<float>(p->Ncols()) * p->Cellsize() * 0.5);
  const auto y0 = static_cast<float>(p->Yllcorner() + static_cast<float>(p->Nrows()) * p->Cellsize() * 0.5);
  // With x and y fixed, the factor depends on the elevation alone, which is the form RefitZones
  // takes.
  const auto factor = [&](double z) {
    const auto zf = static_cast<float>(z);
    return Factor(TemperatureAt(x0, y0, zf), WindAt(x0, y0, zf));
  };
  for (int32_t r = 1; r <= regionCount && r <= p->RegionCount(); ++r) {
    interpolation::RegressionZones& w = zones[static_cast<size_t>(r)];
    p->GetRegressionParams(r, w.h1, w.h2, w.a, w.b);
    if (!interpolation::HasRegression(w, limit)) continue;
    float c0 = 0, cx = 0, cy = 0;
    p->GetTrendPlane(r, c0, cx, cy);
    // A c0 below -limit means that the region has no trend plane.
    const bool trend = c0 >= -limit;
    // With a trend plane, a1 only marks the offsets of zones 2 and 3: the
    // zones are fitted to the values at the evaluation point, where the
    // plane stands in for a1.
    const float a1 = w.a[1];
    double t0 = 0;
    if (trend) {
      t0 = static_cast<double>(c0) + static_cast<double>(cx) * x0 + static_cast<double>(cy) * y0;
      w.a[1] = static_cast<float>(t0);
      // Shifts the zones while keeping their distance to a1: with a1 = 2, a[2] = 5 and t0 = 10,
      // a[2] becomes 13, still 3 above the first zone.
      for (int k = 2; k <= 3; ++k) w.a[k] = static_cast<float>(t0 - a1 + w.a[k]);
    }
    // maxElevation is 0 until SetMaxElevation has been called. The returned s is the scale applied
    // to the trend plane below.
    const double s = interpolation::RefitZones(w, maxElevation, factor);
    if (trend) {
      // The plane carries the lower zone's factor, the other zones their
      // fitted offsets to it at the evaluation point.
      for (int k = 2; k <= 3; ++k) w.a[k] = static_cast<float>(w.a[k] - s * t0 + a1);
      // Zone 1 gets its old marker back, since the scaled plane now carries the change. Continuing
      // the example with s = 1.2 and a fitted a[2] of 15.6, the loop stores 15.6 - 12 + 2 = 5.6,
      // and the plane's 12 plus the offset 3.6 gives 15.6 again.
      w.a[1] = a1;
      // Scaling all three coefficients by s scales the plane equally at every point, not just in
      // the middle of the grid.
      p->SetTrendPlane(r, static_cast<float>(s * c0), static_cast<float>(s * cx),
                       static_cast<float>(s * cy));
    }
    p->SetRegressionParams(r, w.a, w.b, w.h2);
  }
}

void precicorrclass::ClearMemory() {
  // Only the object's own arrays are emptied; the gauge tables belong to the precipitation object.
  // doIt and stationCount keep their values, so Correct must not be called after this.
  if (doIt > 0) {
    T.clear();
    u.clear();
    zones.clear();
    temperatureWork.clear();
    windWork.clear();
  }
  modelobject::ClearMemory();
}
