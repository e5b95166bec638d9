#pragma once
#include <functional>
#include <string>
#include <vector>

#include "OneZoneArgs.h"
#include "ProbeObject.h"
#include "TempDirTest.h"
#include "core/SubmodelArgs.h"

// A catchment of any size in memory for the radiation correction: zone
// grid in entry 1, elevation model in entry 2, slope aspect and slope angle
// (degrees) in entries 3 and 4, and a control file in a fresh working
// directory. Further grids (temperature, sunshine) are added by the test.
class RadiationCatchment : public TempDirTest {
 protected:
  void TearDown() override;
  // Frees every grid and empties the store, for a test that makes another.
  void Reset();
  // Builds the grids: zone(r, c) gives the zone value (-9999 outside).
  void Make(int32_t rows, int32_t cols, const std::function<float(int32_t, int32_t)>& zone,
            float elevation = 500, float slope = 0, float aspect = 180);
  int32_t AddGrid(const std::string& name, float value);
  FloatMatrix Grid(int32_t index) { return store[static_cast<size_t>(index)].data; }
  // The section with its ten values after switch and interval.
  static std::string Section(int32_t moduleSwitch, int32_t interval, int32_t method,
                             int32_t recompute, int32_t substeps, int32_t exkorrCode = 0,
                             int32_t tkorrCode = 0, int32_t shapeCode = 0, float spread = 2);
  void WriteControl(const std::string& text) { WriteFile("run.cntrl", text); }
  SubmodelArgs Args();

  int32_t rows = 0, cols = 0;
  std::vector<gridinfo> store = MakeEmptyGridStore();
  ProbeObject owner{"", "test"};
  OneZoneArgs oneZone;
  std::vector<FloatMatrix> grids;
  float latitude = 47.5f, longitude = 8.5f, meridian = 15;
  float minToIntEnd = 0;
};
