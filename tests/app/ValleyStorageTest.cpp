#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "FileDifferences.h"
#include "GridFiles.h"
#include "ProgramRun.h"
#include "TempDirTest.h"
#include "ValleyExample.h"

namespace {

// The valley with the soil model on (delayed baseflow, the state grids and
// "soil_storage" written at the last step, root depths that stay the same
// all year) and the snow model off, so that nothing but the soil and the
// routing carries state from one day to the next; with routing, two
// descriptions and a reservoir. The period and the read control are set
// per run.
class ValleyStorage : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Soil and routing state only, bit for bit to the last grid cell; the
    // whole chain is ValleyChain's.
    Modules("0", "0", "0");
  }
  // The valley of the example's control file with the evapotranspiration,
  // snow and interception switches given, the soil set up for the restart;
  // with the snow model on its state grids are written at the last step.
  void Modules(const char* evapotranspiration, const char* snow, const char* interception,
               const std::string& controlFile = "valley.cntrl") {
    ValleyWith(TALVORUN_EXAMPLE_DIR,
               {{"[soil_model]", "1"}, {"[infiltration_model]", "1"}, {"[snow_model]", snow},
                {"[interception_model]", interception}, {"[evapotranspiration]", evapotranspiration}},
               controlFile, true);
    std::stringstream text;
    text << std::ifstream("valley.cntrl").rdbuf();
    base = text.str();
    const auto replace = [&](const std::string& from, const std::string& to) {
      const size_t at = base.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      base.replace(at, from.size(), to);
    };
    replace("1        # Methode", "2        # Methode");
    for (const char* g : {"sd", "suz", "sif", "sbia", "nfkia", "ssp"}) {
      const std::regex code(std::string("\n") + g + "\\.grd( [^\n]*)\n[0-9]+ ");
      base = std::regex_replace(base, code, std::string("\n") + g + ".grd$1\n3 ",
                                std::regex_constants::format_first_only);
    }
    // every value of each RootDepth row 0.4
    for (size_t at = base.find("RootDepth = "); at != std::string::npos;
         at = base.find("RootDepth = ", at + 1)) {
      const size_t from = at + 12, to = base.find(';', at);
      std::istringstream values(base.substr(from, to - from));
      std::string same;
      for (std::string v; values >> v;) same += "0.4 ";
      base.replace(from, to - from, same);
    }
    base = std::regex_replace(base, std::regex("(soil_storage  0  0.6[^\n]*\n)0 "), "$1 3 ");
    // the snow grids read back, each also as the grid of the last step
    for (const char* g : {"rain_rate", "snow_rate", "days_snow", "snow_age", "ssto"}) {
      const size_t at = base.find(std::string("\n") + g + ".grd ");
      if (at == std::string::npos) continue;
      const size_t line = base.find('\n', at + 1) + 1;
      const size_t end = base.find(' ', line);
      const int code = std::stoi(base.substr(line, end - line));
      if (code % 10 == 0) base.replace(line, end - line, std::to_string(code + 3));
    }
  }
  // The control file for days from..to of 1995 (day of the year), the
  // storage read control and the read flag of "soil_storage".
  void Write(int32_t from, int32_t to, int32_t readControl, bool routing) {
    std::string s = base;
    const auto date = [](int32_t dayOfYear) {
      static const int32_t lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      int32_t m = 0;
      while (dayOfYear > lengths[m]) dayOfYear -= lengths[m++];
      return std::to_string(dayOfYear) + "\n" + std::to_string(m + 1) + "\n1995\n";
    };
    const size_t at = s.find("[model_time]");
    s.replace(at, s.find("\n\n", at) - at,
              "[model_time]\n24\n" + date(from) + "24\n" + date(to));
    s.replace(s.find("0        # read control for the storage"), 1, std::to_string(readControl));
    // "soil_storage" from the file of the earlier run
    s = std::regex_replace(s, std::regex("(soil_storage  0  0.6[^\n]*\n 3[^\n]*\n)0 "),
                           readControl == 1 ? "$1 1 " : "$1 0 ");
    // the snow and interception state grids with it
    for (const char* flag : {"0                  # 1 = the seven storage and rate grids",
                             "0                  # 1 = the storage grids above are read"})
      if (const size_t f = s.find(flag); f != std::string::npos && readControl == 1)
        s.replace(f, 1, "1");
    if (routing) {
      const size_t r = s.find("[routing_model]");
      s.replace(r, s.find("\n\n", r) - r,
                "[routing_model]\n1\n$time\n0.1 1000 10 2\nqr.stat 2001\nnone.obs\n0\n0\n"
                "TG 2 A=7 F=1\n"
                "OL 3 kh=1 kv=1 bm=10 bf=10 hm=2 Mm=30 Mf=20 I=0.01 L=6000 A=6\n"
                "TG 1 A=19.3 F=1\n"
                "OL 2 kh=1 kv=2 bm=10 bf=10 hm=2 Mm=30 Mf=20 I=0.005 L=4000 A=13\n"
                "SP 1 file = res_1.txt V0 = 20000 C0 = 0\n"
                "end of the list\n\n"
                "[abstraction_rule_reservoir_1]\n2\n0 0\n360000 2\n");
    } else {
      s.replace(s.find("[routing_model]\n1 ") + 16, 1, "0");  // the valley routes: off
    }
    std::ofstream("valley.cntrl") << s;
  }
  Outcome Run() {
    const Outcome o = RunProgram({"valley.cntrl"});
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, 0) << o.output.substr(o.output.size() > 3000 ? o.output.size() - 3000 : 0);
    return o;
  }
  // The rows of a statistic or reservoir file from a date on ("1995\t 2\t
  // 1" and the like; every row begins with its date).
  static std::vector<std::string> RowsFrom(const std::string& file, int32_t month, int32_t day) {
    std::ifstream in(file);
    std::vector<std::string> rows;
    bool on = false;
    char date[32];
    std::snprintf(date, sizeof date, "1995\t%2d\t%2d", month, day);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(date, 0) == 0 || line.rfind(std::string(date).replace(4, 1, " "), 0) == 0)
        on = true;
      if (on) rows.push_back(line);
    }
    return rows;
  }
  static std::string Bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
  }

  std::string base;
};

const char* const kStatistics[] = {"qd.stat", "qi.stat", "qb.stat", "qbb.stat", "qg.stat",
                                   "sb.stat", "suz.stat", "sif.stat", "sd.stat", "qr.stat",
                                   "res_1.txt"};
const char* const kEndGrids[] = {"sd.grd", "suz.grd", "sif.grd", "sbia.grd", "nfkia.grd",
                                 "ssp.grd", "soil_storage.grd"};

// Sixty days in one run, and thirty and thirty through the storage
// content file and the state grids: the same rows and end state, bit for
// bit.
TEST_F(ValleyStorage, TwoHalvesThroughTheStateAreOneRun) {
  Write(1, 60, 0, true);
  Run();
  std::vector<std::vector<std::string>> whole;
  for (const char* f : kStatistics) whole.push_back(RowsFrom(f, 1, 31));
  std::vector<std::string> wholeGrids;
  for (const char* g : kEndGrids) wholeGrids.push_back(Bytes(g));
  const std::string wholeState = Bytes("storage.ste");
  ASSERT_NE(wholeState, "");

  Write(1, 30, 0, true);
  Run();
  const std::string half = Bytes("storage.ste");
  EXPECT_EQ(Count(half, "[routing_model]\n"), 1u);
  EXPECT_EQ(Count(half, "[soil_model]\n"), 1u);
  EXPECT_LT(half.find("[routing_model]"), half.find("[soil_model]"));
  Write(31, 60, 1, true);
  Run();
  for (size_t k = 0; k < std::size(kStatistics); ++k) {
    const std::vector<std::string> rows = RowsFrom(kStatistics[k], 1, 31);
    EXPECT_EQ(rows.size(), 30u) << kStatistics[k];
    EXPECT_EQ(rows, whole[k]) << kStatistics[k];
  }
  for (size_t k = 0; k < std::size(kEndGrids); ++k)
    EXPECT_TRUE(Bytes(kEndGrids[k]) == wholeGrids[k]) << kEndGrids[k];
  EXPECT_TRUE(Bytes("storage.ste") == wholeState);

  // the end state read again by a run that reads only the file
  Write(61, 70, 3, true);
  const Outcome o = Run();
  EXPECT_EQ(o.output.find("error reading"), std::string::npos);
  EXPECT_EQ(o.output.find("error in storage file"), std::string::npos);
}

// The storage content file names the state grids of its step with their
// checksums: a restart from grids that do not belong with it (one of the
// step before copied in, as a kill between the grids and the file leaves
// them) is refused with 71, naming the grid; the file of an older run,
// without the list, names none and is taken as it is.
TEST_F(ValleyStorage, StateGridsOfAnotherStepAreRefused) {
  Write(1, 29, 0, true);
  Run();
  const std::string before = Bytes("sd.grd");
  Write(1, 30, 0, true);
  Run();
  const std::string state = Bytes("storage.ste");
  for (const char* g : kEndGrids)
    EXPECT_NE(state.find(std::string(g) + "\n", state.find("[state_grids]\n")), std::string::npos)
        << g;
  const std::string own = Bytes("sd.grd");
  ASSERT_NE(before, own);
  std::ofstream("sd.grd", std::ios::binary) << before;
  Write(31, 60, 1, true);
  const Outcome refused = RunProgram({"valley.cntrl"});
  EXPECT_TRUE(refused.exited && refused.status == 71) << refused.output;
  EXPECT_NE(refused.output.find("error in storage file content reading saturation_deficite: the "
                                "grid sd.grd does not belong to the storage content file "
                                "storage.ste"),
            std::string::npos)
      << refused.output.substr(refused.output.size() > 3000 ? refused.output.size() - 3000 : 0);
  EXPECT_TRUE(Bytes("storage.ste") == state) << "a refused run writes no state";

  // the file of an older run, without the list
  std::ofstream("storage.ste", std::ios::binary) << state.substr(0, state.find("[state_grids]\n"));
  Write(31, 32, 1, true);
  Run();
}

std::string Joined(const std::vector<std::string>& rows) {
  std::string all;
  for (const std::string& r : rows) all += r + "\n";
  return all;
}

// Every module on, and in the glacier valley the glacier too, on the
// precipitation of the valley's stations: sixty days in one run, and the
// same days split through the storage content file and the state grids the
// models read back, at a day end in winter, in spring while the vegetation
// grows from day to day, and in the middle of a month. The second half's
// rows, its end grids and the file are the unbroken run's, bit for bit.
struct ChainCase {
  const char* controlFile;
  int32_t from, last, to;  // days of the year: the first half ends with last
  double rowBound;         // 0: the same rows and file, bit for bit
  double gridBound;
};

class ValleyChain : public ValleyStorage, public ::testing::WithParamInterface<ChainCase> {
 protected:
  void SetUp() override { TempDirTest::SetUp(); }
};

const char* const kChainStatistics[] = {
    "qd.stat", "qi.stat", "qb.stat", "qbb.stat", "qg.stat", "sb.stat", "suz.stat", "sif.stat",
    "sd.stat", "qr.stat", "res_1.txt", "etr.stat", "etp.stat", "evar.stat", "snow_storage.sta",
    "snow_outflow.sta", "snowmelt.sta", "snow_albedo.sta", "si.stat", "ei.stat",
    "throughfall.stat", "glacier_firn.sta", "glacier_ice.sta", "glacier_runoff.sta"};
const char* const kChainEndGrids[] = {"sd.grd",    "suz.grd",       "sif.grd",  "sbia.grd",
                                      "nfkia.grd", "ssp.grd",       "ssnow.grd", "sliq.grd",
                                      "snow_age.grd", "days_snow.grd", "si.grd", "soil_storage.grd"};

TEST_P(ValleyChain, TwoHalvesThroughTheStateAreOneRun) {
  const ChainCase& c = GetParam();
  Modules("1", "1", "1", c.controlFile);
  // the rows of the second half, from its first day on
  int32_t month = 1, day = c.last + 1;
  for (const int32_t length : {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}) {
    if (day <= length) break;
    day -= length;
    ++month;
  }
  const auto secondHalf = [&](const char* file) { return RowsFrom(file, month, day); };
  Write(c.from, c.to, 0, true);
  Run();
  std::vector<std::vector<std::string>> whole;
  for (const char* f : kChainStatistics) whole.push_back(secondHalf(f));
  std::filesystem::create_directory("whole");
  for (const char* g : kChainEndGrids) std::filesystem::copy_file(g, std::string("whole/") + g);
  const std::string wholeState = Bytes("storage.ste");

  Write(c.from, c.last, 0, true);
  Run();
  Write(c.last + 1, c.to, 1, true);
  const Outcome second = Run();
  EXPECT_EQ(second.output.find("error reading"), std::string::npos);
  EXPECT_EQ(second.output.find("error in storage file"), std::string::npos);
  for (size_t k = 0; k < std::size(kChainStatistics); ++k) {
    if (whole[k].empty()) continue;  // a glacier statistic of the plain valley
    const std::vector<std::string> rows = secondHalf(kChainStatistics[k]);
    EXPECT_EQ(rows.size(), static_cast<size_t>(c.to - c.last)) << kChainStatistics[k];
    if (c.rowBound == 0)
      EXPECT_EQ(rows, whole[k]) << kChainStatistics[k];
    else
      EXPECT_LE(LargestDifference(Joined(rows), Joined(whole[k])), c.rowBound)
          << kChainStatistics[k];
  }
  for (const char* g : kChainEndGrids) {
    if (c.gridBound == 0)
      EXPECT_TRUE(Bytes(g) == Bytes(std::string("whole/") + g))
          << g << " " << LargestGridDifference(g, std::string("whole/") + g);
    else
      EXPECT_LE(LargestGridDifference(g, std::string("whole/") + g), c.gridBound) << g;
  }
  if (c.rowBound == 0)
    EXPECT_TRUE(Bytes("storage.ste") == wholeState);
  else
    EXPECT_LE(LargestDifference(Bytes("storage.ste"), wholeState), c.rowBound);
  // The carried capacity of a day end: nodata in the 60 x 50 - 1933 cells
  // outside the valley, as the grid holds it there.
  const size_t list = wholeState.find("\navailable_soil_moisture 3000\n");
  ASSERT_NE(list, std::string::npos);
  std::istringstream values(wholeState.substr(list + 30));
  int32_t outside = 0;
  for (int32_t k = 0; k < 3000; ++k) {
    std::string v;
    ASSERT_TRUE(values >> v);
    if (v == "-9999") ++outside;
  }
  EXPECT_EQ(outside, 60 * 50 - 1933);
}

INSTANTIATE_TEST_SUITE_P(
    Valley, ValleyChain,
    ::testing::Values(ChainCase{"valley.cntrl", 1, 30, 60, 0, 0},
                      ChainCase{"valley_glacier.cntrl", 1, 30, 60, 0, 0},
                      ChainCase{"valley.cntrl", 91, 125, 150, 0, 0},
                      ChainCase{"valley_glacier.cntrl", 91, 125, 150, 0, 0},
                      ChainCase{"valley.cntrl", 60, 74, 90, 0, 0},
                      ChainCase{"valley_glacier.cntrl", 60, 74, 90, 0, 0}));

// The valley on twelve-, six- or one-hourly records, with every module on:
// a split inside a day (at 12:00, or after the first four hourly steps of
// the run, before its first day end), inside the day's sums and means, the
// vegetation period's values as the last day end or the start left them,
// the snow and soil state of a part of a day, the sunshine memory of the
// night steps below 720 minutes and a radiation factor computed every few
// steps, gives
// the unbroken run's rows from the next step on, its end grids and its
// state file, bit for bit. The fixture makes the station files from the
// daily ones: each day's record stands at every step of the day, the
// amounts of a step (precipitation, global radiation) shared among them,
// the sunshine rising through the day.
struct HalfDayCase {
  const char* controlFile;
  int32_t from, split, to;  // days of the year: the first half ends at splitHour of split
  int32_t stepsPerDay;
  int32_t recompute;  // steps from one radiation factor to the next
  int32_t splitHour = 12;
  bool periodWithoutStop = false;  // the land uses define no stop of the vegetation period
  int32_t endHour = 24;            // the last step's hour, on day to
};

class ValleyHalfDays : public ValleyStorage, public ::testing::WithParamInterface<HalfDayCase> {
 protected:
  void SetUp() override { TempDirTest::SetUp(); }
  int32_t StepHours() const { return 24 / GetParam().stepsPerDay; }
  // Every daily record of file at each step of its day; shared: the values
  // are amounts per step; rising: they rise through the day to the day's
  // value (a fraction of the day's sunshine).
  enum Spread { kRepeated, kShared, kRising };
  void Subdaily(const std::string& file, Spread spread) const {
    const int32_t steps = GetParam().stepsPerDay;
    std::ifstream in(file);
    std::string out;
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string x; words >> x;) w.push_back(x);
      if (w.size() < 5 || w[0] != "1995" || w[3] != "24") {
        out += line + "\n";
        continue;
      }
      for (int32_t h = StepHours(); h <= 24; h += StepHours()) {
        std::string values;
        for (size_t k = 4; k < w.size(); ++k) {
          std::string v = w[k];
          if (spread != kRepeated && std::stod(v) > -9999) {
            char text[32];
            std::snprintf(text, sizeof text, "%.9g",
                          std::stod(v) * (spread == kShared ? 1.0 / steps : h / 24.0));
            v = text;
          }
          values += " " + v;
        }
        out += w[0] + " " + w[1] + " " + w[2] + " " + std::to_string(h) + values + "\n";
      }
    }
    in.close();
    std::ofstream(file) << out;
  }
  // The control file from hour fromHour of day from (day of the year
  // 1995) to hour lastHour of day last.
  void WriteHalfDays(int32_t from, int32_t fromHour, int32_t last, int32_t lastHour,
                     int32_t readControl) {
    Write(from, last, readControl, true);
    std::string s = Bytes("valley.cntrl");
    const size_t at = s.find("[model_time]\n24\n");
    ASSERT_NE(at, std::string::npos);
    s.replace(at, 16, "[model_time]\n" + std::to_string(fromHour) + "\n");
    const size_t end = s.find("\n\n", at);
    size_t hour = at;
    for (int k = 0; k < 5; ++k) hour = s.find('\n', hour) + 1;  // the end hour's line
    ASSERT_LT(hour, end);
    s.replace(hour, 2, std::to_string(lastHour));
    const std::string daily = "$set $time = 1440";
    ASSERT_NE(s.find(daily), std::string::npos);
    s.replace(s.find(daily), daily.size(),
              "$set $time = " + std::to_string(1440 / GetParam().stepsPerDay));
    const std::string every = "1        # recompute interval";
    ASSERT_NE(s.find(every), std::string::npos);
    s.replace(s.find(every), 1, std::to_string(GetParam().recompute));
    std::ofstream("valley.cntrl") << s;
  }
  // The rows of a statistic from the step at hour of day of the year day on.
  static std::vector<std::string> RowsFromStep(const std::string& file, int32_t day,
                                               int32_t hour) {
    std::ifstream in(file);
    std::vector<std::string> rows;
    int32_t month = 1;
    for (const int32_t length : {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}) {
      if (day <= length) break;
      day -= length;
      ++month;
    }
    for (std::string line; std::getline(in, line);) {
      std::istringstream s(line);
      int32_t y = 0, m = 0, d = 0, h = 0;
      if (!(s >> y >> m >> d >> h) || y != 1995) continue;
      if (std::tie(m, d, h) >= std::tie(month, day, hour)) rows.push_back(line);
    }
    return rows;
  }
};

TEST_P(ValleyHalfDays, TwoHalvesSplitInsideADayAreOneRun) {
  const HalfDayCase& c = GetParam();
  Modules("1", "1", "1", c.controlFile);
  if (c.periodWithoutStop)
    base = std::regex_replace(base, std::regex("StopVegetationPeriodForBalance = [0-9]+"),
                              "StopVegetationPeriodForBalance = 0");
  for (const char* f : {"temperature.dat", "temperature.reg", "air_humidity.dat",
                        "vapor_pressure.dat", "wind_speed.dat"})
    Subdaily(f, kRepeated);
  Subdaily("precipitation.dat", kShared);
  Subdaily("global_radiation.dat", kShared);
  Subdaily("sunshine_duration.dat", kRising);
  const int32_t next = c.splitHour + StepHours();  // the second half's first step, on day split

  ASSERT_NO_FATAL_FAILURE(WriteHalfDays(c.from, StepHours(), c.to, c.endHour, 0));
  Run();
  std::vector<std::vector<std::string>> whole;
  for (const char* f : kChainStatistics) whole.push_back(RowsFromStep(f, c.split, next));
  std::filesystem::create_directory("whole");
  for (const char* g : kChainEndGrids) std::filesystem::copy_file(g, std::string("whole/") + g);
  const std::string wholeState = Bytes("storage.ste");
  ASSERT_NE(wholeState.find("[carried_state]\n"), std::string::npos);

  ASSERT_NO_FATAL_FAILURE(WriteHalfDays(c.from, StepHours(), c.split, c.splitHour, 0));
  Run();
  ASSERT_NO_FATAL_FAILURE(WriteHalfDays(c.split, next, c.to, c.endHour, 1));
  const Outcome second = Run();
  EXPECT_EQ(second.output.find("error reading"), std::string::npos);
  EXPECT_EQ(second.output.find("error in storage file"), std::string::npos);
  for (size_t k = 0; k < std::size(kChainStatistics); ++k) {
    if (whole[k].empty()) continue;  // a glacier statistic of the plain valley
    const std::vector<std::string> rows = RowsFromStep(kChainStatistics[k], c.split, next);
    EXPECT_EQ(rows.size(), static_cast<size_t>(c.stepsPerDay * (c.to - c.split) +
                                               (c.endHour - c.splitHour) / StepHours()))
        << kChainStatistics[k];
    const auto first = std::mismatch(rows.begin(), rows.end(), whole[k].begin(), whole[k].end());
    EXPECT_TRUE(first.first == rows.end() && first.second == whole[k].end())
        << kChainStatistics[k] << ": from\n"
        << (first.first != rows.end() ? *first.first : "") << "\nwhere the unbroken run has\n"
        << (first.second != whole[k].end() ? *first.second : "");
  }
  for (const char* g : kChainEndGrids)
    EXPECT_TRUE(Bytes(g) == Bytes(std::string("whole/") + g))
        << g << " " << LargestGridDifference(g, std::string("whole/") + g);
  EXPECT_TRUE(Bytes("storage.ste") == wholeState)
      << LargestDifference(Bytes("storage.ste"), wholeState);
}

INSTANTIATE_TEST_SUITE_P(
    Valley, ValleyHalfDays,
    ::testing::Values(HalfDayCase{"valley.cntrl", 1, 20, 40, 2, 1},
                      HalfDayCase{"valley_glacier.cntrl", 1, 20, 40, 2, 1},
                      HalfDayCase{"valley.cntrl", 110, 125, 140, 2, 1},
                      HalfDayCase{"valley_glacier.cntrl", 110, 125, 140, 2, 1},
                      // six-hourly: the night steps take the sunshine of the day
                      // before, and the radiation factor is computed every third step
                      HalfDayCase{"valley.cntrl", 110, 125, 135, 4, 3},
                      HalfDayCase{"valley_glacier.cntrl", 1, 20, 30, 4, 3},
                      // hourly: four steps and four, no day end in either half: the
                      // vegetation period's stop as the start left it
                      HalfDayCase{"valley.cntrl", 1, 1, 1, 24, 1, 4, true, 8},
                      HalfDayCase{"valley.cntrl", 1, 1, 2, 24, 1, 4, true},
                      HalfDayCase{"valley_glacier.cntrl", 1, 1, 2, 24, 1, 4}));

// Without routing every run leaves one soil section: the next run reads
// the last run's state.
TEST_F(ValleyStorage, RunsWithoutRoutingLeaveOneSoilSection) {
  Write(1, 10, 0, false);
  Run();
  for (int32_t k = 1; k <= 2; ++k) {
    const std::string before = Bytes("storage.ste");
    Write(1 + 10 * k, 10 + 10 * k, 2, false);
    Run();
    const std::string after = Bytes("storage.ste");
    EXPECT_EQ(Count(after, "[soil_model]"), 1u);
    EXPECT_EQ(Count(after, "[routing_model]"), 0u);
    EXPECT_TRUE(after != before) << k;
  }
}

// A run that cannot replace the file keeps the file of the run before and
// ends with the code of the failure after its release.
TEST_F(ValleyStorage, AnUnwritableFolderKeepsTheOldFile) {
  Write(1, 5, 0, false);
  Run();
  const std::string before = Bytes("storage.ste");
  std::filesystem::create_directory("state");
  std::filesystem::copy_file("storage.ste", "state/storage.ste");
  std::string s = Bytes("valley.cntrl");
  s.replace(s.find("storage.ste   # storage content file"), 11, "state/storage.ste");
  std::ofstream("valley.cntrl") << s;
  std::filesystem::permissions("state", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const bool locked = ::access("state", W_OK) != 0;
  const Outcome o = RunProgram({"valley.cntrl"});
  std::filesystem::permissions("state", std::filesystem::perms::owner_all);
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.status, locked ? 26 : 0) << o.output;
  if (locked) {
    EXPECT_NE(o.output.find("couldn\xB4t open file \"state/storage.ste\""), std::string::npos);
    EXPECT_NE(o.output.find("the end.\n"), std::string::npos);
    EXPECT_TRUE(Bytes("state/storage.ste") == before);
  }
  // the folder holds the file alone: no temporary file stays
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("state"),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
