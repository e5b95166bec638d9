#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/HeldZoneRecord.h"

namespace {

struct Cell {
  size_t zone;
  float weight;
  float value;
};

// Cells in runs of one zone with the zones coming back, values and weights
// of many magnitudes, so that any other order of additions would round
// differently.
std::vector<Cell> Cells(size_t zones) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> run(1, 40), exponent(-12, 12);
  std::uniform_int_distribution<size_t> zone(0, zones - 1);
  std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f), weight(0.1f, 2.0f);
  std::vector<Cell> cells;
  while (cells.size() < 5000) {
    const size_t z = zone(random);
    for (int k = run(random); k > 0; --k)
      cells.push_back({z, weight(random), std::ldexp(mantissa(random), exponent(random))});
  }
  return cells;
}

void ExpectSameBits(const std::vector<ZoneRecord>& held, const std::vector<ZoneRecord>& direct) {
  ASSERT_EQ(held.size(), direct.size());
  for (size_t z = 0; z < held.size(); ++z) {
    EXPECT_EQ(std::bit_cast<uint64_t>(held[z].n), std::bit_cast<uint64_t>(direct[z].n)) << z;
    EXPECT_EQ(std::bit_cast<uint64_t>(held[z].sx), std::bit_cast<uint64_t>(direct[z].sx)) << z;
    EXPECT_EQ(std::bit_cast<uint64_t>(held[z].RelCellSum),
              std::bit_cast<uint64_t>(direct[z].RelCellSum))
        << z;
    EXPECT_EQ(held[z].zonenwert, direct[z].zonenwert);
    EXPECT_EQ(held[z].rel, direct[z].rel);
  }
}

TEST(HeldZoneRecord, GivesTheBitsOfAddingToTheRecordsThemselves) {
  for (const size_t zones : {size_t{1}, size_t{2}, size_t{9}}) {
    const std::vector<Cell> cells = Cells(zones);
    // Tables that already hold sums, and a code and share the holder must
    // leave alone.
    std::vector<ZoneRecord> start(zones);
    for (size_t z = 0; z < zones; ++z) {
      const double d = static_cast<double>(z);
      start[z] = {3.0, 0.1 * d, 10.0 + d, 0.5, 1.0 / 3};
    }
    std::vector<ZoneRecord> direct = start, held = start, other = start;
    {
      HeldZoneRecord a, b;
      for (const Cell& c : cells) {
        const double w = c.weight;
        ZoneRecord& r = direct[c.zone];
        r.n += 1;
        r.sx += w * c.value;
        r.RelCellSum += w;
        a.Add(held[c.zone], w, w * c.value);
        // a second holder on a table of its own, written back by its end
        b.Add(other[c.zone], w, w * c.value);
      }
      a.Put();
      SCOPED_TRACE(zones);
      ExpectSameBits(held, direct);
      // Put leaves nothing held: further cells go to the table again
      a.Add(held[0], 1.0, 2.0);
      a.Put();
      EXPECT_EQ(held[0].n, direct[0].n + 1);
    }
    ExpectSameBits(other, direct);
  }
}

}  // namespace
