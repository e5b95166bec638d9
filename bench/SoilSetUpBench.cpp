// The soil model's set-up on a 1000 x 1000 catchment of four subbasins with
// weights and flow times: the cell set with its indices, the flow-time
// queues, the state grids and the weighted means of the initial state.
// Beside it, a plain yardstick of the same per-cell work: direct loops over
// the same arrays without the model object. Both restore the three input
// grids the set-up converts in place outside the timing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/StatisticTypes.h"
#include "BenchGridStore.h"
#include "OneZoneArgs.h"
#include "soil/bodenmodellklasse.h"

namespace {

// Side length of the square grid, which numbers its rows and columns from 1 to kSide. The vectors
// here hold the same cells from 0, row by row.
constexpr int32_t kSide = 1000;
constexpr float X = -9999;
constexpr int64_t kCells = static_cast<int64_t>(kSide) * kSide;


// Numbers the four quadrants 1 to 4: i = 600, j = 400 gives 1 + 2 + 0 = 3. The yardstick's
// per-subbasin vectors rely on this range.
float Zone(int32_t i, int32_t j) { return static_cast<float>(1 + (i > kSide / 2) * 2 + (j > kSide / 2)); }
float Topo(int32_t i, int32_t j) { return 5.0f + static_cast<float>((i * 7 + j * 13) % 97) * 0.1f; }
// Runs from 0 to 499 * 40 = 19960 seconds, so the yardstick's hourly bins reach from 1 to 6.
float Seconds(int32_t i, int32_t j) { return static_cast<float>((i + j) % 500) * 40.0f; }
float Weight(int32_t i, int32_t j) { return (i + j) % 3 == 0 ? 0.5f : 1.0f; }

struct Catchment {
  BenchGridStore store{kSide};
  OneZoneArgs bundle;
  FloatMatrix zones, topo, ksat, flow, weights;
  std::vector<float> topoCopy, ksatCopy, flowCopy;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "talvorun-soil-bench";

  // Makes dir the working directory because the control file is opened by its bare name, here and
  // by the model. The stream f closes when the constructor ends, so the file is complete before a
  // model is built from it.
  Catchment() {
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    zones = store.Add("zones", Zone);
    store.Add("elevation", [](int32_t, int32_t) { return 500.0f; });
    store.Add("zonegrid_soilmodel", Zone);
    weights = store.Add("RelCellArea", Weight);
    ksat = store.Add("hydraulic_conductivity", [](int32_t, int32_t) { return 1e-5f; });
    topo = store.Add("topographic_faktor", Topo);
    store.Add("soil_storage", [](int32_t, int32_t) { return 0.5f; });
    store.Add("available_soil_moisture", [](int32_t, int32_t) { return 120.0f; });
    store.Add("root_depth1", [](int32_t, int32_t) { return 1.0f; });
    store.Add("soil_types", [](int32_t, int32_t) { return 1.0f; });
    store.Add("precipitation", [](int32_t, int32_t) { return 0.0f; });
    flow = store.Add("flow_times", Seconds);
    // The copies have to be taken here, before the first set-up converts the grids.
    topoCopy = Copy(topo);
    ksatCopy = Copy(ksat);
    flowCopy = Copy(flow);
    std::ofstream f("soil.cntrl");
    f << "[soil_model]\n1\n60\n1\n";
    for (const char* g : {"sd", "suz", "sif", "sbia", "nfkia", "ssp", "qd", "qi"})
      f << g << ".grd\n0\n";
    f << "peak.grd\n";
    for (const char* s : {"qd", "qi", "qb", "qbb", "qg", "sb", "suz", "sif", "sd"})
      f << s << ".stat 1001\n";
    // Four codes, matching the values of Zone. The fourteen parameter lines that follow therefore
    // carry four equal numbers each, and since they have no names, their order must stay as it is.
    f << "1 2 3 4\n";
    for (float v : {0.02f, 1.0f, 1.0f, 2.0f, 50.0f, 10.0f, 100.0f, 1.0f, 0.1f, 5.0f, 0.5f, 5.0f,
                    0.5f, 0.2f})
      f << v << " " << v << " " << v << " " << v << "\n";
    f << "0\nstorage.ste\n";
  }
  // Flattens a grid row by row, so cell (i, j) lands at (i - 1) * kSide + j - 1. The + 1 skips the
  // unused column 0.
  static std::vector<float> Copy(FloatMatrix m) {
    std::vector<float> v;
    v.reserve(static_cast<size_t>(kCells));
    for (int32_t i = 1; i <= kSide; ++i) v.insert(v.end(), m[i] + 1, m[i] + 1 + kSide);
    return v;
  }
  // Inverse of Copy: for i = 2 the values 1000 to 1999 go back to columns 1 to 1000 of row 2.
  static void Restore(FloatMatrix m, const std::vector<float>& v) {
    for (int32_t i = 1; i <= kSide; ++i)
      std::copy(v.begin() + (i - 1) * kSide, v.begin() + i * kSide, m[i] + 1);
  }
  // Without this, a second pass would scale the conductivity again, turning 36 into about 1.3e8,
  // and would shift the topographic values a second time.
  void RestoreInputs() {
    Restore(topo, topoCopy);
    Restore(ksat, ksatCopy);
    Restore(flow, flowCopy);
  }
  // one model zone, every row whole, no progress lines
  SubmodelArgs Args() {
    bundle.extents.assign(kSide + 1, RowExtent{1, kSide});
    SubmodelArgs a = bundle.Args(store.grids.data(), kSide, kSide, "soil.cntrl", "soil_model");
    a.progressInterval = 0;
    return a;
  }
};

// Built on the first call, so a run that filters out both benchmarks doesn't pay for the grids.
Catchment& Shared() {
  static Catchment c;
  return c;
}

void SoilSetUp(benchmark::State& state) {
  Catchment& c = Shared();
  for (auto _ : state) {
    // Declared before the model so that it is destroyed after it.
    std::ostringstream out;
    int32_t error = 0;
    bodenmodellklasse soil(error, out, c.Args());
    if (error != 0) state.SkipWithError(out.str().c_str());
    // Only the release and the restore are left out of the timing. The destructors at the end of
    // the iteration run after ResumeTiming and are counted.
    state.PauseTiming();
    soil.ClearMemory();
    c.RestoreInputs();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}

// The same passes as plain loops: cell set, subbasin weights, flow bins and
// queues, the grids of the state, the three weighted means.
void PlainSetUp(benchmark::State& state) {
  Catchment& c = Shared();
  for (auto _ : state) {
    // The arrays are allocated inside the timed loop, as the model's construction is timed with
    // its own allocations.
    std::vector<int32_t> index(static_cast<size_t>(kCells));
    size_t p = 0;
    // Weight sums and weighted sums per subbasin, indexed directly by the number 1 to 4; slot 0
    // stays unused.
    std::vector<double> n(5), sx(5), sd(5), qi(5);
    // the ten grids of the state, nodata outside, one of them a copy
    std::vector<std::vector<float>> grids(10, std::vector<float>(static_cast<size_t>(kCells)));
    std::vector<float>& sdGrid = grids[0];
    std::vector<float>& sifGrid = grids[2];
    // Starts at 1 because grids[0] is filled in the next pass.
    for (size_t g = 1; g < grids.size(); ++g) {
      p = 0;
      for (int32_t i = 1; i <= kSide; ++i)
        for (int32_t j = 1; j <= kSide; ++j, ++p)
          grids[g][p] = g == 6 ? c.zones[i][j] : c.zones[i][j] > X ? (g == 2 ? 5.0f : 0.0f) : X;
    }
    std::vector<std::vector<double>> bins(5, std::vector<double>(10));
    p = 0;
    for (int32_t i = 1; i <= kSide; ++i)
      for (int32_t j = 1; j <= kSide; ++j, ++p) {
        const int32_t k = static_cast<int32_t>(c.zones[i][j]);
        index[p] = k;
        const double w = c.weights[i][j];
        n[static_cast<size_t>(k)] += w;
        sx[static_cast<size_t>(k)] += w * c.topo[i][j];
        c.ksat[i][j] = static_cast<float>(c.ksat[i][j] * (60 * 60000.0));
        // Rounds up to whole hours: 19960 s is 5.54 h and goes to bin 6. A flow time of 0 would
        // give bin 0 and is raised to 1.
        const float b = static_cast<float>(std::ceil(c.flow[i][j] / 60.0 / 60));
        bins[static_cast<size_t>(k)][static_cast<size_t>(b < 1 ? 1 : b)] += w;
        sdGrid[p] = 0.5f * 120.0f;
      }
    // Needs its own pass, since the weighted mean sx / n is known only once the first pass has
    // seen the whole subbasin.
    p = 0;
    for (int32_t i = 1; i <= kSide; ++i)
      for (int32_t j = 1; j <= kSide; ++j, ++p) {
        const size_t k = static_cast<size_t>(index[p]);
        c.topo[i][j] = static_cast<float>(c.topo[i][j] - sx[k] / n[k]) * 20.0f;
        sd[k] += c.weights[i][j] * static_cast<double>(sdGrid[p]);
      }
    p = 0;
    for (int32_t i = 1; i <= kSide; ++i)
      for (int32_t j = 1; j <= kSide; ++j, ++p) {
        const size_t k = static_cast<size_t>(index[p]);
        // The offsets in topo have a weighted mean of about zero, so the subbasin keeps its mean
        // of 60 while its cells spread around it: a topographic value 0.5 above the mean gives an
        // offset of 10 and a result of 50.
        sdGrid[p] = static_cast<float>(sd[k] / n[k]) - c.topo[i][j];
        qi[k] += c.weights[i][j] * static_cast<double>(0.1f * sifGrid[p]);
      }
    // Nothing else reads these results, so without the two calls the compiler could drop the work
    // behind them.
    benchmark::DoNotOptimize(qi.data());
    benchmark::DoNotOptimize(bins.data());
    state.PauseTiming();
    c.RestoreInputs();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}

BENCHMARK(SoilSetUp)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainSetUp)->Unit(benchmark::kMillisecond);

}  // namespace
