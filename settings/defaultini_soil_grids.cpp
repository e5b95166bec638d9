// The soil code check, the soil-parameter grids and the glacier check.
#include <ostream>
#include <vector>

#include "SoilGrids.h"
#include "core/Glacier.h"
#include "defaultini.h"

namespace {
// A full grid store: the first soil grid's message, then the other two's.
constexpr std::string_view kNoFreeEntry = "no free grid found in memory (at position ";
constexpr std::string_view kNoFreeEntryMemeory = "no free grid found in memeory (at position ";

// The last grid-store entry the glacier check's search looks at.
constexpr int32_t kLastSearchedEntry = 499;

const char* const kGlacierZoneError =
    "error in subbasin codes with respect to the codes in the ice_firn_grid:\n"
    "glaciers (which have the codes 1 for ice and 2 for firn) have to be defined \n"
    "as an own subbasin (each glacier may ba a single subbasin or several \n"
    "glaciers may form a subbasin, this is free). It is not allowed that a \n"
    "glacier-subbasin (defined within the zone-grid!) has codes in the \n"
    "ice_firn_grid which are different from 1 (for ice) or 2 (for firn).\n"
    "It is also not allowed, that ice or firn in the glacier grid are somewhere\n"
    "outside of a glacier-subbasin (e.g., the matching cells in the zone grid and\n"
    "in the ice_firn_grid have to coincide).\n";

// An ice_firn value a cell of a glacier zone may hold: 1 (ice) to 2 (firn).
bool IsIceOrFirn(float iceFirn) { return iceFirn >= 1.0f && iceFirn <= 2.0f; }
}  // namespace

void defaultini::ForgetSoilGrids() { soilGrids = SoilParameterGrids{}; }

// ---- soil codes -------------------------------------------------------------------

void defaultini::CheckSoilCodes(int32_t index) {
  if (index == 0) return;
  std::vector<int32_t> codes;  // [1..N] the soil codes
  codes.push_back(0);
  for (size_t k = 1; k < tables.soilTable.size(); ++k) codes.push_back(tables.soilTable[k].code);
  CheckAndRenumberCodes(index, codes,
                        {"1.: checking soil type codes\n", "2.:replacing soil type codes ",
                         "soil type", "the control file ", 32});
  soilGrids.soilTypesIndex = index;
  soilGrids.soilTypes = gridStore[index].data;
}

// ---- soil-parameter grids -----------------------------------------------------------

void defaultini::CreateSoilParameterGrids() {
  soilGrids.availableSoilMoistureIndex = soilGrids.hydraulicConductivityIndex =
      soilGrids.fillablePorosityIndex = 0;
  soilGrids.availableSoilMoisture = soilGrids.hydraulicConductivity = soilGrids.fillablePorosity =
      nullptr;
  const int32_t soilIndex = FindGrid(gridname::SoilTypes);
  if (soilIndex == 0) return;
  const FloatMatrix soil = gridStore[soilIndex].data;
  const std::string& source = gridStore[soilIndex].fileName;
  const auto count = static_cast<int32_t>(tables.soilTable.size()) - 1;

  // Fills the cells of the row extents: value(soil record, row, column) in
  // the domain (inDomain of the zone value), nodata elsewhere and for a
  // value of "soil_types" that is no soil index. Other cells keep 0.
  const auto fill = [&](FloatMatrix grid, auto inDomain, auto value) {
    for (int32_t i = 1; i <= nrows; ++i) {
      const RowExtent e = rowExtents[i];
      for (int32_t j = e.first; j <= e.last; ++j) {
        const int32_t s = soilgrids::SoilIndex(soil[i][j], count);
        grid[i][j] = inDomain(geometry.zoneGrid[i][j]) && s != 0
                         ? value(tables.soilTable[static_cast<size_t>(s)], i, j)
                         : nodata;
      }
    }
  };
  const auto aboveNodata = [&](float zone) { return zone > nodata; };
  const auto notNodata = [&](float zone) { return zone != nodata; };

  // Each grid: the one of the control file, or derived, filled and written.
  const auto take = [&](std::string_view name, std::string_view suffix,
                        std::string_view noFreeEntry, int32_t& index, FloatMatrix& data,
                        auto&& derive) {
    index = FindGrid(name);
    if (index == 0) {
      index = RegisterDerivedGrid(source, suffix, name, noFreeEntry);
      data = gridStore[index].data;
      derive(data);
      WriteDerivedGrid(index);
    } else {
      data = gridStore[index].data;
    }
  };
  take(gridname::AvailableSoilMoisture, "$fk", kNoFreeEntry, soilGrids.availableSoilMoistureIndex,
       soilGrids.availableSoilMoisture, [&](FloatMatrix grid) {
         // The root depth of vegetation layer 1; a cell without one has no
         // available soil moisture either.
         const FloatMatrix layer1RootDepth =
             gridStore[GetGridIndex(gridname::OfLayer(gridname::RootDepth, 1))].data;
         fill(grid, aboveNodata, [&](const SoilRecord& s, int32_t i, int32_t j) {
           const float depth = layer1RootDepth[i][j];
           return depth > nodata ? soilgrids::AvailableSoilMoisture(depth, s.FCap) : nodata;
         });
       });
  take(gridname::HydraulicConductivity, "$k", kNoFreeEntryMemeory,
       soilGrids.hydraulicConductivityIndex, soilGrids.hydraulicConductivity,
       [&](FloatMatrix grid) {
         fill(grid, notNodata,
              [](const SoilRecord& s, int32_t, int32_t) { return s.ksat_gradflow; });
       });
  take(gridname::FillablePorosity, "$na", kNoFreeEntryMemeory, soilGrids.fillablePorosityIndex,
       soilGrids.fillablePorosity, [&](FloatMatrix grid) {
         fill(grid, notNodata, [](const SoilRecord& s, int32_t, int32_t) {
           return soilgrids::FillablePorosity(s.mSB);
         });
       });
}

// ---- glacier check --------------------------------------------------------------------

void defaultini::CheckGlacierSubbasins() {
  soilGrids.iceFirnIndex = FindGrid(gridname::IceFirn);
  if (soilGrids.iceFirnIndex == 0) {
    // The search stops at the first entry without a file name (or at 499).
    int32_t stop = 1;
    while (stop < kLastSearchedEntry && !gridStore[stop].fileName.empty()) ++stop;
    *out << "ice-grid not found in memory (at position " << stop << ")\n";
    soilGrids.iceFirn = nullptr;
    return;
  }
  soilGrids.iceFirn = gridStore[soilGrids.iceFirnIndex].data;

  const auto zoneIndexOf = [&](float zone) -> int32_t {
    const auto code = static_cast<int32_t>(zone);
    if (code < 0 || code > zoneSet.largestCode) return 0;
    return zoneSet.codeToIndex[code];
  };
  std::vector<char> glacierZone(static_cast<size_t>(zoneSet.count) + 1, 0);
  for (int32_t i = 1; i <= nrows; ++i)
    for (int32_t j = 1; j <= ncols; ++j)
      if (geometry.zoneGrid[i][j] > nodata && IsGlacierCell(soilGrids.iceFirn[i][j]))
        glacierZone[static_cast<size_t>(zoneIndexOf(geometry.zoneGrid[i][j]))] = 1;
  glacierZone[0] = 0;  // no zone

  for (int32_t i = 1; i <= nrows; ++i) {
    for (int32_t j = 1; j <= ncols; ++j) {
      if (!(geometry.zoneGrid[i][j] > nodata)) continue;
      if (glacierZone[static_cast<size_t>(zoneIndexOf(geometry.zoneGrid[i][j]))] == 0) continue;
      if (IsIceOrFirn(soilGrids.iceFirn[i][j])) continue;
      *out << kGlacierZoneError;
      throw ErrorCode(59);
    }
  }
}
