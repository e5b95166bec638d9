// The snow model's section: the input is the body of "[snow_model]" (switch,
// interval, method and parameters, grids and statistics, the read flag),
// followed by a fixed lake section. The snow model is set up on a
// catchment of 4 x 5 cells in memory with weights, lakes, wind, vapour
// pressure and a night temperature, given the lake settings, run for two
// steps and released. A result of 103 (an exception that is no ErrorCode)
// is a finding.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "MemoryCatchment.h"
#include "SectionInput.h"
#include "radiation_et_snow/schneemodellklasse.h"
#include "settings/LanduseRecord.h"

namespace {

constexpr int32_t kRows = 4;
constexpr int32_t kCols = 5;
constexpr float X = -9999;

// The catchment's grids and its land-use table of one entry.
class Catchment : public MemoryCatchment {
 public:
  explicit Catchment(std::ostream& out)
      : MemoryCatchment(out, kRows, kCols,
                        {X, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, X, 1, 1, 1, X}) {
    Add("elevation", {500, 600, 700, 800, 900, 500, 3000, X, 400, 500, 500, 500, 500, 500, 500,
                      500, 500, 500, 500, 500});
    Add("RelCellArea", {1, 0.5f, 1, 1, 1, 0.5f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    Add("albedo", std::vector<float>(20, 0.2f));
    Add("landuse1", {1, 1, 1, 1, 1, 1, 1, 1, 1, X, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    Add("precipitation", {0, 1, 2, 3, 20, X, 5, 0, 2.4f, 1, 0, 0, 8, 0, 3, 0, 1, 2, 3, 4});
    Add("temperature", {-5, -1, 0, 0.5f, 1, 2, 3, 10, X, -20, 5, 0, 0, 1, 1, 1, 2, 2, 3, 3});
    Add("temperature_night", {-8, -3, -1, 0, 0, 1, 1, 5, -2, X, 1, 0, 0, 1, 1, 1, 2, 2, 3, 3});
    Add("wind_speed", {2, 2, 2, 2, 2, 2, X, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
    Add("vapor_pressure", {6, 6, 6, 6, 6, 6, 6, X, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6});
    Add("lake_codes", {X, X, X, X, X, 1, 1, X, X, 0, X, X, X, X, X, X, 2, X, X, X});
    Add("ponding_storage_top", {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0});
    landuse.assign(2, LanduseRecord{});
    landuse[0].SetCode(1);
    std::ostringstream messages;
    landuse[1].Read(messages,
                    "1 meadow method = VariableDayCount {\n RootDist = 1; TReduWet = 0.9; "
                    "HReduDry = 3;\n JulDays = 100 300;\n Albedo = 0.2 0.25; rsc = 80 80; "
                    "LAI = 1 1; Z0 = 0.1 0.1; VCF = 0.9 0.9; RootDepth = 1 1; AltDep = 0.1 "
                    "0.1;\n}\n",
                    "VariableDayCount");
  }
  SubmodelArgs Args() {
    SubmodelArgs a = MemoryCatchment::Args("snow.cntrl", "snow_model");
    a.landuseTable = landuse.data();
    return a;
  }

 private:
  std::vector<LanduseRecord> landuse;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzWorkDir::CreateWithFixtures(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunSectionInput<schneemodellklasse, Catchment>(
      data, size, "[snow_model]\n", "\n[lake_model]\n1\n2\n0.08\n0.001\n0\n", "snow.cntrl",
      "snow model's set-up", [](schneemodellklasse& snow) {
        if (ErrorCodeOf([&] { snow.ReadLakeModel("[lake_model]"); }) != 0) return;
        ErrorCodeOf([&] { snow.TimeStep(24, 1, 3, 1995); });
        ErrorCodeOf([&] { snow.TimeStep(24, 2, 3, 1995); });
        snow.FlushStatistics();
      });
  return 0;
}
