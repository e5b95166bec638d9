#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CatchmentStartUp.h"

namespace {

// The land-use check with a multilayer land-use table: the "landuse" grid
// holds multilayer codes, renumbered to multilayer table indices; the layer
// codes are renumbered to land-use table indices and give the layer grids.
class LanduseLayers : public CatchmentStartUp {
 protected:
  void SetUp() override {
    CatchmentStartUp::SetUp();
    const std::string entry =
        " method = VariableDayCount { RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;\n"
        "  JulDays = 1 366; Albedo = 0.2 0.2; rsc = 80 80; LAI = 2 2; Z0 = 0.05 0.05;\n"
        "  VCF = 0.9 0.9; RootDepth = 0.4 0.4; AltDep = 0 0; }\n";
    // land-use codes 2 and 1, in this order: index 1 is code 2
    control.sections["[landuse_table]"] = "2\n2 grass" + entry + "1 forest" + entry;
    Multilayer("7 orchard Landuse_Layers = 1, 2; }\n5 hedge Landuse_Layers = 2, -9999; }\n");
    // orchard in zone 1, hedge in zone 2; a hedge corner outside and a 9 there
    Landuse({5, 7, 7, 5, 5, 9,  //
             7, 7, 7, 5, 5, 5,  //
             7, 7, 7, 5, 5, 5,  //
             7, 7, 7, 5, 5, 5,  //
             9, 7, 7, 5, 5, 5});
  }
  void Multilayer(const std::string& entries) {
    control.sections["[multilayer_landuse]"] = "2\n" + entries;
  }
  // The multilayer codes as the "landuse" grid (StartUp writes
  // data/landuse.grd itself, so this grid has a file of its own).
  void Landuse(const std::vector<float>& values) {
    Given("data/ml.grd", values);
    control.sections["[standard_grids]"] = "1\ndata/ml.grd landuse 0\n";
  }
};

TEST_F(LanduseLayers, GridCodesBecomeMultilayerIndicesAndLayerCodesLanduseIndices) {
  ASSERT_EQ(StartUp(), 0) << Messages();
  const std::string m = Messages();
  EXPECT_NE(m.find("1.: checking codes in land use grid\n2.:replacing codes in land use grid "
                   "data/ml.grd\n7 replaced by 1 ...\n5 replaced by 2 ...\n"),
            std::string::npos)
      << m;
  // by land-use index, judged by the codes as read: no code is replaced twice
  EXPECT_NE(m.find("Code replacement in MultiLayer-Landuse 1: changed Layer-Code #2 from 2 to 1\n"
                   "Code replacement in MultiLayer-Landuse 2: changed Layer-Code #1 from 2 to 1\n"
                   "Code replacement in MultiLayer-Landuse 1: changed Layer-Code #1 from 1 to 2\n"),
            std::string::npos)
      << m;
  const std::vector<MultilayerLanduseRecord>& t = settingsObject->MultilayerTable();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[1].LayerCodes, (std::vector<int32_t>{2, 2, 1}));
  EXPECT_EQ(t[2].LayerCodes, (std::vector<int32_t>{2, 1, -9999}));
  EXPECT_EQ(t[1].LayerCodesAsRead, (std::vector<int32_t>{2, 1, 2}));

  EXPECT_EQ(settingsObject->LanduseLayers(), 2);
  const TestGrid landuseGrid = Values("landuse");  // keeps its name with a multilayer table
  const TestGrid layer1 = Values("landuse1");
  const TestGrid layer2 = Values("landuse2");
  ASSERT_FALSE(layer1.values.empty());
  ASSERT_FALSE(layer2.values.empty());
  EXPECT_EQ(Index("landuse3"), 0);
  for (const char* name : {"landuse1", "landuse2"}) {
    const gridinfo& g = store[static_cast<size_t>(Index(name))];
    EXPECT_EQ(g.fileName, name);
    EXPECT_EQ(g.writeMode, 0);
  }
  for (int32_t i = 1; i <= 5; ++i) {
    for (int32_t j = 1; j <= 6; ++j) {
      SCOPED_TRACE(testing::Message() << "row " << i << " column " << j);
      if (!InDomain(i, j)) {
        EXPECT_EQ(layer1.at(i, j), -9999);
        EXPECT_EQ(layer2.at(i, j), -9999);
        continue;
      }
      const bool orchard = j <= 3;
      EXPECT_EQ(landuseGrid.at(i, j), orchard ? 1 : 2);
      EXPECT_EQ(layer1.at(i, j), orchard ? 2 : 1);
      EXPECT_EQ(layer2.at(i, j), orchard ? 1 : -9999);  // the hedge has no second layer
    }
  }
  // outside the domain: a table code is renumbered, another code stays as read
  EXPECT_EQ(landuseGrid.at(1, 1), 2);
  EXPECT_EQ(landuseGrid.at(1, 6), 9);
}

TEST_F(LanduseLayers, CodesMissingFromEitherTableEndTheStartUpWith311) {
  struct Case {
    const char* what;
    std::string entries;
    float domainCode;  // at row 3, column 3
    std::string message;
  };
  const Case cases[] = {
      {"grid code", "7 orchard Landuse_Layers = 1, 2; }\n5 hedge Landuse_Layers = 2, -9999; }\n", 9,
       "\n\n-----------------------------------------------------------------------\n"
       "land use 9 in grid data/ml.grd (landuse)\nis not present in the "
       "multilayer-landuse-table in the control file \n"
       "-----------------------------------------------------------------------\n\n"},
      {"layer code", "7 orchard Landuse_Layers = 1, 3; }\n5 hedge Landuse_Layers = 2, -9999; }\n",
       7,
       "Error: not all layer codes from landuse 7 from MultiLayer_Landuse-Table\nare present in "
       "the landuse-table in the control file: Here, code 3 is missing.\n"},
      {"first layer", "7 orchard Landuse_Layers = 1, 2; }\n5 hedge Landuse_Layers = -9999, 2; }\n",
       7,
       "Error: the first Layer code of each MultiLayer-Landuse Entry \nmust be a valid entry (not "
       "9999 or larger):\nHere, line 2 contains -9999 as first layer code.\n"},
  };
  for (const Case& c : cases) {
    Multilayer(c.entries);
    std::vector<float> grid(30, 7);
    grid[14] = c.domainCode;
    Landuse(grid);
    EXPECT_EQ(StartUp(), 311) << c.what;
    EXPECT_NE(Messages().find(c.message), std::string::npos) << c.what << "\n" << Messages();
    EXPECT_EQ(Index("landuse1"), 0) << c.what;
  }
}

TEST_F(LanduseLayers, AMultilayerTableWithoutALanduseGridEndsWith33) {
  control.sections["[standard_grids]"] = "0\n";
  EXPECT_EQ(StartUp(), 33);
  EXPECT_NE(Messages().find("---------------- !!! ERROR !!!  --------------------------\n"
                            "landuse not found in memory,\n"),
            std::string::npos)
      << Messages();
}

}  // namespace
