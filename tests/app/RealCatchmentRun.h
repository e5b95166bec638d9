#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "GridFiles.h"
#include "ProgramRun.h"
#include "TempDirTest.h"

#ifndef TALVORUN_REALDATA_DIR
#define TALVORUN_REALDATA_DIR ""
#endif

// The project's control file of the real catchment in a working directory
// of its own: the grids and station files are linked into data/, as the
// program writes its derived grids beside them, and results go to out/.
// The period is January 1989 unless a test sets another with Period.
class RealCatchmentRun : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    namespace fs = std::filesystem;
    const fs::path source = fs::path(TALVORUN_REALDATA_DIR) / "testdomain-500m";
    if (!fs::exists(source / "dem.asc"))
      GTEST_SKIP() << "the real catchment is not at " << source.string();
    fs::create_directories("data");
    fs::create_directories("out");
    for (const fs::directory_entry& e : fs::directory_iterator(source))
      fs::create_symlink(e.path(), fs::path("data") / e.path().filename());
    UseControlFile("testdomain-500m.cntrl");
  }
  // The named control file of tests/realdata, reading the data from data/
  // and ending with January 1989.
  void UseControlFile(const std::string& name) {
    text = ReadFile(TALVORUN_TESTS_DIR "/realdata/" + name);
    text = std::regex_replace(text, std::regex(R"(\$set \$realdata = [^\n]*)"),
                              "$$set $$realdata = data/");
    Replace(R"(\$set \$end_month = [^\n]*)", "$$set $$end_month = 1");
    Replace(R"(\$set \$end_year = [^\n]*)", "$$set $$end_year = 1989");
    WriteFile("run.cntrl", text);
  }
  // Replaces every match of pattern in the control text and writes it again.
  void Replace(const std::string& pattern, const std::string& by) {
    text = std::regex_replace(text, std::regex(pattern), by);
    WriteFile("run.cntrl", text);
  }
  // Sets the Writegrid code on the line after the grid's file name
  // ($out//<grid>.grd) to code.
  void WriteCode(const std::string& grid, int code) {
    const size_t at = text.find("$out//" + grid + ".grd");
    ASSERT_NE(at, std::string::npos) << grid;
    const size_t line = text.find('\n', at) + 1;
    const size_t digits = text.find_first_not_of("0123456789", line) - line;
    ASSERT_GT(digits, 0u) << grid;
    text.replace(line, digits, std::to_string(code));
    WriteFile("run.cntrl", text);
  }
  // Runs from the start day and month to the end day and month of 1989.
  void Period(int startDay, int startMonth, int endDay, int endMonth) {
    Replace(R"(24       # start hour\n1        # start day\n1        # start month)",
            "24       # start hour\n" + std::to_string(startDay) + "  # start day\n" +
                std::to_string(startMonth) + "  # start month");
    Replace(R"(\$set \$end_day = [^\n]*)", "$$set $$end_day = " + std::to_string(endDay));
    Replace(R"(\$set \$end_month = [^\n]*)", "$$set $$end_month = " + std::to_string(endMonth));
  }

  // Precipitation by Thiessen polygons the only variable, no radiation
  // correction and no snow (it needs the temperature).
  void PrecipitationOnly() {
    Replace(R"(\[meteo_data_count\]\n6)", "[meteo_data_count]\n1");
    Replace(R"(\[meteo_names\]\n(\w+\n)+)", "[meteo_names]\nprecipitation\n");
    Replace(R"(\[precipitation\]\n1 )", "[precipitation]\n4 ");
    Replace(R"(\[radiation_correction\]\n1 )", "[radiation_correction]\n0 ");
    Replace(R"(\[snow_model\]\n1 )", "[snow_model]\n0 ");
  }

  // Every catchment cell of a written grid holds a finite value in
  // [low, high], and no catchment cell is without one.
  static void ExpectGridCellsIn(const std::string& name, float low, float high) {
    ASSERT_TRUE(std::filesystem::exists(name)) << name;
    const BinaryGridFile g = ReadBinaryGrid(name);
    int32_t cells = 0;
    for (float x : g.grid.values) {
      if (x == -9999) continue;
      ++cells;
      ASSERT_TRUE(std::isfinite(x)) << name;
      ASSERT_GE(x, low) << name;
      ASSERT_LE(x, high) << name;
    }
    EXPECT_EQ(cells, 46545) << name;
  }
  // The same of the run's minimum, maximum and mean grids of variable in out/.
  static void ExpectEveryCatchmentCellIn(const std::string& variable, float low, float high) {
    for (const char* kind : {".min", ".max", ".mit"})
      ExpectGridCellsIn("out/" + variable + kind, low, high);
  }

  // The gauges' m3/s of data/observed_discharge.txt as mm per day over what
  // drains to them, in observed_mm.txt: subbasin 1 for the first, the whole
  // catchment (TG 2) for the second; missing values stay -9999.
  static void ConvertObservedDischarge() {
    std::ifstream in("data/observed_discharge.txt");
    std::ofstream out("observed_mm.txt");
    std::string line;
    std::getline(in, line);
    out << "observed discharge in mm per day\n";
    const double areas[] = {3759.5, 11636.25};
    for (int y = 0, m = 0, d = 0, h = 0; in >> y >> m >> d >> h;) {
      out << y << " " << m << " " << d << " " << h;
      for (double A : areas) {
        double q = 0;
        in >> q;
        char value[32];
        std::snprintf(value, sizeof value, " %.6f", q == -9999 ? -9999.0 : q * 86.4 / A);
        out << value;
      }
      out << "\n";
    }
  }

  // The lines of a routed-discharge statistic after the dash line that ends
  // its rows: four measures at 21 shifts, each block closed by a dash line,
  // a number at each of the two gauges on every line. Counts the lines
  // (dash lines too) and keeps those of shift 0.
  static void ReadFitBlock(std::istream& stat, size_t& lines, std::string& atShiftZero) {
    lines = 0;
    for (std::string line; std::getline(stat, line); ++lines) {
      if (line.rfind("---", 0) == 0) continue;
      std::istringstream items(line);
      std::string label;
      std::getline(items, label, '\t');
      int shift = 99;
      items >> shift;
      ASSERT_GE(shift, -10) << line;
      ASSERT_LE(shift, 10) << line;
      int values = 0;
      for (double x = 0; items >> x; ++values) ASSERT_TRUE(std::isfinite(x)) << line;
      ASSERT_EQ(values, 2) << line;
      if (shift == 0) atShiftZero += line + "\n";
    }
  }
  // Each file of out0/ is in out1/ .. out<count - 1>/ with the same bytes;
  // label(i) names run i. Counts the files.
  template <typename Label>
  static void ExpectTheSameFiles(size_t count, Label label, int32_t& compared) {
    compared = 0;
    for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator("out0")) {
      const std::string first = ReadFile(e.path().string());
      for (size_t i = 1; i < count; ++i) {
        SCOPED_TRACE(label(i));
        const std::filesystem::path other =
            std::filesystem::path("out" + std::to_string(i)) / e.path().filename();
        ASSERT_TRUE(std::filesystem::exists(other)) << other;
        EXPECT_TRUE(ReadFile(other.string()) == first) << e.path().filename();
      }
      ++compared;
    }
  }

  // Every file the run wrote into out/, by name.
  static std::map<std::string, std::string> Outputs() {
    std::map<std::string, std::string> files;
    for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator("out"))
      files[e.path().filename().string()] = ReadFile(e.path().string());
    return files;
  }
  static Outcome RunWithThreads(const char* threads) {
    setenv("OMP_NUM_THREADS", threads, 1);
    // idle threads sleep: on a busy machine spinning ones only hold up the others
    setenv("OMP_WAIT_POLICY", "passive", 1);
    const size_t logged = LogSize();
    const Outcome o = RunProgram({"run.cntrl"});
    unsetenv("OMP_NUM_THREADS");
    unsetenv("OMP_WAIT_POLICY");
    if (o.exited && o.status == 0) ExpectTheTeam(logged, std::atoi(threads));
    return o;
  }

  static size_t LogSize() {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size("modell.log", error);
    return error ? 0 : static_cast<size_t>(size);
  }
  // The time loop of the run that wrote modell.log past its first logged
  // bytes ran on threads threads from its first step to its last: a count
  // given is the team, however busy the machine, so a run "at eight
  // threads" is one.
  static void ExpectTheTeam(size_t logged, int threads) {
    const std::string log = ReadFile("modell.log");
    std::istringstream lines(log.substr(std::min(logged, log.size())));
    std::vector<std::string> teams;
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("time loop threads: ", 0) == 0)
        teams.push_back(line.substr(0, line.find(" from ")));
    const std::string expected = "time loop threads: " + std::to_string(threads) + " of " +
                                 std::to_string(threads);
    EXPECT_EQ(teams, std::vector<std::string>{expected});
  }

  std::string text;
};
