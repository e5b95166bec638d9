#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>

#include "ProgramRun.h"
#include "RealCatchmentRun.h"

namespace {

// The real catchment with the routing on (subbasin 1 drains through a
// channel into subbasin 2, the outlet): ten days leave both sections in
// the storage content file, and a run of the next five days goes on from
// the file alone (read control 3).
class RealCatchmentStorage : public RealCatchmentRun {
 protected:
  void WithRouting() {
    Replace(R"(\[routing_model\]\n0\n\$time\n)",
            "[routing_model]\n1\n$$time\n0.1 1000 10 2\n$$out//qr.sta 2001\nnone.obs\n0\n0\n"
            "TG 2 A=5000 F=1\n"
            "OL 1 kh=2 kv=4 bm=40 bf=200 hm=3 Mm=30 Mf=15 I=0.0005 L=60000 A=6600\n"
            "end of the list\n");
  }
  void Days(int32_t from, int32_t to, int32_t readControl) {
    Replace(R"(24       # start hour\n[0-9]+ *# start day)",
            "24       # start hour\n" + std::to_string(from) + "        # start day");
    Replace(R"(\$set \$end_day = [^\n]*)", "$$set $$end_day = " + std::to_string(to));
    Replace(R"([0-9]+        # read control for the storage)",
            std::to_string(readControl) + "        # read control for the storage");
  }
  void Run() {
    const Outcome o = RunProgram({"run.cntrl"});
    ASSERT_TRUE(o.exited);
    ASSERT_EQ(o.status, 0) << o.output.substr(o.output.size() > 3000 ? o.output.size() - 3000 : 0);
    EXPECT_EQ(o.output.find("error reading"), std::string::npos);
    EXPECT_EQ(o.output.find("error in storage file"), std::string::npos);
  }
  // Every number of the section's value lines: finite and not below 0.
  static void ExpectStateInBounds(const std::string& section) {
    std::istringstream lines(section);
    int32_t values = 0;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream items(line.substr(0, line.find('(')));
      for (double x = 0; items >> x; ++values) {
        ASSERT_TRUE(std::isfinite(x)) << line;
        ASSERT_GE(x, 0) << line;
      }
    }
    EXPECT_GT(values, 10);
  }
};

TEST_F(RealCatchmentStorage, BothSectionsAndARunThatGoesOnFromThem) {
  WithRouting();
  Days(1, 10, 0);
  Run();
  const std::string first = ReadFile("out/storage.ste");
  const size_t soil = first.find("[soil_model]\n");
  ASSERT_EQ(first.find("[routing_model]\n"), 0u);
  ASSERT_NE(soil, std::string::npos);
  EXPECT_EQ(first.find("[soil_model]", soil + 1), std::string::npos);
  EXPECT_NE(first.find("2 (routing subbasin with tributaries 1\n0 1 (tracer/flow index and tributary subbasin)\n"),
            std::string::npos);
  EXPECT_NE(first.find("2 (number of subasins)\n1\t2\t(code)\n"), std::string::npos);
  ExpectStateInBounds(first.substr(0, soil));
  // the carried state follows the soil section, which ends with an empty line
  const size_t carried = first.find("\n\n[carried_state]\n", soil);
  ASSERT_NE(carried, std::string::npos);
  const size_t queues = first.find("1 ", first.find("(SR_Anteil"));
  ExpectStateInBounds(first.substr(queues, carried - queues));

  Days(11, 15, 3);
  Run();
  const std::string second = ReadFile("out/storage.ste");
  EXPECT_EQ(second.find("[routing_model]\n"), 0u);
  EXPECT_NE(second.find("[soil_model]\n"), std::string::npos);
  EXPECT_TRUE(second != first);
  std::istringstream rows(ReadFile("out/qr.sta"));
  std::string line;
  int32_t count = 0;
  while (std::getline(rows, line))
    if (line.rfind("1989", 0) == 0) ++count;
  EXPECT_EQ(count, 5);
}

}  // namespace
