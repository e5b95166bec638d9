#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AreaTable.h"
#include "LakeExchangeRecord.h"
#include "OutputNameCheck.h"
#include "core/StatisticTypes.h"
#include "core/TimeSeriesTable.h"
#include "core/routstatistic.h"
#include "core/teilmodellklasse.h"
#include "riverflow_table.h"
#include "routingclass.h"

class StorageContentFile;

// Which subbasin drains where, filled by the description parser.
struct RoutingTopology {
  std::vector<int32_t> order;        // 1..2n: channel subbasin indexes in parse order
  std::vector<int32_t> receiving;    // 0..n: TG index a subbasin drains to
  std::vector<int32_t> description;  // 0..n: description number of a TG index
};

// Routing of the subbasin runoff through channels, reservoirs and lakes.
class abflussmodellklasse : public teilmodellklasse {
 public:
  // args.zones is the soil model's subbasin set and args.date the run's
  // start date.
  abflussmodellklasse(int32_t& error, std::ostream& out, const SubmodelArgs& args,
                      int32_t tracerCount, TracerRecord* tracerTable);

  void ClearMemory() override;
  // The amounts [m3/s] the internal abstractions of the last step left for
  // their inflows: an inflow listed before its abstracting description
  // takes them at the next step.
  void NameCarriedState(CarriedState& state) override;
  void TimeStep(int64_t hour, int64_t day, int64_t month, int64_t year) override;
  // Writes each radioactive tracer's decay factors per step and per
  // sub-interval into its record and opens its concentration statistic; a
  // run hands no tracers, so nothing is made then.
  void InitTracers(int32_t& error, int32_t count, TracerRecord* table,
                   StatisticRecord* statisticRecords, int32_t capacity) override;
  void FreeTracers() override;

  // Overlapping occurrences of keyword in text.
  virtual int32_t CountKeyword(const std::string& text, const std::string& keyword) const;
  // Keeps the soil model's runoff; none while the module is on is 43. A
  // soil interval other than the routing's is 63: the runoff is per soil
  // step.
  virtual void SetRunoffMatrix(FloatMatrix runoff, int32_t soilInterval = 0);
  virtual void InitRouting();
  // Keeps the table of another sub-model (one record per subbasin index)
  // and hands it to every description with its number; each step then
  // refreshes the records. Null: no table, as in a run.
  virtual void SetRiverflowTable(riverflow_table* table);
  // Keeps the storage-file name whatever the switch; reads the stored state
  // for the control values that ask for it (all but 0, 2 and 4): 61 when
  // the file cannot be opened, 71 when its section is missing or differs.
  virtual void ReadStorageFile(const std::string* name, int32_t readControl);
  // The run's storage content file, which takes the section at the release;
  // without one nothing is written.
  virtual void SetStorageContentFile(StorageContentFile* file) { storageFile = file; }
  // The "[routing_model]" section into the storage content file.
  virtual void WriteStorageFile();
  virtual void FlushStatistics();
  virtual void ReadLakeModel(const std::string& section);
  virtual const RoutingTopology* GetTopology() const { return IsOn() ? &topology : nullptr; }
  virtual const AreaTable* GetAreaTable() const { return IsOn() ? &areaTable : nullptr; }
  virtual void SetDischargeUnit(int32_t unit) {
    if (IsOn()) dischargeUnit = unit;
  }
  // Keeps the lake-exchange record of another sub-model (one entry per
  // subbasin index) and hands it to every description; each step then
  // exchanges through it before and after the routing. Null: none.
  virtual void SetLakeRecord(LakeExchangeRecord* record);
  // By subbasin index 0..n; null when the module is off.
  virtual float* GetLakeInflowArray() { return IsOn() ? lakeInflow.data() : nullptr; }
  virtual float* GetLakeOutflowArray() { return IsOn() ? lakeOutflow.data() : nullptr; }

  const std::string& StorageFileName() const { return storageFileName; }
  int32_t Descriptions() const { return static_cast<int32_t>(descriptions.size()) - 1; }
  routingclass& Description(int32_t k) { return *descriptions[static_cast<size_t>(k)]; }
  const float* Flow() const { return flow.data(); }
  int32_t InflowCount() const { return totalZL; }
  int32_t WarmUpRuns() const { return warmUpRuns; }
  const FitSumTable& LinearSums() const { return linearSums; }
  const FitSumTable& LogarithmicSums() const { return logarithmicSums; }
  bool ObservedOpen() const { return observed != nullptr; }
  const float* WindowRow(int32_t j) const {
    return window.empty() ? nullptr : window[static_cast<size_t>(j)];
  }

 private:
  void ReadHead();
  // Reads the description list up to the line that ends it, counts and
  // prints its elements.
  void ReadList();
  void ParseDescriptions();
  // lineStarts: where each of the description's lines begins in text.
  void ParseDescription(int32_t k, const std::string& text, const std::vector<size_t>& lineStarts);
  void CheckTopology();
  void CreateStatistic(const SubmodelArgs& args);
  void OpenObserved();
  void ShiftWindow();
  // Fills row with the observations of the moment the window expects next:
  // the row of that date, -9999 when the table has none, the last row again
  // once the table has ended.
  void TakeObservedRow(float* row, bool inStep);
  // The date of the table's current row, which has to be later than the
  // one before it.
  void TakeObservedDate();
  // The record's flows of the step, less what the lakes released.
  void LakeExchangePrologue();
  // The lakes' flows of the TG subbasins into the lake inflow of every
  // subbasin downstream.
  void LakeExchangeEpilogue();

  std::string statFileName;
  int32_t statcode = 0;
  std::string observedFileName;
  // the names of the statistic, the input tables and the outputs so far
  OutputNameCheck fileNames;
  float qmin = 0, qmax = 0, wqIntervals = 0;
  int32_t S = 1;
  int32_t observedReplacement = 0;
  std::vector<int32_t> observedColumn;  // 0..n
  int32_t rSquareOffset = 0;
  int32_t dischargeUnit = 0;
  int32_t lakeSwitch = 0;
  int32_t readgrids = 0;
  StepDate start;
  AreaTable areaTable;
  RoutingTopology topology;
  std::vector<ZoneRecord> accumulators;  // 0..n
  std::vector<std::string> listLines;    // the description lines, without newline
  std::vector<std::vector<int32_t>> carried;  // 1..N: subbasin indexes of the channels
  std::vector<bool> inflowSeen;               // 1..Z
  int32_t totalZL = 0;
  std::vector<std::unique_ptr<routingclass>> descriptions;  // 1..N
  std::unique_ptr<routstatistic> statistic;
  int32_t statisticIndex = 0;

  // observed discharge
  std::unique_ptr<TimeSeriesTable> observed;
  std::vector<std::vector<float>> windowRows;  // storage of the 21 rows
  std::vector<float*> window;                  // 0..20, shifted by handle
  int32_t endCounter = 10;
  int32_t observedYear = 0, observedMonth = 0, observedDay = 0, observedHour = 0;
  int64_t observedMoment = 0;  // minutes, of the observed date
  int64_t expectedMoment = 0;  // minutes, of the row the window takes next
  int32_t stepCounter = 0;
  bool windowAtStart = true;
  FitSumTable linearSums, logarithmicSums;

  // flows
  FloatMatrix runoffMatrix = nullptr;
  std::vector<float> flow;                      // 0..n+Z
  std::vector<std::vector<float>> subRows;      // 1..S of 0..n+Z
  std::vector<float*> subIntervals;             // 0..S
  std::vector<float*> delayLines;               // 0..n+Z
  std::vector<float> lakeInflow, lakeOutflow;   // 0..n
  std::vector<float> lakeExchange;              // 0..n, stays 0
  riverflow_table* riverflow = nullptr;
  LakeExchangeRecord* lakeRecord = nullptr;
  int32_t warmUpRuns = 0;
  std::string storageFileName;
  StorageContentFile* storageFile = nullptr;
};
