#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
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
  int32_t end;  // after the last step
};

class DelayCases : public ::testing::TestWithParam<DelayCase> {};

TEST_P(DelayCases, OneSubChannel) {
  const DelayCase& k = GetParam();
  const int32_t L = k.S + k.largestDelta;
  std::vector<float> line(static_cast<size_t>(L + k.S + 1), 0.0f);
  for (size_t j = 0; j < k.start.size(); ++j) line[j + 1] = k.start[j];
  int32_t end = k.S + k.startDelta;
  std::vector<float> in(static_cast<size_t>(k.S + 1));
  for (size_t n = 0; n < k.steps.size(); ++n) {
    const DelayStep& step = k.steps[n];
    for (int32_t s = 1; s <= k.S; ++s) in[static_cast<size_t>(s)] = step.in[static_cast<size_t>(s - 1)];
    subchannel::Delay(line.data(), 0, L, k.S, step.D, in.data(), end);
    for (int32_t s = 1; s <= k.S; ++s)
      EXPECT_EQ(line[static_cast<size_t>(s)], step.leaving[static_cast<size_t>(s - 1)])
          << "step " << n + 1 << " sub-interval " << s;
  }
  EXPECT_EQ(end, k.end);
}

INSTANTIATE_TEST_SUITE_P(
    SubChannel, DelayCases,
    ::testing::Values(
        // in at sub-interval 1 of step n, out at sub-interval 2 of step n+1
        DelayCase{"ConstantThreeAtS2", 2, 3, 3, {}, {{3, {1, 0}, {0, 0}}, {3, {0, 0}, {0, 1}}},
                  5},
        // pending 5 (position 2); the inflow 3 is spread over the gap of
        // two positions and its own one
        DelayCase{"GrowingFromOneToThree", 1, 3, 1, {9, 5},
                  {{3, {3}, {5}}, {3, {4}, {1}}, {3, {0}, {1}}, {3, {0}, {1}}, {3, {0}, {4}}}, 4},
        // from 3 to 1 at S 1: the inflow joins the pending 6 and then 8
        DelayCase{"ShrinkingFromThreeToOne", 1, 3, 3, {9, 5, 6, 8},
                  {{1, {1}, {5}}, {1, {2}, {7}}, {1, {3}, {10}}, {1, {0}, {3}}}, 2},
        // from 4 to 0 at S 2: the first inflow joins the pending 5 and 6,
        // the second the pending 7 and 8, which an overwrite would lose
        DelayCase{"ShrinkingByTwoStepsAtS2", 2, 4, 4, {9, 9, 5, 6, 7, 8},
                  {{0, {1, 2}, {6, 8}}, {0, {3, 4}, {10, 12}}}, 2}),
    [](const ::testing::TestParamInfo<DelayCase>& c) { return std::string(c.param.name); });

// A flood wave through one sub-channel whose delay follows its discharge as
// a table's rows would: slow at low flow, fast at high flow, with jumps of
// more than a step up and down. What enters less what leaves is what the
// delay holds more, every step.
struct WaveCase {
  const char* name;
  int32_t S;
  int32_t largestDelta;
  float rise;  // inflow gained per step up to the peak, lost after it
};

class DelayWave : public ::testing::TestWithParam<WaveCase> {};

TEST_P(DelayWave, InflowLessOutflowIsTheChangeOfWhatTheDelayHolds) {
  const WaveCase& k = GetParam();
  const int32_t L = k.S + k.largestDelta;
  std::vector<float> line(static_cast<size_t>(L + k.S + 1), 0.0f);
  int32_t end = k.S + k.largestDelta;
  const auto pending = [&] {
    double v = 0;
    for (int32_t j = k.S + 1; j <= end; ++j) v += static_cast<double>(line[static_cast<size_t>(j)]);
    return v;
  };
  std::vector<float> in(static_cast<size_t>(k.S + 1));
  double totalIn = 0, totalOut = 0;
  int32_t changes = 0, previousD = k.largestDelta;
  for (int32_t step = 0; step < 80; ++step) {
    const int32_t fromPeak = std::abs(step - 30);
    const float q = 1 + k.rise * static_cast<float>(std::max(0, 30 - fromPeak));
    double enters = 0;
    for (int32_t s = 1; s <= k.S; ++s) {
      in[static_cast<size_t>(s)] = q + static_cast<float>(s);
      enters += static_cast<double>(in[static_cast<size_t>(s)]);
    }
    const int32_t D =
        std::max(0, k.largestDelta - static_cast<int32_t>(subchannel::Largest(in.data(), k.S) / 10));
    changes += D != previousD;
    previousD = D;
    const double before = pending();
    subchannel::Delay(line.data(), 0, L, k.S, D, in.data(), end);
    ASSERT_GE(end, k.S) << step;
    ASSERT_LE(end, L) << step;
    double leaves = 0;
    for (int32_t s = 1; s <= k.S; ++s) {
      EXPECT_GE(line[static_cast<size_t>(s)], 0.0f) << step;
      leaves += static_cast<double>(line[static_cast<size_t>(s)]);
    }
    EXPECT_NEAR(enters - leaves, pending() - before, 1e-6 * enters) << "step " << step;
    totalIn += enters;
    totalOut += leaves;
  }
  EXPECT_GT(changes, 4);
  EXPECT_NEAR(totalIn - totalOut, pending(), 1e-6 * totalIn);
  EXPECT_GT(totalOut, 0.5 * totalIn);
}

INSTANTIATE_TEST_SUITE_P(
    SubChannel, DelayWave,
    ::testing::Values(WaveCase{"OneSubIntervalStepByStep", 1, 6, 2},
                      WaveCase{"OneSubIntervalInJumps", 1, 6, 25},
                      WaveCase{"ThreeSubIntervalsStepByStep", 3, 8, 3},
                      WaveCase{"ThreeSubIntervalsInJumps", 3, 8, 30}),
    [](const ::testing::TestParamInfo<WaveCase>& c) { return std::string(c.param.name); });

// One retention step of two slots whose flood share fs follows the share
// fp of the storages behind their previous outflow.
struct RetentionCase {
  const char* name;
  float fs, fp;
};

class Retention : public ::testing::TestWithParam<RetentionCase> {
 protected:
  static constexpr float kAh = 0.36787945f, kAv = 0.60653067f;  // exp(-1), exp(-0.5)
  // The water a slot of share f holds behind its outflow q: a / (1 - a)
  // times q, a the factor of the share.
  static double Held(float f, double q) {
    const double a = (1.0 - f) * static_cast<double>(kAh) + f * static_cast<double>(kAv);
    return a / (1 - a) * q;
  }
};

TEST_P(Retention, KeepsTheWaterAndAnUnchangedShareItsValues) {
  const RetentionCase& k = GetParam();
  const float y[] = {0, 2, 4};
  float qaus[] = {0, 1, 3};
  float out[] = {0, 0, 0};
  subchannel::Retain(y, 2, k.fs, k.fp, kAh, kAv, qaus, out);
  for (int32_t s = 1; s <= 2; ++s) {
    const float z = s == 1 ? 1 : 3;
    SCOPED_TRACE(s);
    EXPECT_EQ(qaus[s], out[s]);
    // what entered and was held before is what left and is held now
    EXPECT_NEAR(Held(k.fp, z) + y[s], out[s] + Held(k.fs, out[s]), 1e-6 * (y[s] + z));
    if (k.fs != k.fp) continue;
    const float main = kAh * (z * (1 - k.fp)), flood = z * k.fp * kAv;
    const double o = static_cast<double>(y[s] * (1 - k.fs)) * (1.0 - static_cast<double>(kAh)) +
                     static_cast<double>(main) +
                     static_cast<double>(y[s] * k.fs) * (1.0 - static_cast<double>(kAv)) +
                     static_cast<double>(flood);
    EXPECT_EQ(out[s], static_cast<float>(o));
  }
  EXPECT_EQ(subchannel::Largest(y, 2), 4);
  EXPECT_EQ(subchannel::Largest(y, 1), 2);
}

INSTANTIATE_TEST_SUITE_P(
    SubChannel, Retention,
    ::testing::Values(RetentionCase{"InTheMainChannel", 0, 0},
                      RetentionCase{"AtAnUnchangedShare", 0.25f, 0.25f},
                      RetentionCase{"AboveBankfullAgain", 0.25f, 0.5f},
                      RetentionCase{"RisingAboveBankfull", 0.25f, 0},
                      RetentionCase{"FallingBelowBankfull", 0, 0.5f}),
    [](const ::testing::TestParamInfo<RetentionCase>& c) { return std::string(c.param.name); });

}  // namespace
