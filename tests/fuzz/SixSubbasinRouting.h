#pragma once
#include <cstdint>
#include <ostream>
#include <vector>

#include "MemoryCatchment.h"
#include "SixSubbasins.h"
#include "routing/abflussmodellklasse.h"

// The routing targets' catchment: 2 x 4 cells in memory holding six
// subbasins of 10 km2 whose codes are their indexes, the control file
// "routing.cntrl", a run starting on 1 January 1995.
class SixSubbasinCatchment : public MemoryCatchment {
 public:
  explicit SixSubbasinCatchment(std::ostream& out) : MemoryCatchment(out, 2, 4, Zones()) {}
  SubmodelArgs Args() {
    SubmodelArgs a = MemoryCatchment::Args("routing.cntrl", "routing_model");
    a.zones = subbasins.Set();
    a.date = StepDate{24, 1, 1, 1995};
    return a;
  }

 private:
  static std::vector<float> Zones() {
    constexpr float X = -9999;
    return {1, 2, 3, X, 4, 5, 6, X};
  }
  SixSubbasins subbasins;
};

// The routing model as the section targets build a sub-model: no tracers.
class SectionRoutingModel : public abflussmodellklasse {
 public:
  SectionRoutingModel(int32_t& error, std::ostream& out, const SubmodelArgs& args)
      : abflussmodellklasse(error, out, args, 0, nullptr) {}
};
