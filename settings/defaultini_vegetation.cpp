// The vegetation grids of every land-use layer and the phenology state,
// created and filled for the run's start date.
#include <algorithm>
#include <ostream>
#include <vector>

#include "PhenologyStack.h"
#include "defaultini.h"

namespace {
// Methods 3 to 6 are dynamic, and the two tests below pick overlapping subsets: 3 and 4 have no
// fix-point stack, 5 has one but does not start in the fixed-threshold mode, and 6 does both.
bool IsDynamicPhenology(int32_t method) { return method >= 3 && method <= 6; }
bool HasFixPointStack(int32_t method) { return method == 5 || method == 6; }
// The methods whose cells start in the fixed-threshold mode.
bool StartsWithFixedThreshold(int32_t method) { return method == 3 || method == 4 || method == 6; }
}  // namespace

// Evaluates the curves of one land-use record for one cell. FillVegetationLayer calls it only for
// classes whose values can differ between cells. The results are raw: the caller applies
// LimitVegetation.
VegetationParameters defaultini::LookUpVegetation(const LanduseRecord& r, int32_t julDay,
                                                  const StepDate& date, int32_t layer,
                                                  int32_t row, int32_t col, float altitude) const {
  VegetationParameters p;
  p.rootDepth = r.RootDepthAtJD(*out, julDay, layer, row, col, altitude);
  p.leafAreaIndex = r.LAIAtJD(*out, julDay, layer, row, col, altitude);
  p.vegCover = r.VegCoverAtJD(*out, julDay, layer, row, col, altitude);
  // The two resistance look-ups take a calendar date instead of the Julian day, and they expect
  // the altitude before row and column, unlike the other four.
  p.canopyResistance = r.CanopyResistanceAtDate(*out, date.day, date.month, date.year, layer,
                                                altitude, row, col);
  p.intercepResistance = r.IntercepResistanceAtDate(*out, date.day, date.month, date.year,
                                                    layer, altitude, row, col);
  p.roughnessLength = r.RoughnessAtJD(*out, julDay, layer, row, col, altitude);
  return p;
}

// Writes one cell into the six parameter grids of a layer. These must already exist, as nothing is
// checked here.
void defaultini::StoreVegetation(int32_t layer, int32_t row, int32_t col,
                                 const VegetationParameters& p) {
  const size_t k = static_cast<size_t>(layer);
  vegetation.rootDepth[k][row][col] = p.rootDepth;
  vegetation.vegCover[k][row][col] = p.vegCover;
  vegetation.leafAreaIndex[k][row][col] = p.leafAreaIndex;
  vegetation.canopyResistance[k][row][col] = p.canopyResistance;
  vegetation.intercepResistance[k][row][col] = p.intercepResistance;
  vegetation.roughnessLength[k][row][col] = p.roughnessLength;
}

// Returns the store index of a grid, registering it if needed. next is the caller's running
// position in the store: it moves past each new entry and stays put when an existing grid is
// found.
int32_t defaultini::VegetationGrid(const std::string& name, int32_t& next, bool lookUp,
                                   Cells cells) {
  // With lookUp false a new grid is registered without searching for one of the same name.
  if (lookUp) {
    const int32_t found = FindGrid(name);
    if (found != 0) return found;
  }
  // Registrations are contiguous at start-up; an entry taken all the same
  // is skipped rather than overwritten.
  while (next >= 1 && next < kGridStoreLimit && !gridStore[next].fileName.empty()) ++next;
  RegisterOwnedGrid(next, name, name, cells);
  // Returns the entry just used and leaves next one behind it for the following call.
  return next++;
}

// Sets up the vegetation and phenology grids. The land-use table is scanned first, since it
// decides which phenology grids are needed. Then come the grids that exist once, and then, layer
// by layer, creation, filling and writing. The landuse layer grids, zone grid and elevation must
// be loaded before.
void defaultini::CreateVegetationGrids(int32_t layers) {
  *out << "1\n";
  // Layers count from 1, so slot 0 of each list stays null.
  const size_t n1 = static_cast<size_t>(layers) + 1;
  for (auto* v :
       {&vegetation.rootDepth, &vegetation.vegCover, &vegetation.leafAreaIndex,
        &vegetation.canopyResistance, &vegetation.intercepResistance, &vegetation.roughnessLength,
        &vegetation.vegetationStart, &vegetation.vegetationStop, &vegetation.vegetationDuration})
    v->assign(n1, nullptr);

  // Reset first, because the loop below only raises the maximum and switches flags on.
  phenology.fixPointCount = 0;
  phenology.dynamicPhenology = false;
  phenology.perCellFixPoints = false;
  for (size_t i = 1; i < tables.landuseTable.size(); ++i) {
    const LanduseRecord& r = tables.landuseTable[i];
    // One stack depth serves all land uses: records with 4, 6 and 5 fix points give 6.
    phenology.fixPointCount = std::max(phenology.fixPointCount, r.GetJulDayCount());
    phenology.dynamicPhenology = phenology.dynamicPhenology || IsDynamicPhenology(r.GetMethod());
    phenology.perCellFixPoints = phenology.perCellFixPoints || HasFixPointStack(r.GetMethod());
  }
  for (size_t i = 1; i < tables.landuseTable.size(); ++i)
    tables.landuseTable[i].LimitStartJD(startDate.day, startDate.month, startDate.year);
  if (phenology.dynamicPhenology)
    for (auto* v : {&phenology.forcingSum, &phenology.phenoStart, &phenology.chillingSum,
                    &phenology.forcingThreshold})
      v->assign(n1, nullptr);
  if (phenology.perCellFixPoints) {
    phenology.phenologyStacks.assign(n1, nullptr);
    phenology.phenologyStackIndex.assign(n1, 0);
  }

  // The albedo grid must already be in the store. It is not created here, yet FillVegetationLayer
  // writes into it for layer 1.
  const int32_t albedoIndex = FindGrid(gridname::Albedo);
  if (albedoIndex == 0) {
    *out << "Albedo Grid not found for use within Landuse-Table.\n This grid must be read in as "
            "standard or variable grid (there, it can be created automatically)";
    throw ErrorCode(errcode::GridStoreFull);
  }
  vegetation.albedoGrid = gridStore[albedoIndex].data;
  int32_t next = FirstFreeGridIndex();
  if (next >= kGridStoreLimit) {
    *out << "no free grid found in memory (at position " << kGridStoreLimit << ")\n";
    throw ErrorCode(errcode::GridStoreFull);
  }
  vegetation.evapResistanceIndex =
      VegetationGrid(std::string(gridname::SurfaceEvaporationResistance), next, false);
  vegetation.evapResistance = gridStore[vegetation.evapResistanceIndex].data;

  // -1 marks these grids as not in use; the indices stay so when no land use is dynamic.
  phenology.temperatureAvgIndex = phenology.leafFallStartIndex = phenology.temperatureMovAvg7Index =
      -1;
  if (phenology.dynamicPhenology) {
    phenology.temperatureAvgIndex =
        VegetationGrid(std::string(gridname::TemperatureAVG), next, true);
    phenology.temperatureAvg = gridStore[phenology.temperatureAvgIndex].data;
    phenology.leafFallStartIndex =
        VegetationGrid(std::string(gridname::StartDayOfLeaveFall), next, true);
    phenology.leafFallStart = gridStore[phenology.leafFallStartIndex].data;
    // Must follow the creation of the average grid, whose write mode the moving-mean grid takes
    // over.
    CreateTemperatureMeanGrid(next);
  }

  const int32_t startDay =
      LanduseRecord::DayOfYear(startDate.day, startDate.month, startDate.year);
  for (int32_t k = 1; k <= layers; ++k) {
    const size_t kk = static_cast<size_t>(k);
    // FillVegetationLayer writes every cell of these before any is read.
    auto newGrid = [&](std::string_view base) {
      return gridStore[VegetationGrid(gridname::OfLayer(base, k), next, false, Cells::Unwritten)]
          .data;
    };
    // Prefers a grid that is already in the store, so values supplied for it can be carried on;
    // only a missing one is created.
    auto givenOrNew = [&](std::string_view base) {
      return gridStore[VegetationGrid(gridname::OfLayer(base, k), next, true)].data;
    };
    vegetation.rootDepth[kk] = newGrid(gridname::RootDepth);
    vegetation.vegCover[kk] = newGrid(gridname::VegetationCoverageDegree);
    vegetation.leafAreaIndex[kk] = newGrid(gridname::LeafAreaIndex);
    vegetation.canopyResistance[kk] = newGrid(gridname::SurfaceCanopyResistance);
    vegetation.intercepResistance[kk] = newGrid(gridname::SurfaceIntercepResistance);
    vegetation.roughnessLength[kk] = newGrid(gridname::RoughnessLength);
    vegetation.vegetationStart[kk] = givenOrNew(gridname::VegetationStart);
    vegetation.vegetationStop[kk] = givenOrNew(gridname::VegetationStop);
    vegetation.vegetationDuration[kk] = givenOrNew(gridname::VegetationDuration);
    if (phenology.dynamicPhenology) {
      phenology.forcingSum[kk] = givenOrNew(gridname::SumOfForcingUnits);
      // New TStart and threshold grids start as "not started", which the
      // cell rules turn into the record's start offset and F*.
      auto notStarted = [&](std::string_view base) {
        // Has to be asked before givenOrNew, which registers the name: afterwards the search would
        // find the grid in either case and the -1 fill would be skipped.
        const bool given = FindGrid(gridname::OfLayer(base, k)) != 0;
        FloatMatrix grid = givenOrNew(base);
        if (!given)
          for (int32_t r = 1; r <= nrows; ++r) std::fill_n(grid[r] + 1, ncols, -1.0f);
        return grid;
      };
      phenology.phenoStart[kk] = notStarted(gridname::PhenoStart);
      phenology.chillingSum[kk] = givenOrNew(gridname::SumOfChillingUnits);
      phenology.forcingThreshold[kk] = notStarted(gridname::FStarForcingThreshold);
    }
    if (phenology.perCellFixPoints) CreatePhenologyStack(k, next, startDay);
    // Done once, as soon as layer 1 has its grids and before its cells are looked up. The records
    // receive the addresses of the lists themselves, so the grids of later layers appear to them
    // as their slots are filled. The lists must therefore not be resized afterwards.
    if (k == 1) {
      for (size_t i = 1; i < tables.landuseTable.size(); ++i) {
        LanduseRecord& r = tables.landuseTable[i];
        if (!IsDynamicPhenology(r.GetMethod())) continue;
        r.SetPhenoStartGrids(phenology.phenoStart.data());
        r.SetFStarGrids(phenology.forcingThreshold.data());
        r.SetForcingSumGrids(phenology.forcingSum.data());
        // Null tells the records that no land use has a fix-point stack.
        r.SetMultipleStartTimes(
            phenology.perCellFixPoints ? phenology.phenologyStacks.data() : nullptr,
            phenology.fixPointCount);
      }
    }
    // Filling comes before writing, and both follow the stack's creation, because
    // WriteVegetationLayer also writes the stack.
    FillVegetationLayer(k, startDay);
    WriteVegetationLayer(k);
  }
}

// Provides the moving-mean grid and its stack of values per cell. UpdateDynamicPhenology keeps its
// xylem day count in layer 0 of this stack.
void defaultini::CreateTemperatureMeanGrid(int32_t& next) {
  constexpr int32_t kTop = 8;
  const int32_t found = FindGrid(gridname::TemperatureMOVAVG7);
  int32_t index = found;
  if (found == 0) {
    index = VegetationGrid(std::string(gridname::TemperatureMOVAVG7), next, false);
    gridStore[index].writeMode = gridStore[phenology.temperatureAvgIndex].writeMode;
  }
  gridinfo& g = gridStore[index];
  phenology.temperatureMovAvg7Index = index;
  phenology.temperatureMovAvg7 = g.data;
  // A grid given in the control file comes without the daily means it
  // needs: it gets them here.
  const bool newStack = EnsureStack(g, kTop);
  // Taken only after EnsureStack, which may have replaced the stack.
  phenology.temperatureStack = g.layered;
  for (int32_t r = 1; r <= nrows; ++r) {
    for (int32_t c = 1; c <= ncols; ++c) {
      const float v = geometry.zoneGrid[r][c] != nodata ? 0.0f : nodata;
      // Only a newly created grid is initialised; one found in the store keeps its values. The
      // stack is judged separately, so a given grid can keep its means and still get a fresh
      // stack.
      if (found == 0) phenology.temperatureMovAvg7[r][c] = v;
      if (newStack)
        for (int32_t l = 0; l < kTop; ++l) phenology.temperatureStack[r][c][l] = v;
    }
  }
}

// Makes sure the grid has a stack with the requested top layer. True means that it is new and the
// caller must fill it; false means that the present one and its contents were kept.
bool defaultini::EnsureStack(gridinfo& g, int32_t top) {
  if (g.layered != nullptr && g.topLayer == top) return false;
  // The old stack is freed with its own topLayer, so this must happen before that field is
  // overwritten. Pointers taken from the old stack are invalid afterwards.
  if (g.layered != nullptr) FreeMatrix3D(g.layered, 1, nrows, 1, ncols, g.topLayer);
  g.layered = NewMatrix3D(1, nrows, 1, ncols, top);
  g.topLayer = top;
  return true;
}

// Gives a layer its fix-point stack and fills it for the start day. Each cell is refilled, also in
// a stack that was already there, so the result of EnsureStack is not needed.
void defaultini::CreatePhenologyStack(int32_t layer, int32_t& next, int32_t startDay) {
  const size_t k = static_cast<size_t>(layer);
  // One layer more than the fix points, counted from 0: with 3 fix points the top layer is 4.
  const int32_t top = phenology.fixPointCount + 1;
  const std::string name = gridname::OfLayer(gridname::MultipleStartTimes, layer);
  int32_t index = FindGrid(name);
  if (index == 0) {
    index = VegetationGrid(name, next, false);
    gridStore[index].writeMode = 3;
  }
  gridinfo& g = gridStore[index];
  // A grid given in the control file has no stack yet: the phenology needs
  // one with a layer per fix point.
  EnsureStack(g, top);
  phenology.phenologyStacks[k] = g.layered;
  phenology.phenologyStackIndex[k] = index;
  // Overwritten for each layer, so it names the stack of the layer being set up, and
  // WriteVegetationLayer relies on that. The index of layer 1 is kept apart in the next line.
  phenology.multipleStartTimesIndex = index;
  if (layer == 1) phenology.multipleStartTimesIndex1 = index;
  for (int32_t r = 1; r <= nrows; ++r)
    for (int32_t c = 1; c <= ncols; ++c)
      phenology::FillStartStack(CellLanduse(layer, r, c), phenology.fixPointCount, startDay,
                                LanduseRecord::CellAltitude(geometry.elevation[r][c], nodata),
                                nodata, g.layered[r][c]);
}

// Fills one layer for the start day. Each cell finds its record from zone and land-use code, has
// its phenology state completed where needed, and then gets its parameters, either from the
// per-class values or by a look-up of its own.
void defaultini::FillVegetationLayer(int32_t layer, int32_t startDay) {
  const size_t k = static_cast<size_t>(layer);
  const StepDate date = startDate;
  // The classes whose curves are the same in every cell are looked up once.
  const std::vector<LanduseRecord>& table = tables.landuseTable;
  std::vector<LanduseDay> known(table.size());
  // Slot 0 stays unused, matching the land-use table, so a record's position in the table also
  // finds its entry here.
  for (size_t i = 1; i < table.size(); ++i) known[i] = LanduseDay::Of(table[i], startDay, date);
  const bool dynamic = phenology.dynamicPhenology;
  // Row pointers taken once a row: the look-ups and messages inside the
  // cell loop would otherwise make every cell reload the grid tables.
  for (int32_t r = 1; r <= nrows; ++r) {
    const float* const zone = geometry.zoneGrid[r];
    const float* const code = vegetation.landuseLayerGrids[k][r];
    const float* const elevation = geometry.elevation[r];
    const VegetationParameterRows parameters{
        vegetation.rootDepth[k][r],          vegetation.vegCover[k][r],
        vegetation.leafAreaIndex[k][r],      vegetation.canopyResistance[k][r],
        vegetation.intercepResistance[k][r], vegetation.roughnessLength[k][r]};
    float* const vegStart = vegetation.vegetationStart[k][r];
    float* const vegStop = vegetation.vegetationStop[k][r];
    float* const vegDuration = vegetation.vegetationDuration[k][r];
    // Evaporation resistance and albedo exist once, not per layer, and take their values from
    // layer 1. For other layers the pointers are null, so each use below is guarded by the layer
    // test.
    float* const evapResistance = layer == 1 ? vegetation.evapResistance[r] : nullptr;
    float* const albedo = layer == 1 ? vegetation.albedoGrid[r] : nullptr;
    // The state rows are null without dynamic phenology. The methods that use them further down,
    // 3, 4 and 6, are themselves dynamic, so the rows exist whenever such a record turns up.
    float* const forcingSum = dynamic ? phenology.forcingSum[k][r] : nullptr;
    float* const phenoStart = dynamic ? phenology.phenoStart[k][r] : nullptr;
    float* const chillingSum = dynamic ? phenology.chillingSum[k][r] : nullptr;
    float* const forcingThreshold = dynamic ? phenology.forcingThreshold[k][r] : nullptr;
    for (int32_t c = 1; c <= ncols; ++c) {
      const bool inDomain = zone[c] > nodata;
      const LanduseRecord* record = LanduseOf(zone[c], code[c]);
      if (record == nullptr) {
        parameters.Store(c, VegetationParameters{nodata, nodata, nodata, nodata, nodata, nodata});
        vegStart[c] = vegStop[c] = vegDuration[c] = nodata;
        if (layer == 1) {
          evapResistance[c] = nodata;
          // Outside the domain the albedo grid keeps the values it came with; inside, a cell
          // without a land use gets nodata.
          if (inDomain) albedo[c] = nodata;
        }
        if (dynamic)
          forcingSum[c] = phenoStart[c] = chillingSum[c] = forcingThreshold[c] = nodata;
        continue;
      }
      const float altitude = LanduseRecord::CellAltitude(elevation[c], nodata);
      if (StartsWithFixedThreshold(record->GetMethod())) {
        // The look-up returns a const record, but the phenology mode may have to change. The
        // distance from the start of the table gives the index of the same record in writable
        // form.
        LanduseRecord& rec =
            tables.landuseTable[static_cast<size_t>(record - tables.landuseTable.data())];
        float& sum = forcingSum[c];
        float& tStart = phenoStart[c];
        float& chill = chillingSum[c];
        float& fStar = forcingThreshold[c];
        if (sum < 0) sum = 0;
        // Negative means "not started", as in the -1 of a new grid; a value of 0 or more is kept.
        if (tStart < 0) tStart = static_cast<float>(rec.GetDP1StartOffset());
        // A chilling sum of 0 or more means that chilling is already being counted, so the record
        // leaves the fixed-threshold mode, just as it does at the start of dormancy in
        // UpdateDynamicPhenology. The mode belongs to the record, not to the single cell.
        if (chill < 0)
          chill = 0;
        else
          rec.SetPhenologyActive(false);
        if (fStar < 0) fStar = rec.GetFStar();
      }
      const LanduseDay& day = known[static_cast<size_t>(record - table.data())];
      VegetationParameters p =
          day.known ? day.parameters
                    : LookUpVegetation(*record, startDay, date, layer, r, c, altitude);
      LimitVegetation(p);
      parameters.Store(c, p);
      // Zero or below counts as not set. A start day of 95 from a given grid is kept, while -1 is
      // replaced by the value for the start day.
      if (vegStart[c] <= 0)
        vegStart[c] = day.known
                          ? day.vegetationStart
                          : record->VegetationStartAtJD(*out, startDay, layer, r, c, altitude);
      // Duration and stop day are reset even if their grids were given; only the start day is
      // carried over.
      vegDuration[c] = 0;
      vegStop[c] = -1;
      if (layer == 1) {
        // Negative resistances are raised to 0. The albedo below is stored as it comes.
        evapResistance[c] = std::max(
            0.0f, day.known ? day.evapResistance
                            : record->EvapResistanceAtDate(*out, date.day, date.month, date.year,
                                                           1, altitude, r, c));
        albedo[c] =
            day.known ? day.albedo : record->AlbedoAtJD(*out, startDay, 1, r, c, altitude);
      }
    }
  }
}

void defaultini::WriteVegetationLayer(int32_t layer) {
  const size_t k = static_cast<size_t>(layer);
  const auto name = [layer](std::string_view base) { return gridname::OfLayer(base, layer); };
  // Each grid's file name is its internal name. The grids go out in groups
  // (their statistics gathered side by side), in the order of the files.
  std::vector<NamedGrid> grids{
      {name(gridname::RootDepth), vegetation.rootDepth[k]},
      {name(gridname::VegetationCoverageDegree), vegetation.vegCover[k]},
      {name(gridname::LeafAreaIndex), vegetation.leafAreaIndex[k]},
      {name(gridname::SurfaceCanopyResistance), vegetation.canopyResistance[k]},
      {name(gridname::SurfaceIntercepResistance), vegetation.intercepResistance[k]}};
  // If there is a stack, its file goes between the first five grids and the rest. The list is
  // written and emptied first; without the clear those five would be written a second time at the
  // end.
  if (phenology.multipleStartTimesIndex > 0) {
    WriteGrids(grids);
    grids.clear();
    WriteStackGrid(gridStore[phenology.multipleStartTimesIndex].fileName + "_Start",
                   phenology.phenologyStacks[k], phenology.fixPointCount + 1);
  }
  // This grid has no layer number, so it is written once, with layer 1.
  if (layer == 1)
    grids.push_back({std::string(gridname::SurfaceEvaporationResistance), vegetation.evapResistance});
  grids.push_back({name(gridname::RoughnessLength), vegetation.roughnessLength[k]});
  WriteGrids(grids);
}

// Writes the stacks once more under the suffix "_End", matching the "_Start" files of start-up. A
// second call finds empty lists and writes nothing.
void defaultini::WritePhenologyEnd() {
  // Written once: the stacks are forgotten here, whatever the writes do.
  const std::vector<FloatMatrix3D> stacks = std::move(phenology.phenologyStacks);
  const std::vector<int32_t> indices = std::move(phenology.phenologyStackIndex);
  // A moved-from vector is not guaranteed to be empty, so both lists are cleared explicitly.
  phenology.phenologyStacks.clear();
  phenology.phenologyStackIndex.clear();
  // Slot 0 belongs to no layer. The two lists are sized together in CreateVegetationGrids, so one
  // index serves both.
  for (size_t k = 1; k < indices.size(); ++k)
    if (indices[k] > 0 && stacks[k] != nullptr)
      WriteStackGrid(gridStore[indices[k]].fileName + "_End", stacks[k],
                     phenology.fixPointCount + 1);
}
