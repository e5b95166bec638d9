// One soil step with the infiltration on, on a 1000 x 1000 catchment of 20
// subbasins whose flow times fill 50 bins, at 1, 2, 4 and 8 threads: the
// infiltration excess, the cell loop, the sums in cell order, the subbasin
// runoff and the statistics. Beside it, a plain yardstick of the same
// per-cell work: a direct parallel loop over the same arrays (one square
// root and two exponentials per cell, the same grids read and written)
// followed by the same one-thread sums into the subbasins and their bins.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/StatisticTypes.h"
#include "BenchGridStore.h"
#include "OneZoneArgs.h"
#include "settings/SoilRecord.h"
#include "soil/infiltrationsmodellklasse.h"

namespace {

constexpr int32_t kSide = 1000;
constexpr int32_t kSubbasins = 20;
constexpr int32_t kBins = 50;
constexpr float X = -9999;
constexpr int64_t kCells = static_cast<int64_t>(kSide) * kSide;


// Bands of 50 rows: rows 1 to 50 are subbasin 1, row 51 starts 2 and row 1000 falls in 20. kSide
// must stay a multiple of kSubbasins, or the last rows get a number above kSubbasins and index
// past the yardstick's sums and queues.
float Zone(int32_t i, int32_t) { return static_cast<float>(1 + (i - 1) / (kSide / kSubbasins)); }
float Topo(int32_t i, int32_t j) { return 5.0f + static_cast<float>((i * 7 + j * 13) % 97) * 0.1f; }
// 1..50 steps of an hour
float Seconds(int32_t i, int32_t j) { return static_cast<float>((i + 3 * j) % kBins) * 3600.0f + 1; }
float Weight(int32_t i, int32_t j) { return (i + j) % 3 == 0 ? 0.5f : 1.0f; }
// Values 0 to 16, so some cells stay below the conductivity of 3.6 and others exceed the
// infiltration limit, which exercises both sides of the branches.
float Rain(int32_t i, int32_t j) { return static_cast<float>((i * 3 + j) % 17); }

struct Catchment {
  BenchGridStore store{kSide};
  OneZoneArgs bundle;
  FloatMatrix precipitation = nullptr;
  std::vector<float> rain;
  std::vector<SoilRecord> soilTable = std::vector<SoilRecord>(2);
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "talvorun-soil-step-bench";
  // The model writes to its stream up to its release, so the stream outlives it.
  std::ostringstream messages;
  std::unique_ptr<infiltrationsmodellklasse> soil;

  Catchment() {
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    store.Add("zones", Zone);
    store.Add("elevation", [](int32_t, int32_t) { return 500.0f; });
    store.Add("zonegrid_soilmodel", Zone);
    store.Add("RelCellArea", Weight);
    store.Add("hydraulic_conductivity", [](int32_t, int32_t) { return 1e-6f; });
    store.Add("topographic_faktor", Topo);
    store.Add("soil_storage", [](int32_t, int32_t) { return 0.5f; });
    store.Add("available_soil_moisture", [](int32_t, int32_t) { return 120.0f; });
    store.Add("root_depth1", [](int32_t, int32_t) { return 1.0f; });
    store.Add("soil_types", [](int32_t, int32_t) { return 1.0f; });
    store.Add("fillable_porosity", [](int32_t, int32_t) { return 0.35f; });
    precipitation = store.Add("precipitation", Rain);
    store.Add("flow_times", Seconds);
    // Taken before the model exists. RestoreRain writes it back and PlainStep uses it as its own
    // rain.
    for (int32_t i = 1; i <= kSide; ++i)
      rain.insert(rain.end(), precipitation[i] + 1, precipitation[i] + 1 + kSide);
    std::ofstream f("soil.cntrl");
    f << "[soil_model]\n1\n60\n2\n";
    for (const char* g : {"sd", "suz", "sif", "sbia", "nfkia", "ssp", "qd", "qi"})
      f << g << ".grd\n0\n";
    f << "peak.grd\n";
    for (const char* s : {"qd", "qi", "qb", "qbb", "qg", "sb", "suz", "sif", "sd"})
      f << s << ".stat 1001\n";
    // Two codes, the first and the last subbasin, so the parameter lines below carry two values
    // each.
    f << "1 " << kSubbasins << "\n";
    for (float v : {0.02f, 1e-6f, 1.0f, 2.0f, 10.0f, 10.0f, 100.0f, 0.1f, 0.1f, 5.0f, 0.3f, 5.0f,
                    0.5f, 0.2f})
      f << v << " " << v << "\n";
    f << "0\nstorage.ste\n";
    f << "[infiltration_model]\n1\n60\ninfex.grd\n0\ninfex.stat 1001\nsat.grd\n0\n0.2\n";
    // The model reads the file further down in this same constructor, so the buffered text must be
    // on disk by now.
    f.close();
    soilTable[0].code = 1;
    soilTable[1].code = 1;
    soilTable[1].suction = 100;
    int32_t error = 0;
    soil = std::make_unique<infiltrationsmodellklasse>(error, messages, Args());
    if (error != 0) throw std::runtime_error(messages.str());
  }
  // ClearMemory needs the live object, so it comes before the reset. The grids in store are still
  // there at that point.
  ~Catchment() {
    soil->ClearMemory();
    soil.reset();
  }
  // Gives each timed step the same rain, whatever the step before left in the grid.
  void RestoreRain() {
    for (int32_t i = 1; i <= kSide; ++i)
      std::copy(rain.begin() + (i - 1) * kSide, rain.begin() + i * kSide, precipitation[i] + 1);
  }
  // one model zone, every row whole, no progress lines
  SubmodelArgs Args() {
    bundle.extents.assign(kSide + 1, RowExtent{1, kSide});
    SubmodelArgs a = bundle.Args(store.grids.data(), kSide, kSide, "soil.cntrl", "infiltration_model");
    a.progressInterval = 0;
    a.soilTable = soilTable.data();
    return a;
  }
};

Catchment& Shared() {
  static Catchment c;
  return c;
}

void SoilStep(benchmark::State& state) {
  Catchment& c = Shared();
  omp_set_num_threads(static_cast<int>(state.range(0)));
  // Counts on through the iterations; hour % 24 + 1 runs from 1 to 24 and wraps while the date
  // stays the same. Only the rain is put back between steps, and one model object serves the runs
  // at all thread counts.
  int64_t hour = 0;
  for (auto _ : state) {
    state.PauseTiming();
    c.RestoreRain();
    state.ResumeTiming();
    c.soil->TimeStep(hour % 24 + 1, 1, 6, 1995);
    ++hour;
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}

// The same grids read and written by a direct loop, then the sums.
void PlainStep(benchmark::State& state) {
  Catchment& c = Shared();
  omp_set_num_threads(static_cast<int>(state.range(0)));
  const size_t n = static_cast<size_t>(kCells);
  // Starting state and parameters, set up outside the timing. SB, SUZ, SIF and SD carry over from
  // one iteration to the next. Ksat is 1e-6 * 3.6e6 = 3.6, the converted form of the model's
  // input.
  std::vector<float> P = c.rain, SB(n, 0.5f), SUZ(n, 0), SIF(n, 1), SD(n, 30), SSP(n, 0),
      nFK(n, 120), R(n, 1), Ksat(n, 3.6f), offset(n), weight(n), QD(n), QI(n), recharge(n),
      excess(n), marker(n);
  std::vector<int32_t> zone(n), bin(n);
  for (int32_t i = 1; i <= kSide; ++i)
    for (int32_t j = 1; j <= kSide; ++j) {
      const size_t p = static_cast<size_t>((i - 1) * kSide + j - 1);
      zone[p] = static_cast<int32_t>(Zone(i, j));
      // The extra second in Seconds keeps this between 1 and 50: 1 s gives 1, and 49 h plus 1 s
      // gives 50. The queues have kBins + 1 slots so that 50 is a valid index.
      bin[p] = static_cast<int32_t>(std::ceil(Seconds(i, j) / 3600.0f));
      // 9.8 is the middle of Topo's range of 5 to 14.6, so the offsets run from about -96 to 96.
      offset[p] = (Topo(i, j) - 9.8f) * 20.0f;
      weight[p] = Weight(i, j);
    }
  std::vector<std::vector<double>> queue(kSubbasins + 1, std::vector<double>(kBins + 1));
  // Four sums per subbasin from 4 * k on: SD, QI, recharge and the weight. The first four slots
  // stay unused because k starts at 1.
  std::vector<double> sums(4 * (kSubbasins + 1));
  for (auto _ : state) {
#pragma omp parallel for schedule(runtime)
    // The rows can be shared among threads without locks because an iteration reads and writes
    // only its own cells p.
    for (int32_t i = 0; i < kSide; ++i)
      for (size_t p = static_cast<size_t>(i) * kSide; p < static_cast<size_t>(i + 1) * kSide; ++p) {
        const float x = P[p];
        const float por = (1 - SUZ[p] / SD[p]) * 0.1f + nFK[p] * (1 - SB[p]) * 0.001f / R[p];
        // Positive root of F * F - Ksat * F - 2 * 100 * por * Ksat = 0. In the first pass por is
        // 0.1 + 0.06 = 0.16 and F about 12.7, so a rain of 16 infiltrates 12.7 and leaves an
        // excess of about 3.3, of which 0.8 is kept.
        const float F = Ksat[p] / 2 + std::sqrt(Ksat[p] * Ksat[p] / 4 + 2 * 100 * por * Ksat[p]);
        const float I = x < F ? x : F;
        excess[p] = (x - I) * 0.8f;
        marker[p] = x > Ksat[p] ? 1.0f : 0.0f;
        const float sd = 30 - offset[p];
        // At most 5 units of infiltration go to SB, divided by nFK because SB is a fraction; the
        // remainder goes to SUZ.
        float sb = SB[p] + (I < 5 ? I : 5) / nFK[p];
        SUZ[p] += I > 5 ? I - 5 : 0;
        // A fraction above 1 is cut off and its surplus, turned back into an amount by nFK, moves
        // to SUZ, so no water is lost.
        if (sb > 1) {
          SUZ[p] += (sb - 1) * nFK[p];
          sb = 1;
        }
        SB[p] = sb;
        SSP[p] = 1 - sd / 50;
        QI[p] = SIF[p] * 0.1f;
        SIF[p] -= QI[p];
        QD[p] = excess[p];
        float q = Ksat[p] * std::exp(-sd / 20);
        // Capped by the content, so the subtraction can't take SUZ below zero.
        q = q < SUZ[p] ? q : SUZ[p];
        SUZ[p] -= q;
        recharge[p] = q + 0.1f * std::exp(-sd / 20);
        // Stored last: por above works with the value of the previous iteration.
        SD[p] = sd;
      }
    // Stays on one thread: many cells add to the same slots, and the fixed cell order makes the
    // rounding of the sums independent of the thread count.
    for (size_t p = 0; p < n; ++p) {
      const size_t k = static_cast<size_t>(zone[p]);
      const double w = weight[p];
      sums[4 * k] += w * SD[p];
      sums[4 * k + 1] += w * QI[p];
      sums[4 * k + 2] += w * recharge[p];
      sums[4 * k + 3] += w;
      queue[k][static_cast<size_t>(bin[p])] += w * QD[p];
    }
    benchmark::DoNotOptimize(sums.data());
    benchmark::DoNotOptimize(queue.data());
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}

// Wall-clock time is the basis of the rates, since that is what shrinks when threads share the
// work.
BENCHMARK(SoilStep)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainStep)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
