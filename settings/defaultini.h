#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ExternalCoupling.h"
#include "IrrigationRecord.h"
#include "LanduseDay.h"
#include "LanduseRecord.h"
#include "ModelSettings.h"
#include "SoilRecord.h"
#include "VegetationParameters.h"
#include "MultilayerLanduseRecord.h"
#include "RootZone.h"
#include "core/GridNames.h"
#include "core/modelobject.h"

// The settings object: compiles the control file, reads the general
// sections, loads the catchment grids, ranks zones and regions, derives
// grids and reads the parameter tables; one start-up step per InitStep call.
class defaultini : public modelobject {
 public:
  // Never throws: a failure is handed back through error (103 for an
  // exception that is not an ErrorCode).
  defaultini(int32_t& error, std::ostream& out, std::string_view controlFileName,
             int32_t variant, gridinfo* gridStore);

  // Runs the next start-up step; done is set in the call after the last.
  virtual void InitStep(bool& done);
  // The settings block; names and the output list move to the caller.
  virtual void GetSettings(ModelSettings& settings);

  // ---- start-up operations, in the order of the steps ----------------------------
  virtual void CompileSymbols(const std::string& sourcePath, std::string& compiledName);
  virtual void ReadOutputAndMeteoSettings();
  virtual void ReadZoneAndStandardGrids();
  virtual void ReadModelTime();
  virtual void ReadMultilayerLanduse(int32_t variant);
  virtual void ReadLanduseTable(int32_t variant);
  virtual void ReadSoilTable(int32_t variant);
  virtual void ReadIrrigationTable(int32_t variant);
  // The message of a wrong irrigation sentence of the entry at position; 29.
  [[noreturn]] virtual void IrrigationSyntaxError(int32_t position);
  virtual void ReadRadiationCorrection();
  virtual void ReadZoneGrid(int32_t* ncols, int32_t* nrows, float* xllcorner, float* yllcorner,
                            float* cellsize, float* nodata);
  virtual void ReadVariableGrids();
  virtual void RankZones(gridinfo* store, FloatMatrix weights, const int32_t* ncols,
                         const int32_t* nrows, const float* nodata);
  virtual void CreateCellSizeGrids();
  virtual void CreateCoordinateGrids();
  virtual float GridMaximum(int32_t index);
  virtual float GetMaxElevation() const { return geometry.maxElevation; }
  virtual void CheckLanduseCodes(int32_t index);
  virtual void CreateLanduseLayerGrids();
  virtual void CreateVegetationGrids(int32_t layers);
  virtual void CheckIrrigationCodes(int32_t index);
  virtual void CheckSoilCodes(int32_t index);
  virtual void CreateSoilParameterGrids();
  virtual void ComputeSlopeAspect();
  virtual void FillFromNeighbours(int32_t row, int32_t col, FloatMatrix grid);
  // As FillFromNeighbours, the neighbours averaged as directions (degrees).
  virtual void FillAspectFromNeighbours(int32_t row, int32_t col, FloatMatrix grid);
  virtual void CheckGlacierSubbasins();
  virtual void ReadRegionTransition();
  virtual void RankRegions(int32_t index);
  virtual void GenerateRegionWeights();
  virtual void ReadExternalCoupling();

  // ---- the exchange with an external model (defaultini_coupling.cpp) ---------------
  // 1 when the coupling mode is 1, else 0.
  virtual int32_t IsCouplingOn() const;
  virtual const std::string& GetSemaphoreInFile() const;
  virtual const std::string& GetSemaphoreOutFile() const;
  virtual const std::string& GetSemaphoreContent() const;
  virtual int64_t GetCouplingWaitInterval() const;
  virtual char GetGridCouplingMode() const;
  virtual int32_t GetExternalTimeStep() const;
  // 1 when a read grid has the internal name "GWTableExtern".
  virtual int32_t HasExternalGWTable() const;
  // Links the read and write grids to their grid-store entries and each
  // statistic to its record in the registry [0..capacity-1] (1004 when one
  // is missing). The registry is not changed.
  virtual void ResolveCouplingGrids(StatisticRecord* registry, int32_t capacity);
  // Reads every external grid, archives (rename code 1) or deletes (0) its
  // file, then deletes the semaphore file; returns 0. The date values a..d
  // name the archive.
  virtual int32_t ReadExternalGrids(int64_t a, int64_t b, int64_t c, int64_t d);
  // One step of the accumulating grids and statistics.
  virtual void AccumulateCouplingOutput();
  // Writes the coupling grids and statistic files; the end flags add the
  // dated files of the SumTotal codes.
  virtual void WriteSumGrids(int32_t day, int32_t month, int32_t year, int32_t endOfDay,
                             int32_t endOfMonth, int32_t endOfYear);
  const ExternalCoupling& Coupling() const { return coupling; }

  // ---- run operations -----------------------------------------------------------
  // End-of-day vegetation update; interval in minutes, the four soil grids
  // absent while the soil model is off.
  virtual void UpdateVegetationParams(int64_t hour, int64_t day, int64_t month, int64_t year,
                                      int32_t interval, FloatMatrix soilStorageOld,
                                      FloatMatrix saturatedPartition,
                                      FloatMatrix inactiveCapacity, FloatMatrix inactiveMoisture);
  // A run that goes on from stored state (readControl: the soil model's
  // storage read control, not 0; the four grids as above; interval: the
  // step in minutes): the vegetation becomes what an unbroken run has at the
  // start, the values of the end of the day before, and the root-zone water
  // follows those roots. With read control 1 the soil state was read back
  // (AdaptReadRootZone), otherwise the initial state is moved to the roots.
  virtual void StartFromStoredState(int32_t readControl, int32_t interval,
                                    FloatMatrix soilStorageOld, FloatMatrix saturatedPartition,
                                    FloatMatrix inactiveCapacity, FloatMatrix inactiveMoisture);
  // The read soil state (the four grids as above), written against the
  // root zone of the day before the start day, brought to the end of that
  // day: the move of its end-of-day update on the grids below when the
  // split falls at a day end (afterDayEnd), and the capacity of its roots.
  // The vegetation is that day's already.
  virtual void AdaptReadRootZone(FloatMatrix soilStorageOld, FloatMatrix saturatedPartition,
                                 FloatMatrix inactiveCapacity, FloatMatrix inactiveMoisture,
                                 bool afterDayEnd = true);
  // The end-of-day update without soil grids: the vegetation grids follow
  // the seasons at every day end, without root-zone rescaling.
  virtual void UpdateVegetationParamsPrev(int64_t hour, int64_t day, int64_t month, int64_t year,
                                          int32_t interval);
  // Advances the dynamic phenology of every cell and layer by one day
  // (day of the year 1..366).
  virtual void UpdateDynamicPhenology(int32_t day, int32_t layers);
  // Stores the step's date and writes the variable grids by their codes.
  virtual void EndOfStep(int64_t hour, int64_t day, int64_t month, int64_t year);
  void ClearMemory() override;
  // The release writes no phenology end state: that of a run that failed.
  void ForgetPhenologyEnd();
  // The root-zone capacity the last soil step used, the vegetation period
  // counts and the dynamic phenology's sums and means of the days so far.
  void NameCarriedState(CarriedState& state) override;

  // ---- read access for tests and the later steps ---------------------------------
  const ZoneSet& Zones() const { return zoneSet; }
  const std::vector<RowExtent>& RowExtents() const { return geometry.rowExtentTable; }
  int32_t StandardGridCount() const { return standardGridCount; }
  int32_t FirstVariableGrid() const { return firstVariableGrid; }
  int32_t RadiationCorrectionSwitch() const { return radiationCorrectionSwitch; }
  int32_t IrrigationSwitch() const { return irrigationSwitch; }
  const std::vector<IrrigationRecord>& IrrigationTable() const { return tables.irrigationTable; }
  int32_t LanduseLayers() const { return vegetation.landuseLayers; }
  const ModelSettings& Settings() const { return settings; }
  const RegionSet& Regions() const { return regions.regionSet; }
  double RegionTransitionDistance() const { return regions.regionTransitionDistance; }
  const std::vector<LanduseRecord>& LanduseTable() const { return tables.landuseTable; }
  const std::vector<MultilayerLanduseRecord>& MultilayerTable() const {
    return tables.multilayerTable;
  }
  bool UsesDynamicPhenology() const { return phenology.dynamicPhenology; }
  bool UsesPerCellFixPoints() const { return phenology.perCellFixPoints; }
  int32_t FixPointCount() const { return phenology.fixPointCount; }

 protected:
  // ---- control file -------------------------------------------------------------
  // Owns the data of entry index (freed and released at the release).
  void Own(int32_t index) { ownedEntries.push_back(index); }
  // A value read without a check: unreadable gives 0 and the line is skipped;
  // a number that is not finite or has text glued to it still ends the run
  // with 17 under label.
  template <typename T>
  T ReadUnchecked(std::FILE* file, std::string_view label);
  // Reads one value without skipping the rest of its line.
  template <typename T>
  void ReadBare(std::FILE* file, T& value, std::string_view label);
  void OpenCompiledCopy(std::string_view message, int32_t code);
  void CloseCompiledCopy(std::string_view message);

  // ---- derived grids (defaultini_geometry.cpp) -------------------------------------
  // Registers a grid of the settings object at entry index with write code
  // 0 and zeroed data it owns; raises the grid count. Returns its data.
  // A caller that writes every cell before it reads any passes
  // Cells::Unwritten: the cells are then left as their memory held them.
  enum class Cells { Zeroed, Unwritten };
  FloatMatrix RegisterOwnedGrid(int32_t index, std::string_view fileName,
                                std::string_view internalName, Cells cells = Cells::Zeroed);
  // Registers a grid derived from the grid file source in the first free
  // store entry, named after source with the suffix, write code 0, with
  // zeroed data the settings object owns; raises the grid count.
  // noFreeEntry begins the message when the store is full.
  int32_t RegisterDerivedGrid(const std::string& source, std::string_view suffix,
                              std::string_view internalName, std::string_view noFreeEntry,
                              Cells cells = Cells::Zeroed);
  // Writes a derived grid once; it is not written again during the run.
  void WriteDerivedGrid(int32_t index);
  // One warning for the domain cells that have no altitude for the
  // land-use look-ups (elevation nodata or not finite): their count and the
  // first of them.
  void WarnOfMissingElevations();

  // ---- tables, code grids and soil grids -------------------------------------------
  void ReleaseLanduseTables();
  // The texts of one code check.
  struct CodeCheckText {
    std::string_view checking;   // first heading, with its line end
    std::string_view replacing;  // second heading, followed by the file name
    std::string_view noun;       // "land use", "soil type"
    std::string_view presentIn;  // "the land use table in the control file "
    int32_t error;               // code of a domain cell whose code is no table code
  };
  // The code check of the land-use and the soil grid, store entry index:
  // the first heading; every domain cell's code (its value truncated) must be
  // one of codes[1..count], else the error block and text.error; the second
  // heading; then for k = 1..count whose code c differs from k the line
  // "c replaced by k ..." and every cell of the grid whose code as read is c
  // becomes k (no value is replaced twice). With positiveOnly only cells
  // above 0 are checked.
  void CheckAndRenumberCodes(int32_t index, const std::vector<int32_t>& codes,
                             const CodeCheckText& text, bool positiveOnly = false);
  // ---- external coupling (defaultini_coupling.cpp) ----------------------------------
  // The processor clock count that names an archived external grid.
  virtual int64_t ClockCount() const;
  // Frees the accumulation grids and returns the settings to their defaults.
  void ReleaseCoupling();
  [[noreturn]] void CouplingEntryError(std::string_view text);
  void EnsureCouplingResolved();
  void ArchiveExternalGrid(const std::string& file, int64_t a, int64_t b, int64_t c, int64_t d);
  void WriteSumTotalFiles(CouplingWriteGrid& g, int32_t day, int32_t month, int32_t year,
                          bool endOfDay, bool endOfMonth, bool endOfYear);
  void WriteCouplingStatistic(CouplingStatistic& s);

  // Forgets the soil and glacier grids (their data is owned as store entries).
  void ForgetSoilGrids();

  // ---- vegetation grids and phenology state at start-up (defaultini_vegetation.cpp) --
  // Store entry of a vegetation grid: found by its internal name, else
  // registered at the running index and allocated (zeroed, owned here).
  int32_t VegetationGrid(const std::string& name, int32_t& next, bool lookUp,
                         Cells cells = Cells::Zeroed);
  // Gives entry g a stack of layers 0..top (replacing one of another
  // height); true when it is new.
  bool EnsureStack(gridinfo& g, int32_t top);
  // TemperatureMOVAVG7 with its stack of daily means.
  void CreateTemperatureMeanGrid(int32_t& next);
  // Stack of the MultipleStartTimes grid of layer k, filled for the start date.
  void CreatePhenologyStack(int32_t layer, int32_t& next, int32_t startDay);
  // Fills the vegetation grids of layer k for the start date.
  void FillVegetationLayer(int32_t layer, int32_t startDay);
  // Writes the per-layer parameter grids of layer k (and its phenology stack).
  void WriteVegetationLayer(int32_t layer);
  // Writes the phenology stack of every layer to "<file>_End".
  void WritePhenologyEnd();
  // The layer-k land-use record of a cell, or null outside the domain or for
  // a code that is not a table index.
  // In the header: the vegetation update's cell loops take it in place.
  const LanduseRecord* CellLanduse(int32_t layer, int32_t row, int32_t col) const {
    return LanduseOf(geometry.zoneGrid[row][col],
                     vegetation.landuseLayerGrids[static_cast<size_t>(layer)][row][col]);
  }
  // The same from a cell's zone and land-use code.
  const LanduseRecord* LanduseOf(float zone, float v) const {
    if (!(zone > nodata)) return nullptr;
    if (!(v > nodata) || !(v < 2147483648.0f)) return nullptr;
    const int32_t code = static_cast<int32_t>(v);
    if (code < 1 || static_cast<size_t>(code) >= tables.landuseTable.size()) return nullptr;
    return &tables.landuseTable[static_cast<size_t>(code)];
  }
  // The record's vegetation parameters of a cell at a date, as the table
  // gives them (LimitVegetation keeps them usable).
  VegetationParameters LookUpVegetation(const LanduseRecord& r, int32_t julDay,
                                        const StepDate& date, int32_t layer, int32_t row,
                                        int32_t col, float altitude) const;
  void StoreVegetation(int32_t layer, int32_t row, int32_t col, const VegetationParameters& p);

  // ---- the daily update (defaultini_vegetation_update.cpp, defaultini_phenology.cpp) --
  // The soil model's grids the daily update adapts to changed root depths.
  struct SoilGrids {
    FloatMatrix storageOld = nullptr;
    FloatMatrix saturatedPartition = nullptr;
    FloatMatrix inactiveCapacity = nullptr;
    FloatMatrix inactiveMoisture = nullptr;
  };
  // Both daily updates; prev selects the variant without soil grids.
  void UpdateVegetation(bool prev, const StepDate& date, int32_t interval, const SoilGrids& soil);
  template <typename F>
  void ForDomainCells(F&& body);
  // The same, each row followed by afterRow(row) once its cells are done.
  template <typename F, typename G>
  void ForDomainCells(F&& body, G&& afterRow);
  // The same, but a row for which wholeRow(row) is true has taken its cells
  // itself: body is not called for them.
  template <typename F, typename G, typename W>
  void ForDomainCells(F&& body, G&& afterRow, W&& wholeRow);
  void AccumulateDailyTemperature(bool prev, int32_t interval);
  void PrintVegetationProgress(bool prev, const StepDate& date);
  void UpdateTemperatureMeans();
  // countPeriod: each row's vegetation period is counted as soon as the
  // row is renewed (CountVegetationRow), in the same pass.
  void RecomputeVegetation(bool prev, const StepDate& date, const SoilGrids& soil,
                           bool moveRootZone = true, bool countPeriod = false);
  // A day that changes no class's values: one row's albedo as the last
  // renewing day wrote it (renewed, [col]) where its cells' classes
  // ([col], 0: none) had it written.
  void SteadyAlbedoRow(int32_t r, const int32_t* classes, const float* renewed, bool prev);
  // The root-zone rescaling of one row's domain cells from the roots before
  // to the roots after the update ([col]), the capacity before it kept.
  // scratch: RescaleScratchBytes() bytes from the caller, since the row is
  // built for AVX2 as well and may not allocate (nothing may throw out of it).
  void RescaleRow(int32_t r, const float* rootsBefore, const float* rootsAfter,
                  const SoilGrids& soil, uint8_t* scratch);
  size_t RescaleScratchBytes() const { return 2 * (static_cast<size_t>(ncols) + 9); }
  // Whether two days of a class have the same values, bit for bit.
  static bool SameValues(const LanduseDay& a, const LanduseDay& b);
  // The grids of the root-zone rescaling; one warning when one is missing.
  bool RootZoneGridsPresent();
  // A cell's soil water around the root zone, from the grids and back.
  RootZoneWater RootZoneOf(int32_t r, int32_t c, const SoilGrids& soil) const;
  void StoreRootZone(int32_t r, int32_t c, const SoilGrids& soil, const RootZoneWater& w);
  void RaisePeriodFlags(bool independent, const StepDate& stored);
  void CountVegetationPeriod();
  void CountVegetationRow(int32_t r);
  // The layers 1..k (k <= layers) that have a land-use grid and the four
  // phenology state grids.
  int32_t PhenologyLayers(int32_t layers) const;

  // ---- the start-up's own state -------------------------------------------------------
  int32_t variant = 1;
  int32_t stepCounter = 0;
  ModelSettings settings;  // filled while the start-up runs
  int32_t radiationCorrectionSwitch = 0;
  int32_t irrigationSwitch = 0;  // [irrigation]; read with variant 2 or more
  int32_t standardGridCount = 0;  // standard grids, later with the variable and derived grids
  int32_t variableGridCount = 0;
  int32_t firstVariableGrid = 0;
  std::vector<int32_t> readGridFlags;  // [1..variableGridCount]
  FloatMatrix soilStorage = nullptr;   // the variable grid "soil_storage", if any
  std::vector<int32_t> ownedEntries;

  // The zone grid, the elevation and the grids derived from their geometry.
  struct CatchmentGeometry {
    FloatMatrix zoneGrid = nullptr;
    FloatMatrix elevation = nullptr;
    FloatMatrix relCellArea = nullptr;  // the given RelCellArea, else null
    float maxElevation = 0;
    // The zone ranking behind zoneSet and rowExtents.
    std::vector<ZoneRecord> zoneTable;
    std::vector<int32_t> zoneCodeToIndex;
    std::vector<RowExtent> rowExtentTable;
    int32_t cellSizeXIndex = 0;
    int32_t cellSizeYIndex = 0;
    int32_t relCellAreaIndex = 0;
    int32_t coordXIndex = 0;
    int32_t coordYIndex = 0;
    FloatMatrix cellSizeX = nullptr;
    FloatMatrix cellSizeY = nullptr;
    FloatMatrix relCellAreaGrid = nullptr;  // given or derived
    FloatMatrix coordX = nullptr;
    FloatMatrix coordY = nullptr;
    int32_t slopeIndex = 0;
    int32_t aspectIndex = 0;
    FloatMatrix slopeGrid = nullptr;
    FloatMatrix aspectGrid = nullptr;
  };
  // The regression regions and their transition weights.
  struct RegressionRegions {
    double regionTransitionDistance = 0;  // unit of cellsize
    RegionSet regionSet;
    std::vector<RegionRecord> regionTable;   // [0..count]
    std::vector<int32_t> regionCodeToIndex;  // [0..largest code]
    int32_t regionGridIndex = 0;
    FloatMatrix regionGrid = nullptr;
    // regression_weights1, regions2, weights2, regions3, weights3
    int32_t regionBlendIndex[5] = {};
    FloatMatrix regionBlend[5] = {};
  };
  // The soil-type grid, the soil-parameter grids and the glacier grid.
  struct SoilParameterGrids {
    int32_t soilTypesIndex = 0;
    FloatMatrix soilTypes = nullptr;  // soil-table indices after CheckSoilCodes
    int32_t availableSoilMoistureIndex = 0;
    int32_t hydraulicConductivityIndex = 0;
    int32_t fillablePorosityIndex = 0;
    FloatMatrix availableSoilMoisture = nullptr;
    FloatMatrix hydraulicConductivity = nullptr;
    FloatMatrix fillablePorosity = nullptr;
    int32_t iceFirnIndex = 0;
    FloatMatrix iceFirn = nullptr;
    // The capacity before the day-end update of the last step moved it to
    // the day's roots ([row * (ncols + 1) + col]), and whether it did; a
    // restart makes that move again from it.
    ZeroedGridVector<float> capacityBeforeUpdate;  // every cell written when first made
    bool updateMovedCapacity = false;
    // The capacity a restart read back instead of the start-up's.
    bool capacityCarried = false;
  };
  // The parameter tables of the control file.
  struct ParameterTables {
    std::vector<LanduseRecord> landuseTable;               // [0..N], record 0 the header
    std::vector<MultilayerLanduseRecord> multilayerTable;  // empty without the section
    std::vector<SoilRecord> soilTable;                     // [0..N]; record 0's code is N
    std::vector<IrrigationRecord> irrigationTable;         // [0..n]; empty unless read
  };
  // The land-use layers and their vegetation grids.
  struct VegetationGrids {
    int32_t landuseLayers = 0;
    std::vector<FloatMatrix> landuseLayerGrids;  // [0..layers]
    // Per land-use layer, [0..layers] (entry 0 unused).
    std::vector<FloatMatrix> rootDepth, vegCover, leafAreaIndex, canopyResistance,
        intercepResistance, roughnessLength, vegetationStart, vegetationStop, vegetationDuration;
    FloatMatrix albedoGrid = nullptr;
    FloatMatrix evapResistance = nullptr;  // SurfaceEvaporationResistance
    int32_t evapResistanceIndex = 0;
    // The vegetation period's start, stop and duration were read back from
    // the carried state: the moment of the split, which the start from
    // stored state keeps.
    bool periodCarried = false;
    // VegetationDuration holds nodata outside the domain since the last
    // count over whole rows.
    bool durationOutsideSet = false;
  };
  // The dynamic phenology and the state of the daily update.
  struct PhenologyState {
    // Per layer: forcing sum, TStart, chilling sum, F*.
    std::vector<FloatMatrix> forcingSum, phenoStart, chillingSum, forcingThreshold;
    // Per-cell fix points ([row][col][0..D+1]) per layer; empty without them.
    std::vector<FloatMatrix3D> phenologyStacks;
    std::vector<int32_t> phenologyStackIndex;  // store entry of MultipleStartTimes<k>
    FloatMatrix temperatureAvg = nullptr;      // the day's mean temperature so far (deg C)
    FloatMatrix leafFallStart = nullptr;       // StartDayOfLeaveFall
    FloatMatrix temperatureMovAvg7 = nullptr;  // mean of the last up to 7 daily means (deg C)
    // [row][col][0..8]: 0 xylem-stop days, 1..7 daily means
    FloatMatrix3D temperatureStack = nullptr;
    int32_t temperatureAvgIndex = -1;
    int32_t leafFallStartIndex = -1;
    int32_t temperatureMovAvg7Index = -1;
    int32_t multipleStartTimesIndex1 = 0;  // layer 1's, written as "_End" at the release
    int32_t multipleStartTimesIndex = 0;   // the current layer's
    int32_t fixPointCount = 0;             // D, the largest fix-point count of the table
    bool dynamicPhenology = false;
    bool perCellFixPoints = false;
    // Daily update: the temperature grid, the soil-water input of the drought
    // stress (MeanThetaInRootZone, only the update without soil grids links
    // it), the number of daily means in the 7-day mean (0..7).
    FloatMatrix temperatureGrid = nullptr;
    FloatMatrix meanThetaInRootZone = nullptr;
    int32_t dailyMeanCount = 0;
    bool rescalingWarned = false;
  };

  CatchmentGeometry geometry;
  RegressionRegions regions;
  SoilParameterGrids soilGrids;
  ParameterTables tables;
  VegetationGrids vegetation;
  PhenologyState phenology;
  ExternalCoupling coupling;
  // The day's values of each land-use class, [0..table size), for the
  // vegetation update.
  std::vector<LanduseDay> landuseDays;
  // The parameters of each known class's day as its cells store them.
  std::vector<VegetationParameters> landuseLimited;
  // The class values the last daily update wrote into every row (one
  // land-use layer, every class known), by the variant that wrote them.
  struct WrittenVegetation {
    std::vector<LanduseDay> days;
    bool prev = false;
    bool valid = false;
    // Layer 1's class of each cell of the rows' extents that update found
    // (0: none or outside the domain), row r from r * (ncols + 1): a day
    // that writes nothing but the albedo takes the classes from here.
    GridVector<int32_t> classes;
    // The albedo that update wrote there, in the same places.
    GridVector<float> albedo;
  };
  WrittenVegetation written;
};
