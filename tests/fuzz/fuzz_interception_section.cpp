// The interception model's section: the input is the body of
// "[interception_model]" (switch, interval, method, grids and statistics,
// SIdicke, the read flag). The model is set up on a catchment of 4 x 5
// cells in memory with weights, a glacier cell, a cell without land use and
// the potential rates of one land-use layer, run for two steps, flushed and
// released. A result of 103 (an exception that is no ErrorCode) is a
// finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "MeadowLanduse.h"
#include "MemoryCatchment.h"
#include "SectionInput.h"
#include "soil/interzeptionsmodellklasse.h"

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
    Add("elevation", 500);
    Add("[elevation_model]", 500);
    Add("RelCellArea", {1, 0.5f, 1, 1, 1, 0.5f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    Add("landuse1", {1, 1, 1, 1, 1, 1, 1, 1, 1, X, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    Add("leaf_area_index1", {4, 4, 4, 4, 4, 0, 1, 2, 3, 4, 5, 6, 7, 8, 4, 4, 4, 4, 4, 4});
    Add("vegetation_coverage_degree1",
        {0.5f, 0.5f, 0, 1, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,
         0.5f, 0.5f, 0.5f, 0.5f, 0.5f});
    for (const char* k : {"0", "1"}) {
      Add(std::string("pot_transpiration") + k, {0, 1, 2, 3, 0.5f, 0, 1, 2, 3, 0.5f, 0, 1, 2, 3,
                                                 0.5f, 0, 1, 2, 3, 0.5f});
      Add(std::string("potential_InterceptionEvap") + k, 1);
      Add(std::string("real_transpiration") + k, 0);
    }
    Add("precipitation", {0, 1, 2, 3, 20, X, 5, 0, 2.4f, 1, 0, 0, 8, 0, 3, 0, 1, 2, 3, 4});
    Add("ice_firn", {X, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    landuse.assign(2, LanduseRecord{});
    landuse[0].SetCode(1);
    landuse[1] = MeadowLanduse(1, "  IntercepCap = 0.4;\n");
  }
  SubmodelArgs Args() {
    SubmodelArgs a = MemoryCatchment::Args("interception.cntrl", "interception_model");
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
  RunSectionInput<interzeptionsmodellklasse, Catchment>(
      data, size, "[interception_model]\n", "", "interception.cntrl",
      "interception model's set-up", [](interzeptionsmodellklasse& interception) {
        ErrorCodeOf([&] { interception.TimeStep(24, 1, 3, 1995); });
        ErrorCodeOf([&] { interception.TimeStep(24, 2, 3, 1995); });
        interception.FlushStatistics();
      });
  return 0;
}
