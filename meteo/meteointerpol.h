#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "GridList.h"
#include "InterpolationSettings.h"
#include "RegressionFile.h"
#include "StationFile.h"
#include "core/RegionSet.h"
#include "core/SubmodelArgs.h"
#include "core/modelobject.h"
#include "core/zonalstatistic.h"

// One meteorological variable: reads its section, its station, regression
// or grid-list records, and registers its result grid in the grid store at
// the index the application hands over. The time loop asks it for the date
// of its current record, lets it interpolate and advances it after every
// step.
class meteointerpol : public modelobject {
 public:
  // args: the application's common bundle (registry, geometry, zones, row
  // extents, output list, grid store, end date in args.date); regions null
  // without regression regions. A failure is stored in error and thrown.
  meteointerpol(int32_t& error, std::ostream& out, const SubmodelArgs& args,
                std::string_view variable, int32_t storeIndex, const RegionSet* regions,
                const StepDate& start);
  ~meteointerpol() override;

  virtual void SetReportFlag(int32_t flag) { reportFlag = flag; }
  virtual void SetHourShift(float hours) { hourShift = hours; }
  // Date of the current record.
  virtual void GetDate(int64_t& hour, int64_t& day, int64_t& month, int64_t& year) const;
  virtual void Interpolate(int64_t hour, int64_t day, int64_t month, int64_t year);
  // Advances every input to its next record.
  virtual void NextStep();
  // True once the end date or the end of the input is reached.
  virtual bool IsEndOfData() const { return endOfData != 0; }
  // Makes the current record the last one.
  virtual void StopAtCurrentDate();
  virtual void FlushStatistics();
  virtual void FillStationBuffer(int32_t file);
  virtual void FillRegressionBuffer(int32_t region);
  virtual void NextStationRecord(int32_t file);
  virtual void ReadGridListLine();
  virtual void NextRegressionRecord(int32_t region);
  virtual void ReadSettings();
  virtual void ReadStationHeader(int32_t file);
  virtual void FindStartDate(int32_t file);
  virtual void FindStartInGridList();
  virtual void OpenRegressionFile(int32_t region);
  virtual void OutputResultGrid();
  void ClearMemory() override;

  // ---- what the per-step interpolation and the precipitation correction read
  const InterpolationSettings& Settings() const { return settings; }
  int32_t RegionCount() const { return regionCount; }
  int32_t StoreIndex() const { return storeIndex; }
  // Station file 0 or 1 (methods 1 and 3 to 8).
  const StationTable& Stations(int32_t file) const { return stationFiles[ToIndex(file)]->table; }
  // Region 1..RegionCount() (methods 2 and 3).
  const RegressionFile& Region(int32_t region) const { return *regressionFiles[ToIndex(region)]; }
  // The grid of the current step (method 9).
  const std::string& GridListName() const { return gridList->GridName(); }
  const GridList* Grids() const { return gridList.get(); }
  const std::string& Description() const { return description; }
  FloatMatrix ResultGrid() const { return result; }

 protected:
  // For test doubles of the time loop, which build nothing.
  meteointerpol(std::ostream& stream, std::string_view controlFilePath)
      : modelobject(stream, controlFilePath) {}

 private:
  static size_t ToIndex(int32_t i) { return static_cast<size_t>(i); }
  void Construct(const SubmodelArgs& args, std::string_view variable, const RegionSet* regions);
  bool UsesStationFiles() const;
  bool UsesRegression() const { return settings.method == 2 || settings.method == 3; }
  void BuildDescription();
  void CheckSameStations();
  void CheckStationDates();
  void AdvanceRegions();
  // A float value of the section; NaN is refused with the label.
  void ReadNumber(float& value, std::string_view label);
  void ReadStationFileLine(int32_t file);
  void ReadScenario();
  void FreeGrids();

  InterpolationSettings settings;
  int32_t storeIndex = 0;
  int32_t reportFlag = 0;
  int16_t endOfData = 0;
  int32_t regionCount = 1;
  StatisticRecord* registry = nullptr;
  int32_t registryCapacity = 0;
  int32_t outputListCount = 0;
  const int32_t* outputList = nullptr;
  FloatMatrix coordX = nullptr;
  FloatMatrix coordY = nullptr;
  FloatMatrix elevation = nullptr;
  FloatMatrix zoneGrid = nullptr;
  std::array<FloatMatrix, 4> regionGrids{};  // [1..3]
  std::array<FloatMatrix, 4> weightGrids{};  // [1..3]
  std::array<int32_t, 4> regionGridIndex{};
  std::array<int32_t, 4> weightGridIndex{};
  int32_t rotatedXIndex = -1;
  int32_t rotatedYIndex = -1;

  FloatMatrix result = nullptr;
  FloatMatrix scalingGrid = nullptr;
  int32_t scalingIndex = 0;
  int64_t scenarioMonth = 0;

  std::array<std::unique_ptr<StationFile>, 2> stationFiles;
  std::vector<std::unique_ptr<RegressionFile>> regressionFiles;  // [1..regions]
  std::unique_ptr<GridList> gridList;

  std::vector<ZoneRecord> zoneAccumulators;
  std::unique_ptr<zonalstatistic> statistic;
  std::string description;
};
