// The radiation correction on the real catchment's elevation model (288 x
// 432 cells of 500 m) and on a synthetic 1000 x 1000 terrain, each beside a
// plain yardstick of the same work in the same run:
//   - the contribution loop of one sub-step at 1, 2, 4 and 8 threads; the
//     yardstick is a direct loop over the slope and aspect grids in degrees
//     with the incidence formula written out (a cos per cell and sub-step);
//   - the shadow tracing of one sub-step as the model runs it (rows in
//     parallel, the paths of a low sun on one thread), June and December
//     sun at 9 h, at 1, 2, 4 and 8 threads; the yardstick (calling thread)
//     marches a ray from every domain cell toward the sun in float steps,
//     without the shortcuts;
//   - the whole daily step, 24 sub-steps, methods 1 and 3, June and
//     December, at 1, 2, 4 and 8 threads.
// Figures in cells per second (per sub-step for the step).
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
#include "OneZoneArgs.h"
#include "core/Matrix.h"
#include "core/ParallelRows.h"
#include "core/SolarGeometry.h"
#include "core/SubmodelArgs.h"
#include "core/gridinfo.h"
#include "core/memory_handling.h"
#include "radiation_et_snow/RadiationKernels.h"
#include "radiation_et_snow/expokorrklasse.h"
#include "settings/SlopeAspect.h"

#ifndef TALVORUN_REALDATA_DIR
#define TALVORUN_REALDATA_DIR ""
#endif

namespace {

using benchgrids::ReadAscii;
constexpr double kPi = SolarGeometry::kPi;
constexpr float kNodata = -9999;

// One catchment with the radiation correction built on it, in a folder of
// its own.
struct Catchment {
  memory_handling memory{std::cerr};
  std::vector<gridinfo> store = std::vector<gridinfo>(kGridStoreEntries);
  std::vector<FloatMatrix> grids;
  OneZoneArgs oneZone;
  std::unique_ptr<expokorrklasse> model;
  std::ostringstream messages;
  int32_t rows = 0, cols = 0;
  float cell = 100;
  int64_t domainCells = 0;

  FloatMatrix Add(const std::string& name, int32_t index) {
    FloatMatrix m = memory.NewMatrix(1, rows, 1, cols);
    grids.push_back(m);
    store[static_cast<size_t>(index)].data = m;
    store[static_cast<size_t>(index)].internalName = name;
    store[static_cast<size_t>(index)].fileName = name;
    return m;
  }

  // zone and z row by row; slope and aspect derived from z.
  void Build(const std::vector<float>& zone, const std::vector<float>& z, int32_t method) {
    FloatMatrix zones = Add("[zone_grid]", 1);
    FloatMatrix dem = Add("[elevation_model]", 2);
    FloatMatrix aspect = Add("slope_aspect", 3);
    FloatMatrix slope = Add("slope_angle", 4);
    oneZone.ExtentsOf(zone, rows, cols, kNodata);
    for (int32_t r = 1; r <= rows; ++r)
      for (int32_t c = 1; c <= cols; ++c) {
        const size_t k = static_cast<size_t>(r - 1) * static_cast<size_t>(cols) +
                         static_cast<size_t>(c - 1);
        zones[r][c] = zone[k];
        dem[r][c] = z[k];
        domainCells += zone[k] != kNodata;
      }
    for (int32_t r = 1; r <= rows; ++r)
      for (int32_t c = 1; c <= cols; ++c) {
        slope[r][c] = aspect[r][c] = 0;
        if (r == 1 || c == 1 || r == rows || c == cols) continue;
        const slopeaspect::Stencil s{dem[r - 1][c], dem[r][c - 1], dem[r][c + 1], dem[r + 1][c]};
        if (!slopeaspect::StencilComplete(s, kNodata)) continue;
        const slopeaspect::Terrain t = slopeaspect::FromStencil(s, cell);
        slope[r][c] = t.slope;
        aspect[r][c] = t.aspect;
      }
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("talvo_radiation_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string control = (dir / "run.cntrl").string();
    std::ofstream(control) << "[radiation_correction]\n1\n1440\n" << method
                           << "\nt.grd\n0\n2\ne.grd\n0\ns.grd\n0\n1\n24\n";
    SubmodelArgs a = oneZone.Args(store.data(), rows, cols, control, "radiation_correction");
    a.latitude = 50.6f;
    a.longitude = 10.9f;
    a.referenceMeridian = 15;
    a.cellsize = cell;
    a.progressInterval = 0;
    int32_t error = 0;
    model = std::make_unique<expokorrklasse>(error, messages, a);
    std::filesystem::remove_all(dir);
    if (error != 0) throw std::runtime_error("start-up failed: " + messages.str());
  }

  ~Catchment() {
    if (model) model->ClearMemory();
    for (FloatMatrix m : grids) memory.FreeMatrix(m, 1, rows, 1, cols);
  }
};

// The real catchment, or nothing when its data are not there.
std::unique_ptr<Catchment> RealCatchment(int32_t method) {
  auto k = std::make_unique<Catchment>();
  const std::string dir = std::string(TALVORUN_REALDATA_DIR) + "/testdomain-500m/";
  const std::vector<float> z = ReadAscii(dir + "dem.asc", k->rows, k->cols, k->cell);
  const std::vector<float> zone = ReadAscii(dir + "subbasins.asc", k->rows, k->cols, k->cell);
  if (z.empty() || zone.empty()) return nullptr;
  k->Build(zone, z, method);
  return k;
}

// 1000 x 1000 cells of 100 m, every cell in the domain: ridges and valleys
// about 5 km apart with slopes up to about 30 degrees.
std::unique_ptr<Catchment> Synthetic(int32_t method) {
  auto k = std::make_unique<Catchment>();
  k->rows = k->cols = 1000;
  std::vector<float> z, zone(1000000, 1.0f);
  z.reserve(1000000);
  for (int32_t r = 1; r <= 1000; ++r)
    for (int32_t c = 1; c <= 1000; ++c)
      z.push_back(static_cast<float>(1000 + 400 * std::sin(c * 0.13) * std::cos(r * 0.11) +
                                     300 * std::sin((r + c) * 0.004)));
  k->Build(zone, z, method);
  return k;
}

Catchment& Terrain(int64_t which, int32_t method) {
  static std::unique_ptr<Catchment> cache[2][5];
  std::unique_ptr<Catchment>& k = cache[which][method];
  if (!k) k = which == 0 ? RealCatchment(method) : Synthetic(method);
  if (!k) throw std::runtime_error("the real catchment is not at " TALVORUN_REALDATA_DIR);
  return *k;
}

// The sun of the given month at 9 h local time.
struct Sun {
  double azimuth = 0, elevation = 0;
};
Sun Morning(int month) {
  const SolarGeometry g(50.6, 10.9, 15);
  Sun s;
  g.SunPosition(21, month, s.azimuth, s.elevation, 50.6, 10.9, 9.0);
  return s;
}

radiationkernel::SubStepSky SkyOf(const Sun& s) {
  radiationkernel::SubStepSky sky;
  const double zenith = kPi / 2 - s.elevation;
  sky.cosZenith = std::cos(zenith);
  sky.sinZenith = std::sin(zenith);
  sky.cosAzimuth = std::cos(s.azimuth);
  sky.sinAzimuth = std::sin(s.azimuth);
  sky.radiation = 300;
  sky.nightFlag = 0;
  return sky;
}

const char* Name(int64_t which) { return which == 0 ? "real 288x432" : "1000x1000"; }

// ---- contribution loop --------------------------------------------------

void BM_Contribution(benchmark::State& state) {
  Catchment& k = Terrain(state.range(0), 3);
  omp_set_num_threads(static_cast<int>(state.range(1)));
  const radiationkernel::SubStepSky sky = SkyOf(Morning(6));
  for (auto _ : state) {
    ParallelRows(k.rows, [&](int32_t row) { k.model->TimeStepRows(row, sky); });
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * k.rows * k.cols);
  state.SetLabel(Name(state.range(0)));
}

void BM_ContributionYardstick(benchmark::State& state) {
  Catchment& k = Terrain(state.range(0), 3);
  omp_set_num_threads(static_cast<int>(state.range(1)));
  const Sun sun = Morning(6);
  const double zenith = kPi / 2 - sun.elevation, cz = std::cos(zenith), sz = std::sin(zenith);
  const FloatMatrix zone = k.store[1].data, aspect = k.store[3].data, slope = k.store[4].data;
  std::vector<float> sum(static_cast<size_t>(k.rows) * static_cast<size_t>(k.cols), 0.0f);
  const int32_t rows = k.rows, cols = k.cols;
  for (auto _ : state) {
#pragma omp parallel for schedule(runtime)
    for (int32_t r = 1; r <= rows; ++r)
      for (int32_t c = 1; c <= cols; ++c) {
        if (zone[r][c] == kNodata) continue;
        const double s = slope[r][c] * kPi / 180, a = aspect[r][c] * kPi / 180;
        const double i = cz * std::cos(s) + sz * std::sin(s) * std::cos(sun.azimuth - a);
        if (i > 0)
          sum[static_cast<size_t>(r - 1) * static_cast<size_t>(cols) +
              static_cast<size_t>(c - 1)] += static_cast<float>(300 * i);
      }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * k.rows * k.cols);
  state.SetLabel(Name(state.range(0)));
}

// ---- shadow tracing -------------------------------------------------------

void BM_Trace(benchmark::State& state) {
  Catchment& k = Terrain(state.range(0), 1);
  const Sun sun = Morning(static_cast<int>(state.range(1)));
  omp_set_num_threads(static_cast<int>(state.range(2)));
  const FloatMatrix zone = k.store[1].data;
  const FloatMatrix shadow = k.store[static_cast<size_t>(k.model->FindGrid("Shadow"))].data;
  int64_t shaded = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int32_t r = 1; r <= k.rows; ++r)
      for (int32_t c = 1; c <= k.cols; ++c)
        if (zone[r][c] != kNodata) shadow[r][c] = 0;
    state.ResumeTiming();
    k.model->TraceShadow(sun.azimuth, sun.elevation);
    benchmark::ClobberMemory();
  }
  for (int32_t r = 1; r <= k.rows; ++r)
    for (int32_t c = 1; c <= k.cols; ++c) shaded += shadow[r][c] == 1;
  state.SetItemsProcessed(state.iterations() * k.domainCells);
  state.SetLabel(std::string(Name(state.range(0))) + (state.range(1) == 6 ? " June" : " December") +
                 ", shaded " + std::to_string(shaded));
}

void BM_TraceYardstick(benchmark::State& state) {
  Catchment& k = Terrain(state.range(0), 1);
  const Sun sun = Morning(static_cast<int>(state.range(1)));
  const FloatMatrix zone = k.store[1].data, z = k.store[2].data;
  const float highest = k.model->HighestElevation();
  // one cell per step toward the sun: east is +column, north is -row
  const double dx = std::sin(sun.azimuth), dy = -std::cos(sun.azimuth);
  const double stepLength = 1 / std::max(std::fabs(dx), std::fabs(dy));
  const float rise = static_cast<float>(std::tan(sun.elevation) * k.cell * stepLength);
  std::vector<uint8_t> shade(static_cast<size_t>(k.rows) * static_cast<size_t>(k.cols));
  int64_t shaded = 0;
  for (auto _ : state) {
    shaded = 0;
    for (int32_t r = 1; r <= k.rows; ++r)
      for (int32_t c = 1; c <= k.cols; ++c) {
        if (zone[r][c] == kNodata) continue;
        double x = c, y = r;
        float h = z[r][c];
        bool hidden = false;
        while (h < highest) {
          x += dx * stepLength;
          y += dy * stepLength;
          h += rise;
          const int32_t ci = static_cast<int32_t>(std::lround(x));
          const int32_t ri = static_cast<int32_t>(std::lround(y));
          if (ci < 1 || ci > k.cols || ri < 1 || ri > k.rows) break;
          if (z[ri][ci] > h) {
            hidden = true;
            break;
          }
        }
        shade[static_cast<size_t>(r - 1) * static_cast<size_t>(k.cols) +
              static_cast<size_t>(c - 1)] = hidden;
        shaded += hidden;
      }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * k.domainCells);
  state.SetLabel(std::string(Name(state.range(0))) + (state.range(1) == 6 ? " June" : " December") +
                 ", shaded " + std::to_string(shaded));
}

// ---- whole daily step ------------------------------------------------------

void BM_DailyStep(benchmark::State& state) {
  Catchment& k = Terrain(state.range(0), static_cast<int32_t>(state.range(1)));
  const int64_t month = state.range(2);
  omp_set_num_threads(static_cast<int>(state.range(3)));
  for (auto _ : state) {
    k.model->TimeStep(24, 21, month, 1995);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * k.rows * k.cols * 24);
  state.SetLabel(std::string(Name(state.range(0))) + " method " +
                 std::to_string(state.range(1)) + (month == 6 ? " June" : " December"));
}

void Threads(benchmark::internal::Benchmark* b) {
  for (int64_t which : {0, 1})
    for (int64_t t : {1, 2, 4, 8}) b->Args({which, t});
}
void Months(benchmark::internal::Benchmark* b) {
  for (int64_t which : {0, 1})
    for (int64_t m : {6, 12}) b->Args({which, m});
}
void MonthsAndThreads(benchmark::internal::Benchmark* b) {
  for (int64_t which : {0, 1})
    for (int64_t m : {6, 12})
      for (int64_t t : {1, 2, 4, 8}) b->Args({which, m, t});
}
void Steps(benchmark::internal::Benchmark* b) {
  for (int64_t which : {0, 1})
    for (int64_t method : {1, 3})
      for (int64_t m : {6, 12})
        for (int64_t t : {1, 2, 4, 8}) b->Args({which, method, m, t});
}

BENCHMARK(BM_Contribution)->Apply(Threads)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContributionYardstick)->Apply(Threads)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Trace)->Apply(MonthsAndThreads)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceYardstick)->Apply(Months)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DailyStep)->Apply(Steps)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
