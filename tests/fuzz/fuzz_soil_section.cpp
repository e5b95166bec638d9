// The soil model's section: the input is the body of "[soil_model]" (switch,
// interval, grids, statistics, the parameter table, the storage settings),
// followed by a fixed infiltration section and a lake section. The soil
// model is set up on a catchment of 4 x 5 cells in memory with three
// subbasins, weights, flow times and lakes, then released. A result of 103
// (an exception that is no ErrorCode) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCatchment.h"
#include "FuzzOutcome.h"
#include "FuzzWorkDir.h"
#include "NullStream.h"
#include "soil/infiltrationsmodellklasse.h"

namespace {

constexpr int32_t kRows = 4;
constexpr int32_t kCols = 5;
constexpr float X = -9999;

// The catchment's grids: three subbasins, weights, flow times, glaciers
// and lakes.
class Catchment : public FuzzCatchment {
 public:
  explicit Catchment(std::ostream& out) : FuzzCatchment(out, kRows, kCols) {
    Add("zones", zones);
    Add("elevation", std::vector<float>(20, 500));
    std::vector<float> soilZones = zones;
    soilZones[1] = X;  // valid in the model zones only
    Add("zonegrid_soilmodel", soilZones);
    Add("RelCellArea", {1, 0.5f, 1, 1, 1, 0.5f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    Add("hydraulic_conductivity", std::vector<float>(20, 1e-5f));
    Add("topographic_faktor", {5, 6, 7, 8, 9, 10, 11, 12, 6, 7, 8, 9, 5, 6, 7, 8, 9, 10, 11, 12});
    Add("soil_storage", std::vector<float>(20, 0.5f));
    Add("available_soil_moisture", std::vector<float>(20, 120));
    Add("root_depth1", std::vector<float>(20, 1));
    Add("soil_types", std::vector<float>(20, 1));
    Add("precipitation", std::vector<float>(20, 2));
    Add("flow_times", {0, 100, 4000, 3600, 7000, 10, 20, 30, 40, 50, 0, 3601, 3000, 0, 1, 2, 3,
                       4, 5, 6});
    Add("ice_firn", {0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Add("lake_codes", {X, X, X, X, X, 1, 1, X, X, 0, X, X, X, X, X, X, 2, X, X, X});
    Add("max_ponding_storage", std::vector<float>(20, 2.5f));
    Add("ponding_storage_top", std::vector<float>(20, 0));
  }
  SubmodelArgs Args() { return FuzzCatchment::Args(zones, "soil.cntrl", "infiltration_model"); }

 private:
  const std::vector<float> zones = {X, 1, 1, 2, 2, 1, 1, 2, 2, 2, 5, 5, 5, 2, 2, X, 5, 5, 2, X};
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzWorkDir::CreateWithFixtures(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzWorkDir::Scope inside;
  std::string text = "[soil_model]\n";
  text.append(reinterpret_cast<const char*>(data), size);
  text += "\n[infiltration_model]\n0\n[lake_model]\n1\n2\n0.08\n0.001\n0\n";
  FuzzWorkDir::Write("soil.cntrl", reinterpret_cast<const uint8_t*>(text.data()), text.size());
  NullStream out;
  {
    Catchment catchment(out);
    int32_t error = 0;
    infiltrationsmodellklasse soil(error, out, catchment.Args());
    if (error == errcode::OtherException) {
      std::fprintf(stderr, "\nfinding: the soil model's set-up ended with 103\n");
      std::abort();
    }
    if (error == 0) ErrorCodeOf([&] { soil.TimeStep(24, 1, 1, 1995); });
    ErrorCodeOf([&] { soil.ClearMemory(); });
  }
  FuzzWorkDir::Clean();
  return 0;
}
