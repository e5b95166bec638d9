#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "FileDifferences.h"
#include "ProgramRun.h"
#include "RealCatchmentRun.h"

namespace {

namespace fs = std::filesystem;

struct Day {
  int32_t day, month, year;
};

std::chrono::sys_days DateOf(const Day& d) {
  using namespace std::chrono;
  return sys_days{year{d.year} / month{static_cast<unsigned>(d.month)} /
                  day{static_cast<unsigned>(d.day)}};
}

Day DayAfter(const Day& d) {
  const std::chrono::year_month_day next{DateOf(d) + std::chrono::days{1}};
  return {static_cast<int32_t>(static_cast<unsigned>(next.day())),
          static_cast<int32_t>(static_cast<unsigned>(next.month())),
          static_cast<int32_t>(next.year())};
}

// The rows of a statistic from a day on: those whose first three numbers
// (year, month, day) are that day or later. Header lines, dash lines and
// the lines of a fit block begin otherwise.
std::vector<std::string> RowsFrom(const std::string& path, const Day& from) {
  std::ifstream in(path);
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) {
    std::istringstream s(line);
    int32_t y = 0, m = 0, d = 0;
    if (!(s >> y >> m >> d)) continue;
    if (std::tie(y, m, d) >= std::tie(from.year, from.month, from.day)) rows.push_back(line);
  }
  return rows;
}

std::string Joined(const std::vector<std::string>& rows) {
  std::string all;
  for (const std::string& r : rows) all += r + "\n";
  return all;
}

// What a file of the unbroken run spans: its run means, extremes and sums
// and the largest direct runoff of every cell hold the first half too.
bool SpansTheWholeRun(const fs::path& file) {
  const std::string e = file.extension().string();
  return e == ".mit" || e == ".min" || e == ".max" || e == ".sum" ||
         file.filename() == "peakflow.grd";
}

// A file of the second half beside the unbroken run's: 0 when they are the
// same (a statistic: its rows of the second half), else how far apart (a
// grid: the largest difference of a catchment cell; a text: of a number,
// relative where it is above 1).
struct Compared {
  std::string file;
  bool same = true;
  double difference = 0;
};

// A split run and what it may differ in from the unbroken run: a bound per
// file; every file not listed has the same bytes.
struct RestartCase {
  const char* name;
  Day first, last, end;  // the first half ends with last
  bool flatVegetation;   // each seasonal row of the land-use table at its first value all year
  std::map<std::string, double> bounds;
};
void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

// The real catchment with every module on (the project's whole-chain
// control file): an unbroken run into whole/, then the same period as two
// halves, the second started from the storage content file and the state
// grids the first half wrote at its last step (soil read control 1 with
// "soil_storage" read, the snow and interception read flags 1).
class RealCatchmentRestart : public RealCatchmentRun,
                             public ::testing::WithParamInterface<RestartCase> {
 protected:
  void SetUp() override {
    RealCatchmentRun::SetUp();
    if (IsSkipped()) return;
    UseControlFile("testdomain-500m-full.cntrl");
    // the grids the models read back, each also written at the last step
    for (const char* g : {"sd", "suz", "sif", "sbia", "nfkia", "ssp", "soil_storage", "ssnow",
                          "sliq", "ssto", "days_snow", "snow_age", "snow_rate", "rain_rate", "si"})
      ASSERT_NO_FATAL_FAILURE(WrittenAtTheLastStep(g));
    base = text;
  }
  // Adds the last step to the Writegrid code on the line after the grid's
  // file name where it is not there yet.
  void WrittenAtTheLastStep(const std::string& grid) {
    const size_t at = text.find("$out//" + grid + ".grd");
    ASSERT_NE(at, std::string::npos) << grid;
    const size_t line = text.find('\n', at) + 1;
    size_t digits = 0;
    const int code = std::stoi(text.substr(line, 12), &digits);
    if (code % 10 == 0) text.replace(line, digits, std::to_string(code + 3));
  }
  // Every seasonal row of the land-use table keeps its first value all year.
  void FlatVegetation() {
    base = std::regex_replace(
        base,
        std::regex(R"((Albedo|rsc|LAI|Z0|VCF|RootDepth) = ([0-9.]+) [0-9.]+ [0-9.]+ [0-9.]+;)"),
        "$1 = $2 $2 $2 $2;");
    ASSERT_NE(base.find("LAI = 2.5 2.5 2.5 2.5;"), std::string::npos);
    ASSERT_NE(base.find("RootDepth = 0.3 0.3 0.3 0.3;"), std::string::npos);
  }
  // Sets the first character of the line that begins with line to value.
  void Flag(const std::string& line, char value) {
    const size_t at = text.find("\n" + line);
    ASSERT_NE(at, std::string::npos) << line;
    text[at + 1] = value;
  }
  // Runs from the first day to the last; fromTheState: from what the run
  // before left in out/.
  void RunFromTo(const Day& from, const Day& to, bool fromTheState) {
    text = base;
    const size_t at = text.find("24       # start hour\n");
    ASSERT_NE(at, std::string::npos);
    const size_t begin = text.find('\n', at) + 1;
    size_t end = begin;
    for (int k = 0; k < 3; ++k) end = text.find('\n', end) + 1;
    text.replace(begin, end - begin,
                 std::to_string(from.day) + "  # start day\n" + std::to_string(from.month) +
                     "  # start month\n" + std::to_string(from.year) + "  # start year\n");
    Replace(R"(\$set \$end_day = [^\n]*)", "$$set $$end_day = " + std::to_string(to.day));
    Replace(R"(\$set \$end_month = [^\n]*)", "$$set $$end_month = " + std::to_string(to.month));
    Replace(R"(\$set \$end_year = [^\n]*)", "$$set $$end_year = " + std::to_string(to.year));
    if (fromTheState) {
      ASSERT_NO_FATAL_FAILURE(Flag("0        # read control for the storage", '1'));
      const size_t grid = text.find("$out//soil_storage.grd");
      ASSERT_NE(grid, std::string::npos);
      const size_t readLine = text.find('\n', text.find('\n', grid) + 1) + 1;
      ASSERT_EQ(text.compare(readLine, 20, "0        # Readgrid:"), 0);
      text[readLine] = '1';
      ASSERT_NO_FATAL_FAILURE(Flag("0                         # 0: the storages start empty", '1'));
      ASSERT_NO_FATAL_FAILURE(
          Flag("0                  # 1 = the storage grids above are read", '1'));
    }
    WriteFile("run.cntrl", text);
    const Outcome o = RunWithThreads("8");
    ASSERT_TRUE(o.exited);
    ASSERT_EQ(o.status, 0) << o.output.substr(o.output.size() > 3000 ? o.output.size() - 3000 : 0);
    EXPECT_EQ(o.output.find("error reading"), std::string::npos);
    EXPECT_EQ(o.output.find("error in storage file"), std::string::npos);
  }

  // Every file of the unbroken run in whole/ beside the second half's in
  // out/: a statistic by its rows from the day from on (days of them), any
  // other file (the grids of the last step, the storage content file) by its
  // bytes; the files that span the whole run are left out.
  static std::vector<Compared> CompareWithTheUnbrokenRun(const Day& from, size_t days) {
    std::vector<Compared> all;
    for (const fs::directory_entry& e : fs::directory_iterator("whole")) {
      if (SpansTheWholeRun(e.path())) continue;
      const std::string name = e.path().filename().string();
      const std::string ours = (fs::path("out") / name).string();
      EXPECT_TRUE(fs::exists(ours)) << name;
      if (!fs::exists(ours)) continue;
      Compared c{name};
      const std::string ext = e.path().extension().string();
      if (ext == ".sta" || ext == ".stat") {
        const std::vector<std::string> whole = RowsFrom(e.path().string(), from);
        const std::vector<std::string> rows = RowsFrom(ours, from);
        EXPECT_EQ(rows.size(), days) << name;
        c.same = rows == whole;
        if (!c.same) c.difference = LargestDifference(Joined(rows), Joined(whole));
      } else {
        c.same = ReadFile(ours) == ReadFile(e.path().string());
        if (!c.same)
          c.difference = ext == ".grd"
                             ? LargestGridDifference(e.path().string(), ours)
                             : LargestDifference(ReadFile(ours), ReadFile(e.path().string()));
      }
      all.push_back(c);
    }
    std::sort(all.begin(), all.end(),
              [](const Compared& a, const Compared& b) { return a.file < b.file; });
    return all;
  }

  // The split of c against its unbroken run: each file the same or within
  // its bound; the files that differ, and by how much, on the standard
  // output and in the test's record.
  void ExpectTheSplitIsTheUnbrokenRun(const RestartCase& c) {
    if (c.flatVegetation) {
      ASSERT_NO_FATAL_FAILURE(FlatVegetation());
    }
    ASSERT_NO_FATAL_FAILURE(RunFromTo(c.first, c.end, false));
    fs::rename("out", "whole");
    fs::create_directories("out");
    ASSERT_NO_FATAL_FAILURE(RunFromTo(c.first, c.last, false));
    const Day from = DayAfter(c.last);
    ASSERT_NO_FATAL_FAILURE(RunFromTo(from, c.end, true));

    const size_t days = static_cast<size_t>((DateOf(c.end) - DateOf(from)).count() + 1);
    const std::vector<Compared> all = CompareWithTheUnbrokenRun(from, days);
    std::ostringstream report;
    size_t same = 0;
    for (const Compared& f : all) {
      if (f.same) {
        ++same;
        continue;
      }
      report << f.file << " differs by " << f.difference << "\n";
      const auto bound = c.bounds.find(f.file);
      if (bound == c.bounds.end())
        ADD_FAILURE() << f.file << " is not the unbroken run's (" << f.difference << ")";
      else
        EXPECT_LE(f.difference, bound->second) << f.file;
    }
    report << same << " of " << all.size() << " files the same\n";
    std::cout << c.name << ":\n" << report.str();
    RecordProperty("differences", report.str());
    // the discharge, the state of every model and the state file are among them
    for (const char* f : {"qgko.stat", "qg.sta", "storage.ste", "soil_storage.grd", "sd.grd",
                          "ssnow.grd", "sliq.grd", "snow_age.grd", "si.grd", "si_Layer_1.grd"}) {
      const auto named = [&](const Compared& x) { return x.file == f; };
      EXPECT_TRUE(std::any_of(all.begin(), all.end(), named)) << f;
    }
    EXPECT_GT(all.size(), 50u);
  }

  std::string base;
};

// Every station record is read alike, the second half starts with the
// vegetation of the end of the day before, as the unbroken run has it, and
// what no state grid holds (the root-zone capacity the last soil step
// used, the root-zone moisture of the step before, the albedo the snow
// left) comes from the storage content file: the rows, the state file and
// every end grid are the unbroken run's bit for bit.
TEST_P(RealCatchmentRestart, TheSecondHalfFromTheStateIsTheUnbrokenRun) {
  ExpectTheSplitIsTheUnbrokenRun(GetParam());
}

std::string CaseName(const ::testing::TestParamInfo<RestartCase>& info) {
  return info.param.name;
}

// The split at the turn of the year 1991: two months before it and one
// after; in the sanitized build a few days on either side.
#if defined(__SANITIZE_ADDRESS__)
constexpr Day kFirst{27, 12, 1991}, kEnd{4, 1, 1992};
#else
constexpr Day kFirst{1, 11, 1991}, kEnd{31, 1, 1992};
#endif
constexpr Day kLast{31, 12, 1991};

INSTANTIATE_TEST_SUITE_P(
    TurnOfTheYear, RealCatchmentRestart,
    ::testing::Values(
        RestartCase{"FlatVegetation", kFirst, kLast, kEnd, true, {}},
        RestartCase{"TheTableAsItIs", kFirst, kLast, kEnd, false, {}}),
    CaseName);

// 1989 to 1993 split at the end of 1991: run on demand (the four runs of a
// case take some three to ten minutes). Every file the same, with flat
// vegetation and with the table as it is.
INSTANTIATE_TEST_SUITE_P(
    DISABLED_FiveYears, RealCatchmentRestart,
    ::testing::Values(
        RestartCase{"FlatVegetation", {1, 1, 1989}, kLast, {31, 12, 1993}, true, {}},
        RestartCase{"TheTableAsItIs", {1, 1, 1989}, kLast, {31, 12, 1993}, false, {}}),
    CaseName);

}  // namespace
