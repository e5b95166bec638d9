#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "meteo/StationSpacing.h"

namespace {

struct Layout {
  std::string name;
  std::vector<double> x, y;  // [0..n]
};

Layout Make(const std::string& name, int32_t n, double (*fx)(int32_t), double (*fy)(int32_t)) {
  Layout l{name, {0}, {0}};
  for (int32_t s = 1; s <= n; ++s) {
    l.x.push_back(fx(s));
    l.y.push_back(fy(s));
  }
  return l;
}

// Stations spread, on a mesh (ties at equal distance and on the cone's
// edges), on lines, stacked on one point, clustered beside a far station,
// and with a coordinate that is not finite.
std::vector<Layout> Layouts() {
  return {
      Make("spread", 900, [](int32_t s) { return std::fmod(s * 7919.31, 50000); },
           [](int32_t s) { return std::fmod(s * 3571.77, 30000); }),
      Make("mesh", 400, [](int32_t s) { return 1000.0 * (s % 20); },
           [](int32_t s) { return 1000.0 * (s / 20); }),
      Make("row", 300, [](int32_t s) { return 250.0 * s; }, [](int32_t) { return 5.0; }),
      Make("column", 300, [](int32_t) { return -7.0; }, [](int32_t s) { return 125.0 * s; }),
      Make("diagonal", 200, [](int32_t s) { return 10.0 * s; }, [](int32_t s) { return 10.0 * s; }),
      Make("one point", 50, [](int32_t) { return 3.0; }, [](int32_t) { return 4.0; }),
      Make("cluster and one far", 500,
           [](int32_t s) { return s == 1 ? 1e6 : std::fmod(s * 17.3, 100); },
           [](int32_t s) { return s == 1 ? 1e6 : std::fmod(s * 29.9, 100); }),
      Make("one", 1, [](int32_t) { return 1.0; }, [](int32_t) { return 1.0; }),
      Make("two", 2, [](int32_t s) { return 1.0 * s; }, [](int32_t s) { return 3.0 * s; }),
      Make("not finite", 60, [](int32_t s) { return 100.0 * s; },
           [](int32_t s) { return s == 9 ? std::numeric_limits<double>::infinity() : 77.0 * (s % 7); }),
  };
}

// The bucket search gives the pairwise loop's distances to the bit.
TEST(StationSpacing, BucketSearchGivesThePairwiseDistances) {
  const std::vector<Layout> layouts = Layouts();
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    const auto n = static_cast<int32_t>(l.x.size()) - 1;
    const stationspacing::Nearest a = stationspacing::PairwiseNearest(l.x.data(), l.y.data(), n);
    const stationspacing::Nearest b = stationspacing::BucketNearest(l.x.data(), l.y.data(), n);
    ASSERT_EQ(a.right.size(), b.right.size());
    ASSERT_EQ(a.up.size(), b.up.size());
    for (int32_t s = 1; s <= n; ++s) {
      const size_t k = static_cast<size_t>(s);
      EXPECT_EQ(std::memcmp(&a.right[k], &b.right[k], sizeof(double)), 0)
          << s << ": " << a.right[k] << " " << b.right[k];
      EXPECT_EQ(std::memcmp(&a.up[k], &b.up[k], sizeof(double)), 0)
          << s << ": " << a.up[k] << " " << b.up[k];
    }
  }
}

// The bucket search takes the pairwise loop's mesh neighbour for every
// station, also where a station that took it before is nearer by more than
// 1 % and comes late in the order (a mesh numbered backwards, a jittered
// mesh and pairs of near stations far apart).
TEST(StationSpacing, BucketSearchGivesThePairwiseMeshNeighbours) {
  std::vector<Layout> layouts = Layouts();
  layouts.push_back(Make("mesh backwards", 400, [](int32_t s) { return 1000.0 * ((400 - s) % 20); },
                         [](int32_t s) { return 1000.0 * ((400 - s) / 20); }));
  layouts.push_back(Make("jittered mesh", 625,
                         [](int32_t s) { return 500.0 * (s % 25) + std::fmod(s * 37.7, 60); },
                         [](int32_t s) { return 500.0 * (s / 25) + std::fmod(s * 53.1, 60); }));
  layouts.push_back(Make("near pairs", 300,
                         [](int32_t s) { return 5000.0 * ((s + 1) / 2 % 15) + (s % 2) * (s % 7); },
                         [](int32_t s) { return 5000.0 * ((s + 1) / 30) + (s % 2) * (s % 5); }));
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    const auto n = static_cast<int32_t>(l.x.size()) - 1;
    EXPECT_EQ(stationspacing::BucketMeshNeighbours(l.x.data(), l.y.data(), n),
              stationspacing::PairwiseMeshNeighbours(l.x.data(), l.y.data(), n));
  }
}

}  // namespace
