#include "verdunstungsmodellklasse.h"

#include <ostream>

#include "core/GridNames.h"

verdunstungsmodellklasse::verdunstungsmodellklasse(int32_t& error, std::ostream& stream,
                                                   const SubmodelArgs& args)
    : teilmodellklasse(error, stream, args) {
  EndIfOn(error);
}

void verdunstungsmodellklasse::LinkSoilStorage() {}
void verdunstungsmodellklasse::SetRadiationCorrection(FloatMatrix) {}
void verdunstungsmodellklasse::SetSnowStorageGrid(FloatMatrix) {}
void verdunstungsmodellklasse::PotentialEvapotranspiration(int64_t, int64_t, int64_t, int64_t) {}
void verdunstungsmodellklasse::SnowEvaporation(int64_t, int64_t, int64_t, int64_t) {}
void verdunstungsmodellklasse::RealEvapotranspiration(int64_t, int64_t, int64_t, int64_t) {}
void verdunstungsmodellklasse::FlushStatistics() {}

void verdunstungsmodellklasse::ReadLakeModel(std::string_view section) {
  if (!ReadLakeSwitch(section, lakeSwitch)) return;
  if (lakeSwitch != 0) {
    ReadValue(controlFile, lakeInitMethod, "initialization method for ", line1);
    ReadValue(controlFile, albedoOpenWater, "Albedo_OpenWater for ", line1);
    ReadValue(controlFile, z0OpenWater, "z0_OpenWater for ", line1);
    lakeCodes = gridStore[GetGridIndex(gridname::LakeCodes)].data;
    ponding = gridStore[LinkPondingGrid()].data;
    if (lakeInitMethod != 1 && lakeInitMethod != 2) {
      *out << "\n\n=======================================\n"
           << "!!!! ERROR !!!! \n\n "
           << "Error in initialization method for " << section << "." << "\n"
           << "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN)." << "\n"
           << "\n\n=======================================\n"
           << "\n";
      throw ErrorCode(211);
    }
  }
  CloseLakeSection(section);
}
