#include <ostream>

#include "core/Glacier.h"
#include "core/GridNames.h"
#include "verdunstungsmodellklasse.h"

void verdunstungsmodellklasse::ReadLakeModel(std::string_view section) {
  if (!ReadLakeSwitch(section, lakeSwitch)) return;
  if (lakeSwitch != 0) {
    ReadValue(controlFile, lakeInitMethod, "initialization method for ", line1);
    ReadValue(controlFile, albedoOpenWater, "Albedo_OpenWater for ", line1);
    ReadValue(controlFile, z0OpenWater, "z0_OpenWater for ", line1);
    // The open water's aerodynamic resistance takes the logarithm of
    // 20 / z0 (infinite at 0, NaN below). The albedo only weighs the net
    // radiation (1 - albedo) R, whose negative evaporation counts as 0.
    if (!(z0OpenWater > 0)) ValueRangeError("z0_OpenWater for ", z0OpenWater, "above 0 (m)");
    canopyResistanceOpenWater = 0;
    leafAreaIndexOpenWater = 0;
    coverOpenWater = 0;
    lakeCodes = gridStore[GetGridIndex(gridname::LakeCodes)].data;
    ponding = gridStore[LinkPondingGrid()].data;
    if (IsOn()) FindLakeCells();
    if (lakeInitMethod != 1 && lakeInitMethod != 2) {
      *out << "\n\n=======================================\n"
           << "!!!! ERROR !!!! \n\n "
           << "Error in initialization method for " << section << "." << "\n"
           << "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN)." << "\n"
           << "In either case, theta_soil will be set to saturated, if the cell is marked as "
              "lake and POND is > 0."
           << "\n\n=======================================\n"
           << "\n";
      throw ErrorCode(211);
    }
  }
  CloseLakeSection(section);
}

// The lake cells of the soil model: a glacier cell is none.
void verdunstungsmodellklasse::FindLakeCells() {
  const int32_t ice = FindGrid(gridname::IceFirn);
  const FloatMatrix iceFirn = ice != 0 ? gridStore[ice].data : nullptr;
  lakeCells.assign(static_cast<size_t>(nrows + 1) * static_cast<size_t>(ncols + 1), 0);
  for (int32_t r = 1; r <= nrows; ++r)
    for (int32_t c = 1; c <= ncols; ++c)
      if (lakeCodes[r][c] > 0 && (iceFirn == nullptr || !IsGlacierCell(iceFirn[r][c])))
        lakeCells[static_cast<size_t>(r) * static_cast<size_t>(ncols + 1) +
                 static_cast<size_t>(c)] = 1;
}
