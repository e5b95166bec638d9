#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "TempDirTest.h"
#include "ValleyExample.h"
#include "app/ModellApplication.h"

namespace {

// The valley example with the soil model switched on and a fake
// "precipitation" standard grid: the application builds the soil model
// completely and then ends its start-up, the soil step not being there yet.
class SoilStartUp : public TempDirTest {
 protected:
  int32_t Run() {
    try {
      ModellApplication app(out, 2, argv, 1, nullptr);
    } catch (const ErrorCode& e) {
      return e.value;
    }
    return 0;
  }
  std::ostringstream out;
  char name0[10] = "talvorun";
  char name1[14] = "valley.cntrl";
  char* argv[3] = {name0, name1, nullptr};
};

TEST_F(SoilStartUp, TheSoilModelIsBuiltThenItsStepIsNotAvailable) {
  struct Case {
    std::string infiltration;
    std::string module;
  };
  const Case cases[] = {{"0", "soil_model"}, {"1", "infiltration_model"}};
  for (const Case& c : cases) {
    ValleyWithSoil(TALVORUN_EXAMPLE_DIR, "1", c.infiltration);
    out.str("");
    EXPECT_EQ(Run(), 90) << c.module;
    const std::string text = out.str();
    EXPECT_NE(text.find("\nthe module " + c.module +
                        " is switched on, but its computation is not available in this "
                        "version.\nSet its module switch to 0 in the section [" +
                        c.module + "] of the control file.\n"),
              std::string::npos)
        << text;
    // the soil model's set-up ran to its end first
    EXPECT_NE(text.find("Reihenfolge der Zonen aus ./zonegrid_soilmodel.asc fuer soil_model"),
              std::string::npos);
    EXPECT_NE(text.find("initialisieren infiltration_model\n"), std::string::npos);
    EXPECT_EQ(text.find("initializing module routing_model"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists("sd.stat"));
  }
}

}  // namespace
