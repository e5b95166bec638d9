#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "CellsOneByOne.h"
#include "CodeOf.h"
#include "EvapotranspirationCatchment.h"
#include "TeamCompare.h"
#include "core/GridNames.h"
#include "core/SolarGeometry.h"
#include "radiation_et_snow/EvapotranspirationKernels.h"

namespace {

constexpr float kNodata = -9999;

class EtStep : public EvapotranspirationCatchment {
 protected:
  // Penman-Monteith at daily steps on standard grids, with a radiation
  // correction factor handed over.
  void SetUpDaily() {
    interval = "1440";
    AddInputs(1);
    AddGrid(std::string(gridname::TemperatureNight), 12);
    factorIndex = AddGrid("factor_grid", 1.2f);
    ASSERT_EQ(Build(), 0) << out.str();
    et->SetRadiationCorrection(Data(factorIndex));
  }
  std::vector<float> Copy(const std::string& name) {
    const FloatMatrix m = Data(FindIndex(name));
    std::vector<float> v;
    for (int32_t r = 1; r <= kRows; ++r)
      for (int32_t c = 1; c <= kCols; ++c) v.push_back(m[r][c]);
    return v;
  }
  // Takes a grid out of the store, as if the data had none.
  void Drop(const std::string& name) { owner.ReleaseGrid(FindIndex(name)); }
  bool InDomain(int32_t r, int32_t c) const { return !(r == 3 && c == 4); }
  int32_t factorIndex = 0;
};

// The fixture's site: latitude 51, longitude 8, reference meridian 15, no
// hour shift.
const SolarGeometry kSite(51, 8, 15);

// Clear-sky radiation of a step ending at hour 24 of a day, straight from the
// formula in double precision: the daylight of the day in equal sub-steps,
// each adding cos Z * hours * 1367 * tau^(970 / (1013 cos Z)).
double DirectClearSky(int day, int month, double tau0, double tau1) {
  const DaylightResult dl = kSite.DaylightFraction(24, day, month, 0, 1440);
  const double dh = 24.0 * dl.dayFraction;
  const int n = static_cast<int>(std::ceil(dh - 0.001));
  const double h = dh / n;
  const double tau =
      tau0 + tau1 * std::cos(2 * 3.14159265359 * ((month - 1) * 30.5 + 10 + day) / 365);
  double sum = 0;
  for (int i = 1; i <= n; ++i) {
    double azimuth = 0, elevation = 0;
    kSite.SunPosition(day, month, azimuth, elevation, 51, 8, dl.nightBefore + (i - 0.5) * h);
    const double cosZ = std::cos(SolarGeometry::kPi / 2 - elevation);
    if (cosZ > 0) sum += cosZ * h * 1367 * std::pow(tau, 970 / (1013 * cosZ));
  }
  return sum;
}

using Outputs = std::vector<std::vector<float>>;

const char* const kWatched[] = {"pot_transpiration0", "pot_transpiration1",
                                "potential_InterceptionEvap1", "potential_evaporation",
                                "AspectCorrectedGlobalRadiation", "SSDTemp", "global_radiation",
                                "temperature", "temperature_night"};

// The changed inputs hold for the step only: a standard grid keeps its given
// values over many steps while the model between the phases sees the
// changed ones.
TEST_F(EtStep, StandardGridsKeepTheirGivenValuesAndLaterModelsSeeTheChangedOnes) {
  SetUpDaily();
  const std::vector<float> radiation = Copy("global_radiation");
  const std::vector<float> day = Copy("temperature");
  const std::vector<float> night = Copy("temperature_night");
  for (int64_t d = 1; d <= 10; ++d) {
    et->PotentialEvapotranspiration(24, d, 6, 1990);
    // what a snow model in between would see
    const std::vector<float> seenRadiation = Copy("global_radiation");
    const std::vector<float> seenDay = Copy("temperature");
    const std::vector<float> seenNight = Copy("temperature_night");
    EXPECT_NE(seenRadiation, radiation);
    EXPECT_NE(seenDay, day);
    EXPECT_NE(seenNight, night);
    const FloatMatrix zoneGrid = Data(1);
    std::vector<float> zones;
    for (int32_t r = 1; r <= kRows; ++r)
      for (int32_t c = 1; c <= kCols; ++c) zones.push_back(zoneGrid[r][c]);
    for (size_t i = 0; i < day.size(); ++i)
      if (zones[i] != kNodata) {
        EXPECT_GT(seenDay[i], day[i]);
        EXPECT_LT(seenNight[i], night[i]);
      }
    et->SnowEvaporation(24, d, 6, 1990);
    et->RealEvapotranspiration(24, d, 6, 1990);
    EXPECT_EQ(0, std::memcmp(Copy("global_radiation").data(), radiation.data(),
                             radiation.size() * sizeof(float)));
    EXPECT_EQ(Copy("temperature"), day);
    EXPECT_EQ(Copy("temperature_night"), night);
  }
  for (float v : Copy("pot_transpiration0")) {
    if (v != kNodata) {
      EXPECT_TRUE(v > 0 && v < 10) << v;
    }
  }
}

// A stand-in for the snow model: it finds the inputs in the grid store under
// the names the snow model looks for, registers its snow storage there for
// the evapotranspiration to take, and keeps what it saw at its step.
class FakeSnowModel {
 public:
  FakeSnowModel(ProbeObject& store, int32_t rows, int32_t cols)
      : owner(store), nrows(rows), ncols(cols) {
    snow = owner.NewMatrix(1, nrows, 1, ncols);
    for (int32_t r = 1; r <= nrows; ++r)
      for (int32_t c = 1; c <= ncols; ++c) snow[r][c] = 0;
    snowIndex = owner.FirstFreeGridIndex();
    owner.RegisterGrid(snowIndex, "snow.grd", snow, nullptr, 1, std::string(gridname::SnowStorageTotal), 0);
    const int32_t t = owner.FindGrid(gridname::CorrTemperature);
    temperature = Grid(t != 0 ? t : owner.FindGrid(gridname::Temperature));
    night = Grid(owner.FindGrid(gridname::TemperatureNight));
    radiation = Grid(owner.FindGrid(gridname::GlobalRadiation));
  }
  ~FakeSnowModel() {
    owner.ReleaseGrid(snowIndex);
    owner.FreeMatrix(snow, 1, nrows, 1, ncols);
  }
  void TimeStep() {
    seenDay = Values(temperature);
    seenNight = Values(night);
    seenRadiation = Values(radiation);
  }
  FloatMatrix SnowStorage() const { return snow; }
  std::vector<float> seenDay, seenNight, seenRadiation;

 private:
  FloatMatrix Grid(int32_t index) const {
    return index != 0 ? owner.GridStore()[index].data : nullptr;
  }
  std::vector<float> Values(FloatMatrix g) const {
    std::vector<float> v;
    for (int32_t r = 1; r <= nrows; ++r)
      for (int32_t c = 1; c <= ncols; ++c) v.push_back(g[r][c]);
    return v;
  }
  ProbeObject& owner;
  int32_t nrows, ncols;
  int32_t snowIndex = 0;
  FloatMatrix snow = nullptr, temperature = nullptr, night = nullptr, radiation = nullptr;
};

// The real rates and the snow evaporation of a step are the step's own,
// whatever their grids held before it: with and without a snow storage,
// the cells side by side and one by one.
struct LeftOverCase {
  const char* what;
  bool snowStorage, sideBySide;
};
class EtStepLeftOver : public EtStep, public ::testing::WithParamInterface<LeftOverCase> {};

TEST_P(EtStepLeftOver, ARealStepOwesNothingToWhatItsGridsHeldBefore) {
  const LeftOverCase k = GetParam();
  SetUpDaily();
  FakeSnowModel snow(owner, kRows, kCols);
  if (k.snowStorage) et->SetSnowStorageGrid(snow.SnowStorage());
  std::optional<CellsOneByOne> oneByOne;
  if (!k.sideBySide) oneByOne.emplace();
  const char* const leftOver[] = {"real_transpiration0", "real_transpiration1", "real_evaporation",
                               "snow_evaporation"};
  constexpr float kLeftOver = 77;
  for (int64_t d = 10; d <= 12; ++d) {
    SCOPED_TRACE(d);
    for (const char* g : leftOver) {
      const FloatMatrix m = Data(FindIndex(g));
      for (int32_t r = 1; r <= kRows; ++r)
        for (int32_t c = 1; c <= kCols; ++c)
          if (InDomain(r, c)) m[r][c] = kLeftOver;
    }
    et->PotentialEvapotranspiration(24, d, 6, 1990);
    et->SnowEvaporation(24, d, 6, 1990);
    et->RealEvapotranspiration(24, d, 6, 1990);
    for (const char* g : leftOver) {
      const FloatMatrix m = Data(FindIndex(g));
      for (int32_t r = 1; r <= kRows; ++r)
        for (int32_t c = 1; c <= kCols; ++c)
          if (InDomain(r, c)) {
            EXPECT_GE(m[r][c], 0) << g << " " << r << " " << c;
            EXPECT_LT(m[r][c], 20) << g << " " << r << " " << c;
          }
    }
    // no snow: no snow evaporation
    EXPECT_EQ(Data(FindIndex("snow_evaporation"))[1][1], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    SnowAndLanes, EtStepLeftOver,
    ::testing::Values(LeftOverCase{"SnowStorageSideBySide", true, true},
                      LeftOverCase{"SnowStorageOneByOne", true, false},
                      LeftOverCase{"NoSnowStorageSideBySide", false, true},
                      LeftOverCase{"NoSnowStorageOneByOne", false, false}),
    [](const ::testing::TestParamInfo<LeftOverCase>& param) { return param.param.what; });

// Between the potential step and the restore the snow model sees the
// radiation corrected by the factor grid and the day temperature raised, the
// night one lowered by the day's amplitude; afterwards the given values.
TEST_F(EtStep, AFakeSnowModelSeesTheChangedInputsAndTheRestoreBringsBackTheGivenOnes) {
  SetUpDaily();
  FakeSnowModel snow(owner, kRows, kCols);
  et->SetSnowStorageGrid(snow.SnowStorage());
  const std::vector<float> given = Copy("temperature");
  const float S = 0.4f;
  const float coeff[4] = {0.23f, 1.77f, -1.28f, 0.28f};
  const float r = static_cast<float>(etkernel::Cubic(coeff, S));
  for (int64_t d = 10; d <= 14; ++d) {
    SCOPED_TRACE(d);
    et->PotentialEvapotranspiration(24, d, 6, 1990);
    snow.TimeStep();
    et->SnowEvaporation(24, d, 6, 1990);
    et->RealEvapotranspiration(24, d, 6, 1990);
    const float D = static_cast<float>(151 + d);
    const float shift = static_cast<float>(0.05 * std::cos(D / 365 * 2 * 3.14159265359));
    const etkernel::TemperatureShift want =
        etkernel::DailyShift(r, et->Amplitude(), 500, 3000, 0.6f, 0.4f, shift);
    ASSERT_GT(want.day, 0);
    ASSERT_GT(want.night, 0);
    for (size_t i = 0; i < given.size(); ++i) {
      if (i == given.size() - 1) {
        // the cell outside the domain is left alone
        EXPECT_EQ(snow.seenDay[i], 12);
        EXPECT_EQ(snow.seenRadiation[i], 3000);
        continue;
      }
      EXPECT_NEAR(snow.seenDay[i], 12 + want.day, 1e-5) << i;
      EXPECT_NEAR(snow.seenNight[i], 12 - want.night, 1e-5) << i;
      EXPECT_FLOAT_EQ(snow.seenRadiation[i], 3000 * (1 + (1 - coeff[0]) * S * (1.2f - 1))) << i;
    }
    EXPECT_EQ(Copy("temperature"), given);
    EXPECT_EQ(Copy("temperature_night"), given);
    for (float x : Copy("global_radiation")) EXPECT_EQ(x, 3000);
  }
}

TEST_F(EtStep, ACellWithoutAValueGetsNoRatesAndNoChange) {
  SetUpDaily();
  Data(FindIndex("temperature"))[2][2] = kNodata;
  et->PotentialEvapotranspiration(24, 15, 6, 1990);
  EXPECT_FLOAT_EQ(Data(FindIndex("pot_transpiration0"))[2][2], 0.0f);
  EXPECT_FLOAT_EQ(Data(FindIndex("potential_evaporation"))[2][2], 0.0f);
  EXPECT_FLOAT_EQ(Data(FindIndex("temperature"))[2][2], kNodata);
  EXPECT_FLOAT_EQ(Data(FindIndex("temperature_night"))[2][2], 12.0f);
  EXPECT_FLOAT_EQ(Data(FindIndex("global_radiation"))[2][2], 3000.0f);
}

// Cells of the same inputs get the same bits whether a row takes them four
// side by side (rows 1 and 2) or one at a time (row 3 has three; a cell
// without land use breaks row 1 up).
TEST_F(EtStep, CellsSideBySideGiveTheBitsOfCellsTakenAlone) {
  SetUpDaily();
  Data(FindIndex(gridname::OfLayer(gridname::Landuse, 1)))[1][2] = kNodata;
  for (int64_t d = 1; d <= 2; ++d) {
    et->PotentialEvapotranspiration(24, d, 7, 1990);
    std::vector<std::string> names(std::begin(kWatched), std::end(kWatched));
    names.push_back("potential_InterceptionEvap0");
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      ASSERT_GT(FindIndex(name), 0);
      const FloatMatrix m = Data(FindIndex(name));
      for (int32_t r = 1; r <= kRows; ++r)
        for (int32_t c = 1; c <= kCols; ++c) {
          if (!InDomain(r, c) || (r == 1 && c == 2)) continue;
          EXPECT_EQ(std::memcmp(&m[r][c], &m[3][1], sizeof(float)), 0)
              << r << "," << c << ": " << m[r][c] << " " << m[3][1];
        }
    }
    // the cell without land use has no transpiration of its layer
    EXPECT_EQ(Data(FindIndex("pot_transpiration1"))[1][2], 0.0f);
    EXPECT_GT(Data(FindIndex("pot_transpiration1"))[2][2], 0.0f);
    et->RealEvapotranspiration(24, d, 7, 1990);
  }
}

// Two days of the potential and the real evapotranspiration give the same
// bytes with the cells taken side by side (rows 1 and 2) and one by one:
// cells of every branch of the roughness, the canopy resistance, the
// energy left and the soil's share, in the same lane in the two days. With
// the sunshine given, or from each cell's radiation without it (none, below
// and above the sunshine's threshold, beyond 1 and above the step's most)
// with the vapour pressure given too.
class EtStepLanes : public EtStep, public ::testing::WithParamInterface<bool> {};

TEST_P(EtStepLanes, CellsSideBySideGiveTheBytesOfCellsOneByOne) {
  const bool sunshineGiven = GetParam();
  interval = "1440";
  AddInputs(1);
  if (!sunshineGiven) {
    Drop(std::string(gridname::SunshineDuration));
    AddGrid(std::string(gridname::VaporPressure), 10);
  }
  AddGrid(std::string(gridname::TemperatureNight), 12);
  factorIndex = AddGrid("factor_grid", 1.2f);
  const int32_t storage = AddGrid(std::string(gridname::SoilStorage), 0.8f);
  AddGrid(std::string(gridname::AvailableSoilMoisture), 100);
  const int32_t snow = AddGrid(std::string(gridname::SnowstorageSolid), 0);
  AddGrid("interception_evaporation0", 0.25f);
  ASSERT_EQ(Build(), 0) << out.str();
  et->SetRadiationCorrection(Data(factorIndex));
  et->LinkSoilStorage();
  et->SetSnowStorageGrid(Data(snow));
  // a value of each grid per cell, from the first column on
  std::vector<std::pair<std::string, std::vector<float>>> cells = {
      {std::string(gridname::Temperature), {14, -3, 25, 0.5f, 8, 31, -12, 18, 2, 9, 22}},
      {std::string(gridname::TemperatureNight), {6, -9, 15, -4, 3, 20, -20, 11, -1, 5, 12}},
      {std::string(gridname::AirHumidity), {0.7f, 1, 0.2f, 0, 0.95f, 0.4f, 1.2f, 0.6f, 0.8f, 0.3f, 0.5f}},
      {std::string(gridname::WindSpeed), {2, 0, 7.5f, 1, 12, 3, 0.5f, 4, 2.5f, 6, 1.5f}},
      {std::string(gridname::ElevationModel), {500, 2400, -20, 1200, 800, 50, 3100, 650, 900, 1500, 300}},
      {std::string(gridname::Albedo), {0.2f, 0.8f, 0.1f, 0.25f, 0.3f, 0.15f, 0.6f, 0.2f, 0.18f, 0.22f, 0.4f}},
      {std::string(gridname::SunshineDuration), {0.4f, 0, 1, 0.7f, 0.1f, 0.9f, 0.3f, 0.5f, 0.6f, 0.2f, 0.8f}},
      {gridname::OfLayer(gridname::LeafAreaIndex, 1), {3, 0, 6, 1.5f, -1, 4, 0.2f, 8, 2, 5, 1}},
      {gridname::OfLayer(gridname::VegetationCoverageDegree, 1), {0.8f, 1, 0, 0.5f, 0.9f, 1, 0.3f, 0.7f, 0.6f, 0.95f, 0.4f}},
      {gridname::OfLayer(gridname::SurfaceCanopyResistance, 1), {60, 0, 200, -5, 80, 400, 30, 120, 70, 90, 50}},
      {gridname::OfLayer(gridname::SurfaceIntercepResistance, 1), {10, 0, 40, 5, 25, 1, 15, 30, 8, 20, 12}},
      {gridname::OfLayer(gridname::RoughnessLength, 1), {0.1f, 2.5f, 0.001f, 2, 1, 0.5f, 3, 0.05f, 0.2f, 1.5f, 0.01f}},
      {std::string(gridname::SurfaceEvaporationResistance), {100, 50, 400, 0, 250, 80, 150, 60, 300, 120, 200}},
      {std::string(gridname::AvailableSoilMoisture), {100, 0, 250, 40, -1, 180, 5, 120, 60, 90, 30}},
      {"interception_evaporation0", {0.25f, kNodata, 0, 1.5f, 0.1f, 2, 0.05f, 0.3f, 0.6f, 0, 0.2f}},
      // snow in the first and the last row, none in the second
      {std::string(gridname::SnowstorageSolid), {0, 2, 0, 0.001f, 0, 0, 0, 0, 0, 0, 30}}};
  // without the sunshine: row 1 side by side, and in row 2 a cell of a
  // vapour pressure below 0 and one without land use, which its neighbours
  // side by side leave alone
  if (!sunshineGiven) {
    cells.push_back({gridname::OfLayer(gridname::Landuse, 1),
                     {1, 1, 1, 1, 1, kNodata, 1, 1, 1, 1, 1}});
    std::erase_if(cells, [](const auto& cell) { return cell.first == gridname::SunshineDuration; });
    cells.push_back({std::string(gridname::GlobalRadiation),
                     {4000, 0, 300, 25000, 9000, 6500, 1200, 12000, 2500, 40000, 7800}});
    cells.push_back({std::string(gridname::VaporPressure),
                     {9, 3.5f, 20, 0, 14, 31, -1, 12, 6.5f, 8, 17}});
  }
  const std::vector<float> storages = {0.8f, 0.6f, 0.01f, 1, 0.3f, std::nextafter(0.6f, 0.0f),
                                       kNodata, 0.45f, 0.9f, 0.05f, 0.7f};
  const auto run = [&] {
    std::vector<std::vector<float>> o;
    int32_t i = 0;
    for (int32_t r = 1; r <= kRows; ++r)
      for (int32_t c = 1; c <= kCols; ++c) {
        if (!InDomain(r, c)) continue;
        const size_t k = static_cast<size_t>(i++);
        for (const auto& [name, values] : cells) Data(FindIndex(name))[r][c] = values[k];
        Data(storage)[r][c] = storages[k];
      }
    for (int64_t d = 1; d <= 2; ++d) {
      et->PotentialEvapotranspiration(24, d, 7, 1990);
      for (const char* name : kWatched) o.push_back(Copy(name));
      et->SnowEvaporation(24, d, 7, 1990);
      et->RealEvapotranspiration(24, d, 7, 1990);
      for (const std::string& name :
           {std::string(gridname::SnowEvaporation), std::string(gridname::SnowstorageSolid),
            std::string(gridname::RealEvaporation), gridname::OfLayer(gridname::RealTranspiration, 0),
            gridname::OfLayer(gridname::RealTranspiration, 1), std::string(gridname::SoilStorage)})
        o.push_back(Copy(name));
    }
    return o;
  };
  const std::vector<std::vector<float>> sideBySide = run();
  std::vector<std::vector<float>> oneByOne;
  {
    const CellsOneByOne single;
    oneByOne = run();
  }
  ASSERT_EQ(oneByOne.size(), sideBySide.size());
  for (size_t i = 0; i < sideBySide.size(); ++i)
    EXPECT_EQ(0, std::memcmp(oneByOne[i].data(), sideBySide[i].data(),
                             sideBySide[i].size() * sizeof(float)))
        << i;
}

INSTANTIATE_TEST_SUITE_P(SunshineOrRadiation, EtStepLanes, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "SunshineGiven" : "FromRadiation");
                         });

// The top layer's terms of lai, cover, rsc and z0, kept per cell: taken
// again where the values changed, and not looked for in grids whose every
// writer counts its writes (gridinfo::countedWrites) until a write is
// counted. Taken again, they give the bytes of the cells taken one by one,
// which take their terms afresh.
struct KeptTermsCase {
  const char* what;
  bool counted;       // the grids' writes are counted
  bool writeCounted;  // and the change of the leaf area index is
  bool renewed;
};

class EtStepKeptTerms : public EtStep, public ::testing::WithParamInterface<KeptTermsCase> {};

TEST_P(EtStepKeptTerms, TermsAreTakenAgainUnlessTheirGridsCountedNoWrite) {
  const KeptTermsCase k = GetParam();
  SetUpDaily();
  const std::string keyed[] = {gridname::OfLayer(gridname::LeafAreaIndex, 1),
                               gridname::OfLayer(gridname::VegetationCoverageDegree, 1),
                               gridname::OfLayer(gridname::SurfaceCanopyResistance, 1),
                               gridname::OfLayer(gridname::RoughnessLength, 1)};
  const auto entry = [&](const std::string& name) -> gridinfo& {
    return store[static_cast<size_t>(FindIndex(name))];
  };
  if (k.counted)
    for (const std::string& name : keyed) entry(name).countedWrites = 1;
  const auto step = [&] {
    et->PotentialEvapotranspiration(24, 20, 6, 1990);
    std::vector<float> o = Copy("pot_transpiration1");
    const std::vector<float> evaporation = Copy("potential_evaporation");
    o.insert(o.end(), evaporation.begin(), evaporation.end());
    et->RealEvapotranspiration(24, 20, 6, 1990);
    return o;
  };
  const std::vector<float> before = step();
  // in rows 1 and 2, whose cells go side by side (row 3 is too short)
  const FloatMatrix lai = Data(FindIndex(keyed[0]));
  for (int32_t r = 1; r <= 2; ++r)
    for (int32_t c = 1; c <= kCols; ++c) lai[r][c] = 0.5f * static_cast<float>(r + c);
  if (k.writeCounted) ++entry(keyed[0]).countedWrites;
  const std::vector<float> after = step();
  const auto same = [](const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
  };
  if (!k.renewed) {
    EXPECT_TRUE(same(after, before));
    return;
  }
  EXPECT_FALSE(same(after, before));
  const CellsOneByOne single;
  EXPECT_TRUE(same(after, step()));
}

INSTANTIATE_TEST_SUITE_P(
    Writes, EtStepKeptTerms,
    ::testing::Values(KeptTermsCase{"NotCounted", false, false, true},
                      KeptTermsCase{"CountedAndAWriteCounted", true, true, true},
                      KeptTermsCase{"CountedWithoutAWrite", true, false, false}),
    [](const ::testing::TestParamInfo<KeptTermsCase>& param) {
      return std::string(param.param.what);
    });

// On 150 x 120 cells, enough for the rows to run on the threads, with
// inputs that differ from cell to cell: the same bytes at a team of one and
// of more, in a step region and with either schedule outside one, in the
// grids of both phases, the changed inputs among them; and with lakes here
// and there.
TEST_F(EtStep, TheSameBytesAtOneAndEightThreadsAndAnyScheduleIncludingTheChangedInputs) {
  bool lakes = false;
  teamcompare::Run run;
  run.build = [this, &lakes] {
    if (et) et->ClearMemory();
    et.reset();
    Domain(150, 120);
    more = lakes ? "[lake_model]\n1  lakes\n1  method\n0.08\n0.001\n0\n" : "";
    SetUpDaily();
    if (lakes) {
      const int32_t codes = AddGrid("lake_codes", 0);
      const int32_t pond = AddGrid("ponding_storage", 0);
      for (int32_t r = 1; r <= gridRows; ++r)
        for (int32_t c = 1; c <= gridCols; ++c) {
          const bool lake = (r / 10 + c / 10) % 5 == 0;
          Data(codes)[r][c] = lake ? 1.0f : 0.0f;
          Data(pond)[r][c] = lake ? 0.5f + static_cast<float>((r + c) % 7) : 0.0f;
        }
      ASSERT_EQ(CodeOf([&] { et->ReadLakeModel("[lake_model]"); }), 0) << out.str();
    }
    for (int32_t r = 1; r <= gridRows; ++r)
      for (int32_t c = 1; c <= gridCols; ++c) {
        const auto wave = static_cast<float>(std::sin(0.07 * r) * std::cos(0.05 * c));
        Data(FindIndex("temperature"))[r][c] = 12 + 8 * wave;
        Data(FindIndex("global_radiation"))[r][c] = 3000 + 1500 * wave;
        Data(FindIndex("sunshine_duration"))[r][c] = 0.4f + 0.3f * wave;
        Data(FindIndex("wind_speed"))[r][c] = 2 + wave;
        Data(factorIndex)[r][c] = 1.2f - 0.3f * wave;
      }
  };
  // the potential phase at odd steps, the real one at even steps
  run.step = [this](int32_t k) {
    const int64_t day = (k + 1) / 2;
    if (k % 2 == 1)
      et->PotentialEvapotranspiration(24, day, 7, 1990);
    else
      et->RealEvapotranspiration(24, day, 7, 1990);
  };
  run.steps = 6;
  run.grids = [this] {
    std::vector<teamcompare::NamedGrid> handed;
    for (const char* name : kWatched)
      handed.push_back(teamcompare::StoreGrid(store, name, gridRows, gridCols));
    for (const std::string& name :
         {std::string(gridname::RealEvaporation), gridname::OfLayer(gridname::RealTranspiration, 0),
          gridname::OfLayer(gridname::RealTranspiration, 1)})
      handed.push_back(teamcompare::StoreGrid(store, name, gridRows, gridCols));
    return handed;
  };
  EXPECT_EQ(teamcompare::FirstDifference(run), "");
  run.stepRegion = false;
  EXPECT_EQ(teamcompare::FirstDifference(run, teamcompare::kSchedules), "");
  lakes = true;
  run.stepRegion = true;
  EXPECT_EQ(teamcompare::FirstDifference(run), "");
}

// Days of the year at the fixture's site where the daylight lasts about
// 0.65 of the day: the one closest to it, and a winter and a summer day.
TEST_F(EtStep, TheDaylightOfADailyStepIsSplitIntoAtMost24EqualSubSteps) {
  interval = "1440";
  AddInputs(1);
  AddGrid(std::string(gridname::TemperatureNight), 12);
  Drop("sunshine_duration");
  ASSERT_EQ(Build(), 0) << out.str();
  int best = 1, bestMonth = 1;
  float bestGap = 1;
  for (int month = 1; month <= 12; ++month)
    for (int day = 1; day <= 28; ++day) {
      const float gap =
          std::fabs(kSite.DaylightFraction(24, day, month, 0, 1440).dayFraction - 0.65f);
      if (gap < bestGap) std::tie(bestGap, best, bestMonth) = std::tuple{gap, day, month};
    }
  ASSERT_LT(bestGap, 0.003f);
  et->PotentialEvapotranspiration(24, best, bestMonth, 1990);
  EXPECT_EQ(et->SubStepCount(), 16);
  EXPECT_NEAR(et->SubStepLength(), 0.975, 0.002);
  et->RealEvapotranspiration(24, best, bestMonth, 1990);
  for (const auto& [day, month] : {std::pair{15, 1}, std::pair{21, 6}, std::pair{3, 9}}) {
    SCOPED_TRACE(std::to_string(day) + "." + std::to_string(month));
    et->PotentialEvapotranspiration(24, day, month, 1990);
    const float dh = 24 * et->DayFraction();
    EXPECT_EQ(et->SubStepCount(), static_cast<int32_t>(std::ceil(dh - 0.001)));
    EXPECT_FLOAT_EQ(et->SubStepLength() * static_cast<float>(et->SubStepCount()), dh);
    EXPECT_GT(et->ClearSkyRadiation(), 0);
    et->RealEvapotranspiration(24, day, month, 1990);
  }
}

TEST_F(EtStep, WithRadiationAndSunshineBothGivenNoSubStepsAreTaken) {
  SetUpDaily();
  et->PotentialEvapotranspiration(24, 5, 5, 1990);
  EXPECT_EQ(et->SubStepCount(), 0);
  EXPECT_EQ(et->ClearSkyRadiation(), 0);
  // the radiation is the given one with the factor grid's correction
  const float S = 0.4f;
  const float c0 = 0.23f;
  const float expected = 3000 * (1 + (1 - c0) * S * (1.2f - 1));
  EXPECT_FLOAT_EQ(Data(FindIndex("AspectCorrectedGlobalRadiation"))[1][1], expected);
  EXPECT_FLOAT_EQ(Data(FindIndex("global_radiation"))[1][1], expected);
  EXPECT_FLOAT_EQ(Data(FindIndex("SSDTemp"))[1][1], S);
}

// The clear-sky radiation is worked out once per step, from float cos Z,
// sub-step length and transmissivity summed in double. Against the formula
// in double precision it differs by the rounding of those floats: within
// a relative 2e-6. Without a radiation input each cell's radiation is that
// value times its relative radiation.
TEST_F(EtStep, TheClearSkyRadiationOfAStepFollowsTheDirectFormula) {
  interval = "1440";
  AddInputs(1);
  AddGrid(std::string(gridname::TemperatureNight), 12);
  Drop("global_radiation");
  const FloatMatrix sunshine = Data(FindIndex("sunshine_duration"));
  for (int32_t r = 1; r <= kRows; ++r)
    for (int32_t c = 1; c <= kCols; ++c) sunshine[r][c] = 0.1f * static_cast<float>(r + c);
  ASSERT_EQ(Build(), 0) << out.str();
  const float coeff[4] = {0.23f, 1.77f, -1.28f, 0.28f};
  for (const auto& [day, month] :
       {std::pair{2, 1}, std::pair{20, 3}, std::pair{5, 5}, std::pair{21, 6}, std::pair{30, 11}}) {
    SCOPED_TRACE(std::to_string(day) + "." + std::to_string(month));
    et->PotentialEvapotranspiration(24, day, month, 1990);
    const double direct = DirectClearSky(day, month, 0.7, 0.05);
    EXPECT_NEAR(et->ClearSkyRadiation(), direct, 2e-6 * direct);
    const FloatMatrix R = Data(FindIndex("AspectCorrectedGlobalRadiation"));
    for (int32_t r = 1; r <= kRows; ++r)
      for (int32_t c = 1; c <= kCols; ++c)
        if (InDomain(r, c)) {
          const double want = direct * etkernel::Cubic(coeff, sunshine[r][c]);
          EXPECT_NEAR(R[r][c], want, 2e-6 * want) << r << " " << c;
        }
    et->RealEvapotranspiration(24, day, month, 1990);
  }
}

// Hamon's monthly factor: up to the 15th between the last and this month's
// factors at day + 15 on a scale of 1..days of the month, from the 16th
// between this and the next month's at day - 15.
TEST_F(EtStep, HamonsMonthlyFactorMovesBetweenTheMonthsAtMidMonth) {
  interval = "1440";
  rows[1] = "2  method";
  rows[2] = "0.5 1.0 2.0 4.0 1.3 1.3 1.3 1.2 1.1 1.0 1.0 1.0";
  AddInputs(2);
  ASSERT_EQ(Build(), 0) << out.str();
  struct Case {
    int day, month;
    double factor;
  };
  for (const Case& k : {Case{15, 3, 1.0 + 1.0 * 29 / 30},  // x = 30 between February and March
                        Case{16, 3, 2.0},                  // x = 1: March itself
                        Case{31, 3, 3.0},                  // x = 16: halfway to April
                        Case{1, 3, 1.5},                   // x = 16: halfway from February
                        Case{14, 2, 0.5 + 0.5 * 28 / 27},  // February's 28 days
                        Case{31, 1, 0.5 + 0.5 * 15 / 30}}) {
    SCOPED_TRACE(std::to_string(k.day) + "." + std::to_string(k.month));
    et->PotentialEvapotranspiration(24, k.day, k.month, 1990);
    const float want = etkernel::Hamon(static_cast<float>(k.factor), et->DayFraction(),
                                       etkernel::SaturationVaporPressure(12), 12, 1);
    EXPECT_NEAR(Data(FindIndex("pot_transpiration0"))[1][1], want, 1e-5 * want);
    et->RealEvapotranspiration(24, k.day, k.month, 1990);
  }
}

// At sub-daily steps the first step of a day period clears every zone's
// memory; each step adds its cells' sunshine; the first night step turns the
// sums into the area-weighted mean of the day, which the night steps use.
TEST_F(EtStep, AtHourlyStepsTheFirstNightStepKeepsTheDaysMeanSunshinePerZone) {
  interval = "60";
  AddInputs(1);
  ASSERT_EQ(Build(), 0) << out.str();
  const FloatMatrix sunshine = Data(FindIndex("sunshine_duration"));
  const FloatMatrix zones = Data(1);
  double sum[3] = {0, 0, 0}, weight[3] = {0, 0, 0};
  bool inDay = false;
  int32_t nightsSeen = 0;
  for (int64_t day = 20; day <= 21; ++day)
    for (int64_t hour = 1; hour <= 24; ++hour) {
      SCOPED_TRACE(std::to_string(day) + " " + std::to_string(hour));
      for (int32_t r = 1; r <= kRows; ++r)
        for (int32_t c = 1; c <= kCols; ++c)
          sunshine[r][c] = static_cast<float>(std::fmod(0.07 * static_cast<double>(hour * r) +
                                                            0.13 * c + 0.01 * static_cast<double>(day),
                                                        1.0));
      et->PotentialEvapotranspiration(hour, day, 6, 1990);
      const float fd = et->DayFraction();
      const std::vector<ZoneRecord>& memory = et->SunshineMemory();
      if (fd > 0.05f && !inDay) {
        inDay = true;
        for (int z = 1; z <= 2; ++z) sum[z] = weight[z] = 0;
      }
      if (fd <= 0.05f && inDay) {
        inDay = false;
        ++nightsSeen;
        for (int z = 1; z <= 2; ++z) {
          EXPECT_DOUBLE_EQ(memory[static_cast<size_t>(z)].zonenwert, sum[z] / weight[z]) << z;
          EXPECT_EQ(memory[static_cast<size_t>(z)].rel, 0);
        }
        // the two zones had different sunshine
        EXPECT_NE(memory[1].zonenwert, memory[2].zonenwert);
      }
      if (inDay) {
        const FloatMatrix ssd = Data(FindIndex("SSDTemp"));
        for (int32_t r = 1; r <= kRows; ++r)
          for (int32_t c = 1; c <= kCols; ++c)
            if (InDomain(r, c)) {
              EXPECT_EQ(ssd[r][c], sunshine[r][c]);
              const int z = static_cast<int>(zones[r][c]);
              sum[z] += ssd[r][c];
              weight[z] += 1;
            }
        EXPECT_EQ(memory[1].rel, 1);
      }
      if (et->NightFlag() == 1) {
        EXPECT_EQ(Data(FindIndex("SSDTemp"))[1][1], kNodata);
        EXPECT_EQ(Data(FindIndex("AspectCorrectedGlobalRadiation"))[1][1], 0);
      }
      et->RealEvapotranspiration(hour, day, 6, 1990);
    }
  EXPECT_EQ(nightsSeen, 2);
}

// The memory's sums are those of adding each cell with sunshine to its
// zone's record in row and column order: a cell whose sunshine is missing
// adds nothing, not even to the count, and the sums carry on from step to
// step of the day.
TEST_F(EtStep, AtHourlyStepsTheSunshineMemoryAddsTheCellsWithSunshineInCellOrder) {
  interval = "60";
  AddInputs(1);
  ASSERT_EQ(Build(), 0) << out.str();
  const FloatMatrix sunshine = Data(FindIndex("sunshine_duration"));
  const FloatMatrix zones = Data(1);
  ZoneRecord want[3];
  bool inDay = false;
  int32_t stepsChecked = 0;
  for (int64_t hour = 1; hour <= 24; ++hour) {
    SCOPED_TRACE(hour);
    for (int32_t r = 1; r <= kRows; ++r)
      for (int32_t c = 1; c <= kCols; ++c)
        sunshine[r][c] =
            (r + c + hour) % 3 == 0
                ? kNodata
                : static_cast<float>(std::fmod(0.037 * static_cast<double>(hour * (r + 2 * c)), 1.0));
    et->PotentialEvapotranspiration(hour, 21, 6, 1990);
    const float fd = et->DayFraction();
    if (fd > 0.05f && !inDay) {
      inDay = true;
      for (ZoneRecord& z : want) z.n = z.sx = z.RelCellSum = 0;
    }
    if (fd <= 0.05f) inDay = false;
    const FloatMatrix ssd = Data(FindIndex("SSDTemp"));
    for (int32_t r = 1; r <= kRows; ++r)
      for (int32_t c = 1; c <= kCols; ++c)
        if (InDomain(r, c) && ssd[r][c] != kNodata) {
          ZoneRecord& z = want[static_cast<int>(zones[r][c])];
          z.n += 1;
          z.sx += 1.0 * ssd[r][c];
          z.RelCellSum += 1.0;
        }
    if (inDay) {
      ++stepsChecked;
      const std::vector<ZoneRecord>& memory = et->SunshineMemory();
      for (size_t z = 1; z <= 2; ++z) {
        EXPECT_EQ(memory[z].n, want[z].n) << z;
        EXPECT_EQ(memory[z].sx, want[z].sx) << z;
        EXPECT_EQ(memory[z].RelCellSum, want[z].RelCellSum) << z;
      }
      // some cells had no sunshine in the step
      EXPECT_LT(want[1].n + want[2].n, 2.0 * stepsChecked * (kRows * kCols - 1));
    }
    et->RealEvapotranspiration(hour, 21, 6, 1990);
  }
  EXPECT_GT(stepsChecked, 10);
}

// Only steps below 720 minutes keep a sunshine memory, and only steps above
// it shift the day and night temperatures by the amplitude.
struct HalfDayCase {
  int32_t minutes;
  bool memoryMoves, amplitudeMoves;
};

class EtStepLength : public EtStep, public ::testing::WithParamInterface<HalfDayCase> {};

TEST_P(EtStepLength, OnlyShortStepsKeepASunshineMemoryAndOnlyLongOnesAnAmplitude) {
  const HalfDayCase k = GetParam();
  interval = std::to_string(k.minutes);
  AddInputs(1);
  if (k.minutes > 720) AddGrid(std::string(gridname::TemperatureNight), 12);
  ASSERT_EQ(Build(), 0) << out.str();
  const std::vector<ZoneRecord> before = et->SunshineMemory();
  bool memoryMoved = false, amplitudeMoved = false, temperatureMoved = false;
  const int64_t step = k.minutes / 60;
  for (int64_t hour = step; hour <= 24; hour += step) {
    et->PotentialEvapotranspiration(hour, 21, 6, 1990);
    for (size_t z = 1; z < before.size(); ++z)
      memoryMoved |= et->SunshineMemory()[z].zonenwert != before[z].zonenwert ||
                     et->SunshineMemory()[z].rel != before[z].rel;
    amplitudeMoved |= et->Amplitude() != 0;
    temperatureMoved |= Data(FindIndex("temperature"))[1][1] != 12;
    et->RealEvapotranspiration(hour, 21, 6, 1990);
  }
  EXPECT_EQ(memoryMoved, k.memoryMoves);
  EXPECT_EQ(amplitudeMoved, k.amplitudeMoves);
  EXPECT_EQ(temperatureMoved, k.amplitudeMoves);
  if (k.minutes <= 720) {
    EXPECT_EQ(et->Linked().nightTemperature, et->Linked().dayTemperature);
  }
}

INSTANTIATE_TEST_SUITE_P(HourlyHalfDayAndDaily, EtStepLength,
                         ::testing::Values(HalfDayCase{60, true, false},
                                           HalfDayCase{720, false, false},
                                           HalfDayCase{1440, false, true}));

// An input outside what the method's formulas take counts as missing, as
// nodata does: no rates and no change of the inputs, never a value that is
// not finite. The edges of the usable range compute as before.
struct InputCase {
  const char* what;
  int32_t method;
  std::string_view grid;
  float value;
  bool missing;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.what; }

class EtInput : public EtStep, public ::testing::WithParamInterface<InputCase> {};

TEST_P(EtInput, AnInputTheFormulaCannotTakeCountsAsMissing) {
  const InputCase k = GetParam();
  interval = "1440";
  rows[1] = std::to_string(k.method) + "  method";
  AddInputs(k.method);
  if (k.method == 1) AddGrid(std::string(gridname::TemperatureNight), 12);
  if (k.grid == gridname::VaporPressure) AddGrid(std::string(gridname::VaporPressure), 8);
  ASSERT_EQ(Build(), 0) << out.str();
  Data(FindIndex(std::string(k.grid)))[2][2] = k.value;
  et->PotentialEvapotranspiration(24, 15, 6, 1990);
  for (const char* name : {"pot_transpiration0", "pot_transpiration1",
                           "potential_InterceptionEvap1", "potential_evaporation"}) {
    SCOPED_TRACE(name);
    const std::vector<float> v = Copy(name);
    for (size_t c = 0; c < v.size(); ++c) EXPECT_TRUE(std::isfinite(v[c])) << c;
    const float cell = Data(FindIndex(name))[2][2];
    if (k.missing) {
      EXPECT_EQ(cell, 0);
    }
  }
  const float rate = Data(FindIndex("pot_transpiration1"))[2][2];
  if (!k.missing) {
    EXPECT_GT(rate, 0);
  }
  // Penman-Monteith at daily steps shifts the day temperature of a cell it computes.
  const float t = Data(FindIndex("temperature"))[2][2];
  if (k.missing && k.grid != gridname::Temperature) {
    EXPECT_EQ(t, 12);
  } else if (k.missing && !std::isnan(k.value)) {
    EXPECT_EQ(t, k.value);
  }
  et->RealEvapotranspiration(24, 15, 6, 1990);
}

INSTANTIATE_TEST_SUITE_P(
    PenmanMonteithAndHamon, EtInput,
    ::testing::Values(
        InputCase{"PM, vapour pressure -1", 1, gridname::VaporPressure, -1, true},
        InputCase{"PM, vapour pressure -1e-6", 1, gridname::VaporPressure, -1e-6f, true},
        InputCase{"PM, vapour pressure NaN", 1, gridname::VaporPressure, NAN, true},
        InputCase{"PM, vapour pressure 0", 1, gridname::VaporPressure, 0, false},
        InputCase{"PM, air humidity -0.1", 1, gridname::AirHumidity, -0.1f, true},
        InputCase{"PM, air humidity 0", 1, gridname::AirHumidity, 0, false},
        InputCase{"Hamon, -273.15 degC", 2, gridname::Temperature, -273.15f, true},
        InputCase{"Hamon, -300 degC", 2, gridname::Temperature, -300, true},
        InputCase{"Hamon, -250 degC, beyond the pole of the saturation curve", 2,
                  gridname::Temperature, -250, true},
        InputCase{"Hamon, NaN", 2, gridname::Temperature, NAN, true},
        InputCase{"Hamon, -40 degC", 2, gridname::Temperature, -40, false}),
    [](const ::testing::TestParamInfo<InputCase>& param) {
      return "case" + std::to_string(param.index);
    });

}  // namespace
