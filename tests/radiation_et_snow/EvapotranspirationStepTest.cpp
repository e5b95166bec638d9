#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <string>
#include <vector>

#include "EvapotranspirationCatchment.h"
#include "core/GridNames.h"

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
  int32_t factorIndex = 0;
};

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

TEST_F(EtStep, TheSameBytesAtOneAndEightThreadsIncludingTheChangedInputs) {
  SetUpDaily();
  // at daily steps nothing carries from step to step, so the same dates
  // again must give the same bytes
  const auto run = [this](int threads) {
    omp_set_num_threads(threads);
    Outputs o;
    for (int64_t d = 1; d <= 3; ++d) {
      et->PotentialEvapotranspiration(24, d, 7, 1990);
      for (const char* name : kWatched) o.push_back(Copy(name));
      et->RealEvapotranspiration(24, d, 7, 1990);
    }
    return o;
  };
  const Outputs one = run(1);
  const Outputs eight = run(8);
  omp_set_num_threads(omp_get_num_procs());
  ASSERT_EQ(one.size(), eight.size());
  for (size_t i = 0; i < one.size(); ++i)
    EXPECT_EQ(0, std::memcmp(one[i].data(), eight[i].data(), one[i].size() * sizeof(float)))
        << kWatched[i % std::size(kWatched)];
}

}  // namespace
