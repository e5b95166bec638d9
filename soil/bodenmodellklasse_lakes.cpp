/*
 * Reads the lake settings from the control file and prepares the grids that depend on them. A
 * switch of 0 only closes the section; otherwise the method is checked before grid values change,
 * the maximum ponding depths are scaled by 1000, and method 2 lowers the lake cells by those
 * depths.
 */
#include <ostream>

#include "bodenmodellklasse.h"
#include "core/GridNames.h"

void bodenmodellklasse::ReadLakeModel(std::string_view section) {
  if (!ReadLakeSwitch(section, lakeSwitch)) return;
  if (lakeSwitch == 0) {
    CloseLakeSection(section);
    return;
  }
  ReadValue(controlFile, lakeInitMethod, "initialization method for ", line1);
  CloseLakeSection(section);
  lakeCodes = gridStore[GetGridIndex(gridname::LakeCodes)].data;
  if (lakeInitMethod != 1 && lakeInitMethod != 2) {
    *out << "\n\n=======================================\n"
         << "!!!! ERROR !!!! \n\n "
         << "Error in initialization method for " << section << "." << "\n"
         << "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN)." << "\n"
         << "In either case, theta_soil will be set to saturation,\n"
         << "if the cell is marked as lake and POND is > 0. Also, the groudwater level\n"
         << "will be set to 0."
         << "\n\n=======================================\n"
         << "\n";
    throw ErrorCode(211);
  }
  // The ponding grid the other lake readers take.
  ponding = gridStore[FirstPresentGrid({gridname::PondingStorage, gridname::PondingStorageTop})]
                .data;
  maxPonding = gridStore[GetGridIndex(gridname::MaxPondingStorage)].data;
  // Scaled in place; nodata cells are left out, since a scaled nodata would no longer be
  // recognised.
  for (int32_t i = 1; i <= nrows; ++i)
    for (int32_t j = rowExtents[i].first; j <= rowExtents[i].last; ++j)
      if (maxPonding[i][j] != nodata) maxPonding[i][j] = maxPonding[i][j] * 1000.0f;
  // Dividing by -1000 takes back the factor above and turns the depth into a drop: an input depth
  // of 2.5 is held as 2500 and lowers an elevation of 100 to 97.5.
  if (lakeInitMethod == 2) {
    FloatMatrix elevation = gridStore[2].data;
    // A lake cell without a maximum depth keeps its elevation.
    for (const SoilCell& c : cells)
      if (lakeCodes[c.row][c.col] > 0 && maxPonding[c.row][c.col] != nodata)
        elevation[c.row][c.col] =
            static_cast<float>(elevation[c.row][c.col] + maxPonding[c.row][c.col] / -1000.0);
  }
}
