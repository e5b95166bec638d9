#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "soil/HeldUnitZoneRecord.h"

namespace {

// Cells of the weight 1 in runs of one of two records, the runs coming
// back: the counts they leave have the bits of adding each cell's 1 on the
// record itself, whatever counts the records start from.
TEST(HeldUnitZoneRecord, LeavesTheBitsOfAddingEveryCellsOneOnTheRecord) {
  struct Case {
    std::string what;
    double n, relCellSum;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"empty records", 0, 0},
      {"whole counts", 17, 17},
      {"a share of a weight", 17, 2.75},
      {"negative zero", -0.0, -0.0},
      {"whole counts past exact ones", 9007199254740990.0, 9007199254740990.0},
      {"at the last exact whole number", 4503599627370496.0, 4503599627370496.0},
      {"not a number", nan, 3},
      {"infinite", std::numeric_limits<double>::infinity(), 1},
  };
  const auto bits = [](double x) { return std::bit_cast<uint64_t>(x); };
  const int runs[][2] = {{0, 3}, {1, 5}, {0, 1}, {1, 2}, {0, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZoneRecord start;
    start.n = c.n;
    start.RelCellSum = c.relCellSum;
    start.sx = 0.125;
    ZoneRecord held[2] = {start, start}, direct[2] = {start, start};
    {
      HeldUnitZoneRecord h;
      double value = 0.1;
      for (const auto& [record, cells] : runs)
        for (int k = 0; k < cells; ++k, value *= -1.7) {
          h.Add(held[record], value);
          direct[record].n += 1;
          direct[record].sx += 1.0 * value;
          direct[record].RelCellSum += 1.0f;
        }
    }
    for (int r = 0; r < 2; ++r) {
      EXPECT_EQ(bits(held[r].n), bits(direct[r].n)) << r;
      EXPECT_EQ(bits(held[r].sx), bits(direct[r].sx)) << r;
      EXPECT_EQ(bits(held[r].RelCellSum), bits(direct[r].RelCellSum)) << r;
    }
  }
}

}  // namespace
