#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "FirstReplaced.h"
#include "ProgramRun.h"
#include "TempDirTest.h"

namespace {

// The valley example's glacier control file, with every module on, edited
// one value line at a time in a copy of its folder.
class ControlFileValues : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    std::filesystem::copy(TALVORUN_EXAMPLE_DIR, ".",
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    std::ifstream in("valley_glacier.cntrl");
    std::stringstream text;
    text << in.rdbuf();
    original = text.str();
  }
  // Runs the example with the first match of pattern replaced.
  Outcome RunEdited(const std::string& pattern, const std::string& replacement) {
    std::ofstream("edited.cntrl") << FirstReplaced(original, pattern, replacement);
    return RunProgram({"edited.cntrl"});
  }
  std::string original;
};

struct RefusedValue {
  const char* where;
  const char* pattern;      // the value line's start, up to its comment
  const char* replacement;
  int status;               // exit code
  const char* message;      // a piece of what the program prints
};

void ExpectRefused(const RefusedValue& c, const Outcome& o) {
  SCOPED_TRACE(c.where);
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.status, c.status) << o.output.substr(o.output.size() > 3000 ? o.output.size() - 3000 : 0);
  EXPECT_NE(o.output.find(c.message), std::string::npos)
      << o.output.substr(o.output.size() > 3000 ? o.output.size() - 3000 : 0);
  EXPECT_EQ(o.output.find("end of simulation reached successfully"), std::string::npos);
}

// A number that is not finite in its type, or that has text glued to it,
// ends the start-up where it is read, whichever section holds it.
TEST_F(ControlFileValues, NonFiniteAndGluedNumbersAreRefusedInEverySection) {
  const RefusedValue cases[] = {
      {"min_to_int_end", "0        # min_to_int_end", "2,5      # min_to_int_end", 17,
       "min_to_int_end in [output_interval] for defaults"},
      {"latitude", "51.0     # geographic latitude", "nan      #", 17, "for defaults"},
      {"idw weight", "2.0      # idw weight", "inf      #", 17, "idw-weight in temperature"},
      {"maximum distance", "8000     # maximum distance", "8000m    #", 17,
       "maximum distance in temperature"},
      {"scaling", "1.0      # scaling factor", "1e40     #", 17, "scaling factor for temperature"},
      {"precipitation correction", "1.02     # rain constant", "nan      #", 17,
       "Konstante Regen fuer "},
      {"radiation spread factor", "2.0      # spread factor", "nan      #", 17,
       "spreizfaktor for Tkorr for radiation_correction"},
      {"PEC value", "1.0 1.0 1.1 1.2 1.3 1.3 1.3 1.2 1.1 1.0 1.0 1.0   # PEC",
       "1.0 nan 1.1 1.2 1.3 1.3 1.3 1.2 1.1 1.0 1.0 1.0   # PEC", 45, "is not a finite number"},
      {"tau0", "0.7 0.05   # tau0", "inf 0.05   # tau0", 17, "tau0 tau1 for evapotranspiration"},
      {"temperature amplitudes", "6 7 8 10 11 11 11 11 10 8 6 5 ", "6 7 8 1e40 11 11 11 11 10 8 6 5 ",
       17, "temperature amplitudes, January first for evapotranspiration"},
      {"temperature amplitude with a comma", "6 7 8 10 11 11 11 11 10 8 6 5 ",
       "6 7 8 10 11 11 11,5 11 10 8 6 5 ", 17, "temperature amplitudes"},
      {"snow C0", "2.5      # C0", "nan      # C0", 17, "C0 fuer snow_model"},
      {"snow C1 with a comma", "1.5      # C1", "1,5      # C1", 17, "C1 fuer snow_model"},
      {"ALBsnow_max", "0.9      # ALBsnow_max", "inf      # ALBsnow_max", 17,
       "ALBsnow_max fuer snow_model"},
      {"kice_els", "30       # kice_els", "nan      # kice_els", 17, "kice_els for snow_model"},
      {"interception SIdicke", "0.2                # SIdicke", "0.5mm              # SIdicke", 17,
       "SIdicke fuer interception_model"},
      {"soil Tkorr", "5e-7    5e-7    5e-7      # Tkorr", "5e-7    1e40    5e-7      # Tkorr", 10,
       "error reading Tkorr[2] for soil_model"},
      {"soil SHmax", "40      40      40        # SHmax", "40      40      nan       # SHmax", 10,
       "error reading SHmax[3] for soil_model"},
      {"soil SDini", "0.3     0.3     0.3       # SDini", "inf     0.3     0.3       # SDini", 10,
       "error reading SDini[1] for soil_model"},
      {"soil Rrueck", "0.2     0.2     0.2       # Rrueck", "0.2     2,5     0.2       # Rrueck", 10,
       "error reading Rrueck[2] for soil_model"},
      {"infiltration P", "0.2      # share P", "nan      # share P", 17, "Anteil P fuer"},
      {"routing head", "0.1 1000 10 1 ", "0.1 nan 10 1 ", 17,
       "values for min/max specific discharge"},
  };
  for (const RefusedValue& c : cases) ExpectRefused(c, RunEdited(c.pattern, c.replacement));
}

}  // namespace
