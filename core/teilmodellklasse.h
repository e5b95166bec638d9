#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SolarGeometry.h"
#include "SubmodelArgs.h"
#include "TracerRecord.h"
#include "modelobject.h"

#include "zonalstatistic.h"

// A sub-model's state for one tracer.
struct TracerModuleRecord {
  std::vector<ZoneRecord> zones;  // [0..zone count] accumulators
  std::unique_ptr<zonalstatistic> statistic;
  std::string statisticFileName;
  std::string gridFileName;
  int32_t storageIndex = 0;  // grid-store entries of the two grids
  int32_t fluxIndex = 0;
  FloatMatrix storage = nullptr;
  FloatMatrix input = nullptr;  // set by the derived class
  FloatMatrix flux = nullptr;
  double decayFactor = 0;  // per step of this module
};

// Base of the six sub-models: keeps the argument bundle, reads the module
// switch and interval that open every sub-model section, and provides the
// base time step, solar geometry and the per-tracer set-up.
class teilmodellklasse : public modelobject {
 public:
  // Never throws: a failure is handed back through error (103 for any
  // exception that is not an ErrorCode). A derived constructor returns at
  // once when error is not 0.
  teilmodellklasse(int32_t& error, std::ostream& out, const SubmodelArgs& args);

  virtual int32_t GetModuleSwitch() const { return moduleSwitch; }
  // whole minutes, truncated
  // A switched-off module's interval is read but not checked: one beyond
  // the int range (or not a number) gives 0, which no caller takes for an
  // interval.
  virtual int32_t GetTimeInterval() const {
    return interval > -2e9f && interval < 2e9f ? static_cast<int32_t>(interval) : 0;
  }
  virtual void ReportFPE(int32_t i1, int32_t i2, int32_t i3, int32_t i4, double a1, double a2,
                         double a3, double a4, double a5);

  // Solar geometry at the object's site (degrees, hours, radians as named).
  virtual double SolarDeclination(int day, int month) const;
  virtual double EquationOfTime(int day, int month) const;
  virtual double SunElevation(int day, int month, double lat, double lon, double hour) const;
  virtual void SunPosition(int day, int month, double& azimuth, double& elevation, double lat,
                           double lon, double hour);
  virtual double CosIncidence(double a1, double z1, double a2, double z2) const;
  virtual void SunriseSunset(int day, int month, double& rise, double& set, double lat,
                             double lon) const;
  // Day and night fractions of the current step into the object's fields.
  virtual void DaylightFraction();

  virtual void InitTracers(int32_t& error, int32_t count, TracerRecord* table,
                           StatisticRecord* statisticRecords, int32_t capacity);
  virtual void FreeTracers();
  virtual double Multiply(double a, double b) const { return a * b; }
  virtual double MixConcentration(double c1, double c2, double w1, double w2) const;
  virtual double ConcentrateByLoss(double c, double v, double loss) const;

  // Records the date of the step and prints the progress line; nothing when
  // the module is off.
  virtual void TimeStep(int64_t hour, int64_t day, int64_t month, int64_t year);

  bool IsOn() const { return moduleSwitch != 0; }

 protected:
  // Tracer t's concentration statistic over rec.zones, named from the
  // tracer's path and name, the section and its statistic extension, with
  // its header written; a failing statistic throws its code.
  void OpenTracerStatistic(TracerModuleRecord& rec, int32_t t, const TracerRecord& tracer,
                           StatisticRecord* statisticRecords, int32_t capacity);
  // The progress line of the current step for a module, at the steps the
  // info interval asks for.
  void ProgressLine(std::string_view module);
  // Closes the control file after the derived constructor's own values.
  void CloseSection();
  // For a derived constructor: runs its set-up when the base succeeded and
  // the module is on; a failure is handed back through error (103 for an
  // exception that is no ErrorCode).
  template <typename F>
  void SetUpIfOn(int32_t& error, F&& setUp) {
    if (error != 0 || !IsOn()) return;
    try {
      setUp();
    } catch (const ErrorCode& e) {
      error = e.value;
    } catch (...) {
      error = errcode::OtherException;
    }
  }
  // Opening of a "[lake_model]" read: without a "lake_codes" grid prints the
  // warning and answers false; otherwise opens the control file, finds the
  // section and reads the lake switch.
  bool ReadLakeSwitch(std::string_view section, int32_t& lakeSwitch);
  // Store index of "ponding_storage", else of "ponding_storage_top"; neither:
  // the error block and 28.
  int32_t LinkPondingGrid();
  // Closes the control file after the lake lines; 11 when that fails.
  void CloseLakeSection(std::string_view section);

  StatisticRecord* registry = nullptr;
  int32_t registryCapacity = 0;
  int32_t tracerCount = 0;
  TracerRecord* tracerTable = nullptr;
  std::vector<TracerModuleRecord> tracers;  // [1..tracerCount]
  int32_t moduleSwitch = 0;
  int32_t storageReadControl = 0;
  int32_t reportFlag = 0;
  float interval = 0;  // minutes
  float stepsPerDay = 0;
  double sunAzimuth = 0, sunElevation = 0, sunZenith = 0;  // radians
  SolarGeometry solar;
  DaylightResult daylight;
  double pi = SolarGeometry::kPi;
  FloatMatrix zoneGrid = nullptr;
  float timeShift = 0;  // hours
  int32_t outputListCount = 0;
  const int32_t* outputList = nullptr;  // [0..count], element 0 the count
  const LanduseRecord* landuseTable = nullptr;
  const SoilRecord* soilTable = nullptr;
  const MultilayerLanduseRecord* multilayerTable = nullptr;

 private:
  void ReadModuleHeader(const SubmodelArgs& args);
};
