#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "MemoryCatchment.h"
#include "SixSubbasins.h"

// The routing targets' catchment: two rows of four cells, six subbasins of
// 10 km2 whose codes are their indexes; the run starts on 1.1.1995.
class SixSubbasinCatchment : public MemoryCatchment {
 public:
  explicit SixSubbasinCatchment(std::ostream& out)
      : MemoryCatchment(out, 2, 4, {1, 2, 3, -9999, 4, 5, 6, -9999}) {}
  SubmodelArgs Args(const std::string& controlFile = "routing.cntrl") {
    SubmodelArgs a = MemoryCatchment::Args(controlFile, "routing_model");
    a.zones = subbasins.Set();
    a.date = StepDate{24, 1, 1, 1995};
    return a;
  }

 private:
  SixSubbasins subbasins;
};
