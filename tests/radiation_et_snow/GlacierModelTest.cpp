/*
 * Runs the snow model with its glacier part on a small catchment and checks start-up errors, zone
 * flags, the runoff handed to the soil model and the water balance. The fixture builds the grids
 * first, then places the glacier section in moreSections and starts the model; TimeStep reads the
 * grids the tests fill and writes its results back to grids found from FirstGridIndex.
 * SetRunoffMatrix comes after a successful start, because it checks the glacier zones against the
 * subbasins. The matrix and the subbasin tables belong to the fixture, which the model only points
 * into.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "CodeOf.h"
#include "SnowCatchment.h"

namespace {

// Nodata marker: in the zone grid it means outside the domain, in the "ice_firn" grid no glacier.
constexpr float X = -9999;

// 4 x 6 cells in three zones of two columns each, codes 10, 20 and 30 (the
// last cell outside): zone 10 all ice; zone 20 without glacier ("ice_firn"
// 0, a valid value but no glacier); zone 30 firn in rows 1 and 2, no
// glacier below.
class GlacierModel : public SnowCatchment {
 protected:
  // MakeSnow has to come first, because it sets the rows and cols used by the loops and the zone
  // grid they rewrite. The new grid starts as nodata, so cells not assigned below stay without
  // glacier.
  void MakeGlacier() {
    MakeSnow(4, 6, [](int32_t r, int32_t c) { return r == 4 && c == 6; });
    SetZones({10, 20, 30});
    iceFirnIndex = AddGrid("ice_firn", X);
    for (int32_t i = 1; i <= rows; ++i)
      for (int32_t j = 1; j <= cols; ++j) {
        if (Grid(1)[i][j] == X) continue;
        // Integer division pairs the columns: 1 and 2 give code 10, 3 and 4 give 20, 5 and 6 give
        // 30.
        Grid(1)[i][j] = static_cast<float>(10 * ((j + 1) / 2));
        float& v = Grid(iceFirnIndex)[i][j];
        if (j <= 2) v = 1;
        else if (j <= 4) v = 0;
        else if (i <= 2) v = 2;
      }
  }
  // The glacier section must be in moreSections before Start, which is passed the snow section
  // alone.
  schneemodellklasse* StartGlacier(const GlacierSection& g, SnowSection s = SnowSection{}) {
    moreSections = g.Text();
    return Start(s);
  }
  // Daily steps at 1 degC without precipitation: the ice melts 10 mm a step
  // into a storage of k 5, the firn 5 mm into one of k 10; the statistics
  // written every step.
  schneemodellklasse* StartWarmDays() {
    // Builds the grids before Fill and AddGrid, which need the indices and the size it sets.
    MakeGlacier();
    Fill(temperatureIndex, 1);
    AddGrid("temperature_night", 1);
    GlacierSection g;
    g.ddfIce = 10;
    g.kIce = 5;
    g.kFirn = 10;
    g.statcode = 2001;
    SnowSection s;
    // 1440 minutes make one step a day, so the daily factor of 10 at 1 degree gives 10 mm per
    // step.
    s.interval = 1440;
    return StartGlacier(g, s);
  }
  // Counterpart of StartGlacier for settings that must be refused: it returns the error code
  // instead of a model.
  int32_t GlacierError(const GlacierSection& g) {
    moreSections = g.Text();
    return StartError(SnowSection{});
  }
  // A subbasin set of these ascending codes, as the soil model hands it.
  ZoneSet Subbasins(const std::vector<int32_t>& codes) {
    // Entry 0 of the table stays unused, since indices count from 1. The code list maps a code to
    // its index, with 0 for a code that is no subbasin: {5, 10, 30} gives 31 entries with [5] = 1,
    // [10] = 2 and [30] = 3. It is sized by the last code, so the codes must ascend and must not
    // be empty.
    subbasinTable.assign(codes.size() + 1, ZoneRecord{});
    subbasinCodes.assign(static_cast<size_t>(codes.back()) + 1, 0);
    for (size_t k = 0; k < codes.size(); ++k) {
      subbasinTable[k + 1].zonenwert = codes[k];
      subbasinCodes[static_cast<size_t>(codes[k])] = static_cast<int32_t>(k + 1);
    }
    // The set holds pointers into the two vectors of the fixture; another call refills them and
    // with them changes what an earlier set refers to.
    return ZoneSet{subbasinTable.data(), subbasinCodes.data(),
                   static_cast<int32_t>(codes.size()), codes.back()};
  }
  // A runoff matrix of rows 0..1 and columns 0..n+1, every element 77.
  FloatMatrix RunoffMatrix(int32_t n) {
    runoff = owner.NewMatrix(0, 1, 0, n + 1);
    runoffColumns = n + 1;
    // The value 77 marks elements nobody wrote, including the margin columns 0 and n + 1, so a
    // write to a wrong place can be seen.
    for (int32_t k = 0; k <= n + 1; ++k) runoff[0][k] = runoff[1][k] = 77;
    return runoff;
  }
  // Frees the matrix with the bounds it was made with, which is why the last column is remembered,
  // and does so before the base class takes the catchment down.
  void TearDown() override {
    if (runoff != nullptr) owner.FreeMatrix(runoff, 0, 1, 0, runoffColumns);
    SnowCatchment::TearDown();
  }

  int32_t iceFirnIndex = 0;
  std::vector<ZoneRecord> subbasinTable;
  std::vector<int32_t> subbasinCodes;
  FloatMatrix runoff = nullptr;
  int32_t runoffColumns = 0;
};

// ---- set-up ------------------------------------------------------------------

TEST_F(GlacierModel, AMissingValueNamesItsLabelAndEndsWith17) {
  const struct {
    int32_t lastLine;
    const char* label;
  } cases[] = {{0, "Glacier-Method for "},
               {1, "DDFice  for "},
               {4, "MF  for "},
               {10, "kfirn_els "},
               {13, "initial Qfirn_els "},
               {17, "name of the qfirn-statistic-file for "},
               {21, "name of the qglac-statistic-file for "}};
  // A lastLine of 0 already lacks the first value, the method; higher numbers move the gap further
  // down the section. The label in the message has to name the first value not found.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lastLine);
    Reset();
    MakeGlacier();
    // Clears the messages of the previous case, which could otherwise satisfy the search below.
    out.str("");
    GlacierSection g;
    g.lastLine = c.lastLine;
    EXPECT_EQ(GlacierError(g), 17);
    EXPECT_NE(out.str().find("error in control file, " + std::string(c.label) +
                             "snow_modelnot found!"),
              std::string::npos)
        << out.str();
  }
}

TEST_F(GlacierModel, BadSettingsEndTheStartUpWithTheirCode) {
  struct Case {
    const char* what;
    GlacierSection g;
    bool radiation;
    int32_t code;
    const char* message;
  };
  // Each section carries a single bad setting, so the code and message can be traced to it.
  GlacierSection method3, method2, kIce, kFirn, kSnow;
  method3.method = 3;
  method2.method = 2;
  kIce.kIce = -1;
  kFirn.kFirn = -0.5f;
  kSnow.kSnow = -2;
  const Case cases[] = {
      {"method 3", method3, true, 70,
       "error: method for glacier melt must be 1 (t-index)\n or 2 (t-index with correction by "
       "radiation)\n"},
      {"method 2 without radiation", method2, false, 33, "global_radiation"},
      {"negative kice_els", kIce, false, 10, "kice_els for snow_model is -1"},
      {"negative kfirn_els", kFirn, false, 10, "kfirn_els snow_model is -0.5"},
      {"negative ksnow_els", kSnow, false, 10, "ksnow_els for snow_model is -2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    MakeGlacier();
    // Method 3 gets a radiation grid so that its error cannot come from a lacking grid; method 2
    // goes without one because that lack is what it tests.
    if (c.radiation) AddGrid("global_radiation", 0);
    out.str("");
    EXPECT_EQ(GlacierError(c.g), c.code);
    EXPECT_NE(out.str().find(c.message), std::string::npos) << out.str();
  }
}

TEST_F(GlacierModel, ItFlagsOnlyZonesWithIceOrFirnAndAddsTwoGrids) {
  MakeGlacier();
  GlacierSection g;
  g.method = 2;
  g.kIce = g.kFirn = g.kSnow = 0;  // instantaneous storages are allowed
  // The mean of the two limits is (0.0002 + 0.0008) / 2 = 0.0005, the value expected below for 21
  // March, which is day 31 + 28 + 21 = 80.
  g.iceMin = 0.0002f;
  g.iceMax = 0.0008f;
  AddGrid("global_radiation", 0);
  schneemodellklasse* m = StartGlacier(g);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->GlacierMode());
  // Index 0 is no zone. Zone 2 stays 0 because its cells hold the value 0, and zone 3 is flagged
  // although just its upper two rows are firn.
  EXPECT_EQ(m->GlacierZones(), (std::vector<int32_t>{0, 1, 0, 1}));
  const int32_t first = m->FirstGridIndex();
  EXPECT_EQ(m->FindGrid("melt_from_firn"), first + 9);
  EXPECT_EQ(m->FindGrid("melt_from_ice"), first + 10);
  EXPECT_EQ(Grid(first + 9)[1][1], 0);
  EXPECT_EQ(Grid(first + 10)[4][6], 0);  // outside the row extent
  EXPECT_NEAR(m->SeasonalIceRadiationFactor(21, 3), 0.0005f, 1e-9f);  // day 80: the mean
  EXPECT_EQ(m->SeasonalSnowRadiationFactor(21, 3), 0.0003f);
  EXPECT_EQ(m->StorageFactors(), (std::array<double, 3>{0, 0, 0}));
  // After this the grids can no longer be found by name; FindGrid answers 0 for an unknown name.
  m->ClearMemory();
  EXPECT_EQ(m->FindGrid("melt_from_firn"), 0);
  EXPECT_EQ(m->FindGrid("melt_from_ice"), 0);
}

TEST_F(GlacierModel, WithoutTheGridThereIsNoGlacierMode) {
  MakeSnow(4, 6);
  // The section could not be read as settings. The start still succeeds, which shows that without
  // the grid the section is skipped.
  moreSections = "[ice_firn]\n3  not read\n";
  schneemodellklasse* m = Start(SnowSection{});
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->GlacierMode());
  EXPECT_EQ(m->FindGrid("melt_from_firn"), 0);
  EXPECT_EQ(m->SeasonalIceRadiationFactor(1, 6), 0);
}

// ---- storages and the runoff matrix -------------------------------------------

// The ice of zone 10 and the firn of zone 30 melt on warm days. Row 0 is
// written by subbasin code: zone 10 is subbasin 2 of the set
// {5, 10, 30}, zone 30 subbasin 3.
TEST_F(GlacierModel, EachGlacierZoneWritesItsRunoffIntoItsSubbasinsElement) {
  schneemodellklasse* m = StartWarmDays();
  ASSERT_TRUE(m);
  const FloatMatrix matrix = RunoffMatrix(3);
  m->SetRunoffMatrix(matrix, Subbasins({5, 10, 30}));
  // The recession factor for k = 10, exp(-1/10).
  const double aFirn = std::exp(-0.1);
  float firn = 0;
  for (const float ice : {1.81269f, 3.29680f}) {
    m->TimeStep(24, 1, 7, 1995);
    // Follows the firn storage alongside the model with 5 mm of inflow a step: 0.4758 after the
    // first, 0.9063 after the second. The cast to float in every step rounds as a float outflow
    // would.
    firn = static_cast<float>(firn * aFirn + (1 - aFirn) * 5);
    EXPECT_NEAR(m->StoragesOf(1).ice, ice, 5e-6f);
    EXPECT_EQ(m->StoragesOf(1).firn, 0);
    EXPECT_EQ(m->StoragesOf(1).snow, 0);
    EXPECT_NEAR(m->StoragesOf(3).firn, firn, 5e-6f);
    EXPECT_EQ(m->StoragesOf(3).ice, 0);
    // Exact equality, because the matrix must receive the stored outflow itself and not a second
    // calculation of it.
    EXPECT_EQ(matrix[0][2], m->StoragesOf(1).ice);
    EXPECT_EQ(matrix[0][3], m->StoragesOf(3).firn);
    // Element 1 belongs to subbasin 5, which has no glacier zone, and 0 and 4 are margins. These
    // and the whole of row 1 must still hold 77.
    for (const int32_t k : {0, 1, 4}) EXPECT_EQ(matrix[0][k], 77) << k;
    for (int32_t k = 0; k <= 4; ++k) EXPECT_EQ(matrix[1][k], 77) << k;
  }
  EXPECT_EQ(m->StoragesOf(2).ice, 0);  // no glacier zone
  // The grids show the melt of the cell before any storage delays it: 10 on ice, 5 on firn.
  EXPECT_EQ(Grid(m->FirstGridIndex() + 10)[1][1], 10);
  EXPECT_EQ(Grid(m->FirstGridIndex() + 9)[1][5], 5);
  EXPECT_EQ(Grid(m->FirstGridIndex() + 9)[3][5], 0);  // no glacier cell
}

TEST_F(GlacierModel, WithoutTheMatrixOnlyTheStatisticGetsTheRunoff) {
  schneemodellklasse* m = StartWarmDays();
  ASSERT_TRUE(m);
  // The set lacks zones 10 and 30, which would end the hand-over with code 59 if a matrix were
  // passed.
  m->SetRunoffMatrix(nullptr, Subbasins({5}));  // no set-up check without a matrix
  m->TimeStep(24, 1, 7, 1995);
  // The files are read while the model still exists, so the buffered statistics have to be written
  // out first.
  m->FlushStatistics();
  const std::string total = ReadFile("qglac.sta");
  EXPECT_NE(total.find("glacier_melt_total(firn+ice)__"), std::string::npos);
  // First outflow of the ice storage, 10 * (1 - exp(-1/5)) = 1.8127; the ice statistic checked
  // next shows the undelayed 10.0000.
  EXPECT_NE(total.find("1.8127"), std::string::npos) << total;
  EXPECT_NE(ReadFile("qice.sta").find("10.0000"), std::string::npos) << ReadFile("qice.sta");
  EXPECT_NE(ReadFile("qfirn.sta").find("glacier_melt_from_firn_areas__"), std::string::npos);
}

TEST_F(GlacierModel, AGlacierZoneThatIsNoSubbasinEndsTheHandOverWith59) {
  MakeGlacier();
  schneemodellklasse* m = StartGlacier(GlacierSection{});
  ASSERT_TRUE(m);
  const FloatMatrix matrix = RunoffMatrix(2);
  out.str("");
  // Zone 10 is found in the set and zone 30 is not, so the check has to go through the glacier
  // zones beyond the first.
  EXPECT_EQ(CodeOf([&] { m->SetRunoffMatrix(matrix, Subbasins({5, 10})); }), 59);
  EXPECT_NE(out.str().find("glacier zone 30 of snow_model is no subbasin"), std::string::npos)
      << out.str();
}

// ---- water balance -------------------------------------------------------------

// Twelve-hour steps over 80 days: snowfall, rain on ice and firn, melt of
// snow, ice and firn, weighted cells. Each glacier zone's mean melt enters
// its storages: the sum of the means equals the runoff plus the growth of
// the three storages. Each glacier cell's pack changes by its precipitation
// less the water it released (DDFfirn 0: on firn all of "melt_from_firn").
TEST_F(GlacierModel, WaterIsNeitherMadeNorLost) {
  MakeGlacier();
  // The weights run from 0.5 to 0.5 + 0.13 * 8 = 1.54. Being unequal, they make a plain mean
  // differ from the weighted one that the balance needs.
  const int32_t weights = AddGrid("RelCellArea", 1);
  for (int32_t i = 1; i <= rows; ++i)
    for (int32_t j = 1; j <= cols; ++j)
      Grid(weights)[i][j] = 0.5f + 0.13f * static_cast<float>((i * 7 + j) % 9);
  GlacierSection g;
  g.ddfFirn = 0;
  g.kIce = 3;
  g.kFirn = 7;
  g.kSnow = 1.5f;
  // The storages start with outflows above 0 and so already hold water. That content is taken as
  // the start value and subtracted in the balance.
  g.qIce = 0.4f;
  g.qFirn = 0.2f;
  g.qSnow = 0.1f;
  SnowSection s;
  s.cwh = 0.12f;
  schneemodellklasse* m = StartGlacier(g, s);
  ASSERT_TRUE(m);
  const int32_t first = m->FirstGridIndex();
  const FloatMatrix solid = Grid(first), liquid = Grid(first + 1), outflow = Grid(first + 7),
                    firn = Grid(first + 9), ice = Grid(first + 10);
  const std::array<double, 3> a = m->StorageFactors();
  // Water still in the three storages of a zone, q * a / (1 - a) for each. This form needs a below
  // 1 and uses the outflow of the latest step, so it must be evaluated after that step.
  const auto content = [&](int32_t zone) {
    const auto q = m->StoragesOf(zone);
    return q.ice * a[0] / (1 - a[0]) + q.firn * a[1] / (1 - a[1]) + q.snow * a[2] / (1 - a[2]);
  };
  const double start1 = content(1), start3 = content(3);
  // The three vectors share the index (i - 1) * cols + j - 1. Cells outside the domain get an
  // entry too, otherwise the start values would shift against the sums.
  std::vector<double> cellStart, cellP(static_cast<size_t>(rows * cols), 0),
      cellOut(static_cast<size_t>(rows * cols), 0);
  for (int32_t i = 1; i <= rows; ++i)
    for (int32_t j = 1; j <= cols; ++j) cellStart.push_back(solid[i][j] + liquid[i][j]);
  double means[4] = {0, 0, 0, 0}, released[4] = {0, 0, 0, 0};
  int32_t iceSteps = 0, firnRelease = 0;
  for (int32_t step = 0; step < 160; ++step) {
    // Two steps make a day and 56 steps a month of 28 days: step 56 is day 1 of month 6. The day
    // therefore stays valid in every month used.
    const int64_t day = 1 + (step / 2) % 28, month = 5 + step / 56;
    for (int32_t i = 1; i <= rows; ++i)
      for (int32_t j = 1; j <= cols; ++j) {
        const double d = step;
        // The trend rises by 0.12 degrees a step from about -3 to 16, with a swing of 4 on top.
        // Snow gathers early in the run and melts later, after which bare ice is exposed.
        Grid(temperatureIndex)[i][j] =
            static_cast<float>(-3 + 0.12 * d + 4 * std::sin(d * 0.8) - 0.5 * i + 0.2 * j);
        // The remainder lies between 0 and 13, so after subtracting 5 a step brings less than 8
        // mm, and none where the remainder is 5 or lower.
        Grid(precipitationIndex)[i][j] =
            static_cast<float>(std::fmax(0, std::fmod(step * 3.7 + i * 1.3 + j * 0.7, 13.0) - 5));
      }
    m->TimeStep(step % 2 == 0 ? 12 : 24, day, month, 1995);
    double sums[4][5] = {};  // ice, firn, glacier weight, outflow, weight
    for (int32_t i = 1; i <= rows; ++i)
      for (int32_t j = 1; j <= cols; ++j) {
        if (Grid(1)[i][j] == X) continue;
        const size_t k = static_cast<size_t>((i - 1) * cols + j - 1);
        // Codes 10, 20 and 30 become zones 1, 2 and 3; row 0 of the sums stays empty.
        const int32_t zone = static_cast<int32_t>(Grid(1)[i][j]) / 10;
        const double w = Grid(weights)[i][j];
        const bool glacierCell = Grid(iceFirnIndex)[i][j] > 0;
        // Outflow and its weight are summed over the whole zone, ice and firn melt over glacier
        // cells alone. In zone 30 the two weights differ, because rows 3 and 4 are not glacier.
        sums[zone][3] += w * outflow[i][j];
        sums[zone][4] += w;
        if (glacierCell) {
          sums[zone][0] += w * ice[i][j];
          sums[zone][1] += w * firn[i][j];
          sums[zone][2] += w;
          cellP[k] += Grid(precipitationIndex)[i][j];
          // Water from the pack appears in the firn grid on firn and in the outflow grid on ice.
          // Ice melt is left out, because it does not come from the pack.
          cellOut[k] += Grid(iceFirnIndex)[i][j] == 2 ? firn[i][j] : outflow[i][j];
          iceSteps += ice[i][j] > 0;
          firnRelease += firn[i][j] > 0;
        }
        ASSERT_GE(solid[i][j], 0);
        ASSERT_GE(liquid[i][j], 0);
        ASSERT_LE(liquid[i][j], solid[i][j] * s.cwh * (1 + 1e-6f));
      }
    for (const int32_t zone : {1, 3}) {
      const auto q = m->StoragesOf(zone);
      // Adds the three inflows, one per storage. Ice and firn are divided by the glacier weight
      // and outflow by the weight of the zone; with one common divisor the balance of zone 30
      // would not close.
      means[zone] += static_cast<float>(sums[zone][0] / sums[zone][2]) +
                     static_cast<double>(static_cast<float>(sums[zone][1] / sums[zone][2])) +
                     static_cast<float>(sums[zone][3] / sums[zone][4]);
      released[zone] += q.ice + q.firn + q.snow;
    }
  }
  // These counts make sure that ice melted and firn released water during the run; without them
  // the balance could hold with nothing happening.
  EXPECT_GT(iceSteps, 0);
  EXPECT_GT(firnRelease, 0);
  EXPECT_GT(released[1], 0);
  // Inflow equals outflow plus the change in content. The tolerance grows with the total, since
  // the storages carry float rounding over 160 steps.
  EXPECT_NEAR(means[1], released[1] + content(1) - start1, 2e-6 * means[1]);
  EXPECT_NEAR(means[3], released[3] + content(3) - start3, 2e-6 * means[3]);
  size_t k = 0;
  for (int32_t i = 1; i <= rows; ++i)
    for (int32_t j = 1; j <= cols; ++j, ++k)
      if (Grid(1)[i][j] != X && Grid(iceFirnIndex)[i][j] > 0) {
        // The change of solid plus liquid water against precipitation less release, cell by cell,
        // so that errors cannot cancel out between cells.
        EXPECT_NEAR(solid[i][j] + liquid[i][j] - cellStart[k], cellP[k] - cellOut[k],
                    1e-5 * cellP[k])
            << i << " " << j;
      }
}

}  // namespace
