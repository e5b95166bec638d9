#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "RealCatchmentRun.h"

namespace {

// The sanitized program runs about twenty times slower: a month there.
#if defined(__SANITIZE_ADDRESS__)
constexpr const char* kEndMonth = "1";
constexpr size_t kDays = 31;
#else
constexpr const char* kEndMonth = "3";
constexpr size_t kDays = 90;
#endif

// January to March 1990 with precipitation (Thiessen polygons), the soil
// model and the routing of subbasin 1 through one channel to the outlet of
// subbasin 2, compared with the gauges' discharge in mm per day. The
// channel's kh and kv count daily steps: half a day and a day.
class RealCatchmentRouting : public RealCatchmentRun {
 protected:
  void SetUp() override {
    RealCatchmentRun::SetUp();
    if (IsSkipped()) return;
    Replace(R"(1989     # start year)", "1990     # start year");
    Replace(R"(\$set \$end_year = [^\n]*)", "$$set $$end_year = 1990");
    Replace(R"(\$set \$end_month = [^\n]*)", std::string("$$set $$end_month = ") + kEndMonth);
    PrecipitationOnly();
    Replace(R"(\[routing_model\]\n0\n\$time\n)",
            "[routing_model]\n1\n$$time\n0.1 1000 10 4\n$$out//qgko.stat 2001\n"
            "observed_mm.txt\n2\n1 1\n2 2\n0\n"
            "TG 2 A=11636.25 F=1\n"
            "OL 1 kh=0.5 kv=1 bm=80 bf=400 hm=3 Mm=30 Mf=15 I=0.0005 L=150000 A=3759.5\n"
            "end of the routing descriptions\n");
    ConvertObservedDischarge();
  }
};

TEST_F(RealCatchmentRouting, RoutesComparesAndWritesTheSameBytesAtOneAndEightThreads) {
  const Outcome eight = RunWithThreads("8");
  ASSERT_TRUE(eight.exited);
  ASSERT_EQ(eight.status, 0)
      << eight.output.substr(eight.output.size() > 3000 ? eight.output.size() - 3000 : 0);
  EXPECT_EQ(eight.output.find("without comparison to observed discharge"), std::string::npos);
  std::istringstream stat(ReadFile("out/qgko.stat"));
  std::string line;
  for (int k = 0; k < 3; ++k) std::getline(stat, line);
  size_t rows = 0;
  while (std::getline(stat, line) && line.rfind("---", 0) != 0) {
    std::istringstream items(line);
    double x = 0;
    for (int k = 0; k < 4; ++k) items >> x;
    int values = 0;
    for (; items >> x; ++values) ASSERT_TRUE(std::isfinite(x) && x >= 0 && x < 500) << line;
    ASSERT_EQ(values, 2) << line;
    ++rows;
  }
  EXPECT_EQ(rows, kDays);
  // the fit block: a dash line, four measures at 21 shifts, each closed by
  // a dash line; the observations are far above what the areas yield, so
  // only that every value is a number is asserted
  size_t blockLines = 0;
  std::string atShiftZero;
  ASSERT_NO_FATAL_FAILURE(ReadFitBlock(stat, blockLines, atShiftZero));
  ++blockLines;
  EXPECT_EQ(blockLines, 89u);

  const std::map<std::string, std::string> first = Outputs();
  const Outcome one = RunWithThreads("1");
  ASSERT_EQ(one.status, 0);
  const std::map<std::string, std::string> second = Outputs();
  ASSERT_EQ(second.size(), first.size());
  for (const auto& [name, bytes] : first) EXPECT_TRUE(second.at(name) == bytes) << name;
}

}  // namespace
