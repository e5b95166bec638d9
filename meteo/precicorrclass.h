#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "RegressionKernels.h"
#include "core/modelobject.h"

class meteointerpol;
struct LanduseRecord;
struct MultilayerLanduseRecord;
struct StationTable;

// Correction of gauge undercatch: the measured precipitation is multiplied
// by a factor that grows linearly with the wind speed, one pair of
// coefficients for rain and one for snow; temperature and wind at a gauge
// come from their own interpolation objects. With the altitude regression
// the regression of every region is re-fitted to the corrected values.
class precicorrclass : public modelobject {
 public:
  // Never throws: a failure is handed back through error (103 for an
  // exception that is not an ErrorCode). interpolators and names are
  // [1..count].
  precicorrclass(int32_t& error, std::ostream& out, meteointerpol* const* interpolators,
                 const std::vector<std::string>& names, std::string_view controlFileName,
                 int32_t count, int32_t regionCount, const LanduseRecord* landuse,
                 const MultilayerLanduseRecord* multilayer);
  // Corrects the current record of the precipitation object, once per step
  // before it interpolates.
  virtual void Correct();
  virtual void SetMaxElevation(float elevation) { maxElevation = elevation; }
  void ClearMemory() override;

  int32_t DoIt() const { return doIt; }
  float MaxElevation() const { return maxElevation; }
  // Rain or snow factor at a temperature and wind speed.
  double Factor(double temperature, double wind) const;

 private:
  void ReadSection();
  void LogNoPrecipitation() const;
  // Position of name among the variables, 0 when it is not there.
  int32_t Find(const std::vector<std::string>& names, int32_t count, std::string_view name) const;
  void CorrectStations();
  void RefitRegressions();
  // Temperature and wind at a point as the factor takes them: above the
  // threshold and 0 where there is no value.
  double TemperatureAt(float x, float y, float z);
  double WindAt(float x, float y, float z);

  int32_t doIt = 1;
  meteointerpol* const* interpolators = nullptr;  // [1..count]
  double thresholdTemperature = 0;  // degC; above: rain
  double rainConstant = 0, rainSlope = 0;  // factor = slope * wind (m/s) + constant
  double snowConstant = 0, snowSlope = 0;
  int32_t precipitationIndex = 0, temperatureIndex = 0, windIndex = 0;
  int32_t temperatureMissing = 1, windMissing = 1;
  int32_t method = 0;
  int32_t stationCount = 0;
  // The gauges of the precipitation object (both files for methods 6 and
  // 8, whose values add up to the gauge value), corrected in place.
  StationTable* gauges[2] = {};
  std::vector<double> T, u;  // [0..n] at the gauges in the step
  int32_t regionCount = 1;
  std::vector<interpolation::RegressionZones> zones;  // [1..regions], working copies
  // Work arrays of ValueAtPoint, sized for the object evaluated.
  std::vector<double> temperatureWork, windWork;
  float maxElevation = 0;  // m
};
