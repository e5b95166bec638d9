/*
 * Runs the program's start-up on small control files as far as the soil table and checks the table
 * it builds or the code and message it ends with. MiniCatchment writes a control file with single
 * sections replaced, the fixture's ReadTable creates a defaultini and steps it forward, and the
 * tests look at the records through Table(). Record 0 of the soil table carries the number of soil
 * types in its code field; the types follow from 1 in file order. The settings object works with
 * the fixture's store and out, so it has to be gone before either is replaced or destroyed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>

#include "CodeOf.h"
#include "MiniCatchment.h"
#include "ProbeObject.h"
#include "TempDirTest.h"
#include "settings/defaultini.h"

namespace {

// Number of InitStep calls after which the soil table has been read. It depends on the order of
// the start-up steps, so a step added or moved ahead of the table changes it.
constexpr int32_t kStepsToSoilTable = 5;

// layers is open to the caller, so that a test can vary the layer total or make a count unreadable
// while the rest of the entry stays valid.
std::string HorizonEntry(int code, const std::string& layers = "2 3") {
  return std::to_string(code) +
         " loam method = MultipleHorizons {   # a comment the compiled copy drops\n"
         "  FCap = 30; mSB = 44; layers = " + layers + ";\n"
         "  ksat = 0.00001 0.000005; theta_sat = 0.4 0.35; theta_res = 0.1 0.05;\n"
         "  alpha = 1 2; Par_n = 2 1.5; thickness = 0.1 0.1;\n"
         "}\n";
}

// A horizon entry whose closing "}" is missing.
std::string Unclosed(int code) {
  std::string entry = HorizonEntry(code);
  // erase without a length removes everything from the brace to the end. The text still ends with
  // the line end before it, so whatever is appended starts on a line of its own.
  entry.erase(entry.rfind('}'));
  return entry;
}

// Holds one start-up at a time. settingsObject is declared after store and out, so it is destroyed
// before them.
class SoilTable : public TempDirTest {
 protected:
  // The settings are cleared and destroyed before the base class tidies up the directory they were
  // read from. The null check covers tests that have already reset the object themselves.
  void TearDown() override {
    if (settingsObject) settingsObject->ClearMemory();
    settingsObject.reset();
    TempDirTest::TearDown();
  }
  // Runs the start-up up to the soil table of the control file; the code.
  int32_t ReadTable(const std::string& controlFile) {
    // A failure can show in two ways: the constructor reports through error, while the later steps
    // end through the exit that CodeOf catches. Both come back as the same kind of number, and no
    // step runs after a failed constructor.
    int32_t error = 0;
    settingsObject = std::make_unique<defaultini>(error, out, controlFile, 1, store.data());
    if (error != 0) return error;
    return CodeOf([&] {
      bool done = false;
      for (int32_t step = 0; step < kStepsToSoilTable; ++step) settingsObject->InitStep(done);
    });
  }
  int32_t ReadTable(const MiniCatchment& c) { return ReadTable(c.Write()); }
  const SoilRecord* Table() const { return settingsObject->Settings().soilTable; }
  std::string Messages() const { return out.str(); }

  std::vector<gridinfo> store = MakeEmptyGridStore();
  std::ostringstream out;
  std::unique_ptr<defaultini> settingsObject;
};

// Entry 20 stands before entry 10 on purpose: the table keeps the order of the file and does not
// sort by code.
TEST_F(SoilTable, HorizonEntriesOverSeveralLinesKeepTheirOwnCodes) {
  MiniCatchment c;
  c.sections["[soil_table]"] = "2   # soil types\n" + HorizonEntry(20) + HorizonEntry(10);
  ASSERT_EQ(ReadTable(c), 0) << Messages();
  const SoilRecord* t = Table();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t[0].code, 2);
  EXPECT_EQ(t[1].code, 20);
  EXPECT_EQ(t[2].code, 10);
  EXPECT_EQ(t[2].name, "loam");
  EXPECT_EQ(t[2].layerCount, 5);
  EXPECT_FLOAT_EQ(t[2].FCap, 30);
  // (mSB - FCap) / 100 = (44 - 30) / 100.
  EXPECT_FLOAT_EQ(t[2].fillableShare, 0.14f);
  EXPECT_EQ(t[2].ksat[4], 0.000005);
  // From here on t must not be used. TearDown calls ClearMemory once more on the same object, so a
  // second call has to be harmless.
  settingsObject->ClearMemory();
  EXPECT_EQ(Table(), nullptr);
}

// A comment is cut out but its line stays, with the indentation before it. Such lines may hold
// blanks or tabs, so a table reader that tests for an empty line alone would take one for an
// entry.
TEST_F(SoilTable, IndentedCommentsBetweenEntriesLeaveBlankLinesThatEveryTableSkips) {
  MiniCatchment c;
  c.sections["[multilayer_landuse]"] =
      "2\n  # the orchard\n\n12 orchard Landuse_Layers = 1, 2; }\n\t# the hedge\n"
      "13 hedge Landuse_Layers = 2, 1; }\n";
  const std::string grass =
      "2 grass method = VariableDayCount {\n"
      "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 100 300;\n"
      "  Albedo = 0.2 0.2; rsc = 80 55; LAI = 1.5 4.5; Z0 = 0.02 0.06; VCF = 0.8 0.95;\n"
      "  RootDepth = 0.3 0.4; AltDep = 0 0;\n"
      "}\n";
  c.sections["[landuse_table]"] = "2\n   # grass first\n" + grass + "\n  # then meadow\n" +
                                  "3 meadow 0.2 10 20 30 40 50 60 70 80 90 100 110 120 100 150 "
                                  "250 300 1 4 4 2 0.02 0.05 0.05 0.02 0.8 0.95 0.95 0.8 0.3 0.4 "
                                  "0.4 0.3\n";
  c.sections["[soil_table]"] =
      "2\n  # the upper soil\n" + HorizonEntry(20) + " \t \n  # the lower soil\n" + HorizonEntry(10);
  ASSERT_EQ(ReadTable(c), 0) << Messages();
  // the compiled copy holds the blank lines the comments leave
  EXPECT_NE(ReadFile("run.$$$").find("2\n  \n\n12 orchard"), std::string::npos);

  const SoilRecord* t = Table();
  EXPECT_EQ(t[0].code, 2);
  EXPECT_EQ(t[1].code, 20);
  EXPECT_EQ(t[2].code, 10);
  EXPECT_EQ(t[2].layerCount, 5);
  const auto& landuse = settingsObject->LanduseTable();
  // Two entries plus the unused element 0.
  ASSERT_EQ(landuse.size(), 3u);
  EXPECT_EQ(landuse[1].GetName(), "grass");
  EXPECT_EQ(landuse[2].GetCode(), 3);
  EXPECT_EQ(landuse[2].GetMethod(), 1);
  const auto& multilayer = settingsObject->MultilayerTable();
  ASSERT_EQ(multilayer.size(), 3u);
  EXPECT_EQ(multilayer[1].Code, 12);
  EXPECT_EQ(multilayer[2].Code, 13);
  // Element 0 is the number of layers, followed by the codes 2 and 1 in the order of the entry.
  EXPECT_EQ(multilayer[2].LayerCodes, (std::vector<int32_t>{2, 2, 1}));
}

// One-line types have no layers, so they satisfy the rule that the layer counts are equal, with 0
// for both.
TEST_F(SoilTable, OneLineEntries) {
  MiniCatchment c;
  c.sections["[soil_table]"] = "2\n4 sand 20 30 0.0001 200\n9 clay 35 45 0.000001 400\n";
  ASSERT_EQ(ReadTable(c), 0) << Messages();
  const SoilRecord* t = Table();
  EXPECT_EQ(t[0].code, 2);
  EXPECT_EQ(t[1].code, 4);
  EXPECT_EQ(t[2].name, "clay");
  EXPECT_FLOAT_EQ(t[2].suction, 400);
  EXPECT_EQ(t[2].layerCount, 0);
}

// Code 17 stands for a missing section or an unusable number of types, 29 for an entry that cannot
// be read, and 30 for layer counts that differ between types.
TEST_F(SoilTable, FaultyTablesEndTheStartUp) {
  struct Case {
    std::string table;  // "" leaves the section out
    int32_t code;
    std::string message;
  };
  // A one-line type counts as 0 layers and so cannot share a table with a horizon type of 2 + 3 =
  // 5 layers. The count "3" with a single entry shows that the message names the first type not
  // found, 2 of 3.
  const Case cases[] = {
      {"", 17, "error in control file, [soil_table](EOF)not found!\n"},
      {"x\n", 17, "error in control file, number of soil types in defaultsnot found!\n"},
      {"-1\n", 17, "the number of soil types must not be negative (read: -1)\n"},
      {"3\n4 sand 20 30 0.0001 200\n", 29,
       "soil table: the control file ends before soil type 2 of 3\n"},
      {"1\n4 sand method = MultipleHorizons {\nlayers = 1;\n", 29,
       "soil type 4: the closing \"}\" of the entry is missing before the end of the control "
       "file\nSoil table code 4: some values couldn't be read\n4 sand method"},
      // a missing "}" stops at the next entry or section, not at a later "}"
      {"2\n" + Unclosed(4) + HorizonEntry(8), 29,
       "soil type 4: the closing \"}\" of the entry is missing before the next entry or "
       "section\nSoil table code 4: some values couldn't be read\n4 loam method"},
      {"1\n" + Unclosed(4) + "[another_section]\n1\n}\n", 29,
       "soil type 4: the closing \"}\" of the entry is missing before the next entry or "
       "section\n"},
      {"2\n4 sand 20 30 0.0001 200\n" + HorizonEntry(8), 30,
       "the numbers of soil layers has to be equal for all soil types\n(here: soil type 8: 5 "
       "layers, but soil type 4: 0 layers)\n\n"},
      {"2\n" + HorizonEntry(8) + HorizonEntry(9, "2 2"), 30,
       "(here: soil type 9: 4 layers, but soil type 8: 5 layers)\n\n"},
      {"1\n" + HorizonEntry(8, "2 x"), 29, "Soil table code 8: some values couldn't be read\n"},
  };
  for (const auto& c : cases) {
    // The table ends the file, so that an entry cut short meets its end.
    MiniCatchment m;
    // The section is left out of the written file and appended afterwards, which makes it the last
    // one whatever order MiniCatchment uses. The case with an empty table stops at leaving it out.
    m.omit = "[soil_table]";
    const std::string file = m.Write();
    if (!c.table.empty()) WriteFile(file, ReadFile(file) + "[soil_table]\n" + c.table);
    // Without emptying out, a message from an earlier case could satisfy the search below.
    out.str("");
    store = MakeEmptyGridStore();
    EXPECT_EQ(ReadTable(file), c.code) << c.table;
    EXPECT_NE(Messages().find(c.message), std::string::npos) << c.table << "\n" << Messages();
    // The object has to go before the next round assigns a new store, because it was given a
    // pointer into the present one.
    settingsObject->ClearMemory();
    settingsObject.reset();
  }
}

TEST_F(SoilTable, TheValleyExampleReadsItsTable) {
  // The macro has to be a string literal, since it is joined to the file name at compile time. The
  // copy is read under its plain name, like the files the other tests write.
  std::filesystem::copy_file(TALVORUN_EXAMPLE_DIR "/valley.cntrl", "valley.cntrl");
  ASSERT_EQ(ReadTable("valley.cntrl"), 0) << Messages();
  const SoilRecord* t = Table();
  // Asserted, not just expected, because the loop below reads records 1 to 3.
  ASSERT_EQ(t[0].code, 3);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(t[k].code, k);
    EXPECT_EQ(t[k].layerCount, 10);
    EXPECT_EQ(t[k].horizonLayers, (std::vector<int32_t>{10, 2, 3, 5}));
    // Starts at 0 to include the copy of layer 1.
    for (int j = 0; j <= 10; ++j)
      for (double v : t[k].relConductivity[static_cast<size_t>(j)]) EXPECT_TRUE(std::isfinite(v));
  }
  const SoilRecord& loam = t[2];
  EXPECT_EQ(loam.name, "loam");
  EXPECT_FLOAT_EQ(loam.ksat_gradflow, 0.000008f);
  // The exponents are midpoint depths within the horizon: 0.05 for a first layer 0.1 thick, and
  // 0.075 for layer 3, the first of horizon 2, which is 0.15 thick.
  EXPECT_DOUBLE_EQ(loam.ksat[1], 0.000008 * std::pow(0.85, 0.05));
  EXPECT_DOUBLE_EQ(loam.ksat[3], 0.000004 * std::pow(0.85, 0.075));
  EXPECT_EQ(loam.theta_sat[10], 0.40);
  EXPECT_DOUBLE_EQ(loam.PMacroThresh, 15.0 / 3600000);
  EXPECT_EQ(loam.grainSizes[2], 0.18);
}

}  // namespace
