#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "GridFiles.h"
#include "ProgramRun.h"
#include "RealCatchmentRun.h"

namespace {

// Temperature and global radiation (L 9998, stations missing outside the
// domain) by bicubic splines on the 6 x 9 mesh, beside the bilinear run of
// the project's control file, over ten days of January 1989.
TEST_F(RealCatchmentRun, TemperatureAndRadiationBySplinesAreSaneAndCloseToTheBilinearOnes) {
  Period(1, 1, 10, 1);
  Outcome o = RunProgram({"run.cntrl"});
  ASSERT_TRUE(o.exited);
  ASSERT_EQ(o.status, 0) << o.output.substr(o.output.size() > 3000 ? o.output.size() - 3000 : 0);
  std::filesystem::rename("out", "bilinear");
  std::filesystem::create_directories("out");
  Replace(R"(\[temperature\]\n5 )", "[temperature]\n7 ");
  Replace(R"(\[global_radiation\]\n1 )", "[global_radiation]\n7 ");
  o = RunProgram({"run.cntrl"});
  ASSERT_TRUE(o.exited);
  ASSERT_EQ(o.status, 0) << o.output.substr(o.output.size() > 3000 ? o.output.size() - 3000 : 0);
  EXPECT_NE(ReadFile("out/temperature.sta").find("interpolated with bicubic spline interpolation"),
            std::string::npos);
  EXPECT_NE(ReadFile("out/global_radiation.sta").find("with bicubic spline interpolation"),
            std::string::npos);
  struct Variable {
    const char* name;
    float low, high;
  };
  for (const Variable& v : {Variable{"temperature", -40, 45}, Variable{"global_radiation", 0, 9600}}) {
    SCOPED_TRACE(v.name);
    ExpectEveryCatchmentCellIn(v.name, v.low, v.high);
  }
  // The mean temperature of the ten days by both methods, cell by cell.
  const BinaryGridFile spline = ReadBinaryGrid("out/temperature.mit");
  const BinaryGridFile bilinear = ReadBinaryGrid("bilinear/temperature.mit");
  ASSERT_EQ(spline.grid.values.size(), bilinear.grid.values.size());
  double sum = 0, largest = 0, meanSpline = 0, meanBilinear = 0;
  int32_t cells = 0;
  for (size_t k = 0; k < spline.grid.values.size(); ++k) {
    const float a = spline.grid.values[k], b = bilinear.grid.values[k];
    if (b == -9999) continue;
    ++cells;
    meanSpline += a;
    meanBilinear += b;
    sum += std::fabs(a - b);
    largest = std::max(largest, std::fabs(static_cast<double>(a) - b));
  }
  ASSERT_EQ(cells, 46545);
  RecordProperty("mean_spline", std::to_string(meanSpline / cells));
  RecordProperty("mean_bilinear", std::to_string(meanBilinear / cells));
  RecordProperty("mean_abs_difference", std::to_string(sum / cells));
  RecordProperty("largest_difference", std::to_string(largest));
  // Both pass through the station values; between them they differ a little.
  EXPECT_LT(sum / cells, 0.5) << "largest " << largest;
  EXPECT_LT(largest, 3.0);
}

}  // namespace
