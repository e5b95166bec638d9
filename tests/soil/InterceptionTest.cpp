/*
 * Checks the interception model's set-up and its time step. The set-up tests look at the
 * registered grids, the names of the layer files and the error codes. The step tests write inputs
 * into the shared grids, take a step and compare throughfall, evaporation, storage and potential
 * transpiration with amounts worked out by hand. Further tests recompute the step cell by cell
 * with the kernel functions and demand exact equality, or compare a team of one thread with a team
 * of four. Grids that the model only looks up must exist before Build, whereas storages are set
 * after it, because building resets them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "InterceptionCatchment.h"
#include "TeamCompare.h"
#include "core/GridNames.h"
#include "soil/InterceptionKernels.h"

namespace {

// The marker has a different effect in each grid: in the zone grid the cell is outside the domain,
// in a land-use grid that layer is absent from the cell, and in the water input it counts as 0.
constexpr float kNodata = -9999;
using Model = interzeptionsmodellklasse;

class InterceptionSetUp : public InterceptionCatchment {};

TEST_F(InterceptionSetUp, OneLayerWithoutAMultilayerTableRegistersSixGridsInTheirOrder) {
  AddInputs();
  ASSERT_EQ(Build(), 0) << out.str();
  EXPECT_NE(out.str().find("file interzep, compiled at "), std::string::npos);
  EXPECT_EQ(model->LayerCount(), 1);
  // FindGrid answers 0 for an unknown name, so the index must be checked before the five grids
  // behind it are addressed by counting on.
  const int32_t first = owner.FindGrid("interception_storage0");
  ASSERT_NE(first, 0);
  const char* const names[] = {"interception_storage0", "interception_evaporation0",
                               "throughfall0",          "interception_storage1",
                               "interception_evaporation1", "throughfall1"};
  const char* const files[] = {"si.grd",          "ei.grd",          "tf.grd",
                               "si_Layer_1.grd", "ei_Layer_1.grd", "tf_Layer_1.grd"};
  // The order is storage, evaporation, throughfall, first for layer 0 and then for layer 1. Layer
  // 0 keeps the file names of the section.
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(store[static_cast<size_t>(first + i)].internalName, names[i]);
    EXPECT_EQ(store[static_cast<size_t>(first + i)].fileName, files[i]);
  }
  EXPECT_EQ(owner.FindGrid("throughfall2"), 0);
  // start values: nodata outside the domain, 0 inside
  EXPECT_EQ(Grid("interception_storage1")[3][4], kNodata);
  EXPECT_EQ(Grid("interception_storage1")[1][1], 0.0f);
  // The files are expected straight after construction, before a step is taken or the statistics
  // are flushed.
  for (const char* file : {"q.stat", "ei.stat", "si.stat", "q_Layer_1.stat", "ei_Layer_1.stat",
                           "si_Layer_1.stat"})
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
  EXPECT_NE(ReadFile("ei_Layer_1.stat").find("interception_evaporation_in_mm_layer_1_"),
            std::string::npos);
  EXPECT_NE(ReadFile("si.stat").find("interception_storage_in_mm_layer_0_"), std::string::npos);
  EXPECT_NE(ReadFile("q.stat").find("throughfall_in_mm_layer_0_"), std::string::npos);
}

// Layer 0 holds the totals and comes on top of the three real layers, so there are 4 * 3 = 12
// grids and as many statistics.
TEST_F(InterceptionSetUp, ThreeLayersMakeTwelveGridsAndTwelveStatistics) {
  UseLayers(3);
  AddInputs(3);
  ASSERT_EQ(Build(), 0) << out.str();
  EXPECT_EQ(model->LayerCount(), 3);
  const int32_t first = owner.FindGrid("interception_storage0");
  for (int32_t k = 0; k <= 3; ++k) {
    const std::string n = std::to_string(k);
    // The layers follow each other in blocks of three: the storage of layer 2 is at first + 6, its
    // evaporation at first + 7 and its throughfall at first + 8.
    EXPECT_EQ(owner.FindGrid("interception_storage" + n), first + 3 * k);
    EXPECT_EQ(owner.FindGrid("interception_evaporation" + n), first + 3 * k + 1);
    EXPECT_EQ(owner.FindGrid("throughfall" + n), first + 3 * k + 2);
    for (const char* stem : {"q", "ei", "si"}) {
      const std::string file = k == 0 ? std::string(stem) + ".stat"
                                      : std::string(stem) + "_Layer_" + n + ".stat";
      EXPECT_TRUE(std::filesystem::exists(file)) << file;
    }
  }
  EXPECT_EQ(model->StatisticFileName(2, Model::kThroughfall), "q_Layer_2.stat");
}

// A dot in a folder name is no extension. In "run.v2/si" the only dot stands before the slash, so
// the layer goes to the end of the name, while "run.v2/si.grd" gets it in front of ".grd".
TEST_F(InterceptionSetUp, LayerFileNamesPutTheLayerBeforeTheExtensionOfTheFileNameOnly) {
  struct Case {
    std::string storage;
    std::string layer1;
  };
  const Case cases[] = {{"si", "si_Layer_1"},
                        {"si.grd", "si_Layer_1.grd"},
                        {"run.v2/si", "run.v2/si_Layer_1"},
                        {"run.v2/si.grd", "run.v2/si_Layer_1.grd"}};
  AddInputs();
  for (const Case& c : cases) {
    Section s;
    s.storage = c.storage;
    ASSERT_EQ(Build(s), 0) << out.str();
    EXPECT_EQ(store[static_cast<size_t>(model->LayerGridIndex(1, Model::kStorage))].fileName,
              c.layer1);
    EXPECT_EQ(store[static_cast<size_t>(model->LayerGridIndex(0, Model::kStorage))].fileName,
              c.storage);
  }
}

TEST_F(InterceptionSetUp, SwitchedOffItRegistersNothingAndReadsNoMore) {
  Section s;
  s.moduleSwitch = "0";
  // This row would end the set-up with code 17 if it were read, so the code 0 shows that reading
  // stops at the switch.
  s.method = "not a number";
  ASSERT_EQ(Build(s), 0) << out.str();
  EXPECT_EQ(owner.FindGrid("throughfall0"), 0);
  // Step and flush must also work on a model that has registered no grids.
  Step();
  model->FlushStatistics();
}

TEST_F(InterceptionSetUp, FailuresEndTheSetUpWithTheirCodes) {
  struct Case {
    std::string what;
    std::string missingGrid;  // released before the build
    Section section;
    int32_t code;
  };
  Section noNumber;
  noNumber.siDicke = "x";
  Section noMethod;
  noMethod.method = "one";
  Section noStatcode;
  noStatcode.storageStatistic = "si.stat";
  // With these two rows emptied no number is left after "si.stat" in the section, so nothing
  // further down can be taken for the missing code.
  noStatcode.siDicke = "";
  noStatcode.readStorage = "";
  Section readStorage;
  readStorage.readStorage = "1";
  const Case cases[] = {
      {"no evapotranspiration", "pot_transpiration1", Section{}, 33},
      {"no potential interception", "potential_InterceptionEvap0", Section{}, 33},
      {"no real transpiration", "real_transpiration1", Section{}, 33},
      {"no leaf area index", "leaf_area_index1", Section{}, 33},
      {"no land use", "landuse1", Section{}, 33},
      {"no water input", "precipitation", Section{}, 33},
      {"no elevation model", "[elevation_model]", Section{}, 33},
      {"SIdicke not a number", "", noNumber, 17},
      {"method not a number", "", noMethod, 17},
      {"statistic without its code", "", noStatcode, 17},
      {"storage file to read is missing", "", readStorage, 21},
  };
  AddInputs();
  for (const Case& c : cases) {
    const int32_t missing = c.missingGrid.empty() ? 0 : owner.FindGrid(c.missingGrid);
    // The record is copied before the release, since it is needed to register the grid again after
    // the case.
    const gridinfo kept = missing != 0 ? store[static_cast<size_t>(missing)] : gridinfo{};
    if (!c.missingGrid.empty()) {
      ASSERT_NE(missing, 0) << c.missingGrid;
      owner.ReleaseGrid(missing);
    }
    out.str("");
    const int32_t code = Build(c.section);
    // For the missing storage file any code from 21 to 25 is accepted; the other cases demand
    // their exact code.
    if (c.code == 21)
      EXPECT_TRUE(code >= 21 && code <= 25) << c.what << ": " << code;
    else
      EXPECT_EQ(code, c.code) << c.what << "\n" << out.str();
    // The model object exists even after a failed set-up, so it is cleared before it is destroyed.
    model->ClearMemory();
    model.reset();
    // The grid goes back to its old index, so that the next case lacks only its own grid.
    if (missing != 0)
      owner.RegisterGrid(missing, kept.fileName, kept.data, nullptr, 1, kept.internalName, 0);
  }
}

// ---- the step -----------------------------------------------------------------------

class InterceptionStep : public InterceptionCatchment {
 protected:
  // A value of its own for every grid, cell, layer and step.
  static float Vary(int32_t r, int32_t c, int32_t k, int32_t step, float scale) {
    // The remainder gives one of eleven levels from 0 to 10, and dividing by 7 makes most of them
    // inexact, so that rounding matters. Row 1, column 1, layer 0, step 0 with scale 6 gives 20 %
    // 11 = 9 and 6 * 9 / 7 = 7.71.
    return scale * static_cast<float>((r * 7 + c * 13 + k * 5 + step * 3) % 11) / 7.0f;
  }
  // The precipitation, the potential rates and the vegetation of layers
  // layers in every cell, each of its own at the step.
  void VaryInputs(int32_t layers, int32_t step);
  // Runs n layers over cells of every kind against the step taken cell by
  // cell (below).
  void ExpectTheCellByCellStep(int32_t n);
};

void InterceptionStep::VaryInputs(int32_t layers, int32_t step) {
    const auto name = [](std::string_view base, int32_t k) { return gridname::OfLayer(base, k); };
    for (int32_t r = 1; r <= gridRows; ++r)
      for (int32_t c = 1; c <= gridCols; ++c) {
        Grid("precipitation")[r][c] = Vary(r, c, 0, step, 6);
        for (int32_t k = 0; k <= layers; ++k) {
          // The step is shifted by a different amount for each kind of grid, so the inputs of one
          // cell do not rise and fall together.
          Grid(name(gridname::PotTranspiration, k))[r][c] = Vary(r, c, k, step + 1, 2);
          Grid(name(gridname::PotentialInterceptionEvap, k))[r][c] = Vary(r, c, k, step + 2, 3);
        }
        for (int32_t k = 1; k <= layers; ++k) {
          Grid(name(gridname::LeafAreaIndex, k))[r][c] = Vary(r, c, k, step + 3, 5);
          // The scale 0.6 keeps the cover at or below 0.6 * 10 / 7 = 0.86, a valid fraction. The
          // value 0 occurs too and gives a layer that catches nothing.
          Grid(name(gridname::VegetationCoverageDegree, k))[r][c] = Vary(r, c, k, step + 4, 0.6f);
        }
      }
}

// In the first case the capacity is 0.5 * 4 = 2 mm. The cover 0.8 catches 8 of 10 mm, 2 stay in
// the storage and 6 overflow; with the 2 mm that miss the leaves, 8 mm fall through. Evaporation
// takes the potential transpiration of 1.5 mm, which leaves 0.5 mm stored and no potential
// transpiration.
TEST_F(InterceptionStep, OneLayerCells) {
  // Methods 1 and 2 differ in what limits the evaporation. With 2 mm stored, method 1 takes at
  // most pt, while method 2 takes at most pie: a pie of 3 empties the storage although pt is only
  // 1, and pt then stops at 0 instead of falling to -1.
  struct Case {
    std::string what;
    std::string method;
    float landuseEntry, cover, leafAreaIndex, storage, water, pt, pie;
    // The expected values after the step; with a single layer they hold for layer 0 as well as for
    // layer 1.
    float F, E, S, PT;
  };
  // capacities: entry 1 0.5 mm, entry 3 0 mm, entry 2 SIdicke 0.25 mm per unit of LAI
  const Case cases[] = {
      {"method 1", "1", 1, 0.8f, 4, 0, 10, 1.5f, 9, 8, 1.5f, 0.5f, 0},
      {"method 2: PT falls but not below 0", "2", 1, 0.8f, 4, 0, 10, 1, 3, 8, 2, 0, 0},
      {"method 2 below the storage", "2", 1, 0.8f, 4, 0, 10, 1, 0.5f, 8, 0.5f, 1.5f, 0.5f},
      {"IntercepCap 0: no capacity", "1", 3, 0.8f, 4, 0, 10, 1.5f, 9, 10, 0, 0, 1.5f},
      {"no IntercepCap: LAI times SIdicke", "1", 2, 0.8f, 4, 0, 10, 0.4f, 9, 9, 0.4f, 0.6f, 0},
      {"method 3: the storage only fills", "3", 1, 0.8f, 4, 0, 10, 1.5f, 9, 8, 0, 2, 1.5f},
      {"method 0 as 3", "0", 1, 0.8f, 4, 0.5f, 1, 1.5f, 9, 0.2f, 0, 1.3f, 1.5f},
      {"cover 0: an old storage still evaporates", "1", 1, 0, 4, 1, 10, 0.4f, 9, 10, 0.4f, 0.6f,
       0},
      {"cover 1 and a full storage: all input overflows", "3", 1, 1, 4, 2, 10, 1, 9, 10, 0, 2, 1},
      {"storage equal to the limit empties", "1", 1, 1, 4, 0, 1.5f, 1.5f, 9, 0, 1.5f, 0, 0},
      {"no input value counts as 0", "1", 1, 0.8f, 4, 0, kNodata, 0, 9, 0, 0, 0, 0},
  };
  AddInputs();
  for (const Case& c : cases) {
    // The land use is set before the build, and the inputs that may change from step to step are
    // set after it.
    Fill("landuse1", c.landuseEntry);
    Section s;
    s.method = c.method;
    ASSERT_EQ(Build(s), 0) << out.str();
    Fill("vegetation_coverage_degree1", c.cover);
    Fill("leaf_area_index1", c.leafAreaIndex);
    // This has to follow Build, which starts the storage at 0 inside the domain.
    Fill("interception_storage1", c.storage);
    Fill("precipitation", c.water);
    Fill("pot_transpiration1", c.pt);
    // The 99 must vanish: with one layer, layer 0 takes over the layer's reduced value and does
    // not subtract from its own.
    Fill("pot_transpiration0", 99);
    Fill("potential_InterceptionEvap1", c.pie);
    Step();
    for (int32_t k : {0, 1}) {
      const std::string n = std::to_string(k);
      EXPECT_FLOAT_EQ(Grid("throughfall" + n)[2][3], c.F) << c.what << " layer " << k;
      EXPECT_FLOAT_EQ(Grid("interception_evaporation" + n)[2][3], c.E) << c.what << " " << k;
      EXPECT_FLOAT_EQ(Grid("interception_storage" + n)[2][3], c.S) << c.what << " " << k;
      EXPECT_FLOAT_EQ(Grid("pot_transpiration" + n)[2][3], c.PT) << c.what << " " << k;
    }
  }
}

// With both layers, layer 1 catches 5 of 10 mm and layer 2 catches 2.5 of the 5 mm it receives.
// The potential rates of 10 mm exceed both amounts, so all of it evaporates, 7.5 mm in total.
// Layer 0's potential transpiration drops from 20 to 12.5 mm.
TEST_F(InterceptionStep, TwoLayersPassTheirThroughfallDown) {
  struct Case {
    std::string what;
    float landuse1, landuse2;
    float F1, E1, F2, E2, E0, F0, PT0;
  };
  const Case cases[] = {
      {"both layers", 1, 1, 5, 5, 2.5f, 2.5f, 7.5f, 2.5f, 12.5f},
      {"no land use in layer 1: it passes its input on", kNodata, 1, 10, 0, 5, 5, 5, 5, 15},
      {"no land use in layer 2: the soil gets layer 1's throughfall", 1, kNodata, 5, 5, 5, 0, 5,
       5, 15},
      {"no land use at all: the soil gets the input", kNodata, kNodata, 10, 0, 10, 0, 0, 10, 20},
  };
  UseLayers(2);
  // The cover stays at the 0.5 set here. The leaf area index of 4 is replaced after each build by
  // 10, which makes the capacity 0.5 * 10 = 5 mm.
  AddInputs(2);
  for (const Case& c : cases) {
    Fill("landuse1", c.landuse1);
    Fill("landuse2", c.landuse2);
    ASSERT_EQ(Build(), 0) << out.str();
    // capacities 5 mm, potential rates 10 mm
    Fill("leaf_area_index1", 10);
    Fill("leaf_area_index2", 10);
    Fill("pot_transpiration0", 20);
    Fill("pot_transpiration1", 10);
    Fill("pot_transpiration2", 10);
    Step();
    // The inputs are uniform, so a single cell stands for the grid.
    const auto at = [&](const std::string& name) { return Grid(name)[1][2]; };
    EXPECT_FLOAT_EQ(at("throughfall1"), c.F1) << c.what;
    EXPECT_FLOAT_EQ(at("interception_evaporation1"), c.E1) << c.what;
    EXPECT_FLOAT_EQ(at("throughfall2"), c.F2) << c.what;
    EXPECT_FLOAT_EQ(at("interception_evaporation2"), c.E2) << c.what;
    EXPECT_FLOAT_EQ(at("interception_evaporation0"), c.E0) << c.what;
    EXPECT_FLOAT_EQ(at("throughfall0"), c.F0) << c.what;
    EXPECT_FLOAT_EQ(at("pot_transpiration0"), c.PT0) << c.what;
    for (int32_t k = 0; k <= 2; ++k)
      EXPECT_FLOAT_EQ(at("interception_storage" + std::to_string(k)), 0) << c.what << " " << k;
    // A layer's potential transpiration falls only by that layer's own evaporation, whereas layer
    // 0 falls by the sum of both.
    EXPECT_FLOAT_EQ(at("pot_transpiration1"), 10 - c.E1) << c.what;
    EXPECT_FLOAT_EQ(at("pot_transpiration2"), 10 - c.E2) << c.what;
  }
}

TEST_F(InterceptionStep, GlacierCellsPassTheirInputOnAndHoldNothing) {
  AddInputs();
  // 1 ice, 2 firn; 0 is no glacier
  const int32_t ice = AddGrid(std::string(gridname::IceFirn), 0);
  store[static_cast<size_t>(ice)].data[1][1] = 1;
  store[static_cast<size_t>(ice)].data[1][2] = 2;
  ASSERT_EQ(Build(), 0) << out.str();
  // The storage is filled after the build so that the step has something to remove on the glacier
  // cells. The 7 in throughfall1 is a mark that shows whether the step writes there.
  Fill("interception_storage1", 1);
  Fill("throughfall1", 7);
  Step();
  for (int32_t c : {1, 2}) {
    EXPECT_FLOAT_EQ(Grid("throughfall0")[1][c], 10);
    EXPECT_FLOAT_EQ(Grid("throughfall1")[1][c], 7);  // left as it was
    for (const char* name : {"interception_storage0", "interception_storage1",
                             "interception_evaporation0", "interception_evaporation1"})
      EXPECT_FLOAT_EQ(Grid(name)[1][c], 0) << name;
    EXPECT_FLOAT_EQ(Grid("pot_transpiration1")[1][c], 10);
  }
  // off the glaciers: cover 0.5, capacity 2, storage 1 + 5 overflows to 2
  EXPECT_FLOAT_EQ(Grid("throughfall0")[1][3], 9);
  // The overflow is 6 - 2 = 4 mm, which with the uncovered 5 mm makes the 9 mm above. The 2 mm
  // left are below the potential rate of 10 mm and evaporate completely.
  EXPECT_FLOAT_EQ(Grid("interception_evaporation1")[1][3], 2);
}

TEST_F(InterceptionStep, TheLayerStatisticsLeaveTheGlacierCellsOut) {
  AddInputs();
  const int32_t ice = AddGrid(std::string(gridname::IceFirn), 0);
  store[static_cast<size_t>(ice)].data[1][1] = 1;
  store[static_cast<size_t>(ice)].data[2][1] = 1;
  Section s;
  s.throughfallStatistic = "q.stat 2001";
  ASSERT_EQ(Build(s), 0) << out.str();
  Step();
  // The rows must be flushed to the files before zone1 reads them.
  model->FlushStatistics();
  // the last row's value of zone 1 (six cells, two of them glacier cells)
  const auto zone1 = [this](const std::string& file) {
    const std::string text = ReadFile(file);
    // The search starts at the second last character, so the line break that ends the file is
    // passed over and the one before the last row is found.
    const size_t last = text.rfind('\n', text.size() - 2);
    std::istringstream row(text.substr(last + 1));
    double year = 0, month = 0, day = 0, hour = 0, value = 0;
    row >> year >> month >> day >> hour >> value;
    // Guards the reading of the row: a header or a shifted column would not give 1995 here.
    EXPECT_EQ(year, 1995) << file;
    return value;
  };
  // off the glaciers 5 + 3 mm fall through, on them all 10 mm
  EXPECT_NEAR(zone1("q_Layer_1.stat"), 8, 1e-4);
  // The total covers the glacier cells too: (20 + 32) / 6 = 8.67 mm, against 8 mm in the layer's
  // file, where those cells are left out.
  EXPECT_NEAR(zone1("q.stat"), (2 * 10 + 4 * 8) / 6.0, 1e-4);
}

TEST_F(InterceptionStep, OutsideTheDomainEvaporationAndThroughfallAreNodata) {
  AddInputs();
  // The cell has to leave the domain before the build; the values of 5 are written after it, so
  // that a nodata found later can only come from the step.
  grids[0][2][2] = kNodata;  // the zone grid
  ASSERT_EQ(Build(), 0) << out.str();
  for (const char* name : {"interception_evaporation0", "interception_evaporation1",
                           "throughfall0", "throughfall1"})
    Grid(name)[2][2] = 5;
  Step();
  for (const char* name : {"interception_evaporation0", "interception_evaporation1",
                           "throughfall0", "throughfall1"})
    EXPECT_EQ(Grid(name)[2][2], kNodata) << name;
  // cover 0.5 of 10 mm, capacity 2: 5 + 3 fall through
  EXPECT_FLOAT_EQ(Grid("throughfall0")[2][1], 8);
}

TEST_F(InterceptionStep, TheSnowCoverOutflowComesBeforeThePrecipitation) {
  AddInputs();
  // Adding the grid before Build is enough to switch the input. The precipitation remains at 10 mm
  // and would give a throughfall of 8 mm.
  AddGrid(std::string(gridname::SnowcoverOutflow), 4);
  ASSERT_EQ(Build(), 0) << out.str();
  Step();
  // cover 0.5 of 4 mm: 2 caught, 2 fall through; all of it evaporates
  EXPECT_FLOAT_EQ(Grid("throughfall0")[1][1], 2);
  EXPECT_FLOAT_EQ(Grid("interception_evaporation0")[1][1], 2);
}

// Method 3 evaporates nothing, so half of the 1 mm of rain is added per step: 0.5, then 1 mm,
// below the capacity of 2 mm. After the rebuild the step must go on from 1 to 1.5 mm and not start
// again at 0.5.
TEST_F(InterceptionStep, TheStorageCarriesFromStepToStepAndIsReadBack) {
  AddInputs();
  Section s;
  s.method = "3";
  ASSERT_EQ(Build(s), 0) << out.str();
  Fill("precipitation", 1);
  Step();
  Step();
  EXPECT_FLOAT_EQ(Grid("interception_storage1")[1][1], 1);
  // The storages are written under the names that the section and the layer naming give, because
  // the rebuilt model reads them from there.
  model->WriteGrid("si.grd", Grid("interception_storage0"));
  model->WriteGrid("si_Layer_1.grd", Grid("interception_storage1"));
  s.readStorage = "1";
  ASSERT_EQ(Build(s), 0) << out.str();
  EXPECT_FLOAT_EQ(Grid("interception_storage1")[1][1], 1);
  Step();
  EXPECT_FLOAT_EQ(Grid("interception_storage1")[1][1], 1.5f);
}

// Layers over cells of every kind (outside the domain, a glacier cell, a
// layer without land use, the three capacities) and two steps: the grids
// hold the bits of the step taken cell by cell, each cell through all its
// layers before the next.
void InterceptionStep::ExpectTheCellByCellStep(int32_t n) {
  // With one layer the multilayer table stays empty, so this also covers the model built without
  // such a table.
  if (n > 1) UseLayers(n);
  AddInputs(n);
  const int32_t ice = AddGrid(std::string(gridname::IceFirn), 0);
  const auto name = [](std::string_view base, int32_t k) { return gridname::OfLayer(base, k); };
  for (int32_t k = 1; k <= n; ++k)
    for (int32_t r = 1; r <= kRows; ++r)
      for (int32_t c = 1; c <= kCols; ++c)
        Grid(name(gridname::Landuse, k))[r][c] = static_cast<float>((r + c + k) % 3 + 1);
  // Entry 1 gives its IntercepCap, entry 2 has none and uses SIdicke, and entry 3 has an
  // IntercepCap of 0. A leaf area index of 4 makes these capacities 2, 1 and 0 mm. Index 0 is
  // never used.
  const float capacityPerLai[] = {0, 0.5f, 0.25f, 0};  // by land-use entry, SIdicke 0.25
  // First every cell with interception in every layer (whole rows side by
  // side), then with a glacier cell, a cell outside and two without land use.
  const std::pair<bool, const char*> runs[] = {{false, "1"}, {false, "2"}, {true, "1"}, {true, "2"}};
  // The special cells are not taken back after a run, so the two runs without them have to come
  // first.
  for (const auto& [special, method] : runs) {
    if (special) {
      store[static_cast<size_t>(ice)].data[1][1] = 1;
      grids[0][2][2] = kNodata;  // the zone grid
      // With three layers the gap is in layer 2, below a layer that does intercept; with a single
      // layer it falls on layer 1. The next line opens a gap at the top.
      Grid(name(gridname::Landuse, std::min(n, 2)))[3][1] = kNodata;
      Grid(name(gridname::Landuse, 1))[1][3] = kNodata;
    }
    Section s;
    s.method = method;
    ASSERT_EQ(Build(s), 0) << out.str();
    const int32_t how = method[0] - '0';
    for (int32_t step = 0; step < 2; ++step) {
      VaryInputs(n, step);
      // Set after VaryInputs, which would overwrite it, to take the nodata input through the
      // comparison.
      Grid("precipitation")[3][2] = kNodata;
      // The expected grids, from copies of the model's.
      std::map<std::string, std::vector<std::vector<float>>> want;
      // The copies are taken after the inputs are written and before the model steps, so both
      // calculations start from the same storages and potential transpirations. What the loop
      // below does not touch keeps its copied value and must be unchanged after the step.
      for (int32_t k = 0; k <= n; ++k)
        for (const std::string_view base :
             {std::string_view("interception_storage"), std::string_view("interception_evaporation"),
              gridname::Throughfall, gridname::PotTranspiration}) {
          auto& g = want[name(base, k)];
          // Rows and columns count from 1 as in the model's grids, so one unused element is added
          // in front.
          g.assign(kRows + 1, std::vector<float>(kCols + 1, 0));
          for (int32_t r = 1; r <= kRows; ++r)
            for (int32_t c = 1; c <= kCols; ++c) g[r][c] = Grid(name(base, k))[r][c];
        }
      const auto at = [&](std::string_view base, int32_t k, int32_t r, int32_t c) -> float& {
        return want[name(base, k)][r][c];
      };
      for (int32_t r = 1; r <= kRows; ++r)
        for (int32_t c = extents[r].first; c <= extents[r].last; ++c) {
          // Outside the domain only evaporation and throughfall are overwritten; storage and
          // potential transpiration are expected to stay as they were.
          if (grids[0][r][c] == kNodata) {
            for (int32_t k = 0; k <= n; ++k)
              at("interception_evaporation", k, r, c) = at(gridname::Throughfall, k, r, c) =
                  kNodata;
            continue;
          }
          const float p = Grid("precipitation")[r][c];
          const float w = p > kNodata ? p : 0.0f;
          // On the glacier cell the input goes straight to layer 0's throughfall. The throughfalls
          // of the layers and the potential transpirations keep their old values.
          if (special && r == 1 && c == 1) {
            for (int32_t k = 0; k <= n; ++k)
              at("interception_evaporation", k, r, c) = at("interception_storage", k, r, c) = 0;
            at(gridname::Throughfall, 0, r, c) = w;
            continue;
          }
          // A reference into the expected grid: the subtractions further down change layer 0's
          // value in place, layer by layer.
          float& pt0 = at(gridname::PotTranspiration, 0, r, c);
          float h = w, e0 = 0, s0 = 0;
          for (int32_t k = 1; k <= n; ++k) {
            interceptkernel::Layer layer{at("interception_storage", k, r, c), 0, 0};
            const float use = Grid(name(gridname::Landuse, k))[r][c];
            if (use == kNodata) {
              interceptkernel::PassOn(h, layer);
            } else {
              const float capacity = capacityPerLai[static_cast<int32_t>(use)] *
                                     Grid(name(gridname::LeafAreaIndex, k))[r][c];
              interceptkernel::Fill(h, Grid(name(gridname::VegetationCoverageDegree, k))[r][c],
                                    capacity, layer);
              // Evaporate changes the layer and its potential transpiration and returns the amount
              // that layer 0 has to give up.
              pt0 = pt0 - interceptkernel::Evaporate(
                              how, Grid(name(gridname::PotentialInterceptionEvap, k))[r][c],
                              at(gridname::PotTranspiration, k, r, c), layer);
            }
            // one layer: layer 0's potential transpiration is the layer's
            if (n == 1) pt0 = at(gridname::PotTranspiration, 1, r, c);
            at("interception_storage", k, r, c) = layer.storage;
            at("interception_evaporation", k, r, c) = layer.evaporation;
            at(gridname::Throughfall, k, r, c) = layer.throughfall;
            // The float sums run from the top layer down. Another order could round differently
            // and fail the exact comparison.
            e0 = e0 + layer.evaporation;
            s0 = s0 + layer.storage;
            // The throughfall of a layer is the input of the next one, and after the last layer h
            // is what reaches the soil.
            h = layer.throughfall;
          }
          at("interception_evaporation", 0, r, c) = e0;
          at("interception_storage", 0, r, c) = s0;
          at(gridname::Throughfall, 0, r, c) = h;
        }
      // The model steps only now, when the expected values are complete, because the calculation
      // above reads the same grids that this call changes.
      Step();
      for (const auto& [grid, values] : want)
        for (int32_t r = 1; r <= kRows; ++r)
          for (int32_t c = 1; c <= kCols; ++c)
            EXPECT_EQ(Grid(grid)[r][c], values[r][c])
                << grid << " [" << r << "][" << c << "] method " << method << " step " << step
                << (special ? " with special cells" : "");
    }
  }
}

TEST_F(InterceptionStep, ThreeLayersGiveTheBitsOfTheCellByCellStep) { ExpectTheCellByCellStep(3); }

// One layer, whose potential transpiration layer 0 takes over.
TEST_F(InterceptionStep, OneLayerGivesTheBitsOfTheCellByCellStep) { ExpectTheCellByCellStep(1); }

}  // namespace

namespace {

// Three layers on 150 x 120 cells, enough for the rows to run on the
// threads, with land uses, inputs and glacier cells that differ from cell
// to cell: a team of four gives the bytes of a team of one, in every grid
// of every step and in the statistic files.
TEST_F(InterceptionStep, ThreeLayersOnALargeGridGiveTheSameBytesAtATeamOfOneAndOfFour) {
  const int32_t n = 3;
  const auto name = [](std::string_view base, int32_t k) { return gridname::OfLayer(base, k); };
  teamcompare::Run run;
  // Builds everything from scratch, so that a run starts without storages left by an earlier one.
  // The old model goes before Domain lays out the new grids.
  run.build = [&] {
    if (model) model->ClearMemory();
    model.reset();
    Domain(150, 120);
    UseLayers(n);
    AddInputs(n);
    const int32_t ice = AddGrid(std::string(gridname::IceFirn), 0);
    for (int32_t r = 1; r <= gridRows; ++r)
      for (int32_t c = 1; c <= gridCols; ++c) {
        for (int32_t k = 1; k <= n; ++k)
          Grid(name(gridname::Landuse, k))[r][c] =
              (r * c + k) % 17 == 0 ? kNodata : static_cast<float>((r + c + k) % 3 + 1);
        // Writes 0 as well as 1, for instance 1 at row 7, column 2, where 7 * 3 + 2 = 23.
        store[static_cast<size_t>(ice)].data[r][c] = (r * 3 + c) % 23 == 0 ? 1.0f : 0.0f;
      }
    Section s;
    s.method = "2";
    ASSERT_EQ(Build(s), 0) << out.str();
  };
  run.step = [&](int32_t step) {
    VaryInputs(n, step);
    // The cells without input move with the step: for step 1 one of them is row 14, column 15, for
    // step 2 row 1, column 14.
    for (int32_t r = 1; r <= gridRows; ++r)
      for (int32_t c = 1; c <= gridCols; ++c)
        if ((r + c * step) % 29 == 0) Grid("precipitation")[r][c] = kNodata;
    // An assertion that fails in build leaves only that lambda, so a missing model has to be
    // caught here before it is stepped.
    ASSERT_TRUE(model);
    Step();
  };
  run.steps = 4;
  run.grids = [&] {
    std::vector<teamcompare::NamedGrid> handed;
    // Four kinds of grid for layer 0 and the three layers give 16 grids to compare.
    for (int32_t k = 0; k <= n; ++k)
      for (const std::string_view base :
           {std::string_view("interception_storage"), std::string_view("interception_evaporation"),
            gridname::Throughfall, gridname::PotTranspiration})
        handed.push_back(teamcompare::StoreGrid(store, name(base, k), gridRows, gridCols));
    return handed;
  };
  // freed, the model closes its statistic files
  run.finish = [&] {
    // Closing the files makes their content complete before they are compared. The size check
    // below makes sure that the comparison is not between nearly empty files.
    if (model) model->ClearMemory();
    model.reset();
    for (const char* file : {"q.stat", "ei.stat", "si.stat"})
      EXPECT_GT(std::filesystem::file_size(file), 100u) << file;
  };
  run.folder = ".";
  EXPECT_EQ(teamcompare::FirstDifference(run), "");
}

}  // namespace
