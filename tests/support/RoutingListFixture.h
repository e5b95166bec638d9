#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "CodeOf.h"
#include "SixSubbasinRouting.h"

// A routing model on six subbasins whose codes are their indexes, 10 km2
// each, built from a description list in a fresh control file.
class RoutingListFixture : public SixSubbasinRouting {
 protected:
  // after is the control-file text behind "[output_interval]".
  int32_t Build(const std::string& list,
                const std::string& observed = "none.obs\n0\n0\n",
                const std::string& head = "1\n1440\n0.1 1000 10 1\n",
                const std::string& unit = "0", const std::string& statistic = "qg.stat 0",
                const std::string& after = "") {
    return BuildFrom("[routing_model]\n" + head + statistic + "\n" + observed + list +
                     "end of the list\n[output_interval]\n1\n1\n" + unit + "\n0\n" + after);
  }

  static std::string Channel() {
    return " kh=1 kv=1 bm=10 bf=10 hm=5 Mm=30 Mf=30 I=0.001 L=1000 A=10\n";
  }

  // The warm-up on a steady runoff of 1 mm; the code it throws.
  int32_t WarmUp(int32_t interval = 1440) {
    runoffRow.assign(8, 1.0f);
    spareRow.assign(8, 0.0f);
    warmUpRunoff = {runoffRow.data(), spareRow.data()};
    return CodeOf([&] {
      model->SetRunoffMatrix(warmUpRunoff.data(), interval);
      model->InitRouting();
    });
  }

  std::vector<float> runoffRow, spareRow;
  std::vector<float*> warmUpRunoff;
};
