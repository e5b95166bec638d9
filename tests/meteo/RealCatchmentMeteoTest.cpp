/*
 * Reads nine station files of a catchment through the interpolation object and compares every
 * record with a simple parse of the same line. The files are linked into the test's data folder
 * and given their sections, one start-up serves them all, and then one object after another is
 * built, stepped to its end and released. The text file is read in parallel, so one NextStep must
 * match one line.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "MeteoStartUp.h"
#include "tests/settings/RealCatchmentStartUp.h"

namespace {

// The catchment's station files read through the interpolation object over
// their whole period (1.1.1989 24 h to 31.12.1993 24 h, 54 stations).
class RealCatchmentStations : public RealCatchment {
 protected:
  // A skip in the base SetUp does not leave this function by itself, hence the return.
  void SetUp() override {
    RealCatchment::SetUp();
    if (IsSkipped()) return;
    control.sections["[model_time]"] = "24\n1\n1\n1989\n24\n31\n12\n1993\n";
  }
  // The test releases each object itself; one is left here only when a failed ASSERT ended the
  // test early.
  void TearDown() override {
    if (meteo) meteo->ClearMemory();
    meteo.reset();
    RealCatchment::TearDown();
  }

  std::unique_ptr<meteointerpol> meteo;
  std::vector<StatisticRecord> registry = std::vector<StatisticRecord>(101);
  RegionSet regions;
};

// The values of a record line as a plain parse gives them, every record in
// float; outside [-L, L] is -L - 1.
std::vector<double> PlainValues(const std::string& line, float limit) {
  // Entry 0 is a placeholder, so that station s stands at index s and 54 stations give 55 entries.
  // A line without its four date numbers gives an empty list.
  std::vector<double> v{0.0};
  long y = 0, m = 0, d = 0, h = 0;
  int used = 0;
  if (std::sscanf(line.c_str(), "%ld %ld %ld %ld%n", &y, &m, &d, &h, &used) != 4) return {};
  const char* p = line.c_str() + used;
  for (int n = 0;; p += n) {
    float f = 0;
    if (std::sscanf(p, "%f%n", &f, &n) != 1) break;
    const double x = f;
    // With a limit of 999 a value of -9999 becomes -1000. The test is on the inside of the range,
    // so a NaN also ends up as missing.
    v.push_back(x >= -limit && x <= limit ? x : static_cast<double>(-limit - 1.0f));
  }
  return v;
}

TEST_F(RealCatchmentStations, EveryFileDelivers1826RecordsEqualToAPlainParse) {
  struct File {
    const char* name;
    const char* limit;
  };
  const File files[] = {{"temperature", "999"},      {"tmin", "999"},
                        {"tmax", "999"},             {"precipitation", "999"},
                        {"wind_speed", "999"},       {"global_radiation", "9998"},
                        {"vapour_pressure", "999"},  {"humidity", "999"},
                        {"pot_evaporation", "999"}};
  for (const File& f : files) {
    std::filesystem::create_symlink(source / (std::string(f.name) + ".dat"),
                                    std::string("data/") + f.name + ".dat");
    VariableSection s;
    s.stationLines = {std::string("data/") + f.name + ".dat"};
    s.resultGrid = std::string("out/") + f.name + ".grd";
    s.statistic = std::string("out/") + f.name + ".sta 0";
    s.missingLimit = f.limit;
    control.sections[std::string("[") + f.name + "]"] = s.Text();
  }
  ASSERT_EQ(StartUp(), 0) << out.str();
  ModelSettings settings;
  settingsObject->GetSettings(settings);
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    out.str("");
    const int32_t index = settingsObject->FirstFreeGridIndex();
    ASSERT_EQ(BuildInterpolator(meteo, out, settings, store.data(), registry.data(), f.name, index,
                                regions),
              0)
        << out.str();
    ASSERT_EQ(meteo->Stations(0).count, 54);
    EXPECT_EQ(meteo->Stations(0).capacity, 1040);
    const float limit = meteo->Settings().missingLimit;
    std::ifstream plain(source / (std::string(f.name) + ".dat"));
    std::string line;
    // Skips the five heading lines; the next line belongs to the record the object already holds.
    for (int k = 0; k < 5; ++k) std::getline(plain, line);
    int32_t records = 0, fills = 0, missing = 0;
    while (!meteo->IsEndOfData()) {
      ASSERT_TRUE(std::getline(plain, line));
      ++records;
      const std::vector<double> expected = PlainValues(line, limit);
      ASSERT_EQ(expected.size(), 55u) << line;
      int64_t h = 0, d = 0, m = 0, y = 0;
      meteo->GetDate(h, d, m, y);
      long fy = 0, fm = 0, fd = 0, fh = 0;
      std::sscanf(line.c_str(), "%ld %ld %ld %ld", &fy, &fm, &fd, &fh);
      ASSERT_EQ(StepDate(h, d, m, y).year, fy);
      ASSERT_EQ(m, fm);
      ASSERT_EQ(d, fd);
      ASSERT_EQ(h, fh);
      for (size_t s = 1; s <= 54; ++s) {
        ASSERT_EQ(meteo->Stations(0).values[s], expected[s]) << "record " << records << " s" << s;
        if (expected[s] < -limit) ++missing;
      }
      const int64_t position = meteo->Stations(0).position;
      meteo->NextStep();
      // Going from 1 to 2 is a plain advance within the buffer; reaching 2 from elsewhere means
      // that it was filled anew.
      if (meteo->Stations(0).position == 2 && position != 1) ++fills;
    }
    // Five years of daily records with one leap day: 5 * 365 + 1. The start record is read by
    // itself, then come 1040 and 785.
    EXPECT_EQ(records, 1826);
    EXPECT_EQ(fills, 2);  // 1040 and the remaining 785 records
    EXPECT_LT(missing, 1826 * 54 / 2) << "the limit makes most values missing";
    int64_t h = 0, d = 0, m = 0, y = 0;
    // The step that finds the end of the data leaves the date on the last record.
    meteo->GetDate(h, d, m, y);
    EXPECT_EQ(StepDate(h, d, m, y).year, 1993);
    EXPECT_EQ(d, 31);
    meteo->ClearMemory();
    meteo.reset();
  }
}

}  // namespace
