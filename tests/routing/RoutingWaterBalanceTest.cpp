#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "RoutingListFixture.h"

namespace {

// Two descriptions on fake runoff: TG 5 <- OL 3, SUMTRIB 4 & 6, a constant
// inflow and an internal abstraction feeding inflow 2; then TG 2 <- OL 5
// (the first outlet), OL 1 and inflow 2, with an external abstraction out
// of a reservoir. Each sub-interval slot of a sub-channel is a linear
// storage behind its delay; main channels 50 m deep never flood, shallow
// ones flood as the runoff rises and fall back below bankfull as it falls.
struct BalanceCase {
  const char* name;
  const char* reach;  // slope and length of every channel
  float runoff;       // scale of the runoff
  bool delays;        // whether the delays change with the discharge
  const char* depth = "50";  // of every main channel, m
  bool floods = false;       // whether flood shares change with the discharge
};

class RoutingWaterBalance : public RoutingListFixture,
                            public ::testing::WithParamInterface<BalanceCase> {
 protected:
  static std::string Reach(int area) {
    return std::string(" kh=2 kv=3 bm=10 bf=10 hm=") + GetParam().depth + " Mm=30 Mf=30 " +
           GetParam().reach +
           " A=" + std::to_string(area) + "\n";
  }
  int32_t BuildNetwork() {
    const std::string list =
        "TG 5 A=40 F=1\nOL 3" + Reach(10) + "SUMTRIB 4 & 6 (" + Reach(20) +
        "ZL 1 = constant 0.5" + Reach(10) + "AL 2 = intern 0.2 0.5 100 mm)\n" +
        "TG 2 A=60 F=1\nOL 5" + Reach(40) + "OL 1" + Reach(10) + "ZL 2 = intern" + Reach(10) +
        "AL 1 = extern al1.txt 0 0.1 1 m3/s)\nSP 1 file = r.txt V0 = 500000 C0 = 0\n";
    return Build(list, "none.obs\n0\n0\n", "1\n1440\n0.1 1000 10 2\n", "0", "qg.stat 0",
                 "[abstraction_rule_reservoir_1]\n2\n0 0\n360000 1\n");
  }
  // m3 in the channels' delays and storages and the reservoir. Each
  // sub-interval slot of a channel is a linear storage of factor a, the
  // main channel's and the flood plains' factors weighted by the flood
  // share of the storage: it holds a / (1 - a) times its outflow; a slot,
  // pending in the delay or stored, carries 1/S of the step.
  double Stored() {
    double v = 0;
    for (int32_t k = 1; k <= model->Descriptions(); ++k) {
      routingclass& d = model->Description(k);
      const int32_t S = d.SubIntervals();
      for (int32_t i = 1; i <= d.Channels(); ++i) {
        const wqtab& t = d.Table(i);
        const double ah = d.Channel(i).kh, av = d.Channel(i).kv;
        const float* line = d.DelayLine(d.SourceIndex(i));
        const int32_t L = S + t.largestDelta;
        double mm = 0;
        for (int32_t p = 1; p <= t.SubChannels(); ++p) {
          const int32_t end = t.endPosition[static_cast<size_t>(p)];
          EXPECT_GE(end, (p - 1) * L + S);
          EXPECT_LE(end, p * L);
          for (int32_t j = (p - 1) * L + S + 1; j <= end; ++j) {
            EXPECT_GE(line[j], 0.0f);
            mm += static_cast<double>(line[j]);
          }
          const double f = t.qvzuq[static_cast<size_t>(p)];
          EXPECT_GE(f, 0.0);
          EXPECT_LE(f, 1.0);
          const double a = (1 - f) * ah + f * av;
          for (int32_t s = 1; s <= S; ++s) {
            const float q = t.QausRow(p)[s];
            EXPECT_GE(q, 0.0f);
            mm += a / (1 - a) * static_cast<double>(q);
          }
        }
        v += mm / d.SubIntervals() * channelKm2[static_cast<size_t>(k - 1)][static_cast<size_t>(i - 1)] * 1000;
      }
      for (int32_t j = 1; j <= d.Reservoirs(); ++j) {
        EXPECT_GE(d.ReservoirElement(j).Volume(), 0.0);
        v += d.ReservoirElement(j).Volume();
      }
    }
    return v;
  }
  // the km2 each channel's millimetres are over
  const std::vector<std::vector<double>> channelKm2 = {{10, 20, 10}, {40, 10, 10}};
  std::vector<float> shares;  // the flood share of every sub-channel after the last step
};

TEST_P(RoutingWaterBalance, RunoffAndInflowLessAbstractionAndOutletIsTheChangeOfStorage) {
  ASSERT_EQ(BuildNetwork(), 0) << out.str();
  int32_t largestDelta = 0;
  bool bankfull = false;  // a row of some channel floods
  for (int32_t k = 1; k <= 2; ++k) {
    routingclass& d = model->Description(k);
    for (int32_t i = 1; i <= d.Channels(); ++i) {
      const wqtab& t = d.Table(i);
      if (!GetParam().delays) {
        ASSERT_EQ(t.SubChannels(), 1) << k << "/" << i;
      }
      largestDelta = std::max(largestDelta, t.largestDelta);
      for (int32_t r = 1; r <= t.rows; ++r) {
        if (!GetParam().delays) {
          ASSERT_EQ(t.delta[static_cast<size_t>(r)], 0) << k << "/" << i << "/" << r;
        }
        if (!GetParam().floods) {
          ASSERT_EQ(t.floodshare[static_cast<size_t>(r)], 0.0f) << k << "/" << i << "/" << r;
        }
        bankfull = bankfull || t.floodshare[static_cast<size_t>(r)] > 0;
      }
      ASSERT_EQ(t.floodshare[1], 0.0f) << k << "/" << i;
    }
  }
  if (GetParam().delays) {
    ASSERT_GT(largestDelta, 1);
  }
  ASSERT_EQ(bankfull, GetParam().floods);
  std::set<std::pair<int32_t, int32_t>> ends;  // sub-channel and its end
  int32_t rises = 0, falls = 0;                // of a sub-channel across bankfull
  ASSERT_EQ(WarmUp(), 0) << out.str();
  double before = Stored();
  double totalIn = 0, totalOut = 0, totalInternal = 0;
  const double firstStorage = before;
  for (int64_t step = 1; step <= 120; ++step) {
    double in = 0.5 * 86400;  // the constant inflow
    for (int32_t i = 1; i <= 6; ++i) {
      runoffRow[static_cast<size_t>(i)] =
          GetParam().runoff *
          static_cast<float>(0.5 + 3.0 * std::fabs(std::sin(0.3 * static_cast<double>(step * i))));
      in += static_cast<double>(runoffRow[static_cast<size_t>(i)]) * 10 * 1000;
    }
    const StepDate date = StepDate{24, (step - 1) % 28 + 1, (step - 1) / 28 + 1, 1995};
    model->TimeStep(date.hour, date.day, date.month, date.year);
    const double outlet = static_cast<double>(model->Flow()[2]) * 60 * 1000;
    const double abstracted = model->Description(2).GetAbstractionSum() * 60 * 1000;
    totalInternal += model->Description(1).GetAbstractionSum() * 40 * 1000;
    const std::vector<float> sharesBefore = shares;
    const double after = Stored();
    shares.clear();
    for (int32_t k = 1; k <= 2; ++k)
      for (int32_t i = 1; i <= model->Description(k).Channels(); ++i)
        for (int32_t p = 1; p <= model->Description(k).Table(i).SubChannels(); ++p) {
          const wqtab& t = model->Description(k).Table(i);
          ends.insert({1000 * (10 * k + i) + p, t.endPosition[static_cast<size_t>(p)]});
          shares.push_back(t.qvzuq[static_cast<size_t>(p)]);
        }
    for (size_t n = 0; n < sharesBefore.size(); ++n) {
      rises += sharesBefore[n] == 0 && shares[n] > 0;
      falls += sharesBefore[n] > 0 && shares[n] == 0;
    }
    EXPECT_NEAR(in - outlet - abstracted, after - before, 1e-6 * in) << step;
    totalIn += in;
    totalOut += outlet + abstracted;
    before = after;
  }
  EXPECT_NEAR(totalIn - totalOut, before - firstStorage, 1e-6 * totalIn);
  // every element moved water
  EXPECT_GT(totalInternal, 0.01 * totalIn);
  EXPECT_GT(totalOut, 0.5 * totalIn);
  EXPECT_GT(model->Description(2).GetAbstractionSum(), 0.0);
  // each sub-channel keeps one delay, or some follow the discharge
  size_t subChannels = 0;
  for (int32_t k = 1; k <= 2; ++k)
    for (int32_t i = 1; i <= model->Description(k).Channels(); ++i)
      subChannels += static_cast<size_t>(model->Description(k).Table(i).SubChannels());
  if (GetParam().delays) {
    EXPECT_GT(ends.size(), subChannels + 5);
  } else {
    EXPECT_EQ(ends.size(), subChannels);
  }
  // the discharge crosses bankfull both ways, or stays in the main channels
  if (GetParam().floods) {
    EXPECT_GT(rises, 5);
    EXPECT_GT(falls, 5);
  } else {
    EXPECT_EQ(rises + falls, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Routing, RoutingWaterBalance,
    ::testing::Values(
        // every travel time shorter than a sub-interval
        BalanceCase{"WithoutDelay", "I=0.01 L=300", 1, false},
        // long flat reaches on a runoff that rises and falls through the
        // slow rows
        BalanceCase{"DelaysFollowingTheDischarge", "I=0.0002 L=30000", 0.03f, true},
        // main channels 4 cm deep: bankfull near 14 l/s/km2 on 10 km2, which
        // the runoff of 6 to 40 l/s/km2 crosses both ways
        BalanceCase{"DischargeCrossingBankfull", "I=0.01 L=300", 1, false, "0.04", true}),
    [](const ::testing::TestParamInfo<BalanceCase>& c) { return std::string(c.param.name); });

}  // namespace
