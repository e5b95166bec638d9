#pragma once
#include <string>
#include <vector>

#include "ProbeObject.h"
#include "TempDirTest.h"
#include "core/SubmodelArgs.h"

// A small catchment in memory (zone grid in store entry 1, elevation in
// entry 2, two zones, row extents) and a control file in a fresh working
// directory, with the argument bundle a sub-model constructor takes.
class SubmodelFixture : public TempDirTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Makes the catchment afresh with rows x cols cells (kRows x kCols
  // unless called): every grid released, the zone and elevation grids
  // alone registered again. Zone 1 is the left half, zone 2 the right,
  // and the last cell of the last row is outside.
  void Domain(int32_t rows, int32_t cols);
  // Registers an extra grid filled with value; returns its store index.
  int32_t AddGrid(const std::string& name, float value);
  // Writes the control file and points the bundle at it.
  void WriteControl(const std::string& text);
  SubmodelArgs Args(const std::string& section) const;

  static constexpr int32_t kRows = 3;
  static constexpr int32_t kCols = 4;
  int32_t gridRows = kRows, gridCols = kCols;
  std::vector<gridinfo> store = MakeEmptyGridStore();
  ProbeObject owner{"", "test"};
  std::vector<ZoneRecord> zoneTable;
  std::vector<int32_t> codeToIndex;
  std::vector<RowExtent> extents;
  std::vector<int32_t> outputList{0, 1, 2};
  std::vector<FloatMatrix> grids;
  std::string controlFile = "run.cntrl";
  float minToIntEnd = 0;
};
