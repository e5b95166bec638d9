#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CodeOf.h"
#include "SixSubbasinRouting.h"

namespace {

// Three descriptions on the six subbasins of 10 km2, in two sub-intervals
// of a day: TG 2 <- OL 1; TG 4 <- OL 2 (the first outlet), SUMTRIB 3 & 6;
// TG 5 <- OL 4 (the second outlet) with a reservoir.
class RoutingExchange : public SixSubbasinRouting {
 protected:
  static std::string Channel(int32_t area) {
    return " kh=1 kv=1 bm=10 bf=10 hm=5 Mm=30 Mf=30 I=0.001 L=27000 A=" + std::to_string(area) +
           "\n";
  }
  int32_t Build() {
    const std::string list = "TG 2 A=20 F=1\nOL 1" + Channel(10) +
                             "TG 4 A=50 F=1\nOL 2" + Channel(20) + "SUMTRIB 3 & 6 (" + Channel(20) +
                             "TG 5 A=60 F=1\nOL 4" + Channel(50) +
                             "SP 1 file = res_1.txt V0 = 20000 C0 = 0\n";
    return BuildFrom("[routing_model]\n1\n1440\n0.1 1000 10 2\nqg.stat 0\nnone.obs\n0\n0\n" +
                     list + "end of the list\n[output_interval]\n1\n1\n0\n0\n" +
                     "[abstraction_rule_reservoir_1]\n2\n0 0\n360000 1\n");
  }
  // The warm-up on 1 mm of every subbasin; the table, when given, is set
  // after it, then the stored state is read with flag. The code thrown.
  int32_t Start(riverflow_table* table = nullptr, int32_t flag = 0) {
    runoffRow.assign(8, 1.0f);
    spareRow.assign(8, 0.0f);
    runoff = {runoffRow.data(), spareRow.data()};
    return CodeOf([&] {
      model->SetRunoffMatrix(runoff.data(), 1440);
      model->InitRouting();
      model->SetRiverflowTable(table);
      model->ReadStorageFile(&name, flag);
    });
  }
  // A runoff that changes from day to day.
  void Step(int32_t d) {
    for (int32_t i = 1; i <= 6; ++i)
      runoffRow[static_cast<size_t>(i)] =
          static_cast<float>(1 + (d * 7 + i * 3) % 11) * 0.37f * (d % 3 == 0 ? 10.0f : 1.0f);
    model->TimeStep(24, d, 1, 1995);
  }
  std::vector<float> Flows() const { return {model->Flow() + 1, model->Flow() + 7}; }
  // The flows of every step of a run without table and record, to compare
  // with.
  std::vector<std::vector<float>> PlainFlows(int32_t steps) {
    std::vector<std::vector<float>> flows;
    EXPECT_EQ(Build(), 0) << out.str();
    EXPECT_EQ(Start(), 0) << out.str();
    for (int32_t d = 1; d <= steps; ++d) {
      Step(d);
      flows.push_back(Flows());
    }
    return flows;
  }
  // The section as the release writes it.
  std::string Section() { return ReleasedSection(name); }

  std::string name = "state.ste";
  std::vector<float> runoffRow, spareRow;
  std::vector<float*> runoff;
};

// Records that no channel carries keep what the other model wrote.
riverflow_table Untouched() {
  riverflow_table r;
  r.description = -1;
  r.flow_mm[0] = -5;
  return r;
}

// Description k, channel i and flow index x as the records must hold them.
struct Carried {
  int32_t k, i, x;
};
const Carried kCarried[] = {{1, 1, 1}, {2, 1, 2}, {2, 2, 6}, {2, 2, 3}, {3, 1, 4}};

// The channel's values for the flow the flow array holds at x.
void ExpectRecord(abflussmodellklasse& model, const std::vector<riverflow_table>& table,
                  const Carried& c, const std::string& when) {
  routingclass& d = model.Description(c.k);
  const riverflow_table& r = table[static_cast<size_t>(c.x)];
  const float q = model.Flow()[c.x];
  const float area = d.Channel(c.i).area;
  EXPECT_EQ(r.description, c.k) << when << " x=" << c.x;
  EXPECT_EQ(r.channel, c.i) << when << " x=" << c.x;
  EXPECT_EQ(r.flow_mm[0], static_cast<double>(q)) << when << " x=" << c.x;
  EXPECT_DOUBLE_EQ(r.flowm3s, static_cast<double>(q) * area * 16.6666667 / 1440)
      << when << " x=" << c.x;
  EXPECT_EQ(r.speed, static_cast<double>(d.Table(c.i).v[static_cast<size_t>(d.FindWQRow(c.i, q))]))
      << when << " x=" << c.x;
  EXPECT_EQ(r.area, static_cast<double>(area)) << when << " x=" << c.x;
  EXPECT_EQ(r.withdrawal_m3s, 0) << when << " x=" << c.x;
  EXPECT_EQ(r.withdrawal_mm, 0) << when << " x=" << c.x;
}

TEST_F(RoutingExchange, TheRiverflowTableFollowsTheCarriedFlowsEveryStep) {
  const std::vector<std::vector<float>> plain = PlainFlows(5);

  std::vector<riverflow_table> table(7, Untouched());
  table[3].withdrawal_m3s = 9;
  ASSERT_EQ(Build(), 0) << out.str();
  ASSERT_EQ(Start(table.data()), 0) << out.str();
  // filled from the flows the warm-up left, the withdrawals cleared
  for (const Carried& c : kCarried) ExpectRecord(*model, table, c, "set");
  for (const size_t x : {0u, 5u}) EXPECT_EQ(table[x].description, -1) << x;
  std::vector<double> before;
  for (int32_t d = 1; d <= 5; ++d) {
    before.clear();
    for (const Carried& c : kCarried) before.push_back(table[static_cast<size_t>(c.x)].flow_mm[0]);
    Step(d);
    const std::string when = "step " + std::to_string(d);
    // the table only looks on: the routing is as without it, bit for bit
    const std::vector<float> flows = Flows();
    EXPECT_EQ(std::memcmp(flows.data(), plain[static_cast<size_t>(d - 1)].data(),
                          flows.size() * sizeof(float)),
              0)
        << when;
    for (const Carried& c : kCarried) ExpectRecord(*model, table, c, when);
    // the first outlet's record holds its routed discharge of the step
    EXPECT_EQ(table[2].flow_mm[0], static_cast<double>(model->Description(1).OutletSubIntervals()[0] / 2))
        << when;
    for (const size_t x : {0u, 5u}) EXPECT_EQ(table[x].description, -1) << when;
    size_t changed = 0;
    for (size_t k = 0; k < before.size(); ++k)
      changed += before[k] != table[static_cast<size_t>(kCarried[k].x)].flow_mm[0] ? 1 : 0;
    EXPECT_GT(changed, 0u) << when;
  }
}

// The release writes each carried index's record after its channel's
// lines; a later run with a table reads them back; a file and a run that
// disagree on having a table do not fit.
TEST_F(RoutingExchange, TheStorageFileCarriesTheRiverflowRecords) {
  std::vector<riverflow_table> table(7, Untouched());
  ASSERT_EQ(Build(), 0) << out.str();
  ASSERT_EQ(Start(table.data()), 0) << out.str();
  for (int32_t d = 1; d <= 4; ++d) Step(d);
  const std::vector<riverflow_table> written = table;
  const std::string first = Section();
  std::istringstream lines(first);
  int32_t records = 0;
  std::string lastLine;
  for (std::string line; std::getline(lines, line); lastLine = line) {
    const size_t at = line.find("(riverflow_table[");
    if (at == std::string::npos) continue;
    const int32_t x = std::atoi(line.c_str() + at + 17);
    const riverflow_table& r = written[static_cast<size_t>(x)];
    char* end = nullptr;
    const double value = std::strtod(line.c_str(), &end);
    if (line.find("].flow_mm[0])") != std::string::npos) {
      EXPECT_EQ(line.substr(at), "(riverflow_table[" + std::to_string(x) + "].flow_mm[0])");
      // after the channel's sub-channel lines
      EXPECT_NE(lastLine.find(".qvzuq[subchannel "), std::string::npos) << line;
      EXPECT_EQ(value, r.flow_mm[0]) << line;
      ++records;
    } else {
      EXPECT_EQ(line.substr(at), "(riverflow_table[" + std::to_string(x) + "].flowm3s/speed");
      EXPECT_EQ(value, r.flowm3s) << line;
      EXPECT_EQ(std::strtod(end, nullptr), r.speed) << line;
    }
  }
  // 1; 2, and the SUMTRIB's 6 and 3; 4
  EXPECT_EQ(records, 5);
  WriteFile(name, first + "[soil_model]\n...\n");

  std::vector<riverflow_table> restored(7, Untouched());
  ASSERT_EQ(Build(), 0) << out.str();
  ASSERT_EQ(Start(restored.data(), 1), 0) << out.str();
  for (const Carried& c : kCarried) {
    const auto x = static_cast<size_t>(c.x);
    EXPECT_EQ(restored[x].flow_mm[0], written[x].flow_mm[0]) << x;
    EXPECT_EQ(restored[x].flowm3s, written[x].flowm3s) << x;
    EXPECT_EQ(restored[x].speed, written[x].speed) << x;
  }
  EXPECT_EQ(Section(), first);

  // without a table the same file does not fit, nor a file without the
  // records a run with a table
  ASSERT_EQ(Build(), 0);
  EXPECT_EQ(Start(nullptr, 1), 71);
  ASSERT_EQ(Build(), 0);
  ASSERT_EQ(Start(), 0);
  WriteFile(name, Section());
  ASSERT_EQ(Build(), 0);
  EXPECT_EQ(Start(restored.data(), 1), 71);
  EXPECT_NE(out.str().find("error reading tributary index in file state.ste (position "),
            std::string::npos)
      << out.str();
}

// The lakes' flows of the TG subbasins reach every subbasin downstream as
// a depth over its own area, the volume kept; the routing itself is as
// without the record.
TEST_F(RoutingExchange, TheLakeExchangeMovesTheOutletLakeFlowsDownstream) {
  const std::vector<std::vector<float>> plain = PlainFlows(2);

  struct Case {
    const char* what;
    double area4;   // the record's area of TG 4
    double flow4;   // and its flow before the division by 4
    double flow5;   // of TG 5 in the second step, divisor 1
    float inflow4;  // lake inflow of subbasin 4 and 5 after the step
    float inflow5;
  } cases[] = {
      // 6/2 = 3 mm over 20 km2 = 60; 10/4 = 2.5 mm over 50 km2 = 125
      {"both lakes", 50, 10, 1, 60.0f / 50, 185.0f / 60},
      {"no outflow of TG 4", 50, -8, 0.1, 60.0f / 50, 60.0f / 60},
      // without an area TG 4 takes no depth and moves none
      {"TG 4 without an area", 0, 10, 1, 0, 60.0f / 60},
  };
  for (const Case& c : cases) {
    std::vector<LakeExchangeRecord> lakes(7);
    const double areas[] = {0, 10, 20, 10, c.area4, 60, 10};
    for (size_t i = 0; i < 7; ++i) lakes[i].area = areas[i];
    ASSERT_EQ(Build(), 0) << out.str();
    ASSERT_EQ(Start(), 0) << out.str();
    model->SetLakeRecord(lakes.data());
    const auto set = [&](double flow5) {
      for (auto& r : lakes) r.flow = r.divisor = 0;
      lakes[1] = {0, 5, 0, 10, 1};  // not a TG: moves nothing
      lakes[2].flow = 6;
      lakes[2].divisor = 2;
      lakes[4].flow = c.flow4;
      lakes[4].divisor = 4;
      lakes[5].flow = flow5;
      lakes[5].divisor = 1;
    };
    set(1);
    Step(1);
    const float* inflow = model->GetLakeInflowArray();
    const float* outflow = model->GetLakeOutflowArray();
    ASSERT_NE(inflow, nullptr);
    ASSERT_NE(outflow, nullptr);
    EXPECT_EQ(lakes[2].flow, 3) << c.what;
    EXPECT_EQ(lakes[4].flow, std::max(0.0, c.flow4 / 4)) << c.what;
    EXPECT_EQ(lakes[1].flow, 5) << c.what;
    EXPECT_FLOAT_EQ(inflow[4], c.inflow4) << c.what;
    EXPECT_FLOAT_EQ(inflow[5], c.inflow5) << c.what;
    for (const size_t i : {1u, 2u, 3u, 6u}) EXPECT_EQ(inflow[i], 0) << c.what << " " << i;
    // the volumes arriving are the lakes' volumes upstream
    EXPECT_NEAR(inflow[5] * 60, 60 + (c.area4 > 0 ? std::max(0.0, c.flow4 / 4) * 50 : 0), 1e-4)
        << c.what;

    // the reservoir of TG 5 released into the outflow array; the next step
    // takes it off that lake's flow, not below 0, and starts the inflows anew
    const float released = outflow[5];
    EXPECT_GT(released, 0) << c.what;
    set(c.flow5);
    Step(2);
    EXPECT_EQ(lakes[5].flow, std::max(0.0, c.flow5 - static_cast<double>(released))) << c.what;
    EXPECT_FLOAT_EQ(inflow[5], c.inflow5) << c.what;
    // nothing of it changes the routing
    const std::vector<float> flows = Flows();
    EXPECT_EQ(std::memcmp(flows.data(), plain[1].data(), flows.size() * sizeof(float)), 0)
        << c.what;
    for (float v : flows) EXPECT_TRUE(std::isfinite(v)) << c.what;
  }
}

// Switched off, the model keeps neither link and hands out no array.
TEST_F(RoutingExchange, OffKeepsNoLinkAndHasNoArrays) {
  WriteControl("[routing_model]\n0\n1440\n");
  int32_t error = -1;
  abflussmodellklasse off(error, out, Args("routing_model"), 0, nullptr);
  ASSERT_EQ(error, 0);
  std::vector<riverflow_table> table(7, Untouched());
  std::vector<LakeExchangeRecord> lakes(7, LakeExchangeRecord{1, 6, 3, 10, 2});
  EXPECT_EQ(CodeOf([&] {
              off.SetRiverflowTable(table.data());
              off.SetLakeRecord(lakes.data());
              off.TimeStep(24, 1, 1, 1995);
            }),
            0);
  EXPECT_EQ(off.GetLakeInflowArray(), nullptr);
  EXPECT_EQ(off.GetLakeOutflowArray(), nullptr);
  EXPECT_EQ(off.GetTopology(), nullptr);
  EXPECT_EQ(off.GetAreaTable(), nullptr);
  for (const riverflow_table& r : table) EXPECT_EQ(r.description, -1);
  for (const LakeExchangeRecord& r : lakes) EXPECT_EQ(r.flow, 6);
}

}  // namespace

// The routing's tracers stay dormant in a run (none handed over); handed
// some, it writes a radioactive tracer's decay factors per step and per
// sub-interval (two of the day) into its record and opens a concentration
// statistic for each tracer, which the release finishes.
TEST_F(RoutingExchange, TracersGetTheirDecayFactorsAndStatistics) {
  ASSERT_EQ(Build(), 0) << out.str();
  ASSERT_EQ(Start(), 0) << out.str();
  ASSERT_NO_FATAL_FAILURE(Section());

  std::vector<TracerRecord> table(4);
  const struct {
    int32_t radioactive;
    double halfLife;  // days
    double perStep, perSubInterval;
  } cases[] = {{1, 2.0, std::exp(-1 / (2 * 1.442695041111)), std::exp(-0.5 / (2 * 1.442695041111))},
               {1, 0.0, 0, 0},
               {0, 5.0, -1, -1}};  // not radioactive: left as it was
  for (size_t t = 1; t <= 3; ++t) {
    TracerRecord& r = table[t];
    r.name = "tr" + std::to_string(t);
    r.radioactive = cases[t - 1].radioactive;
    r.half_time = cases[t - 1].halfLife;
    r.decayFactor = r.subIntervalDecayFactor = -1;
    r.statext = "sta";
    r.statcode = 2001;  // subbasin means and the total every step
  }
  tracerCount = 3;
  tracerTable = table.data();
  ASSERT_EQ(Build(), 0) << out.str();
  for (size_t t = 1; t <= 3; ++t) {
    SCOPED_TRACE(t);
    EXPECT_DOUBLE_EQ(table[t].decayFactor, cases[t - 1].perStep);
    EXPECT_DOUBLE_EQ(table[t].subIntervalDecayFactor, cases[t - 1].perSubInterval);
  }
  ASSERT_EQ(Start(), 0) << out.str();
  Step(1);
  ASSERT_NO_FATAL_FAILURE(Section());
  for (const char* file : {"tr1routi.sta", "tr2routi.sta", "tr3routi.sta"}) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("tracer concentration for tracer "), std::string::npos) << file;
  }
}
