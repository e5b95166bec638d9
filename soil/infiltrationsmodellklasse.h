#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "bodenmodellklasse.h"
#include "HeldZoneSums.h"

// Infiltration excess after Green-Ampt; the same object is the soil model,
// whose section it reads first. Its step reduces the input water by the
// excess, which the soil step adds to the direct runoff.
class infiltrationsmodellklasse : public bodenmodellklasse {
 public:
  // args.sectionName is the infiltration section; the soil part reads
  // "soil_model".
  infiltrationsmodellklasse(int32_t& error, std::ostream& out, const SubmodelArgs& args);
  ~infiltrationsmodellklasse() override;
  int32_t GetInfiltrationSwitch() const { return ignoranzparameter; }
  // The infiltration excess of the step when switched on, then the soil step.
  void TimeStep(int64_t hour, int64_t day, int64_t month, int64_t year) override;
  void FlushStatistics() override;
  // Its statistic and grids, then the soil model's release.
  void ClearMemory() override;
  float MacroporeShare() const { return P; }

 private:
  static SubmodelArgs SoilArgs(const SubmodelArgs& args);
  void ReadInfiltrationSection(const std::string& name);
  void SetUpInfiltration();
  void RowBeforeCells(int32_t row, bool inOrder) override;
  void AfterRows(bool inOrder) override;
  // The cells of one row; with sum their statistic is taken in the pass.
  void InfiltrationRow(int32_t row, HeldZoneSums<1>* sum);
  // The grids of one row that the infiltration reads and writes.
  struct InfiltrationGrids {
    const float *SD, *SUZ, *nFK, *SB, *Ks;
    float *n, *water, *ex, *mark;
  };
  // The infiltration of the soil cell c at column col, with the cells after
  // it in the lanes of F (float: the cell alone).
  template <class F>
  void InfiltrationCells(const InfiltrationGrids& g, int32_t row, size_t c, int32_t col);

  std::string moduleName;
  int32_t ignoranzparameter = 0;
  std::string excessFileName, markerFileName, statisticFileName;
  int32_t excessCode = 0, markerCode = 0, statcode = 0;
  int32_t excessIndex = 0, markerIndex = 0;
  FloatMatrix fillablePorosity = nullptr;
  FloatMatrix excess = nullptr;  // owned, "infiltration_excess"
  FloatMatrix marker = nullptr;  // owned, "infiltration_saturation"
  float P = 0;                   // share of the excess through macropores
  std::vector<float> cellSuction;  // mm, per cell of the set
  std::vector<ZoneRecord> excessZones;
  std::optional<HeldZoneSums<1>> excessSum;  // over excessZones
  bool infiltrationRows = false;  // the step's cell loop takes the excess
  std::unique_ptr<zonalstatistic> statistic;
};
