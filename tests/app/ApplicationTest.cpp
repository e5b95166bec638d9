#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <sstream>

#include "CodeOf.h"
#include "FirstReplaced.h"
#include "MeteoFiles.h"
#include "MiniCatchment.h"
#include "TempDirTest.h"
#include "app/CurrentApplicationScope.h"
#include "app/Interrupt.h"
#include "app/ModellApplication.h"
#include "meteo/meteointerpol.h"

namespace {

// Daily records 1..steps of January 1995 in place of station data.
class FakeMeteo : public meteointerpol {
 public:
  FakeMeteo(std::ostream& messages, int32_t stepCount, ModellApplication& application,
            int32_t interruptAtStep)
      : meteointerpol(messages, ""),
        steps(stepCount),
        app(application),
        interruptAt(interruptAtStep) {}
  void GetDate(int64_t& h, int64_t& d, int64_t& m, int64_t& y) const override {
    h = 24;
    d = day;
    m = 1;
    y = 1995;
  }
  void Interpolate(int64_t, int64_t, int64_t, int64_t) override {
    ++interpolated;
    currentInStep = CurrentApplication();
    if (day == interruptAt) app.interruptFlag = 1;  // as the handler does during the step
  }
  void OutputResultGrid() override {}
  void NextStep() override {
    if (day >= last())
      ended = true;
    else
      ++day;
  }
  bool IsEndOfData() const override { return ended; }
  void StopAtCurrentDate() override { stopped = day; }
  void FlushStatistics() override {
    ++flushes;
    if (flushCount != nullptr) ++*flushCount;  // outlives the release
  }
  void SetReportFlag(int32_t) override {}

  int32_t last() const { return stopped != 0 ? stopped : steps; }
  int32_t steps;
  ModellApplication& app;
  int32_t interruptAt;
  int32_t day = 1;
  int32_t stopped = 0;
  int32_t interpolated = 0;
  int32_t flushes = 0;
  int32_t* flushCount = nullptr;
  bool ended = false;
  ModellApplication* currentInStep = nullptr;
};

// Notes the current application when it is destroyed, and releases itself
// first (a failed run is not released otherwise).
class ObservedApplication : public ModellApplication {
 public:
  ObservedApplication(std::ostream& stream, char** argv, InterpolatorFactory meteo,
                      ModellApplication*& currentWhenDestroyed)
      : ModellApplication(stream, 2, argv, 1, std::move(meteo)), seen(currentWhenDestroyed) {}
  ~ObservedApplication() override {
    seen = CurrentApplication();
    ClearMemory();
  }

 private:
  ModellApplication*& seen;
};

class Application : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    MiniCatchment::WriteGrids();
    catchment.sections["[meteo_data_count]"] = "1\n";
    catchment.sections["[meteo_names]"] = "temperature\n";
    catchment.Write();
  }
  void TearDown() override {
    std::cin.rdbuf(savedCin);
    TempDirTest::TearDown();
  }
  // A three-step run whose interrupt flag is raised in step interruptAt.
  std::unique_ptr<ModellApplication> Build(int32_t interruptAt = 0) {
    return std::make_unique<ModellApplication>(out, 2, argv, 1, Meteo(interruptAt));
  }
  InterpolatorFactory Meteo(int32_t interruptAt) {
    return [this, interruptAt](ModellApplication& app, int32_t, int32_t) {
      auto m = std::make_unique<FakeMeteo>(out, 3, app, interruptAt);
      meteo = m.get();
      return std::unique_ptr<meteointerpol>(std::move(m));
    };
  }
  void Answer(const std::string& text) {
    input.str(text);
    std::cin.rdbuf(input.rdbuf());
  }

  MiniCatchment catchment;
  std::ostringstream out;
  std::istringstream input;
  std::streambuf* savedCin = std::cin.rdbuf();
  char name0[10] = "talvorun";
  char name1[10] = "run.cntrl";
  char* argv[3] = {name0, name1, nullptr};
  FakeMeteo* meteo = nullptr;
};

TEST_F(Application, MenuAnswersThatContinueTheRun) {
  for (const char* answer : {"0", "abc", "7", "-1", "3x"}) {
    auto app = Build();
    Answer(std::string(answer) + "\n");
    app->interruptFlag = 1;
    out.str("");
    EXPECT_EQ(app->run(), 0) << answer;
    EXPECT_EQ(meteo->interpolated, 3) << answer;
    EXPECT_NE(out.str().find("choose one of the above options: "), std::string::npos);
    EXPECT_EQ(meteo->flushes, std::string(answer) == "3x" ? 1 : 0) << answer;
    app->ClearMemory();
  }
}

TEST_F(Application, CancelWithNextIntervalComputesTheStepAndEndsWith99) {
  auto app = Build();
  Answer("1\n");
  app->interruptFlag = 1;
  EXPECT_EQ(app->run(), 99);
  EXPECT_EQ(meteo->interpolated, 1);
  EXPECT_EQ(app->CurrentDate().day, 1);
  app->ClearMemory();
  EXPECT_NE(out.str().find("end of simulation reached successfully!\n"), std::string::npos);
}

TEST_F(Application, CancelNowFailsWith98) {
  auto app = Build();
  Answer("2\n");
  app->interruptFlag = 1;
  EXPECT_EQ(CodeOf([&] { app->run(); }), 98);
  EXPECT_NE(out.str().find("Exception in Modellapplication::run() caught!\n"), std::string::npos);
  app->ClearMemory();
}

TEST_F(Application, AnInterruptInTheLastStepEndsTheRunWithoutAMenu) {
  auto app = Build(3);
  EXPECT_EQ(app->run(), 1);
  EXPECT_EQ(meteo->interpolated, 3);
  EXPECT_EQ(out.str().find("choose one of the above options"), std::string::npos);
  app->ClearMemory();
}

TEST_F(Application, TheOutputListCarriesItsCountInElementZero) {
  catchment.sections["[output_list]"] = "2\n1\n2\n";
  catchment.Write();
  auto app = Build();
  EXPECT_EQ(app->Settings().outputList, (std::vector<int32_t>{2, 1, 2}));
  EXPECT_EQ(app->CommonArgs("snow_model").outputList, app->Settings().outputList.data());
  app->ClearMemory();
}

TEST_F(Application, ReleasePrintsItsLinesInOrder) {
  auto app = Build();
  EXPECT_EQ(app->run(), 0);
  out.str("");
  app->ClearMemory();
  EXPECT_EQ(out.str(),
            "end of simulation reached successfully!\nfree memory ...\n"
            "meteointerpolators are freed...\no.k.\nnow removing modules...o.k.\n\nthe end.\n");
  EXPECT_EQ(app->GetStatus(), 0);
}

TEST_F(Application, TheRunEndsNormallyWithTheFirstVariableWhoseDataEnd) {
  catchment.sections["[meteo_data_count]"] = "3\n";
  catchment.sections["[meteo_names]"] = "temperature\nprecipitation\nwind_speed\n";
  catchment.Write();
  std::vector<FakeMeteo*> built;
  std::vector<int32_t> flushes(3, 0);
  InterpolatorFactory factory = [&](ModellApplication& app, int32_t variable, int32_t) {
    auto m = std::make_unique<FakeMeteo>(out, variable == 2 ? 2 : 4, app, 0);
    m->flushCount = &flushes[static_cast<size_t>(variable) - 1];
    built.push_back(m.get());
    return std::unique_ptr<meteointerpol>(std::move(m));
  };
  auto app = std::make_unique<ModellApplication>(out, 2, argv, 1, factory);
  ASSERT_EQ(built.size(), 3u);
  EXPECT_EQ(app->run(), 0);
  for (const FakeMeteo* m : built) EXPECT_EQ(m->interpolated, 2);
  EXPECT_NE(out.str().find("\nthe data of the meteorological variable precipitation end at "
                           "2.1.1995 24 h; the run ends with this step\n"),
            std::string::npos)
      << out.str();
  app->ClearMemory();
  EXPECT_EQ(flushes, (std::vector<int32_t>{1, 1, 1}));
  EXPECT_NE(out.str().find("end of simulation reached successfully!\n"), std::string::npos);
}

TEST_F(Application, AFailedRunIsNoLongerCurrentWhenItIsDestroyed) {
  ModellApplication* built = nullptr;
  ModellApplication* inStep = nullptr;
  ModellApplication* whenDestroyed = nullptr;
  Answer("2\n");  // an interrupt in the first step; "cancel now" before the second
  const int32_t code = CodeOf([&] {
    // as the program entry holds a run
    auto app = std::make_unique<ObservedApplication>(out, argv, Meteo(1), whenDestroyed);
    const CurrentApplicationScope current(app.get());
    built = app.get();
    try {
      app->run();
    } catch (const ErrorCode&) {
      inStep = meteo->currentInStep;
      whenDestroyed = built;
      throw;
    }
  });
  EXPECT_EQ(code, 98);
  EXPECT_EQ(inStep, built);
  EXPECT_EQ(whenDestroyed, nullptr);
  EXPECT_EQ(CurrentApplication(), nullptr);
}

// A start-up that fails at any object says nothing after its message: the
// objects built so far are released quietly, with status 0, so they write
// nothing (and, under the sanitizer, leave nothing allocated).
TEST_F(Application, AFailedStartUpReleasesQuietlyWhereverItFails) {
  struct Case {
    const char* name;
    const char* section;  // changed, or left out when text is null
    const char* text;
    bool realMeteo;
    int32_t code;
  };
  const std::string table = catchment.sections["[landuse_table]"];
  const std::string forestOnly = "1\n" + table.substr(2, table.find("2 grass") - 2);
  // the forest's fix points leave the year above 400 m
  const std::string shifted = FirstReplaced(table, "AltDep = 0 0", "AltDep = 10 10");
  const Case cases[] = {
      {"settings", "[model_time]", nullptr, false, 17},
      {"interpolator after its result grid", "[temperature]", "", true, 53},
      {"snow model", "[snow_model]", nullptr, false, 17},
      {"routing without the soil model", "[routing_model]",
       "1\n1440\n0.1 100 10 1\nqg.stat 0\nnone.obs\n0\n0\nend\n", false, 43},
      // after the settings' grids are read: the grid's codes, then the
      // vegetation grids of the start day
      {"land-use table without a code of the grid", "[landuse_table]", forestOnly.c_str(), false,
       31},
      {"land-use table shifted out of the year", "[landuse_table]", shifted.c_str(), false, 152},
  };
  for (const Case& c : cases) {
    MiniCatchment run = catchment;
    if (c.text == nullptr) {
      run.omit = c.section;
    } else if (c.realMeteo) {
      VariableSection method0;  // refused once its result grid is registered
      method0.method = 0;
      run.sections[c.section] = method0.Text();
    } else {
      run.sections[c.section] = c.text;
    }
    run.Write();
    out.str("");
    const int32_t code = CodeOf([&] {
      if (c.realMeteo)
        ModellApplication(out, 2, argv, 1);
      else
        Build();
    });
    EXPECT_EQ(code, c.code) << c.name << "\n" << out.str();
    const std::string tail = "exceptions in ModellApplication::init() caught!\n";
    ASSERT_GE(out.str().size(), tail.size()) << c.name;
    EXPECT_EQ(out.str().substr(out.str().size() - tail.size()), tail) << c.name << "\n" << out.str();
    EXPECT_TRUE(out.good()) << c.name;
  }
}

// Two runs of one control file would share its compiled copy and every
// output: the second is refused at its start, naming the folder and the
// run that holds the control file, until the first is released or gone.
// Runs one after the other (the control files of one command line) each
// take it in turn.
TEST_F(Application, ASecondRunOfTheSameControlFileIsRefusedWhileTheFirstHoldsIt) {
  auto first = Build();
  const std::string folder = std::filesystem::current_path().string();
  out.str("");
  std::filesystem::remove("run.$$$");
  EXPECT_EQ(CodeOf([&] { Build(); }), 28);
  EXPECT_NE(out.str().find("control file run.cntrl is run already in the folder " + folder +
                           " by the run of run.cntrl (process " + std::to_string(getpid()) +
                           "), which holds the lock file run.lock"),
            std::string::npos)
      << out.str();
  EXPECT_FALSE(std::filesystem::exists("run.$$$")) << "compiled beside the running one";
  EXPECT_EQ(first->run(), 0);
  first->ClearMemory();
  for (int k = 0; k < 2; ++k) {  // one after the other
    auto next = Build();
    EXPECT_EQ(next->run(), 0) << k;
    next->ClearMemory();
  }
  // a run that ends without its release (a failure, a crash) holds it no more
  first = Build();
  first.reset();
  EXPECT_EQ(CodeOf([&] { Build()->ClearMemory(); }), 0) << out.str();
}

}  // namespace
