/*
 * Checks the table of discharges, depths and velocities that routingclass keeps for a channel, and
 * the text file written from it. The fixture builds one description over ten subbasins, AddChannel
 * gives it channels, and the tests read the results back through Table, Channel and the wq_table
 * files. One test goes without the description and calls the channeltable functions on a table it
 * sizes itself. Table rows count from 1. The files are read after CheckAreas and WriteWQTables
 * have run in that order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "CodeOf.h"
#include "RoutingNetwork.h"
#include "TempDirTest.h"
#include "routing/ChannelTable.h"
#include "routing/routingclass.h"

namespace {

// Lines of a table file.
std::vector<std::string> Lines(const std::string& text) {
  // getline drops the line ends, and a final newline adds no empty entry, so the size of the
  // result is the number of lines written.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One description with TG 1 in a subbasin set of ten, one channel per test.
class ChannelTable : public TempDirTest {
 protected:
  routingclass& Description(int32_t nOL, int32_t nSUMTRIB = 0, int32_t nAmpersand = 0,
                            int32_t nZL = 0, int32_t S = 2) {
    // The 100 km2 are shared out at 0.1 per subbasin, which gives the 10 km2 passed to Args as the
    // area of TG 1.
    net = std::make_unique<RoutingNetwork>(10, 2, S, 100.0f, std::vector<float>(10, 0.1f));
    // Starts at -1 so that the check below passes only if the constructor itself sets the code to
    // 0.
    int32_t error = -1;
    d = std::make_unique<routingclass>(error, out,
                                       net->Args(1, 10.0, 1.0, nOL, nSUMTRIB, nAmpersand, nZL));
    EXPECT_EQ(error, 0) << out.str();
    return *d;
  }
  // Members are destroyed in reverse order: d goes first, while the network and the stream it was
  // given still exist.
  std::ostringstream out;
  std::unique_ptr<RoutingNetwork> net;
  std::unique_ptr<routingclass> d;
};

TEST_F(ChannelTable, RowsAreLogarithmicAndALookUpTakesTheLowerNeighbour) {
  routingclass& r = Description(1);
  AddChannel(r, 1, 2, ChannelValues{});  // 10 km2
  const wqtab& t = r.Table(1);
  ASSERT_EQ(t.rows, 4);
  // Entry 0 is a filler, because the table's rows start at 1.
  const float q[] = {0, 1, 10, 100, 1000};
  for (int32_t k = 1; k <= 4; ++k) EXPECT_NEAR(t.q[k], q[k], q[k] * 1e-5f) << k;
  // dt 60: 1 l/s/km2 is 0.0036 mm per step, and over 10 km2 0.01 m3/s
  EXPECT_NEAR(t.q_mm[1], 0.0036f, 1e-8f);
  EXPECT_NEAR(t.Q[1], 0.01f, 1e-8f);
  struct Case {
    float s;  // l/s/km2
    int32_t row;
  };
  // 50 lies between row 2 (10) and row 3 (100) and takes the lower one. 5000 is past the last row
  // and stays at row 4, and 0 is under the first and gets row 1.
  for (const Case k : {Case{50, 2}, Case{500, 3}, Case{5000, 4}, Case{0, 1}}) {
    // 60 / 16666.668 is 0.0036, so 50 l/s/km2 is looked up as 0.18 mm per step. The next check
    // turns the same amount back into l/s/km2 and must find the same row.
    EXPECT_EQ(r.FindWQRow(1, k.s * 60 / 16666.668f), k.row) << k.s;
    EXPECT_EQ(channeltable::RowOf(channeltable::SpecificDischarge(k.s * 0.0036f, 60), 1,
                                  r.Channel(1).spacing, 4),
              k.row)
        << k.s;
  }
}

TEST_F(ChannelTable, HydraulicsOfAChannelThatNeverOverflowsAndItsFile) {
  routingclass& r = Description(1);
  ChannelValues c;  // 10 km2, 10 m wide and 5 m deep, Manning 30, slope 0.001
  c.length = 2000;
  AddChannel(r, 1, 2, c);
  const wqtab& t = r.Table(1);
  // The largest discharge, 1000 l/s/km2 over 10 km2 or 10 m3/s, stands only 1.12 m deep in the 5 m
  // channel. The flood plain columns therefore stay exactly 0 and the overall velocity is that of
  // the main channel.
  for (int32_t k = 1; k <= t.rows; ++k) {
    EXPECT_EQ(t.floodshare[k], 0) << k;
    EXPECT_EQ(t.vf[k], 0) << k;
    EXPECT_EQ(t.df[k], 0) << k;
    EXPECT_EQ(t.v[k], t.vm[k]) << k;
  }
  r.CheckAreas();
  r.WriteWQTables();
  const std::vector<std::string> lines = Lines(ReadFile("wq_table.002"));
  ASSERT_EQ(lines.size(), 3u + 16u + 4u + 4u);
  EXPECT_EQ(lines[0],
            "waterlevel-discharge-table for the channel of subbasin 2 to the outlet of "
            "subbasin 1");
  EXPECT_EQ(lines[5], "width of the mean channel [m]     :   10.00");
  EXPECT_EQ(lines[10], "slope angle            [1/1]      :  0.0010");
  EXPECT_EQ(lines[15], "intervals for w-q-table[-]        :       4");
  // row K+1: Q 10.00, dm 1.12, df 0, v = vm 0.89, vf 0, t 0.62
  const std::string& top = lines.back();
  // The last line is row 4. Its travel time follows from the length: 2000 m / 0.89 m/s is about
  // 2247 s, or 0.62 h.
  EXPECT_EQ(top.substr(0, 3), "  4");
  EXPECT_NE(top.find("  10.00   1.12  0.00  0.89   0.89   0.00   0.62"), std::string::npos)
      << top;
}

TEST_F(ChannelTable, AOneMetreChannelHasOneSubChannelWithoutDelayAndKhOfAHundredthOfAStep) {
  routingclass& r = Description(1);
  ChannelValues c;  // length 0: 1 m; kh and kv 0.01
  // A negative constant is not kept: the file below shows 0.01 h for it, the same as for kv.
  c.kh = -3;
  AddChannel(r, 1, 2, c);
  const wqtab& t = r.Table(1);
  EXPECT_EQ(t.P, 1);
  for (int32_t k = 1; k <= t.rows; ++k) EXPECT_EQ(t.delta[k], 0) << k;
  EXPECT_EQ(t.storageElements, 2);
  EXPECT_EQ(r.MaxStorageElements(0), 2);
  EXPECT_EQ(r.MaxStorageElements(7), 7);
  // the factor of a hundredth of a step passes the inflow on within it
  EXPECT_LT(r.Channel(1).kh, 1e-40f);
  EXPECT_LT(r.Channel(1).kv, 1e-40f);
  r.CheckAreas();
  r.WriteWQTables();
  const std::vector<std::string> lines = Lines(ReadFile("wq_table.002"));
  EXPECT_EQ(lines[3], "storage constant mean channel [h] :    0.01");
  EXPECT_EQ(lines[4], "storage constant flood plain [h]  :    0.01");
  EXPECT_EQ(lines[16], "sub-intervals (time)   [-]        :       2  ");
  EXPECT_EQ(lines[17], "number of sub-channels            :       1");
  EXPECT_EQ(lines[18], "total number of storage elements  :       4  ");
}

TEST_F(ChannelTable, FileNamesAndFirstLinesOfEveryKindOfChannel) {
  // OL 2, SUMTRIB 3 & 4, SUMTRIB 5 & 6 & 7, SUMTRIB 8 without "&", ZL 2
  routingclass& r = Description(1, 3, 3, 1);
  const ChannelValues c;
  AddChannel(r, 1, 2, c);
  // The first number counts the further subbasins that follow it, so {1, 4} adds subbasin 4 to 3.
  // The three counts 1, 2 and 0 add up to the 3 ampersands given to Description.
  const int32_t one[] = {1, 4};
  AddChannel(r, 2, 3, c, one);
  const int32_t two[] = {2, 6, 7};
  AddChannel(r, 3, 5, c, two);
  const int32_t none[] = {0};
  AddChannel(r, 4, 8, c, none);
  AddChannel(r, 5, 2, c);
  r.CheckAreas();
  r.WriteWQTables();
  const std::string head = "waterlevel-discharge-table for the channel of ";
  EXPECT_EQ(Lines(ReadFile("wq_table.002"))[0], head + "subbasin 2 to the outlet of subbasin 1");
  EXPECT_EQ(Lines(ReadFile("wq_table.003"))[0],
            head + "subbasins 3 and 4 to the outlet of subbasin 1");
  EXPECT_EQ(Lines(ReadFile("wq_table.005"))[0],
            head + "subbasins 5, 6 and 7 to the outlet of subbasin 1");
  EXPECT_EQ(Lines(ReadFile("wq_table.008"))[0], head + "subbasin 8 to the outlet of subbasin 1");
  // ten subbasins: inflow 2 is flow index 12
  EXPECT_EQ(Lines(ReadFile("wq_tabZL.012"))[0], head + "inflow 2 to the outlet of subbasin 1");
  EXPECT_EQ(r.SourceIndex(5), 12);
}

TEST_F(ChannelTable, OverbankFlowNeverCarriesLessThanNothing) {
  struct Case {
    float bm, hm, bf, Mm, Mf, slope, length, area, qmin;
  };
  for (const Case k : {Case{0.5f, 0.1f, 50, 30, 3, 0.001f, 20000, 100, 0.1f},
                       Case{0.5f, 0.3f, 200, 30, 3, 0.001f, 20000, 100, 0.1f},
                       Case{1, 0.1f, 50, 30, 1, 0.001f, 20000, 100, 0.1f},
                       Case{2, 1, 1000, 30, 10, 0.001f, 20000, 100, 0.1f},
                       // every value defaulted: the exchange would exceed the main channel's flow
                       Case{0, 0, 0, 0, 0, 0, 0, 0, 1}}) {
    // The flood plain width bf comes before the depth hm here, while Case lists hm first.
    const ChannelParameters c = channeltable::WithDefaults(
        1, 1, k.bm, k.bf, k.hm, k.Mm, k.Mf, k.slope, k.length, k.area, k.qmin, 1000, 8);
    wqtab t;
    t.rows = channeltable::RowCount(c.intervals);
    // ComputeRows is called without a description, so the test has to size the columns: one entry
    // more than there are rows, since entry 0 is unused.
    for (auto* v : {&t.q, &t.q_mm, &t.Q, &t.v, &t.vm, &t.vf, &t.t, &t.Rm, &t.Rf, &t.dm, &t.df,
                    &t.floodshare})
      v->assign(static_cast<size_t>(t.rows + 1), 0.0f);
    channeltable::ComputeRows(c, 60, t);
    for (int32_t row = 1; row <= t.rows; ++row) {
      // A share under 0 or over 1 would mean a negative flow in the flood plain or in the main
      // channel.
      EXPECT_GE(t.floodshare[row], 0) << k.bm << " row " << row;
      EXPECT_LE(t.floodshare[row], 1) << k.bm << " row " << row;
    }
  }
}

TEST_F(ChannelTable, AnUnusableTableIsRefusedNamingTGAndChannel) {
  struct Case {
    const char* what;
    float length, qmin, qmax;
  };
  for (const Case k : {Case{"travel time not finite", 1000, 0, 1000},
                       Case{"a velocity of 0", -1, -1, -1},
                       Case{"too many sub-channels", 1e12f, 1, 1000},
                       Case{"delay line too long", 1e11f, 1, 1.001f}}) {
    routingclass& r = Description(1);
    ChannelValues c;
    c.length = k.length;
    c.qmin = k.qmin;
    c.qmax = k.qmax;
    // A negative length only marks this case: the whole set is replaced by zeros, with 1, 1000 and
    // 3 left at the end.
    if (k.length < 0) c = ChannelValues{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1000, 3};
    out.str("");
    EXPECT_EQ(CodeOf([&] { AddChannel(r, 1, 7, c); }), 41) << k.what;
    EXPECT_NE(out.str().find("TG 1"), std::string::npos) << k.what << out.str();
    EXPECT_NE(out.str().find("subbasin 7 is unusable"), std::string::npos) << k.what;
  }
}

// A table file that cannot be created is named with the system's reason;
// the other tables are written all the same.
TEST_F(ChannelTable, ATableThatCannotBeCreatedNamesTheSystemsReason) {
  routingclass& r = Description(2);
  const ChannelValues c;
  AddChannel(r, 1, 2, c);
  AddChannel(r, 2, 3, c);
  r.CheckAreas();
  // A directory under the file's name makes opening it for writing fail, whatever rights the user
  // has.
  std::filesystem::create_directory("wq_table.002");
  out.str("");
  r.WriteWQTables();
  // Comparing the whole text also shows that the second table, which succeeds, reports nothing.
  EXPECT_EQ(out.str(),
            "\nerror opening file wq_table.002: Is a directory (check user rights or disk space)\n");
  EXPECT_TRUE(std::filesystem::is_directory("wq_table.002"));
  EXPECT_EQ(Lines(ReadFile("wq_table.003"))[0],
            "waterlevel-discharge-table for the channel of subbasin 3 to the outlet of subbasin 1");
}

}  // namespace
