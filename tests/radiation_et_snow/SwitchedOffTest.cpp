/*
 * Checks what the radiation correction, evapotranspiration and snow models do when the first value
 * of their control section is 0, and that a 1 makes them read on. Each test writes a control text,
 * builds models from it on the fixture's grid store, and then looks at error codes, messages and
 * grids. The lake test keeps two switched-off models alive while grids and control text change
 * around them, so its steps depend on their order.
 */
#include <gtest/gtest.h>

#include "SubmodelFixture.h"
#include "radiation_et_snow/expokorrklasse.h"
#include "radiation_et_snow/schneemodellklasse.h"
#include "radiation_et_snow/verdunstungsmodellklasse.h"

namespace {

class RadiationEtSnowOff : public SubmodelFixture {
 protected:
  // Collects the messages of the models. GoogleTest makes a new fixture for each test, so it
  // starts empty, which the exact comparisons of the text rely on.
  std::ostringstream out;
};

TEST_F(RadiationEtSnowOff, RadiationCorrectionOffCopiesTheNightTemperatureForLongSteps) {
  const int32_t t = AddGrid("temperature", 7.5f);
  WriteControl("[radiation_correction]\n0  off\n1440  daily\n");
  int32_t error = -1;
  expokorrklasse daily(error, out, Args("radiation_correction"));
  ASSERT_EQ(error, 0) << out.str();
  EXPECT_EQ(out.str(), "initializing module radiation_correction\n");
  EXPECT_EQ(daily.GetRadiationCorrection(), nullptr);
  const int32_t night = daily.FindGrid("temperature_night");
  ASSERT_NE(night, 0);
  EXPECT_EQ(store[night].fileName, "$$temperature_night$$");
  EXPECT_EQ(store[night].data[3][4], -9999);  // outside the domain
  // Changed after construction, so the -3 can reach the night grid only through the copy made in
  // TimeStep.
  store[t].data[2][2] = -3;
  daily.TimeStep(24, 1, 1, 1995);
  EXPECT_EQ(store[night].data[2][2], -3);
  EXPECT_EQ(store[night].data[1][1], 7.5f);
  EXPECT_EQ(daily.FindGrid("radiation_correction"), 0);
  // Takes the night grid out of the store again; FindGrid gives 0 for a name it does not find. The
  // loop below needs this, as a leftover grid would fail its check.
  daily.ClearMemory();
  EXPECT_EQ(daily.FindGrid("temperature_night"), 0);

  for (const char* interval : {"720", "60"}) {
    WriteControl(std::string("[radiation_correction]\n0\n") + interval + "\n");
    expokorrklasse shortStep(error, out, Args("radiation_correction"));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(shortStep.FindGrid("temperature_night"), 0) << interval;
    shortStep.ClearMemory();
  }
}

TEST_F(RadiationEtSnowOff, ModulesSwitchedOnGoOnToReadTheirOwnValues) {
  WriteControl(
      "[radiation_correction]\n1\n60\n[evapotranspiration]\n1\n60\n[snow_model]\n1\n60\n");
  // Starting at 0 shows that the constructors set the codes: each section ends after switch and
  // interval, so the next read finds no value.
  int32_t e1 = 0, e2 = 0, e3 = 0;
  expokorrklasse r(e1, out, Args("radiation_correction"));
  verdunstungsmodellklasse et(e2, out, Args("evapotranspiration"));
  schneemodellklasse s(e3, out, Args("snow_model"));
  // each goes on to read its own values (the evapotranspiration's step is
  // refused by the application once its set-up is built)
  EXPECT_EQ(e1, errcode::ControlFileValue);
  EXPECT_EQ(e2, errcode::ControlFileValue);
  EXPECT_EQ(e3, errcode::ControlFileValue);
}

TEST_F(RadiationEtSnowOff, LakeSectionIsReadOnlyWithALakeGridAndAlsoWhenOff) {
  WriteControl("[evapotranspiration]\n0\n60\n[snow_model]\n0\n60\n");
  int32_t error = 0;
  verdunstungsmodellklasse et(error, out, Args("evapotranspiration"));
  schneemodellklasse snow(error, out, Args("snow_model"));
  // Drops the constructors' messages, so that only the lake warnings are compared.
  out.str("");
  et.ReadLakeModel("[lake_model]");  // no section needed without "lake_codes"
  snow.ReadLakeModel("[lake_model]");
  EXPECT_EQ(out.str(),
            "WARNING --> no LAKE-grid was found in evapotranspiration\n"
            "Lake modelling is switched off for evapotranspiration.\n"
            "WARNING --> no LAKE-grid was found in snow_model\n"
            "Lake modelling is switched off for snow_model.\n");

  AddGrid("lake_codes", 1);
  // Gives the value of a thrown ErrorCode, or 0 if the call returns normally.
  auto code = [](auto&& f) {
    try {
      f();
    } catch (const ErrorCode& e) {
      return e.value;
    }
    return 0;
  };
  // With the lake grid in the store the section is required, and the control text has none yet.
  EXPECT_EQ(code([&] { et.ReadLakeModel("[lake_model]"); }), 17);

  WriteControl("[evapotranspiration]\n0\n60\n[lake_model]\n1 on\n1 method\n0.08 albedo\n0.001 z0\n0\n");
  out.str("");
  EXPECT_EQ(code([&] { snow.ReadLakeModel("[lake_model]"); }), 28);
  EXPECT_NE(out.str().find("LAKE-grid was found, but no POND-Grid."), std::string::npos);

  // The models were built before this grid existed, so ReadLakeModel must look for it at the call.
  AddGrid("ponding_storage_top", 0);
  EXPECT_EQ(code([&] { et.ReadLakeModel("[lake_model]"); }), 0) << out.str();
  EXPECT_EQ(et.LakeSwitch(), 1);
  EXPECT_EQ(code([&] { snow.ReadLakeModel("[lake_model]"); }), 0);

  WriteControl("[lake_model]\n1\n3 method\n0.08\n0.001\n0\n");
  out.str("");
  EXPECT_EQ(code([&] { et.ReadLakeModel("[lake_model]"); }), 211);
  EXPECT_NE(out.str().find("Error in initialization method for [lake_model]."), std::string::npos);

  // A switch of 0 needs no further rows, and it resets the 1 read earlier.
  WriteControl("[lake_model]\n0  lakes off\n");
  EXPECT_EQ(code([&] { et.ReadLakeModel("[lake_model]"); }), 0);
  EXPECT_EQ(et.LakeSwitch(), 0);
}

}  // namespace
