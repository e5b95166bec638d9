#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "BilinearCells.h"
#include "GridList.h"
#include "IdwWeights.h"
#include "InterpolationKernels.h"
#include "InterpolationSettings.h"
#include "RegressionFile.h"
#include "RegressionKernels.h"
#include "StationFile.h"
#include "TSplines.h"
#include "core/GridMemory.h"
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
  // From the call on, Interpolate leaves the step's zone statistic to
  // SumDueStatistic and EndDueStatistic: a caller with several variables
  // sums their statistics side by side. Each sum is the same chain in cell
  // order wherever it runs.
  void DeferStatistic() { statisticDeferred = true; }
  // From the call on, Interpolate takes the result grid's output sums and
  // extremes in its own pass over the rows, and OutputResultGrid writes the
  // files due: a caller that asks for both at every step saves a pass.
  void OutputWithRows() { outputWithRows = true; }
  // The zone sums of the statistic Interpolate left, if any; touches only
  // this object, so objects may run at once.
  void SumDueStatistic();
  // SumDueStatistic of n variables at once: those whose statistics are on
  // the same cells (the same zone grid, weights and zones) go through the
  // cells together, each sum still its own chain in cell order.
  static void SumDueStatistics(meteointerpol* const* variables, int32_t n);
  // Then the statistic's row of the step (it may write a message: one
  // object after the other, in order).
  void EndDueStatistic();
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
  // ---- station geometry, set up once by the constructor
  virtual void AverageStationDistances(int32_t file);
  virtual void BuildSplineMesh(int32_t file);
  virtual void ChooseLookupStations(int32_t fileCount);
  virtual void FindMeshOrientation();
  virtual void RotateCellCoordinates();
  virtual void SetupAnisotropy();
  // The first station of the first file strictly inside the window around
  // (px, py) in rotated coordinates; 0 when none.
  virtual int32_t FindStationInWindow(double px, double py, double dx1, double dx2, double dy1,
                                      double dy2) const;
  virtual int32_t AnyFlagSet(const int32_t* flags, int32_t n) const;
  // ---- the values of one position
  virtual float ScenarioValue(double x, double y, int32_t row, int32_t col) const;
  virtual float IdwValue(double x, double y, int32_t file, double* work) const;
  virtual float IdwValueAnisotropic(double x, double y, int32_t file, double* work) const;
  virtual float ThiessenValue(double x, double y, int32_t file, double* work) const;
  // Altitude regression of cell (row, col) at (x, y, z), blended over the
  // region layers; -L - 1 without a value.
  virtual float RegressionValue(double x, double y, double z, int32_t row, int32_t col) const;
  virtual float BilinearValue(double x, double y, int32_t file, int32_t row, int32_t col,
                              double* work) const;
  virtual void OutputResultGrid();
  void ClearMemory() override;
  // Drops the inverse-distance weights kept from step to step: after the
  // last step their pages serve the blocks of the end of the run.
  void ReleaseStepWeights();
  // The variable at a point (precipitation correction); work holds at least
  // n + 1 values, n the stations of the first file.
  float ValueAtPoint(double* work, float x, float y, float z);
  // Zone limits, intercepts and gradients (elements 0..3) of region k, for
  // the precipitation correction's re-fit; all -L - 1 for a method without
  // regression.
  void GetRegressionParams(int32_t k, float& h1, float& h2, float* a, float* b) const;
  void SetRegressionParams(int32_t k, const float* a, const float* b, float h2);
  // The trend plane c0 + cx * x + cy * y of region k, off when c0 < -L;
  // all -L - 1 for a method without regression.
  void GetTrendPlane(int32_t k, float& c0, float& cx, float& cy) const;
  void SetTrendPlane(int32_t k, float c0, float cx, float cy);
  // One row of the per-step loop.
  void InterpolateRows(int32_t row);

  // ---- what the per-step interpolation and the precipitation correction read
  const InterpolationSettings& Settings() const { return settings; }
  int32_t RegionCount() const { return regionCount; }
  int32_t StoreIndex() const { return storeIndex; }
  // Station file 0 or 1 (methods 1 and 3 to 8).
  const StationTable& Stations(int32_t file) const { return stationFiles[ToIndex(file)]->table; }
  // The same for the precipitation correction, which changes the values of
  // the current record in place; null for a file the method does not read.
  StationTable* CorrectedStations(int32_t file) {
    return stationFiles[ToIndex(file)] ? &stationFiles[ToIndex(file)]->table : nullptr;
  }
  // Stations of the first file, 0 without station files.
  int32_t StationCount() const { return stationFiles[0] ? stationFiles[0]->table.count : 0; }
  // Region 1..RegionCount() (methods 2 and 3).
  const RegressionFile& Region(int32_t region) const { return *regressionFiles[ToIndex(region)]; }
  // The grid of the current step (method 9).
  const std::string& GridListName() const { return gridList->GridName(); }
  const GridList* Grids() const { return gridList.get(); }
  const std::string& Description() const { return description; }
  FloatMatrix ResultGrid() const { return result; }
  // The coordinate grids the methods read: rotated ones when b/a < 1.
  FloatMatrix CellX() const { return cellX; }
  FloatMatrix CellY() const { return cellY; }
  int32_t RotatedXIndex() const { return rotatedXIndex; }
  int32_t RotatedYIndex() const { return rotatedYIndex; }
  // Station coordinates in the anisotropy frame (the plain ones when b/a is 1).
  const std::vector<double>& RotatedX(int32_t file) const { return rotated[ToIndex(file)].x; }
  const std::vector<double>& RotatedY(int32_t file) const { return rotated[ToIndex(file)].y; }
  double HorizontalSpacing() const { return horizontalSpacing; }
  double VerticalSpacing() const { return verticalSpacing; }
  // Look-up stations of a cell (methods 5 and 6).
  interpolation::Corners CornersOf(int32_t file, int32_t row, int32_t col) const {
    return lookup[ToIndex(file)][CellIndex(row, col)];
  }
  int32_t MeshRows() const { return meshRows; }
  int32_t MeshColumns() const { return meshColumns; }
  FloatMatrix MeshStations() const { return meshStations; }
  const TSplines* Splines() const { return splines.get(); }
  // The spline pass of methods 7 and 8 writes here; the rows combine it.
  FloatMatrix SplineGrid() const { return methodGrid; }
  FloatMatrix GradientGrid() const { return gradientGrid; }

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
  // The cells' view of region k's current parameters.
  void PrepareRegression(int32_t k);
  // A float value of the section; NaN is refused with the label.
  void ReadNumber(float& value, std::string_view label);
  void ReadStationFileLine(int32_t file);
  void ReadScenario();
  // Refuses the section's numbers outside the range its methods can use.
  void CheckRanges() const;
  void FreeGrids();
  void FreeMeshData();
  size_t CellIndex(int32_t row, int32_t col) const {
    return static_cast<size_t>(row) * static_cast<size_t>(ncols + 1) + static_cast<size_t>(col);
  }
  bool Anisotropic() const { return settings.anisotropyRatio < 1; }
  void SetUpStationGeometry();
  void RefuseStationFileWithoutStations(int32_t file);
  // Altitude-dependent methods need an elevation in every cell of the domain.
  void RefuseCellsWithoutElevation() const;
  // The stations of file as the kernels read them, in the anisotropy frame
  // or as given.
  interpolation::StationView View(int32_t file, bool rotatedFrame) const;
  interpolation::Limits LimitValues() const;
  void CheckCallDate(int64_t hour, int64_t day, int64_t month, int64_t year) const;
  void PrintProgress(int64_t hour, int64_t day, int64_t month, int64_t year);
  void UpdateScenario();
  void UpdateScenarioDayValues();
  void ReadMethodGrid();
  // Mesh values of station file f (a missing value as the spline's marker),
  // then both spline passes into grid.
  void SplinePass(int32_t file, FloatMatrix grid);
  void FeedStatistic();
  void SumStatistic();
  void EndStatistic();
  // Fixes the statistic on its cells, those of the first of the n others
  // that has them on the same grids and zones, or else its own.
  void FixStatisticCells(const meteointerpol* const* others, int32_t n);
  bool SameStatisticCells(const meteointerpol& other) const;
  // The station file (0 or 1) of which no station has a value at the step
  // that the method could give a cell; -1 when the step has its values.
  int32_t StationFileWithoutValue() const;
  void WarnStepWithoutValue() const;
  // A step without values at the run's first step, or right after a step
  // that kept the grid before it: 49.
  [[noreturn]] void RefuseStepWithoutValue(int32_t file) const;
  // Scaling, limits and scenario of a valid value.
  float PostProcess(float v, double x, double y, int32_t row, int32_t col) const;
  void ReportNoStation(const char* text, double x, double y) const;
  // Method 1 with the 1/d^2 rule for the domain cells of row i into
  // values[column].
  void InverseDistanceOfRow(int32_t i, const interpolation::StationView& stations,
                            const interpolation::IdwRule& rule, bool anisotropic,
                            float* values) const;
  // What every row of the step reads, taken once before the row loop; also
  // readies the kept inverse-distance weights for the step.
  void PrepareStep();
  // The station "below", "above", "left of" or "right of" station s.
  int32_t Neighbour(int32_t s, int32_t direction) const;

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
  FloatMatrix rotatedXGrid = nullptr;
  FloatMatrix rotatedYGrid = nullptr;
  FloatMatrix cellX = nullptr;  // the coordinate grids in use
  FloatMatrix cellY = nullptr;

  struct RotatedStations {
    std::vector<double> x, y;  // [0..n]
  };
  std::array<RotatedStations, 2> rotated;
  double horizontalSpacing = -9999;
  double verticalSpacing = -9999;
  double windowFactor = 0.25;
  std::array<GridVector<interpolation::Corners>, 2> lookup;  // per cell
  std::unique_ptr<BilinearCells> bilinearCells;  // method 5, from lookup[0]
  int32_t meshRows = 0;
  int32_t meshColumns = 0;
  FloatMatrix meshStations = nullptr;
  FloatMatrix meshValues = nullptr;
  FloatMatrix meshSecondDerivatives = nullptr;
  FloatMatrix meshX = nullptr;
  FloatMatrix meshY = nullptr;
  FloatMatrix gradientGrid = nullptr;  // method 8
  std::unique_ptr<TSplines> splines;   // methods 7 and 8
  FloatMatrix methodGrid = nullptr;    // methods 7 to 9: the method's grid of the step
  mutable std::mutex reportLock;

  // The settings and station views of the current step, the same for every row.
  struct StepInputs {
    interpolation::Limits limits;
    interpolation::IdwRule rule;
    bool anisotropic = false;
    bool report = false;
    interpolation::StationView plains[2];
    interpolation::StationView frames[2];
    // All valid values equal (or none valid): the cells take that value.
    bool allEqual = false;
    bool equalValid = false;
    float equalValue = 0;
    // Inverse distance of a whole row before the cells: from the kept
    // weights, or with the 1/d^2 rule computed for the row.
    bool keptWeights = false;
    bool buildWeights = false;
    bool rowIdw = false;
    // The cells of the kept weights from the pass of another variable.
    bool fromPass = false;
    // Method 5 from the kept bilinear shares of its cells.
    bool bilinear = false;
  };
  StepInputs step;
  bool gridComputed = false;  // a step has filled the result grid
  bool keptStep = false;      // the step before kept the grid of the one before it
  StepDate keptDate;          // the date of that step
  bool statisticDeferred = false;          // DeferStatistic
  bool outputWithRows = false;             // OutputWithRows
  bool outputBegun = false;                // this step's output sums are taken
  bool statisticDue = false;               // the step's statistic waits for its sums and row
  std::shared_ptr<IdwWeights> idwWeights;  // methods 1 and 3
  std::shared_ptr<IdwWeights::Sharer> idwSharer;  // this variable in idwWeights' passes
  IdwWeights::Pass idwPass;  // the others weighed in this step's pass
  bool idwWeightsTooLarge = false;
  // The statistic's cells, from the zone grid; shared with the variables
  // on the same cells.
  std::shared_ptr<const ZoneCells> statisticCells;

  FloatMatrix result = nullptr;
  FloatMatrix scalingGrid = nullptr;
  int32_t scalingIndex = 0;
  int64_t scenarioMonth = 0;

  std::array<std::unique_ptr<StationFile>, 2> stationFiles;
  std::vector<std::unique_ptr<RegressionFile>> regressionFiles;  // [1..regions]
  std::vector<interpolation::Regression> regressions;             // [1..regions]
  interpolation::RegionLayers layers;
  std::array<std::vector<uint8_t>, 4> regionIndices;  // [1..3] per cell, for layers
  std::unique_ptr<GridList> gridList;

  std::vector<ZoneRecord> zoneAccumulators;
  std::unique_ptr<zonalstatistic> statistic;
  std::string description;
};
