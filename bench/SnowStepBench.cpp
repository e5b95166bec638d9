// The snow model's step on the real catchment's zone grid and elevation
// model (288 x 432 cells of 500 m) and on 1000 x 1000 cells, snow-covered
// (a melting pack in wet weather, daily steps with a night and a day share)
// and snow-free (warm, dry: every cell takes the land-use albedo), at 1, 2,
// 4 and 8 threads, each beside a plain yardstick in the same run:
//   - the cell loop (TimeStepRows through ParallelRows); the yardstick is a
//     direct parallel loop over the same grids: rain/snow split, degree-day
//     melt, holding capacity, outflow and the snow albedo by exp, or a copy
//     of one land-use albedo where there is no snow;
//   - the whole step (the loop, the eight zone statistics and the grid
//     output, written nowhere).
// Figures in cells per second.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchAsciiGrid.h"
#include "BenchStoreGrid.h"
#include "OneZoneArgs.h"
#include "core/Matrix.h"
#include "core/ParallelRows.h"
#include "core/SubmodelArgs.h"
#include "core/gridinfo.h"
#include "core/memory_handling.h"
#include "radiation_et_snow/schneemodellklasse.h"
#include "settings/LanduseRecord.h"

#ifndef TALVORUN_REALDATA_DIR
#define TALVORUN_REALDATA_DIR ""
#endif

namespace {

constexpr float kNodata = benchgrids::kNodata;

// One catchment with the snow model built on it, in a folder of its own.
struct Catchment {
  memory_handling memory{std::cerr};
  std::vector<gridinfo> store = std::vector<gridinfo>(kGridStoreEntries);
  std::vector<FloatMatrix> grids;
  std::vector<LanduseRecord> landuse = std::vector<LanduseRecord>(2);
  OneZoneArgs oneZone;
  std::unique_ptr<schneemodellklasse> model;
  std::ostringstream messages;
  int32_t rows = 0, cols = 0;
  int64_t domainCells = 0;
  bool covered = false;
  FloatMatrix zone = nullptr, albedo = nullptr, p = nullptr, t = nullptr, wind = nullptr;

  FloatMatrix Add(const std::string& name, float value) {
    return benchgrids::AddStoreGrid(memory, store, grids, rows, cols, name, value);
  }

  void Build(const std::vector<float>& zones, const std::vector<float>& z, bool snow) {
    covered = snow;
    zone = Add("[zone_grid]", 0);
    FloatMatrix dem = Add("[elevation_model]", 0);
    oneZone.ExtentsOf(zones, rows, cols, kNodata);
    for (int32_t r = 1; r <= rows; ++r)
      for (int32_t c = 1; c <= cols; ++c) {
        const size_t k = static_cast<size_t>(r - 1) * static_cast<size_t>(cols) +
                         static_cast<size_t>(c - 1);
        zone[r][c] = zones[k];
        dem[r][c] = z[k];
        domainCells += zones[k] != kNodata;
      }
    albedo = Add("albedo", 0.2f);
    Add("landuse1", 1);
    // wet weather on a deep pack melts a few mm a day; warm dry days melt nothing
    p = Add("precipitation", snow ? 6.0f : 0.0f);
    t = Add("temperature", snow ? 2.5f : 8.0f);
    Add("temperature_night", snow ? -1.5f : 4.0f);
    wind = Add("wind_speed", 2);
    landuse[0].SetCode(1);
    landuse[1].Read(messages,
                    "1 meadow method = VariableDayCount {\n RootDist = 1; TReduWet = 0.9; "
                    "HReduDry = 3;\n JulDays = 100 300;\n Albedo = 0.18 0.22; rsc = 80 80; "
                    "LAI = 1 1; Z0 = 0.1 0.1; VCF = 0.9 0.9; RootDepth = 1 1; AltDep = 0.01 "
                    "0.01;\n}\n",
                    "VariableDayCount");
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("talvo_snow_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string control = (dir / "run.cntrl").string();
    std::ofstream f(control);
    f << "[snow_model]\n1\n1440\n3\n1\n0.5\n0\n0.1\n0.5\n2\n1.5\n0.5\n0.001\n1.5\n3.5\n0.45\n0.9\n";
    for (const char* name : {"rain", "snow", "days", "age"}) f << name << ".grd\n0\nx.sta 0\n";
    f << "x.sta 0\nout.grd\n0\nx.sta 0\nmelt.grd\n0\nx.sta 0\nss.grd\n0\nsl.grd\n0\nx.sta 0\n"
         "st.grd\n0\n0\n";
    f.close();
    SubmodelArgs a = oneZone.Args(store.data(), rows, cols, control, "snow_model");
    a.cellsize = 500;
    a.progressInterval = 0;
    a.landuseTable = landuse.data();
    int32_t error = 0;
    model = std::make_unique<schneemodellklasse>(error, messages, a);
    std::filesystem::remove_all(dir);
    if (error != 0) throw std::runtime_error("start-up failed: " + messages.str());
    if (snow) {
      FloatMatrix solid = store[static_cast<size_t>(model->FirstGridIndex())].data;
      for (int32_t r = 1; r <= rows; ++r)
        for (int32_t c = 1; c <= cols; ++c)
          if (zone[r][c] != kNodata) solid[r][c] = 1e5f;
    }
    // the date of the step: day and night shares
    model->TimeStep(24, 15, 1, 1995);
  }

  ~Catchment() {
    if (model) model->ClearMemory();
    for (FloatMatrix m : grids) memory.FreeMatrix(m, 1, rows, 1, cols);
  }
};

std::unique_ptr<Catchment> RealCatchment(bool snow) {
  auto k = std::make_unique<Catchment>();
  const std::string dir = std::string(TALVORUN_REALDATA_DIR) + "/testdomain-500m/";
  float cell = 0;
  const std::vector<float> z = benchgrids::ReadAscii(dir + "dem.asc", k->rows, k->cols, cell);
  std::vector<float> zone = benchgrids::ReadAscii(dir + "subbasins.asc", k->rows, k->cols, cell);
  if (z.empty() || zone.empty()) return nullptr;
  for (float& x : zone)
    if (x != kNodata) x = 1;  // one zone: the bench's zone set
  k->Build(zone, z, snow);
  return k;
}

std::unique_ptr<Catchment> Synthetic(bool snow) {
  auto k = std::make_unique<Catchment>();
  k->rows = k->cols = 1000;
  std::vector<float> z, zone(1000000, 1.0f);
  z.reserve(1000000);
  for (int32_t r = 1; r <= 1000; ++r)
    for (int32_t c = 1; c <= 1000; ++c)
      z.push_back(static_cast<float>(1000 + 400 * std::sin(c * 0.13) * std::cos(r * 0.11)));
  k->Build(zone, z, snow);
  return k;
}

Catchment& Terrain(int64_t which, int64_t snow) {
  static std::unique_ptr<Catchment> cache[2][2];
  std::unique_ptr<Catchment>& k = cache[which][snow];
  if (!k) k = which == 0 ? RealCatchment(snow != 0) : Synthetic(snow != 0);
  if (!k) throw std::runtime_error("the real catchment is not at " TALVORUN_REALDATA_DIR);
  return *k;
}

std::string Label(int64_t which, int64_t snow) {
  return std::string(which == 0 ? "real 288x432" : "1000x1000") +
         (snow != 0 ? " snow-covered" : " snow-free");
}

void BM_CellLoop(benchmark::State& state) {
  Catchment& k = Terrain(state.range(0), state.range(1));
  omp_set_num_threads(static_cast<int>(state.range(2)));
  for (auto _ : state) {
    ParallelRows(k.rows, [&](int32_t row) { k.model->TimeStepRows(row, 15, 1, 1995); });
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * k.domainCells);
  state.SetLabel(Label(state.range(0), state.range(1)));
}

void BM_CellLoopYardstick(benchmark::State& state) {
  Catchment& k = Terrain(state.range(0), state.range(1));
  omp_set_num_threads(static_cast<int>(state.range(2)));
  const size_t n = static_cast<size_t>(k.rows + 1) * static_cast<size_t>(k.cols + 1);
  std::vector<float> solid(n, k.covered ? 1e5f : 0.0f), liquid(n, 0), out(n, 0), age(n, 0);
  const int32_t rows = k.rows, cols = k.cols;
  const FloatMatrix zone = k.zone, albedo = k.albedo, p = k.p, t = k.t, wind = k.wind;
  for (auto _ : state) {
#pragma omp parallel for schedule(runtime)
    for (int32_t r = 1; r <= rows; ++r)
      for (int32_t c = 1; c <= cols; ++c) {
        if (zone[r][c] == kNodata) continue;
        const size_t i = static_cast<size_t>(r) * static_cast<size_t>(cols + 1) +
                         static_cast<size_t>(c);
        const float f = t[r][c] > 1.5f ? 0.0f : t[r][c] <= -0.5f ? 1.0f : (1.5f - t[r][c]) / 2;
        solid[i] += f * p[r][c];
        liquid[i] += (1 - f) * p[r][c];
        float m = solid[i] > 0 && t[r][c] > 0 ? (1.5f + 0.5f * wind[r][c]) * t[r][c] : 0.0f;
        if (m > solid[i]) m = solid[i];
        liquid[i] += m;
        solid[i] -= m;
        const float cap = solid[i] * 0.1f;
        out[i] = liquid[i] > cap ? liquid[i] - cap : 0.0f;
        if (liquid[i] > cap) liquid[i] = cap;
        age[i] += 1;
        albedo[r][c] = solid[i] + liquid[i] > 5
                           ? static_cast<float>(0.45 + 0.45 * std::exp(-0.05 * age[i]))
                           : 0.2f;
      }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * k.domainCells);
  state.SetLabel(Label(state.range(0), state.range(1)));
}

void BM_Step(benchmark::State& state) {
  Catchment& k = Terrain(state.range(0), state.range(1));
  omp_set_num_threads(static_cast<int>(state.range(2)));
  for (auto _ : state) {
    k.model->TimeStep(24, 15, 1, 1995);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * k.domainCells);
  state.SetLabel(Label(state.range(0), state.range(1)));
}

void Threads(benchmark::internal::Benchmark* b) {
  for (int64_t which : {0, 1})
    for (int64_t snow : {1, 0})
      for (int64_t t : {1, 2, 4, 8}) b->Args({which, snow, t});
}

BENCHMARK(BM_CellLoop)->Apply(Threads)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CellLoopYardstick)->Apply(Threads)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step)->Apply(Threads)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
