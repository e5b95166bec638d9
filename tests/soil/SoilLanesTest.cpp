/*
 * Checks that computing several cells side by side gives the same bits as computing them one by
 * one. The first two tests feed tables of hand-picked cells to the soil step and to the
 * infiltration formulas, once as single floats and once packed into lanes, and compare the bytes.
 * The catchment test does the same for the whole model: Run builds it and steps it through varying
 * input, and the results of a normal run are compared with those of a run under CellsOneByOne. The
 * tables aim at the branches of the formulas, because lanes taking different branches at once are
 * where the two ways could part.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CellsOneByOne.h"
#include "SoilCatchment.h"
#include "core/GridNames.h"
#include "soil/InfiltrationExcess.h"
#include "soil/SoilCellStep.h"

namespace {

// The bytes of a cell's storages and outputs after its step.
struct CellBytes {
  // State and output are compared as one block of memory, so padding in either type would bring
  // undefined bytes into the comparison.
  soilstep::CellState s;
  soilstep::CellOutput o;
};

// One cell of the kernel's table: what it is given and carries in.
struct KernelCase {
  const char* what;
  soilstep::CellInput in;
  // The state before the step. SoilCell updates its state argument, so the tests work on copies
  // and leave the table as it is.
  soilstep::CellState s;
};

// SDmean 50 mm, m 20 mm, drainable porosity 0.1 and Rrueck 0.5, so that
// the table lies at SDroot = 50 mm per metre of root depth; Pgrenz 5 mm.
const KernelCase kCases[] = {
    // offset rootDepth porosity nFK Ksat water excess snow | SB SUZ SIF SSP nFKia SBia SBold
    {"table inside, SD below 0.1",
     {49.95f, 1, 0.1f, 100, 3, 3, 0, false}, {0.4f, 2, 5, 0.5f, 0, 1, 0.4f}},
    {"SD just below 0.1", {49.9f, 1, 0.1f, 100, 3, 1, 0, false}, {0.4f, 2, 0, 0.5f, 3, 0.5f, 0.4f}},
    {"rising, SSP above the new partition",
     {30, 1, 0.1f, 20, 2, 2, 0, false}, {0.5f, 1, 30, 0.8f, 0, 1, 0.6f}},
    {"rising, SSP below the new partition",
     {30, 1, 0.1f, 100, 2, 2, 0, false}, {0.5f, 1, 30, 0.2f, 4, 0.5f, 0.6f}},
    {"no SDroot, inactive storage filled",
     {0, 0, 0.1f, 100, 1, 0, 0, false}, {0.5f, 0, 0, 0, 5, 0.5f, 0.5f}},
    {"deep table rising into the inactive storage",
     {-30, 1, 0.1f, 100, 1, 0, 0, false}, {0.5f, 0, 0, 0, 170, 0.25f, 0.5f}},
    {"deep table below the inactive storage",
     {-30, 1, 0.1f, 100, 1, 0, 0, false}, {0.5f, 0, 0, 0, 50, 0.25f, 0.5f}},
    {"no capacity, spilling inactive storage",
     {0, 0, 0.1f, 0, 1, 20, 0, false}, {0.5f, 0, 0, 0, 10, 0.5f, 0.5f}},
    {"negative capacity, small inactive storage",
     {0, 1, 0.1f, -5, 1, 20, 0, false}, {0.5f, 0, 8, 0, 0.5f, 0.5f, 0.5f}},
    {"snow cover", {10, 1, 0.1f, 100, 1, 6, 0, true}, {0.5f, 0, 0, 0, 0, 1, 0.5f}},
    {"snow cover without water", {10, 1, 0.1f, 100, 1, 0, 0, true}, {0.5f, 0, 0, 0, 0, 1, 0.5f}},
    {"full root zone spilling the inactive storage",
     {-10, 0.5f, 0.1f, 100, 1, 4, 0, false}, {0.98f, 0, 0, 0, 10, 0.9f, 0.98f}},
    {"full root zone into the inactive storage",
     {-10, 0.5f, 0.1f, 100, 1, 4, 0, false}, {0.98f, 0, 0, 0, 30, 0.1f, 0.98f}},
    {"full root zone, inactive storage below 1 mm",
     {-10, 0.5f, 0.1f, 100, 1, 4, 0, false}, {0.98f, 0, 0, 0, 0.5f, 0.1f, 0.98f}},
    {"input exactly Pgrenz", {0, 1, 0.1f, 100, 1, 5, 0, false}, {0.5f, 0, 0, 0, 0, 1, 0.5f}},
    {"unsaturated zone to the interflow storage",
     {30, 0.2f, 0.1f, 100, 0, 1, 0, false}, {0.5f, 15, 0, 0, 0, 1, 0.5f}},
    {"unsaturated zone within SD_QI_lim",
     {45, 0.05f, 0.1f, 100, 0, 1, 0, false}, {0.5f, 3, 2, 0, 0, 1, 0.5f}},
    {"saturation excess", {45, 0.05f, 0.1f, 100, 0, 1, 0, false}, {0.5f, 0, 25, 0, 0, 1, 0.5f}},
    {"negative deficit", {60, 1, 0.1f, 100, 4, 1, 0, false}, {0.5f, 5, 0, 1, 0, 1, 0.5f}},
    {"deficit exactly 0", {50, 1, 0.1f, 100, 4, 1, 0, false}, {0.5f, 5, 0, 1, 0, 1, 0.5f}},
    {"recharge limited by SUZ",
     {40, 0.1f, 0.1f, 100, 50, 0, 0, false}, {0.5f, 0.01f, 0, 0, 0, 1, 0.5f}},
    {"infiltration excess", {0, 1, 0.1f, 100, 1, 2, 2.5f, false}, {0.5f, 0, 0, 0, 0, 1, 0.5f}},
};
// There are 22 cases. The lane choice below steps through them by 5, which has no common factor
// with 22, so no case repeats among up to 22 lanes.
constexpr size_t kCaseCount = sizeof kCases / sizeof kCases[0];

soilstep::SubbasinParameters Parameters(float SD_QI_lim, bool delayed) {
  soilstep::SubbasinParameters p;
  // A cell's deficit is this mean less its offset: the offset 49.95 gives 0.05 mm, 50 gives
  // exactly 0 and 60 gives -10.
  p.SDmean = 50;
  p.m = 20;
  p.Kkorr = 1;
  p.SD_QI_lim = SD_QI_lim;
  // The share of the interflow storage kept over a step of 60 minutes with a recession constant of
  // 600 minutes, about 0.905.
  p.kQI = std::exp(-60.0f / 600.0f);
  p.Pgrenz = 5;
  p.rueck = 0.5f;
  p.SR_Anteil = 0.3f;
  p.alpha = 0.05f;
  p.delayedBaseflow = delayed;
  return p;
}

// Every case in every lane beside other cases gives the bits of its own
// one-cell step, with the interflow storage's reinfiltration on and off and
// with and without the delayed baseflow.
TEST(SoilLanes, SideBySideCellsGiveTheBitsOfTheOneCellStep) {
  using F = lanes::Floats;
  constexpr int32_t kWidth = lanes::kWidth;
  for (const auto& [lim, delayed] : {std::pair{10.0f, true}, std::pair{0.001f, false},
                                     std::pair{0.0f, true}}) {
    const soilstep::SubbasinParameters p = Parameters(lim, delayed);
    // The one-cell results are the reference. They are computed once per parameter set, before any
    // lanes are filled.
    std::vector<CellBytes> one(kCaseCount);
    for (size_t k = 0; k < kCaseCount; ++k) {
      one[k].s = kCases[k].s;
      one[k].o = soilstep::SoilCell(p, kCases[k].in, one[k].s);
    }
    for (size_t start = 0; start < kCaseCount; ++start) {
      // The lanes take the cases start, start + 5, start + 10 and so on, wrapping at the end. As
      // start runs through all cases, each case visits each lane, next to cases that take other
      // branches.
      size_t lane[kWidth];
      for (int32_t l = 0; l < kWidth; ++l)
        lane[l] = (start + static_cast<size_t>(l) * 5) % kCaseCount;
      // the lanes of one value of the cases
      const auto side = [&](auto value) {
        // Gathers one member from the case of each lane into an array and loads it, so lane l
        // holds the value of case lane[l].
        float v[kWidth];
        for (int32_t l = 0; l < kWidth; ++l) v[l] = value(kCases[lane[l]]);
        return lanes::Load<F>(v);
      };
      soilstep::CellInputOf<F> in;
      in.offset = side([](const KernelCase& c) { return c.in.offset; });
      in.rootDepth = side([](const KernelCase& c) { return c.in.rootDepth; });
      in.porosity = side([](const KernelCase& c) { return c.in.porosity; });
      in.nFK = side([](const KernelCase& c) { return c.in.nFK; });
      in.Ksat = side([](const KernelCase& c) { return c.in.Ksat; });
      in.water = side([](const KernelCase& c) { return c.in.water; });
      in.excess = side([](const KernelCase& c) { return c.in.excess; });
      // The flag cannot be loaded as a bool, so it travels as 1 or 0 and the comparison with 0
      // turns it into a mask per lane.
      in.snowCovered = side([](const KernelCase& c) { return c.in.snowCovered ? 1.0f : 0.0f; }) > 0;
      soilstep::CellStateOf<F> s;
      s.SB = side([](const KernelCase& c) { return c.s.SB; });
      s.SUZ = side([](const KernelCase& c) { return c.s.SUZ; });
      s.SIF = side([](const KernelCase& c) { return c.s.SIF; });
      s.SSP = side([](const KernelCase& c) { return c.s.SSP; });
      s.nFKia = side([](const KernelCase& c) { return c.s.nFKia; });
      s.SBia = side([](const KernelCase& c) { return c.s.SBia; });
      s.SBold = side([](const KernelCase& c) { return c.s.SBold; });
      // The step changes s as well as returning o, so both have to be read back afterwards.
      const soilstep::CellOutputOf<F> o = soilstep::SoilCell<F>(p, in, s);
      for (int32_t l = 0; l < kWidth; ++l) {
        SCOPED_TRACE(std::string(kCases[lane[l]].what) + ", SD_QI_lim " + std::to_string(lim));
        CellBytes wide;
        // The values are listed in the order of the struct's members. A member added or moved in
        // CellState or CellOutput has to be followed here, or the bytes are compared with the
        // wrong ones.
        wide.s = soilstep::CellState{s.SB[l],    s.SUZ[l],  s.SIF[l],  s.SSP[l],
                                     s.nFKia[l], s.SBia[l], s.SBold[l]};
        wide.o = soilstep::CellOutput{o.SD[l],    o.QI[l],    o.QD[l],
                                      o.recharge[l], o.QBBin[l], o.snowShare[l]};
        const CellBytes& want = one[lane[l]];
        // Bytes rather than values: 0 and -0 count as different, and a NaN matches the same NaN,
        // which == would reject.
        EXPECT_EQ(std::memcmp(&wide, &want, sizeof wide), 0)
            << "SB " << wide.s.SB << " / " << want.s.SB << ", SUZ " << wide.s.SUZ << " / "
            << want.s.SUZ << ", SD " << wide.o.SD << " / " << want.o.SD << ", QD " << wide.o.QD
            << " / " << want.o.QD << ", recharge " << wide.o.recharge << " / "
            << want.o.recharge;
      }
    }
  }
}

// The infiltration's cells: what each is given.
struct InfiltrationCase {
  const char* what;
  // These six go to FillablePorosity, whose result is an input of the Green-Ampt step with the
  // values of the next line.
  float SD, SUZ, porosity, nFK, SB, R;  // the fillable porosity's
  float x, K, psi, markerBefore;        // Green-Ampt's
};
const InfiltrationCase kInfiltrationCases[] = {
    {"saturates within the step", 50, 0, 0.1f, 100, 0.5f, 1, 20, 3.6f, 100, 0},
    {"saturated before", 50, 0, 0.1f, 100, 0.5f, 1, 20, 3.6f, 100, 1},
    {"no saturation within the step", 50, 0, 0.1f, 100, 0.5f, 1, 4, 3.6f, 100, 0},
    {"input not above the conductivity", 50, 0, 0.1f, 100, 0.5f, 1, 3.6f, 3.6f, 100, 1},
    {"no conductivity", 50, 0, 0.1f, 100, 0.5f, 1, 20, 0, 100, 0},
    {"no deficit, no root depth: nothing to fill", 0, 0, 0.1f, 100, 0.5f, 0, 20, 3.6f, 100, 0},
    {"negative deficit, root zone only", -5, 0, 0.1f, 100, 0.2f, 0.5f, 30, 2, 300, 0},
    {"the capacity above the input", 80, 10, 0.1f, 100, 0.1f, 2, 6, 5, 400, 1},
    {"no input", 50, 0, 0.1f, 100, 0.5f, 1, 0, 3.6f, 100, 0},
};
// Nine cases, stepped through by 2 below. As 2 and 9 have no common factor, up to nine lanes hold
// different cases.
constexpr size_t kInfiltrationCount = sizeof kInfiltrationCases / sizeof kInfiltrationCases[0];

TEST(SoilLanes, SideBySideInfiltrationGivesTheBitsOfTheOneCellStep) {
  using F = lanes::Floats;
  constexpr int32_t kWidth = lanes::kWidth;
  // P is the share that infiltrates through macropores. The two ends, nothing and everything, are
  // tested besides a value in between.
  for (const float P : {0.0f, 0.2f, 1.0f}) {
    for (size_t start = 0; start < kInfiltrationCount; ++start) {
      size_t lane[kWidth];
      for (int32_t l = 0; l < kWidth; ++l)
        lane[l] = (start + static_cast<size_t>(l) * 2) % kInfiltrationCount;
      const auto side = [&](auto value) {
        float v[kWidth];
        for (int32_t l = 0; l < kWidth; ++l) v[l] = value(kInfiltrationCases[lane[l]]);
        return lanes::Load<F>(v);
      };
      using C = InfiltrationCase;
      // The porosity computed in lanes is passed on to the lanes of GreenAmpt, so the two formulas
      // are tested as a chain, just as the one-cell reference below chains them.
      const F n = infiltration::FillablePorosity<F>(
          side([](const C& c) { return c.SD; }), side([](const C& c) { return c.SUZ; }),
          side([](const C& c) { return c.porosity; }), side([](const C& c) { return c.nFK; }),
          side([](const C& c) { return c.SB; }), side([](const C& c) { return c.R; }));
      const infiltration::ResultOf<F> r = infiltration::GreenAmpt<F>(
          side([](const C& c) { return c.x; }), side([](const C& c) { return c.K; }), n,
          side([](const C& c) { return c.psi; }), P,
          side([](const C& c) { return c.markerBefore; }));
      for (int32_t l = 0; l < kWidth; ++l) {
        const C& c = kInfiltrationCases[lane[l]];
        SCOPED_TRACE(std::string(c.what) + ", P " + std::to_string(P));
        const float one =
            infiltration::FillablePorosity(c.SD, c.SUZ, c.porosity, c.nFK, c.SB, c.R);
        const infiltration::Result want =
            infiltration::GreenAmpt(c.x, c.K, one, c.psi, P, c.markerBefore);
        // The porosity and the five members of the result are laid out in the same order in both
        // arrays, so one comparison covers all six.
        const float wide[] = {n[l], r.excess[l], r.water[l], r.marker[l], r.ts[l], r.F[l]};
        const float alone[] = {one, want.excess, want.water, want.marker, want.ts, want.F};
        EXPECT_EQ(std::memcmp(wide, alone, sizeof wide), 0)
            << "n " << wide[0] << " / " << alone[0] << ", excess " << wide[1] << " / "
            << alone[1] << ", water " << wide[2] << " / " << alone[2];
      }
    }
  }
}

// Three subbasins broken by holes, lake and glacier cells and runs shorter
// than the lanes, with inputs that vary from cell to cell and step to step
// (nodata water among them): the model's grids, runoff and deficits are the
// same bytes whether the cell loop takes its cells side by side or one by
// one.
class SoilLanesCatchment : public SoilCatchment {
 protected:
  struct Case {
    const char* what;
    int32_t methode;
    float SHmax;
    bool snow;
  };
  // Builds the catchment anew from fixed formulas and returns the grids and subbasin values after
  // every step in one long vector. Two calls with the same case start from the same input, so a
  // difference between their vectors can come only from the way the cells were taken.
  std::vector<float> Run(const Case& k) {
    constexpr int32_t R = 6, C = 13;
    // The runs of equal subbasins have lengths from 1 to 13, so full groups of lanes and
    // remainders both occur. The X cells cut runs of the same subbasin in two.
    const std::vector<float> zones = {
        1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2,  //
        1, 1, 1, X, 1, 1, 1, 1, 1, 2, 2, 2, 2,  //
        2, 2, 2, 2, 2, 3, 3, 3, 3, 1, 1, 1, 1,  //
        X, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, X,  //
        3, 3, 3, 3, 3, 3, 1, 1, 1, 1, 2, 2, 2,  //
        1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    Shape(R, C, zones);
    std::vector<float> lambda, nFK, root, sb, snow, ks, lakes(R * C, X), ice(R * C, X);
    // The factors and moduli differ from grid to grid, so neighbouring cells rarely share a
    // combination. Every ninth cell has no field capacity and every seventh no root depth, which
    // brings in the special cases of the kernel. The index stays between 4 and 13.6.
    for (int32_t n = 0; n < R * C; ++n) {
      lambda.push_back(4 + static_cast<float>(n * 7 % 13) * 0.8f);
      nFK.push_back(n % 9 == 0 ? 0 : 40 + static_cast<float>(n * 13 % 17) * 10);
      root.push_back(n % 7 == 0 ? 0 : 0.3f + static_cast<float>(n % 5) * 0.3f);
      sb.push_back(0.2f + static_cast<float>(n * 3 % 8) * 0.1f);
      snow.push_back(n % 4 == 0 ? 10.0f : n % 4 == 1 ? 15.0f : 0.0f);
      ks.push_back(1e-6f * static_cast<float>(1 + n % 3));
    }
    // The arrays count from 0 by rows: 2 is row 1, column 3, and 5 * 13 + 6 = 71 is row 6, column
    // 7.
    lakes[2] = lakes[5 * C + 6] = 1;   // lake cells in rows 1 and 6
    // 2 * 13 + 6 is row 3, column 7, and 4 * 13 + 1 is row 5, column 2; both lie within runs of
    // subbasin 3 and interrupt them.
    ice[2 * C + 6] = ice[4 * C + 1] = 1;  // glacier cells of subbasin 3
    Grid(std::string(gridname::TopographicFaktor), lambda);
    Grid(std::string(gridname::AvailableSoilMoisture), nFK);
    Grid("root_depth1", root);
    Grid(std::string(gridname::SoilStorage), sb);
    Grid(std::string(gridname::HydraulicConductivity), ks);
    if (k.snow) Grid("snowstorage_solid", snow);
    Grid("lake_codes", lakes);
    Grid("max_ponding_storage", 2);
    Grid("ponding_storage_top", 0);
    Grid("ice_firn", ice);
    methode = k.methode;
    // This entry of the defaults carries SHmax and has to be set before Build reads the
    // parameters.
    defaults[4] = k.SHmax;
    infiltrationSection = "1\n60\ninfex.grd\n0\ninfex.sta 1001\nsat.grd\n0\n0.2\n";
    EXPECT_EQ(Build(DefaultTable(), "[lake_model]\n1\n1\n"), 0) << Messages();
    // Without a model there is nothing to step. The empty result stops the caller at its check for
    // an empty vector.
    if (soil == nullptr) return {};
    std::vector<float> bytes;
    // Writing through p changes the precipitation grid in the store, which is how each step gets
    // new input without another Build.
    const FloatMatrix p = store[static_cast<size_t>(soil->FindGrid("precipitation"))].data;
    // Several steps are needed because the storages carry over: a difference in one step goes into
    // the next, and states arise that the first step does not have.
    for (int64_t step = 1; step <= 6; ++step) {
      for (int32_t i = 1; i <= R; ++i)
        for (int32_t j = 1; j <= C; ++j) {
          const int64_t n = (i - 1) * C + j - 1;
          // Every tenth cell is nodata, moving back by one cell per step. The others get 0.9 * n +
          // 3 * step wrapped at 14: in step 1 the cell n = 0 gets 3 mm and n = 20 gets 21 - 14 = 7
          // mm.
          p[i][j] = (n + step) % 10 == 0
                        ? X
                        : static_cast<float>(std::fmod(0.9 * static_cast<double>(n) +
                                                           3.0 * static_cast<double>(step),
                                                       14.0));
        }
      soil->TimeStep(step, 1, 6, 1995);
      for (const char* g :
           {"soil_storage", "unsaturated_zone_storage", "interflow_itorage",
            "saturated_soil_partition", "saturation_deficite", "directflow", "interflow",
            "inaktive_soil_moisture", "inaktive_field_capacity", "soil_storage_old", "peakflow",
            "precipitation", "infiltration_excess", "ponding_storage_top"}) {
        const std::vector<float> v = Values(g);
        // A misspelt or missing grid would add nothing to either vector and the comparison would
        // still pass, so an empty one is reported.
        EXPECT_FALSE(v.empty()) << g;
        bytes.insert(bytes.end(), v.begin(), v.end());
      }
      const SoilZoneState& z = soil->State();
      // Subbasins are numbered from 1. Their values are sums over many cells, so they also show a
      // change in the order of adding, which the grids cannot.
      for (int32_t s = 1; s <= 3; ++s) {
        const size_t u = static_cast<size_t>(s);
        for (float x : {z.SDmean[u], z.QD[u], z.QI[u], z.QB[u], z.QBB[u], z.RechargeMean[u],
                        soil->GetRunoffMatrix()[0][s]})
          bytes.push_back(x);
      }
    }
    return bytes;
  }
};

TEST_F(SoilLanesCatchment, SideBySideAndOneByOneGiveTheSameBytes) {
  const Case cases[] = {
      {"delayed baseflow, interflow storage, snow", 2, 50, true},
      {"no interflow storage, snow", 1, 0, true},
      {"delayed baseflow, small interflow storage, no snow grid", 2, 5, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::vector<float> wide = Run(k);
    ASSERT_FALSE(wide.empty());
    std::vector<float> one;
    {
      // The object takes effect for its lifetime, so the inner block confines the one-by-one mode
      // to this run and the next case starts side by side again.
      const CellsOneByOne oneByOne;
      one = Run(k);
    }
    // Equal lengths are required before the loop, which uses one index for both vectors.
    ASSERT_EQ(one.size(), wide.size());
    // Differences are counted instead of reported one by one, since a single deviation spreads
    // through the later steps and would flood the output.
    size_t differ = 0;
    for (size_t i = 0; i < wide.size(); ++i)
      differ += std::memcmp(&wide[i], &one[i], sizeof(float)) != 0;
    EXPECT_EQ(differ, 0u);
  }
}

}  // namespace
