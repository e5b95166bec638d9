/*
 * Tests what acts on a subbasin's outlet and inflows: reservoirs (SP), abstractions (AL) and
 * external or constant inflows (ZL). Some tests drive SP_class and AL_class alone; others build a
 * routingclass on a small RoutingNetwork and call RouteTimeStep. Set-up goes from the description
 * text through output files and rules to CheckAreas and Link, and only then are steps routed.
 * Flows are mm per step over an area: with the 60-minute step, 1 m3/s over 10 km2 is 0.36 mm, a
 * number behind many expected values. Routing changes the flow arrays in place, so the tests fill
 * them anew for each step.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CodeOf.h"
#include "RoutingNetwork.h"
#include "TempDirTest.h"
#include "routing/routingclass.h"

namespace {

using ControlFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// A final newline adds no empty entry, so the expected sizes are header lines plus data rows.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Empty fields between two tabs are kept, but a tab at the end of the line adds none.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
  return fields;
}

// The search goes on one character after each hit, so overlapping hits would be counted too.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

class OutletElements : public TempDirTest {
 protected:
  // Each call rewrites the same rules.cntrl, so an earlier handle should be read out before the
  // next one is made. The returned pointer closes the file when it goes out of scope.
  ControlFile Control(const std::string& text) {
    WriteFile("rules.cntrl", text);
    return ControlFile(std::fopen("rules.cntrl", "r"), &std::fclose);
  }
  // A description of TG tg without channels and with nAL abstractions and
  // nSP reservoirs.
  std::unique_ptr<routingclass> Make(RoutingNetwork& net, int32_t tg, double area, int32_t nAL,
                                     int32_t nSP, int32_t nZL = 0) {
    RoutingDescriptionArgs a = net.Args(tg, area, 1.0, 0, 0, 0, nZL);
    // Args takes only the counts of channels, so the counts of abstractions and reservoirs are set
    // afterwards.
    a.nAL = nAL;
    a.nSP = nSP;
    int32_t error = -1;
    auto d = std::make_unique<routingclass>(error, out, a);
    EXPECT_EQ(error, 0) << out.str();
    return d;
  }
  // Sets up every element of d from its text, opens their outputs, reads
  // the rules, checks the areas and links the arrays.
  void SetUp(routingclass& d, RoutingNetwork& net, std::string text, const std::string& rules,
             int32_t firstElement = 1) {
    // One number runs through abstractions and reservoirs together, with the abstractions first.
    // The loops end because each call cuts the part it has read from the text. The letters AL and
    // SP must therefore not appear elsewhere in a text, for instance in a file name.
    int32_t element = firstElement;
    while (text.find("AL") != std::string::npos)
      d.SetAblaufModus(nullptr, element++, text, net.S, 2005, 3, 1, 0);
    while (text.find("SP") != std::string::npos)
      d.SetSpeicherParams(nullptr, element++, text, net.S);
    d.OpenOutputs();
    ControlFile f = Control(rules);
    // Both readers use the same open file. Sections are found by their names, and the text may be
    // empty if no element has a rule.
    d.ReadReservoirRules(f.get());
    d.ReadAbstractionRules(f.get());
    d.CheckAreas();
    // The arrays are linked after the areas are checked, because a corrected area changes the
    // limits of the elements.
    net.Link(d);
    d.InitDelayIndices();
  }
  std::ostringstream out;
};

// ---- reservoirs ---------------------------------------------------------------

const char* const kHalfFull = "[abstraction_rule_reservoir_1]\n2\n0 0\n360000 1\n";

TEST_F(OutletElements, ReservoirBalanceRowsAndTheirFile) {
  SP_class r;
  r.SetLinks(out, nullptr, 0, 1);
  std::string text = " something file = res_1.txt V0 = 180000 C0 = 0 rest";
  r.ParseDescription(1, text);
  // The parser stops right behind "C0 =", so the value itself stays in the text for whoever reads
  // on.
  EXPECT_EQ(text, " 0 rest");
  EXPECT_EQ(r.BufferSize(), 936);
  r.OpenOutput();
  ControlFile f = Control(kHalfFull);
  r.ReadRule(f.get());
  // the rule's slope is single precision
  r.Balance(60, 1.0f, 2005, 3, 1, 0, 0, 0);
  EXPECT_NEAR(r.Volume(), 181764, 1e-3);
  EXPECT_EQ(r.Terms().m3[reservoir::Qin], 3600);
  EXPECT_NEAR(r.Terms().m3[reservoir::Qout], 1836, 1e-3);
  EXPECT_NEAR(r.Outflow(), 0.51, 1e-7);
  r.BufferRow(2005, 3, 1, 0);
  // The second step goes on from there: 185364 m3 release 1853.64 m3 and leave 183510.36 m3.
  r.Balance(60, 1.0f, 2005, 3, 1, 1, 0, 0);
  EXPECT_NEAR(r.Volume(), 183510.36, 1e-3);
  r.BufferRow(2005, 3, 1, 1);
  // Rows are collected in memory by BufferRow and reach the file only here.
  r.Flush(1);
  const std::vector<std::string> lines = Lines(ReadFile("res_1.txt"));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], lines[2]);
  EXPECT_EQ(lines[0].size(), 268u);
  EXPECT_EQ(lines[1], "reservoir_1");
  EXPECT_EQ(lines[3].rfind("2005\t 3\t 1\t 0\t0\t0\t181764\t3600\t0\t1\t1836\t0\t0.51\t", 0), 0u)
      << lines[3];
  // Numbers are written with six digits, so 183510.36 appears without its decimals.
  EXPECT_EQ(Fields(lines[4])[6], "183510");
  EXPECT_EQ(Fields(lines[4]).size(), 34u);
}

TEST_F(OutletElements, ReservoirDescriptionItemsAreRequired) {
  // The directory serves the last case, where the output file's name is already taken by a
  // directory.
  std::filesystem::create_directory("resdir");
  struct Case {
    const char* text;
    int32_t code;
    const char* message;
  };
  // The item names have to match to the character: "C0= 0", without the space before the sign,
  // does not count as "C0 =".
  for (const Case c : {Case{" V0 = 1 C0 = 0", 35, "for reservoir 4: no \"file =\" found!\n"},
                       Case{" file = a.txt C0 = 0", 35, "for reservoir 4: no \"V0 =\" found!\n"},
                       Case{" file = a.txt V0 = 1 C0= 0", 35, "for reservoir 4: no \"C0 =\" found!\n"},
                       Case{" file = a.txt V0 = 1,5 C0 = 0", 41,
                            "for reservoir 4: the value of V0 read as 1 is followed directly by "
                            "\",5\": a number ends with white space\n"},
                       Case{" file = no/such/dir/a.txt V0 = 1 C0 = 0", 37,
                            "error opening no/such/dir/a.txt for reservoir 4: No such file or "
                            "directory\n"},
                       Case{" file = resdir V0 = 1 C0 = 0", 37,
                            "error opening resdir for reservoir 4: Is a directory\n"}}) {
    SP_class r;
    out.str("");
    r.SetLinks(out, nullptr, 0, 1);
    std::string text = c.text;
    // Both calls are in one lambda, so a case may fail in the description or when its output is
    // opened.
    EXPECT_EQ(CodeOf([&] {
                r.ParseDescription(4, text);
                r.OpenOutput();
              }),
              c.code)
        << c.text;
    EXPECT_EQ(out.str(), c.message);
  }
  SP_class r;
  r.SetLinks(out, nullptr, 0, 1);
  std::string text = " file = b.txt V0 = 1 C0 = 0";
  r.ParseDescription(4, text);
  // The rules hold a section for reservoir 1 only, while this is reservoir 4.
  ControlFile f = Control(kHalfFull);
  out.str("");
  EXPECT_EQ(CodeOf([&] { r.ReadRule(f.get()); }), 34);
  EXPECT_EQ(out.str(), "section [abstraction_rule_reservoir_4] not found in control file\n");
}

TEST_F(OutletElements, ThousandStepsAreWrittenInTwoAppends) {
  RoutingNetwork net(1, 0, 1, 10.0f, {1});
  auto d = Make(net, 1, 10, 0, 1);
  SetUp(*d, net, " SP 1 file = res.txt V0 = 180000 C0 = 0", kHalfFull);
  out.str("");
  for (int32_t step = 1; step <= 1000; ++step) {
    net.Set(1, 0.36f);
    // The dates need not follow a calendar here. Step 672 gives day 1 + 28 % 28 = 1 while the
    // month is still 1.
    d->RouteTimeStep(2005, 1 + step / 745, 1 + (step / 24) % 28, step % 24);
    // The buffer holds 936 rows, so row 937 forces the first write and has itself not reached the
    // file yet.
    if (step == 937) {
      EXPECT_EQ(Lines(ReadFile("res.txt")).size(), 3u + 936u);
    }
  }
  // Writes the other 64 rows, which makes two flushes in all.
  d->FlushOutputs();
  d->ClearMemory();
  EXPECT_EQ(Count(out.str(), "flushing to disk: res.txt (262143 buffersize)\n"), 2u);
  const std::vector<std::string> lines = Lines(ReadFile("res.txt"));
  ASSERT_EQ(lines.size(), 3u + 1000u);
  EXPECT_EQ(lines[1], "reservoir_1");
  EXPECT_EQ(lines[0], lines[2]);
  EXPECT_NE(out.str().find("\n --> SPs... 1 \n Rest... ok\n"), std::string::npos) << out.str();
}

TEST_F(OutletElements, ReservoirsInSeriesOnlyTheLastLosesTheAbstraction) {
  // TG 1 over 10 km2: 0.36 mm per step is 1 m3/s
  RoutingNetwork net(1, 0, 2, 10.0f, {1});
  auto d = Make(net, 1, 10, 1, 2);
  SetUp(*d, net,
        " AL 1 = extern al.txt 0 1 0.5 m3/s) SP 1 file = r1.txt V0 = 180000 C0 = 0"
        " SP 2 file = r2.txt V0 = 180000 C0 = 0",
        std::string(kHalfFull) + "[abstraction_rule_reservoir_2]\n2\n0 0\n360000 1\n");
  // 0.36 mm over 10 km2 are 3600 m3, an inflow of 1 m3/s.
  net.Set(1, 0.36f);
  d->RouteTimeStep(2005, 3, 1, 0);
  SP_class& first = d->ReservoirElement(1);
  SP_class& second = d->ReservoirElement(2);
  EXPECT_EQ(first.Terms().m3[reservoir::Abstr], 0);
  // The abstraction has minimum 0, fraction 1 and maximum 0.5 m3/s. The maximum limits it, and 0.5
  // m3/s for an hour are 1800 m3.
  EXPECT_NEAR(second.Terms().m3[reservoir::Abstr], 1800, 1e-3);
  // the second takes the first's outflow
  EXPECT_NEAR(second.Terms().m3s[reservoir::Qin], first.Outflow(), 1e-6);
  EXPECT_NEAR(first.Volume(), 181764, 0.05);
  // and hands its own outflow to the outlet, in every sub-interval
  const double outlet = d->MmToM3s(static_cast<double>(net.flow[1]), 10, 60);
  EXPECT_NEAR(outlet, second.Outflow(), 1e-6);
  // Without this the sub-intervals would still hold the flow from before the reservoirs.
  EXPECT_EQ(net.sub[1][1], net.flow[1]);
  EXPECT_EQ(net.sub[2][1], net.flow[1]);
}

TEST_F(OutletElements, ReservoirVolumeChangeIsInflowLessOutflowAndAbstraction) {
  RoutingNetwork net(1, 0, 2, 10.0f, {1});
  auto d = Make(net, 1, 10, 2, 1);
  SetUp(*d, net,
        " AL 1 = extern a1.txt 0 0.2 2 m3/s) AL 2 = extern a2.txt 0.1 0.5 1 m3/s)"
        " SP 1 file = r.txt V0 = 50000 C0 = 0",
        "[abstraction_rule_reservoir_1]\n3 120 300\n0 0 0\n100000 0.5 2\n400000 5 1\n");
  SP_class& r = d->ReservoirElement(1);
  // The fixed seed repeats the same runoff in every run, so a failing step can be found again.
  std::mt19937 random(23);
  std::uniform_real_distribution<float> runoff(0.0f, 1.5f);
  double before = r.Volume();
  for (int32_t step = 1; step <= 2000; ++step) {
    net.Set(1, runoff(random));
    // Runs the dates through a whole year and starts over. Step 364 is day 365 and becomes month 1
    // + 364 / 31 = 12 and day 1 + 364 % 28 = 1.
    const int64_t day = 1 + step % 365;
    d->RouteTimeStep(2005, 1 + (day - 1) / 31 % 12, 1 + (day - 1) % 28, step % 24);
    const reservoir::BalanceTerms& b = r.Terms();
    // If more were asked for than the reservoir holds, the amount would be cut and the plain
    // balance below would not hold. ASSERT stops the test there.
    ASSERT_LE(b.m3[reservoir::Abstr], before) << step;  // no clamping
    const double change = b.m3[reservoir::Qin] - b.m3[reservoir::Qout] - b.m3[reservoir::Abstr];
    EXPECT_NEAR(r.Volume() - before, change, 1e-7 * (before + b.m3[reservoir::Qin])) << step;
    EXPECT_GE(r.Volume(), 0);
    EXPECT_GE(b.m3[reservoir::Qout], 0);
    before = r.Volume();
  }
}

// ---- abstractions -----------------------------------------------------------------

class Abstractions : public OutletElements {
 protected:
  AL_class& Parse(AL_class& e, const std::string& description, float area = 10,
                  int32_t number = 1) {
    // The links come first, because the parser needs the area (10 km2 by default) and the step of
    // 60 minutes to turn m3/s into mm. It also cuts the text it reads, hence the copy.
    e.SetLinks(out, nullptr, 0, 1, area, 1, 60);
    std::string text = description;
    e.ParseDescription(number, text, 2005, 3, 1, 0);
    return e;
  }
};

TEST_F(Abstractions, ParametersInMmOrM3sAndTheirAmounts) {
  AL_class e[4];
  float flow[2] = {};
  double sum = 0;
  std::vector<float> taken;
  for (int32_t m = 1; m <= 3; ++m) {
    // Minimum 2, fraction 0.5, maximum 100. Each one asks for (10 - 2) * 0.5 = 4 mm, and sum
    // carries what the earlier ones took. After two of them just the minimum is left, so the third
    // gets 0.
    Parse(e[m], " = intern 2 0.5 100 mm)");
    taken.push_back(e[m].Abstraction(flow, sum, 10, 2005, 3, 1, 0));
  }
  EXPECT_EQ(taken, (std::vector<float>{4, 4, 0}));
  EXPECT_EQ(sum, 8);

  AL_class m3s;
  Parse(m3s, " = extern out.txt, 1 0.5 50 m3/s)");
  // 1 m3/s over 10 km2 is 0.36 mm per step, and 50 m3/s are 18 mm.
  EXPECT_FLOAT_EQ(m3s.Minimum(), 0.36f);
  EXPECT_FLOAT_EQ(m3s.Maximum(), 18);
  EXPECT_EQ(m3s.Fraction(), 0.5f);
  sum = 0;
  EXPECT_EQ(m3s.Abstraction(flow, sum, 0.3f, 2005, 3, 1, 0), 0);  // below the minimum
  sum = 0;
  // Half of 100 - 0.36 would be almost 50 mm, so the maximum of 18 mm applies.
  EXPECT_FLOAT_EQ(m3s.Abstraction(flow, sum, 100, 2005, 3, 1, 0), 18);  // capped
  // a changed area converts the limits again
  m3s.SetArea(20, 1);
  // Twice the area halves the depth for the same m3/s.
  EXPECT_FLOAT_EQ(m3s.Minimum(), 0.18f);
  AL_class mm;
  // Without a unit the limits are taken as mm and stay as written.
  Parse(mm, " = extern out2.txt 1 0.5 50)");
  EXPECT_EQ(mm.Minimum(), 1);
  EXPECT_EQ(mm.Maximum(), 50);
}

TEST_F(Abstractions, ARuleCappedByTheReceivingDischarge) {
  // The rule gives 20 m3/s at any discharge, so differences between the cases can only come from
  // the cap.
  const std::string rule = "[abstraction_rule_abstraction_1]\n2\n0 20\n1000 20\n";
  struct Case {
    const char* capLine;
    float amount;  // m3/s
  };
  for (const Case c : {Case{"TargetCap = 50\n", 5}, Case{"", 0}, Case{"nothing here\n", 0}}) {
    AL_class e;
    Parse(e, " = intern_with_rule)");
    ControlFile f = Control(rule + c.capLine);
    e.ReadRule(f.get());
    // 16.2 mm / 0.36 = 45 m3/s. A cap of 50 leaves room for 5 m3/s; without a readable cap line a
    // connected abstraction takes nothing.
    float flow[3] = {0, 0, 16.2f};  // the receiving outlet: 45 m3/s over 10 km2
    double sum = 0;
    const float before = e.Abstraction(flow, sum, 100, 2005, 3, 1, 0);
    EXPECT_NEAR(before, 7.2, 1e-5) << c.capLine;  // not connected: the rule's 20 m3/s
    e.ConnectTarget(2, 10, 1);
    // The first call added its amount to sum, so it is set back to give the second call the same
    // start.
    sum = 0;
    const float a = e.Abstraction(flow, sum, 100, 2005, 3, 1, 0);
    EXPECT_NEAR(e.MmToM3s(static_cast<double>(a), 10, 60), c.amount, 1e-5) << c.capLine;
  }
  // an external one reads its cap and never applies it
  AL_class x;
  Parse(x, " = extern_with_rule ext.txt)");
  ControlFile f = Control(rule + "TargetCap = 50\n");
  x.ReadRule(f.get());
  EXPECT_EQ(x.TargetCap()[1], 50);
  float flow[2] = {};
  double sum = 0;
  EXPECT_NEAR(x.Abstraction(flow, sum, 100, 2005, 3, 1, 0), 7.2, 1e-5);
  // a short cap line is refused
  AL_class y;
  Parse(y, " = intern_with_rule)");
  // The rule has two value columns, headed 90 and 365, but the cap line gives only one value.
  ControlFile g = Control("[abstraction_rule_abstraction_1]\n2 90 365\n0 1 1\n9 2 2\nTargetCap = 5\n");
  out.str("");
  EXPECT_EQ(CodeOf([&] { y.ReadRule(g.get()); }), 34);
  EXPECT_NE(out.str().find("[abstraction_rule_abstraction_1]"), std::string::npos);
}

TEST_F(Abstractions, FromFileReadsOneRowPerStepAfterTheWarmUp) {
  WriteFile("in.txt",
            "YY MM DD HH q\n2005 2 28 0 7 7\n2005 3 1 0 1 -1\n2005 3 1 1 2 -9999\n"
            "2005 3 1 2 3 -9999\n");
  // Columns count from 0 and begin after the four date fields. The row of 28 February lies before
  // the start date and is skipped.
  for (const int32_t column : {0, 1}) {
    AL_class e;
    out.str("");
    Parse(e, " = from_file input_file = in.txt column = " + std::to_string(column) +
                 " output_file = out.txt)");
    float flow[2] = {};
    std::vector<float> taken;
    // Month 0 marks the warm-up, which uses the start row without moving on, so the first real
    // step gets that row again. The real steps all carry the same date and still get row after
    // row, and the last row stays in use at the end.
    for (const int64_t month : {0, 3, 3, 3, 3}) {
      double sum = 0;
      // Turned back from mm into m3/s to compare with the numbers of the file.
      taken.push_back(static_cast<float>(e.MmToM3s(
          static_cast<double>(e.Abstraction(flow, sum, 1000, 2005, month, 1, 0)), 10, 60)));
    }
    // In the second column -1 comes through unchanged, while -9999 is a gap and reads as 0.
    const std::vector<float> expected =
        column == 0 ? std::vector<float>{1, 1, 2, 3, 3} : std::vector<float>{-1, -1, 0, 0, 0};
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(taken[k], expected[k], 1e-5) << k;
    // a gap reads 0, with one warning
    EXPECT_EQ(Count(out.str(), "WARNING: abstraction 1"), column == 0 ? 0u : 1u) << out.str();
  }
}

// The run ends at the step that would take the broken row; before it the
// rows are taken as they are.
TEST_F(Abstractions, FromFileEndsAtABrokenRow) {
  struct Case {
    const char* rows;  // after the start row
    size_t steps;      // real steps taken before the fault
    const char* message;
  };
  const Case cases[] = {
      {"2005 3 1 1 2\n2005 3 1 2 x\n", 1,
       "error reading in.txt for abstraction 1: data row 3 is not a date and 1 values\n"},
      {"2005 3 1 1\n", 0,
       "error reading in.txt for abstraction 1: data row 2 is not a date and 1 values\n"},
      {"2005 3 1 1 2\n2005 3 1 2 3\n2005 3 1,5 3 4\n", 2,
       "error reading in.txt for abstraction 1: data row 4 is not a date and 1 values\n"},
  };
  for (const Case& c : cases) {
    WriteFile("in.txt", std::string("YY MM DD HH q\n2005 3 1 0 1\n") + c.rows);
    AL_class e;
    out.str("");
    Parse(e, " = from_file input_file = in.txt column = 0 output_file = out.txt)");
    float flow[2] = {};
    // Declared outside the lambda and raised only after a call has returned, so it holds the
    // number of complete steps once the exception is caught.
    size_t steps = 0;
    const int32_t code = CodeOf([&] {
      for (; steps < 10; ++steps) {
        double sum = 0;
        e.Abstraction(flow, sum, 1000, 2005, 3, 1, static_cast<int64_t>(steps));
      }
    });
    EXPECT_EQ(code, 37) << c.rows;
    // The start row is data row 1. With row 2 broken the very first call already ends, with row 3
    // broken one call passes, and with row 4 broken two do.
    EXPECT_EQ(steps, c.steps) << c.rows;
    EXPECT_NE(out.str().find(c.message), std::string::npos) << c.rows << "\n" << out.str();
  }
  // The last row of a whole table stays, as before.
  WriteFile("in.txt", "YY MM DD HH q\n2005 3 1 0 1\n2005 3 1 1 2\n");
  AL_class e;
  Parse(e, " = from_file input_file = in.txt column = 0 output_file = out.txt)");
  float flow[2] = {};
  // Five steps on a table of two rows: running out of rows is no error for an abstraction, unlike
  // for an inflow file.
  EXPECT_EQ(CodeOf([&] {
              for (int64_t step = 0; step < 5; ++step) {
                double sum = 0;
                e.Abstraction(flow, sum, 1000, 2005, 3, 1, step);
              }
            }),
            0);
}

TEST_F(Abstractions, DescriptionsThatCannotBeSetUp) {
  // The file has a single value column, so column 0 exists and column 1 does not.
  WriteFile("in.txt", "2005 3 1 0 1\n");
  std::filesystem::create_directory("indir");
  struct Case {
    const char* text;
    int32_t code;
    const char* message;
  };
  for (const Case c :
       {Case{" = internal 1 1 1)", 44, "the modus \"internal\" is not supported for abstraction 1\n"},
        Case{" = from_file column = 0 output_file = o.txt)", 44,
             "abstraction 1 (from_file): no \"input_file =\" found!\n"},
        Case{" = from_file input_file = in.txt output_file = o.txt)", 44,
             "abstraction 1 (from_file): no \"column =\" found!\n"},
        Case{" = from_file input_file = in.txt column = 0)", 44,
             "abstraction 1 (from_file): no \"output_file =\" found!\n"},
        Case{" = from_file input_file = in.txt column = 1 output_file = o.txt)", 38,
             "abstraction 1: column 1 of in.txt is not a value column"},
        Case{" = from_file input_file = in.txt column = -1 output_file = o.txt)", 38,
             "abstraction 1: column -1 of in.txt"},
        Case{" = from_file input_file = none.txt column = 0 output_file = o.txt)", 37,
             "error opening none.txt for abstraction 1: No such file or directory\n"},
        Case{" = from_file input_file = indir column = 0 output_file = o.txt)", 37,
             "error opening indir for abstraction 1: Is a directory\n"},
        Case{" = intern 1 1)", 44, "abstraction 1 (intern): no minimum, fraction and maximum"}}) {
    AL_class e;
    out.str("");
    EXPECT_EQ(CodeOf([&] { Parse(e, c.text); }), c.code) << c.text;
    // Only the start of the output is compared, because some cases give just the beginning of
    // their message.
    EXPECT_EQ(out.str().rfind(c.message, 0), 0u) << c.text << "\n" << out.str();
  }
  // The only row is one day after the start date that Parse passes, so there is nothing to begin
  // with.
  WriteFile("late.txt", "2005 3 2 0 1\n");
  AL_class e;
  out.str("");
  EXPECT_EQ(CodeOf([&] {
              Parse(e, " = from_file input_file = late.txt column = 0 output_file = o.txt)");
            }),
            38);
  EXPECT_EQ(out.str(), "starting date 1.3.2005, 0. h in late.txt not found.\n");
}

TEST_F(Abstractions, ExternalOutputOfTenSteps) {
  RoutingNetwork net(1, 0, 1, 10.0f, {1});
  auto d = Make(net, 1, 10, 1, 0);
  SetUp(*d, net, " AL 1 = extern ext.txt 2 0.5 100 mm)", "");
  for (int32_t step = 0; step < 10; ++step) {
    // The step lowers the flow in place, so the 10 mm have to be set each time. The abstraction
    // takes (10 - 2) * 0.5 = 4 mm.
    net.Set(1, 10);
    d->RouteTimeStep(step == 0 ? 0 : 2005, step == 0 ? 0 : 3, 1, step);  // a warm-up first
    EXPECT_FLOAT_EQ(net.flow[1], 6);  // the outlet lost 4 mm
    EXPECT_FLOAT_EQ(net.sub[1][1], 6);
  }
  net.Set(1, 10);
  d->RouteTimeStep(2005, 3, 1, 10);
  // Up to here ten real rows are waiting in memory and the file holds just its header.
  EXPECT_EQ(ReadFile("ext.txt"), "abstraction_1\nYY\tMM\tDD\tHH\tm^3/s\nYY\tMM\tDD\tHH\t----------\n");
  d->FlushOutputs();
  const std::vector<std::string> lines = Lines(ReadFile("ext.txt"));
  ASSERT_EQ(lines.size(), 3u + 10u);
  // The first row is hour 1, so the warm-up step has left none. 4 mm / 0.36 are 11.1111 m3/s.
  EXPECT_EQ(lines[3], "2005\t 3\t 1\t 1\t11.1111");
  EXPECT_EQ(lines[12], "2005\t 3\t 1\t10\t11.1111");
}

TEST_F(Abstractions, TheAdjustedAreaConvertsTheLimits) {
  // the control file says 12.5 km2, the zone grid 10
  RoutingNetwork net(1, 0, 1, 10.0f, {1});
  auto d = Make(net, 1, 12.5, 1, 0);
  SetUp(*d, net, " AL 1 = extern ext.txt 1 0 100 m3/s)", "");
  EXPECT_NE(out.str().find("Basin 1: area in contr.file: 12.5 <-> zone-grid 10"), std::string::npos);
  // Converted with the 10 km2 of the zone grid; with 12.5 km2 the limit would be 0.288 mm.
  EXPECT_FLOAT_EQ(d->AbstractionElement(1).Minimum(), 0.36f);
  EXPECT_FLOAT_EQ(d->AbstractionElement(1).ConversionArea(), 10);
  // where the control file's area stands, the limits keep their bits
  RoutingNetwork same(1, 0, 1, 10.0f, {1});
  auto e = Make(same, 1, 10, 1, 0);
  std::string text = " AL 1 = extern ext2.txt 1 0 100 m3/s)";
  e->SetAblaufModus(nullptr, 1, text, 1, 2005, 3, 1, 0);
  const float parsed = e->AbstractionElement(1).Minimum();
  e->CheckAreas();
  // Compared exactly, as CheckAreas must not convert again and change the last digits.
  EXPECT_EQ(e->AbstractionElement(1).Minimum(), parsed);
}

// The routing model's step over descriptions in list order: the runoff
// into the subbasin entries, the flow array into the sub-intervals, then
// every description.
void Step(RoutingNetwork& net, const std::vector<routingclass*>& list,
          const std::vector<float>& runoff, int64_t hour, float* received = nullptr,
          routingclass* receiver = nullptr) {
  // Only the subbasin entries are set. The inflow entries behind them keep what an abstraction has
  // put there, which is how water passes from one step to the next.
  for (int32_t i = 1; i <= net.n; ++i) net.flow[static_cast<size_t>(i)] = runoff[static_cast<size_t>(i)];
  for (int32_t s = 1; s <= net.S; ++s)
    for (int32_t x = 1; x <= net.n + net.Z; ++x) net.sub[s][x] = net.flow[static_cast<size_t>(x)];
  for (routingclass* d : list) {
    d->RouteTimeStep(2005, 3, 1, hour);
    // Read directly after the receiver's turn, because a giver later in the list overwrites the
    // entry for the next step.
    if (d == receiver && received != nullptr) *received = net.flow[static_cast<size_t>(net.n + 1)];
  }
}

TEST_F(Abstractions, AnInternalAbstractionArrivesAtItsInflowInEitherOrder) {
  for (const bool abstractingFirst : {true, false}) {
    SCOPED_TRACE(abstractingFirst);
    // subbasin 1 gives, subbasin 2 receives through inflow 1 (a channel of 5 km2)
    RoutingNetwork net(2, 1, 2, 20.0f, {0.5f, 0.5f});
    // The giver's amount is in mm over 10 km2 and the channel of the receiver has 5 km2, so the
    // same water is twice as many mm there. The test therefore compares m3/s.
    auto giver = Make(net, 1, 10, 1, 0);
    auto receiver = Make(net, 2, 10, 0, 0, 1);
    ChannelValues c;
    c.area = 5;
    receiver->SetZuflussModus(1, 1, 3, "", 0, 0, 0, 2005, 3, 1, 0);
    AddChannel(*receiver, 1, 1, c);
    std::string text = " AL 1 = intern 0.2 0.5 100 m3/s)";
    giver->SetAblaufModus(nullptr, 1, text, net.S, 2005, 3, 1, 0);
    giver->CheckAreas();
    receiver->CheckAreas();
    giver->AbstractionElement(1).ConnectTarget(2, 10, 1);
    std::vector<routingclass*> list{giver.get(), receiver.get()};
    // The list order is the order of routing, so the swap lets the receiver run before the giver.
    if (!abstractingFirst) std::swap(list[0], list[1]);
    for (routingclass* d : list) {
      net.Link(*d);
      d->InitDelayIndices();
    }
    std::mt19937 random(24);
    std::uniform_real_distribution<float> runoff(0.0f, 2.0f);
    double previousLoss = 0;
    for (int32_t step = 1; step <= 200; ++step) {
      float received = 0;
      Step(net, list, {0, runoff(random), runoff(random)}, step, &received, receiver.get());
      // The first entry holds the sum over the sub-intervals, so divided by their number it is the
      // mean flow before the abstraction.
      const float before = giver->OutletSubIntervals()[0] / static_cast<float>(net.S);
      const double loss = giver->MmToM3s(static_cast<double>(before - net.flow[1]), 10, 60);
      const double arrived = receiver->MmToM3s(static_cast<double>(received), 5, 60);
      // listed after its inflow, the amount arrives one step late
      const double expected = abstractingFirst ? loss : previousLoss;
      // With the receiver first there is no earlier amount to compare in step 1.
      if (step > 1 || abstractingFirst) {
        EXPECT_NEAR(arrived, expected, 1e-6 + 1e-6 * expected) << step;
      }
      EXPECT_GE(loss, 0);
      previousLoss = loss;
    }
  }
}

TEST_F(Abstractions, AnExternalAbstractionWritesWhatItsOutletLoses) {
  RoutingNetwork net(1, 0, 3, 10.0f, {1});
  auto d = Make(net, 1, 10, 1, 0);
  SetUp(*d, net, " AL 1 = extern ext.txt 0.1 0.7 3 m3/s)", "");
  std::mt19937 random(25);
  std::uniform_real_distribution<float> runoff(0.0f, 3.0f);
  std::vector<double> losses;
  for (int32_t step = 1; step <= 100; ++step) {
    const float r = runoff(random);
    net.Set(1, r);
    d->RouteTimeStep(2005, 3, 1 + step / 24, step % 24);
    // What the outlet lost is the runoff set above less what is left after the step.
    losses.push_back(d->MmToM3s(static_cast<double>(r - net.flow[1]), 10, 60));
    for (int32_t s = 1; s <= 3; ++s) EXPECT_FLOAT_EQ(net.sub[s][1], net.flow[1]);
  }
  d->FlushOutputs();
  const std::vector<std::string> lines = Lines(ReadFile("ext.txt"));
  ASSERT_EQ(lines.size(), 3u + losses.size());
  // The tolerance has a relative part because the file keeps only some digits of each number.
  for (size_t k = 0; k < losses.size(); ++k)
    EXPECT_NEAR(std::stod(Fields(lines[3 + k])[4]), losses[k], 1e-4 + 1e-5 * losses[k]) << k;
}

// ---- inflows ----------------------------------------------------------------------

class Inflows : public OutletElements {
 protected:
  // TG 1 with one ZL channel of 10 km2; n = 1, inflow 1 at flow index 2.
  std::unique_ptr<routingclass> Inflow(RoutingNetwork& net, int32_t mode,
                                       const std::string& file, int64_t startRow, int32_t column,
                                       int64_t year, int64_t month, int64_t day, int64_t hour,
                                       float value = 0) {
    auto d = Make(net, 1, 10, 0, 0, 1);
    // The constant value goes between the start row and the column here, while the helper takes it
    // as its last argument.
    d->SetZuflussModus(1, 1, mode, file, startRow, value, column, year, month, day, hour);
    ChannelValues c;
    // This area is what turns the inflow's m3/s into mm.
    c.area = 10;
    AddChannel(*d, 1, 1, c);
    d->CheckAreas();
    return d;
  }
};

TEST_F(Inflows, AConstantInflowIsMmOverItsChannelArea) {
  RoutingNetwork net(1, 1, 1, 10.0f, {1});
  auto d = Inflow(net, 1, "", 0, 0, 2005, 3, 1, 0, 0.5f);
  net.Link(*d);
  // Link already puts the constant into the flow array: 0.5 m3/s * 0.36 = 0.18 mm.
  EXPECT_NEAR(net.flow[2], 0.18, 1e-7);
  d->ReadInflowFiles(net.flow.data(), 2005, 3, 1, 0);  // nothing to read
  EXPECT_NEAR(net.flow[2], 0.18, 1e-7);
}

TEST_F(Inflows, AnExternalFileFromItsStartRowAndDate) {
  // Two header lines stand before the data, and the years have two digits although the run's date
  // is 1995.
  WriteFile("zl.txt", "inflow\nYY MM DD HH q\n95 1 1 0 9 1.5\n95 1 1 1 9 2.5\n95 1 1 2 9 3.5\n");
  struct Case {
    int64_t startRow;
    int64_t hour;
    int32_t column;
    float value;
  };
  // Columns count from 1 here and include the four date fields, so column 5 holds the 9 and column
  // 6 the inflow. From start row 1 the search passes over the headers; start row 4 already begins
  // at hour 1.
  for (const Case c : {Case{1, 0, 6, 1.5f}, Case{3, 0, 6, 1.5f}, Case{4, 1, 6, 2.5f},
                       Case{1, 2, 5, 9}}) {
    RoutingNetwork net(1, 1, 1, 10.0f, {1});
    auto d = Inflow(net, 4, "zl.txt", c.startRow, c.column, 1995, 1, 1, c.hour);
    // The set-up has read the first value, before any step asks for it.
    EXPECT_EQ(d->InflowValue(1), c.value) << c.startRow;
    net.Link(*d);
    d->ReadInflowFiles(net.flow.data(), 1995, 1, 1, c.hour);
    EXPECT_NEAR(net.flow[2], 0.006 * c.value * 60, 1e-6);
  }
}

TEST_F(Inflows, TheFileEndsAStepAfterItsLastRowAndDatesMustFollowTheSteps) {
  WriteFile("zl.txt", "1995 1 1 0 1.5\n1995 1 1 1 2.5\n");
  RoutingNetwork net(1, 1, 1, 10.0f, {1});
  auto d = Inflow(net, 4, "zl.txt", 1, 5, 1995, 1, 1, 0);
  net.Link(*d);
  // Both rows can be used without an error; 2.5 m3/s of the second row are the 0.9 mm checked
  // next.
  EXPECT_EQ(CodeOf([&] {
              d->ReadInflowFiles(net.flow.data(), 1995, 1, 1, 0);
              d->ReadInflowFiles(net.flow.data(), 1995, 1, 1, 1);
            }),
            0);
  EXPECT_NEAR(net.flow[2], 0.9, 1e-6);
  out.str("");
  // The step after the last row ends the run, because the last value is not carried on.
  EXPECT_EQ(CodeOf([&] { d->ReadInflowFiles(net.flow.data(), 1995, 1, 1, 2); }), 35);
  EXPECT_EQ(out.str(), "error reading from zl.txt (or from its buffer) for inflow 1\nreached end of file!\n");

  WriteFile("hourly.txt", "1995 1 1 24 1\n1995 1 2 1 1\n1995 1 2 2 1\n");
  RoutingNetwork daily(1, 1, 1, 10.0f, {1});
  // The run steps by days at hour 24, while the file goes on by hours. The start row fits, but the
  // next row is hour 1 of the following day.
  auto e = Inflow(daily, 4, "hourly.txt", 1, 5, 1995, 1, 1, 24);
  daily.Link(*e);
  e->ReadInflowFiles(daily.flow.data(), 1995, 1, 1, 24);
  out.str("");
  EXPECT_EQ(CodeOf([&] { e->ReadInflowFiles(daily.flow.data(), 1995, 1, 2, 24); }), 36);
  EXPECT_EQ(out.str(),
            "error comparing dates in hourly.txt:\n     read: 1995.1.2, 1. h,\nshould be: "
            "1995.1.2, 24. h.\n");
}

TEST_F(Inflows, SetUpsThatFail) {
  WriteFile("zl.txt", "h1\nh2\n1995 1 1 0 1.5\n1995 1 1 1 2.5\n");
  std::filesystem::create_directory("zldir");
  struct Case {
    const char* file;
    int64_t startRow;
    int32_t column;
    int64_t hour;
    int32_t code;
    const char* message;
  };
  // Row 4 of zl.txt is hour 1, so a search from there cannot find hour 0. Column 4 is still part
  // of the date, and column 6 lies past the only value column.
  for (const Case c :
       {Case{"none.txt", 1, 5, 0, 37,
             "error opening none.txt for inflow 1: No such file or directory\n"},
        Case{"zldir", 1, 5, 0, 37, "error opening zldir for inflow 1: Is a directory\n"},
        Case{"zl.txt", 6, 5, 0, 38, "error searching in zl.txt for row 6\nactual reached row: 3\n"},
        Case{"zl.txt", 4, 5, 0, 38,
             "starting date 1.1.1995, 0. h in zl.txt not found (search started at row 4)\n"},
        Case{"zl.txt", 1, 6, 0, 38,
             " there is not the required number of columns in zl.txt for reading ZL[1] and the "
             "follwoing 0 tracer values starting from column 6\n"},
        Case{"zl.txt", 1, 4, 0, 38,
             " there is not the required number of columns in zl.txt for reading ZL[1] and the "
             "follwoing 0 tracer values starting from column 4\n"}}) {
    RoutingNetwork net(1, 1, 1, 10.0f, {1});
    auto d = Make(net, 1, 10, 0, 0, 1);
    out.str("");
    EXPECT_EQ(CodeOf([&] {
                // The file is opened and searched in this call, so these faults show before the
                // channel or the arrays exist.
                d->SetZuflussModus(1, 1, 4, c.file, c.startRow, 0, c.column, 1995, 1, 1, c.hour);
              }),
              c.code)
        << c.startRow << " " << c.column;
    EXPECT_EQ(out.str(), c.message);
  }
}

}  // namespace
