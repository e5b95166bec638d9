/*
 * Starts one meteorological variable from a control file section and steps it through its dates,
 * checking exit codes, messages, settings and registered grids. A test writes its input files,
 * fills a VariableSection and passes it to Build, which returns 0 or an error code. Build leaves
 * the interpolator in meteo, its result grid at index in the shared store and its messages in out.
 * NextStep then moves to the following record and ClearMemory takes the grids out of the store
 * again. Files and control sections have to be in place before Build, and Build already stands on
 * the first date, so step counts start at 1.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "MeteoStartUp.h"

namespace {

// Fixture for the variables fed from station files. The base SetUp runs first, then a file of 3
// stations with 20 records is written, which tests here use or replace by naming other files in
// stationLines.
class Interpolator : public MeteoStartUp {
 protected:
  void SetUp() override {
    MeteoStartUp::SetUp();
    Stations(3, 20).Write("data/temperature.dat");
  }
};

TEST_F(Interpolator, BuildsFromItsSectionAndRegistersItsResultGrid) {
  VariableSection s;
  // The words after AdditionalColumns=0 are free text. Only the file name may reach
  // stationFiles[0], which is checked below.
  s.stationLines = {"data/temperature.dat AdditionalColumns=0 the station file"};
  ASSERT_EQ(Build(s), 0) << out.str();
  EXPECT_NE(out.str().find("file meteoint, compiled at "), std::string::npos);
  EXPECT_EQ(store[static_cast<size_t>(index)].internalName, "temperature");
  EXPECT_EQ(store[static_cast<size_t>(index)].fileName, "out/temperature.grd");
  EXPECT_EQ(store[static_cast<size_t>(index)].data, meteo->ResultGrid());
  // Build provides the grid but interpolates nothing, so the cell checked here still holds -9999.
  EXPECT_EQ(meteo->ResultGrid()[1][1], -9999);
  EXPECT_EQ(meteo->Settings().stationFiles[0], "data/temperature.dat");
  EXPECT_EQ(meteo->Stations(0).count, 3);
  int64_t h = 0, d = 0, m = 0, y = 0;
  meteo->GetDate(h, d, m, y);
  EXPECT_EQ(StepDate(h, d, m, y).day, 1);
  // The value index starts at 1 while the index of the station file starts at 0: values[2] belongs
  // to the second station of file 0.
  EXPECT_EQ(meteo->Stations(0).values[2], 1.5);
  meteo->NextStep();
  meteo->GetDate(h, d, m, y);
  EXPECT_EQ(d, 2);
  EXPECT_EQ(meteo->Stations(0).values[3], 2.75);
  meteo->ClearMemory();
  // Checked while meteo still exists, so the emptied name is the work of ClearMemory and not of
  // the destructor. Swapping this with the reset would lose that distinction.
  EXPECT_EQ(store[static_cast<size_t>(index)].internalName, "");
  meteo.reset();
}

TEST_F(Interpolator, TheStationFileLineGivesTheAdditionalColumns) {
  StationFileText f = Stations(2, 3);
  f.additionalColumns = 2;
  // Drops the records that Stations made, so that the file holds just the three days generated
  // next, after the two additional columns were set.
  f.records.clear();
  f.Daily1995(3, [](int32_t day, int32_t) { return 10.0 * day; });
  f.Write("data/extra.dat");
  VariableSection s;
  s.stationLines = {"data/extra.dat AdditionalColumns=2 comment"};
  ASSERT_EQ(Build(s), 0) << out.str();
  EXPECT_EQ(meteo->Settings().additionalColumns[0], 2);
  // The count stays at 2: the two additional columns must not be taken for further stations. The
  // value below is 10 * 1 for the first day.
  EXPECT_EQ(meteo->Stations(0).count, 2);
  EXPECT_EQ(meteo->Stations(0).values[1], 10);
}

TEST_F(Interpolator, AMethodOutside1To9EndsWith53AfterTheResultGridIsRegistered) {
  // 0 and 10 are the nearest values on either side of the valid range 1 to 9.
  for (int32_t method : {0, 10}) {
    VariableSection s;
    s.method = method;
    // The log grows from one Build to the next. Without emptying it, the message of an earlier
    // pass could satisfy the search below.
    out.str("");
    EXPECT_EQ(Build(s), 53);
    EXPECT_NE(out.str().find("error! interpolation method has to range from 1..9 (here: " +
                             std::to_string(method) + ")\n"),
              std::string::npos)
        << out.str();
    // A failed Build still leaves index pointing at the result grid, since the grid is registered
    // before the method is refused.
    EXPECT_EQ(store[static_cast<size_t>(index)].internalName, "temperature");
  }
}

TEST_F(Interpolator, TheDescriptionPrintsTheDistanceAsGiven) {
  struct Case {
    const char* weight;
    float kept;
    const char* header;
  };
  // With a weight of 2 the distance is kept squared, 5000 * 5000 = 25e6, otherwise as given. The
  // cases fit a weight cut to whole thousandths: 2.0004 becomes 2000 and counts as 2, while 1.9999
  // becomes 1999 and does not, although the header rounds it to 2.0. The header shows 5000 either
  // way.
  for (const Case& c : {Case{"2.0", 25e6f, "weighting =  2.0,  maxentf =     5000"},
                        Case{"2.0004", 25e6f, "weighting =  2.0,  maxentf =     5000"},
                        Case{"2.5", 5000, "weighting =  2.5,  maxentf =     5000"},
                        Case{"1.9999", 5000, "weighting =  2.0,  maxentf =     5000"}}) {
    VariableSection s;
    s.weight = c.weight;
    s.statistic = "out/temperature.sta 1001";
    ASSERT_EQ(Build(s), 0) << out.str();
    // Exact comparison works here because 25e6 and 5000 both have an exact float value.
    EXPECT_EQ(meteo->Settings().maxDistance, c.kept) << c.weight;
    EXPECT_EQ(meteo->Settings().maxDistanceGiven, 5000);
    EXPECT_NE(meteo->Description().find(c.header), std::string::npos) << meteo->Description();
    // The statistic file has to carry the same header as the description, so a change of the
    // format shows up in both places.
    EXPECT_NE(ReadFile("out/temperature.sta").find(c.header), std::string::npos) << c.weight;
  }
}

TEST_F(Interpolator, EveryMethodDescribesItsInputs) {
  // Methods 6 and 8 read a second station file, which must describe the same stations as the
  // first, hence the same call as in SetUp.
  Stations(3, 20).Write("data/residuals.dat");
  WriteFile("data/grids.txt", "1\n2\n3\n4\n5\n1995 1 1 24 a.grd\n");
  struct Case {
    int32_t method;
    std::vector<std::string> lines;
    const char* text;
  };
  for (const Case& c : {
           Case{4, {"data/temperature.dat"},
                "temperature interpolated with Thiessen from data/temperature.dat, "
                "zones from data/zones.grd, control file run.$$$, additional columns: 0"},
           Case{5, {"data/temperature.dat"},
                "temperature interpolated with bilinear interpolation from data/temperature.dat, "
                "zones from data/zones.grd, control file run.$$$, additional columns: 0"},
           Case{6, {"data/temperature.dat", "data/residuals.dat"},
                "temperature interpolated with bilinear interpolation of gradients "
                "(data/temperature.dat, add. col.: 0) and residuals (data/residuals.dat, add. "
                "col.: 0), linearly combined, zones from data/zones.grd, control file run.$$$"},
           Case{7, {"data/temperature.dat"},
                "temperature interpolated with bicubic spline interpolation (data/temperature.dat, "
                "add. col.: 0), zones from data/zones.grd, control file run.$$$"},
           Case{8, {"data/temperature.dat", "data/residuals.dat"},
                "temperature interpolated with bicubic spline interpolation of gradients "
                "(data/temperature.dat, add. col.: 0) and residuals (data/residuals.dat, add. "
                "col.: 0), linearly combined, zones from data/zones.grd, control file run.$$$"},
           Case{9, {"data/grids.txt"},
                "temperature read in from grids containing already interpolated data "
                "(data/grids.txt, add. col.: 0) zones from data/zones.grd, control file run.$$$"},
       }) {
    VariableSection s;
    s.method = c.method;
    s.stationLines = c.lines;
    ASSERT_EQ(Build(s), 0) << out.str();
    // The whole text is compared, not a part of it, so a changed space or comma in a description
    // fails the test. The zones and control file names in it come from the base fixture's set-up.
    EXPECT_EQ(meteo->Description(), c.text) << c.method;
  }
}

TEST_F(Interpolator, TwoStationFilesMustDescribeTheSameStations) {
  StationFileText second = Stations(3, 20);
  // Index 1 is station 2 in the message. Its altitude rises from 420 to 420.1, the value printed
  // after H, so a difference of a tenth is already enough for error 73.
  second.altitude[1] += 0.1;
  second.Write("data/residuals.dat");
  VariableSection s;
  s.method = 6;
  s.stationLines = {"data/temperature.dat", "data/residuals.dat"};
  EXPECT_EQ(Build(s), 73);
  EXPECT_NE(out.str().find("\n\n------- Error 73 in Interpolation input data ---------\n"
                           "Altitude and/or coordinates of station 2 are different in\n"
                           "meteorological station files data/residuals.dat\nH: 420.1,"),
            std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("------- Program terminated due to input data error ---------\n\n"),
            std::string::npos);

  // The second file now has 4 stations against 3 in the first. Only the data file changes; the
  // section from the Build above is used again, and the message gives the second file's count
  // first.
  Stations(4, 20).Write("data/residuals.dat");
  out.str("");
  EXPECT_EQ(BuildAgain("temperature"), 73);
  EXPECT_NE(out.str().find("contain a different number of stations \n(4 and 3, resp.)\n"),
            std::string::npos)
      << out.str();
}

TEST_F(Interpolator, StationFilesAtDifferentDatesEndWith73AtTheFirstAdvance) {
  // Starts without records so that the dates can be set by hand. The first one agrees with the
  // other file and lets Build succeed; the second is 23 h against 24 h, which shows only when
  // NextStep reads it.
  StationFileText second = Stations(3, 0);
  second.Add(1995, 1, 1, 24, {1, 2, 3});
  second.Add(1995, 1, 2, 23, {1, 2, 3});
  second.Write("data/residuals.dat");
  VariableSection s;
  s.method = 6;
  s.stationLines = {"data/temperature.dat", "data/residuals.dat"};
  ASSERT_EQ(Build(s), 0) << out.str();
  // Needed for the exact comparison below, which would otherwise also see the start-up messages.
  out.str("");
  EXPECT_EQ(CodeOf([&] { meteo->NextStep(); }), 73);
  EXPECT_EQ(out.str(),
            "error reading date from stationfiles:\n"
            "file data/temperature.dat: YYYY=1995, MM=1, DD=2, HH=24\n"
            "file data/residuals.dat: YYYY=1995, MM=1, DD=2, HH=23\n");
}

TEST_F(Interpolator, TheEndDateIsTheLastRecord) {
  // Start and end, each as hour, day, month and year: from 24 h on 1.1.1995 to 24 h on 3.1.1995.
  // The file goes on to day 20, so the end date is what stops the run.
  control.sections["[model_time]"] = "24\n1\n1\n1995\n24\n3\n1\n1995\n";
  ASSERT_EQ(Build(VariableSection{}), 0) << out.str();
  for (int64_t day = 2; day <= 3; ++day) {
    meteo->NextStep();
    EXPECT_FALSE(meteo->IsEndOfData());
    int64_t h = 0, d = 0, m = 0, y = 0;
    meteo->GetDate(h, d, m, y);
    EXPECT_EQ(d, day);
  }
  // The end date itself is still a valid step. Only the advance beyond day 3 raises the end of
  // data.
  meteo->NextStep();
  EXPECT_TRUE(meteo->IsEndOfData());
}

TEST_F(Interpolator, StopAtCurrentDateEndsTheDataAtTheNextAdvance) {
  ASSERT_EQ(Build(VariableSection{}), 0) << out.str();
  meteo->NextStep();
  meteo->StopAtCurrentDate();
  meteo->NextStep();
  EXPECT_TRUE(meteo->IsEndOfData());
  int64_t h = 0, d = 0, m = 0, y = 0;
  meteo->GetDate(h, d, m, y);
  // The advance that ends the data leaves the date where it was, on day 2, instead of moving to
  // day 3.
  EXPECT_EQ(d, 2);
}

TEST_F(Interpolator, StationDataThatEndEarlyEndTheVariable) {
  ASSERT_EQ(Build(VariableSection{}), 0) << out.str();
  // Build has loaded record 1. Nineteen advances bring records 2 to 20, and the twentieth finds
  // none and is not counted, which gives 20.
  int32_t steps = 1;
  while (!meteo->IsEndOfData()) {
    meteo->NextStep();
    if (!meteo->IsEndOfData()) ++steps;
  }
  EXPECT_EQ(steps, 20);
}

// Refused as the section is read, with the value's label and 17.
TEST_F(Interpolator, ValuesThatCannotServeAreRefusedWithTheirLabel) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. Each case alters one
    // field of a default section that builds without error, so the refusal must come from that
    // field.
    void (*change)(VariableSection&);
    const char* label;
  };
  // The 32-bit cases lie beyond 2147483647: 3e9 does so directly, and 2.2e6 does so once the
  // weight is turned into thousandths, 2.2e9. A point count of 0 is refused for scenario kind 2,
  // while kind 1 accepts it in the scenario test further down.
  const Case cases[] = {
      {"NaN scaling", [](VariableSection& s) { s.scaling = "nan"; }, "scaling factor for "},
      {"NaN limit", [](VariableSection& s) { s.missingLimit = "NaN"; }, "nodata value in "},
      {"zero limit", [](VariableSection& s) { s.missingLimit = "0"; }, "nodata value in "},
      {"negative limit", [](VariableSection& s) { s.missingLimit = "-999"; }, "nodata value in "},
      {"limit beyond 32 bits", [](VariableSection& s) { s.missingLimit = "3e9"; },
       "nodata value in "},
      {"NaN weight", [](VariableSection& s) { s.weight = "nan"; }, "idw-weight in "},
      {"weight code beyond 32 bits", [](VariableSection& s) { s.weight = "2.2e6"; },
       "idw-weight in "},
      {"negative weight code beyond 32 bits", [](VariableSection& s) { s.weight = "-2.2e6"; },
       "idw-weight in "},
      {"NaN distance", [](VariableSection& s) { s.distance = "nan"; }, "maximum distance in "},
      {"NaN upper replacement", [](VariableSection& s) { s.above = "-nan"; },
       "upper replacement for limit-exceeding results in "},
      {"negative SzenNum", [](VariableSection& s) { s.scenario = "1\n1\n-1"; }, "SzenNum in "},
      {"no points to multiply", [](VariableSection& s) { s.scenario = "1\n2\n0"; }, "SzenNum in "},
      {"negative additional columns",
       [](VariableSection& s) { s.stationLines = {"data/temperature.dat AdditionalColumns=-1"}; },
       "AdditionalColumns of station file nr. 0 in "},
  };
  for (const Case& c : cases) {
    VariableSection s;
    c.change(s);
    out.str("");
    EXPECT_EQ(Build(s), 17) << c.name << "\n" << out.str();
    EXPECT_NE(out.str().find(std::string("error in control file, ") + c.label + "temperature"),
              std::string::npos)
        << c.name << "\n" << out.str();
  }
}

// A maximum distance that no station lies within and result limits that
// replace every value are unusual, not undefined: the start-up takes them.
TEST_F(Interpolator, UnusualDistancesAndLimitsAreValid) {
  struct Case {
    const char* name;
    void (*change)(VariableSection&);
  };
  const Case cases[] = {
      {"distance 0", [](VariableSection& s) { s.distance = "0"; }},
      {"distance below 0", [](VariableSection& s) { s.distance = "-5000"; }},
      {"distance 0 of the weight 1.5", [](VariableSection& s) {
         // A weight other than 2 keeps the distance unsquared, so here the zero is stored as
         // given.
         s.weight = "1.5";
         s.distance = "0";
       }},
      {"lower limit above the upper", [](VariableSection& s) {
         // Any number is below 70 or above 60, and one such as 65 is both.
         s.lower = "70";
         s.upper = "60";
       }},
  };
  for (const Case& c : cases) {
    VariableSection s;
    c.change(s);
    out.str("");
    EXPECT_EQ(Build(s), 0) << c.name << "\n" << out.str();
  }
}

TEST_F(Interpolator, ScenarioPointsAreReadAndPercentBecomesAFactor) {
  VariableSection s;
  s.scenario = "1\n3\n1\n100 200 20 20 20 20 20 20 20 20 20 20 20 -10 comment";
  ASSERT_EQ(Build(s), 0) << out.str();
  // One point gives two rows because rows and columns are counted from 1 and row 0 is not used for
  // a point.
  ASSERT_EQ(meteo->Settings().scenario.size(), 2u);
  EXPECT_EQ(meteo->Settings().scenario[1][1], 100);
  // Columns 1 and 2 are the two leading numbers, and columns 3 to 14 hold twelve percentages. 20
  // becomes 20 / 100 + 1 = 1.2 and -10 becomes 0.9. The expectation repeats the float arithmetic
  // so that both sides round alike.
  EXPECT_EQ(meteo->Settings().scenario[1][3], 20.0f / 100 + 1);
  EXPECT_EQ(meteo->Settings().scenario[1][14], -10.0f / 100 + 1);

  s.scenario = "1\n1\n0";  // an added scenario needs no point
  EXPECT_EQ(Build(s), 0) << out.str();

  // The columns are counted from 1 over the whole row: 100, 200, 1, 2 and 3 fill five, so the
  // unreadable x is column 6.
  s.scenario = "1\n2\n1\n100 200 1 2 3 x";
  out.str("");
  EXPECT_EQ(Build(s), 48);
  EXPECT_NE(out.str().find("\nerror! scenario-data row 1, column 6 in temperature: read error!"),
            std::string::npos);
}

TEST_F(Interpolator, AScenarioOfGridsRegistersTheStartMonthsGrid) {
  std::string names;
  for (int32_t month = 1; month <= 12; ++month) {
    const std::string file = "data/scenario" + std::to_string(month) + ".grd";
    // Each month's grid holds a tenth of its number, so the 0.1 found later proves that the grid
    // of January, the start month, was loaded.
    Given(file, static_cast<float>(month) / 10);
    names += "\n" + file + "  month " + std::to_string(month);
  }
  VariableSection s;
  s.scenario = "1\n5" + names;
  ASSERT_EQ(Build(s), 0) << out.str();
  // A reference and not a copy, so the check after ClearMemory sees the entry as it is then. The
  // scaling grid takes the place right after the result grid. Don't use it after another Build,
  // which may rearrange the store.
  const gridinfo& g = store[static_cast<size_t>(index) + 1];
  EXPECT_EQ(g.internalName, "scalinggrid_temperature");
  EXPECT_EQ(g.fileName, "data/scenario1.grd");
  EXPECT_EQ(g.data[2][2], 0.1f);
  meteo->ClearMemory();
  EXPECT_EQ(g.internalName, "");
  meteo.reset();

  // The names are words wherever they stand: only the end of the file ends
  // them early (the section of "zwind" is the file's last), and only the end
  // of the file or the next section may follow the twelfth.
  struct Case {
    // The first case gives two names, so the search fails at month 3. The second gives all twelve
    // and one more, which is reported by name.
    std::string scenario, message;
  };
  const Case cases[] = {
      {"1\n6\ndata/scenario1.grd\ndata/scenario2.grd",
       "error in the control file: scenariogrid for month 3 in zwind not found!\n"},
      {"1\n5" + names + "\n\n  data/scenario13.grd  # one more\n",
       "error in the control file: data/scenario13.grd follows the scenariogrid for month 12 in "
       "zwind\nThere have to be exactly 12 filenames"},
  };
  for (const Case& c : cases) {
    s.scenario = c.scenario;
    out.str("");
    EXPECT_EQ(Build(s, "zwind"), 17) << c.scenario;
    EXPECT_NE(out.str().find(c.message), std::string::npos) << out.str();
  }
  // Twelve names and blank lines before the end of the file.
  s.scenario = "1\n5" + names + "\n\n   \n";
  out.str("");
  EXPECT_EQ(Build(s, "zwind"), 0) << out.str();
}

TEST_F(Interpolator, ABlankStationFileLineEndsWith49) {
  VariableSection s;
  // A line of blanks has no file name to read. The message counts station files from 0, so the
  // first one is nr. 0.
  s.stationLines = {"   "};
  EXPECT_EQ(Build(s), 49);
  EXPECT_NE(out.str().find("error reading station data file name nr. 0 for interpolation of "
                           "temperature\n"),
            std::string::npos);
}

// Fixture for method 2, which takes its values from binary regression files. It adds no SetUp of
// its own; a test writes the files it needs and calls TwoRegions only if it wants more than one
// region.
class RegressionInterpolator : public MeteoStartUp {
 protected:
  // Two regression regions: the west (code 1) and the east (code 2).
  void TwoRegions() {
    StandardGrids({{"data/regions.grd", "regression_regions"}});
    control.sections["[region_transition_distance]"] = "0  transition distance\n";
    std::vector<float> r;
    // Copies the zone codes cell by cell as floats, so the regression regions have the same
    // borders as the zones.
    for (float z : zones.values) r.push_back(z);
    Given("data/regions.grd", r);
  }
  // One record at 24 h for each of the first n days of January 1995, so n must not exceed 31. The
  // coefficient a1 equals the day, which lets a test tell from it which record is current.
  static std::vector<RegressionValues> Days(int32_t n) {
    std::vector<RegressionValues> r;
    for (int32_t d = 1; d <= n; ++d) r.push_back(RegressionValues{1995, 1, d, 24, {static_cast<float>(d)}});
    return r;
  }
};

TEST_F(RegressionInterpolator, RegionsThatDisagreeInADateEndWith52) {
  TwoRegions();
  WriteBinaryRegression("data/west.reg", Days(5));
  std::vector<RegressionValues> east = Days(5);
  // Index 2 is the record of 3 January. Build reads day 1 and the first advance day 2, where both
  // files agree, so error 52 comes at the second advance.
  east[2].hour = 12;
  WriteBinaryRegression("data/east.reg", east);
  VariableSection s;
  s.method = 2;
  s.regressionFiles = {"data/west.reg", "data/east.reg"};
  ASSERT_EQ(Build(s), 0) << out.str();
  EXPECT_EQ(meteo->RegionCount(), 2);
  EXPECT_NE(meteo->Description().find("interpolated with regression from  data/west.reg, "
                                      "data/east.reg, zones from"),
            std::string::npos)
      << meteo->Description();
  meteo->NextStep();
  // Regions are counted from 1. The second region has to move along with the first, hence a1 = 2
  // on day 2.
  EXPECT_EQ(meteo->Region(2).Current().a1, 2.0f);
  out.str("");
  EXPECT_EQ(CodeOf([&] { meteo->NextStep(); }), 52);
  EXPECT_NE(out.str().find("error in date column of temperature for IDW*Regress \n\n"
                           "Date from station/regress file data/west.reg:\n3.1.1995 24 h\n\n"
                           "but date from regres file data/east.reg:\n3.1.1995 12 h\n"),
            std::string::npos)
      << out.str();
}

TEST_F(RegressionInterpolator, OneRegionWithoutRegionsEndsAtTheEndDate) {
  control.sections["[model_time]"] = "24\n1\n1\n1995\n24\n4\n1\n1995\n";
  WriteBinaryRegression("data/all.reg", Days(10));
  VariableSection s;
  s.method = 2;
  s.regressionFiles = {"data/all.reg"};
  ASSERT_EQ(Build(s), 0) << out.str();
  EXPECT_EQ(meteo->RegionCount(), 1);
  int32_t steps = 1;
  for (meteo->NextStep(); !meteo->IsEndOfData(); meteo->NextStep()) ++steps;
  EXPECT_EQ(steps, 4);
  // Ten records are on file but the end date is day 4. The advance that ends the data must leave
  // the coefficients of day 4 in place and not load those of day 5.
  EXPECT_EQ(meteo->Region(1).Current().a1, 4.0f);
}

TEST_F(Interpolator, AGridListIsClosedAtTheRelease) {
  WriteFile("data/grids.txt", "1\n2\n3\n4\n5\n1995 1 1 24 a.grd\n1995 1 2 24 b.grd\n"
                              "1995 1 3 24 c.grd\n");
  VariableSection s;
  s.method = 9;
  s.stationLines = {"data/grids.txt"};
  ASSERT_EQ(Build(s), 0) << out.str();
  EXPECT_EQ(meteo->GridListName(), "a.grd");
  meteo->NextStep();
  EXPECT_EQ(meteo->GridListName(), "b.grd");
  // The list stays open between steps because the next name is read from it at each advance.
  // ClearMemory has to give it up, after which Grids returns null.
  EXPECT_TRUE(meteo->Grids()->IsOpen());
  meteo->ClearMemory();
  EXPECT_EQ(meteo->Grids(), nullptr);
  meteo.reset();
}

}  // namespace
