#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CodeOf.h"
#include "RoutingNetwork.h"
#include "TempDirTest.h"
#include "routing/routingclass.h"

namespace {

class RoutingDescription : public TempDirTest {
 protected:
  routingclass& Make(RoutingNetwork& net, double area, double factor, int32_t nOL,
                     int32_t nSUMTRIB = 0, int32_t nAmpersand = 0, int32_t nZL = 0,
                     int32_t tg = 1) {
    int32_t error = -1;
    d = std::make_unique<routingclass>(error, out,
                                       net.Args(tg, area, factor, nOL, nSUMTRIB, nAmpersand, nZL));
    EXPECT_EQ(error, 0) << out.str();
    return *d;
  }
  std::ostringstream out;
  std::unique_ptr<routingclass> d;
};

TEST_F(RoutingDescription, AreaWeightsOfTheOutletAndTheTGEntries) {
  RoutingNetwork net(3, 0, 1, 100.0f, {0.1f, 0.1f, 0.3f});
  routingclass& r = Make(net, 50.0, 1.0, 2);
  AddChannel(r, 1, 2, ChannelValues{});
  AddChannel(r, 2, 3, ChannelValues{});
  r.CheckAreas();
  EXPECT_FLOAT_EQ(r.AreaWeight(0), 0.2f);
  EXPECT_FLOAT_EQ(r.AreaWeight(1), 0.2f);
  EXPECT_FLOAT_EQ(r.AreaWeight(2), 0.6f);
  EXPECT_FLOAT_EQ(net.areas.area[1], 0.5f);
  EXPECT_EQ(net.areas.factor[1], 1.0f);
  EXPECT_EQ(out.str(), "");  // 50 km2 as the zone grid has it
}

TEST_F(RoutingDescription, AControlFileAreaOffByMoreThanAThousandthIsAdjusted) {
  struct Case {
    double given;
    const char* message;
    float area;
  };
  for (const Case k :
       {Case{12.5, "Basin 1: area in contr.file: 12.5 <-> zone-grid 12.4 (adjusted to the latter)\n",
             12.4f},
        Case{12.4004, "", 12.4004f}}) {
    RoutingNetwork net(2, 0, 1, 124.0f, {0.1f, 0.2f});
    out.str("");
    routingclass& r = Make(net, k.given, 1.0, 0);
    r.CheckAreas();
    EXPECT_EQ(out.str(), k.message) << k.given;
    EXPECT_FLOAT_EQ(r.TGArea(), k.area) << k.given;
  }
}

TEST_F(RoutingDescription, ConversionsAndSmallOperations) {
  RoutingNetwork net(1, 0, 3, 0.0f, {1});
  routingclass& r = Make(net, 1.0, 1.0, 0);
  EXPECT_NEAR(r.M3sToMm(0.5, 10, 60), 0.18, 1e-12);
  EXPECT_NEAR(r.MmToM3s(4, 10, 60), 11.1111111, 1e-7);
  EXPECT_EQ(r.MixConcentration(2, 4, -1, 3), 3.5);
  EXPECT_EQ(r.MixConcentration(5, 7, 0, 0), 0);
  EXPECT_EQ(r.ConcentrateByLoss(2, 3, 1), 3);
  EXPECT_EQ(r.ConcentrateByLoss(2, 3, 3), 0);
  EXPECT_EQ(r.Multiply(1.5, 4), 6);
  const float values[] = {99, 1, 7, 3};
  EXPECT_EQ(r.MaxSubintervalValue(values), 7);
  EXPECT_EQ(r.GetAbstractionSum(), 0);
}

TEST_F(RoutingDescription, WithoutChannelsTheOutletPassesTheOwnRunoffTimesTheFactor) {
  RoutingNetwork net(2, 0, 2, 0.0f, {0.4f, 0.6f});
  routingclass& r = Make(net, 10.0, 2.0, 0);
  r.CheckAreas();
  net.Link(r);
  r.InitDelayIndices();
  net.Set(1, 3.0f);
  net.sub[2][1] = 5.0f;
  r.RouteTimeStep(1990, 1, 1, 24);
  EXPECT_EQ(net.sub[1][1], 6.0f);
  EXPECT_EQ(net.sub[2][1], 10.0f);
  EXPECT_EQ(r.OutletSubIntervals()[0], 16.0f);
  EXPECT_EQ(net.flow[1], 8.0f);
}

TEST_F(RoutingDescription, ConstructionRefusesWhatItCannotRoute) {
  RoutingNetwork net(2, 0, 1, 0.0f, {0.5f, 0.5f});
  int32_t error = -1;
  RoutingDescriptionArgs a = net.Args(1, 1.0, 1.0, 0);
  a.nSP = 1;
  a.lakeSwitch = 1;  // a lake without its grids
  routingclass lake(error, out, a);
  EXPECT_EQ(error, 33);
  a.lakeSwitch = 0;
  routingclass reservoir(error, out, a);
  EXPECT_EQ(error, 0);
  a = net.Args(3, 1.0, 1.0, 0);
  routingclass noSubbasin(error, out, a);
  EXPECT_EQ(error, 41);
  EXPECT_NE(out.str().find("there is no subbasin with code 3\n"), std::string::npos);
  routingclass& r = Make(net, 1.0, 1.0, 1);
  EXPECT_EQ(CodeOf([&] { AddChannel(r, 1, 9, ChannelValues{}); }), 41);
}

// One TG (subbasin 1) with one OL (subbasin 2), routed step by step.
struct StepCase {
  const char* name;
  int32_t S;
  ChannelValues channel;
  float tgShare, olShare;
  float olFactor;       // the OL's factor entry: 2 when it is an earlier TG with factor 2
  int32_t replacement;  // 1 with module switch 2
  float observed;       // window row 10 of the OL's column
  float own, start;
  std::vector<std::vector<float>> inflow;  // per step and sub-interval
  std::vector<std::vector<float>> outlet;  // expected, per step and sub-interval
};

ChannelValues Retaining() {
  ChannelValues c;
  c.kh = c.kv = 1;
  return c;
}

// A constant table whose travel time of 1.74 h is delta 3 at S 2.
ChannelValues DelayOfThree() {
  return ChannelValues{.length = 5600, .qmin = 1000, .qmax = 1000, .intervals = 1};
}

class StepCases : public RoutingDescription, public ::testing::WithParamInterface<StepCase> {};

TEST_P(StepCases, OutletSubIntervals) {
  const StepCase& k = GetParam();
  RoutingNetwork net(2, 0, k.S, 0.0f, {k.tgShare, k.olShare});
  net.areas.factor[2] = k.olFactor;
  net.observedColumns[2] = 1;
  net.window[10][1] = k.observed;
  routingclass& r = Make(net, 1.0, 1.0, 1);
  AddChannel(r, 1, 2, k.channel, nullptr, k.replacement);
  r.CheckAreas();
  net.Set(2, k.start);
  net.Link(r);
  r.InitDelayIndices();
  for (size_t step = 0; step < k.inflow.size(); ++step) {
    net.Set(1, k.own);
    for (int32_t s = 1; s <= k.S; ++s) net.sub[s][2] = k.inflow[step][static_cast<size_t>(s - 1)];
    r.RouteTimeStep(1990, 1, 1, static_cast<int64_t>(step));
    for (int32_t s = 1; s <= k.S; ++s)
      EXPECT_NEAR(net.sub[s][1], k.outlet[step][static_cast<size_t>(s - 1)], 1e-6)
          << "step " << step + 1 << " sub-interval " << s;
  }
}

INSTANTIATE_TEST_SUITE_P(
    RoutingDescription, StepCases,
    ::testing::Values(
        // S 1, P 1, delta 0, constants <= 0: w0 * own + w1 * inflow
        StepCase{"PassThrough", 1, ChannelValues{}, 0.25f, 0.75f, 1, 0, 0, 2, 4, {{4}, {6}},
                 {{3.5f}, {5.0f}}},
        // in at sub-interval 1 of step n, out at sub-interval 2 of step n+1
        StepCase{"DelayOfThreeAtS2", 2, DelayOfThree(), 0, 1, 1, 0, 0, 0, 0,
                 {{1, 0}, {0, 0}, {0, 0}}, {{0, 0}, {0, 1}, {0, 0}}},
        // kh = kv = 1 step: o = y (1 - 1/e) + o_before / e
        StepCase{"RetentionOfOneStep", 1, Retaining(), 0, 1, 1, 0, 0, 0, 0, {{1}, {1}, {1}},
                 {{0.632121f}, {0.864665f}, {0.950213f}}},
        // module switch 2: a missing observation routes the simulation ...
        StepCase{"MissingObservation", 2, ChannelValues{}, 0.25f, 0.75f, 1, 1, -9999, 2, 4,
                 {{4, 4}}, {{3.5f, 3.5f}}},
        // ... an observation replaces every sub-interval
        StepCase{"Observation", 2, ChannelValues{}, 0.25f, 0.75f, 1, 1, 4.2f, 2, 4, {{1, 7}},
                 {{3.65f, 3.65f}}},
        // the flow of an earlier TG holds its factor 2; dividing by it removes it
        StepCase{"EarlierTGWithFactorTwo", 1, ChannelValues{}, 0.25f, 0.75f, 2, 0, 0, 2, 4,
                 {{4}}, {{2.0f}}}),
    [](const ::testing::TestParamInfo<StepCase>& c) { return std::string(c.param.name); });

TEST_F(RoutingDescription, ALinkedChannelStartsFromAnObservationOnlyWhenThereIsOne) {
  struct Case {
    float observed;
    float start;
  };
  for (const Case k : {Case{-9999, 2.5f}, Case{3.5f, 3.5f}, Case{0, 0}}) {
    RoutingNetwork net(2, 0, 2, 0.0f, {0.5f, 0.5f});
    net.observedColumns[2] = 3;
    net.window[10][3] = k.observed;
    routingclass& r = Make(net, 1.0, 1.0, 1);
    AddChannel(r, 1, 2, DelayOfThree(), nullptr, 1);
    net.Set(2, 2.5f);
    net.Link(r);
    const int32_t positions = r.Table(1).storageElements + 2;
    ASSERT_EQ(positions, 7);
    for (int32_t j = 1; j <= positions; ++j) EXPECT_EQ(net.delay[2][j], k.start) << k.observed;
  }
}

// The water a channel holds: values waiting in the delay of every
// sub-channel and a/(1-a) of every slot's last outflow in its storages.
double ChannelStorage(const routingclass& r, const float* line, int32_t S, float fs) {
  const wqtab& t = r.Table(1);
  const int32_t L = S + t.largestDelta;
  const double a = static_cast<double>(r.Channel(1).kh) * (1 - static_cast<double>(fs)) +
                   static_cast<double>(r.Channel(1).kv) * static_cast<double>(fs);
  double sum = 0;
  for (int32_t p = 1; p <= t.SubChannels(); ++p) {
    for (int32_t j = (p - 1) * L + S + 1; j <= t.endPosition[static_cast<size_t>(p)]; ++j)
      sum += static_cast<double>(line[j]);
    for (int32_t s = 1; s <= S; ++s) sum += a / (1 - a) * static_cast<double>(t.QausRow(p)[s]);
  }
  return sum;
}

struct BalanceCase {
  const char* name;
  ChannelValues channel;
  int32_t row;  // every discharge stays within this row's range
  // or, with rows > 0, a flood wave rises through that many rows and falls
  // back, so the delay follows it
  int32_t rows = 0;
};

ChannelValues Ordinary() {
  return ChannelValues{.kh = 2, .kv = 6, .bm = 5, .hm = 10, .Mm = 20, .slope = 0.0005f,
                       .length = 30000, .area = 100, .qmin = 0.1f, .intervals = 8};
}

// Narrow main channel, wide flood plains: the travel time peaks at row 3,
// above the first row's.
ChannelValues Overbank() {
  return ChannelValues{.kh = 2, .kv = 6, .bm = 0.5f, .bf = 50, .hm = 0.1f, .Mm = 30, .Mf = 10,
                       .length = 20000, .area = 100, .qmin = 0.1f, .intervals = 8};
}

ChannelValues DeepMainChannel() {
  return ChannelValues{.kh = 2, .kv = 6, .bm = 20, .hm = 50, .Mm = 20, .slope = 0.0005f,
                       .length = 30000, .area = 100, .qmin = 0.1f, .intervals = 8};
}

class ChannelBalance : public RoutingDescription,
                       public ::testing::WithParamInterface<BalanceCase> {};

TEST_P(ChannelBalance, InflowLessOutflowIsTheChangeOfWhatTheChannelHolds) {
  const BalanceCase& k = GetParam();
  const int32_t S = 3;
  RoutingNetwork net(2, 0, S, 0.0f, {0, 1});
  routingclass& r = Make(net, 1.0, 1.0, 1);
  AddChannel(r, 1, 2, k.channel);
  r.CheckAreas();
  const wqtab& t = r.Table(1);
  ASSERT_GT(t.P, 1);
  const auto row = static_cast<size_t>(k.row);
  const float fs = t.floodshare[row];
  // discharges inside the row's range, in mm per step
  const float low = t.q[row] * 1.2f * net.dt / 16666.668f;
  const float high = t.q[row + 1] * 0.8f * net.dt / 16666.668f;
  std::mt19937 random(22);
  std::uniform_real_distribution<float> inflow(low, high);
  const float peak = t.q[row + static_cast<size_t>(k.rows)] * 0.8f * net.dt / 16666.668f;
  const auto wave = [&](int32_t step) {
    const double x = 1 - std::fabs(static_cast<double>(step % 100) - 50) / 50;
    return static_cast<float>(static_cast<double>(low) *
                              std::pow(static_cast<double>(peak / low), x));
  };
  net.Set(2, (low + high) / 2);
  net.Link(r);
  r.InitDelayIndices();
  const float* line = net.delay[2];
  const int32_t L = S + t.largestDelta;
  for (int32_t p = 1; p <= t.SubChannels(); ++p)
    EXPECT_EQ(t.endPosition[static_cast<size_t>(p)],
              S + t.delta[row] + (p - 1) * L);
  // the storages start with their outflow in the main channel alone: steps
  // at the start flow fill them to the row's flood share
  for (int32_t step = 1; step <= 100; ++step) {
    net.Set(1, 0);
    r.RouteTimeStep(1990, 1, 1, 0);
  }
  const double before = ChannelStorage(r, line, S, fs);
  double in = 0, outflow = 0;
  std::set<int32_t> ends;
  for (int32_t step = 1; step <= 300; ++step) {
    net.Set(1, 0);
    for (int32_t s = 1; s <= S; ++s) {
      net.sub[s][2] = k.rows > 0 ? wave(step) * (1 + 0.1f * static_cast<float>(s)) : inflow(random);
      in += static_cast<double>(net.sub[s][2]);
    }
    r.RouteTimeStep(1990, 1, 1, step);
    for (int32_t p = 1; p <= t.SubChannels(); ++p)
      ends.insert(t.endPosition[static_cast<size_t>(p)] - (p - 1) * L);
    for (int32_t s = 1; s <= S; ++s) outflow += static_cast<double>(net.sub[s][1]);
    for (int32_t p = 1; p <= t.SubChannels(); ++p) {
      // each sub-channel stays in its own section of the delay line
      EXPECT_GE(t.endPosition[static_cast<size_t>(p)], (p - 1) * L + S);
      ASSERT_LE(t.endPosition[static_cast<size_t>(p)], (p - 1) * L + S + t.largestDelta);
      EXPECT_EQ(t.qvzuq[static_cast<size_t>(p)], fs);
    }
  }
  const double after = ChannelStorage(r, line, S, fs);
  EXPECT_NEAR(in - outflow, after - before, 2e-6 * in)
      << "in " << in << " out " << outflow << " P " << t.P << " D " << t.largestDelta;
  if (k.rows > 0) {
    EXPECT_GE(ends.size(), 3u) << "the delay should follow the wave";
    for (int32_t j = 1; j <= t.rows; ++j) ASSERT_EQ(t.floodshare[static_cast<size_t>(j)], fs);
  }
}

INSTANTIATE_TEST_SUITE_P(
    RoutingDescription, ChannelBalance,
    ::testing::Values(BalanceCase{"MainChannelOnly", Ordinary(), 4},
                      // the first row is not the slowest: the delay sections must not overlap
                      BalanceCase{"OverbankSlowestInTheMiddle", Overbank(), 3},
                      // deep and wide enough never to flood: only the delay changes
                      BalanceCase{"DelayFollowingAFloodWave", DeepMainChannel(), 1, 6}),
    [](const ::testing::TestParamInfo<BalanceCase>& c) {
      return std::string(c.param.name);
    });

TEST_F(RoutingDescription, OverbankTableOfTheBalanceCaseIsSlowestInTheMiddle) {
  RoutingNetwork net(2, 0, 3, 0.0f, {0, 1});
  routingclass& r = Make(net, 1.0, 1.0, 1);
  AddChannel(r, 1, 2, Overbank());
  const wqtab& t = r.Table(1);
  EXPECT_GT(t.delta[3], t.delta[1]);
  EXPECT_EQ(t.largestDelta, t.delta[3]);
  EXPECT_GT(t.floodshare[3], 0.5f);
}

TEST_F(RoutingDescription, TwoChannelsWithoutRetentionOrDelayDeliverTheRunoffOfTheirAreas) {
  const float shares[] = {0, 0.2f, 0.3f, 0.5f};
  RoutingNetwork net(3, 0, 2, 50.0f, {shares[1], shares[2], shares[3]});
  routingclass& r = Make(net, 50.0, 1.0, 2);
  AddChannel(r, 1, 2, ChannelValues{});
  AddChannel(r, 2, 3, ChannelValues{});
  r.CheckAreas();
  const float runoff[] = {0, 1.5f, 2.5f, 0.5f};
  for (int32_t x = 1; x <= 3; ++x) net.Set(x, runoff[x]);
  net.Link(r);
  r.InitDelayIndices();
  r.RouteTimeStep(1990, 1, 1, 24);
  double expected = 0;  // sum of r_k A_k 16.6666667 / dt
  for (int32_t x = 1; x <= 3; ++x)
    expected += static_cast<double>(runoff[x]) * 50.0 * static_cast<double>(shares[x]) *
                16.6666667 / 60;
  const double outlet = r.MmToM3s(static_cast<double>(net.flow[1]),
                                  static_cast<double>(r.TGArea() / r.TGFactor()), 60);
  EXPECT_NEAR(outlet, expected, 1e-6 * expected);
}

// A description whose inflows the test sets as their set-up would.
class InflowDescription : public routingclass {
 public:
  using routingclass::routingclass;
  void SetInflow(int32_t z, int32_t mode, float value) {
    inflowMode[static_cast<size_t>(z)] = mode;
    inflowValue[static_cast<size_t>(z)] = value;
  }
};

TEST_F(RoutingDescription, SumtribMixesItsSubbasinsAndAnInflowCountsByItsOwnArea) {
  struct Case {
    int32_t mode;
    float inflow;       // flow entry of inflow 1: mm per step, m3/s for an internal one
    float start;        // mm per step the linked inflow starts from (0.5 m3/s over 10 km2)
    float inflowEntry;  // after the step
  };
  for (const Case k : {Case{1, 3.0f, 0.18f, 3.0f}, Case{3, 0.5f, 0.18f, 0.18f}}) {
    // TG 1 with SUMTRIB 2 & 3 and ZL 1 (10 km2) over a TG area of 20 km2
    RoutingNetwork net(3, 1, 2, 20.0f, {0.2f, 0.3f, 0.5f});
    int32_t error = -1;
    InflowDescription r(error, out, net.Args(1, 20.0, 1.0, 0, 1, 1, 1));
    ASSERT_EQ(error, 0) << out.str();
    const int32_t members[] = {1, 3};
    AddChannel(r, 1, 2, ChannelValues{}, members);
    AddChannel(r, 2, 1, ChannelValues{});
    r.SetInflow(1, k.mode, 0.5f);
    r.CheckAreas();
    EXPECT_FLOAT_EQ(r.AreaWeight(0), 0.2f);
    EXPECT_FLOAT_EQ(r.AreaWeight(1), 0.8f);
    const float runoff[] = {0, 1, 2, 4};
    for (int32_t x = 1; x <= 3; ++x) net.Set(x, runoff[x]);
    net.Link(r);
    EXPECT_NEAR(net.flow[4], k.start, 1e-6);  // 0.5 m3/s over the channel's 10 km2
    net.Set(4, k.inflow);
    r.InitDelayIndices();
    r.RouteTimeStep(1990, 1, 1, 24);
    // the mixture (0.3 * 2 + 0.5 * 4) / 0.8 takes the channel code's place
    EXPECT_FLOAT_EQ(net.sub[1][2], 3.25f) << k.mode;
    EXPECT_NEAR(net.flow[4], k.inflowEntry, 1e-6) << k.mode;
    // own 0.2 * 1, the SUMTRIB 3.25 * 0.8, the inflow over 10 of 20 km2
    EXPECT_NEAR(net.sub[1][1], 0.2 + 2.6 + k.inflowEntry * 0.5, 1e-6) << k.mode;
    EXPECT_NEAR(net.flow[1], 0.2 + 2.6 + k.inflowEntry * 0.5, 1e-6) << k.mode;
  }
}

TEST_F(RoutingDescription, ReleaseTracesEveryChannel) {
  RoutingNetwork net(10, 2, 1, 0.0f, std::vector<float>(10, 0.1f));
  routingclass& r = Make(net, 1.0, 1.0, 1, 1, 1, 1, 5);
  AddChannel(r, 1, 3, ChannelValues{});
  const int32_t members[] = {1, 6};
  AddChannel(r, 2, 4, ChannelValues{}, members);
  AddChannel(r, 3, 2, ChannelValues{});
  r.CheckAreas();
  net.Link(r);
  EXPECT_NE(net.delay[3], nullptr);
  EXPECT_NE(net.delay[6], nullptr);
  EXPECT_NE(net.delay[12], nullptr);
  out.str("");
  r.ClearMemory();
  EXPECT_EQ(out.str(),
            " free memory TG 5\n, OL 1 (Subb. 3), OL 2 (Subb. 4, 6),(only ZL's) \n --> ZLs... 2, "
            "Rest... ok\n");
  EXPECT_EQ(net.delay[3], nullptr);
}

}  // namespace
