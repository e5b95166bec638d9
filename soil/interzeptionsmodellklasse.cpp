/*
 * Models water caught on vegetation, layer by layer, for each cell of a grid. Construction reads
 * the control file section, looks up the grids of other modules, creates and registers three
 * result grids per layer, and classifies the cells once for the whole run. Each time step then
 * works through the rows independently, possibly in parallel, and the zone statistics follow the
 * finished rows. Layer 0 is shared working state: its throughfall hands water from one layer to
 * the next, while its evaporation and storage collect sums. Construction must be complete before a
 * step, and the release leaves nothing to step with.
 */
#include "interzeptionsmodellklasse.h"

#include <array>
#include <cstring>
#include <limits>
#include <ostream>

#include "InterceptionKernels.h"
#include "core/Glacier.h"
#include "core/GridNames.h"
#include "core/Lanes.h"
#include "core/LayerFileName.h"
#include "core/ParallelRows.h"
#include "core/WideVectors.h"
#include "core/ZoneAccumulators.h"
#include "settings/LanduseRecord.h"
#include "settings/MultilayerLanduseRecord.h"

namespace ik = interceptkernel;

// The interception kernels' wide lanes stay inside this unit's inlined code
// (see core/Lanes.h), so the note on their calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

constexpr std::string_view kStorageName = "interception_storage";
constexpr std::string_view kEvaporationName = "interception_evaporation";

// Indexed by LayerGrid, so the order must match that enum. RegisterLayerGrids appends the layer
// number and an underscore: storage of layer 2 gets the title
// "interception_storage_in_mm_layer_2_".
constexpr const char* kTitles[interzeptionsmodellklasse::kLayerGrids] = {
    "interception_storage_in_mm_layer_", "interception_evaporation_in_mm_layer_",
    "throughfall_in_mm_layer_"};

}  // namespace

interzeptionsmodellklasse::interzeptionsmodellklasse(int32_t& error, std::ostream& stream,
                                                     const SubmodelArgs& args)
    : teilmodellklasse(error, stream, args) {
  SetUpIfOn(error, [this] { Construct(); });
}

// ClearMemory empties grids when it releases them, so FreeOwned finds work here only if that
// release was skipped, and no matrix is freed twice.
interzeptionsmodellklasse::~interzeptionsmodellklasse() { FreeOwned(); }

// The order matters: the layer count sizes the tables, the section supplies file names and codes
// for registration, and PrepareCells needs the linked land use, the ice grid and the finished
// statistics.
void interzeptionsmodellklasse::Construct() {
  *out << "file " << "interzep" << ", compiled at " << __DATE__ << ", " << __TIME__ << "\n";
  layers = LanduseLayerCount(multilayerTable);
  ReadSection();
  if (controlFile != nullptr) {
    const int rc = std::fclose(controlFile);
    // Cleared before the result is checked: fclose gives up the stream even when it reports an
    // error, so the pointer must not survive the throw and be closed again.
    controlFile = nullptr;
    if (rc != 0) {
      *out << "Steuerdatei " << controlFileName << " laesst sich nicht schliessen\n";
      throw ErrorCode(11);
    }
  }
  LinkGrids();
  RegisterLayerGrids();
  // Index 0 means that no such grid exists. iceFirn then stays null and ZoneIndexAt treats no cell
  // as glacier.
  const int32_t ice = FindGrid(gridname::IceFirn);
  iceFirn = ice != 0 ? gridStore[ice].data : nullptr;
  PrepareCells();
}

void interzeptionsmodellklasse::ReadSection() {
  std::FILE* f = controlFile;
  ReadValue(f, method, " method for ", line1);
  // Reads one output's grid name, write code, statistic name and statistic code, in that order.
  // The section lists throughfall, evaporation and storage, the reverse of the LayerGrid order, so
  // each call picks its slot by the enum constant and not by position.
  const auto output = [&](NamedOutput& o, const char* gridLabel, const char* codeLabel,
                          const char* statisticLabel) {
    ReadValue(f, o.grid, gridLabel, line1);
    ReadWritegrid(f, o.writeCode, codeLabel, line1, o.grid);
    ReadStatistic(f, o.statistic, o.statcode, statisticLabel, line1);
  };
  output(section[kThroughfall], "Name des Abflussgrids fuer ", "Writegrid Abfluss fuer ",
         "Name des Qstatfiles fuer ");
  output(section[kEvaporation], "Name des EIgrids fuer ", "Writegrid EI fuer ",
         "Name des EIstatfiles fuer ");
  output(section[kStorage], "Name des SIgrids fuer ", "Writegrid SI fuer ",
         "Name des SIstatfiles fuer ");
  // The check that follows is a negated comparison so that NaN is refused along with negative
  // values; zero is accepted.
  ReadValue(f, siDicke, "SIdicke fuer ", line1);
  // a capacity per unit of leaf area
  if (!(siDicke >= 0)) ValueRangeError("SIdicke fuer ", siDicke, "0 or above");
  // Only the value 1 makes RegisterLayerGrids read the starting storage from files; with other
  // values the storage starts from NewStartGrid.
  ReadValue(f, readStorage, "Einleseparameter fuer Speichergrids fuer ", line1);
}

void interzeptionsmodellklasse::LinkGrids() {
  const auto data = [this](std::string_view name) { return gridStore[GetGridIndex(name)].data; };
  // One entry more than there are layers, so that the layer number is the index. Entry 0 keeps
  // null land use, leaf area and cover pointers, which must not be dereferenced.
  linked.assign(static_cast<size_t>(layers) + 1, Linked{});
  for (int32_t k = 1; k <= layers; ++k) {
    Linked& l = linked[static_cast<size_t>(k)];
    l.landuse = data(gridname::OfLayer(gridname::Landuse, k));
    l.leafAreaIndex = data(gridname::OfLayer(gridname::LeafAreaIndex, k));
    l.cover = data(gridname::OfLayer(gridname::VegetationCoverageDegree, k));
  }
  // This loop starts at 0 because TimeStepRow also updates the total potential transpiration held
  // in layer 0.
  for (int32_t k = 0; k <= layers; ++k) {
    Linked& l = linked[static_cast<size_t>(k)];
    l.potTranspiration = data(gridname::OfLayer(gridname::PotTranspiration, k));
    l.potInterception = data(gridname::OfLayer(gridname::PotentialInterceptionEvap, k));
    l.realTranspiration = data(gridname::OfLayer(gridname::RealTranspiration, k));
  }
  water = gridStore[GetGridIndexOf3(gridname::SnowcoverOutflow, gridname::Precipitation,
                                    "ungueltiger_Name")]
              .data;
  elevation = data(gridname::ElevationModel);
}

// Rows and columns count from 1. Cells without a zone must start as nodata here, since TimeStepRow
// leaves storage outside the domain as it finds it.
FloatMatrix interzeptionsmodellklasse::NewStartGrid() {
  FloatMatrix m = NewMatrix(1, nrows, 1, ncols);
  for (int32_t r = 1; r <= nrows; ++r)
    for (int32_t c = 1; c <= ncols; ++c) m[r][c] = zoneGrid[r][c] == nodata ? nodata : 0.0f;
  return m;
}

// Takes consecutive store entries, three per layer, at e + g. With two layers and a first free
// index of 20, layer 0 gets 20 to 22, layer 1 gets 23 to 25 and layer 2 gets 26 to 28.
void interzeptionsmodellklasse::RegisterLayerGrids() {
  int32_t e = FirstFreeGridIndex();
  if (e >= kGridStoreLimit) {
    *out << "kein freies Grid mehr, gridmaxanzahl hoeher als " << kGridStoreLimit
         << " setzen!\n";
    throw ErrorCode(errcode::GridStoreFull);
  }
  const size_t n = static_cast<size_t>(layers) + 1;
  grids.assign(n, {});
  gridIndex.assign(n, {});
  gridFiles.assign(n, {});
  // Cleared and resized, not assigned like the vectors above, because Statistic owns a unique_ptr
  // and cannot be copied.
  statistics.clear();
  statistics.resize(n);
  const std::string_view names[kLayerGrids] = {kStorageName, kEvaporationName,
                                               gridname::Throughfall};
  for (int32_t k = 0; k <= layers; ++k, e += 3) {
    const size_t l = static_cast<size_t>(k);
    // Layer 0 uses the file name exactly as read; the other layers derive theirs from it.
    const auto fileOf = [k](const std::string& layer0) {
      return k == 0 ? layer0 : LayerFileName(layer0, k);
    };
    for (int32_t g = kStorage; g <= kThroughfall; ++g) {
      const size_t i = static_cast<size_t>(g);
      const NamedOutput& o = section[i];
      gridFiles[l][i] = fileOf(o.grid);
      FloatMatrix m = nullptr;
      // Storage alone can be read back, as it is the only one of the three grids that a step
      // continues from. Values read are checked against a range from 0 up to the largest float.
      if (g == kStorage && readStorage == 1) {
        ReadGrid(gridFiles[l][i], m, 1, true, true);
        RequireStateRange(m, gridname::OfLayer(names[g], k), gridFiles[l][i], 0,
                          std::numeric_limits<float>::max());
      } else
        m = NewStartGrid();
      // Kept in grids before registration, so the matrix already belongs to the object if a later
      // call throws.
      grids[l][i] = m;
      RegisterGrid(e + g, gridFiles[l][i], m, nullptr, 1, gridname::OfLayer(names[g], k),
                   o.writeCode);
      if (g == kStorage) MarkStateGrid(e + g, readStorage == 1);
      gridIndex[l][i] = e + g;
    }
    for (const LayerGrid g : {kEvaporation, kStorage, kThroughfall}) {
      const size_t i = static_cast<size_t>(g);
      Statistic& s = statistics[l][i];
      s.fileName = fileOf(section[i].statistic);
      s.zones = ZoneAccumulators(zoneSet);
      int32_t code = 0;
      // The statistic receives a raw pointer into s.zones, so that vector must not be resized
      // while the statistic is in use. Failure comes back through code and is turned into an
      // exception below.
      s.statistic = std::make_unique<zonalstatistic>(
          code, *out, registry, registryCapacity, cellWeights, nrows, ncols, s.zones.data(),
          zoneSet.count, section[i].statcode, 5, s.fileName, outputListCount, outputList);
      if (code != 0) throw ErrorCode(code);
      s.statistic->WriteHeader(kTitles[g] + std::to_string(k) + "_", objectName, registry,
                               registryCapacity);
    }
  }
}

// Three kinds of result: -1 excludes the cell, 0 stands for a zone code outside the table, and
// otherwise the table gives the index. With a largest code of 12, zone 7 yields codeToIndex[7] and
// zone 15 yields 0. Only nodata excludes by zone; another negative code gives 0.
int32_t interzeptionsmodellklasse::ZoneIndexAt(int32_t r, int32_t c, bool layer) const {
  const float z = zoneGrid[r][c];
  if (z == nodata) return -1;
  if (layer && iceFirn != nullptr && IsGlacierCell(iceFirn[r][c])) return -1;
  const int32_t code = static_cast<int32_t>(z);
  return code >= 0 && code <= zoneSet.largestCode ? zoneSet.codeToIndex[code] : 0;
}

void interzeptionsmodellklasse::PrepareCells() {
  // Row 0 and column 0 are allocated but unused, which lets Cell take indices counted from 1. For
  // 3 rows and 4 columns there are 20 entries: cell (2, 3) is entry 2 * 5 + 3 = 13 and the last
  // cell (3, 4) is entry 19.
  const size_t cells = static_cast<size_t>(nrows + 1) * static_cast<size_t>(ncols + 1);
  inDomain.assign(cells, kOutside);
  // layer 0 holds no land use: its entries stay empty
  hasLanduse.assign(static_cast<size_t>(layers) + 1, {});
  holdsLayer.assign(static_cast<size_t>(layers) + 1, {});
  capacityPerLai.assign(static_cast<size_t>(layers) + 1, {});
  for (int32_t k = 1; k <= layers; ++k) {
    const size_t l = static_cast<size_t>(k);
    hasLanduse[l].assign(cells, 0);
    holdsLayer[l].assign(cells, 0);
    capacityPerLai[l].assign(cells, 0.0f);
  }
  // Element 0 of the table carries the number of land uses; without a table the count is 0 and no
  // lookup below takes place.
  const int32_t landuses = landuseTable != nullptr ? landuseTable[0].GetCode() : 0;
  for (int32_t r = 1; r <= nrows; ++r)
    for (int32_t c = rowExtents[r].first; c <= rowExtents[r].last; ++c) {
      // Asked without the glacier rule first, so that glacier cells stay in the domain and still
      // pass water on. The second query below tells them apart.
      const int32_t zone = ZoneIndexAt(r, c, false);
      if (zone < 0) continue;
      const size_t i = Cell(r, c);
      const bool layerCell = ZoneIndexAt(r, c, true) >= 0;
      inDomain[i] = layerCell ? kLayerCell : kGlacierCell;
      for (int32_t k = 1; k <= layers; ++k) {
        const size_t l = static_cast<size_t>(k);
        const float use = linked[l].landuse[r][c];
        // Skips nodata and NaN alike; such a cell keeps the zero flags and capacity set above.
        if (!(use > nodata)) continue;
        // Set on glacier cells too, unlike holdsLayer, so TimeStepRow has to test for a glacier
        // before it looks at this flag.
        hasLanduse[l][i] = 1;
        holdsLayer[l][i] = layerCell ? 1 : 0;
        // a land use the table does not hold gives no capacity of its own
        const float own = use >= 1 && use < static_cast<float>(landuses) + 1
                              ? landuseTable[static_cast<int32_t>(use)].GetIntercepCap()
                              : -1.0f;
        // The land use is cut to a whole number for the lookup. With 5 land uses, 5.9 is below 6
        // and reads entry 5, while 6 or 0.5 passes -1 as the own capacity, next to the section's
        // common siDicke.
        capacityPerLai[l][i] = ik::CapacityPerLai(own, siDicke);
      }
    }
  // The statistics' cells are found a row at a time: no per-cell zone array
  // is kept for the whole run.
  std::vector<int32_t> zones(static_cast<size_t>(ncols) + 1);
  // Returns a function that fills the one shared buffer and hands out its address, so a row's
  // zones hold only until the next call. Columns outside the row's extent are not written and may
  // still show an earlier row.
  const auto zoneRow = [&](bool layer) {
    return [&zones, this, layer](int32_t r) {
      for (int32_t c = rowExtents[r].first; c <= rowExtents[r].last; ++c)
        zones[static_cast<size_t>(c)] = ZoneIndexAt(r, c, layer);
      return zones.data();
    };
  };
  cellZoneCells = ZoneCells(nrows, ncols, rowExtents, zoneRow(false), cellWeights, zoneSet.count);
  layerZoneCells = ZoneCells(nrows, ncols, rowExtents, zoneRow(true), cellWeights, zoneSet.count);
  // Totals are counted over all domain cells, layers only over those outside glaciers, so ice does
  // not enter the layer statistics.
  for (int32_t k = 0; k <= layers && static_cast<size_t>(k) < statistics.size(); ++k)
    for (Statistic& s : statistics[static_cast<size_t>(k)])
      if (s.statistic) s.statistic->FixCells(k == 0 ? cellZoneCells : layerZoneCells);
}

// ---- the step ----------------------------------------------------------------------

void interzeptionsmodellklasse::TimeStep(int64_t hour, int64_t day, int64_t month,
                                         int64_t year) {
  if (moduleSwitch == 0) return;
  teilmodellklasse::TimeStep(hour, day, month, year);
  for (auto& layer : statistics)
    for (const LayerGrid g : {kEvaporation, kStorage, kThroughfall})
      layer[static_cast<size_t>(g)].statistic->BeginStep();
  // The rows alone write the output grids: each gives its output sums once
  // it is done.
  outputGroup.clear();
  for (int32_t k = 0; k <= layers; ++k)
    for (const LayerGrid g : {kThroughfall, kEvaporation, kStorage})
      outputGroup.push_back(gridIndex[static_cast<size_t>(k)][static_cast<size_t>(g)]);
  // Has to precede the rows, because each row hands over its own output through OutputRow;
  // EndOutputs closes the group after the last row.
  BeginOutputs(outputGroup);
  // The product is formed in double, so a large grid cannot overflow the integer range.
  const bool parallel = parallelrows::WorthATeam(static_cast<double>(nrows) * ncols);
  // The statistics follow the rows as they are done, each sum in cell order:
  // the totals (layer 0) over the cells, the layers over the cells with a
  // layer zone.
  StepStatistics();
  // Must equal the number of layer 0 entries that StepStatistics puts at the front. With two
  // layers there are 9 entries: total takes 0 to 2 and layer the remaining 6.
  const int32_t totals = 3;
  const zonalstatistic::FixedRows total(cellZoneCells, stepStatistics.data(),
                                        stepSources.data(), totals);
  const zonalstatistic::FixedRows layer(layerZoneCells, stepStatistics.data() + totals,
                                        stepSources.data() + totals,
                                        static_cast<int32_t>(stepStatistics.size()) - totals);
  // Both cell sets share one group numbering, with the totals first. If total has 4 groups, group
  // 6 is group 2 of the layers.
  const int32_t split = total.Groups();
  ParallelRowsFollowed(
      nrows,
      [this](int32_t row) {
        // A row reads and writes only its own grid row, so rows may run in any order or at once.
        // Its output must come after its computation.
        TimeStepRow(row);
        OutputRow(row);
      },
      split + layer.Groups(),
      [&](int32_t group, int32_t first, int32_t last) {
        if (group < split)
          total(group, first, last);
        else
          layer(group - split, first, last);
      },
      parallel);
  // Runs after all rows are followed. EndStep takes the date as year, month, day, hour, the
  // opposite sense to TimeStep's arguments.
  for (int32_t k = 0; k <= layers; ++k)
    for (const LayerGrid g : {kEvaporation, kStorage, kThroughfall})
      statistics[static_cast<size_t>(k)][static_cast<size_t>(g)].statistic->EndStep(year, month,
                                                                                    day, hour);
  EndOutputs();
}

TALVO_WIDE_CLONES void interzeptionsmodellklasse::TimeStepRow(int32_t row) {
  // One pass over the row per layer, from the top down: each pass keeps its
  // few grid rows at hand. Layer 0's throughfall carries the water from
  // layer to layer and ends as the soil's input; its evaporation and
  // storage add up the layers' in layer order.
  const int32_t first = rowExtents[row].first, last = rowExtents[row].last;
  const int32_t n = layers, how = method;
  const float missing = nodata;
  // Points at column 0 of the row, so the column number indexes it directly, as it does the grid
  // rows.
  const uint8_t* inside = &inDomain[Cell(row, 0)];
  const float* input = water[row];
  float* f0 = grids[0][kThroughfall][row];
  float* e0 = grids[0][kEvaporation][row];
  float* s0 = grids[0][kStorage][row];
  float* pt0 = linked[0].potTranspiration[row];
  // Outside the domain nodata, the storage left as it is; a glacier cell
  // holds no interception: its input passes on. Chosen on the bits, so that
  // the loop takes several cells at once.
  for (int32_t c = first; c <= last; ++c) {
    const bool in = inside[c] != kOutside;
    const float x = input[c];
    // Missing input inside the domain counts as no water. With nodata at -9999, an inside cell
    // with 3.2 keeps 3.2, an inside cell with -9999 gets 0, and an outside cell gets -9999.
    f0[c] = lanes::ChooseBits(in, lanes::ChooseBits(x > missing, x, 0.0f), missing);
    e0[c] = lanes::ChooseBits(in, 0.0f, missing);
    s0[c] = lanes::ChooseBits(in, 0.0f, s0[c]);
  }
  // Layers cannot be swapped or run side by side: each one takes f0 as the previous one left it.
  for (int32_t k = 1; k <= n; ++k) {
    const size_t l = static_cast<size_t>(k);
    const Linked& in = linked[l];
    float* storage = grids[l][kStorage][row];
    float* evaporation = grids[l][kEvaporation][row];
    float* throughfall = grids[l][kThroughfall][row];
    const uint8_t* has = &hasLanduse[l][Cell(row, 0)];
    const uint8_t* holds = &holdsLayer[l][Cell(row, 0)];
    const float* perLai = &capacityPerLai[l][Cell(row, 0)];
    const float* lai = in.leafAreaIndex[row];
    const float* cover = in.cover[row];
    const float* pie = in.potInterception[row];
    float* pt = in.potTranspiration[row];
    using lanes::Load;
    using lanes::Store;
    // A layer's results of the cell at c, and of the cells after it in the
    // lanes of F, into its grids and layer 0's.
    const auto keep = [&]<class F>(const ik::LayerOf<F>& layer, int32_t c) {
      Store(storage + c, layer.storage);
      Store(evaporation + c, layer.evaporation);
      Store(throughfall + c, layer.throughfall);
      Store(e0 + c, Load<F>(e0 + c) + layer.evaporation);
      Store(s0 + c, Load<F>(s0 + c) + layer.storage);
      Store(f0 + c, layer.throughfall);
      if (n == 1) Store(pt0 + c, Load<F>(pt + c));
    };
    // The cell at c, and the cells after it in the lanes of F, holding this
    // layer's interception; held: their storage as the step finds it.
    const auto hold = [&]<class F>(const F& held, int32_t c) {
      ik::LayerOf<F> layer{held, F{}, F{}};
      F rate = Load<F>(pt + c);
      ik::Fill(Load<F>(f0 + c), Load<F>(cover + c), Load<F>(perLai + c) * Load<F>(lai + c),
               layer);
      const F taken = ik::Evaporate(how, Load<F>(pie + c), rate, layer);
      Store(pt + c, rate);
      if (n > 1) Store(pt0 + c, Load<F>(pt0 + c) - taken);
      keep(layer, c);
    };
    // The tests run from the strongest exclusion down. Outside cells keep their storage, and a
    // domain cell without this layer's land use goes through PassOn, where neither capacity nor
    // potential evaporation enters.
    const auto oneCell = [&](int32_t c) {
      if (inside[c] == kOutside) {
        evaporation[c] = throughfall[c] = missing;
        return;
      }
      // f0 is left alone, so the input passes every layer unchanged and the totals keep their
      // zeros.
      if (inside[c] == kGlacierCell) {
        evaporation[c] = storage[c] = 0;
        return;
      }
      if (has[c] != 0) {
        hold(storage[c], c);
        return;
      }
      ik::Layer layer{storage[c], 0, 0};
      ik::PassOn(f0[c], layer);
      keep(layer, c);
    };
    // Shared by both loops: the second picks up where the groups stop, or does the whole row when
    // there are none. With a width of 8 and columns 3 to 21, groups cover 3 to 10 and 11 to 18,
    // and 19 to 21 go singly.
    int32_t c = first;
    // Groups of cells that all hold this layer's interception go side by
    // side, the rest one by one.
    if (lanes::SideBySide()) {
      constexpr int32_t kWidth = lanes::kWidth;
      // the group's flags compared at once
      constexpr auto kAllHold = [] {
        std::array<uint8_t, kWidth> ones{};
        ones.fill(1);
        return ones;
      }();
      for (; c + kWidth - 1 <= last; c += kWidth) {
        // Compares bytes, so holdsLayer may contain nothing but 0 and 1. One cell that differs
        // sends the whole group through oneCell, which handles the mixed cases.
        if (std::memcmp(holds + c, kAllHold.data(), kAllHold.size()) != 0) {
          for (int32_t j = 0; j < kWidth; ++j) oneCell(c + j);
          continue;
        }
        hold(Load<lanes::Floats>(storage + c), c);
      }
    }
    for (; c <= last; ++c) oneCell(c);
  }
}

// The statistics of a step and their grids, layer 0 first.
void interzeptionsmodellklasse::StepStatistics() {
  // Both lists are filled in step, so equal positions belong together. The pointers do not own the
  // statistics and are rebuilt at each step.
  stepStatistics.clear();
  stepSources.clear();
  for (int32_t k = 0; k <= layers; ++k) {
    const size_t l = static_cast<size_t>(k);
    for (const LayerGrid g : {kEvaporation, kStorage, kThroughfall}) {
      stepStatistics.push_back(statistics[l][static_cast<size_t>(g)].statistic.get());
      stepSources.push_back({grids[l][static_cast<size_t>(g)]});
    }
  }
}

// ---- access, flush, tracers, release ----------------------------------------------------

int32_t interzeptionsmodellklasse::LayerGridIndex(int32_t layer, LayerGrid g) const {
  // After ClearMemory the table is empty, so every layer then yields 0.
  if (layer < 0 || static_cast<size_t>(layer) >= gridIndex.size()) return 0;
  return gridIndex[static_cast<size_t>(layer)][static_cast<size_t>(g)];
}

const std::string& interzeptionsmodellklasse::StatisticFileName(int32_t layer,
                                                                LayerGrid g) const {
  // Static, because the function returns a reference that has to outlive the call.
  static const std::string none;
  if (layer < 0 || static_cast<size_t>(layer) >= statistics.size()) return none;
  return statistics[static_cast<size_t>(layer)][static_cast<size_t>(g)].fileName;
}

void interzeptionsmodellklasse::FlushStatistics() {
  if (moduleSwitch == 0) return;
  for (auto& layer : statistics)
    for (const LayerGrid g : {kEvaporation, kStorage, kThroughfall})
      if (auto& s = layer[static_cast<size_t>(g)].statistic) s->Flush();
  for (TracerModuleRecord& t : tracers)
    if (t.statistic) t.statistic->Flush();
}

void interzeptionsmodellklasse::InitTracers(int32_t& error, int32_t count, TracerRecord* table,
                                            StatisticRecord* statisticRecords,
                                            int32_t capacity) {
  error = 0;
  if (moduleSwitch == 0) return;
  teilmodellklasse::InitTracers(error, count, table, statisticRecords, capacity);
  if (error != 0) return;
  try {
    // Tracers count from 1. The first source found wins, as the break leaves only the inner loop:
    // a tracer with both an irrigation and an input grid takes irrigation. If none is found, its
    // input stays as the base set it.
    for (int32_t t = 1; t <= tracerCount; ++t)
      for (const std::string_view source : {"snow_model", "irrigation", "input"})
        if (const int32_t i = FindGrid(gridname::OfTracer(gridname::TracerFluxPrefix, t, source));
            i != 0) {
          tracers[static_cast<size_t>(t)].input = gridStore[i].data;
          break;
        }
  } catch (const ErrorCode& e) {
    // Failures leave through error, like those of the base call, and not as exceptions.
    error = e.value;
  } catch (...) {
    error = errcode::OtherException;
  }
}

void interzeptionsmodellklasse::FreeTracers() {
  if (moduleSwitch != 0) teilmodellklasse::FreeTracers();
}

void interzeptionsmodellklasse::ClearMemory() {
  if (moduleSwitch > 0) {
    for (auto& layer : statistics)
      for (const LayerGrid g : {kThroughfall, kEvaporation, kStorage}) {
        Statistic& s = layer[static_cast<size_t>(g)];
        // Finish has to come before the reset, which destroys the statistic.
        if (s.statistic) s.statistic->Finish();
        s = Statistic{};
      }
    statistics.clear();
    for (size_t l = 0; l < grids.size(); ++l)
      for (const LayerGrid g : {kEvaporation, kStorage, kThroughfall}) {
        FloatMatrix& m = grids[l][static_cast<size_t>(g)];
        // A set-up that stopped halfway leaves null entries; those have no matrix to free here.
        if (m == nullptr) continue;
        FreeMatrix(m, 1, nrows, 1, ncols);
        m = nullptr;
        // Needs the index table intact, which is why gridIndex is cleared only after this loop.
        ReleaseGrid(gridIndex[l][static_cast<size_t>(g)]);
      }
    grids.clear();
    gridIndex.clear();
    gridFiles.clear();
    linked.clear();
    inDomain.clear();
    hasLanduse.clear();
    holdsLayer.clear();
    capacityPerLai.clear();
  }
  // Runs whatever the switch is.
  modelobject::ClearMemory();
}

// The grids a release under a switch of 0 or below left behind.
void interzeptionsmodellklasse::FreeOwned() {
  for (auto& layer : grids)
    for (FloatMatrix& m : layer)
      if (m != nullptr) {
        FreeMatrix(m, 1, nrows, 1, ncols);
        m = nullptr;
      }
}
