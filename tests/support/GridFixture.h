#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "GridFiles.h"
#include "ProbeObject.h"
#include "TempDirTest.h"

// A probe over a small model domain in a fresh working directory: the
// geometry is that of the zone grid, which is registered as entry 1, and
// the row extents are taken from it (first and last column whose value
// differs from nodata); Domain may be called again with other dimensions.
// Matrices made through the fixture and the store entries are released at
// the end.
class GridFixture : public TempDirTest {
 protected:
  void TearDown() override;

  // Sets the probe's geometry from zones and registers it under fileName.
  void Domain(const TestGrid& zones, const std::string& fileName = "zones.grd");
  // A zeroed matrix of the domain's size, or one holding grid's values.
  FloatMatrix Matrix();
  FloatMatrix Matrix(const TestGrid& grid);
  FloatMatrix3D Matrix3D(int32_t top);
  // Frees at the end a matrix that a reader allocated.
  FloatMatrix Own(FloatMatrix m);
  FloatMatrix3D Own(FloatMatrix3D m, int32_t top);
  // The domain's geometry with the given values.
  TestGrid Like(std::vector<float> values) const { return zoneGrid.With(std::move(values)); }
  TestGrid Values(FloatMatrix m) const;
  TestGrid Values(DoubleMatrix m) const;

  std::vector<gridinfo> store = MakeEmptyGridStore();
  ProbeObject probe{"", "probe"};
  TestGrid zoneGrid;

 private:
  // Each with the dimensions it was made with.
  struct Made {
    FloatMatrix m;
    FloatMatrix3D m3;
    int32_t rows, cols, top;
  };
  std::vector<Made> made;
};
