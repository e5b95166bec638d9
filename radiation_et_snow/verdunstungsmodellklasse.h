#pragma once
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "EvapotranspirationSettings.h"
#include "core/GridMemory.h"
#include "core/Lanes.h"
#include "core/ParallelRows.h"
#include "core/teilmodellklasse.h"
#include "core/zonalstatistic.h"

// Potential evapotranspiration, snow evaporation and real
// evapotranspiration, in three phases of a step.
//
// The construction reads "[evapotranspiration]" with its checks, links the
// meteorological and vegetation grids its method needs, and registers the
// per-layer grids (layer 0 the cell totals, layers 1..L the land-use
// layers), the single grids and their zone statistics.
class verdunstungsmodellklasse : public teilmodellklasse {
 public:
  // The output grids of each land-use layer, in the order of registration.
  enum LayerGrid { kPotTranspiration, kRealTranspiration, kInterceptionEvap, kLayerGrids };
  // The single grids, in the order of registration.
  enum SingleGrid {
    kPotentialEvaporation, kRealEvaporation, kSnowEvaporation, kCorrectedRadiation, kSSDTemp,
    kSingleGrids
  };
  // The linked vegetation grids of a layer, in the order they are looked up.
  enum LayerParameter {
    kLanduse, kLeafAreaIndex, kRootDepth, kCover, kCanopyResistance, kIntercepResistance,
    kRoughness, kLayerParameters
  };

  // One zone statistic with its accumulators and what it was made with.
  struct Statistic {
    std::string fileName;
    std::string title;
    int32_t decimals = 5;
    std::vector<ZoneRecord> zones;
    std::unique_ptr<zonalstatistic> statistic;
  };

  // ---- set-up, hand-overs, state and release (verdunstungsmodellklasse.cpp) --
  verdunstungsmodellklasse(int32_t& error, std::ostream& out, const SubmodelArgs& args);
  ~verdunstungsmodellklasse() override;
  // Finishes the statistics and frees the grids with their store entries
  // when the switch is above 0; then the base release.
  void ClearMemory() override;
  // The sunshine memory of the zones (the night steps below 720 minutes
  // take the mean of the day before).
  void NameCarriedState(CarriedState& state) override;
  virtual void FlushStatistics();
  virtual void LinkSoilStorage();
  virtual void SetSnowStorageGrid(FloatMatrix snow);
  virtual void SetRadiationCorrection(FloatMatrix factor);
  // ---- the potential step (verdunstungsmodellklasse_potential.cpp) -----------
  virtual void PotentialEvapotranspiration(int64_t hour, int64_t day, int64_t month,
                                           int64_t year);
  // The loop body of the potential step for one grid row.
  void PotentialEvapotranspirationRows(int32_t row);
  // ---- snow evaporation (verdunstungsmodellklasse_snowevaporation.cpp) --------
  virtual void SnowEvaporation(int64_t hour, int64_t day, int64_t month, int64_t year);
  // The loop body of the snow evaporation for one grid row.
  void SnowEvaporationRow(int32_t row);
  // ---- real evapotranspiration (verdunstungsmodellklasse_real.cpp) ------------
  virtual void RealEvapotranspiration(int64_t hour, int64_t day, int64_t month, int64_t year);
  // The frame of RealEvapotranspiration without the soil and lake limits:
  // only the sums of the real rates as they stand. Nothing in a run calls
  // it.
  virtual void RealEvapotranspirationSums(int64_t hour, int64_t day, int64_t month,
                                          int64_t year);
  // Roots of x^2 + p x + q (their count); nothing in a run calls it.
  virtual int32_t SolveQuadratic(float p, float q, float& x1, float& x2) const;
  // The loop body of the real evapotranspiration for one grid row.
  void RealEvapotranspirationRow(int32_t row);
  // ---- lakes (verdunstungsmodellklasse_lakes.cpp) -----------------------------
  // Reads the lake lines of section whatever the module switch, when a
  // "lake_codes" grid exists.
  virtual void ReadLakeModel(std::string_view section);

  // ---- read access to the set-up -------------------------------------------
  const EvapotranspirationSettings& Settings() const { return settings; }
  int32_t LayerCount() const { return layers; }
  int32_t LakeSwitch() const { return lakeSwitch; }
  int32_t LakeInitMethod() const { return lakeInitMethod; }
  float AlbedoOpenWater() const { return albedoOpenWater; }
  float Z0OpenWater() const { return z0OpenWater; }
  FloatMatrix LakeCodes() const { return lakeCodes; }
  FloatMatrix Ponding() const { return ponding; }
  // Grid-store entry of a layer's grid, of a single grid.
  int32_t LayerGridIndex(int32_t layer, LayerGrid g) const;
  int32_t SingleGridIndex(SingleGrid g) const {
    return singleIndex[static_cast<size_t>(g)];
  }
  // The statistics in the order FlushStatistics flushes them.
  std::vector<const Statistic*> FlushOrder() const;
  const std::vector<ZoneRecord>& SunshineMemory() const { return sunshineMemory; }
  // The linked inputs (null when not linked).
  struct Inputs {
    FloatMatrix dayTemperature = nullptr;
    FloatMatrix nightTemperature = nullptr;
    FloatMatrix radiation = nullptr;  // net or global
    FloatMatrix sunshine = nullptr;
    FloatMatrix vaporPressure = nullptr;
    FloatMatrix airHumidity = nullptr;
    FloatMatrix airPressure = nullptr;
    FloatMatrix elevation = nullptr;
    FloatMatrix windSpeed = nullptr;
    FloatMatrix albedo = nullptr;
    FloatMatrix multilayerLanduse = nullptr;
    FloatMatrix soilEvaporationResistance = nullptr;
    std::vector<std::array<FloatMatrix, kLayerParameters>> layer;  // [1..L]
    FloatMatrix soilStorage = nullptr;
    FloatMatrix availableSoilMoisture = nullptr;
    FloatMatrix radiationCorrection = nullptr;
    FloatMatrix snowStorage = nullptr;
  };
  const Inputs& Linked() const { return inputs; }
  // ---- read access to the last potential step --------------------------------
  int32_t SubStepCount() const { return subSteps; }
  float SubStepLength() const { return subStepHours; }  // hours
  float ClearSkyRadiation() const { return rgMax; }     // Wh/m2 per step
  float StepTransmissivity() const { return transmissivity; }
  float DayFraction() const { return daylight.dayFraction; }
  int32_t NightFlag() const { return nightFlag; }
  float Amplitude() const { return currentAmplitude; }

 private:
  // ---- set-up (verdunstungsmodellklasse.cpp) ----------------------------------
  void Construct();
  void ReadSection();
  void ReadMonthlyFactors(std::array<float, 14>& values, std::string_view parameter,
                          std::string_view method);
  // One of the rows that must hold all their numbers on their own line.
  void ReadNumberRow(int32_t row, std::string_view names, float* values, int32_t count);
  void CheckSection();
  void RefuseNonFiniteRows();
  void CheckShares() const;
  void DetectInputs();
  FloatMatrix Link(std::string_view name);
  // The land-use test of both later phases (HasLanduse): the layer's
  // land-use grid, none when the method links none (every domain cell then
  // has land use).
  void LinkPhaseLanduse();
  void RegisterOutputs();
  FloatMatrix NewOwnGrid(bool nodataEverywhere);
  int32_t LayerEntry();
  Statistic MakeStatistic(const EtStatisticName& name, const std::string& fileName,
                          const std::string& title, std::string_view module, int32_t decimals);
  void FreeOwned();

  // ---- the potential step (verdunstungsmodellklasse_potential.cpp) -----------
  // The step state every phase reads, made by the first phase of the first
  // step.
  void PrepareStep();
  // The cells of the statistics, fixed on the statistics every step feeds.
  void FixStatisticCells();
  // Whether the row loops of every phase go to the threads.
  bool ParallelPhase() const {
    return parallelrows::WorthATeam(static_cast<double>(nrows) * ncols);
  }
  // The grids the step changes in place and their copies; their count.
  size_t GivenInputs(FloatMatrix (&grids)[3], ZeroedGridVector<float>* (&copies)[3]);
  // Keeps row r of the given radiation and temperature values for the
  // restore.
  void KeepGivenRow(int32_t r, const FloatMatrix (&grids)[3], ZeroedGridVector<float>* const (&copies)[3],
                    size_t n);
  void RestoreGivenRow(int32_t r, const FloatMatrix (&grids)[3],
                       ZeroedGridVector<float>* const (&copies)[3], size_t n);
  void PenmanMonteithCell(int32_t row, int32_t col, float r, double s, double rns);
  void ShiftDayAndNight(int32_t row, int32_t col, float r);
  // The same for the kTopCells cells from column c on, side by side, in
  // the lanes of take.
  void ShiftDayAndNightCells(int32_t row, int32_t c, const float* r,
                             const lanes::MaskOf<lanes::Floats>& take);
  // A lake cell with water: its lowest layer is open water.
  bool OpenWater(int32_t row, int32_t col) const {
    return lakeCodes != nullptr && ponding != nullptr && lakeCodes[row][col] > 0 &&
           ponding[row][col] > 0;
  }
  // A row's Penman-Monteith cells left for the cells side by side: their
  // relative radiation, sunshine and net shortwave by column.
  struct TopLayerRow {
    bool cells = false;  // the step takes them side by side
    uint8_t* pending = nullptr;
    float* r = nullptr;
    float* s = nullptr;
    float* rns = nullptr;
  };
  // Whether the settings send a single top layer's Penman-Monteith cells
  // side by side (the step's inputs decide the rest, row by row).
  bool TopLayerSideBySide() const;
  // Whether this step's rows take their top layer's cells side by side
  // (where their extent holds kTopCells cells); each of them renews the
  // vegetation terms then.
  bool TopLayerStepSideBySide() const;
  bool KeptTermsCurrent() const;
  void NoteTermsRenewed();
  TopLayerRow BeginTopLayerRow(int32_t row);
  void PenmanMonteithTopLayerRow(int32_t row, const TopLayerRow& top);
  // The statistics of the potential phase and their grids.
  void PotentialStatistics();
  // The sunshine memory's sums of rows first..last.
  void AddSunshineMemory(int32_t first, int32_t last);
  // The potential phase's output entries, into outputGroup.
  void PotentialOutputGroup();
  // Its statistics' rows and files of the step, after its rows gave their
  // output sums.
  void OutputStep(int64_t hour, int64_t day, int64_t month, int64_t year);

  // ---- snow evaporation (verdunstungsmodellklasse_snowevaporation.cpp) --------
  // The statistic of a grid over the domain cells, in row order.
  void AddGridStatistic(zonalstatistic& statistic, FloatMatrix grid);
  // The snow evaporation's statistic of the step is added by the real
  // phase's pass over the rows, beside its own statistics (the grid is only
  // read until then); should no real phase follow, it is added alone before
  // the grid changes or the statistics are flushed or finished.
  void EndSnowStatisticAlone();
  bool snowStatisticDue = false;
  StepDate snowStatisticDate{};

  // ---- real evapotranspiration (verdunstungsmodellklasse_real.cpp) ------------
  // Whether the layer's cell has land use, by LinkPhaseLanduse's grid.
  bool HasLanduse(int32_t layer, int32_t row, int32_t col) const {
    const FloatMatrix m = phaseLanduse[static_cast<size_t>(layer)];
    return m == nullptr || m[row][col] > nodata;
  }
  // Step date and progress line of a later phase; the cell indices on the
  // first step.
  void BeginPhase(std::string_view label, int64_t hour, int64_t day, int64_t month,
                  int64_t year);
  void FindInterceptionEvaporation();
  // The frame both real phases share: the step date and the look-up, the
  // statistics begun; the statistics ended and the grids handed to the
  // output.
  void BeginRealStep(int64_t hour, int64_t day, int64_t month, int64_t year);
  void EndRealStep(int64_t hour, int64_t day, int64_t month, int64_t year);
  // The real phase's output entries, into outputGroup.
  void RealOutputGroup();

  // ---- lakes (verdunstungsmodellklasse_lakes.cpp) -----------------------------
  void FindLakeCells();

  // ---- step state --------------------------------------------------------------
  // The step state's grids are filled by row loops of their own: their
  // pages are first touched on every thread.
  // The per-cell arrays of the step state hold the cells of the row
  // extents alone, one row after the other: most of the rectangle lies
  // outside the domain. Cell (r, c) is at index extentRow[r] + c. A row's
  // worth of cells before the first extent keeps every row's base inside
  // the array, and kTopCells after the last one take the lanes of a row's
  // last group, which may reach past its extent.
  std::vector<size_t> extentRow;  // [0..nrows]
  size_t ExtentCell(int32_t r, int32_t c) const {
    return extentRow[static_cast<size_t>(r)] + static_cast<size_t>(c);
  }
  ZeroedGridVector<int32_t> cellZone;  // by ExtentCell, -1 outside the domain
  ZoneCells statisticCells;       // the cells of cellZone, for the statistics
  // The potential step's statistics and what each takes, in one pass.
  std::vector<zonalstatistic*> potentialStatistics;
  std::vector<ZoneCells::Source> potentialSources;
  int32_t subSteps = 0;
  float subStepHours = 0;
  std::array<float, 25> cosZ{};
  float transmissivity = 0;
  float currentAmplitude = 0;
  float amplitudeShift = 0;
  float rgMax = 0;         // clear-sky radiation of the step, the same for every cell
  float daysPerStep = 1;   // per-day terms scale by interval / 1440 above a day
  int32_t nightFlag = 0;
  // Row copies, each row written before it is read. These and the cells'
  // terms below are laid out as cellZone.
  ZeroedGridVector<float> givenRadiation, givenDayTemperature, givenNightTemperature;
  // The file name of the radiation correction's night temperature.
  static constexpr std::string_view kRefilledNightTemperature = "$$temperature_night$$";
  bool nightRefilled = false;  // the night temperature is that grid: no copy
  // Per cell: exp(-z / HeightScale) of the daily amplitude and the elevation it was taken for.
  ZeroedGridVector<float> heightFalloff, heightFalloffOf;
  // Per cell: the top layer's terms of its vegetation alone and the bits of
  // lai, cover, rsc and z0 they were taken for (etkernel::VegetationTermRows).
  ZeroedGridVector<uint32_t> vegetationKeys[4];
  ZeroedGridVector<double> absorbedShares, roughnessTerms, canopyResistances[2];
  // The store entries of the grids of the keys (0: none found), and their
  // counted writes when the terms were last renewed (gridinfo::countedWrites).
  std::array<int32_t, 4> vegetationEntries{};
  std::array<uint64_t, 4> termsWrites{};
  bool termsRenewed = false;
  bool termsCurrent = false;  // in this step: the kept terms are the grids'
  bool inputsChanged = false;
  std::vector<FloatMatrix> phaseLanduse;  // [1..L]
  FloatMatrix interceptionEvaporation = nullptr;  // "interception_evaporation0" once found
  // [row * (ncols + 1) + col]: 1 for a lake cell, by the soil model's class
  // (lake code above 0, not a glacier cell); empty without lakes
  std::vector<uint8_t> lakeCells;

  EvapotranspirationSettings settings;
  int32_t layers = 1;  // L
  Inputs inputs;
  // [0..L][grid]
  std::vector<std::array<FloatMatrix, kLayerGrids>> layerGrid;
  std::vector<std::array<int32_t, kLayerGrids>> layerIndex;
  std::vector<std::array<Statistic, kLayerGrids>> layerStatistic;
  std::array<FloatMatrix, kSingleGrids> singleGrid{};
  std::array<int32_t, kSingleGrids> singleIndex{};
  // potential, real and snow evaporation, corrected radiation
  std::array<Statistic, 4> singleStatistic;
  std::vector<ZoneRecord> sunshineMemory;  // [0..zones]

  int32_t lakeSwitch = 0;
  int32_t lakeInitMethod = 0;
  float albedoOpenWater = 0;
  float z0OpenWater = 0;  // m
  // open-water surface of a lake cell
  float canopyResistanceOpenWater = 0;
  float leafAreaIndexOpenWater = 0;
  float coverOpenWater = 0;
  FloatMatrix lakeCodes = nullptr;
  FloatMatrix ponding = nullptr;
};
