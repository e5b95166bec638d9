// The evapotranspiration model's section: the input is the body of
// "[evapotranspiration]" (switch, interval and the 29 rows), followed by a
// fixed lake section. The model is set up on a catchment of 4 x 5 cells in
// memory that holds every input of the four methods, gets its hand-overs,
// reads the lake lines, flushes and is released. A result of 103 (an
// exception that is no ErrorCode) is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzWorkDir.h"
#include "MemoryCatchment.h"
#include "SectionInput.h"
#include "radiation_et_snow/verdunstungsmodellklasse.h"

namespace {

constexpr int32_t kRows = 4;
constexpr int32_t kCols = 5;
constexpr float X = -9999;

// The inputs of every method, lake cells and the soil grids.
class Catchment : public MemoryCatchment {
 public:
  explicit Catchment(std::ostream& out)
      : MemoryCatchment(out, kRows, kCols,
                        {X, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, X, 1, 1, 1, X}) {
    Add("[elevation_model]", 500);
    Add("RelCellArea", 1);
    for (const char* name :
         {"temperature", "temperature_14", "temperature_night", "global_radiation",
          "sunshine_duration", "air_humidity", "air_humidity_14", "vapor_pressure",
          "vapor_pressure_14", "air_pressure", "wind_speed", "albedo", "landuse1",
          "leaf_area_index1", "root_depth1", "vegetation_coverage_degree1",
          "SurfaceCanopyResistance1", "SurfaceIntercepResistance1", "RoughnessLength1",
          "SurfaceEvaporationResistance", "soil_storage", "available_soil_moisture",
          "ponding_storage_top"})
      Add(name, 0.5f);
    Add("lake_codes", {X, X, X, X, X, 1, 1, X, X, 0, X, X, X, X, X, X, 2, X, X, X});
  }
  SubmodelArgs Args() { return MemoryCatchment::Args("et.cntrl", "evapotranspiration"); }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzWorkDir::CreateWithFixtures(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunSectionInput<verdunstungsmodellklasse, Catchment>(
      data, size, "[evapotranspiration]\n", "\n[lake_model]\n1\n2\n0.08\n0.001\n0\n",
      "et.cntrl", "evapotranspiration set-up", [](verdunstungsmodellklasse& et) {
        et.LinkSoilStorage();
        et.SetRadiationCorrection(nullptr);
        et.SetSnowStorageGrid(nullptr);
        et.ReadLakeModel("[lake_model]");
        et.FlushStatistics();
      });
  return 0;
}
