#include <cmath>
#include <string>
#include <vector>

#include "SoilCatchment.h"

namespace {

// Subbasins 1, 2, 3, 5 and 8, one cell each.
class SoilTable : public SoilCatchment {
 protected:
  void SetUp() override {
    SoilCatchment::SetUp();
    Shape(1, 5, {1, 2, 3, 5, 8});
  }
  // The table with the given codes: m of column c is 0.01 * c, every other
  // row its default.
  Table With(const std::string& codes, int32_t columns) const {
    Table t{codes, {}};
    for (int r = 0; r < 14; ++r) {
      std::string row;
      for (int32_t c = 1; c <= columns; ++c)
        row += (r == 0 ? std::to_string(0.01 * c) : std::to_string(defaults[r])) + " ";
      t.rows.push_back(row);
    }
    return t;
  }
  // m of every subbasin in mm, as column numbers.
  std::vector<int32_t> Columns() const {
    std::vector<int32_t> c;
    for (int32_t k = 1; k <= 5; ++k)
      c.push_back(static_cast<int32_t>(std::lround(soil->Parameters().m[static_cast<size_t>(k)] / 10)));
    return c;
  }
};

TEST_F(SoilTable, CodeRowGivesColumnsAndTheOthersCopyTheirPredecessor) {
  struct Case {
    std::string codes;
    int32_t columns;
    std::vector<int32_t> expected;  // column of subbasins 1, 2, 3, 5, 8
  };
  const Case cases[] = {
      {"1 2 3 5 8", 5, {1, 2, 3, 4, 5}},
      {"1 3 8", 3, {1, 1, 2, 2, 3}},
      {"3 8", 2, {1, 1, 1, 1, 2}},
      {"1 8", 2, {1, 1, 1, 1, 2}},
      {"1\n3\n8", 3, {1, 1, 2, 2, 3}},  // over several lines
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Build(With(c.codes, c.columns)), 0) << c.codes << Messages();
    EXPECT_EQ(Columns(), c.expected) << c.codes;
    const std::vector<float>& code = soil->Parameters().code;
    EXPECT_EQ(code, (std::vector<float>{0, 1, 2, 3, 5, 8}));
  }
}

TEST_F(SoilTable, CodeRowFaultsEndWith10AndTheGroupingHint) {
  struct Case {
    std::string codes;
    int32_t columns;
    std::string message;
  };
  const Case cases[] = {
      // 3 after 5 would take the column of 5
      {"1 5 3 8", 4, "error! the code 3 (from run.cntrl) is not above the code 5 read before it "
                     "in soil_model"},
      {"1 3 3 8", 4, "error! the code 3 (from run.cntrl) is not above the code 3"},
      {"1 4 8", 3, "error! there is no code 4 (from run.cntrl) for a subbasin in soil_model"},
      {"1 9", 2, "error! there is no code 9 (from run.cntrl)"},
      // without the largest code the reading runs into the m row, whose 0.01
      // is no code
      {"1 3", 2, "error reading code[3] for soil_model"},
      {"x", 1, "error reading code[6] for soil_model"},
      {"1 3 x", 2, "error reading code[3] for soil_model"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Build(With(c.codes, c.columns)), 10) << c.codes;
    EXPECT_NE(Messages().find("\n-----------------error------------\n" + c.message),
              std::string::npos)
        << c.codes << Messages();
    EXPECT_NE(Messages().find("\npossible error by using the same parameters\nfor groups of "
                              "subbasins:\n"),
              std::string::npos);
  }
  Table t = With("1 3 8", 3);
  t.rows[4] = "50 50 x";
  EXPECT_EQ(Build(t), 10);
  EXPECT_NE(Messages().find("error reading SHmax[8] for soil_model"), std::string::npos);
}

TEST_F(SoilTable, NonPositiveRecessionOrNegativeTransmissivityEndWith1) {
  struct Case {
    int row;
    std::string values;
    std::string message;
    int32_t code;
  };
  const Case cases[] = {
      {0, "0 0.02 0.02", "recession parameter m for subbasin 1 is negative! (0)\n", 1},
      {0, "0.02 -0.01 0.02", "recession parameter m for subbasin 3 is negative! (-0.01)\n", 1},
      {1, "1 -1 1", "transmissivity scaling Tkorr for subbasin 3 is negative! (-1)\n", 1},
      // not a number: refused where it is read, as an unreadable value
      {1, "1 1 nan", "error reading Tkorr[8] for soil_model", 10},
  };
  for (const Case& c : cases) {
    Table t = With("1 3 8", 3);
    t.rows[static_cast<size_t>(c.row)] = c.values;
    EXPECT_EQ(Build(t), c.code) << c.values;
    EXPECT_NE(Messages().find(c.message), std::string::npos) << Messages();
  }
  Table t = With("1 3 8", 3);
  t.rows[1] = "0 1 1";  // no transmissivity: no baseflow, but defined
  ASSERT_EQ(Build(t), 0) << Messages();
  EXPECT_EQ(soil->State().Q0[1], 0);
}

TEST_F(SoilTable, RecessionConstantsAreHeldInMinutes) {
  Table t = With("1 3 8", 3);
  t.rows[3] = "0.0005 0.001 2";
  t.rows[6] = "0.0005 0.001 2";
  t.rows[5] = "0.0005 1 2";
  ASSERT_EQ(Build(t), 0) << Messages();
  const SoilZoneParameters& p = soil->Parameters();
  const std::vector<float> minutes{0, 60, 60, 0.06f, 0.06f, 120};
  for (size_t k = 1; k <= 5; ++k) {
    EXPECT_FLOAT_EQ(p.k_ELS_QD[k], minutes[k]) << k;
    EXPECT_FLOAT_EQ(p.k_ELS_QBB[k], minutes[k]) << k;
  }
  // the interflow constant as its factor per step of 60 minutes
  EXPECT_FLOAT_EQ(p.k_ELS_QI[1], std::exp(-1.0f));
  EXPECT_FLOAT_EQ(p.k_ELS_QI[3], std::exp(-60.0f / 60.0f));
  EXPECT_FLOAT_EQ(p.k_ELS_QI[5], std::exp(-0.5f));
}

// A recession constant below 0 is no duration: refused, not taken as the
// hour that stands for the constants below 0.001 h.
TEST_F(SoilTable, RecessionConstantsBelow0AreRefusedWith10) {
  struct Case {
    int row;
    const char* label;
  };
  const Case cases[] = {{3, "k_ELS_QD"}, {5, "k_ELS_QI"}, {6, "k_ELS_QBB"}};
  for (const Case& c : cases) {
    Table t = With("1 3 8", 3);
    t.rows[static_cast<size_t>(c.row)] = "2 -8 0";
    EXPECT_EQ(Build(t), 10) << c.label;
    EXPECT_NE(Messages().find(std::string(c.label) +
                              " for subbasin 3 in soil_model is -8, but must be 0 or above\n"),
              std::string::npos)
        << Messages();
  }
}

// The initial deficit counts in usable field capacities: a deep soil lacks
// more than one of them (the mean of 300 mm below a root zone of 120 mm).
TEST_F(SoilTable, AnInitialDeficitAbove1IsValidAndBelow0Refused) {
  for (const char* values : {"1.5 3 2.5", "0 1 300"}) {
    Table t = With("1 3 8", 3);
    t.rows[10] = values;
    EXPECT_EQ(Build(t), 0) << values << Messages();
  }
  Table t = With("1 3 8", 3);
  t.rows[10] = "2.5 3 2.5";
  ASSERT_EQ(Build(t), 0) << Messages();
  EXPECT_FLOAT_EQ(soil->Parameters().anfdefi[3], 3);
  t.rows[10] = "0.5 -0.1 0.5";
  EXPECT_EQ(Build(t), 10);
  EXPECT_NE(Messages().find("SDini for subbasin 3 in soil_model is -0.1, but must be 0 or above\n"),
            std::string::npos)
      << Messages();
}

TEST_F(SoilTable, IntensitiesFollowTheInterval) {
  for (const float dt : {60.0f, 1440.0f}) {
    interval = dt;
    Table t = With("1 3 8", 3);
    t.rows[7] = "1 2 3";   // alpha, mm/h
    t.rows[11] = "5 6 7";  // Pgrenz, mm/h
    ASSERT_EQ(Build(t), 0) << Messages();
    const SoilZoneParameters& p = soil->Parameters();
    const double factor = dt == 60 ? 1.0 : 6.7317;
    EXPECT_FLOAT_EQ(p.alpha[3], 2 * dt / 60);
    EXPECT_NEAR(p.Pgrenz[3], 6 * factor, 6 * factor * 1e-5);
    EXPECT_FLOAT_EQ(p.Pgrenz[5], static_cast<float>(7 * std::pow(dt / 60.0, 0.6)));
    EXPECT_FLOAT_EQ(p.alpha[5], 3 * dt / 60);
    EXPECT_FLOAT_EQ(p.m[1], 10);  // mm
  }
}

TEST_F(SoilTable, AnIntervalNotAbove0EndsWith10) {
  interval = 0;  // not shorter than a min_to_int_end of 0, but no interval
  EXPECT_EQ(Build(With("1 8", 2)), 10);
  EXPECT_NE(Messages().find("the time interval 0 minutes in the section [soil_model] is not "
                            "above 0\n"),
            std::string::npos);
  interval = -60;  // the sub-model base's check
  EXPECT_EQ(Build(With("1 8", 2)), 63);
}

TEST_F(SoilTable, StorageSettingsAndAccessors) {
  moduleSwitch = 2;
  storageReadFlag = 0;
  ASSERT_EQ(Build(With("1 8", 2)), 0) << Messages();
  EXPECT_EQ(soil->GetRunoffMatrix(), nullptr);  // only for switch 1
  ASSERT_NE(soil->GetStorageFileName(), nullptr);
  EXPECT_EQ(*soil->GetStorageFileName(), "storage.ste");
  EXPECT_EQ(soil->GetStorageReadControl(), 0);
  moduleSwitch = 1;
  ASSERT_EQ(Build(With("1 8", 2)), 0) << Messages();
  EXPECT_NE(soil->GetRunoffMatrix(), nullptr);
}

TEST_F(SoilTable, AMissingSectionValueEndsWith17) {
  struct Case {
    std::string cutBefore;
    std::string label;
  };
  const Case cases[] = {
      {"stat_qi", "Name des QIstatfiles fuer "},
      {"stat_qbb", "Name des QBstatfiles fuer "},  // read whatever the method
      {"0  read flag", "read control parameter for storage grids for "},
      {"storage.ste", "name of the storage content file "},
  };
  for (const Case& c : cases) {
    const std::string section = SoilSection(With("1 8", 2));
    controlText = section.substr(0, section.find(c.cutBefore));
    EXPECT_EQ(Build(With("1 8", 2)), 17) << c.label;
    EXPECT_NE(Messages().find("error in control file, " + c.label + "soil_model"),
              std::string::npos)
        << Messages();
  }
}

}  // namespace
