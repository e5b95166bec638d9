/*
 * Starts the infiltration and interception models from small control files and checks the error
 * code, the printed text and what a switched-off model still answers. The infiltration class
 * brings up the soil part first and reads its own section afterwards, so a failure of the soil
 * part ends the start-up early.
 */
#include <gtest/gtest.h>

#include "SubmodelFixture.h"
#include "soil/infiltrationsmodellklasse.h"
#include "soil/interzeptionsmodellklasse.h"

namespace {

class SoilOff : public SubmodelFixture {
 protected:
  // Collects the start-up messages; it keeps growing until a test empties it with str("").
  std::ostringstream out;
};

TEST_F(SoilOff, InfiltrationReadsItsIntervalOnlyWhenItsSwitchIsNotZero) {
  // No interval follows the infiltration switch, so a reader that expected one would run into the
  // next section's header.
  WriteControl(
      "[soil_model]\n0\n60\n[infiltration_model]\n0  infiltration off\n"
      "[interception_model]\n0\n60\n");
  // Starting from -1 shows that the constructor itself sets the 0.
  int32_t error = -1;
  infiltrationsmodellklasse soil(error, out, Args("infiltration_model"));
  ASSERT_EQ(error, 0) << out.str();
  EXPECT_EQ(out.str(), "initializing module soil_model\ninitialisieren infiltration_model\n");
  EXPECT_EQ(soil.GetRunoffMatrix(), nullptr);
  EXPECT_EQ(soil.GetStorageFileName(), nullptr);
  EXPECT_EQ(soil.GetStorageReadControl(), 0);
  EXPECT_EQ(soil.Subbasins().count, 2);  // the model zones while off
  EXPECT_EQ(soil.FindGrid("soil_storage_old"), 0);
  // A step on the switched-off model has to return normally although it has no runoff matrix.
  soil.TimeStep(24, 1, 1, 1995);

  interzeptionsmodellklasse interception(error, out, Args("interception_model"));
  EXPECT_EQ(error, 0);
}

TEST_F(SoilOff, InfiltrationWithoutTheSoilModel) {
  struct Case {
    std::string section;
    int32_t code;
  };
  const Case cases[] = {
      {"1\n60\n", 47},                                // needs the soil model
      {"2\n60\n", 17},                                // set up: its grid lines follow
      {"", 17},                                       // switch missing
  };
  for (const auto& c : cases) {
    WriteControl("[soil_model]\n0\n60\n[infiltration_model]\n" + c.section);
    out.str("");
    int32_t error = 0;
    infiltrationsmodellklasse soil(error, out, Args("infiltration_model"));
    EXPECT_EQ(error, c.code) << c.section;
  }
  WriteControl("[soil_model]\n0\n60\n[infiltration_model]\n1\n60\n");
  out.str("");
  int32_t error = 0;
  infiltrationsmodellklasse soil(error, out, Args("infiltration_model"));
  EXPECT_NE(out.str().find("------------ Fehler in der Steuerdatei! ----------------\n"
                           "Das Infiltrationsmodell kann nur ausgefuehrt werden, wenn\n"),
            std::string::npos);
}

TEST_F(SoilOff, SoilFailureIsHandedBackBeforeTheInfiltrationSection) {
  // The infiltration section is valid here, so the 17 comes from the absent soil section.
  WriteControl("[infiltration_model]\n0\n");
  int32_t error = 0;
  infiltrationsmodellklasse soil(error, out, Args("infiltration_model"));
  EXPECT_EQ(error, 17);
  EXPECT_EQ(out.str().find("initialisieren"), std::string::npos);
}

}  // namespace
