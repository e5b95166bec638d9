// The glacier section of the snow model: the input is the body of
// "[ice_firn]" (method, melt factors, radiation coefficients, storage
// constants and initial outflows, grids and statistics), after a fixed
// daily snow section. The snow model is set up on the snow catchment with
// an "ice_firn" grid and the global radiation, given a runoff matrix with
// its subbasin set, run for two steps and released. A result of 103 (an
// exception that is no ErrorCode) is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "SectionInput.h"
#include "SnowFuzzCatchment.h"
#include "radiation_et_snow/schneemodellklasse.h"

namespace {

// The snow catchment with glaciers.
class Catchment : public SnowFuzzCatchment {
 public:
  explicit Catchment(std::ostream& out) : SnowFuzzCatchment(out, true) {}
};

const char* const kSnowSection = "1\n1440\n3\n1.0\n0.5\n0.0\n0.1\n0.5\n2.5\n1.5\n0.5\n0.001\n1.5\n3.5\n0.45\n0.9\nrain_rate.grd\n0\np_rain.sta 2001\nsnow_rate.grd\n10\np_snow.sta 2001\ndays_snow.grd\n10\nsnow_days.sta 2001\nsnow_age.grd\n0\nsnow_age.sta 2001\nsnow_albedo.sta 2001\nsnowcover_outflow.grd\n10\nsnow_outflow.sta 2001\nsnowmelt.grd\n10\nsnowmelt.sta 2001\nssnow.grd\n3\nsliq.grd\n3\nsnow_storage.sta 2001\nssto.grd\n70\n0\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzWorkDir::CreateWithFixtures(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunSectionInput<schneemodellklasse, Catchment>(
      data, size, std::string("[snow_model]\n") + kSnowSection + "[ice_firn]\n", "\n",
      "snow.cntrl", "snow model's glacier set-up", [](schneemodellklasse& snow) {
        // one subbasin of code 1, as the soil model hands it over
        std::vector<ZoneRecord> subbasins(2);
        subbasins[1].zonenwert = 1;
        std::vector<int32_t> codes{0, 1};
        std::vector<float> row0(3, 0), row1(3, 0);
        float* rows[2] = {row0.data(), row1.data()};
        if (ErrorCodeOf([&] {
              snow.SetRunoffMatrix(rows, ZoneSet{subbasins.data(), codes.data(), 1, 1});
            }) != 0)
          return;
        ErrorCodeOf([&] { snow.TimeStep(24, 20, 6, 1995); });
        ErrorCodeOf([&] { snow.TimeStep(24, 21, 6, 1995); });
        snow.FlushStatistics();
      });
  return 0;
}
