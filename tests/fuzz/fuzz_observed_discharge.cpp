// The routing model's observed-discharge table: the input is the table file
// that a fixed "[routing_model]" section names, with three column
// descriptors, observed values replacing the simulated ones of the channel
// and a fit block. The model is built on six subbasins of 10 km2 whose codes
// are their indexes, warmed up, stepped past the table's end, then released
// after a completed start-up. A result of 103 (an exception that is no
// ErrorCode) is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzWorkDir.h"
#include "SectionInput.h"
#include "SixSubbasinRouting.h"

namespace {

const std::string kSection =
    "2\n1440\n0.1 1000 10 1\nqg.stat 2001\nobs.txt\n3\n5 1 outlet\n3 2\n1 3\n2\n"
    "TG 5 A=20 F=1\n"
    "OL 3 kh=1 kv=1 bm=10 bf=10 hm=5 Mm=30 Mf=30 I=0.001 L=1000 A=10\n"
    "end of the list\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzWorkDir::CreateWithFixtures(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    const FuzzWorkDir::Scope inside;
    FuzzWorkDir::Write("obs.txt", data, size);
  }
  RunSectionInput<SectionRoutingModel, SixSubbasinCatchment>(
      reinterpret_cast<const uint8_t*>(kSection.data()), kSection.size(), "[routing_model]\n",
      "[output_interval]\n1\n1\n0\n0\n", "routing.cntrl", "routing model's observed table",
      [](SectionRoutingModel& model) {
        std::vector<float> row(8, 1.5f), spare(8, 0.0f);
        std::vector<float*> runoff = {row.data(), spare.data()};
        model.SetRunoffMatrix(runoff.data(), 1440);
        model.InitRouting();
        model.SetStatus(1);
        for (int64_t d = 1; d <= 14; ++d) model.TimeStep(24, d, 1, 1995);
      });
  return 0;
}
