/*
 * Checks which parts of the soil model are set up under its switches and in what order, and how a
 * failing part ends the construction. The tests change the control sections or flags of the
 * fixture, call Build, and tell from its code, the messages and the grids found afterwards how far
 * the set-up went.
 */
#include <filesystem>
#include <string>

#include "SoilCatchment.h"

namespace {

class SoilGates : public SoilCatchment {};

TEST_F(SoilGates, TheStorageContentFileIsReadLast) {
  Grid("lake_codes", {1, X, 0, 2, 2, X});
  Grid("max_ponding_storage", 2.5f);
  Grid("ponding_storage_top", 0);
  storageReadFlag = 2;
  // no file, or a folder under its name: the reader ends the construction
  // with the system's reason
  struct Unopenable {
    bool folder;
    const char* reason;
  };
  // Both cases return the same code, so the system's reason in the message is what tells them
  // apart. The folder is removed after its pass, since the second case needs the name to be free.
  for (const Unopenable c : {Unopenable{true, "Is a directory"},
                             Unopenable{false, "No such file or directory"}}) {
    if (c.folder) std::filesystem::create_directory("storage.ste");
    EXPECT_EQ(Build(DefaultTable(), "[lake_model]\n1\n1\n"), 61) << c.reason;
    EXPECT_NE(Messages().find(std::string("error opening storage content file storage.ste: ") +
                              c.reason + "\n"),
              std::string::npos)
        << Messages();
    std::filesystem::remove("storage.ste");
  }
  // the reader's place: last, after the grids and the lakes
  EXPECT_NE(soil->FindGrid("peakflow"), 0);
  // The depth of 2.5 m is already 2500 mm, so the lake set-up ran before the reader failed.
  EXPECT_EQ(At("max_ponding_storage", 1, 1), 2500);
  EXPECT_EQ(Messages().find("initialisieren"), std::string::npos);
}

TEST_F(SoilGates, InfiltrationSwitchAndInterval) {
  struct Case {
    std::string section;
    int32_t code;
    std::string message;
  };
  // The fourth section is the second without its last line, the share P, and ends with 17. An
  // interval has to equal the soil model's 60 minutes: longer (1440) and shorter (30) both end
  // with 63.
  const Case cases[] = {
      {"0\n", 0, "initialisieren infiltration_model\n"},
      {"1\n60\ninfex.grd\n0\ninfex.sta 1001\nsat.grd\n0\n0.2\n", 0, "file infilt, compiled at "},
      {"2\n60\ninfex.grd\n0\ninfex.sta 1001\nsat.grd\n0\n0.2\n", 0, "file infilt, compiled at "},
      {"1\n60\ninfex.grd\n0\ninfex.sta 1001\nsat.grd\n0\n", 17,
       "error in control file, Durch Makroporen versickernder Anteil P fuer "},
      {"1\n1440\n", 63, "the time interval 1440 minutes in the section [infiltration_model] "
                        "differs from the time interval 60 minutes in the section [soil_model]"},
      {"2\n30\n", 63, "the time interval 30 minutes"},
  };
  for (const Case& c : cases) {
    infiltrationSection = c.section;
    EXPECT_EQ(Build(), c.code) << c.section;
    EXPECT_NE(Messages().find(c.message), std::string::npos) << Messages();
  }
}

TEST_F(SoilGates, TheSoilModelOffReadsNothingMore) {
  moduleSwitch = 0;
  controlText = "[soil_model]\n0\n60\n[infiltration_model]\n0\n";
  ASSERT_EQ(Build(), 0) << Messages();
  // The comparison is of the whole text, so a message from any further set-up would fail here.
  EXPECT_EQ(Messages(), "initializing module soil_model\ninitialisieren infiltration_model\n");
  EXPECT_EQ(soil->Subbasins().count, 1);  // the model zones
  EXPECT_EQ(soil->FindGrid("saturation_deficite"), 0);
  EXPECT_EQ(soil->GetStorageFileName(), nullptr);
}

TEST_F(SoilGates, InfiltrationSetUpButNotComputedWithTheSoilModelOff) {
  moduleSwitch = 0;
  infiltrationSection = "2\n60\ninfex.grd\n0\ninfex.sta 1001\nsat.grd\n0\n0.2\n";
  ASSERT_EQ(Build(), 0) << Messages();
  ASSERT_NE(soil->FindGrid("infiltration_excess"), 0);
  // Cells of the model zones start at 0 and cells outside them hold nodata, so an untouched grid
  // can be told from a computed one after the step.
  EXPECT_EQ(At("infiltration_excess", 1, 1), 0);
  EXPECT_EQ(At("infiltration_saturation", 2, 3), X);  // outside the model zones
  soil->TimeStep(24, 1, 1, 1995);  // nothing is computed
  EXPECT_EQ(At("infiltration_excess", 1, 1), 0);
  EXPECT_EQ(soil->FindGrid("saturation_deficite"), 0);
  soil->FlushStatistics();
}

}  // namespace
