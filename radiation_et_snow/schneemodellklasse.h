#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "GlacierKernels.h"
#include "SnowKernels.h"
#include "core/GridMemory.h"
#include "core/teilmodellklasse.h"
#include "core/zonalstatistic.h"

// Snow accumulation and melt, snow albedo, glacier melt and the glacier
// runoff storages.
class schneemodellklasse : public teilmodellklasse {
 public:
  schneemodellklasse(int32_t& error, std::ostream& out, const SubmodelArgs& args);
  void ClearMemory() override;
  // The albedo grid as the last step left it: the snow's albedo, or the
  // land use's of that day.
  void NameCarriedState(CarriedState& state) override;
  void TimeStep(int64_t hour, int64_t day, int64_t month, int64_t year) override;
  // Melt of the share x of the step at T for the cell (mm); adds the share
  // of the precipitation to the pack and sets the cell's snow and rain rate.
  virtual float CellMelt(int32_t row, int32_t col, float& snowFraction, float t, float x);
  virtual void FlushStatistics();
  virtual void SetRadiationCorrection(FloatMatrix factor);
  // "snowstorage_solid" when the module is on, else none.
  virtual FloatMatrix GetSnowStorageGrid() const;
  // Keeps the soil model's runoff matrix with its subbasin set; in glacier
  // mode every glacier zone's code must be a subbasin code (59).
  virtual void SetRunoffMatrix(FloatMatrix runoff, const ZoneSet& subbasins);
  virtual float SeasonalMeltFactor(int64_t day, int64_t month) const;
  virtual float SeasonalIceRadiationFactor(int64_t day, int64_t month) const;
  virtual float SeasonalSnowRadiationFactor(int64_t day, int64_t month) const;
  virtual float SaturationVaporPressure(float t) const;
  // Reads the lake switch whatever the module switch, when a "lake_codes"
  // grid exists.
  virtual void ReadLakeModel(std::string_view section);

  // The snow-free albedo of the step's day for the land uses that have one
  // for every cell.
  void LookUpDayAlbedo(int64_t day, int64_t month, int64_t year);
  // The cell update of one row (the body of the parallel loop; writes only
  // that row's cells).
  void TimeStepRows(int32_t row, int64_t day, int64_t month, int64_t year);

  int32_t LakeSwitch() const { return lakeSwitch; }
  const snowkernel::Settings& Parameters() const { return parameters; }
  float MeltFactorOfTheDay() const { return meltFactor; }
  // The day and night shares of the current step.
  const DaylightResult& DaylightOfTheStep() const { return daylight; }
  bool GlacierMode() const { return iceFirn != nullptr; }
  const glacierkernel::Settings& GlacierParameters() const { return glacier; }
  // Zone index 1..zone count: 1 for a zone with glacier cells.
  const std::vector<int32_t>& GlacierZones() const { return glacierZone; }
  // The outflows of a zone's ice, firn and snow storages (mm per step).
  struct GlacierStorages {
    float ice = 0, firn = 0, snow = 0;
  };
  GlacierStorages StoragesOf(int32_t zone) const;
  // The grid output of the solid storage, left out of TimeStep: it comes
  // after the step's snow evaporation has taken from the pack, so that the
  // step's grid, its sums, means and extremes and the pack written at the
  // end of a run are all the one the next step starts from.
  void SolidStorageOutput();
  // A glacier zone's storages as an earlier run left them, so that this
  // run goes on with them rather than with the initial outflows.
  void RestoreStorages(int32_t zone, const GlacierStorages& q);
  // The runoff matrix element (soil subbasin index) of a glacier zone, 0
  // when none was handed over.
  int32_t GlacierSubbasin(int32_t zone) const;
  // The recession factors exp(-1 / k) of the ice, firn and snow storages.
  std::array<double, 3> StorageFactors() const { return storageFactor; }
  // Store index of the first of the model's grids ("snowstorage_solid").
  int32_t FirstGridIndex() const { return firstIndex; }

  // The owned grids in the order of their store entries.
  enum Owned : int32_t {
    Solid, Liquid, Total, DaysSnow, Age, SnowRate, RainRate, Outflow, MeltOnly,
    FirnMelt, IceMelt,  // glacier mode only
    OwnedCount
  };
  // The statistics in the order they are built.
  enum Statistic : int32_t {
    OutflowStat, MeltOnlyStat, StorageStat, DaysStat, AgeStat, SnowStat, RainStat, AlbedoStat,
    FirnStat, IceStat, GlacierTotalStat,  // glacier mode only
    StatisticCount
  };
  static constexpr int32_t kSnowStatistics = FirnStat;

 private:
  // TimeStepRows' cells, built for AVX2 as well: a call into such a
  // function is taken as one that throws nothing, so a failed land-use
  // look-up ends the row and comes back as its code (0: none).
  int32_t RowCells(int32_t row, int64_t day, int64_t month, int64_t year);
  void ReadSection();
  // Closes the control file after the snow or the glacier section; 11,
  // with the section's own message, when that fails.
  void CloseSnowSection();
  void BuildStatistics(int32_t first, int32_t last);
  // Glacier mode's set-up, when the store holds "ice_firn".
  void SetUpGlacier();
  void ReadGlacierSection();
  void PrepareGlacierCells();
  // The glacier statistics, storages and runoff of the step.
  void GlacierStep(int64_t hour, int64_t day, int64_t month, int64_t year);
  void LinkLanduseGrids();
  void LinkMeteoGrids();
  void CreateGrids();
  void PrepareCells();
  // The zone indices of row r in a per-cell vector laid out as cellZone.
  const int32_t* ZoneRow(const GridVector<int32_t>& zones, int32_t r) const;
  snowkernel::Weather WeatherOf(int32_t row, int32_t col) const;
  // The step's statistics and their grids, kSnowStatistics of each.
  void StatisticSources(zonalstatistic** on, ZoneCells::Source* sources);
  FloatMatrix NewStartGrid();

  snowkernel::Settings parameters;
  float z0 = 0;  // read, not used
  float rmfMin = 0, rmfMax = 0;
  float meltMean = 0, meltAmplitude = 0;
  // the snow and ice radiation factors belong to glacier mode: 0 without it
  float snowRadiationMean = 0, snowRadiationAmplitude = 0;
  float iceRadiationMean = 0, iceRadiationAmplitude = 0;
  float meltFactor = 0, snowRadiationFactor = 0, iceRadiationFactor = 0;  // of the day
  int32_t readInitialGrids = 0;

  std::array<std::string, OwnedCount> gridFiles;
  std::array<int32_t, OwnedCount> gridCodes{};
  std::array<FloatMatrix, OwnedCount> grids{};
  int32_t firstIndex = 0;

  std::array<std::string, StatisticCount> statisticFiles;
  std::array<int32_t, StatisticCount> statcodes{};
  std::array<std::vector<ZoneRecord>, StatisticCount> accumulators;
  std::array<std::unique_ptr<zonalstatistic>, StatisticCount> statistics;

  int32_t layerCount = 1;
  std::vector<FloatMatrix> landuseLayers;  // [0..N], 0 spare
  FloatMatrix elevation = nullptr;
  FloatMatrix albedo = nullptr;
  FloatMatrix precipitation = nullptr;
  FloatMatrix temperature = nullptr;
  FloatMatrix temperatureNight = nullptr;
  FloatMatrix wind = nullptr;
  FloatMatrix vapour = nullptr;
  FloatMatrix radiationFactor = nullptr;
  FloatMatrix runoffMatrix = nullptr;

  // The zone index of the cell at (r, c) for the statistics (-1 outside
  // the domain).
  int32_t ZoneIndexAt(int32_t r, int32_t c) const;
  // Per cell, [(row - 1) * ncols + col]: the zone index (in glacier mode
  // only) and the land-use table entry of layer 1 (0 for none).
  GridVector<int32_t> cellZone;
  ZoneCells statisticCells;  // the cells of the zones, for the statistics
  GridVector<int32_t> cellLanduse;
  // The snow-free albedo of each land use on the step's day, where it is the
  // same in every cell and its look-up succeeds (dayAlbedoKnown); other
  // cells look it up themselves. Entry 0 (no land use) counts as known: such
  // a cell keeps its albedo.
  std::vector<float> dayAlbedo;
  std::vector<unsigned char> dayAlbedoKnown;

  // glacier mode
  FloatMatrix iceFirn = nullptr;
  FloatMatrix globalRadiation = nullptr;  // method 2
  glacierkernel::Settings glacier;
  float iceMin = 0, iceMax = 0, snowMin = 0, snowMax = 0;  // Aice_, Asnow_
  std::array<float, 3> storageConstant{};  // kice_els, kfirn_els, ksnow_els
  std::array<float, 3> initialOutflow{};
  std::array<double, 3> storageFactor{};
  std::vector<int32_t> glacierZone;     // [0..zone count] flags
  std::vector<int32_t> runoffElement;   // [0..zone count] subbasin index, 0 none
  std::vector<float> qIce, qFirn, qSnow;  // [0..zone count]
  // Per cell as cellZone: the glacier kind, and the zone index of glacier
  // cells (-1 elsewhere) for the firn and ice statistics.
  std::vector<glacierkernel::Kind> cellKind;
  GridVector<int32_t> cellGlacierZone;
  ZoneCells glacierCells;  // the cells of cellGlacierZone
  // The step's weighted sums of a glacier zone: ice and firn melt over its
  // glacier cells, the snow-cover outflow over all its cells.
  struct ZoneMelt {
    double ice = 0, firn = 0, glacierWeight = 0, snow = 0, weight = 0;
  };
  std::vector<ZoneMelt> zoneMelt;  // [0..zone count]

  int32_t lakeSwitch = 0;
  FloatMatrix lakeCodes = nullptr;
  FloatMatrix ponding = nullptr;
};
