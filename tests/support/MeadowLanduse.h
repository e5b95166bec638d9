#pragma once
#include <sstream>
#include <string>

#include "settings/LanduseRecord.h"

// A land-use table entry of the meadow the sub-model tests and fuzz targets
// share, with the items given added (an "IntercepCap = 0.3;", say), under
// code.
inline LanduseRecord MeadowLanduse(int32_t code, const std::string& items = "") {
  LanduseRecord r;
  std::ostringstream messages;
  r.Read(messages,
         std::to_string(code) + " meadow method = VariableDayCount {\n" + items +
             "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;\n  JulDays = 100 300;\n"
             "  Albedo = 0.2 0.2; rsc = 80 55; LAI = 1 4; Z0 = 0.02 0.05; VCF = 0.8 0.95;\n"
             "  RootDepth = 0.3 0.4; AltDep = 0 0;\n}\n",
         "VariableDayCount");
  r.SetCode(code);
  return r;
}
