#pragma once
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SoilCellSet.h"
#include "SoilCellStep.h"
#include "SoilModelSettings.h"
#include "core/GridMemory.h"
#include "core/teilmodellklasse.h"
#include "core/zonalstatistic.h"

class StorageContentFile;
class StorageSectionReader;

// Soil water balance of every cell and the runoff of every subbasin.
//
// The construction ranks the subbasins of "zonegrid_soilmodel", reads the
// section and its parameter table, links the input grids, builds the
// flow-time queues, the statistics, the state grids and the initial state,
// and reads the lake settings. Every loop from the ranking on runs over one
// cell set: the cells valid in the model zone grid and in
// "zonegrid_soilmodel" alike, each with its indices precomputed.
class bodenmodellklasse : public teilmodellklasse {
 public:
  bodenmodellklasse(int32_t& error, std::ostream& out, const SubmodelArgs& args);
  ~bodenmodellklasse() override;

  // The runoff of every subbasin when the module switch is 1, else none.
  virtual FloatMatrix GetRunoffMatrix() const;
  // The storage content file when the module is on, else none.
  virtual const std::string* GetStorageFileName() const;
  int32_t GetStorageReadControl() const { return storageReadControl; }
  // The run's storage content file, which takes the section at the release;
  // without one nothing is written.
  virtual void SetStorageContentFile(StorageContentFile* file) { storageFile = file; }
  // The section into the storage content file.
  virtual void WriteStorageFile();
  // Finds the first "[soil_model]" section of the storage content file,
  // checks it against the subbasins and parameters of the run and restores
  // the flow-time queues, the direct runoff's arrival and storage and the
  // delayed baseflow, and with the state grids (read flag 1) the mean
  // deficit. 61 when the file cannot be opened, 71 when the section is
  // missing, differs or holds no number where one belongs.
  virtual void ReadStorageFile();
  // The outflows of a glacier subbasin's ice, firn and snow-cover storages
  // (mm per step): the section carries them after the subbasin's own
  // storages, so that a later run goes on with them.
  using GlacierOutflows = std::array<float, 3>;
  void SetGlacierOutflows(int32_t subbasin, const GlacierOutflows& q);
  // Those the section read for the subbasin; none when it held none.
  std::optional<GlacierOutflows> StoredGlacierOutflows(int32_t subbasin) const;
  // A glacier subbasin's runoff is what the snow model's glacier storages
  // give; without them it is 0, not the start value of a soil it has not.
  void WithoutGlacierStorages();
  // The subbasin set: the model zones while the module is off.
  const ZoneSet& Subbasins() const { return zoneSet; }
  virtual void FlushStatistics();
  // Writes the peak-flow grid when the start-up completed, finishes the
  // statistics and frees everything the soil model owns.
  void ClearMemory() override;
  // The root-zone moisture of the step before ("soil_storage_old"), which
  // no state grid holds.
  void NameCarriedState(CarriedState& state) override;
  // The water balance of every cell, then the runoff of every subbasin,
  // the statistics and the grid output of the step.
  void TimeStep(int64_t hour, int64_t day, int64_t month, int64_t year) override;

  // Ranks the codes of "zonegrid_soilmodel" over the cell set.
  virtual void RankZones();
  // The soil model's lines of the lake section.
  virtual void ReadLakeModel(std::string_view section);

  // ---- read access to the set-up -------------------------------------------
  const SoilModelSettings& Settings() const { return settings; }
  const SoilZoneParameters& Parameters() const { return parameters; }
  const SoilZoneState& State() const { return state; }
  const GridVector<SoilCell>& Cells() const { return cells; }
  const std::vector<float>& MaxFlowTime() const { return maxzeit; }
  const std::vector<ZoneRecord>& FlowTimeQueue(int32_t k) const {
    return zoneFZT[static_cast<size_t>(k)];
  }
  int32_t LakeSwitch() const { return lakeSwitch; }
  // The interval of the step in minutes (the infiltration section's when it
  // is on).
  float Interval() const { return interval; }
  int32_t LakeInitMethod() const { return lakeInitMethod; }

 protected:
  // Registered grids, in the order of their store entries.
  enum OwnedGrid {
    kSD, kSUZ, kSIF, kSBia, kNFKia, kSSP, kSoilStorageOld, kQD, kQI, kPeakflow, kOwnedGrids
  };
  // Statistics, in the order of the section's lines.
  enum Statistic { kStatQD, kStatQI, kStatQB, kStatQBB, kStatQg, kStatSB, kStatSUZ, kStatSIF,
                   kStatSD, kStatistics };

  SoilModelSettings settings;
  SoilZoneParameters parameters;
  SoilZoneState state;
  // [1..n], for the glacier subbasins only: handed over to be written, and
  // read from the section
  std::vector<std::optional<GlacierOutflows>> glacierOutflows, storedGlacierOutflows;
  GridVector<SoilCell> cells;
  GridVector<uint8_t> inSet;              // [row * (ncols + 1) + col]: 1 for a cell of the set
  std::vector<ZoneRecord> subbasinTable;  // [0..n]
  std::vector<int32_t> subbasinMap;       // [0..largest code]
  std::vector<ZoneRecord> SDacc, QIacc, QBBacc;
  std::vector<float> maxzeit;                     // [0..n]
  std::vector<std::vector<ZoneRecord>> zoneFZT;   // [0..n][0..maxzeit]
  FloatMatrix RunoffMatrix = nullptr;             // rows 0..1, columns 0..n+1
  std::array<FloatMatrix, kOwnedGrids> owned{};
  std::array<int32_t, kOwnedGrids> ownedIndex{};
  std::array<std::vector<ZoneRecord>, kStatistics> statisticZones;
  std::array<std::unique_ptr<zonalstatistic>, kStatistics> statistics;

  // input grids, linked
  FloatMatrix soilZoneGrid = nullptr;
  FloatMatrix modelZoneGrid = nullptr;
  std::string soilZoneFileName;
  FloatMatrix ksat = nullptr;
  FloatMatrix topographic = nullptr;
  FloatMatrix soilStorage = nullptr;
  FloatMatrix availableSoilMoisture = nullptr;
  std::vector<FloatMatrix> rootDepth;  // [1..LayerCount]
  FloatMatrix soilTypes = nullptr;
  FloatMatrix inputWater = nullptr;
  FloatMatrix snowSolid = nullptr;
  FloatMatrix flowTimes = nullptr;
  FloatMatrix iceFirn = nullptr;
  FloatMatrix infiltrationExcess = nullptr;  // set by the infiltration part
  // lakes
  int32_t lakeSwitch = 0;
  int32_t lakeInitMethod = 0;
  FloatMatrix lakeCodes = nullptr;
  FloatMatrix maxPonding = nullptr;
  FloatMatrix ponding = nullptr;
  StorageContentFile* storageFile = nullptr;
  // per cell of the set, found at construction
  GridVector<float> cellPorosity;     // drainable porosity (mSB - FCap) * 0.01
  GridVector<float> statisticWeight;  // the weight a zone statistic gives the cell
  std::vector<size_t> rowStart;     // [1..nrows + 1]: the first cell of each row
  // [0..n]: n and RelCellSum that the cells leave in a subbasin record
  // cleared before them, with their weight and with their statistic weight;
  // the same every step, so a step's sums add only sx
  std::vector<ZoneRecord> cellCounts, statisticCounts;
  // What the step's cell loops read of each cell, packed so that a step
  // streams few bytes of it: laneGroup 1 where the cell and the next
  // lanes::kWidth - 1 of the set lie side by side in one row, all soil
  // cells of one subbasin (the cell loop takes them together).
  struct StepCell {
    int32_t col = 0;
    uint16_t subbasin = 0;  // below soilcells::kLargestCode + 2
    SoilCellClass cls = SoilCellClass::Soil;
    uint8_t laneGroup = 0;
  };
  GridVector<StepCell> stepCells;
  // What the sums read besides: the flow-time bin and the weight.
  struct SumCell {
    int32_t bin = 1;
    float weight = 1;
  };
  GridVector<SumCell> sumCells;
  // Whether every cell of sumCells has the weight 1 (the sums then add the
  // values without their products with it), found at the first step of
  // those cells.
  bool unitSumWeights = false;
  const SumCell* sumWeightsOf = nullptr;
  size_t sumWeightsCount = 0;
  // per cell, written by the cell loop and summed in cell order as its
  // rows are done: the step's cells where the sums follow the rows on
  // other threads, one row's (the longest row's cells and lanes::kWidth)
  // where each row's sums follow it on its thread, which then stay in the
  // cache instead of streaming the step's arrays through memory
  struct CellOutputs {
    GridVector<float> SD, QI, QD, recharge, QBBin;
  };
  CellOutputs cellOutput, rowOutput;
  // n zeros in each of o's arrays.
  static void AssignOutputs(CellOutputs& o, size_t n);
  // The outputs of the cells from a row's first cell on, in one of those.
  struct CellOutputRow {
    float *SD, *QI, *QD, *recharge, *QBBin;
  };
  static CellOutputRow OutputsFrom(CellOutputs& o, size_t first) {
    return {o.SD.data() + first, o.QI.data() + first, o.QD.data() + first,
            o.recharge.data() + first, o.QBBin.data() + first};
  }
  // The cell statistics on in this step: their zones and grids.
  struct CellStatistic {
    ZoneRecord* zones = nullptr;
    FloatMatrix grid = nullptr;
  };
  CellStatistic cellStatistics[3];
  int32_t cellStatisticCount = 0;
  std::vector<soilstep::SubbasinParameters> stepParameters;  // [0..n]

  // What the combined object does in the cell loop of the step: for each
  // row before its cells (inOrder: the rows come one after the other on
  // this thread), and once all rows are done. Nothing for the soil alone.
  virtual void RowBeforeCells(int32_t /*row*/, bool /*inOrder*/) {}
  virtual void AfterRows(bool /*inOrder*/) {}
  // Grid-store entries whose output the step's rows take before the soil's.
  std::vector<int32_t> leadingOutputs;

  bool InSetCell(int32_t row, int32_t col) const { return InSet(row, col); }
  // Whether the cells' rows pay for a team.
  bool Parallel() const;
  // Water reaching the soil: a cell without a value yet counts as 0 (F: a
  // float or lanes::Floats, cells side by side).
  template <class F>
  F InputOf(const F& v) const {
    return lanes::Select(v > nodata, v, F{});
  }
  // The largest root depth over the land-use layers, each layer above layer
  // 1 only where it has a value; of the cell at col and those after it in
  // the lanes of F.
  template <class F = float>
  F RootDepthAt(int32_t row, int32_t col) const {
    F R = lanes::Load<F>(&rootDepth[1][row][col]);
    for (size_t l = 2; l < rootDepth.size(); ++l) {
      const F r = lanes::Load<F>(&rootDepth[l][row][col]);
      R = lanes::Select((r > nodata) & (r > R), r, R);
    }
    return R;
  }

 private:
  void PrepareStep();
  // The cell statistics of the step begun; returns how many sum groups the
  // cell loop's rows are followed by.
  int32_t BeginCellSums();
  void CellLoop(int32_t sumGroups);
  // The row's cells, their outputs from kept[0] on.
  void CellRow(int32_t row, const CellOutputRow& kept);
  // The grids of one row that the cell loop reads and writes.
  struct RowGrids {
    float *SD, *SUZ, *SIF, *SSP, *SBia, *nFKia, *SBold, *QD, *QI, *peak, *SB, *water, *excess;
    const float *offset, *nFK, *Ks, *snow;
    // The storages a step leaves at column j (and after it in the lanes).
    template <class F>
    void StoreState(size_t j, const soilstep::CellStateOf<F>& s) const {
      lanes::Store(SB + j, s.SB);
      lanes::Store(SUZ + j, s.SUZ);
      lanes::Store(SIF + j, s.SIF);
      lanes::Store(SSP + j, s.SSP);
      lanes::Store(nFKia + j, s.nFKia);
      lanes::Store(SBia + j, s.SBia);
      lanes::Store(SBold + j, s.SBold);
    }
  };
  // The step of the soil cell c at column col, with the cells after it in
  // the lanes of F (float: the cell alone); its outputs at kept[i].
  template <class F>
  void SoilCells(const RowGrids& g, const CellOutputRow& kept, int32_t row, size_t c, size_t i,
                 int32_t col);
  // Sum group g of the cells of rows first..last: 0 the runoff, interflow
  // and delayed baseflow, 1 the flow-time bins and recharge, 2.. the cell
  // statistics.
  void SumCells(int32_t g, int32_t first, int32_t last);
  // Every sum of the cells of one row, their outputs from kept[0] on.
  void SumRow(int32_t row, const CellOutputRow& kept);
  // The sums of the cells of rows firstRow..lastRow, their outputs from
  // kept[0] on: with kRunoff those of group 0, with kBins those of group 1,
  // and the cell statistics first..first + N - 1; with kUnitWeights for
  // cells of the weight 1 alone.
  template <bool kRunoff, bool kBins, int32_t N, bool kUnitWeights>
  inline __attribute__((always_inline)) void SumsOfCells(int32_t first, int32_t firstRow,
                                                         int32_t lastRow,
                                                         const CellOutputRow& kept);
  void SubbasinPart();
  void WriteStepStatistics();
  void PrepareCells();
  void Construct();
  void ReadSettingLines();
  void CompleteSubbasins();
  void LinkInputGrids();
  void SetUpFlowTimes();
  void WriteFlowTimeReport();
  void CreateStatistics();
  void ReadParameterTable();
  std::vector<int32_t> ReadCodeRow();
  void ReadParameterRow(std::vector<float>& values, const std::vector<int32_t>& marks,
                        const char* label, int32_t row);
  [[noreturn]] void TableError(const std::string& text);
  void RegisterStateGrids();
  FloatMatrix OwnedGridInitial(int32_t which);
  void InitialState();
  void SetGlacierFlags();
  void ClassifyCells();
  void CompareStoredValue(StorageSectionReader& file, float control, const std::string& name);
  void RefuseHoles(FloatMatrix grid, std::string_view name);
  void RefuseTopographicOverflow();
  [[noreturn]] void StorageMismatchError(const std::string& name, double control, double stored);
  // A stored value outside the range in which it means anything, with the
  // file's line.
  [[noreturn]] void StorageOutOfRange(const StorageSectionReader& file, const std::string& name,
                                      const std::string& what, double value, const char* range);
  [[noreturn]] void StorageUnreadable(const std::string& name, double control,
                                      std::string_view found);
  void FreeOwned();
  bool InSet(int32_t row, int32_t col) const {
    return inSet[static_cast<size_t>(row) * static_cast<size_t>(ncols + 1) +
                 static_cast<size_t>(col)] != 0;
  }
  float Weight(int32_t row, int32_t col) const {
    return cellWeights != nullptr ? cellWeights[row][col] : 1.0f;
  }
  // Prints the ranking error and appends it to "modell.log"; code.
  [[noreturn]] void RankingError(const std::string& message, const std::string& logLine,
                                 int32_t code);
};
