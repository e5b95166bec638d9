// The cell loop of the potential evapotranspiration on 1000 x 1000 cells,
// one and three land-use layers, at 1, 2, 4 and 8 threads, beside a plain
// loop of the same Penman-Monteith arithmetic written out directly.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "core/ParallelRows.h"
#include "radiation_et_snow/EvapotranspirationKernels.h"

namespace {

constexpr int32_t kRows = 1000;
constexpr int32_t kCols = 1000;

// The inputs repeat with different periods (200, 50, 7 and 11 cells), so neighbouring cells differ
// while each case gets the same data; t spans 5 to 24.9 and u 1 to 4.
struct Field {
  std::vector<float> t, e, u, lai, pot;
  Field() : t(kRows * kCols), e(kRows * kCols), u(kRows * kCols), lai(kRows * kCols),
            pot(kRows * kCols) {
    for (size_t i = 0; i < t.size(); ++i) {
      t[i] = 5 + static_cast<float>(i % 200) * 0.1f;
      e[i] = 6 + static_cast<float>(i % 50) * 0.1f;
      u[i] = 1 + static_cast<float>(i % 7) * 0.5f;
      lai[i] = 0.5f + static_cast<float>(i % 11) * 0.4f;
    }
  }
};

// Built at the first call and shared by both benchmarks, which call it before their timed loops,
// so filling the arrays is not measured.
Field& TheField() {
  static Field f;
  return f;
}

// Sums transpiration and soil over the layers and both parts of the day. Of the field it writes
// only pot[i], which lets the rows run in parallel.
void Cell(Field& f, size_t i, int32_t layers) {
  namespace ek = etkernel;
  ek::LayerInput in;
  in.stefanHours = 5.67e-8 * 24;
  in.interval = 1440;
  in.c0 = 0.25f;
  in.s = 0.5;
  in.rns = 3200;
  in.cover = 1;
  in.rsc = 70;
  in.res = 250;
  in.z0 = 0.1;
  in.u = f.u[i];
  in.e = f.e[i];
  in.lai = f.lai[i];
  // Declared outside the layer loop, so the kernel gets the same ra1, and the same energy entry
  // per part, for each layer.
  double ra1 = 0;
  float energy[2] = {0, 0};
  float laiAbove = 0, sum = 0;
  for (int32_t k = 1; k <= layers; ++k) {
    in.layer = k;
    in.lowest = k == layers;
    in.laiAbove = laiAbove;
    for (int32_t part = 0; part <= 1; ++part) {
      in.day = part == 1;
      in.fraction = 0.5;
      // Each part has the fraction 0.5 and lies 2 above or below t, so the mean stays t.
      in.t = f.t[i] + (part == 1 ? 2.0f : -2.0f);
      in.pressure = ek::AirPressure(500, in.t);
      in.es = ek::SaturationVaporPressure(static_cast<float>(in.t));
      const ek::LayerResult r = ek::PenmanMonteithLayer(in, ra1, energy[part]);
      sum += r.transpiration + r.soil;
    }
    // Raised only after both parts, so they see the same laiAbove: with lai 0.5, three layers get
    // 0, 0.5 and 1.
    laiAbove += f.lai[i];
  }
  f.pot[i] = sum;
}

void BM_PotentialStepCells(benchmark::State& state) {
  const int32_t layers = static_cast<int32_t>(state.range(0));
  omp_set_num_threads(static_cast<int>(state.range(1)));
  Field& f = TheField();
  for (auto _ : state) {
    ParallelRows(kRows, [&](int32_t row) {
      // Rows count from 1: row 1 starts at cell 0, row 1000 at cell 999000.
      const size_t base = static_cast<size_t>(row - 1) * kCols;
      for (size_t c = 0; c < kCols; ++c) Cell(f, base + c, layers);
    });
    benchmark::DoNotOptimize(f.pot.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows * kCols);
}

// The yardstick: the one-layer day-part formula written out in a plain loop.
void BM_PlainYardstick(benchmark::State& state) {
  // Only the thread count is read; the layer argument changes nothing here, so a three-layer case
  // is still set beside one-layer arithmetic.
  omp_set_num_threads(static_cast<int>(state.range(1)));
  Field& f = TheField();
  const int64_t n = static_cast<int64_t>(f.t.size());
  for (auto _ : state) {
#pragma omp parallel for schedule(static)
    for (int64_t i = 0; i < n; ++i) {
      const double t = f.t[static_cast<size_t>(i)];
      const double es = 6.1078 * std::exp(17.269 * t / (t + 237.3));
      const double d = 25029 * std::exp(17.26 * t / (t + 237.3)) / ((t + 237.3) * (t + 237.3));
      const double g = d / (1.6158 * 1013 * std::exp(-500 / (7991 + 29.33 * t)) /
                            (2500.8 - 2.372 * t));
      const double l = std::log(200.0);
      const double ra = 4.72 * l * l / (1 + 0.54 * f.u[static_cast<size_t>(i)]);
      const double at = 43200 * 0.216876 * std::max(0.0, es - f.e[static_cast<size_t>(i)]) /
                        ((t + 273.15) * ra);
      f.pot[static_cast<size_t>(i)] = static_cast<float>((g * 1.5 + at) / (g + 1 + 90 / ra));
    }
    benchmark::DoNotOptimize(f.pot.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void Cases(benchmark::internal::Benchmark* b) {
  for (int64_t layers : {1, 3})
    for (int64_t threads : {1, 2, 4, 8}) b->Args({layers, threads});
}

}  // namespace

// Measured in wall time, since the processor time of the calling thread alone would not show what
// a larger team gains.
BENCHMARK(BM_PotentialStepCells)->Apply(Cases)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainYardstick)->Apply(Cases)->UseRealTime()->Unit(benchmark::kMillisecond);
