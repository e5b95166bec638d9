/*
 * Sets up an interception model on a small catchment for the tests. AddInputs registers the grids
 * and land uses, UseLayers fills the optional table, and Build writes the section and constructs
 * the model from them, so inputs have to be in place before Build. Fill changes a grid afterwards.
 */
#include "InterceptionCatchment.h"

#include "MeadowLanduse.h"
#include "core/GridNames.h"

void InterceptionCatchment::TearDown() {
  if (model) model->ClearMemory();
  model.reset();
  SubmodelFixture::TearDown();
}

std::string InterceptionCatchment::SectionText(const Section& s) {
  return "[interception_model]\n" + s.moduleSwitch + "\n60\n" + s.method + "  method\n" +
         s.throughfall + "\n0\n" + s.throughfallStatistic + "\n" + s.evaporation + "\n0\n" +
         s.evaporationStatistic + "\n" + s.storage + "\n0\n" + s.storageStatistic + "\n" +
         s.siDicke + "  SIdicke\n" + s.readStorage + "\n";
}

void InterceptionCatchment::AddInputs(int32_t layers) {
  // Element 0 carries the number of entries that follow, here 3; the land uses start at index 1.
  landuse[0].SetCode(3);
  const char* const capacities[] = {"", "  IntercepCap = 0.5;\n", "", "  IntercepCap = 0;\n"};
  for (int32_t e = 1; e <= 3; ++e) landuse[static_cast<size_t>(e)] = MeadowLanduse(e, capacities[e]);
  for (int32_t k = 1; k <= layers; ++k) {
    AddGrid(gridname::OfLayer(gridname::Landuse, k), 1);
    AddGrid(gridname::OfLayer(gridname::LeafAreaIndex, k), 4);
    AddGrid(gridname::OfLayer(gridname::VegetationCoverageDegree, k), 0.5f);
  }
  for (int32_t k = 0; k <= layers; ++k) {
    AddGrid(gridname::OfLayer(gridname::PotTranspiration, k), 10);
    AddGrid(gridname::OfLayer(gridname::PotentialInterceptionEvap, k), 10);
    AddGrid(gridname::OfLayer(gridname::RealTranspiration, k), 0);
  }
  AddGrid(std::string(gridname::Precipitation), 10);
  AddGrid(std::string(gridname::ElevationModel), 500);
}

void InterceptionCatchment::UseLayers(int32_t layers) {
  multilayer.assign(2, MultilayerLanduseRecord{});
  multilayer[0].Code = 1;
  multilayer[1].Code = 1;
  multilayer[1].LayerCount = layers;
}

int32_t InterceptionCatchment::Build(const Section& s) {
  // A test may build repeatedly; the previous model is cleared and destroyed before the control
  // text is rewritten.
  if (model) model->ClearMemory();
  model.reset();
  WriteControl(SectionText(s));
  SubmodelArgs a = Args("interception_model");
  a.registry = registry.data();
  a.registryCapacity = 100;
  a.landuseTable = landuse.data();
  // An empty table is passed as null, which gives a model with one layer.
  a.multilayerTable = multilayer.empty() ? nullptr : multilayer.data();
  // Starts as a failure, so a constructor that never sets it cannot pass for a success.
  int32_t error = -1;
  model = std::make_unique<interzeptionsmodellklasse>(error, out, a);
  return error;
}

void InterceptionCatchment::Fill(const std::string& name, float value) {
  FloatMatrix m = Grid(name);
  ASSERT_NE(m, nullptr) << name;
  for (int32_t r = 1; r <= gridRows; ++r)
    for (int32_t c = 1; c <= gridCols; ++c) m[r][c] = value;
}
