// The routing model's section: the input is the body of "[routing_model]"
// (switch, interval, the head line, statistic, observed table and its column
// descriptors, the routing descriptions), followed by a fixed
// "[output_interval]". The model is built on six subbasins of 10 km2 whose
// codes are their indexes, warmed up, stepped three times, then released. A
// result of 103 (an exception that is no ErrorCode) is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzWorkDir.h"
#include "SectionInput.h"
#include "SixSubbasinCatchment.h"
#include "routing/abflussmodellklasse.h"

namespace {

class Catchment : public SixSubbasinCatchment {
 public:
  using SixSubbasinCatchment::SixSubbasinCatchment;
  SubmodelArgs Args() { return SixSubbasinCatchment::Args("routing.cntrl"); }
};

// The routing model as the section targets build a sub-model: no tracers.
class RoutingModel : public abflussmodellklasse {
 public:
  RoutingModel(int32_t& error, std::ostream& out, const SubmodelArgs& args)
      : abflussmodellklasse(error, out, args, 0, nullptr) {}
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzWorkDir::CreateWithFixtures(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunSectionInput<RoutingModel, Catchment>(
      data, size, "[routing_model]\n", "\n[output_interval]\n1\n1\n1\n0\n", "routing.cntrl",
      "routing model's set-up", [](RoutingModel& model) {
        std::vector<float> row(8, 1.5f), spare(8, 0.0f);
        std::vector<float*> runoff = {row.data(), spare.data()};
        model.SetRunoffMatrix(runoff.data(), 1440);
        model.InitRouting();
        model.SetStatus(1);
        for (int64_t d = 1; d <= 3; ++d) model.TimeStep(24, d, 1, 1995);
      });
  return 0;
}
