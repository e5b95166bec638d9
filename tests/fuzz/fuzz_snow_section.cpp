// The snow model's section: the input is the body of "[snow_model]" (switch,
// interval, method and parameters, grids and statistics, the read flag),
// followed by a fixed lake section. The snow model is set up on a
// catchment of 4 x 5 cells in memory with weights, lakes, wind, vapour
// pressure and a night temperature, given the lake settings, run for two
// steps and released. A result of 103 (an exception that is no ErrorCode)
// is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "SectionInput.h"
#include "SnowFuzzCatchment.h"
#include "radiation_et_snow/schneemodellklasse.h"

namespace {

// The snow catchment without glaciers.
class Catchment : public SnowFuzzCatchment {
 public:
  explicit Catchment(std::ostream& out) : SnowFuzzCatchment(out) {}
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
