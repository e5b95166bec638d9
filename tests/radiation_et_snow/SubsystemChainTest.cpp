#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "EvapotranspirationCatchment.h"
#include "SnowCatchment.h"
#include "core/GridNames.h"
#include "radiation_et_snow/expokorrklasse.h"
#include "radiation_et_snow/verdunstungsmodellklasse.h"

namespace {

namespace sk = snowkernel;
namespace gk = glacierkernel;
constexpr float X = -9999;

// The rows of a valid Penman-Monteith section.
struct EtRows : EvapotranspirationCatchment {
  static std::array<std::string, 30> Rows() { return DefaultRows(); }
};

// Radiation correction, potential evapotranspiration and the snow model
// with glaciers on one grid store, at daily steps, built and handed over
// as the application does; the soil model's grids, its runoff matrix and
// its subbasin set are fakes. 6 x 8 cells: zone 1 (columns 1 to 4) snow
// pack on slopes, zone 2 (columns 5 to 8) glacier, ice in rows 1 to 3 and
// firn below.
class SubsystemChain : public SnowCatchment {
 protected:
  void TearDown() override {
    Release();
    SnowCatchment::TearDown();
  }
  // Frees the models, the matrix and the grids, for another build.
  void Release() {
    if (snow) snow->ClearMemory();
    if (et) et->ClearMemory();
    if (radiation) radiation->ClearMemory();
    snow.reset();
    et.reset();
    radiation.reset();
    if (runoff != nullptr) owner.FreeMatrix(runoff, 0, 1, 0, 3);
    runoff = nullptr;
    Reset();
  }

  void Build(int32_t radiationSwitch) {
    MakeSnow(6, 8);
    SetZones({1, 2});
    const int32_t iceFirn = AddGrid("ice_firn", X);
    for (int32_t i = 1; i <= rows; ++i)
      for (int32_t j = 1; j <= cols; ++j) {
        Grid(1)[i][j] = j <= 4 ? 1.0f : 2.0f;
        Grid(2)[i][j] = static_cast<float>(900 + 60 * (6 - i));
        Grid(3)[i][j] = static_cast<float>(90 * ((i + j) % 4));  // aspect
        Grid(4)[i][j] = static_cast<float>(10 + 5 * (j % 3));    // slope
        if (j > 4) Grid(iceFirn)[i][j] = i <= 3 ? 1.0f : 2.0f;
      }
    sunshine = AddGrid(std::string(gridname::SunshineDuration), 0.5f);
    globalRadiation = AddGrid(std::string(gridname::GlobalRadiation), 0);
    humidity = AddGrid(std::string(gridname::AirHumidity), 0.7f);
    wind = AddGrid(std::string(gridname::WindSpeed), 2);
    for (std::string_view base :
         {gridname::LeafAreaIndex, gridname::RootDepth, gridname::VegetationCoverageDegree,
          gridname::SurfaceCanopyResistance, gridname::SurfaceIntercepResistance,
          gridname::RoughnessLength})
      AddGrid(gridname::OfLayer(base, 1), 1);
    AddGrid(std::string(gridname::SurfaceEvaporationResistance), 100);
    AddGrid(std::string(gridname::SoilStorage), 0.5f);
    AddGrid(std::string(gridname::AvailableSoilMoisture), 100);

    std::string etText = "[evapotranspiration]\n1\n1440\n";
    const std::array<std::string, 30> etRows = EtRows::Rows();
    for (int32_t r = 1; r <= 29; ++r) etText += etRows[static_cast<size_t>(r)] + "\n";
    SnowSection s;
    s.method = 3;
    s.interval = 1440;
    GlacierSection g;
    g.method = 2;
    WriteControl(Section(radiationSwitch, 1440, 2, 1, 24) + etText + s.Text() + g.Text());

    int32_t error = -1;
    SubmodelArgs a = SnowArgs();
    a.sectionName = "radiation_correction";
    radiation = std::make_unique<expokorrklasse>(error, out, a);
    ASSERT_EQ(error, 0) << out.str();
    a.sectionName = "evapotranspiration";
    et = std::make_unique<verdunstungsmodellklasse>(error, out, a);
    ASSERT_EQ(error, 0) << out.str();
    et->LinkSoilStorage();
    et->SetRadiationCorrection(radiation->GetRadiationCorrection());
    snow = std::make_unique<schneemodellklasse>(error, out, SnowArgs());
    ASSERT_EQ(error, 0) << out.str();
    snow->SetRadiationCorrection(radiation->GetRadiationCorrection());
    et->SetSnowStorageGrid(snow->GetSnowStorageGrid());
    runoff = owner.NewMatrix(0, 1, 0, 3);
    for (int32_t k = 0; k <= 3; ++k) runoff[0][k] = runoff[1][k] = -1;
    subbasinTable.assign(3, ZoneRecord{});
    subbasinTable[1].zonenwert = 1;
    subbasinTable[2].zonenwert = 2;
    snow->SetRunoffMatrix(runoff, ZoneSet{subbasinTable.data(), subbasinCodes.data(), 2, 2});
  }

  // The weather of a June day: snowfall on days 1 and 2, then warm and dry.
  void Weather(int64_t day) {
    const double d = static_cast<double>(day);
    for (int32_t i = 1; i <= rows; ++i)
      for (int32_t j = 1; j <= cols; ++j) {
        Grid(temperatureIndex)[i][j] =
            static_cast<float>((day <= 2 ? -4 : 1.5 * d) + 0.3 * j - 0.4 * i);
        Grid(precipitationIndex)[i][j] = day <= 2 ? 12.0f : 0.0f;
        Grid(globalRadiation)[i][j] = static_cast<float>(2500 + 300 * d + 40 * i);
        Grid(sunshine)[i][j] = static_cast<float>(0.3 + 0.05 * d);
        Grid(wind)[i][j] = static_cast<float>(1 + 0.2 * j);
      }
  }

  std::vector<float> Copy(std::string_view name) {
    const FloatMatrix m = Grid(owner.FindGrid(name));
    std::vector<float> v;
    for (int32_t i = 1; i <= rows; ++i) v.insert(v.end(), &m[i][1], &m[i][1] + cols);
    return v;
  }
  float At(const std::vector<float>& v, int32_t i, int32_t j) const {
    return v[static_cast<size_t>((i - 1) * cols + j - 1)];
  }

  std::unique_ptr<expokorrklasse> radiation;
  std::unique_ptr<verdunstungsmodellklasse> et;
  std::unique_ptr<schneemodellklasse> snow;
  FloatMatrix runoff = nullptr;
  std::vector<ZoneRecord> subbasinTable;
  std::vector<int32_t> subbasinCodes{0, 1, 2};
  int32_t sunshine = 0, globalRadiation = 0, humidity = 0, wind = 0;
};

// Each step: the snow model's every cell is what its kernel gives from the
// grids as the evapotranspiration left them (radiation corrected, day
// temperature raised, night temperature lowered), with the factor grid at
// switch 1 and without it at 2; row 0 of the matrix holds the glacier
// subbasin's runoff.
TEST_F(SubsystemChain, EachModelSeesWhatTheOneBeforeLeft) {
  for (const int32_t radiationSwitch : {1, 2}) {
    SCOPED_TRACE(radiationSwitch);
    Release();
    Build(radiationSwitch);
    ASSERT_TRUE(snow);
    ASSERT_TRUE(snow->GlacierMode());
    const FloatMatrix factor = radiation->GetRadiationCorrection();
    EXPECT_EQ(factor != nullptr, radiationSwitch == 1);
    EXPECT_EQ(et->Linked().radiationCorrection, factor);
    // both take the corrected temperature; the evapotranspiration the snow
    const FloatMatrix corrTemperature = Grid(owner.FindGrid(gridname::CorrTemperature));
    EXPECT_EQ(et->Linked().dayTemperature, corrTemperature);
    EXPECT_EQ(et->Linked().snowStorage, snow->GetSnowStorageGrid());
    EXPECT_EQ(et->Linked().albedo, Grid(albedoIndex));

    const int32_t first = snow->FirstGridIndex();
    int32_t dayRaised = 0, nightLowered = 0, radiationChanged = 0, factorMatters = 0,
            temperatureMatters = 0, glacierSeesIt = 0;
    for (int64_t day = 1; day <= 8; ++day) {
      SCOPED_TRACE(day);
      Weather(day);
      radiation->TimeStep(24, day, 6, 1995);
      const std::vector<float> dayBefore = Copy(gridname::CorrTemperature),
                               nightBefore = Copy(gridname::TemperatureNight),
                               radiationBefore = Copy(gridname::GlobalRadiation);
      et->PotentialEvapotranspiration(24, day, 6, 1995);
      const std::vector<float> t = Copy(gridname::CorrTemperature),
                               tNight = Copy(gridname::TemperatureNight),
                               g = Copy(gridname::GlobalRadiation);
      const std::vector<float> solid = Copy(gridname::SnowstorageSolid),
                               liquid = Copy(gridname::SnowstorageLiquid),
                               age = Copy(gridname::SnowAge);
      snow->TimeStep(24, day, 6, 1995);
      const DaylightResult& light = snow->DaylightOfTheStep();
      for (int32_t i = 1; i <= rows; ++i)
        for (int32_t j = 1; j <= cols; ++j) {
          dayRaised += At(t, i, j) > At(dayBefore, i, j);
          nightLowered += At(tNight, i, j) < At(nightBefore, i, j);
          radiationChanged += At(g, i, j) != At(radiationBefore, i, j);
          sk::Pack pack{At(solid, i, j), At(liquid, i, j), At(age, i, j)};
          const float p = Grid(precipitationIndex)[i][j];
          if (j > 4) {
            const gk::StepOut o = gk::CellStep(
                snow->Parameters(), snow->GlacierParameters(), i <= 3 ? gk::Kind::Ice : gk::Kind::Firn,
                {snow->SeasonalSnowRadiationFactor(day, 6), snow->SeasonalIceRadiationFactor(day, 6)},
                At(t, i, j), p, At(g, i, j), pack);
            EXPECT_EQ(Grid(first + 10)[i][j], o.ice) << i << " " << j;
            EXPECT_EQ(Grid(first + 9)[i][j], o.firn) << i << " " << j;
            sk::Pack given{At(solid, i, j), At(liquid, i, j), At(age, i, j)};
            const gk::StepOut before = gk::CellStep(
                snow->Parameters(), snow->GlacierParameters(), i <= 3 ? gk::Kind::Ice : gk::Kind::Firn,
                {snow->SeasonalSnowRadiationFactor(day, 6), snow->SeasonalIceRadiationFactor(day, 6)},
                At(t, i, j), p, At(radiationBefore, i, j), given);
            glacierSeesIt += before.ice != o.ice || before.firn != o.firn;
          } else {
            sk::Weather w;
            w.precipitation = p;
            w.wind = Grid(wind)[i][j];
            if (factor != nullptr) {
              w.hasFactor = true;
              w.factor = factor[i][j];
            }
            sk::Pack given = pack;
            const sk::StepOut o =
                sk::PackStep(snow->Parameters(), w, snow->MeltFactorOfTheDay(), At(t, i, j),
                             At(tNight, i, j), true, light.nightFraction, light.dayFraction, pack);
            EXPECT_EQ(Grid(first + 7)[i][j], o.outflow) << i << " " << j;
            EXPECT_EQ(Grid(first)[i][j], pack.solid) << i << " " << j;
            sk::Weather plain = w;
            plain.hasFactor = !w.hasFactor;
            plain.factor = 0.2f;
            sk::Pack other = given, unchanged = given;
            sk::PackStep(snow->Parameters(), plain, snow->MeltFactorOfTheDay(), At(t, i, j),
                         At(tNight, i, j), true, light.nightFraction, light.dayFraction, other);
            factorMatters += other.solid != pack.solid;
            sk::PackStep(snow->Parameters(), w, snow->MeltFactorOfTheDay(), At(dayBefore, i, j),
                         At(nightBefore, i, j), true, light.nightFraction, light.dayFraction,
                         unchanged);
            temperatureMatters += unchanged.solid != pack.solid;
          }
        }
      const auto q = snow->StoragesOf(2);
      EXPECT_EQ(runoff[0][2], q.ice + q.firn + q.snow);
      EXPECT_EQ(runoff[0][1], -1);  // the soil model's
    }
    EXPECT_GT(dayRaised, 0);
    EXPECT_GT(nightLowered, 0);
    EXPECT_GT(temperatureMatters, 0);
    EXPECT_GT(factorMatters, 0);  // the test can tell the two apart
    // the corrected radiation only with the factor, and the glacier melts by it
    if (radiationSwitch == 1) {
      EXPECT_GT(radiationChanged, 0);
      EXPECT_GT(glacierSeesIt, 0);
    } else {
      EXPECT_EQ(radiationChanged, 0);
    }
    EXPECT_GT(runoff[0][2], 0);
  }
}

// The radiation correction's night temperature is the temperature again at
// the start of every step; the evapotranspiration's lowering of it lasts
// until then, through the real phase, with nothing to restore, and every
// step starts from the step's own temperature.
TEST_F(SubsystemChain, TheNightTemperatureKeepsItsChangeUntilTheNextStepCopiesTheTemperature) {
  Build(1);
  ASSERT_TRUE(snow);
  int32_t lowered = 0;
  for (int64_t day = 1; day <= 4; ++day) {
    SCOPED_TRACE(day);
    Weather(day);
    radiation->TimeStep(24, day, 6, 1995);
    EXPECT_EQ(Copy(gridname::TemperatureNight), Copy(gridname::Temperature));
    et->PotentialEvapotranspiration(24, day, 6, 1995);
    const std::vector<float> seen = Copy(gridname::TemperatureNight);
    snow->TimeStep(24, day, 6, 1995);
    et->SnowEvaporation(24, day, 6, 1995);
    et->RealEvapotranspiration(24, day, 6, 1995);
    EXPECT_EQ(Copy(gridname::TemperatureNight), seen);
    const std::vector<float> given = Copy(gridname::Temperature);
    for (size_t i = 0; i < seen.size(); ++i) lowered += seen[i] < given[i];
  }
  EXPECT_GT(lowered, 0);
}

// The potential evapotranspiration of a step sees the albedo the snow model
// set in the step before: the same step on the same weather gives other
// values with the albedo from before the snow.
TEST_F(SubsystemChain, TheNextStepsEvapotranspirationSeesTheSnowAlbedo) {
  Build(1);
  ASSERT_TRUE(snow);
  const std::vector<float> landAlbedo = Copy(gridname::Albedo);
  Weather(1);
  radiation->TimeStep(24, 1, 6, 1995);
  et->PotentialEvapotranspiration(24, 1, 6, 1995);
  snow->TimeStep(24, 1, 6, 1995);
  const std::vector<float> snowAlbedo = Copy(gridname::Albedo);
  EXPECT_NE(snowAlbedo, landAlbedo);
  const auto evaporation = [&](const std::vector<float>& albedo) {
    const FloatMatrix a = Grid(albedoIndex);
    for (int32_t i = 1; i <= rows; ++i)
      for (int32_t j = 1; j <= cols; ++j) a[i][j] = At(albedo, i, j);
    Weather(2);
    radiation->TimeStep(24, 2, 6, 1995);
    et->PotentialEvapotranspiration(24, 2, 6, 1995);
    return Copy("pot_transpiration0");
  };
  const std::vector<float> withSnow = evaporation(snowAlbedo);
  EXPECT_EQ(evaporation(snowAlbedo), withSnow);  // the same step again
  EXPECT_NE(evaporation(landAlbedo), withSnow);
}

}  // namespace
