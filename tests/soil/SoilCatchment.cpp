/*
 * Builds a small soil model in memory and gives tests access to its grids and its water content.
 * Shape sets the size, zones and default grids, tests then change single grids or settings, and
 * Build writes the control file, registers the grids in the store and constructs the model.
 * Values, At and Water read the store afterwards. Release undoes a build and runs before each new
 * shape or build, so one test can build several models in turn.
 */
#include "SoilCatchment.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "core/GridNames.h"
#include "soil/SubbasinStep.h"

void SoilCatchment::SetUp() {
  TempDirTest::SetUp();
  // Zone 1 has two cells, zone 2 has three, and the last cell is nodata.
  Shape(2, 3, {1, 1, 2, 2, 2, X});
}

void SoilCatchment::TearDown() {
  Release();
  TempDirTest::TearDown();
}

// Frees the model before the grids it works on. The matrices are freed with the current rows and
// cols, so these must still be the ones they were allocated with. Calling it again, or before any
// build, is fine: the pointer is then null and the list empty.
void SoilCatchment::Release() {
  if (soil) soil->ClearMemory();
  soil.reset();
  for (int i = 1; i < kGridStoreLimit; ++i) owner.ReleaseGrid(i);
  for (FloatMatrix m : matrices) owner.FreeMatrix(m, 1, rows, 1, cols);
  matrices.clear();
  store = MakeEmptyGridStore();
  // The store has just been replaced by a new vector, so the owner needs its new address.
  owner.Attach(store.data(), rows, cols);
}

void SoilCatchment::Shape(int32_t r, int32_t c, const std::vector<float>& zoneValues) {
  Release();  // the grids of a model built before have the old shape
  rows = r;
  cols = c;
  modelZones = soilZones = zoneValues;
  // Grids set by a test are dropped here, so a test calls Shape first and Grid or NoGrid after it.
  grids.clear();
  Grid("elevation", 500);
  Grid(std::string(gridname::HydraulicConductivity), 1e-6f);
  Grid(std::string(gridname::TopographicFaktor), 8);
  Grid(std::string(gridname::SoilStorage), 0.5f);
  Grid(std::string(gridname::AvailableSoilMoisture), 120);
  Grid("root_depth1", 1);
  Grid(std::string(gridname::SoilTypes), 1);
  Grid(std::string(gridname::Precipitation), 0);
  Grid(std::string(gridname::FillablePorosity), 0.35f);
  // Record 0 holds the count, here one soil; record 1 is that soil, with code 1.
  soilTable[0].code = 1;
  soilTable[1].code = 1;
}

void SoilCatchment::Grid(const std::string& name, float value) {
  grids[name] = std::vector<float>(static_cast<size_t>(rows * cols), value);
}

// Takes codes only from cells valid in both zone grids, sorted and without duplicates. The default
// shape gives the codes "1 2 " and fourteen rows of two equal values, the first "0.02 0.02 ".
SoilCatchment::Table SoilCatchment::DefaultTable() const {
  std::vector<int32_t> codes;
  for (size_t i = 0; i < soilZones.size(); ++i)
    if (soilZones[i] != X && modelZones[i] != X) codes.push_back(static_cast<int32_t>(soilZones[i]));
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  Table t;
  for (int32_t c : codes) t.codes += std::to_string(c) + " ";
  for (float d : defaults) {
    std::ostringstream row;
    for (size_t k = 0; k < codes.size(); ++k) row << d << " ";
    t.rows.push_back(row.str());
  }
  return t;
}

// The order of the lines is the section's format: settings, eight output grids with writing off,
// the peak flow file, nine statistics files, the table, then the storage file.
std::string SoilCatchment::SoilSectionOf(int32_t moduleSwitch, float interval, int32_t methode,
                                         const Table& t, int32_t storageReadFlag) {
  std::ostringstream s;
  s << "[soil_model]\n" << moduleSwitch << "  switch\n" << interval << "  interval\n"
    << methode << "  Methode\n";
  const char* grids8[] = {"sd", "suz", "sif", "sbia", "nfkia", "ssp", "qd", "qi"};
  for (const char* g : grids8) s << "out_" << g << ".grd  name\n0  writegrid\n";
  s << "out_peak.grd  peakflow\n";
  const char* stats[] = {"qd", "qi", "qb", "qbb", "qg", "sb", "suz", "sif", "sd"};
  for (const char* st : stats) s << "stat_" << st << ".txt 1001  statistic\n";
  s << t.codes << "\n";  // no comment: a short code row reads on into the next row
  for (const std::string& r : t.rows) s << r << "  row\n";
  s << storageReadFlag << "  read flag\nstorage.ste  storage file\n";
  return s.str();
}

int32_t SoilCatchment::Build(const Table& table, const std::string& extra) {
  Release();
  {
    std::ofstream f("run.cntrl");
    if (!controlText.empty())
      f << controlText;
    else
      f << SoilSection(table) << "[infiltration_model]\n" << infiltrationSection << extra;
  }
  owner.Attach(store.data(), rows, cols);
  // Copies the values into a matrix indexed from 1, remembers it for Release and registers it
  // under the given store index.
  const auto add = [&](int32_t index, const std::string& name, const std::vector<float>& v) {
    FloatMatrix m = owner.NewMatrix(1, rows, 1, cols);
    TestGrid::Of(rows, cols, v).CopyTo(m);
    matrices.push_back(m);
    owner.RegisterGrid(index, name + ".grd", m, nullptr, 1, name, 0);
  };
  add(1, "zones", modelZones);
  add(2, "elevation", grids["elevation"]);
  add(3, std::string(gridname::ZonegridSoilmodel), soilZones);
  // The remaining grids take the free entries in the order of their names, since the map is
  // sorted.
  for (const auto& [name, values] : grids)
    if (name != "elevation") add(owner.FirstFreeGridIndex(), name, values);
  bundle.ExtentsOf(modelZones, rows, cols, X);
  SubmodelArgs a = bundle.Args(store.data(), rows, cols, "run.cntrl", "infiltration_model");
  a.soilTable = soilTable.data();
  BeforeSoil(a);
  // Cleared after BeforeSoil, so that Messages() holds only what is written from the soil model's
  // construction on.
  out.str("");
  // Starts as a failure, so a constructor that leaves it unset is not taken for success.
  int32_t error = -1;
  soil = std::make_unique<infiltrationsmodellklasse>(error, out, a);
  return error;
}

std::vector<float> SoilCatchment::Values(const std::string& name) const {
  // Index 0 means that no grid has this name.
  const int32_t i = owner.FindGrid(name);
  if (i == 0) return {};
  TestGrid g = TestGrid::Of(rows, cols, std::vector<float>(static_cast<size_t>(rows * cols), 0));
  g.CopyFrom(store[static_cast<size_t>(i)].data);
  return g.values;
}

float SoilCatchment::At(const std::string& name, int32_t row, int32_t col) const {
  // Row and column count from 1: with three columns, row 2, column 1 is value 3 of the list. The
  // grid must exist.
  return Values(name)[static_cast<size_t>((row - 1) * cols + col - 1)];
}

size_t SoilCatchment::Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search resumes one character further on, so overlapping matches count too: "aa" is found
  // twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The difference between two calls is the change in the water stored. Subbasin k must have at
// least one cell, as the cell sum is divided by the weights.
double SoilCatchment::Water(int32_t k) const {
  const auto G = [this](std::string_view name) {
    return store[static_cast<size_t>(owner.FindGrid(name))].data;
  };
  FloatMatrix SUZ = G("unsaturated_zone_storage"), SIF = G("interflow_itorage");
  FloatMatrix SB = G("soil_storage"), nFK = G("available_soil_moisture");
  FloatMatrix nFKia = G("inaktive_field_capacity"), SBia = G("inaktive_soil_moisture");
  double sum = 0, weight = 0;
  for (const SoilCell& c : soil->Cells()) {
    if (c.subbasin != k) continue;
    const int32_t i = c.row, j = c.col;
    // A fill fraction counts as a deficit against capacity: soil_storage 0.5 with
    // available_soil_moisture 120 gives -60 mm. Adding in double keeps small differences that
    // float would lose.
    sum += c.weight * (static_cast<double>(SUZ[i][j]) + SIF[i][j] -
                       (1.0 - SB[i][j]) * nFK[i][j] - (1.0 - SBia[i][j]) * nFKia[i][j]);
    weight += c.weight;
  }
  const size_t s = static_cast<size_t>(k);
  const std::vector<ZoneRecord>& q = soil->FlowTimeQueue(k);
  double onItsWay = 0;
  // Water still travelling is summed from entry 2 on; entry 1 supplies the divisor that relates it
  // to the subbasin.
  for (size_t b = 2; b < q.size(); ++b) onItsWay += q[b].sx;
  onItsWay /= q[1].RelCellSum;
  const float dt = soil->Interval();
  // The share of a linear storage left after one interval; an interval as long as the storage
  // constant leaves about 0.37.
  const float eQD = std::exp(-dt / soil->Parameters().k_ELS_QD[s]);
  const float eQBB = std::exp(-dt / soil->Parameters().k_ELS_QBB[s]);
  return sum / weight - soil->State().SDmean[s] + onItsWay +
         subbasinstep::LinearStorageContent(soil->State().QD[s], eQD) +
         subbasinstep::LinearStorageContent(soil->State().QBB[s], eQBB);
}
