/*
 * Checks the state the soil model starts from: converted input grids, subbasin means, state grids,
 * statistics files and cell classes, and the codes that refuse bad input. The tests set grids and
 * flags, call Build and compare the results with values worked out by hand. Build converts the
 * topographic index to offsets in place, and cell deficits follow from the subbasin mean and these
 * offsets. With storageReadFlag at 1 the state comes from grid files instead of the initial
 * values. The last test covers the release, where SetStatus has to precede ClearMemory for the
 * peak flow to be written.
 */
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "GridFiles.h"
#include "SoilCatchment.h"
#include "core/GridNames.h"

namespace {

class SoilInitialState : public SoilCatchment {};

TEST_F(SoilInitialState, ConductivityBaseflowAndDeficitOfTheWorkedCase) {
  // Tkorr 1, mean index 8, m 0.02 m, a mean deficit of 300 mm, dt 60 min.
  Shape(1, 3, {1, 1, 1});
  Grid("topographic_faktor", {7, 8, 9});
  // The mean deficit is the share SDini 0.5 of this capacity: 0.5 * 600 = 300 mm.
  Grid("available_soil_moisture", 600);
  ASSERT_EQ(Build(), 0) << Messages();
  EXPECT_FLOAT_EQ(At("hydraulic_conductivity", 1, 2), 3.6f);
  const SoilZoneState& s = soil->State();
  EXPECT_DOUBLE_EQ(s.TImean[1], 8);
  EXPECT_NEAR(s.Q0[1], 3.6e9 * std::exp(-8.0), 1.0);
  EXPECT_NEAR(s.Q0[1], 1.2077e6, 100);
  EXPECT_FLOAT_EQ(s.SDmean[1], 300);
  EXPECT_NEAR(s.QB[1], 0.3694, 1e-4);
  // The recession parameter m enters in millimetres, 20 for 0.02 m, so the exponent is -300 / 20 =
  // -15 and 1.2077e6 * exp(-15) gives 0.3694.
  EXPECT_FLOAT_EQ(s.QB[1], s.Q0[1] * std::exp(-300.0f / 20.0f));
  // the offsets (lambda - TImean) * m, and the deficits around the mean
  EXPECT_FLOAT_EQ(At("topographic_faktor", 1, 1), -20);
  EXPECT_FLOAT_EQ(At("topographic_faktor", 1, 3), 20);
  // The deficit is the mean less the offset: 300 - (-20) = 320 for the index 7 and 300 - 20 = 280
  // for the index 9. A higher index means a wetter cell.
  EXPECT_FLOAT_EQ(At("saturation_deficite", 1, 1), 320);
  EXPECT_FLOAT_EQ(At("saturation_deficite", 1, 3), 280);
  EXPECT_FLOAT_EQ(s.QBB[1], 0.1f);  // QBBini
}

TEST_F(SoilInitialState, DeficitFromItsShareOfTheFieldCapacity) {
  // SDini 0.5, nFK 120: mean 60; a cell 2 above the mean index: 60 - 2 m.
  Shape(1, 4, {1, 1, 1, 1});
  // The mean index is (7 + 7 + 8 + 10) / 4 = 8, so the offsets are -20, -20, 0 and 40 mm and the
  // deficits 80, 80, 60 and 20 mm.
  Grid("topographic_faktor", {7, 7, 8, 10});
  ASSERT_EQ(Build(), 0) << Messages();
  EXPECT_FLOAT_EQ(soil->State().SDmean[1], 60);
  EXPECT_FLOAT_EQ(At("saturation_deficite", 1, 4), 60 - 2 * 20);
  EXPECT_FLOAT_EQ(At("saturation_deficite", 1, 1), 60 + 20);
}

TEST_F(SoilInitialState, StateGridsTheirNamesCodesAndFirstValues) {
  ASSERT_EQ(Build(), 0) << Messages();
  struct Case {
    std::string name;
    std::string file;
    float inside;
  };
  const Case cases[] = {
      {"unsaturated_zone_storage", "out_suz.grd", 0},
      {"interflow_itorage", "out_sif.grd", 5},  // SUZini
      {"inaktive_soil_moisture", "out_sbia.grd", 1},
      {"inaktive_field_capacity", "out_nfkia.grd", 0},
      {"saturated_soil_partition", "out_ssp.grd", 0},
      {"soil_storage_old", "$$sbold_grid$$", 0.5f},
      {"directflow", "out_qd.grd", 0},
      {"interflow", "out_qi.grd", 0},
      {"peakflow", "out_peak.grd", 0},
  };
  // FindGrid gives the entry's index in the store, with 0 for a name that is not there. The
  // deficit's entry comes first, and the table below has to follow it in the same order, so a
  // state grid added in between shifts the indices and fails here.
  int32_t before = soil->FindGrid("saturation_deficite");
  EXPECT_EQ(store[static_cast<size_t>(before)].fileName, "out_sd.grd");
  for (const Case& c : cases) {
    const int32_t i = soil->FindGrid(c.name);
    ASSERT_NE(i, 0) << c.name;
    EXPECT_EQ(i, before + 1) << c.name;  // consecutive entries in this order
    before = i;
    EXPECT_EQ(store[static_cast<size_t>(i)].fileName, c.file);
    EXPECT_EQ(At(c.name, 1, 1), c.inside) << c.name;
    // Row 2, column 3 lies outside the subbasins and holds nodata in the state grids. The old soil
    // storage is the exception, with 0.5 there as in the other cells.
    EXPECT_EQ(At(c.name, 2, 3), c.name == "soil_storage_old" ? 0.5f : X) << c.name;
  }
  EXPECT_EQ(store[static_cast<size_t>(soil->FindGrid("peakflow"))].writeMode, 3);
  // baseflow plus the mean interflow (1 - exp(-dt/k)) * SIF
  const float* row = soil->GetRunoffMatrix()[0];
  // k_ELS_QI is the part of the interflow storage kept over a step, exp(-dt/k), so 1 less this
  // value is the part that drains. The 5 is the storage's initial value from the table above.
  const float qi = (1.0f - soil->Parameters().k_ELS_QI[1]) * 5.0f;
  EXPECT_FLOAT_EQ(row[1], static_cast<float>(soil->State().QB[1] + static_cast<double>(qi)));
}

TEST_F(SoilInitialState, InputWaterIsTheFirstOfThroughfallSnowOutflowPrecipitation) {
  Grid("throughfall0", 1);
  ASSERT_EQ(Build(), 0) << Messages();
  // The first Build succeeded with throughfall and precipitation both present. Taking both away
  // leaves no source of input water, and the message names all three candidates.
  NoGrid("precipitation");
  NoGrid("throughfall0");
  EXPECT_EQ(Build(), 33);
  EXPECT_NE(Messages().find("throughfall0, snowcover_outflow or precipitation"), std::string::npos);
}

TEST_F(SoilInitialState, RequiredGridsEndWith33) {
  for (const char* name : {"hydraulic_conductivity", "topographic_faktor", "soil_storage",
                           "available_soil_moisture", "root_depth1", "soil_types"}) {
    Shape(2, 3, {1, 1, 2, 2, 2, X});
    NoGrid(name);
    // The cases share the code 33, so the message has to name the missing grid to show that this
    // grid and no other ended the set-up.
    EXPECT_EQ(Build(), 33) << name;
    EXPECT_NE(Messages().find(std::string(name) + " not found in memory"), std::string::npos);
  }
}

TEST_F(SoilInitialState, WeightedMeansTheStepsAccumulatorsAgreeWith) {
  // A uniform index is its own mean, whatever the weights; the offsets then
  // vanish and every cell starts at the mean deficit.
  Shape(1, 4, {1, 1, 1, 1});
  Grid("RelCellArea", {0.5f, 1, 0.5f, 1});
  Grid("topographic_faktor", 6.3f);
  Grid("available_soil_moisture", {100, 200, 300, 400});
  ASSERT_EQ(Build(), 0) << Messages();
  const SoilZoneState& s = soil->State();
  // The mean has to be exactly the float value 6.3f widened to double. A rounding difference here
  // would leave tiny offsets, and the loop below asks for exact zeros.
  EXPECT_DOUBLE_EQ(s.TImean[1], static_cast<double>(6.3f));
  for (int32_t j = 1; j <= 4; ++j) EXPECT_EQ(At("topographic_faktor", 1, j), 0.0f) << j;
  // weighted mean of SDini * nFK = 0.5 * (0.5*100 + 200 + 0.5*300 + 400) / 3
  EXPECT_FLOAT_EQ(s.SDmean[1], 0.5f * 800.0f / 3.0f);
}

TEST_F(SoilInitialState, TheSetUpConservesWithWeights) {
  Shape(2, 3, {1, 1, 2, 2, 2, X});
  // The sixth weight belongs to the cell outside the subbasins and must not enter any sum. The
  // others give subbasin 1 a weight of 1.5 and subbasin 2 a weight of 2.5.
  Grid("RelCellArea", {0.5f, 1, 1, 0.5f, 1, 1});
  Grid("topographic_faktor", {5, 9, 6, 7.5f, 11, 3});
  Grid("available_soil_moisture", {80, 120, 90, 150, 60, 0});
  Grid("flow_times", {100, 4000, 3600, 8000, 0, X});
  ASSERT_EQ(Build(), 0) << Messages();
  const SoilZoneState& s = soil->State();
  const ZoneSet& z = soil->Subbasins();
  const std::vector<float> w = {0.5f, 1, 1, 0.5f, 1};
  const std::vector<int32_t> k = {1, 1, 2, 2, 2};
  const std::vector<float> sd = Values("saturation_deficite");
  for (int32_t b = 1; b <= 2; ++b) {
    double sum = 0, weight = 0;
    // Cells 0 to 4 are the ones inside the subbasins; the deficit grid has a sixth value, nodata,
    // which would spoil the sum.
    for (size_t c = 0; c < 5; ++c)
      if (k[c] == b) {
        sum += w[c] * sd[c];
        weight += w[c];
      }
    // the weighted mean cell deficit is the subbasin's mean deficit
    EXPECT_NEAR(sum / weight, s.SDmean[static_cast<size_t>(b)], 1e-4) << b;
    // the flow-time shares add to 1 and bin 1 carries the subbasin weight
    const std::vector<ZoneRecord>& q = soil->FlowTimeQueue(b);
    double shares = 0;
    // Subbasin 2 has 3600, 8000 and 0 s with weights 1, 0.5 and 1: bin 1 gets 2 / 2.5 = 0.8, bin 2
    // nothing and bin 3 gets 0.5 / 2.5 = 0.2.
    for (size_t bin = 1; bin < q.size(); ++bin) shares += q[bin].rel;
    EXPECT_NEAR(shares, 1.0, 1e-12) << b;
    // Weights are cumulated from the last bin back to the first, so bin 1 has to equal the whole
    // subbasin.
    EXPECT_DOUBLE_EQ(q[1].n, z.zones[b].n) << b;
    EXPECT_DOUBLE_EQ(q[1].RelCellSum, weight) << b;
  }
}

TEST_F(SoilInitialState, StepsDoNotConvertTheInputGridsAgain) {
  Shape(2, 3, {1, 1, 2, 2, 2, X});
  Grid("RelCellArea", {0.5f, 1, 1, 0.5f, 1, 1});
  Grid("topographic_faktor", {5, 9, 6, 7.5f, 11, 3});
  Grid("flow_times", {100, 4000, 3600, 8000, 0, X});
  ASSERT_EQ(Build(), 0) << Messages();
  // These three grids are converted in place by Build. A second conversion would damage them
  // without an error: a flow time already turned into bin 3 would be read as 3 s and become bin 1.
  const char* names[] = {"topographic_faktor", "hydraulic_conductivity", "flow_times"};
  std::vector<std::vector<float>> before;
  // The copies are taken after Build, so they hold the converted values that the steps must leave
  // alone.
  for (const char* n : names) before.push_back(Values(n));
  for (int64_t day = 1; day <= 3; ++day) soil->TimeStep(24, day, 1, 1995);
  for (size_t g = 0; g < std::size(names); ++g) {
    const std::vector<float> after = Values(names[g]);
    ASSERT_EQ(after.size(), before[g].size());
    // Comparing bytes catches even a change that == would miss, such as 0 becoming -0.
    EXPECT_EQ(std::memcmp(after.data(), before[g].data(), after.size() * sizeof(float)), 0)
        << names[g];
  }
  EXPECT_NE(Messages().find("soil_model 3.1.1995 24. h (time of meteo data)"), std::string::npos);
}

TEST_F(SoilInitialState, StatisticsOverTheSubbasins) {
  for (const int32_t m : {1, 2}) {
    methode = m;
    // The files are deleted before each pass, so that their presence afterwards is due to this
    // Build and not to the previous method.
    for (const char* f : {"stat_qd.txt", "stat_qbb.txt", "stat_sd.txt"})
      std::filesystem::remove(f);
    ASSERT_EQ(Build(), 0) << Messages();
    EXPECT_TRUE(std::filesystem::exists("stat_qd.txt"));
    EXPECT_TRUE(std::filesystem::exists("stat_sd.txt"));
    // The file of the delayed baseflow is written with method 2 and not with method 1.
    EXPECT_EQ(std::filesystem::exists("stat_qbb.txt"), m == 2) << m;
    EXPECT_NE(ReadFile("stat_sd.txt").find("Saettigungsdefizit in mm je Zone  "),
              std::string::npos);
    EXPECT_NE(ReadFile("stat_qg.txt").find(
                  "gebildeter Gesamtabfluss in mm je Zone (Summe aus QBB, QB, QI und QD)"),
              std::string::npos);
  }
}

TEST_F(SoilInitialState, GlacierFlagsAndCellClasses) {
  Shape(2, 3, {1, 1, 2, 2, 2, X});
  ASSERT_EQ(Build(), 0) << Messages();
  EXPECT_TRUE(soil->State().GlacierFlag.empty());  // without "ice_firn"
  // 0 is no glacier, 1 ice, 2 firn; nodata no glacier
  Grid("ice_firn", {0, X, 1, 2, 0, 0});
  ASSERT_EQ(Build(), 0) << Messages();
  // The flags are indexed by subbasin from 1, with element 0 unused. Subbasin 1 has a 0 and a
  // nodata cell and stays 0; subbasin 2 is flagged because two of its cells carry the codes 1 and
  // 2.
  EXPECT_EQ(soil->State().GlacierFlag, (std::vector<int32_t>{0, 0, 1}));
  const auto& cells = soil->Cells();
  EXPECT_EQ(cells[0].cls, SoilCellClass::Soil);
  EXPECT_EQ(cells[1].cls, SoilCellClass::Soil);
  // The class is decided per cell, not per subbasin: the last cell of the flagged subbasin 2 has
  // the code 0 and stays soil.
  EXPECT_EQ(cells[2].cls, SoilCellClass::Glacier);
  EXPECT_EQ(cells[3].cls, SoilCellClass::Glacier);
  EXPECT_EQ(cells[4].cls, SoilCellClass::Soil);
}

TEST_F(SoilInitialState, SoilTypeIndexPerCell) {
  Grid("soil_types", {1, 2, 3, 1, 2, X});
  ASSERT_EQ(Build(), 0) << Messages();
  std::vector<int32_t> soils;
  for (const SoilCell& c : soil->Cells()) soils.push_back(c.soil);
  // The cell list leaves out the sixth grid cell, which is nodata in the zones, so five indices
  // remain in row order.
  EXPECT_EQ(soils, (std::vector<int32_t>{1, 2, 3, 1, 2}));
}

TEST_F(SoilInitialState, StateGridsReadFromTheirFilesSetOnlyTheMeans) {
  Shape(1, 3, {1, 1, 1});
  Grid("topographic_faktor", {7, 8, 9});
  const TestGrid g = TestGrid::Filled(1, 3, 0);
  // Each state grid needs its file when the flag is 1; the values differ from the initial ones, so
  // that a state not taken from the files shows.
  WriteBinaryGrid("out_sd.grd", g.With({100, 200, 300}));
  WriteBinaryGrid("out_suz.grd", g.With({1, 2, 3}));
  WriteBinaryGrid("out_sif.grd", g.With({4, 4, 4}));
  WriteBinaryGrid("out_sbia.grd", g.With({0.5f, 0.5f, 0.5f}));
  WriteBinaryGrid("out_nfkia.grd", g.With({7, 7, 7}));
  WriteBinaryGrid("out_ssp.grd", g.With({0.1f, 0.1f, 0.1f}));
  storageReadFlag = 1;
  // there is no storage content file: the construction ends there, after
  // the grids
  EXPECT_EQ(Build(), 61);
  EXPECT_NE(Messages().find("reading out_sd.grd for soil_model"), std::string::npos);
  EXPECT_FLOAT_EQ(soil->State().SDmean[1], 200);
  // Only the mean of the file's deficits counts. The cell had 100 in the file, but is set again
  // from the mean 200 and its offset -20: 200 + 20 = 220.
  EXPECT_FLOAT_EQ(At("saturation_deficite", 1, 1), 220);
  // The other storages keep the cell values of their files.
  EXPECT_FLOAT_EQ(At("unsaturated_zone_storage", 1, 3), 3);
  EXPECT_FLOAT_EQ(At("inaktive_field_capacity", 1, 3), 7);
  EXPECT_FLOAT_EQ(At("soil_storage_old", 1, 3), 0.5f);
  // The mean interflow storage is now the 4 mm of the file instead of the initial 5 mm.
  EXPECT_NEAR(soil->GetRunoffMatrix()[0][1],
              soil->State().QB[1] + (1.0f - soil->Parameters().k_ELS_QI[1]) * 4.0f, 1e-6);
  std::filesystem::remove("out_ssp.grd");
  EXPECT_EQ(Build(), 21);  // the grid reader's code
}

// A state read back that no run can have left, or a hole in a grid whose
// value every soil cell's formulas take, ends the set-up with the grid and
// the cell.
TEST_F(SoilInitialState, ReadStatesOutsideTheirRangeAndHolesAreRefused) {
  struct Case {
    const char* file;  // state grid written with a bad cell (row 1, column 2)
    float value;
    int32_t code;
    const char* message;
  };
  // The code 71 marks a finite value below the allowed range, and 22 a value that is not finite.
  // The last two cases are accepted and run on to the missing storage content file, which gives
  // 61.
  const Case cases[] = {
      {"out_suz.grd", -1, 71,
       "error in unsaturated_zone_storage read from out_suz.grd: the value -1 in row 1, col 2 is "
       "below 0\n"},
      {"out_sif.grd", -0.5f, 71, "error in interflow_itorage read from out_sif.grd: the value -0.5"},
      {"out_nfkia.grd", -7, 71, "error in inaktive_field_capacity read from out_nfkia.grd"},
      {"out_ssp.grd", NAN, 22, "error reading grid out_ssp.grd in row 1, col 2: nan is not"},
      {"out_sbia.grd", INFINITY, 22, "error reading grid out_sbia.grd in row 1, col 2: inf is"},
      // a deficit below 0 is a saturated cell; rounding of the writing run
      {"out_sd.grd", -50, 61, ""},
      {"out_suz.grd", -1e-6f, 61, ""},
  };
  Shape(1, 3, {1, 1, 1});
  Grid("topographic_faktor", {7, 8, 9});
  storageReadFlag = 1;
  // The good files are written anew in each pass, because the previous pass left a bad one behind.
  for (const Case& c : cases) {
    const TestGrid g = TestGrid::Filled(1, 3, 0);
    WriteBinaryGrid("out_sd.grd", g.With({100, 200, 300}));
    WriteBinaryGrid("out_suz.grd", g.With({1, 2, 3}));
    WriteBinaryGrid("out_sif.grd", g.With({4, 4, 4}));
    WriteBinaryGrid("out_sbia.grd", g.With({0.5f, 0.5f, 0.5f}));
    WriteBinaryGrid("out_nfkia.grd", g.With({7, 7, 7}));
    WriteBinaryGrid("out_ssp.grd", g.With({0.1f, 0.1f, 0.1f}));
    TestGrid bad = g.With({1, 1, 1});
    // The grid is 1 in the other cells, so the cell in row 1, column 2 is the only one that can be
    // refused.
    bad.at(1, 2) = c.value;
    if (std::string(c.file) == "out_sd.grd") bad = g.With({100, -50, 300});
    WriteBinaryGrid(c.file, bad);
    // 61: no storage content file, the grids having been taken
    EXPECT_EQ(Build(), c.code) << c.file << " " << c.value << "\n" << Messages();
    EXPECT_NE(Messages().find(c.message), std::string::npos) << Messages();
  }

  // With the flag back at 0 the state files written above play no part, and the holes are looked
  // for in the input grids.
  storageReadFlag = 0;
  struct Hole {
    const char* grid;
    std::vector<float> values;
    int32_t code;
  };
  // The third entry has no hole. It returns 0 and shows that the failures before it come from the
  // nodata cell and not from the rest of the set-up.
  for (const Hole& h : {Hole{"topographic_faktor", {7, X, 9}, 25}, Hole{"soil_storage", {0.5f, 0.5f, X}, 25},
                        Hole{"topographic_faktor", {7, 8, 9}, 0}}) {
    // Both grids are made whole first, then the one under test is replaced, so a hole from the
    // pass before cannot cause the failure.
    Grid("topographic_faktor", {7, 8, 9});
    Grid("soil_storage", 0.5f);
    Grid(h.grid, h.values);
    EXPECT_EQ(Build(), h.code) << h.grid << "\n" << Messages();
    if (h.code == 0) continue;
    const std::string col = h.values[1] == X ? "2" : "3";
    EXPECT_NE(Messages().find(std::string("error in ") + h.grid + " (" + h.grid +
                              ".grd): no value in row 1, col " + col +
                              " of the soil model's subbasins"),
              std::string::npos)
        << Messages();
  }
}

// An index whose exponentials overflow in single precision would give NaN
// runoff: refused with the grid and the cell; the bounds themselves hold.
TEST_F(SoilInitialState, ATopographicIndexBeyond44IsRefusedWithItsCell) {
  struct Case {
    std::vector<float> values;
    int32_t code;
    const char* shown;  // the value and its cell in the message
  };
  // The third case holds both bounds at once, which are 88 apart. exp(88) is about 1.7e38 and
  // still fits in a float, whose largest value is about 3.4e38, while exp(89) does not.
  const Case cases[] = {
      {{7, 1e38f, 9}, 22, "the topographic index 1e+38 in row 1, col 2 is outside -44..44"},
      {{7, 8, -45}, 22, "the topographic index -45 in row 1, col 3 is outside -44..44"},
      {{44, -44, 9}, 0, ""},
  };
  for (const Case& c : cases) {
    Shape(1, 3, {1, 1, 1});
    Grid("topographic_faktor", c.values);
    EXPECT_EQ(Build(), c.code) << c.shown << Messages();
    if (c.code == 0) {
      // An overflow would show up as infinity or NaN in these two first, so they are checked
      // besides the code.
      EXPECT_TRUE(std::isfinite(soil->State().Q0[1]));
      EXPECT_TRUE(std::isfinite(soil->State().QB[1]));
      continue;
    }
    EXPECT_NE(Messages().find(std::string("error in topographic_faktor (topographic_faktor.grd): ") +
                              c.shown),
              std::string::npos)
        << Messages();
  }
}

TEST_F(SoilInitialState, ReleaseWritesThePeakFlowAndFreesTheEntries) {
  ASSERT_EQ(Build(), 0) << Messages();
  soil->TimeStep(24, 31, 12, 1995);
  // The status 1 marks the start-up as completed and has to be set before ClearMemory, which looks
  // at it when deciding whether to write the peak flow.
  soil->SetStatus(1);
  soil->ClearMemory();
  EXPECT_TRUE(std::filesystem::exists("out_peak.grd"));
  for (const char* n : {"saturation_deficite", "peakflow", "soil_storage_old", "interflow"})
    EXPECT_EQ(soil->FindGrid(n), 0) << n;
  EXPECT_EQ(soil->GetRunoffMatrix(), nullptr);
  // The model is destroyed with its memory already released, so the destructor has to cope with a
  // ClearMemory that came before it.
  soil.reset();
  // a start-up that did not complete writes no peak flow
  std::filesystem::remove("out_peak.grd");
  ASSERT_EQ(Build(), 0) << Messages();
  // No SetStatus this time. The file of the first half was deleted above, so it can exist only if
  // this call writes it.
  soil->ClearMemory();
  EXPECT_FALSE(std::filesystem::exists("out_peak.grd"));
  soil.reset();
}

}  // namespace
