// The soil model's section: the input is the body of "[soil_model]" (switch,
// interval, grids, statistics, the parameter table, the storage settings),
// followed by a fixed infiltration section and a lake section. The soil
// model is set up on a catchment of 4 x 5 cells in memory with three
// subbasins, weights, flow times and lakes, stepped once, then released. A
// result of 103 (an exception that is no ErrorCode) is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzWorkDir.h"
#include "MemoryCatchment.h"
#include "SectionInput.h"
#include "soil/infiltrationsmodellklasse.h"

namespace {

constexpr int32_t kRows = 4;
constexpr int32_t kCols = 5;
constexpr float X = -9999;
const std::vector<float> kZones = {X, 1, 1, 2, 2, 1, 1, 2, 2, 2, 5, 5, 5, 2, 2, X, 5, 5, 2, X};

// The catchment: three subbasins, weights, flow times, glaciers and lakes.
class Catchment : public MemoryCatchment {
 public:
  explicit Catchment(std::ostream& out)
      : MemoryCatchment(out, kRows, kCols, kZones) {
    Add("elevation", 500);
    std::vector<float> soilZones = kZones;
    soilZones[1] = X;  // valid in the model zones only
    Add("zonegrid_soilmodel", soilZones);
    Add("RelCellArea", {1, 0.5f, 1, 1, 1, 0.5f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    Add("hydraulic_conductivity", 1e-5f);
    Add("topographic_faktor", {5, 6, 7, 8, 9, 10, 11, 12, 6, 7, 8, 9, 5, 6, 7, 8, 9, 10, 11, 12});
    Add("soil_storage", 0.5f);
    Add("available_soil_moisture", 120);
    Add("root_depth1", 1);
    Add("soil_types", 1);
    Add("precipitation", 2);
    Add("flow_times", {0, 100, 4000, 3600, 7000, 10, 20, 30, 40, 50, 0, 3601, 3000, 0, 1, 2, 3,
                       4, 5, 6});
    Add("ice_firn", {0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Add("lake_codes", {X, X, X, X, X, 1, 1, X, X, 0, X, X, X, X, X, X, 2, X, X, X});
    Add("max_ponding_storage", 2.5f);
    Add("ponding_storage_top", 0);
  }
  SubmodelArgs Args() { return MemoryCatchment::Args("soil.cntrl", "infiltration_model"); }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzWorkDir::CreateWithFixtures(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunSectionInput<infiltrationsmodellklasse, Catchment>(
      data, size, "[soil_model]\n",
      "\n[infiltration_model]\n0\n[lake_model]\n1\n2\n0.08\n0.001\n0\n", "soil.cntrl",
      "soil model's set-up", [](infiltrationsmodellklasse& soil) { soil.TimeStep(24, 1, 1, 1995); });
  return 0;
}
