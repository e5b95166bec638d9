#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "RoutingListFixture.h"

namespace {

// Two descriptions on fake runoff: TG 5 <- OL 3, SUMTRIB 4 & 6, a constant
// inflow and an internal abstraction feeding inflow 2; then TG 2 <- OL 5
// (the first outlet), OL 1 and inflow 2, with an external abstraction out
// of a reservoir. No channel floods (main channels 50 m deep) and every
// travel time is shorter than a sub-interval, so delays and flood shares
// stay constant and each channel is a linear storage per sub-interval.
class RoutingWaterBalance : public RoutingListFixture {
 protected:
  static std::string Reach(int area) {
    return " kh=2 kv=3 bm=10 bf=10 hm=50 Mm=30 Mf=30 I=0.01 L=300 A=" + std::to_string(area) +
           "\n";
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
  // m3 in the channels' storages and the reservoir. Each sub-interval slot
  // of a channel is a linear storage of factor a: it holds a / (1 - a)
  // times its outflow, and a slot carries 1/S of the step.
  double Stored() {
    double v = 0;
    for (int32_t k = 1; k <= model->Descriptions(); ++k) {
      routingclass& d = model->Description(k);
      for (int32_t i = 1; i <= d.Channels(); ++i) {
        const wqtab& t = d.Table(i);
        const double a = d.Channel(i).kh;
        double mm = 0;
        for (int32_t p = 1; p <= t.SubChannels(); ++p)
          for (int32_t s = 1; s <= d.SubIntervals(); ++s) {
            const float q = t.QausRow(p)[s];
            EXPECT_GE(q, 0.0f);
            mm += a / (1 - a) * static_cast<double>(q);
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
};

TEST_F(RoutingWaterBalance, RunoffAndInflowLessAbstractionAndOutletIsTheChangeOfStorage) {
  ASSERT_EQ(BuildNetwork(), 0) << out.str();
  for (int32_t k = 1; k <= 2; ++k) {
    routingclass& d = model->Description(k);
    for (int32_t i = 1; i <= d.Channels(); ++i) {
      const wqtab& t = d.Table(i);
      ASSERT_EQ(t.SubChannels(), 1) << k << "/" << i;
      for (int32_t r = 1; r <= t.rows; ++r) {
        ASSERT_EQ(t.delta[static_cast<size_t>(r)], 0) << k << "/" << i << "/" << r;
        ASSERT_EQ(t.floodshare[static_cast<size_t>(r)], 0.0f) << k << "/" << i << "/" << r;
      }
    }
  }
  ASSERT_EQ(WarmUp(), 0) << out.str();
  double before = Stored();
  double totalIn = 0, totalOut = 0, totalInternal = 0;
  const double firstStorage = before;
  for (int64_t step = 1; step <= 120; ++step) {
    double in = 0.5 * 86400;  // the constant inflow
    for (int32_t i = 1; i <= 6; ++i) {
      runoffRow[static_cast<size_t>(i)] =
          static_cast<float>(0.5 + 3.0 * std::fabs(std::sin(0.3 * static_cast<double>(step * i))));
      in += static_cast<double>(runoffRow[static_cast<size_t>(i)]) * 10 * 1000;
    }
    const StepDate date = StepDate{24, (step - 1) % 28 + 1, (step - 1) / 28 + 1, 1995};
    model->TimeStep(date.hour, date.day, date.month, date.year);
    const double outlet = static_cast<double>(model->Flow()[2]) * 60 * 1000;
    const double abstracted = model->Description(2).GetAbstractionSum() * 60 * 1000;
    totalInternal += model->Description(1).GetAbstractionSum() * 40 * 1000;
    const double after = Stored();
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
}

}  // namespace
