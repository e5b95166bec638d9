#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "soil/HeldZoneLanes.h"

namespace {

constexpr size_t kTables = 8;

struct Cell {
  size_t zone;
  std::array<double, kTables> weighted;
};

// Cells in runs of one zone with the zones coming back, and values of many
// magnitudes, so that any other order of additions would round differently.
std::vector<Cell> Cells(size_t zones) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> run(1, 30), exponent(-20, 20);
  std::uniform_int_distribution<size_t> zone(0, zones - 1);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::vector<Cell> cells;
  while (cells.size() < 4000) {
    const size_t z = zone(random);
    for (int k = run(random); k > 0; --k) {
      Cell c{z, {}};
      for (double& w : c.weighted) w = std::ldexp(mantissa(random), exponent(random));
      cells.push_back(c);
    }
  }
  return cells;
}

// Lanes of two vectors, some without a table, add the bits that adding to
// each record in cell order gives, and leave every other field alone.
TEST(HeldZoneLanes, GivesEachTableTheBitsOfAddingToItsRecordsInOrder) {
  for (const size_t zones : {size_t{1}, size_t{2}, size_t{7}}) {
    SCOPED_TRACE(zones);
    const std::vector<Cell> cells = Cells(zones);
    std::vector<ZoneRecord> start(zones);
    for (size_t z = 0; z < zones; ++z) {
      const double d = static_cast<double>(z);
      start[z] = {3.0, 0.25 * d, 10.0 + d, 0.5, 1.0 / 3};
    }
    // lanes 2 and 7 without a table
    const std::array<bool, kTables> kept{true, true, false, true, true, true, true, false};
    std::array<std::vector<ZoneRecord>, kTables> direct, held;
    HeldZoneLanes<2>::Tables tables{};
    for (size_t g = 0; g < kTables; ++g) {
      direct[g] = held[g] = start;
      if (kept[g]) tables[g] = held[g].data();
    }
    {
      HeldZoneLanes<2> sums(tables);
      for (const Cell& c : cells) {
        for (size_t g = 0; g < kTables; ++g) direct[g][c.zone].sx += c.weighted[g];
        sums.At(c.zone);
        sums.Add(0, lanes::Doubles{c.weighted[0], c.weighted[1], c.weighted[2], c.weighted[3]});
        sums.Add(1, lanes::Doubles{c.weighted[4], c.weighted[5], c.weighted[6], c.weighted[7]});
      }
    }  // the holder's end writes back the zone it holds
    for (size_t g = 0; g < kTables; ++g)
      for (size_t z = 0; z < zones; ++z) {
        const ZoneRecord& r = held[g][z];
        const ZoneRecord& expected = kept[g] ? direct[g][z] : start[z];
        EXPECT_EQ(std::bit_cast<uint64_t>(r.sx), std::bit_cast<uint64_t>(expected.sx))
            << "table " << g << ", zone " << z;
        EXPECT_EQ(r.n, start[z].n);
        EXPECT_EQ(r.RelCellSum, start[z].RelCellSum);
        EXPECT_EQ(r.zonenwert, start[z].zonenwert);
        EXPECT_EQ(r.rel, start[z].rel);
      }
  }
}

}  // namespace
