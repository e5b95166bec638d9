/*
 * Tests the snow model as a whole, from the control file and the grid table to the grids and
 * statistics it writes. A test builds a catchment, adds the grids its method needs, changes a
 * SnowSection and starts the model, then sets the weather grids and calls TimeStep. The model's
 * own grids are reached by their offset from FirstGridIndex, solid storage first, then liquid
 * storage. Tests that build several catchments stop the model before Reset, and clear the message
 * stream before they look for texts in it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "GridFiles.h"
#include "SnowCatchment.h"

namespace {

// The nodata value, the same that MakeSnow writes into the zone grid outside the domain.
constexpr float X = -9999;

class SnowModel : public SnowCatchment {
 protected:
  // 3 x 4 cells, the last cell of row 3 outside the domain.
  void MakeSmall() {
    MakeSnow(3, 4, [](int32_t r, int32_t c) { return r == 3 && c == 4; });
  }
  int32_t Code(const std::function<void()>& f) {
    try {
      f();
    } catch (const ErrorCode& e) {
      return e.value;
    }
    return 0;
  }
};

// ---- set-up ------------------------------------------------------------------

TEST_F(SnowModel, AMissingValueNamesItsLabelAndEndsWith17) {
  struct Case {
    int32_t lastLine;
    const char* message;
  };
  for (const Case k :
       {Case{29, "error in control file, Name des Schneeabflussgrids fuer snow_modelnot found!"},
        Case{2, "error in control file, Methode fuer snow_modelnot found!"},
        Case{42, "error in control file, Einleseparameter fuer Speichergrids fuer snow_modelnot "
                 "found!"},
        Case{35, "error in control file, Name des SSNOWgrids  fuer snow_modelnot found!"}}) {
    SCOPED_TRACE(k.lastLine);
    // Every case gets a new catchment, since the grids of the previous one would still be in the
    // table.
    Reset();
    MakeSmall();
    out.str("");
    SnowSection s;
    s.lastLine = k.lastLine;
    EXPECT_EQ(StartError(s), 17);
    EXPECT_NE(out.str().find(k.message), std::string::npos) << out.str();
  }
}

TEST_F(SnowModel, MeltThresholdAboveTheRainThresholdWarnsAndRaisesIt) {
  MakeSmall();
  SnowSection s;
  s.t0 = 1.0f;
  s.t0r = 0.5f;
  schneemodellklasse* m = Start(s);
  ASSERT_TRUE(m);
  const std::string text = out.str();
  const std::string dashes(71, '-'), blanks(71, ' ');
  const std::string expected =
      dashes + "\n" + blanks + "\n" +
      "   T0R (Grenztemperatur Regen-Schnee) < T0 (Grenztemperatur Schmelze)  \n" +
      "   das kann nicht sein, es wurde T0R = T0 gesetzt !                    \n" + blanks +
      "\n" + dashes + "\n";
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  // Checks the expected text itself: a box line that lost a blank would no longer be 71 characters
  // wide.
  std::istringstream lines(expected);
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.size(), 71u) << line;
  // The rain threshold is the one that moves, from 0.5 up to 1, while the melt threshold keeps its
  // value.
  EXPECT_EQ(m->Parameters().t0r, 1.0f);
  EXPECT_EQ(m->Parameters().t0, 1.0f);

  Stop();
  out.str("");
  // Equal thresholds are allowed and must not warn.
  s.t0r = 1.0f;
  ASSERT_TRUE(Start(s));
  EXPECT_EQ(out.str().find(dashes), std::string::npos);
}

// Melt factors below 0 freeze at most the liquid water, a transition half
// width below 0 makes the snow fraction a step and the snow albedo only
// weighs the net radiation: the set-up takes them, and warm steps keep
// every storage at 0 or above.
TEST_F(SnowModel, MeltFactorsOfAnySignAndUnusualAlbedosAreValid) {
  // The changes are lambdas without captures, which convert to plain function pointers, so a case
  // can be a simple table row.
  struct Case {
    const char* name;
    void (*change)(SnowSection&);
  };
  const Case cases[] = {
      {"C0 below 0", [](SnowSection& s) { s.c0 = -2.5f; }},
      {"C1 and C2 below 0", [](SnowSection& s) {
         s.method = 2;
         s.c1 = -1.5f;
         s.c2 = -0.5f;
       }},
      {"RMFMIN and RMFMAX below 0", [](SnowSection& s) {
         s.method = 3;
         s.rmfMin = -1.5f;
         s.rmfMax = -3.5f;
       }},
      {"transzone below 0", [](SnowSection& s) { s.transzone = -1; }},
      {"albedos beyond 0..1", [](SnowSection& s) {
         s.albedoMin = -0.1f;
         s.albedoMax = 1.5f;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    MakeSmall();
    // Methods 2 and 3 do not start without a wind grid; for the other cases it does no harm.
    AddGrid("wind_speed", 2);
    SnowSection s;
    c.change(s);
    out.str("");
    schneemodellklasse* m = Start(s);
    ASSERT_TRUE(m) << out.str();
    const int32_t first = m->FirstGridIndex();
    // Three cold steps with 10 mm each build a pack, and three warm ones with 2 mm then work on
    // it, so that the unusual values act in both regimes.
    for (int32_t step = 0; step < 6; ++step) {
      for (int32_t i = 1; i <= rows; ++i)
        for (int32_t j = 1; j <= cols; ++j) {
          Grid(temperatureIndex)[i][j] = step < 3 ? -4.0f : 6.0f;
          Grid(precipitationIndex)[i][j] = step < 3 ? 10.0f : 2.0f;
        }
      m->TimeStep(12, 1 + step, 3, 1995);
      for (int32_t i = 1; i <= rows; ++i)
        for (int32_t j = 1; j <= cols; ++j) {
          // Cells outside the domain carry no storage to check.
          if (Grid(1)[i][j] == X) continue;
          EXPECT_GE(Grid(first)[i][j], 0) << step;
          EXPECT_GE(Grid(first + 1)[i][j], 0) << step;
        }
    }
    // The next case calls Reset, so the model has to give up its grids before that.
    Stop();
  }
}

TEST_F(SnowModel, MethodAndIntervalDecideTheGridsLookedUp) {
  struct Case {
    int32_t method, interval;
    bool wind, vapour, night;
    int32_t error;
  };
  // Methods from 2 on need wind, methods from 4 on vapour pressure as well, and the daily interval
  // of 1440 minutes needs the night temperature. A missing grid gives 33. A method below 1 gives
  // 10, even when all the grids are there.
  for (const Case k : {Case{1, 720, false, false, false, 0}, Case{2, 720, false, false, false, 33},
                       Case{3, 720, false, false, false, 33}, Case{3, 720, true, false, false, 0},
                       Case{4, 720, true, false, false, 33}, Case{4, 720, true, true, false, 0},
                       Case{6, 720, true, false, false, 33}, Case{1, 1440, false, false, false, 33},
                       Case{1, 1440, false, false, true, 0}, Case{0, 720, false, false, false, 10},
                       Case{-2, 720, true, true, true, 10}}) {
    SCOPED_TRACE(testing::Message() << k.method << " " << k.interval);
    Reset();
    MakeSmall();
    if (k.wind) AddGrid("wind_speed", 2);
    if (k.vapour) AddGrid("vapor_pressure", 6);
    if (k.night) AddGrid("temperature_night", 0);
    SnowSection s;
    s.method = k.method;
    s.interval = k.interval;
    out.str("");
    EXPECT_EQ(StartError(s), k.error) << out.str();
  }
}

TEST_F(SnowModel, TheNineGridsTakeConsecutiveEntriesWithTheirStartValues) {
  MakeSmall();
  SnowSection s;
  s.gridCode = 1;
  schneemodellklasse* m = Start(s);
  ASSERT_TRUE(m);
  EXPECT_NE(out.str().find("file snowmod, compiled at "), std::string::npos);
  const int32_t first = m->FirstGridIndex();
  // The temperature grid is the last one MakeSnow adds, so the model's nine entries start right
  // behind it.
  EXPECT_EQ(first, temperatureIndex + 1);
  const char* names[] = {"snowstorage_solid", "snowstorage_liquid", "snow_storage_total",
                         "days_snow",         "snow_age",           "snow_rate",
                         "rain_rate",         "snowcover_outflow",  "melt_from_snowcover"};
  // The order follows the grids, not the control file, where rain.grd comes first.
  const char* files[] = {"ssnow.grd", "sliq.grd", "ssto.grd",    "days.grd",    "age.grd",
                         "snow.grd",  "rain.grd", "outflow.grd", "meltonly.grd"};
  for (int32_t k = 0; k < 9; ++k) {
    SCOPED_TRACE(names[k]);
    EXPECT_EQ(m->FindGrid(names[k]), first + k);
    EXPECT_EQ(store[first + k].fileName, files[k]);
    EXPECT_EQ(store[first + k].writeMode, 1);
    EXPECT_EQ(Grid(first + k)[1][1], 0);
    EXPECT_EQ(Grid(first + k)[3][3], 0);
  }
  EXPECT_EQ(m->GetSnowStorageGrid(), Grid(first));

  // nodata inside a row's extent where the zone grid has none, 0 outside it
  Stop();
  Reset();
  // Column 4 lies outside the domain in every row and so beyond the rows' extent, while cell (2,
  // 2) is a hole with domain cells on both sides. Only the hole gets the nodata value.
  MakeSnow(3, 4, [](int32_t r, int32_t c) { return (r == 2 && c == 2) || c == 4; });
  ASSERT_TRUE((m = Start(s)));
  for (int32_t k = 0; k < 9; ++k) {
    EXPECT_EQ(Grid(m->FirstGridIndex() + k)[2][2], X) << k;
    EXPECT_EQ(Grid(m->FirstGridIndex() + k)[2][4], 0) << k;
  }
  Stop();
  // Releasing the model must also take its names out of the grid table.
  for (const char* name : names) EXPECT_EQ(owner.FindGrid(name), 0) << name;
}

TEST_F(SnowModel, ReadFlagOneReadsSevenGridsInTheirLineOrderAndTwoCreatesThem) {
  MakeSmall();
  const char* files[] = {"ssnow.grd", "sliq.grd", "ssto.grd", "days.grd",
                         "age.grd",   "snow.grd", "rain.grd"};
  // Each file holds a value of its own, 10 to 16, so a file read into the wrong grid would show.
  for (int32_t k = 0; k < 7; ++k)
    WriteAsciiGrid(files[k], TestGrid::Filled(3, 4, static_cast<float>(10 + k)));
  SnowSection s;
  s.readFlag = 1;
  schneemodellklasse* m = Start(s);
  ASSERT_TRUE(m);
  size_t at = 0;
  for (int32_t k = 0; k < 7; ++k) {
    SCOPED_TRACE(files[k]);
    const size_t next = out.str().find(std::string("reading ") + files[k]);
    ASSERT_NE(next, std::string::npos);
    // Looks up each message's place in the output, so that the order of reading is checked as well
    // as the reading itself.
    EXPECT_GE(next, at);
    at = next;
    EXPECT_EQ(Grid(m->FirstGridIndex() + k)[2][3], static_cast<float>(10 + k));
  }
  EXPECT_EQ(Grid(m->FirstGridIndex() + 7)[2][3], 0);  // the outflow is never read

  Stop();
  out.str("");
  // The files still exist here, so the zeros show that flag 2 ignores them.
  s.readFlag = 2;
  ASSERT_TRUE((m = Start(s)));
  EXPECT_EQ(out.str().find("reading "), std::string::npos);
  EXPECT_EQ(Grid(m->FirstGridIndex())[2][3], 0);
}

TEST_F(SnowModel, SwitchedOffItReadsNothingAndHandsOutNoGrid) {
  MakeSmall();
  SnowSection s;
  s.moduleSwitch = 0;
  // Only the switch and the interval are written. A model that read on would meet a missing value
  // and end with an error.
  s.lastLine = 2;
  schneemodellklasse* m = Start(s);
  ASSERT_TRUE(m);
  EXPECT_EQ(out.str(), "initializing module snow_model\n");
  EXPECT_EQ(m->GetSnowStorageGrid(), nullptr);
  // The calls a running model would get must pass without effect when no grids were set up.
  m->SetRadiationCorrection(Grid(1));
  m->TimeStep(24, 1, 1, 1995);
  m->FlushStatistics();
  EXPECT_EQ(m->FindGrid("snowcover_outflow"), 0);
}

// The mere presence of the grid makes the model look for the glacier section. It is missing
// because moreSections is empty, which gives the same error 17 as a missing value.
TEST_F(SnowModel, AGlacierGridNeedsTheGlacierSection) {
  MakeSmall();
  AddGrid("ice_firn", 1);
  EXPECT_EQ(StartError(SnowSection{}), 17);
  EXPECT_NE(out.str().find("error in control file, [ice_firn](EOF)not found!"),
            std::string::npos)
      << out.str();
}

// ---- steps through the model --------------------------------------------------

TEST_F(SnowModel, AStepUpdatesThePackStatisticsAndTheAlbedoOfEveryDomainCell) {
  MakeSmall();
  // Replaces the default table, whose albedo of 0.2 equals the start value of the albedo grid.
  // With 0.17, a cell the model has set differs from one it left alone.
  SetLanduse(0.17f);
  SnowSection s;
  s.statcode = 2001;
  Fill(temperatureIndex, -5);
  Grid(temperatureIndex)[1][2] = 6;  // a snow-free cell: land-use albedo
  Fill(precipitationIndex, 8);
  schneemodellklasse* m = Start(s);
  ASSERT_TRUE(m);
  const int32_t first = m->FirstGridIndex();
  m->TimeStep(24, 10, 1, 1995);
  EXPECT_FLOAT_EQ(m->MeltFactorOfTheDay(), m->SeasonalMeltFactor(10, 1));
  EXPECT_EQ(Grid(first)[1][1], 8);                    // snow
  EXPECT_EQ(Grid(first + 5)[1][1], 8);                // snow_rate
  EXPECT_EQ(Grid(first + 7)[1][2], 8);                // rain passes on
  EXPECT_EQ(Grid(first + 6)[1][2], 8);                // rain_rate
  EXPECT_FLOAT_EQ(Grid(albedoIndex)[1][1], 0.9f);     // fresh snow
  EXPECT_FLOAT_EQ(Grid(albedoIndex)[1][2], 0.17f);    // the land use
  EXPECT_EQ(Grid(albedoIndex)[3][4], 0.2f);           // outside: untouched
  EXPECT_EQ(Grid(first)[3][4], 0);  // outside the row extent
  // The statistics are flushed before the files are read back.
  m->FlushStatistics();
  const std::string storage = ReadFile("storage.sta");
  EXPECT_NE(storage.find("snow_storage_in_mm___"), std::string::npos);
  EXPECT_NE(storage.find("1995"), std::string::npos) << storage;
  for (const char* file : {"outflow.sta", "meltonly.sta", "days.sta", "age.sta", "snow.sta",
                           "rain.sta", "albedo.sta"})
    EXPECT_NE(ReadFile(file).find("1995"), std::string::npos) << file;
}

TEST_F(SnowModel, CellMeltAddsTheShareAndSetsTheRates) {
  MakeSmall();
  SnowSection s;
  s.transzone = 2;
  Fill(precipitationIndex, 10);
  schneemodellklasse* m = Start(s);
  ASSERT_TRUE(m);
  // Starts outside the range of a snow fraction, so that the check proves CellMelt has set it.
  float f = -1;
  EXPECT_EQ(m->CellMelt(1, 1, f, 0, 1), 0);  // no pack before the share
  // At T0R the fraction is one half, so the 10 mm split into 5 mm of snow and 5 mm of rain, in the
  // storages as well as in the rates.
  EXPECT_EQ(f, 0.5f);
  const int32_t first = m->FirstGridIndex();
  EXPECT_EQ(Grid(first)[1][1], 5);
  EXPECT_EQ(Grid(first + 1)[1][1], 5);
  EXPECT_EQ(Grid(first + 5)[1][1], 5);
  EXPECT_EQ(Grid(first + 6)[1][1], 5);
  EXPECT_NEAR(m->SaturationVaporPressure(3), 7.7988, 5e-5);
}

// ---- water balance -----------------------------------------------------------------

// A small catchment over 60 daily split steps of method 3: snowfall, cold
// nights that refreeze, rain on snow, wet and dry melt and melt-out. Every
// step the weighted change of storage equals the weighted precipitation less
// the outflow, and no storage leaves [0, capacity].
TEST_F(SnowModel, WaterIsNeitherMadeNorLost) {
  MakeSnow(6, 7, [](int32_t r, int32_t c) { return r == 6 && c == 7; });
  const int32_t weights = AddGrid("RelCellArea", 1);
  for (int32_t i = 1; i <= rows; ++i)
    for (int32_t j = 1; j <= cols; ++j) Grid(weights)[i][j] = 0.5f + 0.13f * static_cast<float>((i * 7 + j) % 9);
  const int32_t wind = AddGrid("wind_speed", 2);
  // The daily interval requires this grid and splits each step into a night and a day share.
  const int32_t night = AddGrid("temperature_night", 0);
  SnowSection s;
  s.interval = 1440;
  s.method = 3;
  s.transzone = 1.5f;
  s.t0r = 0.5f;
  s.t0 = 0;
  s.cwh = 0.12f;
  s.crfr = 0.8f;
  schneemodellklasse* m = Start(s);
  ASSERT_TRUE(m);
  const int32_t first = m->FirstGridIndex();
  // Taken after the start, because the model's grids do not exist before.
  const FloatMatrix solid = Grid(first), liquid = Grid(first + 1), outflow = Grid(first + 7);
  const auto storage = [&] {
    double sum = 0;
    for (int32_t i = 1; i <= rows; ++i)
      for (int32_t j = 1; j <= cols; ++j)
        if (Grid(1)[i][j] != X)
          sum += Grid(weights)[i][j] * (static_cast<double>(solid[i][j]) + liquid[i][j]);
    return sum;
  };
  double before = storage(), inputs = 0, outputs = 0, precipitation = 0;
  int32_t meltOuts = 0, refrozen = 0, rainOnSnow = 0;
  for (int32_t step = 0; step < 60; ++step) {
    // Months are cut to 28 days, which keeps every date valid: step 27 is 28 January, step 28 is 1
    // February and step 59 is 4 March.
    const int64_t day = 1 + step % 28, month = 1 + step / 28;
    std::vector<float> liquidBefore, solidBefore;
    for (int32_t i = 1; i <= rows; ++i)
      for (int32_t j = 1; j <= cols; ++j) {
        // cold first, then a thaw with rain; cells differ by a few degrees
        const double phase = step < 25 ? -6 + 4 * std::sin(step * 0.9) : -2 + 0.5 * (step - 25);
        const auto t = static_cast<float>(phase + 0.4 * i - 0.3 * j);
        Grid(temperatureIndex)[i][j] = t;
        Grid(night)[i][j] = t - 4;
        // Gives values from -2.5 to below 8.5. The negative ones become dry cells on the next
        // line, and the others lie on both sides of the 2.4 mm that separate dry from wet weather.
        Grid(precipitationIndex)[i][j] =
            static_cast<float>(std::fmod(step * 3.7 + i * 1.3 + j * 0.7, 11.0) - 2.5);
        if (Grid(precipitationIndex)[i][j] < 0) Grid(precipitationIndex)[i][j] = 0;
        Grid(wind)[i][j] = static_cast<float>(1 + (step + i) % 4);
        // Both lists are filled for every cell, also the one outside the domain, in the order the
        // check below walks through them.
        liquidBefore.push_back(liquid[i][j]);
        solidBefore.push_back(solid[i][j]);
      }
    m->TimeStep(24, day, month, 1995);
    size_t k = 0;
    for (int32_t i = 1; i <= rows; ++i)
      for (int32_t j = 1; j <= cols; ++j, ++k) {
        // The loop header still advances k here, so the lists stay in step with the cells.
        if (Grid(1)[i][j] == X) continue;
        const double w = Grid(weights)[i][j];
        const float p = Grid(precipitationIndex)[i][j];
        inputs += w * p;
        outputs += w * outflow[i][j];
        precipitation += p;
        ASSERT_GE(solid[i][j], 0) << step << " " << i << " " << j;
        ASSERT_GE(liquid[i][j], 0) << step << " " << i << " " << j;
        ASSERT_LE(liquid[i][j], solid[i][j] * s.cwh) << step << " " << i << " " << j;
        meltOuts += solidBefore[k] > 0 && solid[i][j] == 0;
        // More solid water than before plus the new snow can only come from refreezing that
        // exceeded the melt.
        refrozen += Grid(night)[i][j] < 0 && solid[i][j] > solidBefore[k] + Grid(first + 5)[i][j];
        rainOnSnow += solidBefore[k] > 5 && Grid(first + 6)[i][j] > 2.4f;
      }
    const double after = storage();
    // The sums run from the first step on, so a small loss that repeats adds up instead of
    // slipping through. The tolerance grows with the precipitation so far, as the rounding of the
    // float storages does.
    ASSERT_NEAR(after - before, inputs - outputs, 1e-5 * precipitation) << step;
  }
  // The balance would also hold for weather in which little happens. These counts make sure that
  // melt-out, refreezing and rain on snow really occurred.
  EXPECT_GT(meltOuts, 0);
  EXPECT_GT(refrozen, 0);
  EXPECT_GT(rainOnSnow, 0);
  EXPECT_GT(outputs, 0);
}

}  // namespace
