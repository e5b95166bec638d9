#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "GridFiles.h"
#include "ProgramRun.h"
#include "RealCatchmentRun.h"

namespace {

// The project's control file of the real catchment, run by the program on
// its station files for January 1989 (the whole period is run by hand).
namespace fs = std::filesystem;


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

// The sanitized program runs about twenty times slower: a month there.
#if defined(__SANITIZE_ADDRESS__)
constexpr const char* kSoilEndMonth = "1";
constexpr size_t kSoilDays = 31;
#else
constexpr const char* kSoilEndMonth = "12";
constexpr size_t kSoilDays = 365;
#endif

// A year of days with the soil model and the infiltration on, precipitation
// (by Thiessen polygons) the only variable, the topographic index made here from the elevations
// (low cells wetter); run at 1 and at 8 threads.
class RealCatchmentSoilYear : public RealCatchmentRun {
 protected:
  void SetUp() override {
    RealCatchmentRun::SetUp();
    if (IsSkipped()) return;
    Replace(R"(\$set \$end_month = [^\n]*)", std::string("$$set $$end_month = ") + kSoilEndMonth);
    Replace(R"(\$set \$topo_file = [^\n]*)", "$$set $$topo_file = topographic_index.asc");
    Replace(R"(\$set \$topo_read = [^\n]*)", "$$set $$topo_read = 1");
    // the soil model is under test
    PrecipitationOnly();
    // index 5 on the heights, 15 in the lowest valleys
    std::ifstream dem("data/dem.asc");
    std::string header, line;
    for (int k = 0; k < 6 && std::getline(dem, line); ++k) header += line + "\n";
    std::vector<float> z;
    for (float v = 0; dem >> v;) z.push_back(v);
    float low = 1e30f, high = -1e30f;
    for (float v : z)
      if (v != -9999) low = std::min(low, v), high = std::max(high, v);
    std::ostringstream grid;
    grid << header;
    for (size_t k = 0; k < z.size(); ++k)
      grid << (z[k] == -9999 ? -9999.0f : 15 - 10 * (z[k] - low) / (high - low))
           << ((k + 1) % 288 == 0 ? "\n" : " ");
    WriteFile("topographic_index.asc", grid.str());
  }
};

TEST_F(RealCatchmentSoilYear, CompletesWithinBoundsAndTheSameBytesAtOneAndEightThreads) {
  const Outcome eight = RunWithThreads("8");
  ASSERT_TRUE(eight.exited);
  ASSERT_EQ(eight.status, 0) << eight.output.substr(eight.output.size() > 3000 ? eight.output.size() - 3000 : 0);
  const std::map<std::string, std::string> first = Outputs();
  struct Bounds {
    const char* grid;
    float low, high;
  };
  for (const Bounds& b : {Bounds{"sbia", 0, 1}, Bounds{"suz", 0, 1e6f},
                          Bounds{"sif", 0, 40}, Bounds{"nfkia", 0, 1e6f}, Bounds{"sd", -1e6f, 1e6f},
                          Bounds{"qd", 0, 1e6f}, Bounds{"qi", 0, 1e6f}, Bounds{"infex", 0, 1e6f},
                          Bounds{"soil_storage", 0, 1}}) {
    SCOPED_TRACE(b.grid);
    for (const char* kind : {".min", ".max", ".mit"})
      ExpectGridCellsIn(std::string("out/") + b.grid + kind, b.low, b.high);
  }
  EXPECT_TRUE(fs::exists("out/peakflow.grd"));
  for (const char* statistic : {"qg", "qd", "qi", "qb", "qbb"}) {
    SCOPED_TRACE(statistic);
    const std::vector<std::vector<double>> rows =
        StatisticRows(ReadFile(std::string("out/") + statistic + ".sta"));
    ASSERT_EQ(rows.size(), kSoilDays);
    for (const std::vector<double>& r : rows) {
      ASSERT_EQ(r.size(), 3u);
      for (double x : r) ASSERT_TRUE(std::isfinite(x) && x >= 0 && x < 500) << x;
    }
  }
  const Outcome one = RunWithThreads("1");
  ASSERT_EQ(one.status, 0);
  const std::map<std::string, std::string> second = Outputs();
  ASSERT_EQ(second.size(), first.size());
  for (const auto& [name, bytes] : first) EXPECT_TRUE(second.at(name) == bytes) << name;
}

}  // namespace
