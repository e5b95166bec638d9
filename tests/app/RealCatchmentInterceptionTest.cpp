#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "GridFiles.h"
#include "ProgramRun.h"
#include "RealCatchmentRun.h"

namespace {

// The sanitized program runs many times slower: a few weeks there.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kEndDay = 20, kEndMonth = 1;
#else
constexpr int kEndDay = 31, kEndMonth = 12;
#endif

// The real catchment with the evapotranspiration (Penman-Monteith), snow,
// interception and soil on at daily steps over 1989: the sums of the run
// and the extremes of the storages are written.
class RealCatchmentInterception : public RealCatchmentRun {
 protected:
  void SetUp() override {
    RealCatchmentRun::SetUp();
    if (IsSkipped()) return;
    Period(1, 1, kEndDay, kEndMonth);
    Replace(R"(\[evapotranspiration\]\n0\n\$time\n)", ValleySection("evapotranspiration"));
    Replace(R"(\[interception_model\]\n0\n\$time\n)", ValleySection("interception_model"));
    // the sums of the run, and of the interception storage its extremes
    for (const char* grid : {"etp", "etr", "snowevap", "evar", "throughfall", "ei"})
      Replace(std::string(R"((\$out//)") + grid + R"(\.grd[^\n]*\n)\d+ )", "$0110 ");
    Replace(R"((\$out//si\.grd[^\n]*\n)\d+ )", "$01300 ");
  }
  // A section of the valley example with its outputs in $out.
  static std::string ValleySection(const std::string& name) {
    const std::string valley = ReadFile(TALVORUN_EXAMPLE_DIR "/valley.cntrl");
    const size_t a = valley.find("[" + name + "]");
    const size_t b = valley.find("\n[", a + 1);
    const std::string s = valley.substr(a, b - a + 1);
    return std::regex_replace(s, std::regex(R"(\n(\w+\.(grd|stat)) )"), "\n$$out//$1 ");
  }
};

TEST_F(RealCatchmentInterception, AYearWithinItsBoundsAndBelowThePotentialRates) {
  const Outcome o = RunProgram({"run.cntrl"});
  ASSERT_TRUE(o.exited);
  ASSERT_EQ(o.status, 0) << o.output.substr(o.output.size() > 3000 ? o.output.size() - 3000 : 0);
  EXPECT_NE(o.output.find("initializing module interception_model\nfile interzep"),
            std::string::npos);
  // no catchment cell without a value, each in its range; the potential
  // rates are held to the 15 mm a day of the potential step's own test
  ExpectGridCellsIn("out/etp.sum", 0, 15 * 365);
  ExpectGridCellsIn("out/etr.sum", 0, 15 * 365);
  ExpectGridCellsIn("out/snowevap.sum", 0, 500);
  ExpectGridCellsIn("out/evar.sum", 0, 15 * 365);
  ExpectGridCellsIn("out/throughfall.sum", 0, 5000);
  ExpectGridCellsIn("out/ei.sum", 0, 2000);
  // capacity: LAI of at most 8 times SIdicke 0.2 (the table gives no IntercepCap)
  ExpectGridCellsIn("out/si.min", 0, 1.6f);
  ExpectGridCellsIn("out/si.max", 0, 1.6f);
  ExpectEveryCatchmentCellIn("soil_storage", 0, 1);
  ExpectGridCellsIn("out/ssnow.min", 0, 1e4f);
  // Under method 1 the real rates draw on the potential ones as the
  // potential step wrote them: so does their sum over the run.
  const BinaryGridFile potential = ReadBinaryGrid("out/etp.sum");
  const BinaryGridFile real = ReadBinaryGrid("out/etr.sum");
  const BinaryGridFile intercepted = ReadBinaryGrid("out/ei.sum");
  double realSum = 0, interceptedSum = 0;
  for (size_t k = 0; k < potential.grid.values.size(); ++k) {
    const float p = potential.grid.values[k];
    if (p == -9999) continue;
    ASSERT_LE(real.grid.values[k], p * (1 + 1e-5f) + 1e-4f) << k;
    realSum += real.grid.values[k];
    interceptedSum += intercepted.grid.values[k];
  }
  EXPECT_GT(realSum, 0);
  EXPECT_GT(interceptedSum, 0);
}

}  // namespace
