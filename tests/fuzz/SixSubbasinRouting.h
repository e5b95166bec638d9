#pragma once
#include <cstdint>
#include <ostream>

#include "SixSubbasinCatchment.h"
#include "routing/abflussmodellklasse.h"

// The routing model as the section targets build a sub-model: no tracers.
class SectionRoutingModel : public abflussmodellklasse {
 public:
  SectionRoutingModel(int32_t& error, std::ostream& out, const SubmodelArgs& args)
      : abflussmodellklasse(error, out, args, 0, nullptr) {}
};
