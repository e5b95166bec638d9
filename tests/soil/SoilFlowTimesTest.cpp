/*
 * Checks how building the soil model turns flow times in seconds into whole steps per cell and
 * into a queue of shares per subbasin. Each test sets its grids, calls Build, then reads the
 * cells, the queue, the messages or modell.log. The grids must be in place before Build, which
 * returns 0 on success.
 */
#include <cmath>
#include <string>
#include <vector>

#include "SoilCatchment.h"

namespace {

class SoilFlowTimes : public SoilCatchment {};

TEST_F(SoilFlowTimes, SecondsBecomeBinsOfWholeSteps) {
  // dt 60 min: 0 s and 1 s and 3600 s arrive in the step, 3601 s one later.
  Shape(1, 4, {1, 1, 1, 1});
  Grid("flow_times", {0, 1, 3600, 3601});
  ASSERT_EQ(Build(), 0) << Messages();
  std::vector<int32_t> bins;
  for (const SoilCell& c : soil->Cells()) bins.push_back(c.bin);
  EXPECT_EQ(bins, (std::vector<int32_t>{1, 1, 1, 2}));
  EXPECT_EQ(Values("flow_times"), (std::vector<float>{1, 1, 1, 2}));  // converted in place
  EXPECT_EQ(soil->MaxFlowTime()[1], 2);
  const std::vector<ZoneRecord>& q = soil->FlowTimeQueue(1);
  // The queue is indexed by bin, so its size is the longest flow time plus one: bins 0 to 2 make
  // three records.
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0].n, 0);  // bin 0 never reaches the outlet and stays empty
  EXPECT_DOUBLE_EQ(q[1].rel, 0.75);
  EXPECT_DOUBLE_EQ(q[2].rel, 0.25);
  EXPECT_NE(Messages().find("looking for longest flow travel time\n.\n"), std::string::npos);
}

TEST_F(SoilFlowTimes, ReportLineSharesAndCumulatedWeights) {
  Shape(1, 3, {12, 12, 12});
  // With steps of 3600 s, 600 s falls in bin 1, 4000 s in bin 2 (3601 to 7200 s) and 7300 s in bin
  // 3.
  Grid("flow_times", {600, 4000, 7300});
  ASSERT_EQ(Build(), 0) << Messages();
  EXPECT_NE(ReadFile("modell.log")
                .find("Fliesszeitverteilung:\nTG\t  12\t(  3\tZonen):\t0.333\t0.333\t0.333\n"),
            std::string::npos)
      << ReadFile("modell.log");
  const std::vector<ZoneRecord>& q = soil->FlowTimeQueue(1);
  ASSERT_EQ(q.size(), 4u);
  for (int b = 1; b <= 3; ++b) {
    // Cell weights are summed from the far end: a bin counts its own cells and those of later
    // bins, so bins 1, 2 and 3 give 3, 2 and 1.
    EXPECT_DOUBLE_EQ(q[static_cast<size_t>(b)].n, 4 - b) << b;
    EXPECT_DOUBLE_EQ(q[static_cast<size_t>(b)].RelCellSum, 4 - b) << b;
    EXPECT_DOUBLE_EQ(q[static_cast<size_t>(b)].zonenwert, b) << b;
    EXPECT_DOUBLE_EQ(q[static_cast<size_t>(b)].sx, 0) << b;
  }
}

TEST_F(SoilFlowTimes, WeightsSetTheShares) {
  Shape(1, 2, {1, 1});
  // The weights add to 1.5, so the shares are 0.5 / 1.5 and 1 / 1.5 although each bin has one
  // cell.
  Grid("RelCellArea", {0.5f, 1});
  Grid("flow_times", {60, 5000});
  ASSERT_EQ(Build(), 0) << Messages();
  const std::vector<ZoneRecord>& q = soil->FlowTimeQueue(1);
  EXPECT_NEAR(q[1].rel, 1.0 / 3, 1e-7);
  EXPECT_NEAR(q[2].rel, 2.0 / 3, 1e-7);
  EXPECT_DOUBLE_EQ(q[1].n, 1.5);
}

TEST_F(SoilFlowTimes, WithoutAGridEverythingArrivesInTheStep) {
  ASSERT_EQ(Build(), 0) << Messages();
  EXPECT_NE(Messages().find("\nACHTUNG! Es wurde kein Fliesszeitengrid fuer den "
                            "Landoberflaechenabfluss\neinglesen."),
            std::string::npos);
  EXPECT_NE(ReadFile("modell.log")
                .find("Fliesszeitverteilung wird nicht berechnet (kein FZT-Grid eingelesen)\n"),
            std::string::npos);
  for (int32_t k = 1; k <= 2; ++k) {
    const std::vector<ZoneRecord>& q = soil->FlowTimeQueue(k);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[1].rel, 1);
    EXPECT_DOUBLE_EQ(q[1].n, soil->Subbasins().zones[k].n);
  }
}

TEST_F(SoilFlowTimes, FaultsOfTheGrid) {
  struct Case {
    std::vector<float> seconds;
    int32_t code;
    std::string message;
  };
  // X inside a subbasin is a fault, while the X of the last cell lies outside both subbasins. The
  // long time is about 360001000 s or 100000.3 steps, just over the limit.
  const Case cases[] = {
      {{100, -5, 100, 100, 100, X}, 6, "flow time -5 s in row 1, column 2 of flow_times.grd"},
      {{100, 100, 100, 100, X, X}, 6, "flow time -9999 s in row 2, column 2"},
      {{100, NAN, 100, 100, 100, X}, 6, "flow time nan s in row 1, column 2"},
      // a queue of more than 100000 steps is no flow time
      {{100, 100, 100, 3.6e8f + 1e3f, 100, X}, 6,
       "flow time 3.60001e+08 s in row 2, column 1 of flow_times.grd is longer than 100000 "
       "steps"},
      // subbasin 2 has no cell within one step of its outlet
      {{100, 100, 4000, 8000, 3700, X}, 61,
       "Error in flow-travel-time grid: the first time zone of subbasin 2 has no cells!\n"},
  };
  for (const Case& c : cases) {
    Shape(2, 3, {1, 1, 2, 2, 2, X});
    Grid("flow_times", c.seconds);
    EXPECT_EQ(Build(), c.code) << c.message;
    EXPECT_NE(Messages().find(c.message), std::string::npos) << Messages();
  }
  // The log is that of the last case: 4000, 8000 and 3700 s fall in bins 2, 3 and 2, which gives
  // the shares 0, 2 / 3 and 1 / 3.
  EXPECT_NE(ReadFile("modell.log").find("TG\t   2\t(  3\tZonen):\t0.000\t0.667\t0.333"),
            std::string::npos)
      << ReadFile("modell.log");
}

}  // namespace
