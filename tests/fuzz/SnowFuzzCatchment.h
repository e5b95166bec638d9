/*
 * Supplies a small set of snow model inputs that mixes ordinary cells with edge cases. The base
 * class registers the zones, the constructor adds the other grids and fills the land use table,
 * and Args passes that table on with the bundle. Gaps lie in different cells of the zone, so a
 * cell can have some inputs and lack others.
 */
#pragma once
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "MemoryCatchment.h"
#include "settings/LanduseRecord.h"

// The snow model's catchment of 4 x 5 cells in memory with weights, lakes,
// wind, vapour pressure and a night temperature; with glaciers also an
// "ice_firn" grid (ice, firn, a value between, a cell of 0) and the global
// radiation.
class SnowFuzzCatchment : public MemoryCatchment {
 public:
  static constexpr int32_t kRows = 4;
  static constexpr int32_t kCols = 5;
  static constexpr float X = -9999;

  explicit SnowFuzzCatchment(std::ostream& out, bool glaciers = false)
      : MemoryCatchment(out, kRows, kCols,
                        {X, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, X, 1, 1, 1, X}) {
    // Each list holds kRows * kCols = 20 values, row by row; the X in row 2, column 3 lies inside
    // the zone.
    Add("elevation", {500, 600, 700, 800, 900, 500, 3000, X, 400, 500, 500, 500, 500, 500, 500,
                      500, 500, 500, 500, 500});
    Add("RelCellArea", {1, 0.5f, 1, 1, 1, 0.5f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    Add("albedo", std::vector<float>(20, 0.2f));
    Add("landuse1", {1, 1, 1, 1, 1, 1, 1, 1, 1, X, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    Add("precipitation", {0, 1, 2, 3, 20, X, 5, 0, 2.4f, 1, 0, 0, 8, 0, 3, 0, 1, 2, 3, 4});
    Add("temperature", {-5, -1, 0, 0.5f, 1, 2, 3, 10, X, -20, 5, 0, 0, 1, 1, 1, 2, 2, 3, 3});
    // In row 2, column 4 has a night value of -2 but no day value, and column 5 has a day value of
    // -20 but no night value.
    Add("temperature_night", {-8, -3, -1, 0, 0, 1, 1, 5, -2, X, 1, 0, 0, 1, 1, 1, 2, 2, 3, 3});
    Add("wind_speed", {2, 2, 2, 2, 2, 2, X, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
    Add("vapor_pressure", {6, 6, 6, 6, 6, 6, 6, X, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6});
    Add("lake_codes", {X, X, X, X, X, 1, 1, X, X, 0, X, X, X, X, X, X, 2, X, X, X});
    Add("ponding_storage_top", {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0});
    if (glaciers) {
      Add("ice_firn", {X, 1, 1, 2, 2, 1, 1.5f, 2, 0, X, 1, 2, X, X, X, X, X, X, X, X});
      // Row 1, column 4 is nodata here while ice_firn is 2 there, a glacier cell without
      // radiation.
      Add("global_radiation",
          {3000, 0, 100, X, 2000, 3000, 500, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    }
    landuse.assign(2, LanduseRecord{});
    landuse[0].SetCode(1);
    std::ostringstream messages;
    // JulDays names two days, so each row after it gives two values, such as Albedo 0.2 and 0.25.
    landuse[1].Read(messages,
                    "1 meadow method = VariableDayCount {\n RootDist = 1; TReduWet = 0.9; "
                    "HReduDry = 3;\n JulDays = 100 300;\n Albedo = 0.2 0.25; rsc = 80 80; "
                    "LAI = 1 1; Z0 = 0.1 0.1; VCF = 0.9 0.9; RootDepth = 1 1; AltDep = 0.1 "
                    "0.1;\n}\n",
                    "VariableDayCount");
  }
  SubmodelArgs Args() {
    SubmodelArgs a = MemoryCatchment::Args("snow.cntrl", "snow_model");
    // Points into this object's vector, so the arguments must not outlive the catchment.
    a.landuseTable = landuse.data();
    return a;
  }

 private:
  std::vector<LanduseRecord> landuse;
};
