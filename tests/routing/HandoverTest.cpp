/*
 * Runs the start-up of the sub-models without the application around them, then one step and the
 * release, all on a small control text. StartUp builds radiation, evapotranspiration, snow,
 * interception, soil and routing in turn and passes grids and matrices from one to another, so a
 * model has to exist before its data can be handed on. One test has every switch at 0 and expects
 * a quiet step. The other switches on routing alone and expects error code 43.
 */
#include <gtest/gtest.h>

#include "SubmodelFixture.h"
#include "radiation_et_snow/expokorrklasse.h"
#include "radiation_et_snow/schneemodellklasse.h"
#include "radiation_et_snow/verdunstungsmodellklasse.h"
#include "routing/abflussmodellklasse.h"
#include "soil/infiltrationsmodellklasse.h"
#include "soil/interzeptionsmodellklasse.h"

namespace {

// Every switch but the routing one is fixed at 0, so the argument alone decides whether a model is
// on.
std::string Sections(int routingSwitch) {
  return "[radiation_correction]\n0\n1440\n[evapotranspiration]\n0\n1440\n"
         "[snow_model]\n0\n1440\n[interception_model]\n0\n1440\n"
         "[soil_model]\n0\n1440\n[infiltration_model]\n0\n"
         "[routing_model]\n" +
         std::to_string(routingSwitch) + "\n1440\n";
}

class Handover : public SubmodelFixture {
 protected:
  // Turns an error code into an exception, so that StartUp stops at the first step that fails and
  // the models after it stay null.
  void Check(int32_t error) {
    if (error != 0) throw ErrorCode(error);
  }
  // The sub-model part of a run's start-up: construction and every hand-over
  // in the order the application makes them.
  void StartUp() {
    int32_t error = 0;
    // Radiation comes first because evapotranspiration and snow both take its correction grid.
    radiation = std::make_unique<expokorrklasse>(error, out, Args("radiation_correction"));
    Check(error);
    radiation->SetStatus(1);
    et = std::make_unique<verdunstungsmodellklasse>(error, out, Args("evapotranspiration"));
    Check(error);
    et->LinkSoilStorage();
    et->SetRadiationCorrection(radiation->GetRadiationCorrection());
    snow = std::make_unique<schneemodellklasse>(error, out, Args("snow_model"));
    Check(error);
    snow->SetRadiationCorrection(radiation->GetRadiationCorrection());
    // This link runs backwards: evapotranspiration was built before snow, so it can get the snow
    // grid only now, and its status is set after that.
    et->SetSnowStorageGrid(snow->GetSnowStorageGrid());
    et->SetStatus(1);
    interception =
        std::make_unique<interzeptionsmodellklasse>(error, out, Args("interception_model"));
    Check(error);
    soil = std::make_unique<infiltrationsmodellklasse>(error, out, Args("infiltration_model"));
    Check(error);
    // The list needs one element type, hence the casts to the common base class.
    for (teilmodellklasse* m : {static_cast<teilmodellklasse*>(snow.get()),
                                static_cast<teilmodellklasse*>(interception.get()),
                                static_cast<teilmodellklasse*>(soil.get())}) {
      m->InitTracers(error, 0, nullptr, nullptr, 100);
      Check(error);
      m->SetStatus(1);
    }
    et->ReadLakeModel("[lake_model]");
    snow->ReadLakeModel("[lake_model]");
    SubmodelArgs routingArgs = Args("routing_model");
    // The zones come from the soil model, which therefore has to be built before the routing
    // model.
    routingArgs.zones = soil->Subbasins();
    // Hour, day, month and year, in the order of the TimeStep calls.
    routingArgs.date = StepDate{24, 1, 1, 1995};
    routing = std::make_unique<abflussmodellklasse>(error, out, routingArgs, 0, nullptr);
    Check(error);
    routing->SetRunoffMatrix(soil->GetRunoffMatrix());
    routing->InitRouting();
    routing->SetRiverflowTable(nullptr);
    routing->ReadStorageFile(soil->GetStorageFileName(), soil->GetStorageReadControl());
    routing->SetStatus(1);
    // Snow is served a second time here, since the runoff matrix belongs to the soil model, which
    // did not exist when snow was built.
    snow->SetRunoffMatrix(soil->GetRunoffMatrix());
    snow->SetStatus(1);
  }
  // Destruction runs from the bottom up: routing goes before the soil model whose matrix it was
  // given, and the stream goes last.
  std::ostringstream out;
  std::unique_ptr<expokorrklasse> radiation;
  std::unique_ptr<verdunstungsmodellklasse> et;
  std::unique_ptr<schneemodellklasse> snow;
  std::unique_ptr<interzeptionsmodellklasse> interception;
  std::unique_ptr<infiltrationsmodellklasse> soil;
  std::unique_ptr<abflussmodellklasse> routing;
};

TEST_F(Handover, EverySubmodelOffStartsStepsAndReleases) {
  WriteControl(Sections(0));
  ASSERT_NO_THROW(StartUp()) << out.str();
  // The log is copied because the stream is emptied below, before the step.
  const std::string log = out.str();
  // The list names soil_model, although the soil object is built from the section
  // infiltration_model.
  for (const char* name : {"radiation_correction", "evapotranspiration", "snow_model",
                           "interception_model", "soil_model", "routing_model"})
    EXPECT_NE(log.find(std::string("initializing module ") + name + "\n"), std::string::npos)
        << name;
  EXPECT_EQ(routing->StorageFileName(), "");
  out.str("");
  radiation->TimeStep(24, 1, 1, 1995);
  et->PotentialEvapotranspiration(24, 1, 1, 1995);
  snow->TimeStep(24, 1, 1, 1995);
  et->SnowEvaporation(24, 1, 1, 1995);
  interception->TimeStep(24, 1, 1, 1995);
  soil->TimeStep(24, 1, 1, 1995);
  et->RealEvapotranspiration(24, 1, 1, 1995);
  routing->TimeStep(24, 1, 1, 1995);
  // The release runs in exactly the reverse order of construction, from routing back to radiation.
  for (auto* m : {static_cast<teilmodellklasse*>(routing.get()),
                  static_cast<teilmodellklasse*>(soil.get()),
                  static_cast<teilmodellklasse*>(interception.get()),
                  static_cast<teilmodellklasse*>(snow.get()),
                  static_cast<teilmodellklasse*>(et.get()),
                  static_cast<teilmodellklasse*>(radiation.get())})
    m->ClearMemory();
  EXPECT_EQ(out.str(), "");  // switched off: no progress lines, nothing written
}

TEST_F(Handover, RoutingOnWithoutTheSoilModelEndsWith43) {
  WriteControl(Sections(1));
  // A try block is used because the value of the code matters, not just that something is thrown.
  // FAIL ends the test if StartUp returns.
  try {
    StartUp();
    FAIL();
  } catch (const ErrorCode& e) {
    EXPECT_EQ(e.value, 43);
  }
  // Searched for as a part of the log, as the models built before it have written their own lines.
  EXPECT_NE(out.str().find("No valid discharges for discharge routing!\nYou have to run the model "
                           "including at least precipitation interpolation and soil model\nif "
                           "discharges are wished.\n"),
            std::string::npos);
}

}  // namespace
