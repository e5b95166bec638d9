/*
 * Runs the start-up of a settings object end to end on a 3 x 4 catchment written to disk, and
 * checks the returned codes, the messages, the grid store and the settings. A test changes parts
 * of ControlSections; StartUp renders them into run.cntrl, constructs the object and calls
 * InitStep until it is done, a step fails or a step limit is reached. The object, the grid store
 * and the message stream belong to the fixture and outlast a single start-up, so a test with
 * several cases has to release the object and clear the messages between them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "CodeOf.h"
#include "ControlFileBuilder.h"
#include "GridFiles.h"
#include "ProbeObject.h"
#include "TempDirTest.h"
#include "settings/defaultini.h"

namespace {

// The general sections of a small catchment; each test changes what it needs.
struct ControlSections {
  // Four values, one per line, which reach the settings as progressInterval, reportSwitch,
  // thirdSwitch and minToIntEnd.
  std::string outputInterval = "1\n0\n0\n0\n";
  // The count comes first and the codes follow in ascending order: 2, 1, 2 is a list of the two
  // codes 1 and 2.
  std::string outputList = "2\n1\n2\n";
  std::string coordinates = "51.0\n8.5\n15.0\n1.0\n";
  std::string meteoCount = "0\n";
  std::string meteoNames = "";
  // $dir stands for data/, and the double slash after it adds no second one: the store later shows
  // data/zones.asc.
  std::string zoneGrid = "$dir//zones.asc\n";
  std::string elevation = "$dir//dem.asc\n";
  std::string standardGrids = "1\n$dir//landuse.asc landuse 0\n";
  // Hour, day, month and year of the start, then the same four for the end.
  std::string modelTime = "0\n1\n1\n1995\n24\n31\n12\n1995\n";
  std::string radiation = "0\n60\n";
  // Each variable grid takes three lines: file, identifier, fill code and default value on the
  // first, then two numbers on lines of their own. With 0 in both, EndOfStep writes no file for
  // the grid.
  std::string variableGrids = "1\n$dir//albedo.grd albedo 0 0.2\n0\n0\n";
  std::string soilTable = "1\n1 loam 25 35 0.00001 300\n";
  // The one entry has code 2, the code SetUp puts into the cells of the land-use grid. JulDays
  // names two days, so the rows after it give two values each.
  std::string landuseTable =
      "1\n2 meadow method = VariableDayCount { RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;\n"
      "  JulDays = 1 366; Albedo = 0.2 0.2; rsc = 80 80; LAI = 2 2; Z0 = 0.05 0.05;\n"
      "  VCF = 0.9 0.9; RootDepth = 0.4 0.4; AltDep = 0 0; }\n";
  // Compared with the whole section name, brackets included, such as [zone_grid].
  std::string omit;  // a section left out

  std::string Text() const {
    std::string t = "$set $dir = data/\n# a test catchment\n";
    // Leaves out header and body together. The word behind the bracketed name means that a header
    // is found although more text follows it on the line.
    auto add = [&](const std::string& name, const std::string& body) {
      if (name != omit) t += name + "  section\n" + body;
    };
    add("[output_interval]", outputInterval);
    add("[output_list]", outputList);
    add("[coordinates]", coordinates);
    add("[meteo_data_count]", meteoCount);
    add("[meteo_names]", meteoNames);
    add("[zone_grid]", zoneGrid);
    add("[elevation_model]", elevation);
    add("[standard_grids]", standardGrids);
    add("[model_time]", modelTime);
    add("[radiation_correction]", radiation);
    add("[soil_table]", soilTable);
    add("[variable_grids]", variableGrids);
    add("[landuse_table]", landuseTable);
    return t;
  }
};

// Holds the catchment's grids and everything one start-up needs. Tests may overwrite the files in
// data/ before they call StartUp.
class Defaultini : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    std::filesystem::create_directory("data");
    // zones 7, 3, 3, 12 in the first row; a hole and an empty row below
    zones = TestGrid::Of(3, 4, {7, 3, 3, 12,  //
                                3, -9999, 3, -9999,  //
                                -9999, -9999, -9999, -9999});
    WriteZones();
    // Heights rise by 10 from cell to cell, row by row, so a value tells which cell it came from:
    // 430 can only be row 1, column 4.
    WriteAsciiGrid("data/dem.asc", zones.With({400, 410, 420, 430, 440, 450, 460, 470, 480,
                                               490, 500, 510}));
    // Code 2 goes into the cells outside the domain as well and matches the single entry of the
    // default land-use table.
    WriteAsciiGrid("data/landuse.asc", zones.With(std::vector<float>(12, 2)));
  }
  void WriteZones() { WriteAsciiGrid("data/zones.asc", zones); }
  void TearDown() override {
    // The object works on the store through a raw pointer, so its memory is cleared while the
    // store still exists. A test may already have released the object, hence the check.
    if (settingsObject) settingsObject->ClearMemory();
    settingsObject.reset();
    TempDirTest::TearDown();
  }
  // Releases the last case's settings object and starts the next case on an
  // empty grid store with no messages.
  void NextCase() {
    // Text left from the last case could satisfy a search for this case's message.
    out.str("");
    // This has to come before the store is replaced below, because the object still points into
    // the old one.
    if (settingsObject) settingsObject->ClearMemory();
    settingsObject.reset();
    store = MakeEmptyGridStore();
  }
  // Builds the settings object and runs its start-up; the failing code or 0.
  int32_t StartUp(const ControlSections& c, int32_t stopAfter = 1000) {
    WriteFile("run.cntrl", c.Text());
    int32_t error = 0;
    // The constructor reports through error and the later steps through CodeOf, so both have to be
    // looked at. It receives the bare address of the store's entries, which is why the vector must
    // not be resized or replaced while the object is in use.
    settingsObject = std::make_unique<defaultini>(error, out, "run.cntrl", 1, store.data());
    if (error != 0) return error;
    return CodeOf([&] {
      bool done = false;
      // The limit keeps a start-up that never reports done from running forever. It also means
      // that a result of 0 only says that no step failed, not that the start-up was finished;
      // stopAfter = 1 runs just the first step.
      for (int32_t step = 0; !done && step < stopAfter; ++step) settingsObject->InitStep(done);
    });
  }
  std::string Messages() const { return out.str(); }

  TestGrid zones;
  std::vector<gridinfo> store = MakeEmptyGridStore();
  std::ostringstream out;
  // Declared after the store and the stream it uses, so that it is destroyed before them.
  std::unique_ptr<defaultini> settingsObject;
};

TEST_F(Defaultini, MinimalControlFileStartsUpAndHandsOverItsSettings) {
  ASSERT_EQ(StartUp(ControlSections{}), 0) << Messages();
  defaultini& d = *settingsObject;
  // Searching backwards from position 0 can only match at the very start, so this is a test for a
  // prefix.
  EXPECT_EQ(Messages().rfind("file defltuzr, compiled at ", 0), 0u);
  EXPECT_TRUE(std::filesystem::exists("run.$$$"));

  // the zone table in ascending code order, weighted by one per cell
  const ZoneSet& z = d.Zones();
  // Zones count from 1; entry 0 stands for the whole domain.
  ASSERT_EQ(z.count, 3);
  EXPECT_EQ(z.largestCode, 12);
  EXPECT_EQ(z.zones[1].zonenwert, 3);
  EXPECT_EQ(z.zones[2].zonenwert, 7);
  EXPECT_EQ(z.zones[3].zonenwert, 12);
  EXPECT_EQ(z.zones[1].sx, 4);
  EXPECT_EQ(z.zones[1].n, 4);
  EXPECT_EQ(z.zones[1].RelCellSum, 4);
  // Zone 3 has two cells in row 1 and two in row 2, four of the six valid cells.
  EXPECT_DOUBLE_EQ(z.zones[1].rel, 4.0 / 6.0);
  // Entry 0 holds the domain's area in square kilometres instead of a share: 6 cells of 100 m x
  // 100 m are 0.06.
  EXPECT_NEAR(z.zones[0].rel, 6 * 100.0 * 100.0 / 1e6, 1e-9);
  // Codes that are not in the grid map to 0, which is no zone's index.
  for (int code = 0; code <= 12; ++code) {
    const int expected = code == 3 ? 1 : code == 7 ? 2 : code == 12 ? 3 : 0;
    EXPECT_EQ(z.codeToIndex[code], expected) << code;
  }
  const auto& e = d.RowExtents();
  EXPECT_EQ(e[1].first, 1);
  EXPECT_EQ(e[1].last, 4);
  EXPECT_EQ(e[2].first, 1);
  EXPECT_EQ(e[2].last, 3);  // the hole does not split the extent
  // An empty row has last below first, so a loop from first to last does not run at all.
  EXPECT_EQ(e[3].first, 0);
  EXPECT_EQ(e[3].last, -1);

  // one land-use layer: the "landuse" grid is now "landuse1"
  EXPECT_EQ(d.LanduseLayers(), 1);
  // FindGrid answers 0 for an unknown name; entry 0 is therefore no grid, and the zone grid comes
  // first at 1.
  EXPECT_EQ(d.FindGrid("landuse"), 0);
  EXPECT_EQ(d.FindGrid("landuse1"), 3);
  EXPECT_EQ(store[1].fileName, "data/zones.asc");
  EXPECT_EQ(store[2].fileName, "data/dem.asc");
  EXPECT_EQ(store[2].data[1][4], 430);

  // the variable grid: its default inside the domain, nodata outside
  const int32_t albedo = d.FindGrid("albedo");
  // Follows the zone grid, the elevation model and the one standard grid, which take entries 1 to
  // 3.
  ASSERT_EQ(albedo, 4);
  EXPECT_EQ(d.FirstVariableGrid(), 4);
  EXPECT_FLOAT_EQ(store[albedo].data[1][1], 0.2f);
  EXPECT_EQ(store[albedo].data[2][2], -9999);

  ModelSettings s;
  d.GetSettings(s);
  EXPECT_EQ(s.controlFileName, "run.$$$");
  EXPECT_EQ(s.progressInterval, 1);
  EXPECT_EQ(s.outputListCount, 2);
  // Two codes need three elements, since the list is read from index 1 and element 0 is a filler.
  ASSERT_EQ(s.outputList.size(), 3u);
  EXPECT_EQ(s.outputList[2], 2);
  EXPECT_FLOAT_EQ(s.latitude, 51.0f);
  EXPECT_FLOAT_EQ(s.timeShift, 1.0f);
  EXPECT_EQ(s.meteoCount, 0);
  // two from the control file, five cell-size and coordinate grids, ten
  // vegetation grids of the one land-use layer
  EXPECT_EQ(s.gridCount, 17);
  EXPECT_EQ(s.ncols, 4);
  EXPECT_EQ(s.nrows, 3);
  EXPECT_FLOAT_EQ(s.cellsize, 100);
  EXPECT_EQ(s.start.year, 1995);
  EXPECT_EQ(s.end.day, 31);
  EXPECT_EQ(s.zones.count, 3);
  // The settings point into the object's own table, so the pointer is good only as long as the
  // object lives.
  EXPECT_EQ(s.rowExtents, d.RowExtents().data());
  EXPECT_EQ(s.irrigationTable, nullptr);
}

TEST_F(Defaultini, EachMissingGeneralSectionEndsTheStartUpBeforeTheGridsAreRead) {
  for (const char* section :
       {"[output_interval]", "[output_list]", "[coordinates]", "[meteo_data_count]",
        "[meteo_names]", "[zone_grid]", "[elevation_model]", "[standard_grids]", "[model_time]",
        "[landuse_table]", "[radiation_correction]"}) {
    ControlSections c;
    c.omit = section;
    out.str("");
    store = MakeEmptyGridStore();
    EXPECT_EQ(StartUp(c), 17) << section;
    // The message has no blank between the closing bracket and "not", and the search depends on
    // that exact text.
    EXPECT_NE(Messages().find(std::string("error in control file, ") + section +
                              "(EOF)not found!\n"),
              std::string::npos)
        << Messages();
    // Even a missing section near the end of the file is noticed before the first grid is loaded.
    EXPECT_EQ(store[1].data, nullptr) << section;  // the zone grid was never read
    settingsObject->ClearMemory();
    settingsObject.reset();
  }
  ControlSections c;
  // Kept out of the loop above: here only the code and the message are checked, not whether a grid
  // had been read by then.
  c.omit = "[variable_grids]";
  EXPECT_EQ(StartUp(c), 17);
  EXPECT_NE(Messages().find("error in control file, [variable_grids](EOF)not found!\n"),
            std::string::npos);
}

TEST_F(Defaultini, ModelTimeYearsMonthsAndDays) {
  struct Case {
    std::string time;  // start h d m y, end h d m y
    StepDate start, end;
  };
  // A day or month out of range is moved to the nearest valid one: 31.4. becomes 30.4., month 13
  // becomes 12 and 0 becomes 1. The year 95 is taken as 1995. Of the century years, 1900 is no
  // leap year and 2000 is, so 29.2. survives only in the latter.
  const Case cases[] = {
      {"0 1 1 95 24 31 12 2001", {0, 1, 1, 1995}, {24, 31, 12, 2001}},
      {"0 1 1 1999 24 29 2 2000", {0, 1, 1, 1999}, {24, 29, 2, 2000}},
      {"0 1 1 1899 24 29 2 1900", {0, 1, 1, 1899}, {24, 28, 2, 1900}},
      {"0 1 1 2004 24 30 2 2004", {0, 1, 1, 2004}, {24, 29, 2, 2004}},
      // the start day is checked against its own year
      {"0 29 2 1996 24 31 12 1997", {0, 29, 2, 1996}, {24, 31, 12, 1997}},
      {"0 29 2 1997 24 31 12 2000", {0, 28, 2, 1997}, {24, 31, 12, 2000}},
      {"0 1 0 1995 24 31 4 1995", {0, 1, 1, 1995}, {24, 30, 4, 1995}},
      {"0 0 1 1995 24 5 13 1995", {0, 1, 1, 1995}, {24, 5, 12, 1995}},
  };
  for (const auto& c : cases) {
    ControlSections s;
    s.modelTime = c.time;
    // The section holds one value per line, while the table above keeps each case on one line.
    for (char& ch : s.modelTime)
      if (ch == ' ') ch = '\n';
    s.modelTime += "\n";
    store = MakeEmptyGridStore();
    // Three steps are enough for the dates to be read and corrected, so the loop does not run a
    // full start-up for each case.
    ASSERT_EQ(StartUp(s, 3), 0) << Messages();
    ModelSettings m = settingsObject->Settings();
    EXPECT_EQ(m.start.day, c.start.day) << c.time;
    EXPECT_EQ(m.start.month, c.start.month) << c.time;
    EXPECT_EQ(m.start.year, c.start.year) << c.time;
    EXPECT_EQ(m.end.day, c.end.day) << c.time;
    EXPECT_EQ(m.end.month, c.end.month) << c.time;
    EXPECT_EQ(m.end.year, c.end.year) << c.time;
    settingsObject->ClearMemory();
    settingsObject.reset();
  }
}

TEST_F(Defaultini, AnEndBeforeTheStartIsRefusedWith17) {
  struct Case {
    std::string time;  // start h d m y, end h d m y
    int32_t code;
    std::string message;
  };
  const Case cases[] = {
      {"0 1 1 1995 24 30 12 1994", 17,
       "error in control file, [model_time]: the end 30.12.1994, hour 24 is before the start "
       "1.1.1995, hour 0\n"},
      {"12 5 3 1995 11 5 3 1995", 17, "the end 5.3.1995, hour 11 is before the start 5.3.1995"},
      {"1 2 1 1995 24 1 1 1995", 17, "the end 1.1.1995, hour 24 is before the start 2.1.1995"},
      // hour 24 of one day is hour 0 of the next
      {"0 1 1 1995 24 31 12 1994", 0, ""},
      // after the corrections: 31 April is 30 April, two-digit years
      {"0 1 5 1995 24 31 4 95", 17, "the end 30.4.1995, hour 24 is before the start 1.5.1995"},
      // one step, and the same moment written two ways
      {"24 1 1 1995 24 1 1 1995", 0, ""},
      {"24 1 1 1995 0 2 1 1995", 0, ""},
  };
  for (const auto& c : cases) {
    ControlSections s;
    s.modelTime = c.time;
    for (char& ch : s.modelTime)
      if (ch == ' ') ch = '\n';
    s.modelTime += "\n";
    NextCase();
    EXPECT_EQ(StartUp(s, 3), c.code) << c.time << "\n" << Messages();
    // For the accepted cases the message is empty and is found at position 0, so only the code is
    // tested there.
    EXPECT_NE(Messages().find(c.message), std::string::npos) << Messages();
  }
}

TEST_F(Defaultini, OutputSettingsAreCorrectedOrRefused) {
  ControlSections s;
  // The interval of 24 is kept, while the other three are corrected: 5 becomes 1, 2 becomes 0 and
  // -60 becomes 0.
  s.outputInterval = "24\n5\n2\n-60\n";
  s.outputList = "0\n";
  ASSERT_EQ(StartUp(s, 1), 0) << Messages();
  ModelSettings m = settingsObject->Settings();
  EXPECT_EQ(m.progressInterval, 24);
  EXPECT_EQ(m.reportSwitch, 1);
  EXPECT_EQ(m.thirdSwitch, 0);
  EXPECT_EQ(m.minToIntEnd, 0);
  // A count of 0 gives a list without even the filler element that longer lists start with.
  EXPECT_TRUE(m.outputList.empty());

  struct Case {
    std::string outputInterval, outputList, meteoCount;
    int32_t code;
    std::string message;
  };
  // The list 3, 7, 7 repeats a code and is refused with 97. The values nan and inf are refused
  // with 17, whereas the finite -60 above was merely corrected.
  const Case cases[] = {
      {"1\n0\n0\n0\n", "3 3\n7\n7\n", "0\n", 97, "order of subbasin codes in output_list!"},
      {"1\n0\n0\nnan\n", "0\n", "0\n", 17, "min_to_int_end"},
      {"1\n0\n0\ninf\n", "0\n", "0\n", 17, "min_to_int_end"},
      {"1\n0\n0\n0\n", "0\n", "-2\n", 17, "number of meteorological variables"},
      {"x\n0\n0\n0\n", "0\n", "0\n", 17, "error in control file, output controldefaultsnot found!"},
  };
  for (const auto& c : cases) {
    ControlSections t;
    t.outputInterval = c.outputInterval;
    t.outputList = c.outputList;
    t.meteoCount = c.meteoCount;
    out.str("");
    settingsObject.reset();
    EXPECT_EQ(StartUp(t, 1), c.code) << c.outputInterval << c.outputList;
    EXPECT_NE(Messages().find(c.message), std::string::npos) << Messages();
  }
}

TEST_F(Defaultini, GridListsAreCheckedWhereTheyAreRead) {
  struct Case {
    std::string standardGrids, variableGrids;
    int32_t code;
    std::string message;
  };
  // A standard grid line needs file, identifier and a number; a variable grid line needs a default
  // value besides. An item that has slipped to the next line counts as missing, with either kind
  // of line end. The counts 600 and 900 stand without any grid lines and fail as counts.
  const Case cases[] = {
      {"1\n$dir//landuse.asc landuse\n", "0\n", 17,
       "\nFehler beim Lesen des Standard-Gridnamens oder des Groessenbezeichners 1 in\n"
       "defaultsnot found!\n"},
      {"-1\n", "0\n", 17, "number of standard grids"},
      {"600\n", "0\n", 17, "number of standard grids"},
      {"1\n$dir//landuse.asc landuse 0\n", "1\n$dir//a.grd albedo 0\n", 17,
       "\nfile for vargrid 1 or the identifier or the fillcode or the defaultvalue"},
      {"1\n$dir//landuse.asc landuse 0\n", "900\n", 17, "too many variable grids"},
      // the items of a grid line are read from that line only
      {"1\n$dir//landuse.asc landuse\n0\n", "0\n", 17,
       "\nFehler beim Lesen des Standard-Gridnamens oder des Groessenbezeichners 1 in\n"
       "defaultsnot found!\n"},
      {"2\n$dir//landuse.asc landuse 0\n$dir//soil.asc\nsoil_types 0\n", "0\n", 17,
       "\nFehler beim Lesen des Standard-Gridnamens oder des Groessenbezeichners 2 in\n"
       "defaultsnot found!\n"},
      {"1\r\n$dir//landuse.asc landuse\r\n0\r\n", "0\n", 17,
       "Groessenbezeichners 1 in\ndefaultsnot found!\n"},
      {"1\n$dir//landuse.asc landuse 0\n", "1\n$dir//a.grd albedo 0\n0.2\n0\n0\n", 17,
       "\nfile for vargrid 1 or the identifier or the fillcode or the defaultvalue (which is new "
       "in version 7.7) in defaultsnot found!\n"},
      {"1\n$dir//landuse.asc landuse 0\n", "1\n$dir//a.grd albedo\n0 0.2\n0\n0\n", 17,
       "\nfile for vargrid 1 or the identifier"},
      // blank lines before a grid line, blanks between its items and a note after them
      {"1\n\n  $dir//landuse.asc \t landuse\t0  the land use\n",
       "1\n\n$dir//a.grd albedo 0 0.2 the albedo\n0\n0\n", 0, ""},
      {"1\r\n$dir//landuse.asc landuse 0\r\n", "1\r\n$dir//a.grd albedo 0 0.2\r\n0\r\n0\r\n", 0,
       ""},
  };
  for (const auto& c : cases) {
    ControlSections t;
    t.standardGrids = c.standardGrids;
    t.variableGrids = c.variableGrids;
    NextCase();
    EXPECT_EQ(StartUp(t), c.code) << c.standardGrids << c.variableGrids;
    EXPECT_NE(Messages().find(c.message), std::string::npos) << Messages();
    // An accepted line must leave clean names: tabs, carriage returns and trailing notes may not
    // end up in the identifier or the file name.
    if (c.code == 0) {
      EXPECT_EQ(store[3].internalName, "landuse1") << c.standardGrids;
      EXPECT_EQ(store[3].fileName, "data/landuse.asc") << c.standardGrids;
      ASSERT_EQ(settingsObject->FindGrid("albedo"), 4) << c.variableGrids;
      EXPECT_FLOAT_EQ(store[4].data[1][1], 0.2f) << c.variableGrids;
    }
  }
}

TEST_F(Defaultini, CountsAreBoundedBeforeAnythingOfTheirSizeIsAllocated) {
  const std::string listMessage =
      "error in control file, number of subbasins in output listdefaultsnot found!\n";
  const std::string meteoMessage =
      "error in control file, number of meteorological variablesdefaultsnot found!\n";
  struct Case {
    std::string outputList, meteoCount;
    int32_t taken;      // grid-store entries in use before the start-up
    int32_t stopAfter;  // start-up steps run
    int32_t code;
    std::string message;
  };
  // The limits are tried from both sides: an empty store has 499 free entries, so 500 is refused;
  // with ten taken, 489 pass and 490 do not. Two thousand million still fits a 32-bit integer, so
  // it is the bound that has to stop it, not the reading. The list of four codes needs a full run,
  // because the number of zones is known only after the zone grid is read.
  const Case cases[] = {
      {"2000000000\n", "0\n", 0, 1, 17, listMessage},
      {"16001\n", "0\n", 0, 1, 17, "but a zone grid has at most 16000 zones\n" + listMessage},
      {"0\n", "2000000000\n", 0, 1, 17, meteoMessage},
      {"0\n", "500\n", 0, 1, 17,
       "must not exceed the 499 free entries of the grid store (read: 500)\n" + meteoMessage},
      {"0\n", "490\n", 10, 1, 17, "the 489 free entries of the grid store (read: 490)\n"},
      {"0\n", "489\n", 10, 1, 0, ""},
      // the zones 3, 7 and 12 are known once the zone grid is ranked
      {"4\n3\n7\n12\n20\n", "0\n", 0, 1000, 17,
       "the output list names 4 subbasins, but the zone grid data/zones.asc has only 3 zones\n" +
           listMessage},
      {"3\n3\n7\n12\n", "0\n", 0, 1000, 0, ""},
  };
  for (const auto& c : cases) {
    ControlSections t;
    t.outputList = c.outputList;
    t.meteoCount = c.meteoCount;
    NextCase();
    // A name marks an entry as in use. Entry 0 is left alone, as it does not count among the free
    // ones.
    for (int32_t i = 1; i <= c.taken; ++i) store[static_cast<size_t>(i)].internalName = "taken";
    EXPECT_EQ(StartUp(t, c.stopAfter), c.code) << c.outputList << c.meteoCount;
    EXPECT_NE(Messages().find(c.message), std::string::npos) << Messages();
  }
}

TEST_F(Defaultini, ZoneGridFaults) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<float> values;
    float cellsize;
    int32_t code;
    std::string message;
  };
  // Zone codes run from 0 to 32767. NaN and 1e30 have no integer value, and converting them to an
  // integer would be undefined in C++, so the range has to be tested on the float itself.
  const Case cases[] = {
      {{-1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, 100, 3, "invalid zone code in data/zones.bin!\n"},
      {{32768, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, 100, 3, "invalid zone code"},
      {{nan, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, 100, 3, "invalid zone code"},
      {{1e30f, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, 100, 3, "invalid zone code"},
      {std::vector<float>(12, -9999), 100, 7,
       "all cells in the zone grid data/zones.bin are NODATA!\n"},
      {std::vector<float>(12, 1), 0, 24, "invalid cell size"},
      {std::vector<float>(12, 1), -100, 24, "invalid cell size"},
  };
  for (const auto& c : cases) {
    zones = TestGrid::Of(3, 4, c.values);
    zones.cellsize = c.cellsize;
    // Written as a binary grid under a name of its own; the elevation and land-use files from
    // SetUp stay as they are.
    WriteBinaryGrid("data/zones.bin", zones);
    ControlSections t;
    t.zoneGrid = "$dir//zones.bin\n";
    NextCase();
    EXPECT_EQ(StartUp(t), c.code) << c.values[0];
    EXPECT_NE(Messages().find(c.message), std::string::npos) << Messages();
  }
  // A header that announces more values than the file holds ends before
  // anything is allocated for them (a grid of 999999 x 999999 cells would
  // take 4 TB).
  struct Short {
    std::string file, text;
  };
  std::string huge;
  // Twelve header values, starting with the two dimensions, and then only three cell values, in
  // the byte order of the machine running the test.
  for (float v : {999999.0f, 999999.0f, 0.0f, 0.0f, 100.0f, -9999.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                  0.0f, 0.0f, 1.0f, 1.0f, 1.0f})
    huge.append(reinterpret_cast<const char*>(&v), sizeof v);
  // The last one has a plausible size but still falls short: 4 x 3 needs 12 values and the file
  // holds 5.
  const Short shorts[] = {
      {"zones.bin", huge},
      {"zones.asc", "ncols 999999\nnrows 999999\nxll 0\nyll 0\ncellsize 100\nnodata -9999\n1 1 1\n"},
      {"zones.asc", "ncols 4\nnrows 3\nxll 0\nyll 0\ncellsize 100\nnodata -9999\n1 1 1 1 1\n"},
  };
  for (const Short& c : shorts) {
    WriteFile("data/" + c.file, c.text);
    ControlSections t;
    t.zoneGrid = "$dir//" + c.file + "\n";
    NextCase();
    EXPECT_EQ(StartUp(t), 22) << c.text;
    EXPECT_NE(Messages().find("error reading grid data/" + c.file + "\n"), std::string::npos)
        << Messages();
    // Without a matrix in the zone grid's entry, the failed read has left nothing there to free.
    EXPECT_EQ(store[1].data, nullptr) << c.text;
  }
  // codes 0 and 32767 are zones like any other
  zones = TestGrid::Of(1, 2, {0, 32767});
  WriteAsciiGrid("data/zones.asc", zones);
  WriteAsciiGrid("data/dem.asc", zones);
  WriteAsciiGrid("data/landuse.asc", zones.With({2, 2}));
  if (settingsObject) settingsObject->ClearMemory();
  settingsObject.reset();
  store = MakeEmptyGridStore();
  ControlSections t;
  ASSERT_EQ(StartUp(t), 0) << Messages();
  EXPECT_EQ(settingsObject->Zones().count, 2);
  // The highest code must still be a valid index of this table; ranked after code 0, it becomes
  // zone 2.
  EXPECT_EQ(settingsObject->Zones().codeToIndex[32767], 2);
}

TEST_F(Defaultini, EndOfStepWritesTheVariableGridsByTheirCodes) {
  ControlSections c;
  // the second written every step
  c.variableGrids = "2\n$dir//albedo.grd albedo 0 0.2\n0\n0\nout/snow.grd snow_depth 0 0.3\n1\n0\n";
  // The second grid's path does not use $dir, and its directory has to exist before EndOfStep
  // writes there.
  std::filesystem::create_directory("out");
  ASSERT_EQ(StartUp(c), 0) << Messages();
  settingsObject->EndOfStep(24, 1, 1, 1995);
  EXPECT_FALSE(std::filesystem::exists("data/albedo.grd"));
  const BinaryGridFile written = ReadBinaryGrid("out/snow.grd");
  EXPECT_FLOAT_EQ(written.grid.at(1, 1), 0.3f);
  // Row 3 has no zone at all, so the file holds nodata there instead of the default 0.3.
  EXPECT_EQ(written.grid.at(3, 1), -9999);
}

TEST_F(Defaultini, LanduseCodesAreCheckedAndRenumberedWithoutChaining) {
  const std::string entry =
      " meadow method = VariableDayCount { RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;\n"
      "  JulDays = 1 366; Albedo = 0.2 0.2; rsc = 80 80; LAI = 2 2; Z0 = 0.05 0.05;\n"
      "  VCF = 0.9 0.9; RootDepth = 0.4 0.4; AltDep = 0 0; }\n";
  ControlSections c;
  // A code is replaced by its place in the table: 20 stands first and becomes 1, 10 becomes 2.
  c.landuseTable = "2\n20" + entry + "10" + entry;
  // 10 and 20 in the domain; 20 also outside, where codes are renumbered but not checked
  WriteAsciiGrid("data/landuse.asc", zones.With({10, 20, 10, 20, 20, 7, 10, 5, 1, 1, 1, 20}));
  ASSERT_EQ(StartUp(c), 0) << Messages();
  const std::string m = Messages();
  const size_t first = m.find("20 replaced by 1 ...\n");
  const size_t second = m.find("10 replaced by 2 ...\n");
  ASSERT_NE(first, std::string::npos) << m;
  ASSERT_NE(second, std::string::npos) << m;
  // The replacements follow the order of the table, not the size of the codes.
  EXPECT_LT(first, second);
  EXPECT_NE(m.find("1.: checking codes in land use grid\n2.:replacing codes in land use grid "
                   "data/landuse.asc\n"),
            std::string::npos);
  gridinfo& g = store[settingsObject->FindGrid("landuse1")];
  // The codes 7 and 5 lie in holes of the zone grid and are in no table entry, so they stay; the
  // 20 in the last corner lies outside too and still becomes 1.
  const float expected[3][4] = {{2, 1, 2, 1}, {1, 7, 2, 5}, {1, 1, 1, 1}};
  for (int r = 1; r <= 3; ++r)
    for (int col = 1; col <= 4; ++col)
      EXPECT_EQ(g.data[r][col], expected[r - 1][col - 1]) << r << "," << col;

  // a code of the domain that the table does not know
  settingsObject->ClearMemory();
  settingsObject.reset();
  store = MakeEmptyGridStore();
  out.str("");
  // Code 10 is now missing from the table, and it stands in the domain's very first cell.
  c.landuseTable = "1\n20" + entry;
  EXPECT_EQ(StartUp(c), 31);
  EXPECT_NE(Messages().find("land use 10 in grid data/landuse.asc (landuse)\nis not present in the "
                            "land use table in the control file \n"),
            std::string::npos)
      << Messages();
}

}  // namespace
