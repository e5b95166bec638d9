// The routing model's section: the input is the body of "[routing_model]"
// (switch, interval, the head line, statistic, observed table and its column
// descriptors, the routing descriptions), followed by a fixed
// "[output_interval]". The model is built on six subbasins of 10 km2 whose
// codes are their indexes, warmed up, stepped three times, then released. A
// result of 103 (an exception that is no ErrorCode) is a finding.
//
// The warm-up routes the network once for every hour of its slowest travel
// times, each run through every sub-channel, so its work grows with the
// square of the travel time: a description whose channel takes years is a
// valid one that routes for hours (it prints a dot per run). Such inputs
// stop after the set-up: the warm-up is run only within a fixed budget.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzWorkDir.h"
#include "SectionInput.h"
#include "SixSubbasinRouting.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzWorkDir::CreateWithFixtures(argc, argv);
  return 0;
}

namespace {

// Sub-channel positions moved by the warm-up, as InitRouting counts its runs.
double WarmUpWork(SectionRoutingModel& model) {
  double slowest = 0, positions = 0;
  for (int32_t k = 1; k <= model.Descriptions(); ++k) {
    routingclass& d = model.Description(k);
    double largest = 0;
    for (int32_t c = 1; c <= d.Channels(); ++c) {
      const wqtab& t = d.Table(c);
      if (t.t.size() > 1) largest = std::max(largest, static_cast<double>(t.t[1]));
      positions += t.storageElements + t.SubChannels();
    }
    slowest += largest;
  }
  const double interval = std::max(1, model.GetTimeInterval());
  return std::ceil(slowest / interval * 60) * positions;
}

constexpr double kWarmUpBudget = 2e7;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunSectionInput<SectionRoutingModel, SixSubbasinCatchment>(
      data, size, "[routing_model]\n", "\n[output_interval]\n1\n1\n1\n0\n", "routing.cntrl",
      "routing model's set-up", [](SectionRoutingModel& model) {
        std::vector<float> row(8, 1.5f), spare(8, 0.0f);
        std::vector<float*> runoff = {row.data(), spare.data()};
        model.SetRunoffMatrix(runoff.data(), 1440);
        if (WarmUpWork(model) > kWarmUpBudget) return;
        model.InitRouting();
        model.SetStatus(1);
        for (int64_t d = 1; d <= 3; ++d) model.TimeStep(24, d, 1, 1995);
      });
  return 0;
}
