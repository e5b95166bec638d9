#pragma once
#include <memory>
#include <sstream>
#include <string>

#include "SixSubbasins.h"
#include "SubmodelFixture.h"
#include "routing/abflussmodellklasse.h"

// The routing model on six subbasins of 10 km2 whose codes are their
// indexes, built from a whole control file in the fixture's working
// directory; the run starts on 1.1.1995.
class SixSubbasinRouting : public SubmodelFixture {
 protected:
  // The constructor's code; its messages in out.
  int32_t BuildFrom(const std::string& control) {
    WriteControl(control);
    SubmodelArgs a = Args("routing_model");
    a.zones = subbasins.Set();
    a.date = StepDate{24, 1, 1, 1995};
    int32_t error = -1;
    out.str("");
    model = std::make_unique<abflussmodellklasse>(error, out, a, 0, nullptr);
    return error;
  }

  SixSubbasins subbasins;
  std::ostringstream out;
  std::unique_ptr<abflussmodellklasse> model;
};
