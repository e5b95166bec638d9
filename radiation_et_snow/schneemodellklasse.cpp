#include "schneemodellklasse.h"

#include "core/GridNames.h"

schneemodellklasse::schneemodellklasse(int32_t& error, std::ostream& stream,
                                       const SubmodelArgs& args)
    : teilmodellklasse(error, stream, args) {
  EndIfOn(error);
}

void schneemodellklasse::SetRadiationCorrection(FloatMatrix) {}
FloatMatrix schneemodellklasse::GetSnowStorageGrid() const { return nullptr; }
void schneemodellklasse::SetRunoffMatrix(FloatMatrix) {}
void schneemodellklasse::FlushStatistics() {}

void schneemodellklasse::ReadLakeModel(std::string_view section) {
  if (!ReadLakeSwitch(section, lakeSwitch)) return;
  if (lakeSwitch != 0) {
    lakeCodes = gridStore[GetGridIndex(gridname::LakeCodes)].data;
    ponding = gridStore[LinkPondingGrid()].data;
  }
  CloseLakeSection(section);
}
