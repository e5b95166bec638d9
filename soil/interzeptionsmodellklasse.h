#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/GridMemory.h"
#include "core/teilmodellklasse.h"
#include "core/zonalstatistic.h"

// Interception storage per land-use layer: the water reaching the
// vegetation passes the layers from the top down; each layer's cover
// catches a share into its storage up to the capacity, the storage
// evaporates against the layer's potential rate, and the rest falls
// through. Layer 0 holds the cell totals; "throughfall0" is the water
// input of the soil model.
class interzeptionsmodellklasse : public teilmodellklasse {
 public:
  // The grids of each layer, in the order of their store entries.
  enum LayerGrid { kStorage, kEvaporation, kThroughfall, kLayerGrids };

  interzeptionsmodellklasse(int32_t& error, std::ostream& out, const SubmodelArgs& args);
  ~interzeptionsmodellklasse() override;
  // Finishes the statistics and frees the grids with their store entries
  // when the switch is above 0; then the base release.
  void ClearMemory() override;
  void InitTracers(int32_t& error, int32_t count, TracerRecord* table,
                   StatisticRecord* statisticRecords, int32_t capacity) override;
  void FreeTracers() override;
  void TimeStep(int64_t hour, int64_t day, int64_t month, int64_t year) override;
  virtual void FlushStatistics();

  // The loop body of the step for one grid row.
  void TimeStepRow(int32_t row);

  // ---- read access to the set-up -------------------------------------------
  int32_t LayerCount() const { return layers; }
  int32_t Method() const { return method; }
  float SIdicke() const { return siDicke; }
  int32_t ReadStorageFlag() const { return readStorage; }
  // Grid-store entry of a layer's grid (0 when there is none).
  int32_t LayerGridIndex(int32_t layer, LayerGrid g) const;
  // A layer's statistic file name, in the order evaporation, storage,
  // throughfall (g as the grids).
  const std::string& StatisticFileName(int32_t layer, LayerGrid g) const;

 private:
  // One file name of the section with the write or statistic code.
  struct NamedOutput {
    std::string grid;
    int32_t writeCode = 0;
    std::string statistic;
    int32_t statcode = 0;
  };
  // The linked grids of one layer (land use, leaf area and cover only for
  // layers 1..n).
  struct Linked {
    FloatMatrix landuse = nullptr;
    FloatMatrix leafAreaIndex = nullptr;
    FloatMatrix cover = nullptr;
    FloatMatrix potTranspiration = nullptr;
    FloatMatrix potInterception = nullptr;
    FloatMatrix realTranspiration = nullptr;
  };
  struct Statistic {
    std::string fileName;
    std::vector<ZoneRecord> zones;
    std::unique_ptr<zonalstatistic> statistic;
  };

  void Construct();
  void ReadSection();
  void LinkGrids();
  void RegisterLayerGrids();
  FloatMatrix NewStartGrid();
  void PrepareCells();
  // Fills stepStatistics and stepSources: layer 0, then the layers.
  void StepStatistics();
  void FreeOwned();
  size_t Cell(int32_t row, int32_t col) const {
    return static_cast<size_t>(row) * static_cast<size_t>(ncols + 1) + static_cast<size_t>(col);
  }

  int32_t layers = 1;  // n
  int32_t method = 0;
  float siDicke = 0;  // mm per unit of leaf area index
  int32_t readStorage = 0;
  // [kStorage, kEvaporation, kThroughfall] of layer 0 as read
  std::array<NamedOutput, kLayerGrids> section;

  std::vector<Linked> linked;  // [0..n]
  FloatMatrix water = nullptr;
  FloatMatrix elevation = nullptr;
  FloatMatrix iceFirn = nullptr;
  // [0..n][grid]
  std::vector<std::array<FloatMatrix, kLayerGrids>> grids;
  std::vector<std::array<int32_t, kLayerGrids>> gridIndex;
  std::vector<std::array<std::string, kLayerGrids>> gridFiles;
  std::vector<std::array<Statistic, kLayerGrids>> statistics;

  // The zone index of the cell at (r, c) for the layer-0 statistics (-1
  // outside the domain), or for the layer statistics (layer: -1 also on
  // glacier cells).
  int32_t ZoneIndexAt(int32_t r, int32_t c, bool layer) const;
  // Per cell [row * (ncols + 1) + col], found at construction: what kind of
  // cell it is (below), and per layer 1..n whether the cell has land use
  // and the capacity per unit of leaf area index of that land use.
  enum CellKind : uint8_t { kOutside = 0, kLayerCell = 1, kGlacierCell = 2 };
  GridVector<uint8_t> inDomain;  // CellKind
  ZoneCells cellZoneCells, layerZoneCells;  // the cells of the statistics
  // The statistics of a step and what each takes, in one pass per cell set.
  std::vector<zonalstatistic*> stepStatistics;
  std::vector<ZoneCells::Source> stepSources;
  std::vector<GridVector<uint8_t>> hasLanduse;    // [1..n][cell]
  // 1 where the layer holds interception: a domain cell outside the
  // glaciers with the layer's land use, [1..n][cell].
  std::vector<GridVector<uint8_t>> holdsLayer;
  std::vector<GridVector<float>> capacityPerLai;  // [1..n][cell]
};
