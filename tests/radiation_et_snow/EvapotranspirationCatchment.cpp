/*
 * Builds an evapotranspiration model on the small test catchment. A test changes rows, switch or
 * interval and adds the input grids and perhaps a layer table; Build then writes the control text
 * and hands the constructor pointers to the fixture's own registry and table. UseLayers therefore
 * has to come before Build.
 */
#include "EvapotranspirationCatchment.h"

#include "core/GridNames.h"

void EvapotranspirationCatchment::TearDown() {
  // The model goes before the base teardown, since it was built from arguments the base fixture
  // supplies.
  if (et) et->ClearMemory();
  et.reset();
  SubmodelFixture::TearDown();
}

std::array<std::string, 30> EvapotranspirationCatchment::DefaultRows() {
  // Element 0 only shifts the numbering, so that rows[4] is the fourth row after the interval,
  // "0.5  fk".
  return {"",
          "1  method",
          "1.0 1.0 1.1 1.2 1.3 1.3 1.3 1.2 1.1 1.0 1.0 1.0",
          "0.22 0.22 0.22 0.29 0.29 0.28 0.26 0.25 0.23 0.22 0.22 0.22",
          "0.5  fk",
          "etp.grd",
          "0",
          "etp.txt 1001",
          "etr.grd",
          "0",
          "etr.txt 1001",
          "evap.grd",
          "0",
          "evap.txt 1001",
          "evar.grd",
          "0",
          "evar.txt 1001",
          "snowevap.grd",
          "0",
          "snowevap.txt 1001",
          "eip.grd",
          "0",
          "eip.txt 1001",
          "rgex.txt 1001",
          "0.23 1.77 -1.28 0.28  c0..c3",
          "0.072 -0.808 1.749 -0.239  CS",
          "0.7 0.05  tau",
          "3000  HeightScale",
          "6 7 8 10 11 11 11 11 10 8 6 5  amplitudes",
          "0.6 0.05  day share, dtj"};
}

void EvapotranspirationCatchment::WriteSection(int32_t last) {
  std::string text = "[evapotranspiration]\n" + moduleSwitch + "\n" + interval + "\n";
  // A smaller last cuts the section short, and 0 leaves just header, switch and interval; above 29
  // it would read past the array.
  for (int32_t r = 1; r <= last; ++r) text += rows[static_cast<size_t>(r)] + "\n";
  WriteControl(text + more);
}

void EvapotranspirationCatchment::AddInputs(int32_t method, int32_t layers) {
  AddGrid(std::string(method == 4 ? gridname::Temperature14 : gridname::Temperature), 12);
  if (method == 4) {
    AddGrid(std::string(gridname::AirHumidity14), 0.7f);
    return;
  }
  AddGrid(std::string(gridname::GlobalRadiation), 3000);
  AddGrid(std::string(gridname::SunshineDuration), 0.4f);
  AddGrid(std::string(gridname::AirHumidity), 0.7f);
  AddGrid(std::string(gridname::Albedo), 0.2f);
  // Methods other than 1 and 4 stop here with five grids.
  if (method != 1) return;
  AddGrid(std::string(gridname::ElevationModel), 500);
  AddGrid(std::string(gridname::WindSpeed), 2);
  if (layers > 1) AddGrid(std::string(gridname::Landuse), 1);
  // Seven grids per layer, so two layers add 14.
  for (int32_t k = 1; k <= layers; ++k)
    for (std::string_view base :
         {gridname::Landuse, gridname::LeafAreaIndex, gridname::RootDepth,
          gridname::VegetationCoverageDegree, gridname::SurfaceCanopyResistance,
          gridname::SurfaceIntercepResistance, gridname::RoughnessLength})
      AddGrid(gridname::OfLayer(base, k), 1);
  AddGrid(std::string(gridname::SurfaceEvaporationResistance), 100);
}

void EvapotranspirationCatchment::UseLayers(int32_t layers) {
  multilayer.assign(2, MultilayerLanduseRecord{});
  multilayer[0].Code = 1;
  multilayer[1].Code = 1;
  // The count goes into element 1; element 0 shares code 1 but keeps its default count.
  multilayer[1].LayerCount = layers;
}

SubmodelArgs EvapotranspirationCatchment::EtArgs() const {
  SubmodelArgs a = Args("evapotranspiration");
  a.registry = const_cast<StatisticRecord*>(registry.data());
  // The registry holds 101 records, so index 100 is still inside it.
  a.registryCapacity = 100;
  a.multilayerTable = multilayer.empty() ? nullptr : multilayer.data();
  return a;
}

int32_t EvapotranspirationCatchment::Build(int32_t last) {
  if (et) et->ClearMemory();
  // Destroyed first, because assigning the new model directly would construct it while the old one
  // still lived.
  et.reset();
  WriteSection(last);
  // Starts nonzero so that a constructor that leaves it unset does not read as 0.
  int32_t error = -1;
  et = std::make_unique<verdunstungsmodellklasse>(error, out, EtArgs());
  return error;
}
