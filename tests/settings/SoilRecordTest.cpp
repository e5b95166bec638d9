/*
 * Checks how the text of one soil type becomes a filled SoilRecord, and how faulty text ends.
 * Entry() builds a horizon entry, Reading hands it to SoilRecord::Read and keeps the record, the
 * messages and the exit code, and the tests compare those three. Layer arrays are numbered from 1
 * with element 0 repeating layer 1, so a soil of 5 layers has arrays of 6 elements. Tests that
 * index these arrays assert code 0 first, since a refused entry need not have filled them.
 * One-line entries go through ReadOldFormat and use neither helper.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "CodeOf.h"
#include "core/StringHelpers.h"
#include "settings/SoilRecord.h"

namespace {

// A horizon entry of two horizons (2 and 3 layers) with every required key;
// extra is placed inside the braces after them.
std::string Entry(const std::string& extra = "", const std::string& required =
                                                     "layers = 2 3;\n"
                                                     "ksat = 0.00001 0.000005;\n"
                                                     "theta_sat = 0.4 0.35; theta_res = 0.1 0.05;\n"
                                                     "alpha = 1 2; Par_n = 2 1.5;\n"
                                                     "thickness = 0.1 0.1;\n") {
  // required is a parameter so that a test can swap the whole set of keys, for instance for a
  // shortened list or another layer count. The order matters when a key stands in both parts: a
  // per-horizon key counts at its last occurrence, so the one in extra wins, while a scalar key
  // counts at its first.
  return "7 loam method = MultipleHorizons {\n" + required + extra + "}\n";
}

// Reads the text in its constructor, so that a test holds the finished result in one object. The
// record is created with code 7, the code Entry() writes; the generic error message names this 7
// even when the code in the text is unreadable. The members are initialised before the constructor
// body runs, so record and out exist when the lambda refers to them.
struct Reading {
  SoilRecord record{7};
  std::ostringstream out;
  int32_t code = 0;
  explicit Reading(const std::string& text) {
    code = CodeOf([&] { record.Read(out, text); });
  }
};

// Layers 1 and 2 take the numbers of horizon 1, layers 3 to 5 those of horizon 2. Keys that
// Entry() leaves out show the defaults of a horizon entry, which differ from those of a one-line
// entry.
TEST(SoilRecord, HorizonEntryGivesEachHorizonsValuesToItsLayersAndTheDefaults) {
  Reading r(Entry());
  ASSERT_EQ(r.code, 0) << r.out.str();
  const SoilRecord& s = r.record;
  EXPECT_EQ(s.code, 7);
  EXPECT_EQ(s.name, "loam");
  EXPECT_EQ(s.horizonCount, 2);
  EXPECT_EQ(s.layerCount, 5);
  // Element 0 is the total, 2 + 3 = 5; the layer count of each horizon follows.
  EXPECT_EQ(s.horizonLayers, (std::vector<int32_t>{5, 2, 3}));
  EXPECT_EQ(s.ksat, (std::vector<double>{0.00001, 0.00001, 0.00001, 0.000005, 0.000005, 0.000005}));
  EXPECT_EQ(s.alpha, (std::vector<double>{1, 1, 1, 2, 2, 2}));
  EXPECT_EQ(s.Par_tau, std::vector<double>(6, 0.5));
  EXPECT_EQ(s.k_recession, std::vector<double>(6, 1));
  // Without a Par_m key, m is derived as 1 - 1/n: n = 2 gives 0.5 in layer 1, and n = 1.5 gives
  // about 0.333 in layer 5.
  EXPECT_DOUBLE_EQ(s.Par_m[1], 0.5);
  EXPECT_DOUBLE_EQ(s.Par_m[5], 1 - 1 / 1.5);
  EXPECT_FLOAT_EQ(s.FCap, 25);
  EXPECT_FLOAT_EQ(s.mSB, 35);
  // The share is (mSB - FCap) / 100, here (35 - 25) / 100.
  EXPECT_FLOAT_EQ(s.fillableShare, 0.1f);
  EXPECT_FLOAT_EQ(s.ksat_gradflow, 0.00001f);
  EXPECT_FLOAT_EQ(s.suction, 300);
  // The entry's number is divided by 3600000, the factor from mm/h to m/s (1000 mm per m times
  // 3600 s per h), so the default of 1000 is stored as about 0.000278.
  EXPECT_DOUBLE_EQ(s.PMacroThresh, 1000.0 / 3600000);
  EXPECT_EQ(s.MacroCapacity, 0);
  EXPECT_EQ(s.MacroDepth, 1);
  EXPECT_EQ(s.CapacityRedu, 1);
  EXPECT_EQ(s.maxratio, 1000);
  EXPECT_EQ(s.grainSizes[2], 0.3334);
  EXPECT_EQ(s.conductivityTableSize, 23);
  EXPECT_EQ(s.suctionTableSize, 23);
  ASSERT_EQ(s.thetaForSuction.size(), 6u);
  EXPECT_EQ(s.thetaForSuction[0], s.thetaForSuction[1]);  // element 0 mirrors layer 1
  // Element 1 belongs to suction head 0, so it holds theta_sat, which is 0.35 for layer 5 in
  // horizon 2.
  EXPECT_EQ(s.thetaForSuction[5][1], 0.35);
  EXPECT_EQ(s.suctionHeads[3], kSuctionHeads);
}

// Commas, tabs and line ends separate the numbers of a list just as blanks do, so a list may run
// over several lines up to its semicolon. The scalar keys get values other than their defaults, so
// that a key which is skipped shows up.
TEST(SoilRecord, ScalarKeysCommasAndLineEndsInLists) {
  Reading r(Entry("FCap = 20; mSB = 30; ksat_gradflow = 0.003; suction = 200;\n"
                  "PMacroThresh = 36; MacroCapacity = 7.2; CapacityRedu = 0.8; MacroDepth = 0.5;\n"
                  "maxration = 5;\nPar_tau = 0.4,\n0.3; k_recession = 1,1;\n"
                  "GrainSizeDist = 0.5, 0.3, 0.2, 0, 0, 0, 0;\n",
                  "layers = 2,\t3;\nksat = 0.00001,0.000005;\ntheta_sat = 0.4\n0.35;\n"
                  "theta_res = 0.1 0.05; alpha = 1 2; Par_n = 2 1.5; thickness = 0.1 0.1;\n"));
  ASSERT_EQ(r.code, 0) << r.out.str();
  const SoilRecord& s = r.record;
  EXPECT_EQ(s.layerCount, 5);
  // Layer 3 is the first layer of horizon 2, because horizon 1 takes layers 1 and 2.
  EXPECT_EQ(s.ksat[3], 0.000005);
  EXPECT_EQ(s.theta_sat[5], 0.35);
  EXPECT_EQ(s.Par_tau[5], 0.3);
  EXPECT_FLOAT_EQ(s.FCap, 20);
  EXPECT_FLOAT_EQ(s.fillableShare, 0.1f);
  EXPECT_FLOAT_EQ(s.ksat_gradflow, 0.003f);
  EXPECT_FLOAT_EQ(s.suction, 200);
  // 36 / 3600000 = 0.00001; MacroCapacity is converted the same way, 7.2 / 3600000 = 0.000002.
  EXPECT_DOUBLE_EQ(s.PMacroThresh, 0.00001);
  EXPECT_DOUBLE_EQ(s.MacroCapacity, 0.000002);
  EXPECT_EQ(s.CapacityRedu, 0.8);
  EXPECT_EQ(s.MacroDepth, 0.5);
  EXPECT_EQ(s.maxratio, 5);  // the older spelling
  EXPECT_EQ(s.grainSizes[0], 0.5);
  EXPECT_EQ(s.grainSizes[2], 0.2);
}

TEST(SoilRecord, KeysMatchWholeWordsOnly) {
  // ksat_gradflow after ksat, Par_n_old beside Par_n, maxratio before
  // maxration: none of them is taken for the other key.
  Reading r(Entry("ksat_gradflow = 0.003; Par_n_old = 9 9; maxratio = 7; maxration = 5;\n"
                  "xFCap = 10;\n"));
  ASSERT_EQ(r.code, 0) << r.out.str();
  // If ksat also matched the start of ksat_gradflow, the later 0.003 would displace the two
  // horizon values, because the last occurrence of a per-horizon key counts.
  EXPECT_EQ(r.record.ksat[1], 0.00001);
  EXPECT_EQ(r.record.ksat[5], 0.000005);
  EXPECT_FLOAT_EQ(r.record.ksat_gradflow, 0.003f);
  EXPECT_EQ(r.record.Par_n[1], 2);
  // With both spellings present maxratio decides, and the 5 given for maxration is left aside.
  EXPECT_EQ(r.record.maxratio, 7);
  // xFCap ends in FCap but is a different word, so the default stays.
  EXPECT_FLOAT_EQ(r.record.FCap, 25);
  // a per-horizon key at its last occurrence, a scalar at its first
  Reading twice(Entry("Par_tau = 0.1 0.1; Par_tau = 0.2 0.2; FCap = 11; FCap = 12;\n"));
  ASSERT_EQ(twice.code, 0) << twice.out.str();
  EXPECT_EQ(twice.record.Par_tau[1], 0.2);
  EXPECT_FLOAT_EQ(twice.record.FCap, 11);
}

TEST(SoilRecord, KsatDecreasesWithDepthInsideEachHorizonDownToTwoMetres) {
  const std::string common =
      "theta_sat = 0.4 0.4; theta_res = 0.1 0.1; alpha = 1 1; Par_n = 2 2;\n";
  Reading two(Entry("", "layers = 2 3; ksat = 1 1; thickness = 0.1 0.1; k_recession = 0.5 0.5;\n" +
                            common));
  ASSERT_EQ(two.code, 0) << two.out.str();
  // The factor is raised to the depth of the layer's midpoint below the top of its own horizon.
  // Layers 0.1 thick give 0.05 and 0.15 in horizon 1; the depth then starts again in horizon 2
  // with 0.05, 0.15 and 0.25. The leading 0.05 is element 0, the copy of layer 1.
  const std::vector<double> exponents{0.05, 0.05, 0.15, 0.05, 0.15, 0.25};
  for (size_t j = 0; j < exponents.size(); ++j)
    EXPECT_DOUBLE_EQ(two.record.ksat[j], std::pow(0.5, exponents[j])) << j;

  // There is one horizon here, so the second numbers in common are surplus and ignored. Layers 1
  // thick have their midpoints at 0.5, 1.5, 2.5 and 3.5, which puts layers 3 and 4 beyond the two
  // metres.
  Reading deep(Entry("", "layers = 4; ksat = 1; thickness = 1; k_recession = 0.5;\n" + common));
  ASSERT_EQ(deep.code, 0) << deep.out.str();
  EXPECT_DOUBLE_EQ(deep.record.ksat[1], std::pow(0.5, 0.5));
  EXPECT_DOUBLE_EQ(deep.record.ksat[2], std::pow(0.5, 1.5));
  // Below the limit the factor is not applied at all: ksat is back at its full 1 and does not stay
  // at the reduced value of layer 2.
  EXPECT_EQ(deep.record.ksat[3], 1);  // midpoint at 2.5
  EXPECT_EQ(deep.record.ksat[4], 1);
}

// With alpha = 1, n = 2 and therefore m = 0.5, the van Genuchten formulas are short enough to
// write out: theta = theta_res + (theta_sat - theta_res) * (1 + (alpha * h)^n)^-m. Table points
// are numbered 1 to 23 and run from head 0 to head 150.
TEST(SoilRecord, VanGenuchtenTablesAndLookUps) {
  Reading r(Entry("", "layers = 1; ksat = 1; thickness = 0.1; theta_sat = 0.4; theta_res = 0.1;\n"
                      "alpha = 1; Par_n = 2;\n"));
  ASSERT_EQ(r.code, 0) << r.out.str();
  const SoilRecord& s = r.record;
  const SoilLayerTable& theta = s.thetaForConductivity[1];
  EXPECT_EQ(theta, s.thetaForSuction[1]);
  EXPECT_EQ(theta[0], 0.4);
  EXPECT_EQ(theta[1], 0.4);
  // The dry end is exactly theta_res. The formula alone would still give about 0.102 at head 150,
  // and SuctionFromTheta could then not reach 150 at 0.1 by interpolation.
  EXPECT_EQ(theta[23], 0.1);
  EXPECT_DOUBLE_EQ(theta[15], 0.1 + 0.3 * std::pow(1 + 1.44, -0.5));  // head 1.2
  EXPECT_EQ(s.relConductivity[1][1], 1);
  EXPECT_EQ(s.relConductivity[1][23], 0);
  // x is (alpha * h)^n = 0.04. t is 1 - (alpha * h)^(n - 1) * (1 + x)^-m, about 0.804. The
  // exponent 0.25 is m times the default Par_tau, 0.5 * 0.5, and the result is about 0.640.
  const double x = 0.2 * 0.2;  // head 0.2, element 10
  const double t = 1 - 0.2 * std::pow(1 + x, -0.5);
  EXPECT_DOUBLE_EQ(s.relConductivity[1][10], t * t / std::pow(1 + x, 0.25));
  // Looking up suction from theta needs a strict fall, since two equal neighbours would leave no
  // width to interpolate over. The loop starts at 1 because elements 0 and 1 are both 0.4.
  for (int i = 1; i < 23; ++i) EXPECT_GT(theta[i], theta[i + 1]) << i;

  // Arguments at or beyond the ends of the table give the end values: a theta of 0.45, above
  // saturation, is treated like 0.4.
  EXPECT_EQ(s.SuctionFromTheta(1, 0.4), 0);
  EXPECT_EQ(s.SuctionFromTheta(1, 0.1), 150);
  EXPECT_EQ(s.SuctionFromTheta(1, 0.45), 0);
  // Between two points the look-up is linear: halfway between the thetas of heads 1.2 and 1.6 lies
  // head 1.4.
  EXPECT_DOUBLE_EQ(s.SuctionFromTheta(1, (theta[15] + theta[16]) / 2), 1.4);
  EXPECT_EQ(s.RelConductivity(1, 0.1), 0);
  EXPECT_EQ(s.RelConductivity(1, 0.45), 1);
  EXPECT_DOUBLE_EQ(s.RelConductivity(1, theta[10]), s.relConductivity[1][10]);
  EXPECT_DOUBLE_EQ(s.ThetaFromSuction(1, 1.2), theta[15]);
  EXPECT_DOUBLE_EQ(s.ThetaFromSuction(1, 1.4), (theta[15] + theta[16]) / 2);
  EXPECT_EQ(s.ThetaFromSuction(1, -1), 0.4);
  EXPECT_EQ(s.ThetaFromSuction(1, 150), 0.1);
  // Layer 0 is a valid argument and answers like layer 1.
  EXPECT_EQ(s.ThetaFromSuction(0, 1.2), s.ThetaFromSuction(1, 1.2));
}

// An unreadable number is not an error in itself. It still occupies its place in the list, so the
// ksat list below passes the check for one number per horizon, and k_recession gives its 0.5 to
// horizon 2. A key that has a default may even have an empty list.
TEST(SoilRecord, UnreadableNumbersAfterAPresentKeyKeepWhatTheyHad) {
  Reading r(Entry("FCap = abc; k_recession = x 0.5; Par_tau = ; maxratio;\n",
                  "layers = 2 3; ksat = 0.00001 x; theta_sat = 0.4 0.35; theta_res = 0.1 0.05;\n"
                  "alpha = 1 2; Par_n = 2 1.5; thickness = 0.1 0.1;\n"));
  ASSERT_EQ(r.code, 0) << r.out.str();
  EXPECT_FLOAT_EQ(r.record.FCap, 25);
  EXPECT_EQ(r.record.k_recession[1], 1);
  EXPECT_EQ(r.record.k_recession[3], 0.5);
  EXPECT_EQ(r.record.Par_tau[4], 0.5);
  EXPECT_EQ(r.record.maxratio, 1000);
  EXPECT_EQ(r.record.ksat[5], 0);  // horizon 2's number is unreadable
}

// A fault in the content of an entry prints its specific message, if it has one, and the entry,
// then the generic message and the entry again. An unknown method ends the reading earlier,
// without the generic part.
TEST(SoilRecord, FaultyEntriesEndWithTheirMessageAndCode29) {
  const std::string generic = "Soil table code 7: some values couldn't be read\n";
  struct Case {
    std::string text;
    std::string message;  // printed before the generic message ("" for none)
  };
  // Each grain size list breaks one rule: the first sums to 1 but has no sand, the second sums to
  // 1 with a negative part, and the third is positive where it must be but sums to 0.9.
  const Case cases[] = {
      {"7 loam method = OtherMethod {\nlayers = 1;\n}\n", "soil table definition method unknown "},
      {Entry("", "layers = 1; theta_sat = 0.4; theta_res = 0.1; alpha = 1; Par_n = 2; "
                 "thickness = 0.1;\n"),
       ""},  // no ksat
      {Entry("", "ksat = 1; theta_sat = 0.4; theta_res = 0.1; alpha = 1; Par_n = 2; "
                 "thickness = 0.1;\n"),
       ""},  // no layers
      {"x loam method = MultipleHorizons {\nlayers = 1;\n}\n", ""},
      {Entry("GrainSizeDist = 0 0.5 0.5 0 0 0 0;"),
       " Grainsize distribution: fraction of sand must be > 0 \nsoil type: 7\n"},
      {Entry("GrainSizeDist = 0.5 0.6 -0.1 0 0 0 0;"),
       " Grainsize distribution: all grain size fractions must be >= 0 (sand must be >0)\n"
       "soil type: 7\n"},
      {Entry("GrainSizeDist = 0.5 0.3 0.1 0 0 0 0;"),
       " Grainsize distribution: sum of all fractions (sand, silt, clay, stones1..4) must be "
       "1.0\n soil type: 7\n"},
  };
  for (const auto& c : cases) {
    Reading r(c.text);
    EXPECT_EQ(r.code, 29) << c.text;
    const std::string o = r.out.str();
    if (c.message == "soil table definition method unknown ") {
      EXPECT_EQ(o, c.message + c.text + "\n");
      continue;
    }
    EXPECT_EQ(o, c.message + (c.message.empty() ? "" : c.text + "\n") + generic + c.text + "\n");
  }
}

TEST(SoilRecord, LayerCountsAndVanGenuchtenParametersOutOfRangeAreRefused) {
  const std::string base = "ksat = 1; thickness = 0.1;\n";
  struct Case {
    std::string keys;
    std::string reason;  // begins the specific message
  };
  // The counts 600 and 401 add up to 1001 layers. In the last case the single parameters are
  // acceptable, but m * Par_tau = 2/3 * -300 = -200, so the conductivity formula multiplies by (1
  // + (alpha * h)^n)^200. At head 1.2 that is 1729^200, far beyond the range of a double.
  const Case cases[] = {
      {"layers = 0; theta_sat = 0.4; theta_res = 0.1; alpha = 1; Par_n = 2;", "the layers"},
      {"layers = -1; theta_sat = 0.4; theta_res = 0.1; alpha = 1; Par_n = 2;", "the layers"},
      {"layers = 2.5; theta_sat = 0.4; theta_res = 0.1; alpha = 1; Par_n = 2;", "the layers"},
      {"layers = 600 401; theta_sat = 0.4; theta_res = 0.1; alpha = 1; Par_n = 2;", "the layers"},
      {"layers = 1; theta_sat = 0.1; theta_res = 0.1; alpha = 1; Par_n = 2;", "van Genuchten"},
      {"layers = 1; theta_sat = 1.2; theta_res = 0.1; alpha = 1; Par_n = 2;", "van Genuchten"},
      {"layers = 1; theta_sat = 0.4; theta_res = -0.1; alpha = 1; Par_n = 2;", "van Genuchten"},
      {"layers = 1; theta_sat = 0.4; theta_res = 0.1; alpha = 0; Par_n = 2;", "van Genuchten"},
      {"layers = 1; theta_sat = 0.4; theta_res = 0.1; alpha = 1; Par_n = 1;", "van Genuchten"},
      {"layers = 1; theta_sat = 0.4; theta_res = 0.1; alpha = 1; Par_n = 0;", "van Genuchten"},
      {"layers = 1; theta_sat = 0.4; theta_res = 0.1; alpha = 1; Par_n = 2; Par_m = 1.5;",
       "van Genuchten"},
      {"layers = 1; theta_sat = 0.4; theta_res = 0.1; alpha = 1; Par_n = x;", "van Genuchten"},
      {"layers = 1; theta_sat = 0.4; theta_res = 0.1; alpha = 10; Par_n = 3; Par_tau = -300;",
       "the relative conductivities"},
  };
  for (const auto& c : cases) {
    Reading r(Entry("", c.keys + "\n" + base));
    EXPECT_EQ(r.code, 29) << c.keys;
    const std::string o = r.out.str();
    // A wrong layer count concerns the soil type as a whole, while a wrong parameter is reported
    // with the first layer that has it.
    const std::string reason =
        c.reason == "the layers" ? "soil type 7: the layers" : "soil type 7, layer 1: " + c.reason;
    // rfind with position 0 can match at the start only, so this checks what the output begins
    // with.
    EXPECT_EQ(o.rfind(reason, 0), 0u) << c.keys << "\n" << o;
    EXPECT_NE(o.find("Soil table code 7: some values couldn't be read\n"), std::string::npos) << o;
  }
}

TEST(SoilRecord, ShortHorizonListsAndNegativeRecessionFactorsAreRefused) {
  const std::string required[] = {"ksat = 0.00001 0.000005;", "theta_sat = 0.4 0.35;",
                                  "theta_res = 0.1 0.05;",    "alpha = 1 2;",
                                  "Par_n = 2 1.5;",           "thickness = 0.1 0.1;"};
  // Every required key with only the first horizon's number, in turn.
  struct Case {
    std::string keys;
    std::string reason;  // begins the output
  };
  std::vector<Case> cases;
  // One case per key, with the other keys complete, so that the message has to name the shortened
  // one. Cutting at the last blank turns "ksat = 0.00001 0.000005;" into "ksat = 0.00001;".
  for (const std::string& shortened : required) {
    std::string keys = "layers = 2 3;\n";
    for (const std::string& key : required)
      keys += (key == shortened ? key.substr(0, key.rfind(' ')) + ";" : key) + "\n";
    const std::string name = shortened.substr(0, shortened.find(' '));
    cases.push_back(
        {keys, "soil type 7: the key \"" + name + "\" needs one number per horizon (2), but "
               "holds 1\n"});
  }
  const std::string all = "layers = 2 3;\n" + required[0] + required[1] + required[2] +
                          required[3] + required[4] + required[5] + "\n";
  // The complete ksat list comes first, but the empty one after it is the last occurrence and
  // therefore the one that is counted.
  cases.push_back({all + "ksat = ;\n", "soil type 7: the key \"ksat\" needs one number per "
                                       "horizon (2), but holds 0\n"});
  // The second number belongs to horizon 2, whose first layer is layer 3.
  cases.push_back({all + "k_recession = 0.5 -0.5;\n",
                   "soil type 7, layer 3: k_recession -0.5 is negative; it has to be 0 or more\n"});
  // There is no tolerance around 0: even -1e-9 is refused.
  cases.push_back({all + "k_recession = -1e-9 1;\n", "soil type 7, layer 1: k_recession"});
  for (const auto& c : cases) {
    Reading r(Entry("", c.keys));
    EXPECT_EQ(r.code, 29) << c.keys;
    const std::string o = r.out.str();
    EXPECT_EQ(o.rfind(c.reason, 0), 0u) << c.keys << "\n" << o;
    EXPECT_NE(o.find("Soil table code 7: some values couldn't be read\n"), std::string::npos) << o;
  }
  // longer lists and a factor of 0 are taken as before
  Reading r(Entry("ksat = 0.00001 0.000005 0.1; k_recession = 0 1 2;\n", all));
  ASSERT_EQ(r.code, 0) << r.out.str();
  // 0 to the power of a midpoint depth is 0, so horizon 1 loses its ksat entirely. Horizon 2 has
  // the factor 1 and keeps its value; the third numbers belong to no horizon.
  EXPECT_EQ(r.record.ksat[0], 0);
  EXPECT_EQ(r.record.ksat[2], 0);
  EXPECT_EQ(r.record.ksat[3], 0.000005);
  EXPECT_EQ(r.record.ksat[5], 0.000005);
}

// The numbers follow the name in the order FCap, mSB, ksat_gradflow, suction. No layers or tables
// arise, and fields such as PMacroThresh keep what the constructor gave them, 1 here instead of a
// converted rate.
TEST(SoilRecord, OneLineEntryReadsFourValuesAndKeepsTheRecordDefaults) {
  SoilRecord s(4);
  std::ostringstream out;
  s.ReadOldFormat(out, "4 sand 20 30 0.0001 200\n", 1);
  EXPECT_EQ(s.code, 4);
  EXPECT_EQ(s.name, "sand");
  EXPECT_FLOAT_EQ(s.FCap, 20);
  EXPECT_FLOAT_EQ(s.mSB, 30);
  EXPECT_FLOAT_EQ(s.fillableShare, 0.1f);
  EXPECT_FLOAT_EQ(s.ksat_gradflow, 0.0001f);
  EXPECT_FLOAT_EQ(s.suction, 200);
  EXPECT_EQ(s.layerCount, 0);
  EXPECT_TRUE(s.thetaForSuction.empty());
  EXPECT_EQ(s.PMacroThresh, 1);
  EXPECT_EQ(s.MacroDepth, 0);
  EXPECT_EQ(s.maxratio, 0);
  EXPECT_EQ(out.str(), "");

  // Reading stops at the first unreadable number: mSB keeps its default, and the 100 behind it
  // never reaches suction. The code in the text replaces the 2 given to the constructor.
  SoilRecord cut(2);
  cut.ReadOldFormat(out, "5 silt 22 x 0.1 100\n", 1);
  EXPECT_EQ(cut.code, 5);
  EXPECT_FLOAT_EQ(cut.FCap, 22);
  EXPECT_FLOAT_EQ(cut.mSB, 35);
  EXPECT_FLOAT_EQ(cut.suction, 300);
  // Still derived after the early stop, from the FCap that was read and the default mSB: (35 - 22)
  // / 100.
  EXPECT_FLOAT_EQ(cut.fillableShare, 0.13f);
}

}  // namespace
