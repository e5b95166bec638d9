/*
 * Exercises teilmodellklasse through a thin subclass that opens up its protected state. A test
 * usually writes a small control file, constructs the module with arguments from the fixture, and
 * looks at the error code and the text collected in out. The constructor reports failure through
 * its error reference. Later calls build on what it took in: TimeStep prints progress lines by the
 * switch and the progress interval, DaylightFraction works on the step that TimeStep set, and
 * InitTracers prepares tracer grids that FreeTracers gives back.
 */
#include <gtest/gtest.h>

#include "SubmodelFixture.h"
#include <filesystem>

#include "core/teilmodellklasse.h"

namespace {

// The base class on its own, with its messages captured.
class Submodel : public teilmodellklasse {
 public:
  Submodel(int32_t& error, std::ostream& messages, const SubmodelArgs& args)
      : teilmodellklasse(error, messages, args) {}
  // This is the base class's open stream; the fixture has a member of the same name that holds the
  // path to open.
  std::FILE* File() const { return controlFile; }
  float StepsPerDay() const { return stepsPerDay; }
  const DaylightResult& Daylight() const { return daylight; }
};

class TeilmodellTest : public SubmodelFixture {
 protected:
  // Modules built here all write to the same out, so a test clears it with out.str("") where
  // earlier lines would spoil an exact comparison.
  std::unique_ptr<Submodel> Build(const std::string& section, int32_t& error) {
    auto m = std::make_unique<Submodel>(error, out, Args(section));
    return m;
  }
  std::ostringstream out;
};

TEST_F(TeilmodellTest, ReadsSwitchAndIntervalAndLeavesTheSectionOpenWhenOn) {
  WriteControl("[snow_model]\n1  switch\n59.9 interval\n3.5 next value\n[soil_model]\n0\n60\n");
  // Starting from -1 shows that the constructor itself writes the 0.
  int32_t error = -1;
  auto on = Build("snow_model", error);
  ASSERT_EQ(error, 0) << out.str();
  EXPECT_EQ(out.str(), "initializing module snow_model\n");
  EXPECT_EQ(on->GetModuleSwitch(), 1);
  // The integer interval drops the fraction, while stepsPerDay comes from the unrounded value:
  // 1440 / 59.9 is about 24.04, where 1440 / 59 would be about 24.41.
  EXPECT_EQ(on->GetTimeInterval(), 59);
  EXPECT_FLOAT_EQ(on->StepsPerDay(), 1440.0f / 59.9f);
  ASSERT_NE(on->File(), nullptr);
  float next = 0;
  std::string line;
  // The stream stands just behind the interval's line, so a derived module can go on reading its
  // own values from there. The words after a number are passed over.
  on->ReadValue(on->File(), next, "x for ", line);
  EXPECT_EQ(next, 3.5f);

  auto off = Build("soil_model", error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(off->GetModuleSwitch(), 0);
  EXPECT_EQ(off->File(), nullptr);
  EXPECT_EQ(outputList, (std::vector<int32_t>{0, 1, 2}));  // the owner's list is only read
}

// An off module's interval is not checked, so it can be any finite float;
// its integer interval must stay defined for the callers that ask. A value
// that is not finite in a float is refused by the reader, on or off.
TEST_F(TeilmodellTest, AnOffModulesIntervalBeyondTheIntRangeReadsAs0) {
  // 3e9 fits a float but lies above the int32_t limit of 2147483647, so it reads as 0. 1e39 is
  // beyond the largest float, about 3.4e38, and fails with 17 even though the switch is 0.
  const struct {
    const char* interval;
    int32_t expected;
    int32_t error;
  } cases[] = {{"111111111111111111111111111111111", 0, 0}, {"3e9", 0, 0}, {"1e39", 0, 17},
               {"nan", 0, 17}, {"1440", 1440, 0}, {"59.9", 59, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.interval);
    WriteControl(std::string("[soil_model]\n0\n") + c.interval + "\n");
    int32_t error = -1;
    auto off = Build("soil_model", error);
    ASSERT_EQ(error, c.error) << out.str();
    if (c.error != 0) {
      EXPECT_NE(out.str().find("error in control file, time interval for soil_modelnot found!"),
                std::string::npos)
          << out.str();
      continue;
    }
    EXPECT_EQ(off->GetTimeInterval(), c.expected);
  }
}

TEST_F(TeilmodellTest, StartUpFailuresHandBackTheirCodes) {
  struct Case {
    std::string control;
    float minToIntEnd;
    int32_t code;
    std::string message;
  };
  // Code 17 stands for a missing section or a value that cannot be read or used, 63 for an
  // interval shorter than min_to_int_end, and 10 for one that is not above 0. The third case shows
  // that the shift is compared for an off module too. The zero interval goes with a shift of 0: as
  // 0 is not shorter than 0, it gets as far as its own check.
  const Case cases[] = {
      {"[other]\n1\n60\n", 0, 17, "error in control file, [snow_model](EOF)not found!\n"},
      {"[snow_model]\n0\nxyz\n", 0, 17, "error in control file, time interval for snow_modelnot found!\n"},
      {"[snow_model]\n0  off\n60\n", 1440, 63, "\n-------- error --------\n\nthe time step 60 minutes as given in the section for the module snow_model \nis shorter than the parameter min_to_int_end with 1440 minutes\n"},
      {"[snow_model]\n1\n60\n", 1440, 63, "the time step 60 minutes"},
      // a running module's interval must be a usable number of minutes
      {"[snow_model]\n1\n" + std::string(118, '9') + "\n", 0, 17, "the value read as inf is not a finite number"},
      {"[snow_model]\n1\nnan\n", 0, 17, "the value read as nan is not a finite number"},
      {"[snow_model]\n1\n0\n", 0, 10, "the time interval 0 minutes in the section [snow_model] is not above 0\n"},
      {"[snow_model]\n1\n600000\n", 0, 17, "the time interval 600000 minutes"},
  };
  for (const auto& c : cases) {
    WriteControl(c.control);
    minToIntEnd = c.minToIntEnd;
    out.str("");
    int32_t error = 0;
    auto m = Build("snow_model", error);
    EXPECT_EQ(error, c.code) << c.control;
    EXPECT_NE(out.str().find(c.message), std::string::npos) << out.str();
  }
  // the whole text of the interval check
  WriteControl("[snow_model]\n0\n60\n");
  minToIntEnd = 1440;
  out.str("");
  int32_t error = 0;
  Build("snow_model", error);
  EXPECT_EQ(out.str(),
            "initializing module snow_model\n"
            "\n-------- error --------\n\nthe time step 60 minutes as given in the section for the "
            "module snow_model \nis shorter than the parameter min_to_int_end with 1440 "
            "minutes\nfrom the [program_output]-section which gives the shift from \nthe hour entry "
            "of meteo-data to the time step end\nthis parameter (the 4-th in the section "
            "[program_output])\nshould be set to 0 if the hour markes the end of the time step\ne.g. "
            "like in \"1984 01 01 24\" for daily time steps -> parameter set to 0\nand it should set "
            "to the variable $time, if the hour marks the time step start\ne.g. like in \"1984 01 01 "
            "00\" for daily time steps -> parameter set to 1440 or $time\n\n-------- error --------\n");

  // error still holds the code of the build above, so the 28 has to be written by this one.
  controlFile = "missing.cntrl";
  out.str("");
  Build("snow_model", error);
  EXPECT_EQ(error, 28);
  EXPECT_NE(out.str().find("error opening missing.cntrl: No such file or directory\n"), std::string::npos);
}

TEST_F(TeilmodellTest, EqualIntervalAndShiftAreAccepted) {
  WriteControl("[snow_model]\n0\n1440\n");
  // The comparison is strict: 60 against 1440 fails with 63, but 1440 against 1440 passes, as
  // daily steps need when the hour marks their start.
  minToIntEnd = 1440;
  int32_t error = -1;
  Build("snow_model", error);
  EXPECT_EQ(error, 0) << out.str();
}

TEST_F(TeilmodellTest, ProgressLines) {
  WriteControl("[snow_model]\n1\n60\n[evapotranspiration]\n0\n60\n");
  int32_t error = 0;
  auto m = Build("snow_model", error);
  out.str("");
  // The arguments are hour, day, month and year. The name is set to the right in 20 characters,
  // hence ten blanks before snow_model.
  m->TimeStep(12, 3, 5, 1995);
  EXPECT_EQ(out.str(), "          snow_model 3.5.1995 12. h (time of meteo data)\n");

  // once a day with hourly steps and a progress interval of 24
  auto daily = std::make_unique<Submodel>(error, out, [&] {
    auto a = Args("snow_model");
    a.progressInterval = 24;
    return a;
  }());
  out.str("");
  // Steps 24 and 48 are the multiples of 24 and print. The hour is shown as given, so it may run
  // past 24.
  for (int h = 1; h <= 48; ++h) daily->TimeStep(h, 3, 5, 1995);
  EXPECT_EQ(out.str(),
            "          snow_model 3.5.1995 24. h (time of meteo data)\n"
            "          snow_model 3.5.1995 48. h (time of meteo data)\n");

  // the interval counts steps, not hours: daily steps at hour 24 with an
  // interval of 30 show the 30th and the 60th step
  auto monthly = std::make_unique<Submodel>(error, out, [&] {
    auto a = Args("snow_model");
    a.progressInterval = 30;
    return a;
  }());
  out.str("");
  // d = 30 gives day 30 of month 1 and d = 60 gives day 30 of month 2. The date is printed without
  // a calendar check, so 30.2. can appear; step 61 prints nothing.
  for (int d = 1; d <= 61; ++d) monthly->TimeStep(24, (d - 1) % 30 + 1, (d - 1) / 30 + 1, 1995);
  EXPECT_EQ(out.str(),
            "          snow_model 30.1.1995 24. h (time of meteo data)\n"
            "          snow_model 30.2.1995 24. h (time of meteo data)\n");

  // no progress lines for an interval of 0 or below, and none when off
  for (int interval : {0, -3}) {
    auto a = Args("snow_model");
    a.progressInterval = interval;
    auto quiet = std::make_unique<Submodel>(error, out, a);
    out.str("");
    quiet->TimeStep(24, 3, 5, 1995);
    EXPECT_EQ(out.str(), "") << interval;
  }
  auto off = Build("evapotranspiration", error);
  out.str("");
  off->TimeStep(12, 3, 5, 1995);
  EXPECT_EQ(out.str(), "");

  // a long name is printed whole
  WriteControl("[a_very_long_module_name_x]\n1\n60\n");
  // These 25 characters exceed the width of 20, which is a minimum and does not cut.
  auto longName = Build("a_very_long_module_name_x", error);
  out.str("");
  longName->TimeStep(1, 1, 1, 2000);
  EXPECT_EQ(out.str(), "a_very_long_module_name_x 1.1.2000 1. h (time of meteo data)\n");
}

TEST_F(TeilmodellTest, DaylightFractionOfTheCurrentStep) {
  WriteControl("[snow_model]\n1\n1440\n");
  int32_t error = 0;
  auto a = Args("snow_model");
  // On the equator day and night are about equal, and a longitude equal to the reference meridian
  // leaves solar time unshifted, so about half of a 1440 minute step is night.
  a.latitude = 0;
  a.longitude = 15;
  a.referenceMeridian = 15;
  Submodel m(error, out, a);
  // TimeStep has to come first, because DaylightFraction takes no arguments and works on the
  // current step.
  m.TimeStep(24, 1, 1, 2000);
  m.DaylightFraction();
  EXPECT_NEAR(m.Daylight().nightFraction, 0.5, 1e-4);
  EXPECT_EQ(m.Daylight().nightFlag, 0);
}

TEST_F(TeilmodellTest, ConcentrationFormulas) {
  WriteControl("[snow_model]\n0\n60\n");
  int32_t error = 0;
  auto m = Build("snow_model", error);
  // The amounts 1 and -1 add up to 0, which gives 0 instead of a division by it. Otherwise the
  // result is the weighted mean: (2 * 1 + 4 * 3) / (1 + 3) = 3.5.
  EXPECT_EQ(m->MixConcentration(3, 5, 1, -1), 0);
  EXPECT_DOUBLE_EQ(m->MixConcentration(2, 4, 1, 3), 3.5);
  // Losing all 5 of 5 leaves nothing to divide by and gives 0; losing 1 of 5 gives 2 * 5 / (5 - 1)
  // = 2.5.
  EXPECT_EQ(m->ConcentrateByLoss(2, 5, 5), 0);
  EXPECT_DOUBLE_EQ(m->ConcentrateByLoss(2, 5, 1), 2.5);
  EXPECT_EQ(m->Multiply(3, 4), 12);
  int32_t tracerError = -1;
  // With a count of 0 both tables may be null.
  m->InitTracers(tracerError, 0, nullptr, nullptr, 100);
  EXPECT_EQ(tracerError, 0);
}

TEST_F(TeilmodellTest, WithoutZoneMapNothingIsRead) {
  int32_t error = -1;
  auto a = Args("snow_model");
  // A null map ends the constructor before it opens the control file; otherwise the absent file
  // would give 28.
  a.zones.codeToIndex = nullptr;
  Submodel m(error, out, a);  // no control file exists
  EXPECT_EQ(error, 0);
  EXPECT_EQ(m.GetModuleSwitch(), 0);
  EXPECT_EQ(out.str(), "");
}

TEST_F(TeilmodellTest, TracerSetUpKeepsItsDecayPerModuleAndRegistersItsGrids) {
  WriteControl("[snow_model]\n1\n60\n[soil_model]\n1\n1440\n");
  // Tracers count from 1, so entry 0 is left unused and one tracer needs a table of two.
  std::vector<TracerRecord> table(2);
  TracerRecord& tritium = table[1];
  tritium.name = "tri";
  tritium.radioactive = 1;
  tritium.half_time = 10;
  tritium.statext = "stat";
  tritium.gridext = "grd";
  tritium.statcode = 2001;
  tritium.gridcode = 0;
  std::vector<StatisticRecord> registry(101);
  int32_t error = 0;
  // Steps of 60 and 1440 minutes need different decay factors for the same half-life, so one
  // factor kept in the shared table could not serve both modules.
  auto hourly = Build("snow_model", error);
  auto daily = Build("soil_model", error);
  int32_t e1 = -1, e2 = -1;
  hourly->InitTracers(e1, 1, table.data(), registry.data(), 100);
  daily->InitTracers(e2, 1, table.data(), registry.data(), 100);
  ASSERT_EQ(e1, 0) << out.str();
  ASSERT_EQ(e2, 0) << out.str();
  EXPECT_EQ(table[1].decayFactor, 0);  // the shared table is left alone
  // The file name joins tri, the first five characters of snow_model and the first three of stat.
  EXPECT_TRUE(std::filesystem::exists("trisnow_.sta"));
  const int32_t stor = hourly->FindGrid("concstor_tracer_1_snow_model");
  // FindGrid returns 0 for a name it does not find, so a registered grid has another index. The
  // flux grid takes the slot right after the storage grid.
  ASSERT_NE(stor, 0);
  EXPECT_EQ(hourly->FindGrid("concflux_tracer_1_snow_model"), stor + 1);
  EXPECT_NE(hourly->FindGrid("concstor_tracer_1_soil_model"), 0);
  EXPECT_EQ(store[stor].data[3][4], -9999);
  EXPECT_EQ(store[stor].data[1][1], 0);
  hourly->FreeTracers();
  daily->FreeTracers();
  EXPECT_EQ(hourly->FindGrid("concstor_tracer_1_snow_model"), 0);

  // a full store is refused with its message
  for (int i = 1; i < kGridStoreLimit; ++i)
    if (store[i].internalName.empty()) store[i].internalName = "taken";
  out.str("");
  // A slot is free while its internalName is empty, so with a name in each usable slot the set-up
  // ends with 12.
  hourly->InitTracers(e1, 1, table.data(), registry.data(), 100);
  EXPECT_EQ(e1, 12);
  EXPECT_NE(out.str().find("kein freies Grid mehr, gridmaxanzahl hoeher als 500 setzen!\n"),
            std::string::npos);
  for (int i = 1; i < kGridStoreLimit; ++i)
    if (store[i].internalName == "taken") store[i].internalName.clear();
  hourly->FreeTracers();
}

}  // namespace
