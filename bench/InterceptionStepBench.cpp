// The interception step and the real evapotranspiration on 1000 x 1000
// cells with one and three land-use layers, at 1, 2, 4 and 8 threads (the
// soil step of the same size is soil_step_bench). Beside them, a plain
// yardstick of the same per-cell work: a direct parallel loop over plain
// arrays that fills, overflows and evaporates every layer's storage and
// then takes the real transpiration and soil evaporation from the soil,
// followed by the same one-thread zone sums.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchGridStore.h"
#include "OneZoneArgs.h"
#include "core/GridNames.h"
#include "radiation_et_snow/verdunstungsmodellklasse.h"
#include "settings/MultilayerLanduseRecord.h"
#include "soil/interzeptionsmodellklasse.h"

namespace {

// Times one hour of the interception model and of the real evapotranspiration, and sets a
// hand-written loop over flat arrays beside them. Shared hands out a catchment in which both
// models work on the same grid store, and ModelStep writes the start values back, untimed, before
// each timed call. The plain loop fills its arrays from the same cell formulas, so both sides see
// equal rain, cover and rates. Grid rows and columns count from 1, while the flat arrays count
// from 0.
constexpr int32_t kSide = 1000;
constexpr int64_t kCells = static_cast<int64_t>(kSide) * kSide;

float Cover(int32_t i, int32_t j) { return 0.3f + static_cast<float>((i + j) % 7) * 0.1f; }
float Lai(int32_t i, int32_t j) { return 1 + static_cast<float>((i * 3 + j) % 9) * 0.5f; }
float Rain(int32_t i, int32_t j) { return static_cast<float>((i * 3 + j) % 17) * 0.5f; }
float Rate(int32_t i, int32_t j) { return 0.1f + static_cast<float>((i + 2 * j) % 13) * 0.05f; }
// Runs from 0.2 to 0.9, so the cells fall on both sides of the 0.6 below which the plain loop
// reduces transpiration.
float Storage(int32_t i, int32_t j) { return 0.2f + static_cast<float>((i + j) % 8) * 0.1f; }
float Capacity(int32_t i, int32_t j) { return 60 + static_cast<float>((i * j) % 11) * 10; }
float One(int32_t, int32_t) { return 1; }

const char* const kEtSection =
    "[evapotranspiration]\n1\n60\n1\n"
    "1.0 1.0 1.1 1.2 1.3 1.3 1.3 1.2 1.1 1.0 1.0 1.0\n"
    "0.22 0.22 0.22 0.29 0.29 0.28 0.26 0.25 0.23 0.22 0.22 0.22\n0.5\n"
    "etp.grd\n0\netp.txt 0\netr.grd\n0\netr.txt 0\nevap.grd\n0\nevap.txt 0\nevar.grd\n0\n"
    "evar.txt 0\nsnowevap.grd\n0\nsnowevap.txt 0\neip.grd\n0\neip.txt 0\nrgex.txt 0\n"
    "0.23 1.77 -1.28 0.28\n0.072 -0.808 1.749 -0.239\n0.7 0.05\n3000\n"
    "6 7 8 10 11 11 11 11 10 8 6 5\n0.6 0.05\n"
    "[interception_model]\n1\n60\n1\ntf.grd\n0\ntf.txt 0\nei.grd\n0\nei.txt 0\nsi.grd\n0\n"
    "si.txt 0\n0.2\n0\n";

// The evapotranspiration and interception models on one catchment of L
// layers, the rates they start from kept for every step.
struct Catchment {
  // Order matters: the control file and the input grids come first, then the two models, and last
  // the rates, which are looked up in the store and overwritten.
  explicit Catchment(int32_t layerCount) : layers(layerCount) {
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    // The temporary stream closes at the end of this statement, so the text is complete on disk
    // before a model is built.
    std::ofstream(dir / "bench.cntrl") << kEtSection;
    multilayer.assign(2, MultilayerLanduseRecord{});
    multilayer[0].Code = 1;
    multilayer[1].Code = 1;
    multilayer[1].LayerCount = layers;
    store.Add("zones", One);
    store.Add("elevation", [](int32_t, int32_t) { return 500.0f; });
    for (const char* name : {"temperature", "global_radiation", "sunshine_duration",
                             "air_humidity", "albedo", "wind_speed", "[elevation_model]",
                             "SurfaceEvaporationResistance", "landuse"})
      store.Add(name, [](int32_t, int32_t) { return 0.5f; });
    for (int32_t k = 1; k <= layers; ++k)
      for (std::string_view base :
           {gridname::Landuse, gridname::RootDepth, gridname::SurfaceCanopyResistance,
            gridname::SurfaceIntercepResistance, gridname::RoughnessLength})
        store.Add(gridname::OfLayer(base, k), One);
    for (int32_t k = 1; k <= layers; ++k) {
      store.Add(gridname::OfLayer(gridname::LeafAreaIndex, k), Lai);
      store.Add(gridname::OfLayer(gridname::VegetationCoverageDegree, k), Cover);
    }
    soilStorage = store.Add("soil_storage", Storage);
    store.Add("available_soil_moisture", Capacity);
    precipitation = store.Add("precipitation", Rain);
    // Entry 0 is padding because rows count from 1; every row spans columns 1 to 1000, so no cell
    // lies outside the domain.
    bundle.extents.assign(kSide + 1, RowExtent{1, kSide});
    SubmodelArgs a =
        bundle.Args(store.grids.data(), kSide, kSide, (dir / "bench.cntrl").string(), "");
    a.progressInterval = 0;
    a.multilayerTable = layers > 1 ? multilayer.data() : nullptr;
    int32_t error = 0;
    // Both models are built from the same argument set; only the section name changes between
    // them.
    a.sectionName = "evapotranspiration";
    et = std::make_unique<verdunstungsmodellklasse>(error, messages, a);
    if (error != 0) throw std::runtime_error(messages.str());
    et->LinkSoilStorage();
    a.sectionName = "interception_model";
    interception = std::make_unique<interzeptionsmodellklasse>(error, messages, a);
    if (error != 0) throw std::runtime_error(messages.str());
    // Starts at 0, so three layers give four rate matrices: index 0 and one for each layer.
    for (int32_t k = 0; k <= layers; ++k) {
      const FloatMatrix pt = store.GridStore()[store.FindGrid(
                                                   gridname::OfLayer(gridname::PotTranspiration, k))]
                                 .data;
      for (int32_t i = 1; i <= kSide; ++i)
        for (int32_t j = 1; j <= kSide; ++j) pt[i][j] = Rate(i, j);
      rates.push_back(pt);
    }
    potentialEvaporation = store.GridStore()[store.FindGrid("potential_evaporation")].data;
    for (int32_t i = 1; i <= kSide; ++i)
      for (int32_t j = 1; j <= kSide; ++j) potentialEvaporation[i][j] = Rate(i, j);
  }
  // Clears the models in reverse order of their building. The members then go in reverse order of
  // declaration, so the store and the argument bundle outlive both models.
  ~Catchment() {
    interception->ClearMemory();
    et->ClearMemory();
  }
  // The rates and the soil storage of the start.
  void Restore() {
    // Only the transpiration rates and the soil storage are written back; the water held on the
    // leaves is not reset here.
    for (FloatMatrix pt : rates)
      for (int32_t i = 1; i <= kSide; ++i)
        for (int32_t j = 1; j <= kSide; ++j) pt[i][j] = Rate(i, j);
    for (int32_t i = 1; i <= kSide; ++i)
      for (int32_t j = 1; j <= kSide; ++j) soilStorage[i][j] = Storage(i, j);
  }

  int32_t layers;
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / "talvorun-interception-step-bench";
  BenchGridStore store{kSide};
  OneZoneArgs bundle;
  std::vector<MultilayerLanduseRecord> multilayer;
  FloatMatrix precipitation = nullptr, soilStorage = nullptr, potentialEvaporation = nullptr;
  std::vector<FloatMatrix> rates;  // pot_transpiration0..L
  // The models write to their stream up to their release, so the stream outlives them.
  std::ostringstream messages;
  std::unique_ptr<verdunstungsmodellklasse> et;
  std::unique_ptr<interzeptionsmodellklasse> interception;
};

// One catchment at a time: three layers hold some 60 grids.
Catchment& Shared(int32_t layers) {
  static std::unique_ptr<Catchment> c;
  if (!c || c->layers != layers) {
    // Frees the old catchment first; assigning the new one directly would hold both in memory
    // while it is built.
    c.reset();
    c = std::make_unique<Catchment>(layers);
  }
  return *c;
}

// One step of a model at the start values, L and threads from the arguments.
template <typename Step>
void ModelStep(benchmark::State& state, Step&& step) {
  Catchment& c = Shared(static_cast<int32_t>(state.range(0)));
  omp_set_num_threads(static_cast<int>(state.range(1)));
  int64_t hour = 0;
  for (auto _ : state) {
    state.PauseTiming();
    c.Restore();
    state.ResumeTiming();
    // The hour passed on runs from 1 to 24 and wraps: step 23 gives 24, step 24 gives 1 again.
    step(c, hour % 24 + 1);
    ++hour;
  }
  // Counts cells, not cell layers, so a three-layer run reports the same items per step as a
  // one-layer run.
  state.SetItemsProcessed(state.iterations() * kCells);
}

void InterceptionStep(benchmark::State& state) {
  ModelStep(state, [](Catchment& c, int64_t h) { c.interception->TimeStep(h, 1, 6, 1995); });
}

void RealEvapotranspiration(benchmark::State& state) {
  ModelStep(state, [](Catchment& c, int64_t h) { c.et->RealEvapotranspiration(h, 1, 6, 1995); });
}

// Both steps' arithmetic over plain arrays, then the zone sums of every
// layer's three interception values and of the real rates.
void PlainSteps(benchmark::State& state) {
  const int32_t layers = static_cast<int32_t>(state.range(0));
  omp_set_num_threads(static_cast<int>(state.range(1)));
  // Slot 0 of each layered array holds the cell's totals and slots 1 to L - 1 the layers; cell p
  // of layer k lies at k * n + p.
  const size_t n = static_cast<size_t>(kCells), L = static_cast<size_t>(layers) + 1;
  std::vector<float> W(n), rel(n), cap(n), potEvap(n), realEvap(n), total(n);
  std::vector<float> cover(n * L), lai(n * L), S(n * L, 0), E(n * L), F(n * L), PT(n * L),
      real(n * L);
  for (int32_t i = 1; i <= kSide; ++i)
    for (int32_t j = 1; j <= kSide; ++j) {
      const size_t p = static_cast<size_t>((i - 1) * kSide + j - 1);
      W[p] = Rain(i, j);
      rel[p] = Storage(i, j);
      cap[p] = Capacity(i, j);
      potEvap[p] = Rate(i, j);
      for (size_t k = 0; k < L; ++k) {
        cover[k * n + p] = Cover(i, j);
        lai[k * n + p] = Lai(i, j);
        PT[k * n + p] = Rate(i, j);
      }
    }
  // With three layers L is 4: entries 0 to 11 hold the interception sums, 12 to 15 the real rates
  // and 16 the soil evaporation.
  std::vector<double> sums(3 * L + L + 1);
  for (auto _ : state) {
#pragma omp parallel for schedule(runtime)
    // A cell touches only its own entries, so rows can run on any thread; within a cell the layers
    // must stay in order, as each passes its water and the soil state on.
    for (int32_t i = 0; i < kSide; ++i)
      for (size_t p = static_cast<size_t>(i) * kSide; p < static_cast<size_t>(i + 1) * kSide; ++p) {
        float h = W[p], e0 = 0, s0 = 0, t = 0;
        for (size_t k = 1; k < L; ++k) {
          const size_t q = k * n + p;
          const float c = 0.2f * lai[q];
          // With rain 4, cover 0.5, leaf area 2 and an empty store, 2 falls through and 2 is
          // caught; the store holds 0.4, so 1.6 overflows and 3.6 reaches the next layer.
          float f = static_cast<float>((1.0 - cover[q]) * h);
          float s = S[q] + cover[q] * h;
          if (s > c) {
            f += s - c;
            s = c;
          }
          const float e = s < PT[q] ? s : PT[q];
          S[q] = s - e;
          // What the leaves evaporate is taken off the demand, so only the rest is left for
          // transpiration. This changes the input, which is why it is refilled after each
          // iteration.
          PT[q] -= e;
          E[q] = e;
          F[q] = f;
          e0 += e;
          s0 += S[q];
          h = f;
          // Below a relative storage of 0.6 the uptake falls in proportion: a demand of 0.3 at
          // storage 0.3 gives 0.15.
          float x = rel[p] < 0.6 ? static_cast<float>(PT[q] * rel[p] / 0.6) : PT[q];
          float r = rel[p] - x / cap[p];
          if (r < 0) {
            x += r * cap[p];
            r = 0;
          }
          rel[p] = r;
          real[q] = x;
          t += x;
        }
        E[p] = e0;
        S[p] = s0;
        // Unlike the other two totals this is no sum over the layers but what leaves the lowest
        // one.
        F[p] = h;
        // Soil evaporation comes after all layers have drawn and is not reduced by dryness, only
        // capped by what is left: storage 0.005 of capacity 60 holds 0.3, so a demand of 0.6
        // yields 0.3.
        float x = potEvap[p], r = rel[p] - x / cap[p];
        if (r < 0) {
          x += r * cap[p];
          r = 0;
        }
        rel[p] = r;
        realEvap[p] = x;
        total[p] = t + e0 + x;
      }
    // Runs on the calling thread alone, so this part of the timed work does not shrink with more
    // threads.
    for (size_t k = 0; k < L; ++k)
      for (size_t p = 0; p < n; ++p) {
        sums[3 * k] += E[k * n + p];
        sums[3 * k + 1] += S[k * n + p];
        sums[3 * k + 2] += F[k * n + p];
        sums[3 * L + k] += k == 0 ? total[p] : real[k * n + p];
      }
    for (size_t p = 0; p < n; ++p) sums[4 * L] += realEvap[p];
    benchmark::DoNotOptimize(sums.data());
    // the start values again, untimed as for the model steps
    state.PauseTiming();
    // Only the soil storage and the rates are refilled; the leaf storage S carries over into the
    // next iteration.
    for (int32_t i = 1; i <= kSide; ++i)
      for (int32_t j = 1; j <= kSide; ++j) {
        const size_t p = static_cast<size_t>((i - 1) * kSide + j - 1);
        rel[p] = Storage(i, j);
        for (size_t k = 0; k < L; ++k) PT[k * n + p] = Rate(i, j);
      }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}

void Arguments(benchmark::internal::Benchmark* b) {
  // Layers vary slowest, so the four thread counts of one layer count follow each other and can
  // share one catchment.
  for (int64_t layers : {1, 3})
    for (int64_t threads : {1, 2, 4, 8}) b->Args({layers, threads});
  // Wall time is measured because the calling thread's CPU time would leave out the work of the
  // other threads.
  b->ArgNames({"L", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(InterceptionStep)->Apply(Arguments);
BENCHMARK(RealEvapotranspiration)->Apply(Arguments);
BENCHMARK(PlainSteps)->Apply(Arguments);

}  // namespace
