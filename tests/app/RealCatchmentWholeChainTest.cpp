#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "GridFiles.h"
#include "ProgramRun.h"
#include "RealCatchmentRun.h"

namespace {

namespace fs = std::filesystem;

// The sanitized program runs many times slower: a month of the chain there,
// and a few days for the thread comparison.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kEndDay = 31, kEndMonth = 1, kDays = 31;
constexpr int kThreadsEndDay = 5;
#else
constexpr int kEndDay = 31, kEndMonth = 12, kDays = 365;
constexpr int kThreadsEndDay = 31;
#endif

// The dated rows of a statistic: year, month, day, hour and the values.
std::vector<std::vector<double>> DatedRows(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::vector<double>> rows;
  std::string line;
  for (int k = 0; k < 3 && std::getline(in, line); ++k) {
  }
  while (std::getline(in, line) && line.rfind("---", 0) != 0) {
    std::istringstream s(line);
    std::vector<double> row;
    for (double v = 0; s >> v;) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

// The values of an ASCII grid of data/, cell by cell in the order of the
// binary grids (top row first).
std::vector<float> AsciiGrid(const std::string& name) {
  std::ifstream in("data/" + name);
  std::string line;
  for (int k = 0; k < 6; ++k) std::getline(in, line);
  std::vector<float> v;
  for (float x = 0; in >> x;) v.push_back(x);
  return v;
}

// The subbasin codes of data/subbasins.asc; nodata outside the catchment.
std::vector<float> Subbasins() { return AsciiGrid("subbasins.asc"); }

// The roots of the pervious land of the control file's land-use table
// (code 3: JulDays 110 150 280 320, RootDepth 0.3 0.6 0.6 0.3) on a day of
// the year, as the table interpolates them between its fix points and over
// the year's end; forest and impervious land keep one depth.
constexpr int kFixDays[4] = {110, 150, 280, 320};
constexpr double kPerviousRoots[4] = {0.3, 0.6, 0.6, 0.3};
double PerviousRootDepth(int day) {
  double x = day, fromDay = kFixDays[3] - 366, from = kPerviousRoots[3];
  size_t h = 0;
  while (h < 4 && kFixDays[h] < day) {
    fromDay = kFixDays[h];
    from = kPerviousRoots[h];
    ++h;
  }
  if (h == 4) {  // after the last fix point: towards the first of next year
    x = day - 366;
    h = 0;
    fromDay = kFixDays[3] - 366;
    from = kPerviousRoots[3];
  }
  const double toDay = kFixDays[h], to = kPerviousRoots[h];
  return to * (x - fromDay) / (toDay - fromDay) + from * (toDay - x) / (toDay - fromDay);
}

int DayOfYear(int day, int month, int year) {
  static constexpr int kBefore[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  return kBefore[month] + day + (month > 2 && year % 4 == 0 ? 1 : 0);
}

// The capacity of every cell's root zone (mm) before and after the
// vegetation update at the end of the last day of a run from 1 January:
// it follows the roots every day, from what the start-up wrote for the
// start day (whose own update changes nothing).
struct RootZoneCapacity {
  std::vector<float> before, after;
};
RootZoneCapacity CapacityOnTheLastDay(int day, int month, int year) {
  const std::vector<float> landuse = AsciiGrid("landuse.asc");
  const std::vector<float> atStart = ReadBinaryGrid("data/soil_class.$fk").grid.values;
  const int last = DayOfYear(day, month, year);
  const double start = PerviousRootDepth(1);
  RootZoneCapacity c{atStart, atStart};
  for (size_t k = 0; k < atStart.size(); ++k) {
    if (landuse[k] != 3) continue;
    c.before[k] =
        static_cast<float>(atStart[k] * PerviousRootDepth(std::max(last - 1, 1)) / start);
    c.after[k] = static_cast<float>(atStart[k] * PerviousRootDepth(last) / start);
  }
  return c;
}

// Subbasin 1's share of the catchment cells of zones.
double ShareOfSubbasin1(const std::vector<float>& zones) {
  double cells1 = 0, cells = 0;
  for (float z : zones) {
    cells1 += z == 1;
    cells += z > 0;
  }
  return cells1 / cells;
}

// Of each subbasin in the storage content file's soil section: the water
// of its flow-time queue beyond the first bin (mm over the subbasin) and
// the four values of its arrival line (QDd, QD, QBB, SDmean).
struct SubbasinState {
  double onItsWay = 0;
  double QDd = 0, QD = 0, QBB = 0, SDmean = 0;
};
std::map<int, SubbasinState> SoilSection(const std::string& file) {
  std::istringstream in(file.substr(file.find("[soil_model]")));
  std::map<int, SubbasinState> states;
  std::string line;
  int zone = 0, bin = 0;
  double firstSum = 1;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    if (line.find("(zone ") != std::string::npos) {
      s >> zone;
      bin = 0;
    } else if (line.find("(zoneFZT") != std::string::npos) {
      double n = 0, sx = 0, value = 0, rel = 0, relCellSum = 0;
      s >> n >> sx >> value >> rel >> relCellSum;
      if (++bin == 1) firstSum = relCellSum;
      else states[zone].onItsWay += sx / firstSum;
    } else if (line.find("(QDd[") != std::string::npos) {
      SubbasinState& z = states[zone];
      s >> z.QDd >> z.QD >> z.QBB >> z.SDmean;
    }
  }
  return states;
}

// The water in the channel of the storage content file's routing section
// (its one OL), mm over the channel's subbasin: the delay-line values not
// yet delivered and the content of the linear storages of every
// sub-channel (ah, av: the retention factors per step of the main channel
// and the flood plains, weighted by the flood share; S sub-intervals).
double ChannelWater(const std::string& file, float ah, float av, int32_t S) {
  std::istringstream in(file.substr(0, file.find("[soil_model]")));
  std::string line;
  while (std::getline(in, line) && line.find("(tracer/flow index") == std::string::npos) {
  }
  std::vector<double> delay(1, 0);
  while (std::getline(in, line) && line.find("Qaus") == std::string::npos) {
    std::istringstream items(line);
    for (double v = 0; items >> v;) delay.push_back(v);
  }
  std::vector<std::vector<double>> qaus;
  std::vector<double> share;
  std::vector<int32_t> ends;
  do {
    if (line.find("Qaus") == std::string::npos) break;
    std::istringstream items(line.substr(0, line.find('(')));
    qaus.emplace_back();
    for (double v = 0; items >> v;) qaus.back().push_back(v);
    std::getline(in, line);
    double fp = 0;
    int32_t end = 0;
    std::istringstream(line) >> fp >> end;
    share.push_back(fp);
    ends.push_back(end);
  } while (std::getline(in, line));
  const size_t P = qaus.size();
  if (P == 0) return 0;
  const int32_t L = static_cast<int32_t>((delay.size() - 1 - static_cast<size_t>(S)) / P);
  double water = 0;
  for (size_t p = 0; p < P; ++p) {
    const double a = (1 - share[p]) * ah + share[p] * av;
    for (double q : qaus[p]) water += q / S * a / (1 - a);
    const int32_t base = static_cast<int32_t>(p) * L;
    for (int32_t j = base + S + 1; j <= ends[p]; ++j) water += delay[static_cast<size_t>(j)] / S;
  }
  return water;
}

// The real catchment with every module on (the project's whole-chain
// control file) over 1990, when both gauges have values.
class RealCatchmentWholeChain : public RealCatchmentRun {
 protected:
  void SetUp() override {
    RealCatchmentRun::SetUp();
    if (IsSkipped()) return;
    UseControlFile("testdomain-500m-full.cntrl");
    Replace(R"(1989     # start year)", "1990     # start year");
    Replace(R"(\$set \$end_year = [^\n]*)", "$$set $$end_year = 1990");
    // the balance needs the precipitation and the real evapotranspiration
    // from the start to any end day: the run's mean and sum, where the file
    // writes yearly sums
    ASSERT_NO_FATAL_FAILURE(WriteCode("precipitation", 350));
    ASSERT_NO_FATAL_FAILURE(WriteCode("etr", 10));
  }
  void EndOn(int day, int month) {
    Replace(R"(\$set \$end_day = [^\n]*)", "$$set $$end_day = " + std::to_string(day));
    Replace(R"(\$set \$end_month = [^\n]*)", "$$set $$end_month = " + std::to_string(month));
  }
  // The table's roots: pervious land (code 3) the only one whose depth
  // changes over the year, which the balance follows.
  void SeasonalRootDepth() {
    std::smatch entry;
    ASSERT_TRUE(std::regex_search(text, entry, std::regex(R"(\n3 pervious [^}]*)")));
    ASSERT_NE(entry.str().find("JulDays = 110 150 280 320;"), std::string::npos);
    ASSERT_NE(entry.str().find("RootDepth = 0.3 0.6 0.6 0.3;"), std::string::npos);
    ASSERT_NE(entry.str().find("AltDep = 0 0 0 0;"), std::string::npos);
    for (const char* other : {R"(\n1 forest [^}]*)", R"(\n2 impervious [^}]*)"}) {
      ASSERT_TRUE(std::regex_search(text, entry, std::regex(other)));
      ASSERT_TRUE(std::regex_search(entry.str(), std::regex(R"(RootDepth = ([0-9.]+)( \1){3};)")))
          << entry.str();
    }
  }
  static void RunToTheEnd(const char* threads, const char* schedule) {
    setenv("OMP_SCHEDULE", schedule, 1);
    const Outcome o = RunWithThreads(threads);
    unsetenv("OMP_SCHEDULE");
    ASSERT_TRUE(o.exited);
    ASSERT_EQ(o.status, 0) << o.output.substr(o.output.size() > 3000 ? o.output.size() - 3000 : 0);
    EXPECT_EQ(o.output.find("without comparison to observed discharge"), std::string::npos);
  }
  // The run's outputs move to the folder to; out/ starts empty again.
  static void Keep(const std::string& to) {
    fs::rename("out", to);
    fs::create_directories("out");
  }
};

// The water the chain holds at the end of the run in folder (mm over the
// catchment, each store on its own): snow, interception and soil, the soil
// as the soil model counts it (deficits below the filled state, the
// subbasins' mean deficit, queues and linear storages). The root zone's
// capacity nFK follows the roots at the end of every day, when the update
// moves capacity and its water between the root zone and the inactive
// storage below it, keeping the deficit of both; the soil model writes the
// inactive storage before that update, the root zone's moisture is written
// after it.
struct Stores {
  double snow = 0, interception = 0, soil = 0;
};
Stores HeldAtTheEnd(const std::string& folder, const std::vector<float>& zones,
                    const std::string& storageFile, const RootZoneCapacity& nFK) {
  const auto grid = [&](const std::string& name) {
    return ReadBinaryGrid(folder + "/" + name).grid.values;
  };
  const std::vector<float> ssnow = grid("ssnow.grd"), sliq = grid("sliq.grd"), si = grid("si.grd");
  const std::vector<float> SUZ = grid("suz.grd"), SIF = grid("sif.grd");
  const std::vector<float> SB = grid("soil_storage.grd"), SBia = grid("sbia.grd");
  const std::vector<float> nFKia = grid("nfkia.grd");
  const std::map<int, SubbasinState> state = SoilSection(storageFile);
  // the recession constants of the section (minutes) and of k_ELS_QBB, 800 h
  const float kQD[3] = {0, 480, 360}, kQBB = 800 * 60, dt = 1440;
  Stores all;
  double cells = 0;
  for (int k = 1; k <= 2; ++k) {
    Stores s;
    double n = 0;
    for (size_t c = 0; c < zones.size(); ++c) {
      if (zones[c] != static_cast<float>(k)) continue;
      s.snow += static_cast<double>(ssnow[c]) + sliq[c];
      s.interception += si[c];
      // the inactive storage's deficit after the last update
      const double before = nFK.before[c], after = nFK.after[c];
      const double gained = after - before;
      double inactive = (1.0 - SBia[c]) * nFKia[c];
      if (gained < 0)  // with the root zone's moisture, which the update keeps
        inactive -= gained * (1.0 - SB[c]);
      else if (gained > 0)
        inactive = gained <= nFKia[c] ? (1.0 - SBia[c]) * (nFKia[c] - gained) : 0;
      s.soil += static_cast<double>(SUZ[c]) + SIF[c] - (1.0 - SB[c]) * after - inactive;
      ++n;
    }
    const SubbasinState& z = state.at(k);
    const float eQD = std::exp(-dt / kQD[k]), eQBB = std::exp(-dt / kQBB);
    const double linear = z.QD * eQD / (1 - eQD) + z.QBB * eQBB / (1 - eQBB);
    all.snow += s.snow;
    all.interception += s.interception;
    all.soil += s.soil + n * (z.onItsWay + linear - z.SDmean);
    cells += n;
  }
  all.snow /= cells;
  all.interception /= cells;
  all.soil /= cells;
  return all;
}

// The routed discharge of the outlet (subbasin 2) against the gauge's
// observed mm per day of data/observed_mm.txt, over the days of the rows
// of the years first..last on which the gauge has a value.
struct Fit {
  double NSE = 0, KGE = 0, bias = 0;
};
Fit OutletFit(const std::vector<std::vector<double>>& routed, int first, int last) {
  std::map<std::tuple<int, int, int>, double> observed;
  std::ifstream in("data/observed_mm.txt");
  std::string line;
  std::getline(in, line);
  for (int y = 0, m = 0, d = 0, h = 0; in >> y >> m >> d >> h;) {
    double upstream = 0, outlet = 0;
    in >> upstream >> outlet;
    if (outlet >= 0) observed[{y, m, d}] = outlet;
  }
  std::vector<double> sim, obs;
  for (const std::vector<double>& r : routed) {
    const int y = static_cast<int>(r[0]);
    const auto o = observed.find({y, static_cast<int>(r[1]), static_cast<int>(r[2])});
    if (y < first || y > last || o == observed.end()) continue;
    sim.push_back(r[5]);
    obs.push_back(o->second);
  }
  const double n = static_cast<double>(obs.size());
  double ms = 0, mo = 0;
  for (size_t k = 0; k < obs.size(); ++k) {
    ms += sim[k] / n;
    mo += obs[k] / n;
  }
  double sse = 0, so = 0, ss = 0, cov = 0;
  for (size_t k = 0; k < obs.size(); ++k) {
    sse += (sim[k] - obs[k]) * (sim[k] - obs[k]);
    so += (obs[k] - mo) * (obs[k] - mo);
    ss += (sim[k] - ms) * (sim[k] - ms);
    cov += (sim[k] - ms) * (obs[k] - mo);
  }
  Fit f;
  f.NSE = 1 - sse / so;
  const double r = cov / std::sqrt(so * ss), alpha = std::sqrt(ss / so), beta = ms / mo;
  f.KGE = 1 - std::sqrt((r - 1) * (r - 1) + (alpha - 1) * (alpha - 1) + (beta - 1) * (beta - 1));
  f.bias = beta - 1;
  return f;
}

// The catchment mean of a grid over the cells of zones.
double CatchmentMean(const std::string& path, const std::vector<float>& zones) {
  const std::vector<float> v = ReadBinaryGrid(path).grid.values;
  double sum = 0, n = 0;
  for (size_t c = 0; c < zones.size(); ++c)
    if (zones[c] > 0) {
      sum += v[c];
      ++n;
    }
  return sum / n;
}

// The sum over the rows of a statistic of its two subbasins' values,
// weighted by their cells: mm over the catchment.
double CatchmentSum(const std::string& path, double share1) {
  double sum = 0;
  for (const std::vector<double>& r : DatedRows(path)) sum += share1 * r[4] + (1 - share1) * r[5];
  return sum;
}

// What a run in folder brought in and gave off from its start to its end
// and what it held at the end, mm over the catchment (share1: subbasin 1's
// share of the cells): differences of two runs from the same start give
// the balance of the period between their ends. storage: the run's storage
// content file.
struct Totals {
  double P = 0, ET = 0, outlet = 0, held = 0;
};
Totals TotalsOf(const std::string& folder, const std::vector<float>& zones, double share1,
                const std::string& storage, const RootZoneCapacity& nFK) {
  const std::vector<std::vector<double>> routed = DatedRows(folder + "/qgko.stat");
  Totals t;
  t.P = CatchmentMean(folder + "/precipitation.mit", zones) * static_cast<double>(routed.size());
  t.ET = CatchmentMean(folder + "/etr.sum", zones);
  for (const std::vector<double>& r : routed) t.outlet += r[5];
  const Stores s = HeldAtTheEnd(folder, zones, storage, nFK);
  // the channel as in the year's test: kh 0.5 and kv 1 steps, four sub-intervals
  const float ah = std::exp(-1 / 0.5f), av = std::exp(-1 / 1.0f);
  t.held = s.snow + s.interception + s.soil + share1 * ChannelWater(storage, ah, av, 4);
  return t;
}

TEST_F(RealCatchmentWholeChain, AYearRoutedToBothGaugesKeepsItsWaterWhateverTheThreads) {
  ASSERT_NO_FATAL_FAILURE(SeasonalRootDepth());
  // the first day on its own: the stores after it start the balance
  EndOn(1, 1);
  ASSERT_NO_FATAL_FAILURE(RunToTheEnd("8", "static"));
  Keep("first");
  EndOn(kEndDay, kEndMonth);
  ASSERT_NO_FATAL_FAILURE(RunToTheEnd("8", "static"));

  // both gauges routed every day, the fit block with numbers only
  const std::vector<std::vector<double>> routed = DatedRows("out/qgko.stat");
  ASSERT_EQ(routed.size(), static_cast<size_t>(kDays));
  for (const std::vector<double>& r : routed) {
    ASSERT_EQ(r.size(), 6u);
    for (size_t k = 4; k < 6; ++k) ASSERT_TRUE(std::isfinite(r[k]) && r[k] >= 0 && r[k] < 500);
  }
  std::istringstream stat(ReadFile("out/qgko.stat"));
  std::string line;
  while (std::getline(stat, line) && line.rfind("---", 0) != 0) {
  }
  size_t blockLines = 0;
  std::string fit;
  ASSERT_NO_FATAL_FAILURE(ReadFitBlock(stat, blockLines, fit));
  EXPECT_EQ(blockLines, 88u);

  // precipitation - real evapotranspiration - runoff - change of the stores
  // from the end of the first day to the end of the run
  const std::vector<float> zones = Subbasins();
  const double share1 = ShareOfSubbasin1(zones);
  const double P = CatchmentMean("out/precipitation.mit", zones) * kDays -
                   CatchmentMean("first/precipitation.mit", zones);
  const double ET = CatchmentMean("out/etr.sum", zones) - CatchmentMean("first/etr.sum", zones);
  const double Q = CatchmentSum("out/qg.sta", share1) - CatchmentSum("first/qg.sta", share1);
  const Stores start = HeldAtTheEnd("first", zones, ReadFile("first/storage.ste"),
                                    CapacityOnTheLastDay(1, 1, 1990));
  const Stores end = HeldAtTheEnd("out", zones, ReadFile("out/storage.ste"),
                                  CapacityOnTheLastDay(kEndDay, kEndMonth, 1990));
  const double dSnow = end.snow - start.snow, dInterception = end.interception - start.interception;
  const double dSoil = end.soil - start.soil;
  const double residual = P - ET - Q - dSnow - dInterception - dSoil;
  // the same split at the soil's surface: what reaches the soil, and what
  // the soil gives to the air
  const auto runSum = [&](const std::string& name) {
    return CatchmentMean("out/" + name, zones) - CatchmentMean("first/" + name, zones);
  };
  const double throughfall = runSum("throughfall.sum");
  const double intercepted = runSum("ei.sum"), fromSnow = runSum("snowevap.sum");
  const double surface = P - throughfall - intercepted - fromSnow - dSnow - dInterception;
  const double soil = throughfall - (ET - intercepted - fromSnow) - Q - dSoil;
  // the routing: what reached the outlet, and the change of the channel
  // (kh 0.5 and kv 1 steps, four sub-intervals) over the catchment
  double outlet = 0;
  for (const std::vector<double>& r : routed) outlet += r[5];
  outlet -= DatedRows("first/qgko.stat")[0][5];
  const float ah = std::exp(-1 / 0.5f), av = std::exp(-1 / 1.0f);
  const double dChannel = share1 * (ChannelWater(ReadFile("out/storage.ste"), ah, av, 4) -
                                    ChannelWater(ReadFile("first/storage.ste"), ah, av, 4));
  const double atTheOutlet = P - ET - outlet - dSnow - dInterception - dSoil - dChannel;
  const Fit gauge = OutletFit(routed, 1990, 1990);

  std::ostringstream table;
  table << "mm over the catchment, day 2 to the end\n"
        << "P " << P << "\nET " << ET << "\nQ of the subbasins " << Q << "\nQ at the outlet "
        << outlet << "\ndS snow " << dSnow << "\ndS interception " << dInterception
        << "\ndS soil " << dSoil << "\ndS channel " << dChannel << "\nresidual " << residual
        << "\nresidual at the outlet " << atTheOutlet << "\nthroughfall " << throughfall
        << "\ninterception evaporation " << intercepted << "\nsnow evaporation " << fromSnow
        << "\nresidual above the soil " << surface << "\nresidual of the soil " << soil << "\n"
        << "outlet against its gauge: NSE " << gauge.NSE << " KGE " << gauge.KGE << " bias "
        << gauge.bias << "\n"
        << fit;
  std::cout << table.str();
  RecordProperty("balance", table.str());
  // every flux took part (a year of them: at least these amounts)
  const double year = kDays / 365.0;
  EXPECT_GT(P, 300 * year);
  EXPECT_GT(ET, 100 * year * year);
  EXPECT_GT(Q, 10 * year);
  // the outlet follows its gauge over the year, in timing and volume; the
  // first weeks still carry the guessed starting state (a month in the
  // sanitized build says little)
  if (kDays == 365) {
    EXPECT_GE(gauge.NSE, 0.55);
    EXPECT_GE(gauge.KGE, 0.65);
    EXPECT_LE(std::abs(gauge.bias), 0.1);
  }
  // the run once more on one and on two threads with the other schedule: the same files
  Keep("out0");
  ASSERT_NO_FATAL_FAILURE(RunToTheEnd("1", "dynamic,1"));
  Keep("out1");
  ASSERT_NO_FATAL_FAILURE(RunToTheEnd("2", "dynamic,1"));
  Keep("out2");
  int32_t compared = 0;
  ExpectTheSameFiles(
      3, [](size_t i) { return std::string(i == 1 ? "1 dynamic,1" : "2 dynamic,1"); }, compared);
  EXPECT_GT(compared, 100);

  // single precision over a year of steps and storages
  EXPECT_NEAR(residual, 0, 1e-5 * P);
  EXPECT_NEAR(surface, 0, 1e-5 * P);
  EXPECT_NEAR(soil, 0, 1e-5 * P);
  EXPECT_NEAR(atTheOutlet, 0, 1e-5 * P);
}

// The five years 1989-1993 in one chain, the balance of each year at the
// outlet: runs from the same start to the end of the first day and of
// each year. Long (about fifteen years of runs), so run on demand.
TEST_F(RealCatchmentWholeChain, DISABLED_FiveYearsKeepTheirWaterYearByYear) {
  Replace(R"(1990     # start year)", "1989     # start year");
  ASSERT_NO_FATAL_FAILURE(SeasonalRootDepth());
  const std::vector<float> zones = Subbasins();
  const double share1 = ShareOfSubbasin1(zones);
  // 1989 has no values at the second gauge: no comparison is asked of it
  const auto runTo = [&](int day, int month, int year, const std::string& folder) {
    EndOn(day, month);
    Replace(R"(\$set \$end_year = [^\n]*)", "$$set $$end_year = " + std::to_string(year));
    const Outcome o = RunWithThreads("8");
    ASSERT_TRUE(o.exited);
    ASSERT_EQ(o.status, 0) << o.output.substr(o.output.size() > 3000 ? o.output.size() - 3000 : 0);
    Keep(folder);
  };
  ASSERT_NO_FATAL_FAILURE(runTo(1, 1, 1989, "first"));
  Totals before = TotalsOf("first", zones, share1, ReadFile("first/storage.ste"),
                           CapacityOnTheLastDay(1, 1, 1989));
  std::ostringstream table;
  table << "mm over the catchment (1989 from day 2)\n"
        << "year P ET Q_outlet dS residual residual/P\n";
  for (int year = 1989; year <= 1993; ++year) {
    const std::string folder = "y" + std::to_string(year);
    ASSERT_NO_FATAL_FAILURE(runTo(31, 12, year, folder));
    const Totals after = TotalsOf(folder, zones, share1, ReadFile(folder + "/storage.ste"),
                                  CapacityOnTheLastDay(31, 12, year));
    const double P = after.P - before.P, ET = after.ET - before.ET;
    const double Q = after.outlet - before.outlet, dS = after.held - before.held;
    const double residual = P - ET - Q - dS;
    table << year << " " << P << " " << ET << " " << Q << " " << dS << " " << residual << " "
          << residual / P << "\n";
    EXPECT_NEAR(residual, 0, 1e-4 * P) << year;
    before = after;
  }
  // the outlet against its gauge over its record, 1990-1993
  const Fit gauge = OutletFit(DatedRows("y1993/qgko.stat"), 1990, 1993);
  table << "outlet 1990-1993: NSE " << gauge.NSE << " KGE " << gauge.KGE << " bias " << gauge.bias
        << "\n";
  EXPECT_GE(gauge.NSE, 0.75);
  EXPECT_GE(gauge.KGE, 0.75);
  EXPECT_LE(std::abs(gauge.bias), 0.1);
  std::cout << table.str();
  RecordProperty("balance", table.str());
}

// Every output file is the same whatever the threads and the schedule of
// the row loops: a month at 8, 1 and 2 threads, static and dynamic.
TEST_F(RealCatchmentWholeChain, TheSameFilesWhateverTheThreadsAndSchedule) {
  EndOn(kThreadsEndDay, 1);
  struct Run {
    const char* threads;
    const char* schedule;
  };
  const Run runs[] = {{"8", "static"}, {"1", "static"}, {"2", "static"},
                      {"8", "dynamic,1"}, {"1", "dynamic,1"}};
  for (size_t i = 0; i < std::size(runs); ++i) {
    ASSERT_NO_FATAL_FAILURE(RunToTheEnd(runs[i].threads, runs[i].schedule));
    Keep("out" + std::to_string(i));
  }
  int32_t compared = 0;
  ExpectTheSameFiles(
      std::size(runs),
      [&](size_t i) { return std::string(runs[i].threads) + " " + runs[i].schedule; }, compared);
  EXPECT_GT(compared, 100);
  EXPECT_TRUE(fs::exists("out0/qgko.stat"));
  EXPECT_TRUE(fs::exists("out0/storage.ste"));
}

}  // namespace
