#include <gtest/gtest.h>

#include <sstream>

#include "GridFiles.h"
#include "ProgramRun.h"
#include "RealCatchmentRun.h"

namespace {

// The project's control file of the real catchment, run by the program on
// its station files for January 1989 (the whole period is run by hand).

// The zone and total values of every row of a statistic file.
std::vector<std::vector<double>> StatisticRows(const std::string& text) {
  std::vector<std::vector<double>> rows;
  std::istringstream lines(text);
  std::string line;
  for (int k = 0; k < 3; ++k) std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream items(line);
    std::vector<double> v;
    double x = 0;
    for (int k = 0; k < 4; ++k) items >> x;  // the date
    while (items >> x) v.push_back(x);
    rows.push_back(v);
  }
  return rows;
}

TEST_F(RealCatchmentRun, AMonthOfEveryVariableGivesValuesInTheirRangesInEveryCatchmentCell) {
  const Outcome o = RunProgram({"run.cntrl"});
  ASSERT_TRUE(o.exited);
  ASSERT_EQ(o.status, 0) << o.output.substr(o.output.size() > 3000 ? o.output.size() - 3000 : 0);
  // Temperature on the 6 x 9 mesh, 24 km apart, axis-aligned.
  EXPECT_NE(o.output.find("avg. horizontal distance: 24000 m\navg. vertical   distance: 24000 m\n"
                          "choosing look-up-stations...."),
            std::string::npos);
  struct Variable {
    const char* name;
    float low, high;
  };
  for (const Variable& v : {Variable{"temperature", -40, 45}, Variable{"precipitation", 0, 300},
                            Variable{"wind_speed", 0, 40}, Variable{"global_radiation", 0, 9600},
                            Variable{"air_humidity", 0, 1}, Variable{"vapor_pressure", 0, 60}}) {
    SCOPED_TRACE(v.name);
    ExpectEveryCatchmentCellIn(v.name, v.low, v.high);
    const std::vector<std::vector<double>> rows =
        StatisticRows(ReadFile(std::string("out/") + v.name + ".sta"));
    ASSERT_EQ(rows.size(), 31u);
    for (const std::vector<double>& r : rows) {
      ASSERT_EQ(r.size(), 3u);  // two subbasins and the total
      for (double x : r) {
        EXPECT_GE(x, v.low);
        EXPECT_LE(x, v.high);
      }
    }
  }
  const std::vector<std::vector<double>> radiation =
      StatisticRows(ReadFile("out/global_radiation.sta"));
  EXPECT_GT(radiation[0][2], 0);  // January days still have some sun
}

// Ten days with and without the precipitation correction: every corrected
// precipitation value lies between the snow and the rain factor times the
// uncorrected one, as the inverse distance is linear in the gauge values.
TEST_F(RealCatchmentRun, TheCorrectionMakesThePrecipitationBetween11And12TimesAsMuch) {
  Period(1, 1, 10, 1);  // ten days are enough, and the test runs twice
  Outcome o = RunProgram({"run.cntrl"});
  ASSERT_TRUE(o.exited);
  ASSERT_EQ(o.status, 0) << o.output.substr(o.output.size() > 3000 ? o.output.size() - 3000 : 0);
  std::filesystem::rename("out", "corrected");
  std::filesystem::create_directories("out");
  text = ReadFile("run.cntrl");
  const size_t section = text.find("[precipitation_correction]\n1 ");
  ASSERT_NE(section, std::string::npos);
  text[text.find('\n', section) + 1] = '0';
  WriteFile("run.cntrl", text);
  o = RunProgram({"run.cntrl"});
  ASSERT_TRUE(o.exited);
  ASSERT_EQ(o.status, 0) << o.output.substr(o.output.size() > 3000 ? o.output.size() - 3000 : 0);
  const auto between = [](double corrected, double plain) {
    const double slack = 1e-5 * plain + 1e-6;  // single-precision rounding
    EXPECT_GE(corrected, 1.1 * plain - slack) << plain;
    EXPECT_LE(corrected, 1.2 * plain + slack) << plain;
  };
  int32_t wet = 0;
  for (const char* kind : {".min", ".max", ".mit"}) {
    SCOPED_TRACE(kind);
    const BinaryGridFile c = ReadBinaryGrid(std::string("corrected/precipitation") + kind);
    const BinaryGridFile p = ReadBinaryGrid(std::string("out/precipitation") + kind);
    ASSERT_EQ(c.grid.values.size(), p.grid.values.size());
    for (size_t k = 0; k < c.grid.values.size(); ++k) {
      const float pv = p.grid.values[k], cv = c.grid.values[k];
      if (pv == -9999) {
        ASSERT_EQ(cv, -9999);
        continue;
      }
      between(cv, pv);
      if (pv > 0.1) ++wet;
    }
  }
  EXPECT_GT(wet, 46545);  // the days are wet somewhere in every cell
  const auto corrected = StatisticRows(ReadFile("corrected/precipitation.sta"));
  const auto plain = StatisticRows(ReadFile("out/precipitation.sta"));
  ASSERT_EQ(corrected.size(), 10u);
  ASSERT_EQ(plain.size(), 10u);
  for (size_t r = 0; r < plain.size(); ++r)
    for (size_t z = 0; z < plain[r].size(); ++z) {
      // The statistic keeps three decimals.
      EXPECT_GE(corrected[r][z], 1.1 * plain[r][z] - 0.002) << r << "/" << z;
      EXPECT_LE(corrected[r][z], 1.2 * plain[r][z] + 0.002) << r << "/" << z;
    }
}

}  // namespace
