#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MeteoFiles.h"
#include "ProgramRun.h"
#include "MiniCatchment.h"
#include "TempDirTest.h"
#include "ValleyExample.h"

namespace {

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

class Program : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    MiniCatchment::WriteGrids();
  }
};

TEST_F(Program, WithoutAControlFileItPrintsTheUsageAndEndsWith2) {
  const Outcome o = RunProgram({});
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.status, 2);
  const std::string banner = "\n" + std::string(76, '-') +
                             "\nTalvo v. Gradflow 8.2.01, last change: $Date: 9.11.08 16:40 $, "
                             "$Revision: 79 $, compiled at Nov  9 2008, 16:57:30\n";
  EXPECT_EQ(o.output.rfind(banner, 0), 0u) << o.output;
  size_t at = 0;
  for (const char* line :
       {"Best wishes for Your application!\n\n", "file modappli, compiled at ",
        "\nusage: talvorun <1.cntrl-file> [<2.cntrl-file> ... [n.cntrl-file]]\n",
        "exceptions in ModellApplication::init() caught!\n", "Execption 2 caught at top level!\n",
        "Program aborted with exit code 2\n"}) {
    const size_t p = o.output.find(line, at);
    ASSERT_NE(p, std::string::npos) << line << "\n" << o.output;
    at = p;
  }
}

TEST_F(Program, RunsControlFilesOneAfterTheOther) {
  MiniCatchment c;
  c.sections["[variable_grids]"] = "1\nout/albedo.grd albedo 0 0.2\n1\n0\n";
  c.Write("a.cntrl");
  c.Write("b.cntrl");
  const Outcome o = RunProgram({"a.cntrl", "b.cntrl"});
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(Count(o.output, "exitcode "), 1u);
  EXPECT_NE(o.output.find("exitcode 0\n"), std::string::npos);
  EXPECT_EQ(Count(o.output, "the end.\n"), 2u);
  EXPECT_TRUE(std::filesystem::exists("a.$$$"));
  EXPECT_TRUE(std::filesystem::exists("b.$$$"));
  EXPECT_TRUE(std::filesystem::exists("out/albedo.grd"));
  // the release in its order
  const std::string release =
      "end of simulation reached successfully!\nfree memory ...\n"
      "meteointerpolators are freed...\no.k.\nnow removing modules...o.k.\n\nthe end.\n";
  EXPECT_NE(o.output.find(release), std::string::npos);
  // every sub-model is built, switched off, in the order of the start-up
  size_t at = 0;
  for (const char* line :
       {"initializing module radiation_correction\n", "initializing module evapotranspiration\n",
        "initializing module snow_model\n", "initializing module interception_model\n",
        "initializing module soil_model\n", "initialisieren infiltration_model\n",
        "initializing module routing_model\n"}) {
    const size_t p = o.output.find(line, at);
    EXPECT_NE(p, std::string::npos) << line;
    at = p;
  }
}

// A run of a control file that another process is running is refused at
// its start with 28, naming the folder and the run that holds it; the one
// control file twice on a command line runs twice; a holder that was
// killed holds nothing.
TEST_F(Program, ARunOfAControlFileThatIsRunningIsRefused) {
  MiniCatchment c;
  c.Write("run.cntrl");
  const int held = ::open("run.lock", O_RDWR | O_CREAT, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const std::string holder = "4242 other/run.cntrl\n";
  ASSERT_EQ(::write(held, holder.data(), holder.size()), static_cast<ssize_t>(holder.size()));
  const Outcome refused = RunProgram({"run.cntrl"});
  EXPECT_TRUE(refused.exited && refused.status == 28) << refused.output;
  EXPECT_NE(refused.output.find("control file run.cntrl is run already in the folder " +
                                std::filesystem::current_path().string() +
                                " by the run of other/run.cntrl (process 4242)"),
            std::string::npos)
      << refused.output;
  EXPECT_FALSE(std::filesystem::exists("run.$$$"));
  ::close(held);

  const Outcome twice = RunProgram({"run.cntrl", "run.cntrl"});
  EXPECT_TRUE(twice.exited && twice.status == 0) << twice.output;
  EXPECT_EQ(Count(twice.output, "the end.\n"), 2u);

  const pid_t killed = fork();
  if (killed == 0) {
    const int f = ::open("run.lock", O_RDWR);
    if (f < 0 || ::flock(f, LOCK_EX) != 0) _exit(1);
    ::pause();
    _exit(0);
  }
  for (int k = 0; k < 200; ++k) {  // until the child holds it
    const int probe = ::open("run.lock", O_RDWR);
    const bool free = ::flock(probe, LOCK_EX | LOCK_NB) == 0;
    ::close(probe);
    if (!free) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(killed, SIGKILL);
  ::waitpid(killed, nullptr, 0);
  const Outcome after = RunProgram({"run.cntrl"});
  EXPECT_TRUE(after.exited && after.status == 0) << after.output;
}

// A failure inside the time loop (a station record cut short on day 20)
// ends the process with its code after the run's objects are freed (a
// sanitizer build reports no leak) and without the rows, state or grids of
// a release: the statistics hold their header lines alone.
TEST_F(Program, AFailureInTheTimeLoopEndsWithItsCodeAndFreesTheRunQuietly) {
  ValleyWith(TALVORUN_EXAMPLE_DIR, {});
  std::string records;
  {
    std::ifstream in("temperature.dat");
    for (std::string line; std::getline(in, line);)
      records += (line.rfind("1995 1 20 24 ", 0) == 0 ? line.substr(0, 17) : line) + "\n";
  }
  std::ofstream("temperature.dat") << records;
  const Outcome o = RunProgram({"valley.cntrl"}, {}, "/dev/null", true);
  EXPECT_TRUE(o.exited && o.status == 49) << o.output;
  EXPECT_EQ(o.output.find("LeakSanitizer"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("Exception in Modellapplication::run() caught!\n"
                          "Execption 49 caught at top level!\n"),
            std::string::npos)
      << o.output;
  EXPECT_EQ(o.output.find("end of simulation reached successfully!"), std::string::npos);
  for (const char* statistic : {"qd.stat", "etr.stat", "qgko.stat", "temperature.sta"}) {
    std::ifstream in(statistic);
    ASSERT_TRUE(in) << statistic;
    int32_t rows = 0;
    for (std::string line; std::getline(in, line);) rows += line.rfind("1995", 0) == 0;
    EXPECT_EQ(rows, 0) << statistic;
  }
  EXPECT_FALSE(std::filesystem::exists("storage.ste"));
}

TEST_F(Program, RoutingWithoutTheSoilModelEndsTheStartUpWith43) {
  MiniCatchment c;
  c.sections["[routing_model]"] = "1\n1440\n0.1 100 10 1\nqg.stat 0\nnone.obs\n0\n0\nend\n";
  c.Write();
  const Outcome o = RunProgram({"run.cntrl"});
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.status, 43);
  EXPECT_NE(o.output.find("No valid discharges for discharge routing!\n"), std::string::npos);
}

TEST_F(Program, AFailureEndsTheProcessWithItsCodeAfterTheEarlierRuns) {
  MiniCatchment first;
  first.sections["[variable_grids]"] = "1\nout/first.grd albedo 0 0.2\n1\n0\n";
  first.Write("first.cntrl");
  MiniCatchment broken;
  broken.omit = "[model_time]";
  broken.Write("second.cntrl");
  MiniCatchment third;
  third.Write("third.cntrl");
  const Outcome o = RunProgram({"first.cntrl", "second.cntrl", "third.cntrl"});
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.status, 17) << o.output;
  EXPECT_TRUE(std::filesystem::exists("out/first.grd"));
  EXPECT_FALSE(std::filesystem::exists("third.$$$"));  // never opened
  EXPECT_EQ(o.output.find("exitcode"), std::string::npos);
  EXPECT_NE(o.output.find("error in control file, [model_time](EOF)not found!\n"
                          "the section [model_time] was looked for in second.cntrl to its end "
                          "(line "),
            std::string::npos)
      << o.output;
  EXPECT_NE(o.output.find("is not there: add the section, its name spelt [model_time] as the "
                          "first word of a line\n"
                          "exceptions in ModellApplication::init() caught!\n"
                          "Execption 17 caught at top level!\nProgram aborted with exit code 17\n"),
            std::string::npos)
      << o.output;
}

TEST_F(Program, BadArgumentsAndInputGetAMessageAndACode) {
  Outcome o = RunProgram({std::string(1300, 'x')});
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.status, 28);
  EXPECT_NE(o.output.find("longer than 1200 characters"), std::string::npos);

  o = RunProgram({"missing.cntrl"});
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.status, 28);
  EXPECT_NE(o.output.find("error opening missing.cntrl: No such file or directory\n"), std::string::npos);

  MiniCatchment meteo;
  meteo.sections["[meteo_data_count]"] = "1\n";
  meteo.sections["[meteo_names]"] = "precipitation\n";
  VariableSection precipitation;
  precipitation.method = 7;  // one station: the spline falls back to inverse distance
  precipitation.stationLines = {"data/precipitation.dat"};
  meteo.sections["[precipitation]"] = precipitation.Text();
  meteo.sections["[model_time]"] = "24\n1\n1\n1995\n24\n3\n1\n1995\n";
  StationFileText stations;
  stations.altitude = {420};
  stations.x = {1};
  stations.y = {1};
  stations.Daily1995(3, [](int32_t, int32_t) { return 1.5; });
  stations.Write("data/precipitation.dat");
  meteo.Write("meteo.cntrl");
  o = RunProgram({"meteo.cntrl"});
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.status, 0) << o.output;  // every method runs
  EXPECT_NE(o.output.find(" (1) Stationen \n"), std::string::npos);
  EXPECT_EQ(o.output.find("is not available in this version"), std::string::npos) << o.output;
}

// The regression of precipitation, corrected every step, from ten binary
// records; the data end before the end date.
// A value line missing in the middle of a section, or one too many, is named
// at the line of the user's control file (with its comments and symbol
// definitions), not at the line of the compiled copy that was read.
TEST_F(Program, AMissingOrExtraValueLineIsNamedAtTheLineOfTheControlFile) {
  struct Case {
    const char* what;
    bool extra;       // a line too many after the method, else the method left out
    int32_t value;    // the value of the section where the reading stopped
    int32_t offset;   // its line after the section's name in the edited file
  };
  for (const Case c : {Case{"missing line", false, 3, 3}, Case{"extra line", true, 5, 5}}) {
    SCOPED_TRACE(c.what);
    ValleyWith(TALVORUN_EXAMPLE_DIR, {});
    std::vector<std::string> lines;
    {
      std::ifstream in("valley.cntrl");
      for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    size_t section = 0;
    while (section < lines.size() && lines[section].rfind("[interception_model]", 0) != 0)
      ++section;
    ASSERT_LT(section, lines.size());
    // after the name: the switch, the interval, the method
    const size_t method = section + 3;
    if (c.extra)
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(method) + 1, "1  # one too many");
    else
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(method));
    {
      std::ofstream out("valley.cntrl");
      for (const std::string& l : lines) out << l << "\n";
    }
    const Outcome o = RunProgram({"valley.cntrl"});
    ASSERT_TRUE(o.exited);
    EXPECT_EQ(o.status, 17) << o.output;
    const std::string where = "(reading stopped in section [interception_model], value " +
                              std::to_string(c.value) + ", line " +
                              std::to_string(section + 1 + static_cast<size_t>(c.offset)) +
                              " of valley.cntrl)\n";
    EXPECT_NE(o.output.find(where), std::string::npos) << where << o.output;
  }
}

TEST_F(Program, ARegressionRunOnTenRecordsRunsTenStepsAndEndsWith0) {
  MiniCatchment run;
  run.sections["[meteo_data_count]"] = "1\n";
  run.sections["[meteo_names]"] = "precipitation\n";
  run.sections["[model_time]"] = "24\n1\n1\n1995\n24\n31\n12\n1995\n";
  run.sections["[precipitation_correction]"] = "1\n0.0\n1.2\n0.0\n1.1\n0.0\n";
  VariableSection precipitation;
  precipitation.method = 2;
  precipitation.stationLines = {"data/unused.dat"};
  precipitation.regressionFiles = {"data/precipitation.reg"};
  precipitation.resultGrid = "out/precipitation.grd";
  precipitation.statistic = "out/precipitation.sta 2001";
  run.sections["[precipitation]"] = precipitation.Text();
  std::vector<RegressionValues> records;
  for (int64_t d = 1; d <= 10; ++d)
    records.push_back(RegressionValues{1995, 1, d, 24, {1, 0.002f, 420, 1.84f, 0, 440, 1.84f,
                                                        0.001f, -9999, 0, 0}});
  WriteBinaryRegression("data/precipitation.reg", records);
  run.Write("run.cntrl");
  const Outcome o = RunProgram({"run.cntrl"});
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(Count(o.output, ". h \n"), 10u) << o.output;
  EXPECT_NE(o.output.find("precipitation 10.1.1995 24. h \n"), std::string::npos);
  EXPECT_EQ(Count(o.output, "not available"), 0u);
}

// Station data with days missing from every file, a last record far after
// the run (a year 99999 closing the file) and an end before the end date:
// the run steps over the gap with a warning, never takes the record after
// the end date as a step, and says at the end that it ended early, with
// exit code 0 (the end of the data is a normal end).
TEST_F(Program, StationDataWithAGapAndARecordAfterTheEndDate) {
  struct Case {
    const char* what;
    const char* end;  // [model_time]'s end: hour, day, month, year
    std::vector<int> days;  // steps made, January 1995
    const char* early;      // the dates the note names, if any
  };
  for (const Case& c :
       {Case{"end date after the data", "24\n31\n1\n1995\n", {1, 2, 3, 4, 8, 9, 10},
             "10.1.1995 24 h, the end date in the control file 31.1.1995 24 h"},
        Case{"end date at the last record", "24\n10\n1\n1995\n", {1, 2, 3, 4, 8, 9, 10}, ""},
        Case{"end date between records", "12\n9\n1\n1995\n", {1, 2, 3, 4, 8},
             "8.1.1995 24 h, the end date in the control file 9.1.1995 12 h"}}) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("modell.log");
    MiniCatchment run;
    run.sections["[meteo_data_count]"] = "2\n";
    run.sections["[meteo_names]"] = "temperature\nprecipitation\n";
    run.sections["[model_time]"] = std::string("24\n1\n1\n1995\n") + c.end;
    for (const char* name : {"temperature", "precipitation"}) {
      VariableSection v;
      v.method = 4;
      v.stationLines = {std::string("data/") + name + ".dat"};
      run.sections[std::string("[") + name + "]"] = v.Text();
      StationFileText stations;
      stations.altitude = {420, 440};
      stations.x = {1, 2};
      stations.y = {1, 2};
      for (int day : {1, 2, 3, 4, 8, 9, 10}) stations.Add(1995, 1, day, 24, {1.5, 2.5});
      stations.Add(99999, 12, 31, 24, {1.5, 2.5});
      stations.Write(std::string("data/") + name + ".dat");
    }
    run.Write("run.cntrl");
    const Outcome o = RunProgram({"run.cntrl"});
    ASSERT_TRUE(o.exited);
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_EQ(Count(o.output, "         temperature "), c.days.size()) << o.output;
    for (int day : c.days)
      EXPECT_NE(o.output.find("         temperature " + std::to_string(day) + ".1.1995 24. h \n"),
                std::string::npos)
          << day;
    EXPECT_EQ(o.output.find("99999"), std::string::npos) << o.output;
    EXPECT_EQ(Count(o.output, "warning: the meteorological data jump"), 1u) << o.output;
    EXPECT_NE(o.output.find("\nwarning: the meteorological data jump from 4.1.1995 24 h to "
                            "8.1.1995 24 h, 5760 minutes where a step is 1440: no meteorological "
                            "input has a record between these dates, and the run steps over "
                            "them\n"),
              std::string::npos)
        << o.output;
    std::ifstream logFile("modell.log");
    std::stringstream log;
    log << logFile.rdbuf();
    if (*c.early != '\0') {
      const std::string note =
          std::string("note: the run ends before its end date, the meteorological data having no "
                      "further step up to it: the last step computed is ") +
          c.early;
      EXPECT_NE(o.output.find("\n" + note + "\nend of simulation reached successfully!\n"),
                std::string::npos)
          << o.output;
      EXPECT_NE(log.str().find(": " + note + "\n"), std::string::npos) << log.str();
    } else {
      EXPECT_EQ(o.output.find("note: the run ends"), std::string::npos) << o.output;
      EXPECT_EQ(log.str().find("note:"), std::string::npos) << log.str();
    }
  }
}

// Days without any precipitation value: one is bridged by the day before,
// two in a row end the run with the station reader's code.
TEST_F(Program, TwoStepsInARowWithoutAnyStationValueEndTheRunWith49) {
  MiniCatchment run;
  run.sections["[meteo_data_count]"] = "1\n";
  run.sections["[meteo_names]"] = "precipitation\n";
  run.sections["[model_time]"] = "24\n1\n1\n1995\n24\n10\n1\n1995\n";
  VariableSection v;
  v.method = 1;
  v.stationLines = {"data/precipitation.dat"};
  run.sections["[precipitation]"] = v.Text();
  StationFileText stations;
  stations.altitude = {420, 440};
  stations.x = {1, 2};
  stations.y = {1, 2};
  for (int day = 1; day <= 10; ++day)
    stations.Add(1995, 1, day, 24,
                 day == 3 || day == 6 || day == 7 ? std::vector<double>{-9999, -9999}
                                                  : std::vector<double>{4, 6});
  stations.Write("data/precipitation.dat");
  run.Write("run.cntrl");
  const Outcome o = RunProgram({"run.cntrl"});
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.status, 49) << o.output;
  EXPECT_NE(o.output.find("warning: no station of precipitation has a value at 3.1.1995 24. h: "
                          "the grid of the step before is kept\n"),
            std::string::npos)
      << o.output;
  EXPECT_NE(o.output.find("\nerror: no station of precipitation in data/precipitation.dat has a "
                          "value at 7.1.1995 24. h, the second step in a row without any value"),
            std::string::npos)
      << o.output;
  EXPECT_NE(o.output.find("Program aborted with exit code 49"), std::string::npos);
  EXPECT_EQ(o.output.find("end of simulation reached successfully!"), std::string::npos);
}

TEST_F(Program, AnInterruptDuringTheStartUpEndsTheProgram) {
  // The start-up blocks opening its control file until a writer comes
  // (grid readers ignore interrupts while they work, so it must be here).
  ASSERT_EQ(mkfifo("run.cntrl", 0644), 0);
  const Outcome o = RunProgram({"run.cntrl"}, [](pid_t pid) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid, SIGINT);
  });
  EXPECT_FALSE(o.exited) << o.output;
  EXPECT_EQ(o.status, SIGINT);
}

// The valley example with the soil model switched on, with and without
// the infiltration excess: a year of daily runoff.
TEST_F(Program, TheValleyRunsWithTheSoilModelAndTheInfiltrationOn) {
  for (const char* infiltration : {"0", "1"}) {
    SCOPED_TRACE(infiltration);
    ValleyWithSoil(TALVORUN_EXAMPLE_DIR, "1", infiltration);
    const Outcome o = RunProgram({"valley.cntrl"});
    ASSERT_TRUE(o.exited);
    ASSERT_EQ(o.status, 0) << o.output.substr(o.output.size() > 3000 ? o.output.size() - 3000 : 0);
    EXPECT_NE(o.output.find("Reihenfolge der Zonen aus ./zonegrid_soilmodel.asc fuer soil_model"),
              std::string::npos);
    EXPECT_NE(o.output.find("initializing module routing_model"), std::string::npos);
    EXPECT_EQ(o.output.find("not available in this version"), std::string::npos);
    // a row per day of 1995 in the total runoff of the three subbasins
    std::ifstream qg("qg.stat");
    std::string line;
    int32_t rows = 0;
    while (std::getline(qg, line)) ++rows;
    EXPECT_EQ(rows, 3 + 365);
    EXPECT_EQ(std::filesystem::exists("infex.stat"), std::string(infiltration) == "1");
    EXPECT_TRUE(std::filesystem::exists("peakflow.grd"));
  }
}

// The valley example with the evapotranspiration model switched on: it is
// built completely with its hand-overs and runs every step, writing its
// statistics row by row.
TEST_F(Program, TheValleyRunsWithTheEvapotranspirationModelOn) {
  ValleyWith(TALVORUN_EXAMPLE_DIR, {{"[evapotranspiration]", "1"}});
  const Outcome o = RunProgram({"valley.cntrl"});
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("initializing module evapotranspiration\nfile etpetr, compiled at "),
            std::string::npos)
      << o.output;
  EXPECT_EQ(o.output.find("the module evapotranspiration is switched on, but its computation"),
            std::string::npos);
  EXPECT_NE(o.output.find(" pot. evaptranspir. "), std::string::npos);
  // the hand-overs after the soil model ran: the lake lines were looked for
  EXPECT_NE(o.output.find("Lake modelling is switched off for evapotranspiration.\n"),
            std::string::npos);
  std::ifstream header("etp.stat");
  std::string line;
  std::getline(header, line);
  EXPECT_EQ(line, "YY\tMM\tDD\tHH\t\"1\"\t\"2\"\t\"3\"\ttot_average");
  std::getline(header, line);
  EXPECT_EQ(line, "pot_transpiration0(Penman/Monteith)__submodel:evapotranspiration");
  std::getline(header, line);
  int rows = 0;
  while (std::getline(header, line)) {
    std::istringstream values(line);
    double y = 0, m = 0, d = 0, h = 0, v = 0;
    values >> y >> m >> d >> h;
    while (values >> v) EXPECT_TRUE(v >= 0 && v < 15) << line;
    ++rows;
  }
  EXPECT_GT(rows, 0);
  for (const char* file : {"etp_Layer_1.stat", "etr.stat", "etr_Layer_1.stat", "eip.stat",
                           "eip_Layer_1.stat", "evap.stat", "evar.stat", "snowevap.stat",
                           "rgex.stat"})
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
}

}  // namespace
