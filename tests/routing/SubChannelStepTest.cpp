#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "routing/SubChannelStep.h"

namespace {

struct DelayStep {
  int32_t D;
  std::vector<float> in;        // sub-intervals 1..S
  std::vector<float> leaving;   // expected line[1..S] after the step
};

struct DelayCase {
  const char* name;
  int32_t S;
  int32_t largestDelta;  // the section length is S + largestDelta
  int32_t startDelta;    // end position S + startDelta
  std::vector<float> start;  // line[1..], the rest 0
  std::vector<DelayStep> steps;
  float balance;  // after the last step
  int32_t end;
};

class DelayCases : public ::testing::TestWithParam<DelayCase> {};

TEST_P(DelayCases, OneSubChannel) {
  const DelayCase& k = GetParam();
  const int32_t L = k.S + k.largestDelta;
  std::vector<float> line(static_cast<size_t>(L + k.S + 1), 0.0f);
  for (size_t j = 0; j < k.start.size(); ++j) line[j + 1] = k.start[j];
  int32_t end = k.S + k.startDelta;
  float balance = 0;
  std::vector<float> in(static_cast<size_t>(k.S + 1));
  for (size_t n = 0; n < k.steps.size(); ++n) {
    const DelayStep& step = k.steps[n];
    for (int32_t s = 1; s <= k.S; ++s) in[static_cast<size_t>(s)] = step.in[static_cast<size_t>(s - 1)];
    subchannel::Delay(line.data(), 0, L, k.S, step.D, in.data(), end, balance);
    for (int32_t s = 1; s <= k.S; ++s)
      EXPECT_EQ(line[static_cast<size_t>(s)], step.leaving[static_cast<size_t>(s - 1)])
          << "step " << n + 1 << " sub-interval " << s;
  }
  EXPECT_EQ(balance, k.balance);
  EXPECT_EQ(end, k.end);
}

INSTANTIATE_TEST_SUITE_P(
    SubChannel, DelayCases,
    ::testing::Values(
        // in at sub-interval 1 of step n, out at sub-interval 2 of step n+1
        DelayCase{"ConstantThreeAtS2", 2, 3, 3, {}, {{3, {1, 0}, {0, 0}}, {3, {0, 0}, {0, 1}}},
                  0, 5},
        // pending 5 (position 2) and 7; the gap of two positions takes
        // min(5, 2) = 2, the balance loses 2 * 2
        DelayCase{"GrowingFromOneToThree", 1, 3, 1, {9, 5}, {{3, {2}, {5}}, {3, {4}, {2}}}, -4, 4},
        // from 3 to 1 at S 1: the first overwrite enters min(6, 1) into the
        // balance, the second pending value goes a step later without entry
        DelayCase{"ShrinkingFromThreeToOne", 1, 3, 3, {9, 5, 6, 8},
                  {{1, {1}, {5}}, {1, {2}, {1}}, {1, {3}, {2}}}, 1, 2}),
    [](const ::testing::TestParamInfo<DelayCase>& c) { return std::string(c.param.name); });

TEST(SubChannel, RetentionSplitsByTheNewShareAndTheStoredOneByTheOld) {
  const float y[] = {0, 2, 4};
  float qaus[] = {0, 1, 3};
  float out[] = {0, 0, 0};
  const float ah = std::exp(-1.0f), av = std::exp(-0.5f);
  subchannel::Retain(y, 2, 0.25f, 0.5f, ah, av, qaus, out);
  for (int32_t s = 1; s <= 2; ++s) {
    const double z = s == 1 ? 1 : 3;
    const double expected = y[s] * 0.75 * (1 - static_cast<double>(ah)) +
                            static_cast<double>(ah) * z * 0.5 +
                            y[s] * 0.25 * (1 - static_cast<double>(av)) +
                            z * 0.5 * static_cast<double>(av);
    EXPECT_NEAR(out[s], expected, 1e-6) << s;
    EXPECT_EQ(qaus[s], out[s]);
  }
  EXPECT_EQ(subchannel::Largest(y, 2), 4);
  EXPECT_EQ(subchannel::Largest(y, 1), 2);
}

}  // namespace
