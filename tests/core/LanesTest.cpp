#include "core/Lanes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

// The lanes are returned by value here, inlined, never across a call.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// Distance of two finite doubles of one sign in units of the last place.
int64_t UnitsApart(double a, double b) {
  int64_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x > y ? x - y : y - x;
}

// The project's exp stays within one unit in the last place of libm's over
// the whole range of normal results, and the lanes give each value the bits
// of the one-value path.
TEST(LanesExp, WithinOneUnitOfLibmAndTheSameInEveryLane) {
  std::mt19937_64 random(7);
  struct Range {
    double low, high;
  };
  // the whole range, the range of the model's arguments, and near 0
  for (const Range range : {Range{-708.3, 709.78}, Range{-40, 40}, Range{-1e-3, 1e-3}}) {
    std::uniform_real_distribution<double> draw(range.low, range.high);
    int64_t worst = 0;
    for (int32_t i = 0; i < 200000; ++i) {
      lanes::Doubles x;
      for (int32_t j = 0; j < lanes::kWidth; ++j) x[j] = draw(random);
      const lanes::Doubles e = lanes::Exp(x);
      for (int32_t j = 0; j < lanes::kWidth; ++j) {
        const double one = lanes::Exp(x[j]);
        ASSERT_EQ(UnitsApart(e[j], one), 0) << "lane " << j << " at " << x[j];
        worst = std::max(worst, UnitsApart(one, std::exp(x[j])));
      }
    }
    EXPECT_LE(worst, 1) << "over " << range.low << " .. " << range.high;
  }
}

TEST(LanesExp, ExactPointsEndsAndSubnormals) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(lanes::Exp(0.0), 1.0);
  EXPECT_EQ(lanes::Exp(-0.0), 1.0);
  EXPECT_EQ(lanes::Exp(709.79), inf);
  EXPECT_EQ(lanes::Exp(inf), inf);
  EXPECT_EQ(lanes::Exp(-745.2), 0.0);
  EXPECT_EQ(lanes::Exp(-inf), 0.0);
  EXPECT_TRUE(std::isnan(lanes::Exp(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_LE(UnitsApart(lanes::Exp(1.0), 2.718281828459045), 1);
  // results below the smallest normal number are the subnormal numbers
  // libm gives, to within a unit of the subnormal's last place
  for (const double x : {-708.5, -720.25, -740.0, -745.0}) {
    const double e = lanes::Exp(x);
    EXPECT_GT(e, 0.0) << x;
    EXPECT_LT(e, std::numeric_limits<double>::min()) << x;
    EXPECT_LE(UnitsApart(e, std::exp(x)), 1) << x;
  }
}

// Exponentials taken together give each argument the bits of its
// exponential alone: one to six of them, one value or lanes each, over the
// model's range, the ends, the subnormal results, infinities and NaN.
template <size_t N>
void ExpectEachAsAlone(std::mt19937_64& random) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double special[] = {0.0,    -0.0,   709.79, -745.2, -720.25, 1.0,
                            inf,    -inf,   std::numeric_limits<double>::quiet_NaN(), -708.5};
  std::uniform_real_distribution<double> draw(-60, 60);
  for (int32_t round = 0; round < 200; ++round) {
    double one[N];
    lanes::Doubles wide[N];
    for (size_t i = 0; i < N; ++i) {
      one[i] = round < 10 ? special[(static_cast<size_t>(round) + i) % 10] : draw(random);
      for (int32_t j = 0; j < lanes::kWidth; ++j) {
        const size_t k = static_cast<size_t>(round) + i + 3 * static_cast<size_t>(j);
        wide[i][j] = round < 10 ? special[k % 10] : draw(random);
      }
    }
    double oneEach[N];
    lanes::Doubles wideEach[N];
    std::memcpy(oneEach, one, sizeof one);
    std::memcpy(wideEach, wide, sizeof wide);
    lanes::ExpOfEach(oneEach);
    lanes::ExpOfEach(wideEach);
    for (size_t i = 0; i < N; ++i) {
      const double alone = lanes::Exp(one[i]);
      EXPECT_EQ(0, std::memcmp(&oneEach[i], &alone, sizeof alone)) << N << " " << one[i];
      for (int32_t j = 0; j < lanes::kWidth; ++j) {
        const double lane = lanes::Exp(wide[i][j]);
        const double got = wideEach[i][j];
        EXPECT_EQ(0, std::memcmp(&got, &lane, sizeof lane)) << N << " " << wide[i][j];
      }
    }
  }
}

TEST(LanesExp, TakenTogetherEachHasTheBitsOfItsExpAlone) {
  std::mt19937_64 random(11);
  ExpectEachAsAlone<1>(random);
  ExpectEachAsAlone<2>(random);
  ExpectEachAsAlone<4>(random);
  ExpectEachAsAlone<6>(random);
}

// Square roots side by side have libm's bits in every lane, for doubles and
// floats, and a lane that is negative still reports the domain error.
template <class V>
void ExpectSqrtOfLibm(const V& x, bool domainError) {
  errno = 0;
  const V r = lanes::Sqrt(x);
  EXPECT_EQ(errno == EDOM, domainError);
  for (int32_t j = 0; j < lanes::kWidth; ++j) {
    const auto libm = std::sqrt(x[j]);
    EXPECT_EQ(std::isnan(r[j]), std::isnan(libm)) << x[j];
    if (!std::isnan(libm)) {
      EXPECT_EQ(std::memcmp(&r[j], &libm, sizeof libm), 0) << x[j];
    }
  }
}
TEST(LanesSqrt, BitsOfLibmInEveryLaneAndTheDomainError) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double lanes[4];
    bool domainError;
  };
  const Case cases[] = {
      {{0.0, -0.0, 1.0, 2.0}, false},
      {{std::numeric_limits<double>::denorm_min(), 1e-310, 1e300, inf}, false},
      {{12.5, 7.25, 0.3, 1e-20}, false},
      {{4.0, -1.0, 9.0, 16.0}, true},
      {{4.0, nan, 9.0, 16.0}, false},
      {{-inf, 1.0, 1.0, 1.0}, true},
  };
  for (const Case& c : cases) {
    lanes::Doubles d;
    lanes::Floats f;
    for (int32_t j = 0; j < lanes::kWidth; ++j) {
      d[j] = c.lanes[j];
      f[j] = static_cast<float>(c.lanes[j]);
    }
    ExpectSqrtOfLibm(d, c.domainError);
    ExpectSqrtOfLibm(f, c.domainError);
  }
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> draw(0, 1e4);
  for (int32_t i = 0; i < 10000; ++i) {
    lanes::Doubles d;
    lanes::Floats f;
    for (int32_t j = 0; j < lanes::kWidth; ++j) {
      d[j] = draw(random);
      f[j] = static_cast<float>(draw(random));
    }
    ExpectSqrtOfLibm(d, false);
    ExpectSqrtOfLibm(f, false);
  }
}

}  // namespace
