/*
 * Checks how lakes enter the soil model's set-up: ponding depths converted to millimetres,
 * elevations lowered under method 2, cell classes, and the codes for missing grids or sections.
 * The fixture lays out two subbasins with lake codes and ponding grids, and LakeSection writes the
 * control section whose switch and method the tests vary.
 */
#include <string>
#include <vector>

#include "SoilCatchment.h"

namespace {

// Lake cells where "lake_codes" is above 0.
class SoilLakes : public SoilCatchment {
 protected:
  void SetUp() override {
    SoilCatchment::SetUp();
    Shape(2, 3, {1, 1, 2, 2, 2, X});
    // Lakes are the first, fourth and fifth cell. The second has nodata and the third the code 0,
    // so both ways of being no lake occur.
    Grid("lake_codes", {1, X, 0, 2, 2, X});
    Grid("max_ponding_storage", {2.5f, 0, 1, X, 0.5f, 3});
    Grid("ponding_storage_top", 0);
  }
  static std::string LakeSection(int32_t lakeSwitch, int32_t method) {
    return "[lake_model]\n" + std::to_string(lakeSwitch) + "  lakes\n" + std::to_string(method) +
           "  method\n0.08\n0.001\n0\n";
  }
};

TEST_F(SoilLakes, MaximumPondingInMillimetresAndTheLoweredElevation) {
  for (const int32_t method : {1, 2}) {
    // The grids are laid out again for each method, since Build changes them in place: a depth of
    // 2.5 m already turned into 2500 would be multiplied by 1000 once more.
    SetUp();
    ASSERT_EQ(Build(DefaultTable(), LakeSection(1, method)), 0) << Messages();
    EXPECT_EQ(soil->LakeSwitch(), 1);
    // Metres become millimetres inside the subbasins, lake or not. Nodata stays, and so does the 3
    // of the last cell, which lies outside.
    EXPECT_EQ(Values("max_ponding_storage"), (std::vector<float>{2500, 0, 1000, X, 500, 3}));
    // Under method 2 the first cell drops to 500 - 2.5 = 497.5. The fourth is a lake too, but has
    // no depth and keeps 500.
    const std::vector<float> elevation = Values("elevation");
    if (method == 1) {
      EXPECT_EQ(elevation, std::vector<float>(6, 500));
    } else {
      // lowered by the depth in metres on lake cells only (codes 0 and nodata are none)
      EXPECT_EQ(elevation, (std::vector<float>{497.5f, 500, 500, 500, 499.5f, 500}));
    }
    std::vector<SoilCellClass> classes;
    for (const SoilCell& c : soil->Cells()) classes.push_back(c.cls);
    EXPECT_EQ(classes, (std::vector<SoilCellClass>{SoilCellClass::Lake, SoilCellClass::Soil,
                                                   SoilCellClass::Soil, SoilCellClass::Lake,
                                                   SoilCellClass::Lake}));
  }
}

TEST_F(SoilLakes, AnInitialisationMethodOtherThan1Or2EndsWith211) {
  for (const int32_t method : {0, 3}) {
    EXPECT_EQ(Build(DefaultTable(), LakeSection(1, method)), 211) << method;
    EXPECT_NE(Messages().find("!!!! ERROR !!!! \n\n Error in initialization method for "
                              "[lake_model].\nAllowed values are 1 (no change of grids) or 2 "
                              "(adjust DEM, SLOPE, DRAIN).\nIn either case, theta_soil will be "
                              "set to saturation,\n"),
              std::string::npos)
        << Messages();
  }
}

TEST_F(SoilLakes, LakeGridsAndSwitch) {
  // lakes switched off: nothing more is read or needed
  NoGrid("ponding_storage_top");
  NoGrid("max_ponding_storage");
  ASSERT_EQ(Build(DefaultTable(), "[lake_model]\n0\n"), 0) << Messages();
  EXPECT_EQ(soil->LakeSwitch(), 0);
  for (const SoilCell& c : soil->Cells()) EXPECT_EQ(c.cls, SoilCellClass::Soil);
  // neither ponding grid: the grid store's message and 33
  EXPECT_EQ(Build(DefaultTable(), LakeSection(1, 1)), 33);
  EXPECT_NE(Messages().find("ponding_storage or ponding_storage_top"), std::string::npos);
  Grid("ponding_storage", 0);
  // Either ponding grid will do; with this one present the set-up gets as far as the missing
  // maximum.
  EXPECT_EQ(Build(DefaultTable(), LakeSection(1, 1)), 33);  // no maximum ponding
  EXPECT_NE(Messages().find("max_ponding_storage not found in memory"), std::string::npos);
  // a lake grid needs the section
  Grid("max_ponding_storage", 1);
  EXPECT_EQ(Build(DefaultTable(), ""), 17);
  // without a lake grid only the warning
  NoGrid("lake_codes");
  ASSERT_EQ(Build(DefaultTable(), ""), 0) << Messages();
  EXPECT_NE(Messages().find("WARNING --> no LAKE-grid was found in soil_model\nLake modelling is "
                            "switched off for soil_model.\n"),
            std::string::npos);
}

}  // namespace
