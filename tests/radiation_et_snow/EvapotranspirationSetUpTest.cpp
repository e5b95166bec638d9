/*
 * Checks how the evapotranspiration model is set up: which section rows it accepts, which grids it
 * links as inputs, which grids and statistics it registers, and how hand-overs, lakes and release
 * work. A test changes the fixture's rows, interval, lake text or stored grids and then calls
 * Build(), which leaves the model in et and gives a code, 0 for success. Grids have to be in the
 * store before Build(), since the links are taken there; soil storage and lakes are linked by
 * separate calls after it. Messages gather in out and several faults share a code such as 10 or
 * 33, so most failures are checked by code and text together, with out emptied between builds
 * where an old message could match.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CodeOf.h"
#include "EvapotranspirationCatchment.h"
#include "core/GridNames.h"

namespace {

using Et = EvapotranspirationCatchment;

// An empty part is found in any text, so table rows that expect success can leave their message
// empty and still pass this check.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ---- reading and checks ------------------------------------------------------------

TEST_F(Et, ReadsEveryRowOfAValidSection) {
  AddInputs(1);
  ASSERT_EQ(Build(), 0) << out.str();
  EXPECT_TRUE(Has(out.str(), "file etpetr, compiled at ")) << out.str();
  const EvapotranspirationSettings& s = et->Settings();
  EXPECT_EQ(s.method, 1);
  EXPECT_FLOAT_EQ(s.PEC[1], 1.0f);
  EXPECT_FLOAT_EQ(s.PEC[5], 1.3f);
  // The monthly arrays hold 14 entries: index 0 repeats December and index 13 repeats January. A
  // value between two months can then be taken at month - 1 or month + 1 without wrapping the
  // index, as for 15 January, which lies between entries 0 and 1.
  EXPECT_FLOAT_EQ(s.PEC[0], s.PEC[12]);
  EXPECT_FLOAT_EQ(s.PEC[13], s.PEC[1]);
  EXPECT_FLOAT_EQ(s.fh[4], 0.29f);
  EXPECT_FLOAT_EQ(s.fh[0], 0.22f);
  EXPECT_FLOAT_EQ(s.fk, 0.5f);
  EXPECT_EQ(s.potTranspirationStat.fileName, "etp.txt");
  EXPECT_EQ(s.potTranspirationStat.statcode, 1001);
  EXPECT_EQ(s.correctedRadiationStat.fileName, "rgex.txt");
  EXPECT_EQ(s.interceptionEvap.fileName, "eip.grd");
  // Compared exactly, so the numbers read have to be the floats nearest to the written decimals.
  // These four also meet the rule that the radiation coefficients sum to 1: 0.23 + 1.77 - 1.28 +
  // 0.28 = 1.00.
  EXPECT_EQ(s.RGcoeff, (std::array<float, 4>{0.23f, 1.77f, -1.28f, 0.28f}));
  EXPECT_EQ(s.CS, (std::array<float, 4>{0.072f, -0.808f, 1.749f, -0.239f}));
  EXPECT_FLOAT_EQ(s.tau0, 0.7f);
  EXPECT_FLOAT_EQ(s.tau1, 0.05f);
  EXPECT_FLOAT_EQ(s.HeightScale, 3000);
  EXPECT_FLOAT_EQ(s.TempAmplitude[1], 6);
  EXPECT_FLOAT_EQ(s.TempAmplitude[12], 5);
  EXPECT_FLOAT_EQ(s.TempAmplitude[0], 5);
  EXPECT_FLOAT_EQ(s.TempAmplitude[13], 6);
  EXPECT_FLOAT_EQ(s.Amplitude_Anteil_Tag, 0.6f);
  // Derived, not read: the night gets what the day share leaves of the temperature amplitude, here
  // 1 - 0.6 = 0.4.
  EXPECT_FLOAT_EQ(s.nightShare, 1 - 0.6f);
  EXPECT_FLOAT_EQ(s.dtj, 0.05f);
  // Also derived, from the four CS values during the build; the SSDThreshold test below shows
  // where 0.2431 comes from.
  EXPECT_NEAR(s.SSDThreshold, 0.2431, 1e-4);
}

// Each case replaces one row of an otherwise valid section, so the code and message can be traced
// to that row alone. The cases at the end that expect 0 pin the accepted edges, so a check
// tightened by mistake fails here too.
TEST_F(Et, EveryValueIsCheckedWithItsMessageAndCode) {
  struct Case {
    const char* what;
    int32_t row;
    std::string text;
    int32_t code;
    std::string message;  // a part of the output
  };
  // In the first case the twelve PEC values are complete, so the error names the fh parameter: the
  // word "Hamon" stands where the next number is expected. The sum of the radiation coefficients
  // has a tolerance: 0.23 + 0.775 = 1.005 and 0.23 + 0.765 = 0.995 pass, while 0.23 + 0.79 = 1.02
  // is refused. NaN compares false with both bounds, so a range check has to ask whether the value
  // lies inside, not whether it lies outside, to refuse it.
  const Case cases[] = {
      {"comment after the twelfth PEC value", 2, "1 1 1 1 1 1 1 1 1 1 1 1  Hamon", 45,
       "there have to be 12 (monthly) values for the fh-parameter for \nHAUDE-evaporation in "
       "the control file.\n"},
      {"eleven PEC values", 2, "1 1 1 1 1 1 1 1 1 1 x", 45,
       "there have to be 12 (monthly) values for the PEC-parameter for \nHAMON-evaporation"},
      {"c0 too small", 24, "0.04 0.96 0 0", 10,
       "Anteil diffuser Strahlung an max. moegl. Strahlung ist mit 0.04 zu klein (0.05 ... "
       "0.5)\n"},
      {"c0 too large", 24, "0.6 0.4 0 0", 10,
       "Anteil diffuser Strahlung an max. moegl. Strahlung ist mit 0.6 zu gross (0.05 ... 0.5)\n"},
      {"coefficients summing to 1.02", 24, "0.23 0.79 0 0", 10,
       "die Koeffizienten fuer die Modellierung der Globalstrahlung muessen in ihrer Summe 1 "
       "ergeben\n derzeitige Summe: 0.23 + 0.79 + 0 + 0 = 1.02\n"},
      // a value that is not a number fails as well
      {"c0 not a number", 24, "nan 1 0 0", 10, "ist mit nan zu gross (0.05 ... 0.5)\n"},
      {"a coefficient not a number", 24, "0.23 nan 0 0", 10, " = nan\n"},
      // refused where it is read, with the pair's reading error
      {"day share not a number", 29, "nan 0", 10,
       "the value read as nan is not a finite number in the range of its type\nFehler beim "
       "Lesen der Aufteilungsrate"},
      {"day share unreadable", 29, "0.6 x", 10,
       "Fehler beim Lesen der Aufteilungsrate der Temperaturamplitude auf Tag/Nacht  \nbzw. des "
       "die Jahresschwankung dieses Parameters angebenden deltawertes dtj\n"},
      {"day share above 1", 29, "1.2 0", 10,
       "muss so erfolgen, dass der Anteil fuer den Tag zwischen 0...1 liegt. \ngelesen: "
       "Amplitude_Anteil_Tag: 1.2\n"},
      {"day share below 0", 29, "-0.1 0", 10, "gelesen: Amplitude_Anteil_Tag: -0.1\n"},
      {"no sunshine root in [0, 1]", 25, "0.1 0.5 0 0", 10,
       "\n----------------------------!! Fehler !! -----------------------\nDie Koeffizienten "
       "zur SSD-Modellierung sind unsinnig!\nEs wurde keine Nullstelle zwischen 0 und 1 "
       "gefunden!\nCS[0]=0.1, CS[1]=0.5, CS[2]=0, CS[3]=0\n\nBesser (z.B.): CS[0]=0.072, "
       "CS[1]=-0.808, CS[2]=1.749, CS[3]=-0.239\n\n"
       "----------------------------------------------------------------"},
      {"no relation of sunshine and radiation", 25, "0.3 0 0 0", 10,
       "Die Koeffizienten zur SSD-Modellierung sind unsinnig!\nEs muss mindestens eine lineare "
       "Beziehung hergestellt werden\nzwischen der relativen Strahlung und der "
       "Sonnenscheindauer\nCS[0]=0.3, CS[1]=0, CS[2]=0, CS[3]=0\n\n"},
      // rows that must hold all their numbers on their own line
      {"row 24 short", 24, "0.23 0.77 0", 17,
       "line 24 of the section has to hold 4 values (c0 c1 c2 c3) on one line, but holds 3:\n"
       "\"0.23 0.77 0\"\n"},
      {"row 25 short", 25, "0.072 -0.808 1.749", 17, "(CS[0] CS[1] CS[2] CS[3])"},
      {"row 26 short", 26, "0.7", 17, "line 26 of the section has to hold 2 values (tau0 tau1)"},
      {"row 27 empty but for a comment", 27, "HeightScale", 17,
       "line 27 of the section has to hold 1 value (HeightScale) on one line, but holds 0"},
      {"row 28 with eleven amplitudes", 28, "6 7 8 10 11 11 11 11 10 8 6", 17,
       "line 28 of the section has to hold 12 values (the 12 monthly temperature amplitudes, "
       "January first) on one line, but holds 11"},
      // boundary values pass
      {"c0 0.05", 24, "0.05 0.95 0 0", 0, ""},
      {"c0 0.5", 24, "0.5 0.5 0 0", 0, ""},
      {"coefficients summing to 1.005", 24, "0.23 0.775 0 0", 0, ""},
      {"coefficients summing to 0.995", 24, "0.23 0.765 0 0", 0, ""},
      {"day share 0", 29, "0 0", 0, ""},
      {"day share 1", 29, "1 0", 0, ""},
      // the pair may span lines, as any value of the section
      {"day share and dtj on two lines", 29, "0.6\n0.05", 0, ""},
      // blank lines before a row are passed over
      {"blank line before row 26", 26, "\n0.7 0.05", 0, ""},
      {"method outside 1..4", 1, "0", 46,
       "Fehler!\nDie Verdunstungsberechnung benoetigt mindestens eine der Datenarten\n"
       "Sonnenscheindauer (SSD, in 1/1)  bzw.  Globalstrahlung  (RG, in Wh/m^2).\n"
       "oder Nettostrahlung (RN, auch in Wh/m^2) (entweder RG oder RN!)\n"
       "-------------------------------------------------------------------\n"},
  };
  // The grids stay in the store over the repeated builds, so they are added once, before the loop.
  AddInputs(1);
  for (const Case& c : cases) {
    // Starting from the default rows again undoes the previous case; otherwise the first faulty
    // row would stop all later cases with its own error.
    rows = DefaultRows();
    rows[static_cast<size_t>(c.row)] = c.text;
    out.str("");
    EXPECT_EQ(Build(), c.code) << c.what << "\n" << out.str();
    EXPECT_TRUE(Has(out.str(), c.message)) << c.what << "\n" << out.str();
  }
}

// Methods 2, 3 and 4 end with code 44 when there is more than one vegetation layer or the step is
// shorter than 1440 minutes. The first case breaks the layer rule at a daily step, the other two
// break the step rule with one layer, so each message is tied to its own cause.
TEST_F(Et, MethodsOtherThanPenmanMonteithNeedOneLayerAndDailySteps) {
  struct Case {
    int32_t method;
    int32_t layers;
    const char* interval;
    std::string message;
  };
  const Case cases[] = {
      {2, 2, "1440",
       "for unlayered Vegetation. Actual parameters: method: 2, number of layers: 2\n\n---"},
      {3, 1, "720",
       "for daily time steps or larger. The actual time step is less than 1440 min.\nactual "
       "parameters: method: 3, timestep: 720 minutes\n\n---"},
      {4, 1, "60", "actual parameters: method: 4, timestep: 60 minutes"}};
  for (const Case& c : cases) {
    if (c.layers > 1) UseLayers(c.layers);
    interval = c.interval;
    rows[1] = std::to_string(c.method);
    out.str("");
    // nothing after the method: the check comes before any further value
    EXPECT_EQ(Build(1), 44) << c.method << "\n" << out.str();
    EXPECT_TRUE(Has(out.str(), "\n\n---------------------- error in evapotranspiration model "
                               "------------------- \n\nModelling evapotranspiration after "
                               "HAMON, WENDLING or HAUDE is only possible\n"));
    EXPECT_TRUE(Has(out.str(), c.message)) << out.str();
    // Takes the layer table away again; without this the later one-layer cases would still run
    // with the two layers of the first.
    multilayer.clear();
  }
}

// The height scale is checked just where it is used: method 1 with steps above 720 minutes. The
// three refused texts print exactly as they are written, which lets the expected message be put
// together from the row's text.
TEST_F(Et, HeightScaleMustBePositiveForPenmanMonteithAtDailySteps) {
  AddInputs(1);
  // Method 1 at daily steps ends with code 33 without a night temperature, so the grid is supplied
  // to leave the height scale as the one fault.
  AddGrid(std::string(gridname::TemperatureNight), 5);
  interval = "1440";
  for (const char* scale : {"0", "-500", "nan"}) {
    rows[27] = scale;
    out.str("");
    EXPECT_EQ(Build(), 10) << scale;
    EXPECT_TRUE(Has(out.str(), std::string("the HeightScale is ") + scale + " m, but has to be "
                                   "above 0 for Penman-Monteith at time steps above 720 "
                                   "minutes\n"))
        << out.str();
  }
  // not used below daily steps, nor by the other methods (a value that is
  // not a number is refused wherever it stands)
  rows[27] = "-500";
  // The limit itself is outside the check: at exactly 720 minutes a scale of -500 is accepted.
  interval = "720";
  EXPECT_EQ(Build(), 0) << out.str();
  interval = "1440";
  // Back at a daily step, method 3 accepts the same -500.
  rows[1] = "3";
  EXPECT_EQ(Build(), 0) << out.str();
}

// CS[i] is the coefficient of x^i. With a cubic term the expected threshold is a turning point, a
// zero of the derivative: x^2 - 4.8787x + 1.1269 = 0 gives 2.4393 - 2.1962 = 0.2431 and 2.4393 +
// 2.1962 = 4.6355, of which the first lies in [0, 1]. Without a cubic term it is a zero of the
// polynomial itself: -0.1 + 0.5x gives 0.2, while 0.1 + 0.5x gives -0.2, out of range. A constant
// alone is reported separately, as no relation.
TEST(SSDThreshold, RootsOfTheCubicTheQuadraticAndTheLine) {
  struct Case {
    std::array<float, 4> CS;
    SSDThresholdResult result;
    float threshold;
  };
  const Case cases[] = {
      // p -4.8787, D 4.8234: the upper point 4.6356 lies outside [0, 1]
      {{0.072f, -0.808f, 1.749f, -0.239f}, SSDThresholdResult::Found, 0.2431f},
      {{-0.1f, 0.5f, 0, 0}, SSDThresholdResult::Found, 0.2f},
      {{0.1f, 0.5f, 0, 0}, SSDThresholdResult::NoRootInRange, 0},
      // x^2 - 0.5x: zeros 0 and 0.5, the upper one first
      {{0, -0.5f, 1, 0}, SSDThresholdResult::Found, 0.5f},
      // (x - 0.25)^2: one zero
      {{0.0625f, -0.5f, 1, 0}, SSDThresholdResult::Found, 0.25f},
      {{1, 0, 1, 0}, SSDThresholdResult::NoRootInRange, 0},
      {{0.5f, 0, 0, 0}, SSDThresholdResult::NoRelation, 0},
  };
  for (const Case& c : cases) {
    float t = -1;
    EXPECT_EQ(FindSSDThreshold(c.CS, t), c.result) << c.CS[0] << " " << c.CS[1];
    // The threshold is compared for a found root alone; what t holds after the other results is
    // left open.
    if (c.result == SSDThresholdResult::Found) {
      EXPECT_NEAR(t, c.threshold, 1e-4) << c.CS[1];
    }
  }
}

// ---- input detection ---------------------------------------------------------------

TEST_F(Et, DetectsTheInputsOfEachMethod) {
  // Method 3 at a daily step can start from sunshine without radiation. The model is built again
  // after each added grid, because a build looks the inputs up in the store and links what it
  // finds at that time.
  interval = "1440";
  rows[1] = "3";
  AddGrid("temperature", 10);
  const int32_t sunshine = AddGrid("sunshine_duration", 0.5f);
  AddGrid("albedo", 0.2f);
  ASSERT_EQ(Build(), 0) << out.str();
  // The mask equals the sunshine bit alone although temperature and albedo are in the store too:
  // those two have no bit here.
  EXPECT_EQ(et->Settings().EvapAvailability, evapinput::Sunshine);
  EXPECT_EQ(et->Linked().radiation, nullptr);
  EXPECT_EQ(et->Linked().sunshine, Data(sunshine));
  // With no night temperature in the store, the night link points to the day grid, so it is the
  // same matrix and not a copy.
  EXPECT_EQ(et->Linked().nightTemperature, et->Linked().dayTemperature);

  const int32_t global = AddGrid("global_radiation", 2000);
  ASSERT_EQ(Build(), 0);
  EXPECT_EQ(et->Linked().radiation, Data(global));
  EXPECT_EQ(et->Settings().UseNetRadiation, 0);
  // Net radiation takes the place of global radiation when both are present. The two share the one
  // Radiation bit, so UseNetRadiation is what tells which kind the linked grid holds.
  const int32_t net = AddGrid("net_radiation", 800);
  ASSERT_EQ(Build(), 0);
  EXPECT_EQ(et->Linked().radiation, Data(net));
  EXPECT_EQ(et->Settings().UseNetRadiation, 1);
  EXPECT_EQ(et->Settings().EvapAvailability, evapinput::Sunshine | evapinput::Radiation);

  // the corrected temperature comes first, wherever it stands in the store
  const int32_t corrected = AddGrid("corr_temperature", 11);
  ASSERT_EQ(Build(), 0);
  EXPECT_EQ(et->Linked().dayTemperature, Data(corrected));
}

const std::string kHumidityBlock =
    "-------------------------------------------------------------------\nFehler!\n"
    "Die Verdunstungsberechnung benoetigt mindestens eine der Datenarten\n"
    "Dampfdruck (e, in mbar) bzw. relative Luftfeuchtigkeit (RLF, in 1/1).\n"
    "-------------------------------------------------------------------\n";

// Methods 1 and 4 both end with code 46 and the same text when neither humidity nor vapour
// pressure is in the store. Both temperatures and the radiation are supplied first, so that the
// humidity is what remains missing for either method.
TEST_F(Et, PenmanMonteithAndHaudeNeedHumidityOrVapourPressure) {
  AddGrid("temperature", 10);
  AddGrid("temperature_14", 10);
  AddGrid("global_radiation", 2000);
  EXPECT_EQ(Build(), 46);
  EXPECT_TRUE(Has(out.str(), kHumidityBlock)) << out.str();
  // Both methods print the same block, so the first one has to be removed before the second build
  // can be judged by it.
  out.str("");
  interval = "1440";
  rows[1] = "4";
  EXPECT_EQ(Build(), 46);
  EXPECT_TRUE(Has(out.str(), kHumidityBlock)) << out.str();
  // the humidity of 14 h: Haude takes no other
  AddGrid("air_humidity", 0.5f);
  EXPECT_EQ(Build(), 46);
  const int32_t humidity = AddGrid("air_humidity_14", 0.5f);
  ASSERT_EQ(Build(), 0) << out.str();
  EXPECT_EQ(et->Linked().airHumidity, Data(humidity));
  // Method 4 also takes the 14 h temperature, although the plain temperature grid is in the store
  // as well.
  EXPECT_EQ(et->Linked().dayTemperature, Data(FindIndex("temperature_14")));
}

// Method 2 fails with code 33 on an empty input list and starts once a temperature is there. The
// availability mask then stays 0 and the optional links stay null, so code that reads them has to
// expect null for this method.
TEST_F(Et, HamonNeedsATemperatureOnly) {
  interval = "1440";
  rows[1] = "2";
  EXPECT_EQ(Build(), 33);
  EXPECT_TRUE(Has(out.str(), "Wether corr_temperature, temperature or temperature \nwhere found "
                             "in memory,\nOne of these data sets has to be present within "
                             "evapotranspiration \n"))
      << out.str();
  const int32_t t = AddGrid("temperature", 10);
  ASSERT_EQ(Build(), 0) << out.str();
  EXPECT_EQ(et->Settings().EvapAvailability, 0);
  EXPECT_EQ(et->Linked().dayTemperature, Data(t));
  EXPECT_EQ(et->Linked().radiation, nullptr);
  EXPECT_EQ(et->Linked().albedo, nullptr);
}

// Builds method 1 at a daily step first without and then with the night temperature. Air pressure
// and vapour pressure are optional extras here: the standard inputs build without them in other
// tests, and when present each adds its own bit to the mask.
TEST_F(Et, PenmanMonteithAtDailyStepsNeedsTheNightTemperature) {
  AddInputs(1);
  const int32_t pressure = AddGrid("air_pressure", 950);
  const int32_t vapour = AddGrid("vapor_pressure", 9);
  interval = "1440";
  EXPECT_EQ(Build(), 33);
  EXPECT_TRUE(Has(out.str(), "temperature_night not found in memory,\nThese data are needed "
                             "within evapotranspiration \n"))
      << out.str();
  const int32_t night = AddGrid("temperature_night", 4);
  ASSERT_EQ(Build(), 0) << out.str();
  const auto& in = et->Linked();
  EXPECT_EQ(in.nightTemperature, Data(night));
  EXPECT_EQ(in.airPressure, Data(pressure));
  EXPECT_EQ(in.vaporPressure, Data(vapour));
  EXPECT_EQ(et->Settings().EvapAvailability,
            evapinput::AirPressure | evapinput::Radiation | evapinput::Sunshine |
                evapinput::Humidity | evapinput::VaporPressure);
  // The layers are indexed from 1, so one vegetation layer gives a vector of two. The multilayer
  // land use stays null as long as no layer table is used.
  EXPECT_EQ(in.layer.size(), 2u);
  EXPECT_EQ(in.layer[1][verdunstungsmodellklasse::kRoughness],
            Data(FindIndex("RoughnessLength1")));
  EXPECT_EQ(in.soilEvaporationResistance, Data(FindIndex("SurfaceEvaporationResistance")));
  EXPECT_EQ(in.multilayerLanduse, nullptr);
  // every vegetation grid is required, the root depth too
  owner.ReleaseGrid(FindIndex("root_depth1"));
  EXPECT_EQ(Build(), 33);
  EXPECT_TRUE(Has(out.str(), "root_depth1 not found in memory"));
}

// ---- grids and statistics ----------------------------------------------------------

TEST_F(Et, RegistersItsGridsAtConsecutiveEntries) {
  AddInputs(1);
  // Taken before the build, as the grids go in from the first free entry on; afterwards it would
  // point behind them.
  const int32_t first = owner.FirstFreeGridIndex();
  ASSERT_EQ(Build(), 0) << out.str();
  const std::vector<std::string> names = {
      "pot_transpiration0", "real_transpiration0", "potential_InterceptionEvap0",
      "pot_transpiration1", "real_transpiration1", "potential_InterceptionEvap1",
      "potential_evaporation", "real_evaporation", "snow_evaporation",
      "AspectCorrectedGlobalRadiation", "SSDTemp"};
  // Layer 0 keeps the file name of the section, and a higher layer gets "_Layer_n" put in before
  // the extension: etp.grd becomes etp_Layer_1.grd.
  const std::vector<std::string> files = {"etp.grd", "etr.grd", "eip.grd",
                                          "etp_Layer_1.grd", "etr_Layer_1.grd",
                                          "eip_Layer_1.grd", "evap.grd", "evar.grd",
                                          "snowevap.grd", "correctedradiation", "SSDTemp"};
  for (size_t i = 0; i < names.size(); ++i) {
    const gridinfo& g = store[static_cast<size_t>(first) + i];
    EXPECT_EQ(g.internalName, names[i]) << i;
    EXPECT_EQ(g.fileName, files[i]) << i;
    const bool sunshine = names[i] == "SSDTemp";
    for (int32_t r = 1; r <= kRows; ++r)
      for (int32_t c = 1; c <= kCols; ++c) {
        // Cell (3, 4) lies outside the domain and has to keep the nodata value in all the grids.
        // Inside, the grids start at 0, except SSDTemp, which starts as nodata everywhere.
        const bool inside = !(r == 3 && c == 4);
        ASSERT_EQ(g.data[r][c], sunshine || !inside ? -9999.0f : 0.0f)
            << names[i] << " " << r << "," << c;
      }
  }
  // Three grids per layer and the interception evaporation is the third: 3 * 1 + 2 = 5. The
  // sunshine grid comes last of the eleven, at offset 10.
  EXPECT_EQ(et->LayerGridIndex(1, verdunstungsmodellklasse::kInterceptionEvap), first + 5);
  EXPECT_EQ(et->SingleGridIndex(verdunstungsmodellklasse::kSSDTemp), first + 10);
  // The entry after the last name is still empty, so the build registered no further grid behind
  // the eleven.
  EXPECT_EQ(store[static_cast<size_t>(first) + names.size()].internalName, "");
  // every statistic of the section is written: layers 0 and 1 of the
  // three per-layer ones and the four single ones
  for (const char* file : {"etp.txt", "etp_Layer_1.txt", "etr.txt", "etr_Layer_1.txt", "eip.txt",
                           "eip_Layer_1.txt", "evap.txt", "evar.txt", "snowevap.txt", "rgex.txt"})
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
}

// With a table of three layers, each of layers 0 to 3 gets three grids and three statistics. The
// layer number has to show up in the internal names and in the file names alike.
TEST_F(Et, EveryLayerOfTheMultilayerTableGetsItsGridsAndStatistics) {
  UseLayers(3);
  AddInputs(1, 3);
  // A path with dots but no extension: the layer suffix has to go to the end, giving
  // ../out/etp_Layer_2, and must not be put in at the dots of "../".
  rows[5] = "../out/etp";
  rows[7] = "etp.txt 1001";
  std::filesystem::create_directory("../out");
  ASSERT_EQ(Build(), 0) << out.str();
  ASSERT_EQ(et->LayerCount(), 3);
  int32_t perLayer = 0;
  for (int32_t k = 1; k <= 3; ++k)
    for (auto g : {verdunstungsmodellklasse::kPotTranspiration,
                   verdunstungsmodellklasse::kRealTranspiration,
                   verdunstungsmodellklasse::kInterceptionEvap})
      if (et->LayerGridIndex(k, g) != 0) ++perLayer;
  EXPECT_EQ(perLayer, 9);  // and three of layer 0
  const auto grid = [&](int32_t k, verdunstungsmodellklasse::LayerGrid g) {
    return store[static_cast<size_t>(et->LayerGridIndex(k, g))];
  };
  EXPECT_EQ(grid(2, verdunstungsmodellklasse::kPotTranspiration).fileName, "../out/etp_Layer_2");
  EXPECT_EQ(grid(2, verdunstungsmodellklasse::kPotTranspiration).internalName,
            "pot_transpiration2");
  EXPECT_EQ(grid(3, verdunstungsmodellklasse::kRealTranspiration).fileName, "etr_Layer_3.grd");
  EXPECT_EQ(et->Linked().multilayerLanduse, Data(FindIndex("landuse")));
  // Entry 0 and layers 1 to 3 make four.
  EXPECT_EQ(et->Linked().layer.size(), 4u);
  std::vector<std::string> statistics;
  for (const auto* s : et->FlushOrder()) statistics.push_back(s->fileName);
  EXPECT_EQ(statistics.size(), 16u);  // twelve per layer and the four single ones
  EXPECT_TRUE(std::filesystem::exists("etp_Layer_3.txt"));
  EXPECT_TRUE(std::filesystem::exists("eip_Layer_2.txt"));
  std::filesystem::remove_all("../out");
}

// Fixes the titles and their order in the registry, layer by layer and then the single ones. The
// potential transpiration is the one title that carries the method's name, and for layer 0 the
// real transpiration is replaced by the title of the total sum.
TEST_F(Et, StatisticTitlesNameTheLayerAndTheMethod) {
  // Collects the titles in registry order and passes over entries without a key, so unused places
  // do not count towards an index such as titles()[6].
  const auto titles = [&] {
    std::vector<std::string> keys;
    for (const StatisticRecord& r : registry)
      if (r.key != nullptr) keys.emplace_back(r.key);
    return keys;
  };
  interval = "1440";
  rows[1] = "2";
  AddGrid("temperature", 10);
  ASSERT_EQ(Build(), 0) << out.str();
  EXPECT_EQ(titles(), (std::vector<std::string>{
                          "pot_transpiration0(HAMON)__submodel:evapotranspiration",
                          "total_Evapotranspiration_as_sum_of_ETR1..n_EI1..n_EVAR_and_EVRS__"
                          "submodel:evapotranspiration",
                          "potential_InterceptionEvap0_submodel:evapotranspiration",
                          "pot_transpiration1(HAMON)__submodel:evapotranspiration",
                          "real_transpiration1_submodel:evapotranspiration",
                          "potential_InterceptionEvap1_submodel:evapotranspiration",
                          "potential_evaporation_submodel:", "real_evaporation_submodel:",
                          "snow_evaporation_submodel:",
                          "nach_Exposition_korrigierte_Globalstrahlung__submodel:"
                          "evapotranspiration"}));
  for (const auto* s : et->FlushOrder())
    EXPECT_EQ(s->decimals, s->fileName == "rgex.txt" ? 2 : 5) << s->fileName;
  std::ifstream header("etp_Layer_1.txt");
  std::string line;
  // The title stands on the second line of the statistic file; the first line is read and then
  // overwritten.
  std::getline(header, line);
  std::getline(header, line);
  EXPECT_EQ(line, "pot_transpiration1(HAMON)__submodel:evapotranspiration");

  // The model gives back its grids before it is destroyed, and the registry is emptied so that the
  // titles counted next are those of the second build.
  et->ClearMemory();
  et.reset();
  registry.assign(101, StatisticRecord{});
  UseLayers(2);
  AddInputs(1, 2);
  interval = "60";
  rows[1] = "1";
  ASSERT_EQ(Build(), 0) << out.str();
  // With two layers the registry holds layers 0, 1 and 2 with three statistics each, so the first
  // one of layer 2 stands at 2 * 3 = 6.
  EXPECT_EQ(titles()[6], "pot_transpiration2(Penman/Monteith)__submodel:evapotranspiration");
}

TEST_F(Et, APerLayerGridAtTheStoreLimitEndsTheStartUp) {
  AddInputs(1);
  // leave room for the first two per-layer grids only
  while (owner.FirstFreeGridIndex() < kGridStoreLimit - 2) AddGrid("filler", 0);
  EXPECT_EQ(Build(), 12);
  EXPECT_TRUE(Has(out.str(), "kein freies Grid mehr, gridmaxanzahl hoeher als 500 setzen!\n"))
      << out.str();
}

// The memory has one record per zone from index 1 on, so two zones give a size of 3. A sum of 1
// over a count of 2 agrees with the starting mean of 0.5, which gives a night step a value to use
// even if no day step has run before it.
TEST_F(Et, SunshineMemoryStartsWithHalfADayOfSunshine) {
  AddInputs(1);
  ASSERT_EQ(Build(), 0) << out.str();
  const auto& m = et->SunshineMemory();
  ASSERT_EQ(m.size(), 3u);
  for (size_t z = 1; z <= 2; ++z) {
    EXPECT_EQ(m[z].n, 2);
    EXPECT_EQ(m[z].sx, 1);
    EXPECT_EQ(m[z].zonenwert, 0.5);
    EXPECT_EQ(m[z].rel, 0);
    EXPECT_EQ(m[z].RelCellSum, 2);
  }
}

// ---- hand-overs, flush and release ---------------------------------------------------

TEST_F(Et, HandOversFlushAndRelease) {
  AddInputs(1);
  ASSERT_EQ(Build(), 0) << out.str();
  // The soil grids are looked up after the build and not during it. The storage is looked for
  // first: with neither grid present its name is in the message, and once it is there the missing
  // soil moisture is named.
  EXPECT_EQ(CodeOf([&] { et->LinkSoilStorage(); }), 33);
  EXPECT_TRUE(Has(out.str(), "soil_storage not found in memory"));
  const int32_t storage = AddGrid("soil_storage", 0.5f);
  EXPECT_EQ(CodeOf([&] { et->LinkSoilStorage(); }), 33);
  EXPECT_TRUE(Has(out.str(), "available_soil_moisture not found in memory"));
  const int32_t capacity = AddGrid("available_soil_moisture", 100);
  EXPECT_EQ(CodeOf([&] { et->LinkSoilStorage(); }), 0);
  EXPECT_EQ(et->Linked().soilStorage, Data(storage));
  EXPECT_EQ(et->Linked().availableSoilMoisture, Data(capacity));
  FloatMatrix factor = Data(storage);
  et->SetRadiationCorrection(factor);
  et->SetSnowStorageGrid(factor);
  EXPECT_EQ(et->Linked().radiationCorrection, factor);
  EXPECT_EQ(et->Linked().snowStorage, factor);
  // Null is a valid hand-over and takes the snow storage away again.
  et->SetSnowStorageGrid(nullptr);
  EXPECT_EQ(et->Linked().snowStorage, nullptr);

  std::vector<std::string> order;
  for (const auto* s : et->FlushOrder()) order.push_back(s->fileName);
  // The flush order is not the order of registration: within a layer the interception evaporation
  // comes before the real transpiration, and the radiation comes first of the single ones.
  EXPECT_EQ(order, (std::vector<std::string>{"etp.txt", "eip.txt", "etr.txt", "etp_Layer_1.txt",
                                             "eip_Layer_1.txt", "etr_Layer_1.txt", "rgex.txt",
                                             "evar.txt", "evap.txt", "snowevap.txt"}));
  et->FlushStatistics();

  et->ClearMemory();
  for (int32_t i = 1; i < kGridStoreLimit; ++i) {
    const std::string& name = store[static_cast<size_t>(i)].internalName;
    // Parts of names are enough to catch the grids of all layers. The search minds upper and lower
    // case, so the input SurfaceEvaporationResistance does not match "evaporation" and may stay in
    // the store.
    for (const char* own : {"transpiration", "InterceptionEvap", "evaporation",
                            "AspectCorrectedGlobalRadiation", "SSDTemp"})
      EXPECT_EQ(name.find(own), std::string::npos) << name;
  }
  EXPECT_TRUE(et->FlushOrder().empty() || et->FlushOrder().front()->statistic == nullptr);
}

// A method row that is no number would fail if it were read, so success proves that reading stops
// at the switch. The output is compared as a whole to show that nothing else is reported.
TEST_F(Et, SwitchedOffItReadsNothingMoreAndKeepsNothing) {
  moduleSwitch = "0";
  rows[1] = "not a number";
  ASSERT_EQ(Build(), 0) << out.str();
  EXPECT_EQ(out.str(), "initializing module evapotranspiration\n");
  // The soil grids are missing here, which ends a switched-on model with code 33; a switched-off
  // one returns without looking for them.
  EXPECT_EQ(CodeOf([&] { et->LinkSoilStorage(); }), 0);
  // Real grids are handed over, so the null links below show that the call was ignored and not
  // that nothing was given.
  et->SetRadiationCorrection(Data(1));
  et->SetSnowStorageGrid(Data(1));
  EXPECT_EQ(et->Linked().soilStorage, nullptr);
  EXPECT_EQ(et->Linked().radiationCorrection, nullptr);
  EXPECT_EQ(et->Linked().snowStorage, nullptr);
  EXPECT_EQ(FindIndex("pot_transpiration0"), 0);
  et->FlushStatistics();
}

// ---- lakes -------------------------------------------------------------------------

TEST_F(Et, ReadsTheLakeLinesAlsoWhenSwitchedOff) {
  AddInputs(1);
  AddGrid("lake_codes", 1);
  for (const char* on : {"1", "0"}) {
    moduleSwitch = on;
    more = "[lake_model]\n1  lakes\n3  method\n0.08\n0.001\n0\n";
    ASSERT_EQ(Build(), 0) << out.str();
    out.str("");
    EXPECT_EQ(CodeOf([&] { et->ReadLakeModel("[lake_model]"); }), 28) << on;
    EXPECT_EQ(out.str(),
              "\n\n=======================================\n!!!! ERROR !!!! \n\n"
              "\nLAKE-grid was found, but no POND-Grid. For using lakes,"
              "\nboth grids as well as the MAXPOND grid must be present."
              "\n\n=======================================\n\n");
    const int32_t pond = AddGrid("ponding_storage", 0);
    out.str("");
    EXPECT_EQ(CodeOf([&] { et->ReadLakeModel("[lake_model]"); }), 211) << on;
    EXPECT_EQ(out.str(),
              "\n\n=======================================\n"
              "!!!! ERROR !!!! \n\n "
              "Error in initialization method for [lake_model].\n"
              "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n"
              "In either case, theta_soil will be set to saturated, if the cell is marked as lake "
              "and POND is > 0."
              "\n\n=======================================\n\n");
    more = "[lake_model]\n1  lakes\n2  method\n0.08\n0.001\n0\n";
    // The lake text has changed but no build follows, so the section has to be written out again
    // before it is read.
    WriteSection();
    ASSERT_EQ(CodeOf([&] { et->ReadLakeModel("[lake_model]"); }), 0) << out.str();
    EXPECT_EQ(et->LakeSwitch(), 1);
    EXPECT_EQ(et->LakeInitMethod(), 2);
    EXPECT_FLOAT_EQ(et->AlbedoOpenWater(), 0.08f);
    EXPECT_FLOAT_EQ(et->Z0OpenWater(), 0.001f);
    EXPECT_EQ(et->Ponding(), Data(pond));
    EXPECT_EQ(et->LakeCodes(), Data(FindIndex("lake_codes")));
    // Takes the ponding grid out for the next pass, which has to meet the missing grid again.
    owner.ReleaseGrid(pond);
  }
}

// The open water's roughness length goes into a logarithm; its albedo only
// weighs the net radiation, whose negative evaporation counts as 0, so an
// unusual one is taken.
TEST_F(Et, OpenWaterRoughnessNotAbove0IsRefusedAndAnyAlbedoTaken) {
  struct Case {
    const char* albedo;
    const char* z0;
    int32_t code;
    const char* message;
  };
  const Case cases[] = {
      {"-0.1", "0.001", 0, ""},
      {"1.5", "0.001", 0, ""},
      {"0.08", "0", 10, "z0_OpenWater for evapotranspiration is 0, but must be above 0 (m)\n"},
      {"0.08", "-0.001", 10, "z0_OpenWater for evapotranspiration is -0.001, but must be above 0 (m)\n"},
  };
  AddInputs(1);
  AddGrid("lake_codes", 1);
  const int32_t pond = AddGrid("ponding_storage", 0);
  for (const Case& c : cases) {
    more = std::string("[lake_model]\n1  lakes\n2  method\n") + c.albedo + "\n" + c.z0 + "\n0\n";
    ASSERT_EQ(Build(), 0) << out.str();
    out.str("");
    EXPECT_EQ(CodeOf([&] { et->ReadLakeModel("[lake_model]"); }), c.code) << c.albedo << c.message;
    // The whole output is compared, so an accepted albedo of -0.1 or 1.5 must not even print a
    // warning. The roughness limit is exclusive: 0 is refused just as -0.001 is.
    EXPECT_EQ(out.str(), c.message);
  }
  owner.ReleaseGrid(pond);
}

// With the switch at 0 the section may end after its first line. A lake grid without a ponding
// grid is no error then, unlike code 28 with the switch at 1, and neither grid is linked.
TEST_F(Et, LakeSwitchZeroReadsNothingMore) {
  AddInputs(1);
  AddGrid("lake_codes", 1);
  more = "[lake_model]\n0  lakes off\n";
  ASSERT_EQ(Build(), 0) << out.str();
  ASSERT_EQ(CodeOf([&] { et->ReadLakeModel("[lake_model]"); }), 0) << out.str();
  EXPECT_EQ(et->LakeSwitch(), 0);
  EXPECT_EQ(et->LakeCodes(), nullptr);
  EXPECT_EQ(et->Ponding(), nullptr);
}

}  // namespace
