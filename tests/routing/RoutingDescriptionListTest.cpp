/*
 * Checks how the routing model reads its control text and list of descriptions, links them, warms
 * up and steps through days. A test usually hands Build a short list, sometimes with its own
 * observed block, head, unit or statistic line, then looks at the returned code, the text in out
 * and the model. Errors surface at three stages: as Build's code while reading, as WarmUp's code
 * for links between descriptions, and as a thrown ErrorCode from SetRunoffMatrix. A run that steps
 * sets the runoff matrix first, then warms up, then calls TimeStep day by day; ClearMemory
 * releases the model at the end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RoutingListFixture.h"

namespace {

using RoutingDescriptionList = RoutingListFixture;

TEST_F(RoutingDescriptionList, CountsAndNumbersTheElementsOfADescription) {
  // Subbasins 3, 4 and 6 make three tributaries, but SUMTRIB sends 4 and 6 through one channel, so
  // only two routing channels are counted. The inflow's channel is left out of that total.
  const std::string list = "TG 5 A=40 F=1\nOL 3" + Channel() + "SUMTRIB 4 & 6 (" + Channel() +
                           "ZL 1 = constant 0.5" + Channel() +
                           "AL 1 = extern al1.txt 0 0.1 1 m3/s)\n";
  ASSERT_EQ(Build(list), 0) << out.str();
  const std::string s = out.str();
  EXPECT_NE(s.find("number inbetween areas (routings)    : 1\n"
                   "number tributaries  total      (OL)  : 3\n"
                   " - flowing into another at the end   : 1\n"
                   " - flowing into another at the start : 2\n"
                   "so the total of routingchannels is   : 2\n"
                   "number of inflows              (ZL)  : 1\n"
                   "number of abstractions         (AL)  : 1\n"
                   "number reservoirs              (SP)  : 0\n"),
            std::string::npos)
      << s;
  ASSERT_EQ(model->Descriptions(), 1);
  // Descriptions and channels count from 1, and channels follow the order of the lines: OL,
  // SUMTRIB, then ZL as the third, although the printed channel total is 2.
  routingclass& d = model->Description(1);
  EXPECT_EQ(d.ChannelCode(1), 3);
  EXPECT_EQ(d.ChannelCode(2), 4);
  EXPECT_EQ(d.ChannelCode(3), 1);
  EXPECT_EQ(d.InflowMode(1), 1);
  EXPECT_EQ(d.Abstractions(), 1);
  const RoutingTopology* t = model->GetTopology();
  // The single tributary 3 and the second SUMTRIB name 6 both have to lead to TG 5.
  EXPECT_EQ(t->receiving[3], 5);
  EXPECT_EQ(t->receiving[6], 5);
  EXPECT_EQ(t->description[5], 1);
}

// Structural faults and unreadable values give 41, also for an inflow's constant; a wrong inflow
// number or keyword gives 42. The keyword is case sensitive, as "Constant" is refused.
TEST_F(RoutingDescriptionList, RefusesBadListsWithTheirCodes) {
  struct Case {
    const char* what;
    std::string list;
    int32_t code;
  } cases[] = {
      {"OL = TG", "TG 5 A=10 F=1\nOL 5" + Channel(), 41},
      {"Constant", "TG 5 A=20 F=1\nZL 1 = Constant 0.5" + Channel(), 42},
      {"ZL 3 of two", "TG 5 A=20 F=1\nZL 3 = constant 1" + Channel() + "ZL 1 = constant 1" + Channel(), 42},
      {"TG twice", "TG 5 A=20 F=1\nOL 3" + Channel() + "TG 5 A=20 F=1\nOL 4" + Channel(), 41},
      {"subbasin in two channels", "TG 5 A=20 F=1\nOL 3" + Channel() + "TG 6 A=20 F=1\nOL 3" + Channel(), 41},
      {"channel carries a later TG", "TG 5 A=20 F=1\nOL 6" + Channel() + "TG 6 A=20 F=1\nOL 3" + Channel(), 41},
      {"& names no subbasin", "TG 5 A=30 F=1\nSUMTRIB 4 & 9 (" + Channel(), 41},
      {"first line without TG", "OL 3" + Channel(), 41},
      {"VOL", "TG 5 A=20 F=1\nOL 3 VOL=1" + Channel(), 41},
      {"values run out", "TG 5 A=20 F=1\nOL 3 kh=1 kv=1\n", 41},
      {"inflow number 0", "TG 5 A=20 F=1\nZL 0 = constant 1" + Channel(), 42},
      {"TG value glued", "TG 5 A=20, F=1\nOL 3" + Channel(), 41},
      {"last channel value glued", "TG 5 A=20 F=1\nOL 3" + Channel().substr(0, Channel().size() - 1) + "x\n", 41},
      {"inflow constant glued", "TG 5 A=20 F=1\nZL 1 = constant 1,5" + Channel(), 41},
  };
  for (const Case& c : cases) EXPECT_EQ(Build(c.list), c.code) << c.what << "\n" << out.str();
  // The loop compares codes only and ends on another case, so the list is built once more for its
  // text: two ZL lines allow the numbers 1 and 2, hence 3 is refused.
  Build("TG 5 A=20 F=1\nZL 3 = constant 1" + Channel() + "ZL 1 = constant 1" + Channel());
  EXPECT_NE(out.str().find("there is/are only 2 inflow(s)"), std::string::npos);
}

// An output opened with "w" would wipe the table, statistic or output it
// shares its name with, so it is refused before it is created.
TEST_F(RoutingDescriptionList, RefusesAnOutputNamedLikeAFileTheRunNeeds) {
  // The title line "inflow" doubles as a marker: the tables are written once, before all the
  // cases, and a build that truncated one would lose it.
  for (const char* table : {"zl.txt", "zl2.txt"}) {
    std::ofstream zl(table);
    zl << "inflow\n1995 1 1 24 1.5\n1995 1 2 24 2\n";
  }
  const auto abstraction = [](const std::string& name) {
    return "AL 1 = extern " + name + " 0 0.1 1 m3/s)\n";
  };
  // The number is a parameter because reservoirs count on through the whole list: the one under TG
  // 6 is number 2, while that TG's inflow starts again at 1.
  const auto reservoir = [](int number, const std::string& name) {
    return "SP " + std::to_string(number) + " file = " + name + " V0 = 1000 C0 = 0\n";
  };
  const std::string inflow = "ZL 1 = extern zl.txt 1 5" + Channel();
  struct Case {
    const char* what;
    std::string list;
    const char* output;  // the refused name, not created
    const char* message;
  } cases[] = {
      {"abstraction output = observed table", "TG 5 A=20 F=1\nOL 3" + Channel() + abstraction("none.obs"),
       "none.obs", "error opening none.obs for abstraction 1: it is already the file of the observed discharge"},
      {"abstraction output = statistic", "TG 5 A=20 F=1\nOL 3" + Channel() + abstraction("qg.stat"),
       nullptr, "error opening qg.stat for abstraction 1: it is already the file of the routed-discharge statistic"},
      {"abstraction output = inflow table", "TG 5 A=20 F=1\n" + inflow + abstraction("zl.txt"),
       nullptr, "error opening zl.txt for abstraction 1: it is already the file of inflow 1"},
      {"reservoir = abstraction output", "TG 5 A=20 F=1\nOL 3" + Channel() + abstraction("o.txt") +
           reservoir(1, "o.txt"),
       nullptr, "error opening o.txt for reservoir 1: it is already the file of abstraction 1"},
      {"two reservoirs", "TG 5 A=20 F=1\nOL 3" + Channel() + reservoir(1, "r.txt") +
           "TG 6 A=20 F=1\nOL 4" + Channel() + reservoir(2, "r.txt"),
       nullptr, "error opening r.txt for reservoir 2: it is already the file of reservoir 1"},
      {"reservoir = observed table", "TG 5 A=20 F=1\nOL 3" + Channel() + reservoir(1, "none.obs"),
       "none.obs", "error opening none.obs for reservoir 1: it is already the file of the observed discharge"},
      {"later inflow table = earlier output", "TG 5 A=20 F=1\nOL 3" + Channel() + abstraction("zl2.txt") +
           "TG 6 A=20 F=1\nZL 1 = extern zl2.txt 1 5" + Channel(),
       nullptr, "error opening zl2.txt for abstraction 1: it is already the file of inflow 1"},
  };
  for (const Case& c : cases) {
    // Removed before each build, so that finding none.obs afterwards could only mean that this
    // build created it.
    std::remove("none.obs");
    EXPECT_EQ(Build(c.list), 37) << c.what << "\n" << out.str();
    EXPECT_NE(out.str().find(c.message), std::string::npos) << c.what << "\n" << out.str();
    // Null skips the check; only the two none.obs cases expect the name to be absent.
    if (c.output != nullptr) {
      EXPECT_FALSE(std::ifstream(c.output).good()) << c.what;
    }
  }
  // the outputs are opened only after the whole list: no input is wiped,
  // not even a later description's
  for (const char* table : {"zl.txt", "zl2.txt"}) {
    std::ifstream kept(table);
    std::string first;
    std::getline(kept, first);
    EXPECT_EQ(first, "inflow") << table;
  }
  // distinct names pass
  EXPECT_EQ(Build("TG 5 A=20 F=1\n" + inflow + abstraction("a.txt")), 0)
      << out.str();
}

TEST_F(RoutingDescriptionList, RefusesAnUnfitHeadOrColumnDescriptorWith17) {
  const std::string list = "TG 5 A=20 F=1\nOL 3" + Channel();
  struct Case {
    const char* what;
    // The values stand in the order qmin, qmax, K, S, as the labels of the cases show.
    const char* head;
    // The block holds the table's name, the number of column descriptors, one line of subbasin
    // code and column for each, and last the offset steps.
    const char* observed;
  } cases[] = {
      {"S 0", "0.1 1000 10 0", "none.obs\n0\n0\n"},
      {"K not whole", "0.1 1000 1.5 1", "none.obs\n0\n0\n"},
      {"K 0", "0.1 1000 0 1", "none.obs\n0\n0\n"},
      {"S above a minute of a day", "0.1 1000 10 1441", "none.obs\n0\n0\n"},
      {"S of millions", "0.1 1000 10 23333333", "none.obs\n0\n0\n"},
      {"K above 100000", "0.1 1000 100001 1", "none.obs\n0\n0\n"},
      {"qmin 0", "0 1000 10 1", "none.obs\n0\n0\n"},
      {"qmax = qmin", "5 5 10 1", "none.obs\n0\n0\n"},
      {"qmax not finite", "0.1 inf 10 1", "none.obs\n0\n0\n"},
      {"qmin not a number", "nan 1000 10 1", "none.obs\n0\n0\n"},
      {"code above the largest", "0.1 1000 10 1", "none.obs\n1\n7 1\n0\n"},
      {"negative code", "0.1 1000 10 1", "none.obs\n1\n-1 1\n0\n"},
      {"negative column", "0.1 1000 10 1", "none.obs\n1\n5 -1\n0\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Build(list, c.observed, std::string("1\n1440\n") + c.head + " the head\n"), 17)
        << c.what << "\n" << out.str();
    // "none.obs" and its line break fill positions 0 to 8, so position 9 is the descriptor count.
    // A 0 there marks the cases with a bad head, which must also print the message on the head;
    // the others have a valid head and a bad descriptor. A table name of another length would
    // break this test.
    if (c.observed[9] == '0') {
      EXPECT_NE(out.str().find("values for min/max specific discharge"), std::string::npos)
          << c.what;
    }
  }
  // a descriptor's rest is a comment
  EXPECT_EQ(Build(list, "none.obs\n1\n5 1 gauge 5 7\n0\n"), 0) << out.str();
}

TEST_F(RoutingDescriptionList, SwitchedOffReadsItsTwoLinesAndWritesNothing) {
  // The list text is not a valid list, so a result of 0 shows that a switched-off model stops
  // reading after the switch and the interval.
  EXPECT_EQ(Build("no list at all\n", "", "0\n1440\n"), 0) << out.str();
  EXPECT_EQ(out.str().find("file abfluss"), std::string::npos) << out.str();
  EXPECT_FALSE(std::ifstream("qg.stat").good());
  // Stepping and releasing must work without a runoff matrix or warm-up, and must not create the
  // statistic either.
  model->TimeStep(24, 1, 1, 1995);
  model->ClearMemory();
  EXPECT_FALSE(std::ifstream("qg.stat").good());
}

TEST_F(RoutingDescriptionList, TheStatisticTitleFollowsTheDischargeUnit) {
  const struct {
    const char* unit;
    const char* title;
  } cases[] = {{"1", "routed discharge [ m3 per sec ] "},
               {"0", "routed discharge [mm per subbasin] "},
               {"7", "routed discharge (unknown measure)"}};
  for (const auto& c : cases) {
    ASSERT_EQ(Build("TG 5 A=20 F=1\nOL 3" + Channel(), "none.obs\n0\n0\n",
                    "1\n1440\n0.1 1000 10 1\n", c.unit, "qg.stat 2001"),
              0)
        << out.str();
    // The model is released and destroyed before the read, so that no text still buffered in its
    // stream is missed.
    model->ClearMemory();
    model.reset();
    std::ifstream stat("qg.stat");
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(c.title), std::string::npos) << c.unit << "\n" << text;
  }
}

TEST_F(RoutingDescriptionList, TheFitSumsLeaveOutTheOffsetSteps) {
  {
    // The inner block closes the stream, so the rows are on disk before Build reads them.
    std::ofstream obs("obs.txt");
    obs << "observed\n";
    // Each discharge equals its day. The window reaches ten rows ahead, to day 18 at step 8, so 25
    // rows are enough.
    for (int d = 1; d <= 25; ++d) obs << "1995 1 " << d << " 24 " << d << "\n";
  }
  ASSERT_EQ(Build("TG 5 A=20 F=1\nOL 3" + Channel(), "obs.txt\n1\n5 1\n5\n"), 0) << out.str();
  ASSERT_EQ(WarmUp(), 0) << out.str();
  for (int64_t d = 1; d <= 8; ++d) model->TimeStep(24, d, 1, 1995);
  // Eight steps less the offset of 5 leave 3 pairs. Row 10 compares values of the same date, and 5
  // is the subbasin named in the descriptor.
  EXPECT_EQ(model->LinearSums()[10][5].pairs, 3);
}

TEST_F(RoutingDescriptionList, LinksInternalInflowsToInternalAbstractions) {
  const std::string al = "AL 1 = intern 0.2 0.5 100 mm)\n";
  const std::string zl = "ZL 1 = intern" + Channel();
  struct Case {
    const char* what;
    std::string list;
    int32_t code;
  } cases[] = {
      {"abstraction twice", "TG 5 A=20 F=1\nOL 3" + Channel() + al + "TG 6 A=20 F=1\nOL 4" +
                                Channel() + al + "TG 2 A=20 F=1\n" + zl,
       300},
      {"same TG", "TG 5 A=20 F=1\n" + zl + al, 301},
      {"inflow without abstraction", "TG 5 A=20 F=1\n" + zl, 302},
      {"abstraction without inflow", "TG 5 A=20 F=1\nOL 3" + Channel() + al, 303},
      {"connected", "TG 5 A=20 F=1\nOL 3" + Channel() + al + "TG 6 A=20 F=1\n" + zl, 0},
  };
  for (const Case& c : cases) {
    // Every list must build, even the badly linked ones: partners may stand in different
    // descriptions, and the pairing is only judged in the warm-up.
    ASSERT_EQ(Build(c.list), 0) << c.what << "\n" << out.str();
    EXPECT_EQ(WarmUp(), c.code) << c.what << "\n" << out.str();
  }
  // Relies on the connected case being the last one, since only a warm-up that passes the link
  // checks gets as far as routing.
  EXPECT_NE(out.str().find("routing the initialization discharges"), std::string::npos);
}

TEST_F(RoutingDescriptionList, NoLineAfterTheListIs38) {
  // The text ends right after the TG line, with nothing following to close the list.
  WriteControl("[routing_model]\n1\n1440\n0.1 1000 10 1\nqg.stat 0\nnone.obs\n0\n0\nTG 5 A=10 F=1\n");
  SubmodelArgs a = Args("routing_model");
  a.zones = subbasins.Set();
  // The constructor reports through this reference; starting at -1 keeps an untouched value from
  // passing as a result.
  int32_t error = -1;
  abflussmodellklasse m(error, out, a, 0, nullptr);
  EXPECT_EQ(error, 38);
}

TEST_F(RoutingDescriptionList, RoutesStepsAfterItsWarmUpAndReleases) {
  ASSERT_EQ(Build("TG 5 A=20 F=1\nOL 3" + Channel()), 0) << out.str();
  std::vector<float> row(8, 0.0f), spare(8, 0.0f);
  // Subbasins count from 1, so element 0 stays unused.
  for (int32_t i = 1; i <= 6; ++i) row[static_cast<size_t>(i)] = 1.0f;
  // The model reads the rows through these pointers in later steps, so the vectors have to outlive
  // the last TimeStep.
  std::vector<float*> runoff = {row.data(), spare.data()};
  model->SetRunoffMatrix(runoff.data(), 1440);
  model->InitRouting();
  EXPECT_NE(out.str().find("routing the initialization discharges (1 times)"), std::string::npos)
      << out.str();
  model->SetStatus(1);
  for (int64_t d = 1; d <= 5; ++d) model->TimeStep(24, d, 1, 1995);
  // a steady runoff of 1 mm from subbasins 3 and 5 arrives as 1 mm over both
  EXPECT_NEAR(model->Flow()[5], 1.0f, 1e-4f);
  // Subbasin 4 is not in the list, so its runoff passes unrouted and can be compared exactly,
  // unlike the routed value of 5.
  EXPECT_EQ(model->Flow()[4], 1.0f);
  model->ClearMemory();
}

TEST_F(RoutingDescriptionList, WindowRowTenHoldsTheRowDatedLikeTheStep) {
  {
    std::ofstream obs("obs.txt");
    obs << "observed\n";
    for (int d = 1; d <= 25; ++d) obs << "1995 1 " << d << " 24 " << d << "\n";
  }
  ASSERT_EQ(Build("TG 5 A=20 F=1\nOL 3" + Channel(), "obs.txt\n1\n5 1 gauge\n0\n"), 0)
      << out.str();
  ASSERT_TRUE(model->ObservedOpen()) << out.str();
  std::vector<float> row(8, 1.0f), spare(8, 0.0f);
  std::vector<float*> runoff = {row.data(), spare.data()};
  model->SetRunoffMatrix(runoff.data(), 1440);
  model->InitRouting();
  EXPECT_EQ(model->WindowRow(10)[1], 1.0f);
  // Row 0 lies ten days before the table begins and holds the first value; row 20 lies ten days
  // ahead, 1 + 10 = 11.
  EXPECT_EQ(model->WindowRow(0)[1], 1.0f);
  EXPECT_EQ(model->WindowRow(20)[1], 11.0f);
  // The first step has the date the warm-up left in row 10, so the window stays put and moves on
  // from the second step.
  for (int64_t d = 1; d <= 3; ++d) {
    model->TimeStep(24, d, 1, 1995);
    EXPECT_EQ(model->WindowRow(10)[1], static_cast<float>(d)) << d;
  }
  // With an offset of 0 all three steps count.
  EXPECT_EQ(model->LinearSums()[10][5].pairs, 3);
}

TEST_F(RoutingDescriptionList, ObservedTableWithoutTheStartDateGoesOnWithoutIt) {
  {
    // Both rows are from 1994 and the run starts in 1995. The missing date is only reported: the
    // build still returns 0 and the table is closed.
    std::ofstream obs("obs.txt");
    obs << "1994 1 1 24 1\n1994 1 2 24 2\n";
  }
  ASSERT_EQ(Build("TG 5 A=20 F=1\nOL 3" + Channel(), "obs.txt\n1\n5 1\n0\n"), 0)
      << out.str();
  EXPECT_FALSE(model->ObservedOpen());
  EXPECT_NE(out.str().find("not found in obs.txt"), std::string::npos) << out.str();
}

TEST_F(RoutingDescriptionList, ARoutingIntervalOtherThanTheSoilModelsIs63) {
  ASSERT_EQ(Build("TG 5 A=20 F=1\nOL 3" + Channel()), 0) << out.str();
  std::vector<float> row(8, 0.0f), spare(8, 0.0f);
  std::vector<float*> runoff = {row.data(), spare.data()};
  // Stays 0 if nothing is thrown, so a missing error shows up as a failed comparison with 63.
  int32_t code = 0;
  try {
    model->SetRunoffMatrix(runoff.data(), 60);
  } catch (const ErrorCode& e) {
    code = e.value;
  }
  EXPECT_EQ(code, 63);
}

}  // namespace
