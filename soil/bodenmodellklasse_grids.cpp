#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>

#include "bodenmodellklasse.h"
#include "core/Glacier.h"
#include "core/GridNames.h"
#include "core/ZoneAccumulators.h"

namespace {

constexpr const char* kStatisticTitles[9] = {
    "gebildeter Direktabfluss in mm je Zone (QD)",
    "gebildeter Interflow in mm je Zone (Summe aus QBB, QB und QI)",
    "gebildeter schneller Basisabfluss in mm je Zone (Summe aus QBB und QB)",
    "gebildeter verzoegerter Basisabfluss in mm je Zone (QBB)",
    "gebildeter Gesamtabfluss in mm je Zone (Summe aus QBB, QB, QI und QD)",
    "Bodenspeicher in 1/1 je Zone ",
    "Drainspeicher in mm je Zone ",
    "Interflowspeicher in mm je Zone ",
    "Saettigungsdefizit in mm je Zone  "};

// A cell value that indexes a table: truncated; 0 for anything no index.
int32_t IndexOf(float v) { return v >= 0.0f && v < 2147483520.0f ? static_cast<int32_t>(v) : 0; }

}  // namespace

void bodenmodellklasse::LinkInputGrids() {
  const auto data = [&](int32_t i) { return gridStore[i].data; };
  ksat = data(GetGridIndex(gridname::HydraulicConductivity));
  topographic = data(GetGridIndex(gridname::TopographicFaktor));
  soilStorage = data(GetGridIndex(gridname::SoilStorage));
  availableSoilMoisture = data(GetGridIndex(gridname::AvailableSoilMoisture));
  rootDepth.assign(static_cast<size_t>(settings.LayerCount) + 1, nullptr);
  for (int32_t l = 1; l <= settings.LayerCount; ++l)
    rootDepth[static_cast<size_t>(l)] =
        data(GetGridIndex(gridname::OfLayer(gridname::RootDepth, l)));
  soilTypes = data(GetGridIndex(gridname::SoilTypes));
  inputWater = data(GetGridIndexOf3(gridname::OfLayer(gridname::Throughfall, 0),
                                    gridname::SnowcoverOutflow, gridname::Precipitation));
  const int32_t snow = FindGrid(gridname::SnowstorageSolid);
  snowSolid = snow != 0 ? data(snow) : nullptr;
  for (SoilCell& c : cells) c.soil = IndexOf(soilTypes[c.row][c.col]);
  RefuseHoles(topographic, gridname::TopographicFaktor);
  RefuseHoles(soilStorage, gridname::SoilStorage);
  RefuseTopographicOverflow();
}

namespace {
// The index enters the soil's exponentials as exp(-TImean) (the baseflow
// Q0 at zero deficit) and, through a cell's deficit, as exp(lambda - TImean)
// (exp(-SD / m) of its recharge and delayed baseflow); in single precision
// exp overflows beyond ln(FLT_MAX) = 88.72. An index within +-44, half of
// that, keeps every mean and every difference of two indices below it;
// real indices lie between about 0 and 30.
constexpr float kLargestTopographicIndex = 44.0f;
}  // namespace

void bodenmodellklasse::RefuseTopographicOverflow() {
  for (const SoilCell& c : cells) {
    const float v = topographic[c.row][c.col];
    if (v >= -kLargestTopographicIndex && v <= kLargestTopographicIndex) continue;
    const int32_t index = FindGrid(gridname::TopographicFaktor);
    *out << "error in " << gridname::TopographicFaktor << " ("
         << (index != 0 ? gridStore[index].fileName : "") << "): the topographic index " << v
         << " in row " << c.row << ", col " << c.col << " is outside "
         << -kLargestTopographicIndex << ".." << kLargestTopographicIndex
         << ", beyond which the soil model's exponentials of the index overflow\n";
    throw ErrorCode(errcode::GridRead);
  }
}

// A grid read without hole filling may leave nodata in a cell whose
// formulas need its value; -9999 would then be taken as one.
void bodenmodellklasse::RefuseHoles(FloatMatrix grid, std::string_view name) {
  for (const SoilCell& c : cells) {
    if (grid[c.row][c.col] > nodata) continue;
    const int32_t index = FindGrid(name);
    *out << "error in " << name << " (" << (index != 0 ? gridStore[index].fileName : "")
         << "): no value in row " << c.row << ", col " << c.col
         << " of the soil model's subbasins (read it with hole filling or give the cell a "
            "value)\n";
    throw ErrorCode(errcode::GridHole);
  }
}

void bodenmodellklasse::CreateStatistics() {
  for (int s = 0; s < kStatistics; ++s) {
    if (s == kStatQBB && settings.Methode != 2) continue;
    auto& zones = statisticZones[static_cast<size_t>(s)];
    zones = ZoneAccumulators(zoneSet);
    int32_t code = 0;
    auto statistic = std::make_unique<zonalstatistic>(
        code, *out, registry, registryCapacity, cellWeights, nrows, ncols, zones.data(),
        zoneSet.count, settings.statistics[s].statcode, 5, settings.statistics[s].fileName,
        outputListCount, outputList);
    if (code != 0) throw ErrorCode(code);
    statistic->WriteHeader(kStatisticTitles[s], objectName, registry, registryCapacity);
    statistics[static_cast<size_t>(s)] = std::move(statistic);
  }
}

namespace {
// The marks of a row's cells taken at a time.
constexpr size_t kMarkBlock = 256;
}  // namespace

FloatMatrix bodenmodellklasse::OwnedGridInitial(int32_t which) {
  FloatMatrix m = NewMatrix(1, nrows, 1, ncols);
  const auto width = static_cast<size_t>(ncols);
  if (which == kSoilStorageOld) {
    for (int32_t i = 1; i <= nrows; ++i)
      std::memcpy(&m[i][1], &soilStorage[i][1], width * sizeof(float));
    return m;
  }
  const float constant = which == kSBia ? 1.0f : 0.0f;
  uint32_t constantBits = 0, nodataBits = 0;
  std::memcpy(&constantBits, &constant, sizeof constant);
  std::memcpy(&nodataBits, &nodata, sizeof nodata);
  for (int32_t i = 1; i <= nrows; ++i) {
    const uint8_t* const set = &inSet[static_cast<size_t>(i) * (width + 1) + 1];
    float* const row = &m[i][1];
    // The marks are bytes, which may alias the row: read as a block first,
    // a row's selects of bits go many cells at a time.
    for (size_t j0 = 0; j0 < width; j0 += kMarkBlock) {
      const size_t n = std::min(kMarkBlock, width - j0);
      uint8_t marks[kMarkBlock];
      uint32_t bits[kMarkBlock];
      std::memcpy(marks, set + j0, n);
      for (size_t j = 0; j < n; ++j) {
        const uint32_t in = 0u - static_cast<uint32_t>(marks[j] != 0);
        bits[j] = (constantBits & in) | (nodataBits & ~in);
      }
      std::memcpy(row + j0, bits, n * sizeof(float));
    }
  }
  if (which == kSD) {
    for (const SoilCell& c : cells)
      m[c.row][c.col] = parameters.anfdefi[static_cast<size_t>(c.subbasin)] *
                        availableSoilMoisture[c.row][c.col];
  } else if (which == kSIF) {
    for (const SoilCell& c : cells)
      m[c.row][c.col] = parameters.anffuell[static_cast<size_t>(c.subbasin)];
  }
  return m;
}

void bodenmodellklasse::RegisterStateGrids() {
  struct Entry {
    std::string file;
    std::string_view name;
    int32_t code;
  };
  const auto& g = settings.grids;
  const Entry entries[kOwnedGrids] = {
      {g[0].fileName, gridname::SaturationDeficite, g[0].writeCode},
      {g[1].fileName, gridname::UnsaturatedZoneStorage, g[1].writeCode},
      {g[2].fileName, gridname::InterflowItorage, g[2].writeCode},
      {g[3].fileName, gridname::InaktiveSoilMoisture, g[3].writeCode},
      {g[4].fileName, gridname::InaktiveFieldCapacity, g[4].writeCode},
      {g[5].fileName, gridname::SaturatedSoilPartition, g[5].writeCode},
      {"$$sbold_grid$$", gridname::SoilStorageOld, 0},
      {g[6].fileName, gridname::Directflow, g[6].writeCode},
      {g[7].fileName, gridname::Interflow, g[7].writeCode},
      {settings.peakflowFileName, gridname::Peakflow, 3}};
  if (FirstFreeGridIndex() >= kGridStoreLimit) {
    *out << "kein freies Grid mehr, gridmaxanzahl hoeher als " << kGridStoreLimit
         << " setzen!\n";
    throw ErrorCode(errcode::GridStoreFull);
  }
  for (int32_t w = 0; w < kOwnedGrids; ++w) {
    FloatMatrix m = nullptr;
    if (settings.StorageReadFlag == 1 && w <= kSSP) {
      ReadGrid(entries[w].file, m, 1, true, true);
      owned[static_cast<size_t>(w)] = m;  // the release frees it if a check below fails
      // The cells outside the set take no part, whatever the file holds.
      for (int32_t i = 1; i <= nrows; ++i)
        for (int32_t j = 1; j <= ncols; ++j)
          if (!InSet(i, j)) m[i][j] = nodata;
      // The storages in mm hold no negative water. The deficit may be below
      // 0 (saturation); the step leaves the two moisture terms outside 0..1
      // in some cells, so they are only required finite.
      if (w == kSUZ || w == kSIF || w == kNFKia)
        RequireStateRange(m, entries[w].name, entries[w].file, 0,
                          std::numeric_limits<float>::max());
    } else {
      m = OwnedGridInitial(w);
    }
    owned[static_cast<size_t>(w)] = m;
    const int32_t index = FirstFreeGridIndex();
    RegisterGrid(index, entries[w].file, m, nullptr, 1, entries[w].name, entries[w].code);
    if (w <= kSSP) MarkStateGrid(index, settings.StorageReadFlag == 1);
    ownedIndex[static_cast<size_t>(w)] = index;
  }
}

void bodenmodellklasse::InitialState() {
  const int32_t n = zoneSet.count;
  const float dt = interval;
  FloatMatrix SD = owned[kSD];
  FloatMatrix SIF = owned[kSIF];
  // Ksat from m/s to mm per step; nodata where the soil model has no cell.
  for (int32_t i = 1; i <= nrows; ++i)
    for (int32_t j = rowExtents[i].first; j <= rowExtents[i].last; ++j)
      ksat[i][j] = InSet(i, j) ? static_cast<float>(ksat[i][j] * (dt * 60000.0)) : nodata;

  // Weighted means: sum of w * value over sum of w, as the step's
  // accumulators form them.
  std::vector<ZoneRecord> acc(static_cast<size_t>(n) + 1);
  for (const SoilCell& c : cells) {
    ZoneRecord& r = acc[static_cast<size_t>(c.subbasin)];
    r.sx += static_cast<double>(c.weight) * topographic[c.row][c.col];
    r.n += c.weight;
    r.RelCellSum += c.weight;
  }
  for (int32_t k = 1; k <= n; ++k) {
    const size_t s = static_cast<size_t>(k);
    state.TImean[s] = acc[s].RelCellSum > 0 ? acc[s].sx / acc[s].RelCellSum : -9999;
    state.Q0[s] = static_cast<float>(
        std::exp(std::log(dt * 6e7 * parameters.Tkorr[s]) - state.TImean[s]));
  }

  acc.assign(static_cast<size_t>(n) + 1, ZoneRecord{});
  for (const SoilCell& c : cells) {
    const size_t s = static_cast<size_t>(c.subbasin);
    float& lambda = topographic[c.row][c.col];
    lambda = static_cast<float>(lambda - state.TImean[s]) * parameters.m[s];
    acc[s].sx += static_cast<double>(c.weight) * SD[c.row][c.col];
    acc[s].n += c.weight;
    acc[s].RelCellSum += c.weight;
  }
  for (int32_t k = 1; k <= n; ++k) {
    const size_t s = static_cast<size_t>(k);
    state.SDmean[s] = static_cast<float>(acc[s].sx / acc[s].RelCellSum);
    state.QB[s] = state.Q0[s] * std::exp(-state.SDmean[s] / parameters.m[s]);
  }

  // The initial SD grid enters only through its means: every cell's deficit
  // is redistributed by its topographic offset.
  for (const SoilCell& c : cells) {
    const size_t s = static_cast<size_t>(c.subbasin);
    SD[c.row][c.col] = state.SDmean[s] - topographic[c.row][c.col];
    ZoneRecord& r = QIacc[s];
    r.sx += static_cast<double>(c.weight) * ((1.0f - parameters.k_ELS_QI[s]) * SIF[c.row][c.col]);
    r.n += c.weight;
    r.RelCellSum += c.weight;
  }
  for (int32_t k = 1; k <= n; ++k) {
    const size_t s = static_cast<size_t>(k);
    RunoffMatrix[0][k] = static_cast<float>(state.QB[s] + QIacc[s].sx / QIacc[s].RelCellSum);
  }
}

void bodenmodellklasse::SetGlacierFlags() {
  const int32_t index = FindGrid(gridname::IceFirn);
  iceFirn = index != 0 ? gridStore[index].data : nullptr;
  if (iceFirn == nullptr) return;
  state.GlacierFlag.assign(static_cast<size_t>(zoneSet.count) + 1, 0);
  for (const SoilCell& c : cells)
    if (IsGlacierCell(iceFirn[c.row][c.col])) state.GlacierFlag[static_cast<size_t>(c.subbasin)] = 1;
}

void bodenmodellklasse::WithoutGlacierStorages() {
  if (RunoffMatrix == nullptr) return;
  for (size_t s = 1; s < state.GlacierFlag.size(); ++s)
    if (state.GlacierFlag[s] == 1) RunoffMatrix[0][s] = 0;
}

void bodenmodellklasse::ClassifyCells() {
  for (SoilCell& c : cells) {
    if (iceFirn != nullptr && IsGlacierCell(iceFirn[c.row][c.col]))
      c.cls = SoilCellClass::Glacier;
    else if (lakeCodes != nullptr && lakeCodes[c.row][c.col] > 0)
      c.cls = SoilCellClass::Lake;
    else
      c.cls = SoilCellClass::Soil;
  }
}
