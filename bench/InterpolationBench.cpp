// The per-step interpolation of a 1000 x 1000 catchment (every cell in the
// domain) over 24 hourly records at 1, 2, 4 and 8 threads, each beside a
// plain yardstick of the same work in the same run:
//   - inverse distance, weight 2, 50 scattered stations: the yardstick is a
//     direct loop of squared-distance weights with double sums over the same
//     station arrays; figures in cell-station pairs per second;
//   - bilinear on a 5 x 10 station mesh over the whole grid (method 5): the
//     yardstick takes the four mesh corners of a cell by arithmetic and
//     weighs them directly.
//   - altitude regression (method 2) over three regions whose borders three
//     layers blend: the yardstick weighs the layers' regions directly, the
//     zone of every region chosen by comparisons;
//   - inverse distance combined with the regression of one region (method
//     3), 50 stations: the yardstick is the plain inverse distance above
//     plus a direct zone line.
//   - inverse distance, weight 2, on a grid the size of the real catchment
//     (216 x 216 cells of 500 m, 54 stations on a 24 km mesh, 100 km
//     maximum distance): the weights kept from step to step
//     (IdwWeights::RowValues) beside the direct row kernel that makes them
//     every step and beside the plain yardstick loop; pairs per second.
//   - bicubic splines on a 20 x 20 station mesh over the whole grid (method
//     7): the step (spline pass on the calling thread, then the row loop);
//     and the spline pass alone on one thread beside a plain yardstick that
//     splines every row of the same column values by the same sweep and
//     evaluates every cell with its knot found by arithmetic. The pass also
//     counts the allocations it makes (allocs/step, operator new).
// Targets: inverse distance at least 1 G pairs per second on 8 threads and a
// parallel efficiency of at least 75 % (time at 1 thread / (8 x time at 8)),
// for method 3 too; the serial spline pass at least 10 M cells per second,
// with no allocation per step.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "GridWriters.h"
#include "InterpolatorArgs.h"
#include "core/StatisticTypes.h"
#include "core/gridinfo.h"
#include "meteo/IdwWeights.h"
#include "meteo/InterpolationKernels.h"
#include "meteo/StationSpacing.h"
#include "meteo/TSplines.h"
#include "meteo/meteointerpol.h"
#include "settings/ModelSettings.h"
#include "settings/defaultini.h"

// Every operator new of the program, for the allocations of the spline pass.
std::atomic<int64_t> allocations{0};

// Out of line, so that no caller sees the malloc behind them.
__attribute__((noinline)) void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int32_t kSide = 1000;
constexpr int32_t kSplineMesh = 20;
constexpr int32_t kStations = 50;
constexpr int32_t kSteps = 24;
constexpr float kCell = 100;
constexpr double kPairsPerStep = double{kSide} * kSide * kStations;

constexpr int32_t kRegions = 3;

std::string Section(int32_t method, const std::string& dir, const std::string& stations,
                    const std::string& name, const std::string& regressions = "none\n") {
  return "[" + name + "]\n" + std::to_string(method) + "\n" + dir + stations + "\n" +
         regressions + dir + name + ".grd\n0\n1.0\n" + dir + name +
         ".sta 0\n999\n2.0\n0.5\n200000\n0\n1\n-999\n-999\n999\n999\n0\n";
}

// The regression parameters of region k (1..3) at step h.
std::array<float, 11> RegressionOf(int32_t k, int32_t h) {
  const float a = static_cast<float>(k) + 0.1f * static_cast<float>(h);
  return {a + 2, -0.006f, 450, a + 1, -0.004f, 700, a, -0.0052f, -9999, 0, 0};
}

// Binary regression file of region k, 25 hourly records from 1.1.1995 1 h.
void WriteRegression(const std::string& path, int32_t k) {
  std::ofstream f(path, std::ios::binary);
  for (int32_t h = 1; h <= kSteps + 1; ++h) {
    const int64_t date[4] = {1995, 1, 1, h};
    const std::array<float, 11> v = RegressionOf(k, h);
    f.write(reinterpret_cast<const char*>(date), sizeof date);
    f.write(reinterpret_cast<const char*>(v.data()), sizeof(float) * v.size());
  }
}

// Station file of the given stations, 25 hourly records from 1.1.1995 1 h.
void WriteStations(const std::string& path, const std::vector<double>& x,
                   const std::vector<double>& y) {
  std::ofstream f(path);
  f.precision(10);
  f << "bench stations\n";
  const auto line = [&](const std::vector<double>& v) {
    f << "YY MM DD HH";
    for (double value : v) f << " " << value;
    f << "\n";
  };
  line(std::vector<double>(x.size(), 400));
  line(x);
  line(y);
  f << "YY MM DD HH names\n";
  for (int32_t h = 1; h <= kSteps + 1; ++h) {
    f << "1995 1 1 " << h;
    for (size_t s = 0; s < x.size(); ++s) f << " " << std::sin(static_cast<double>(s) + h) * 5 + 10;
    f << "\n";
  }
}

// The catchment in a folder of its own, started up once by the settings object.
struct Catchment {
  std::filesystem::path dir, caller;
  std::ostringstream messages;
  std::vector<gridinfo> store = std::vector<gridinfo>(kGridStoreEntries);
  std::vector<StatisticRecord> registry = std::vector<StatisticRecord>(101);
  std::unique_ptr<defaultini> settingsObject;
  ModelSettings settings;
  std::vector<double> scatteredX, scatteredY, meshX, meshY, splineX, splineY;

  Catchment() {
    dir = std::filesystem::temp_directory_path() /
          ("talvorun-interpolation-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The settings object writes its vegetation grids into the working
    // directory: keep them in the bench's own folder, not the caller's.
    caller = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const std::string d = dir.string() + "/";
    TestGrid zones;
    zones.rows = zones.cols = kSide;
    zones.cellsize = kCell;
    zones.values.assign(static_cast<size_t>(kSide) * kSide, 1);
    for (size_t k = 0; k < zones.values.size(); ++k)
      if (k % kSide >= kSide / 2) zones.values[k] = 2;
    WriteBinaryGrid(d + "zones.grd", zones);
    TestGrid dem = zones;
    for (size_t k = 0; k < dem.values.size(); ++k)
      dem.values[k] = 300 + static_cast<float>(k % kSide) * 0.5f;
    WriteBinaryGrid(d + "dem.grd", dem);
    TestGrid landuse = zones;
    landuse.values.assign(landuse.values.size(), 1);
    WriteBinaryGrid(d + "landuse.grd", landuse);

    const double extent = kSide * kCell;
    for (int32_t s = 0; s < kStations; ++s) {
      scatteredX.push_back(std::fmod(s * 37117.0, extent));
      scatteredY.push_back(std::fmod(s * 61379.0 + 5000, extent));
    }
    for (int32_t r = 0; r < 5; ++r)
      for (int32_t c = 0; c < 10; ++c) {
        meshX.push_back(c * 100000.0 / 9);
        meshY.push_back(r * 25000.0);
      }
    for (int32_t r = 0; r < kSplineMesh; ++r)
      for (int32_t c = 0; c < kSplineMesh; ++c) {
        splineX.push_back(c * extent / (kSplineMesh - 1));
        splineY.push_back(r * extent / (kSplineMesh - 1));
      }
    WriteStations(d + "scattered.dat", scatteredX, scatteredY);
    WriteStations(d + "mesh.dat", meshX, meshY);
    WriteStations(d + "spline.dat", splineX, splineY);
    // Three regions: the west, the north-east and the south-east.
    TestGrid regions = zones;
    for (size_t k = 0; k < regions.values.size(); ++k)
      regions.values[k] = k % kSide < 400 ? 1.0f : k / kSide < 500 ? 2.0f : 3.0f;
    WriteBinaryGrid(d + "regions.grd", regions);
    std::string regressions;
    for (int32_t k = 1; k <= kRegions; ++k) {
      WriteRegression(d + "region" + std::to_string(k) + ".reg", k);
      regressions += d + "region" + std::to_string(k) + ".reg\n";
    }
    WriteRegression(d + "all.reg", 1);

    std::ofstream(d + "run.cntrl")
        << "[output_interval]\n0\n0\n0\n0\n[output_list]\n0\n[coordinates]\n51.0\n8.5\n15.0\n0.0\n"
           "[meteo_data_count]\n0\n[meteo_names]\n"
           "[zone_grid]\n" << d << "zones.grd\n[elevation_model]\n" << d << "dem.grd\n"
        << "[standard_grids]\n2\n" << d << "landuse.grd landuse 0\n"
        << d << "regions.grd regression_regions 0\n[region_transition_distance]\n500\n"
        << "[variable_grids]\n1\n" << d << "albedo.grd albedo 0 0.2\n0\n0\n"
        << "[model_time]\n1\n1\n1\n1995\n24\n1\n1\n1995\n"
        << "[soil_table]\n1\n1 loam 25 35 0.00001 300\n"
        << "[radiation_correction]\n0\n1440\n[evapotranspiration]\n0\n1440\n"
        << "[snow_model]\n0\n1440\n[interception_model]\n0\n1440\n[soil_model]\n0\n1440\n"
        << "[infiltration_model]\n0\n[routing_model]\n0\n1440\n"
        << "[precipitation_correction]\n0\n0.0\n1.0\n0.0\n1.0\n0.0\n[substance_transport]\n0\n"
        << "[landuse_table]\n1\n1 forest method = VariableDayCount {\n"
           "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 100 300;\n"
           "  Albedo = 0.15 0.15; rsc = 90 65; LAI = 5 8; Z0 = 1.6 1.6; VCF = 0.9 0.95;\n"
           "  RootDepth = 1 1; AltDep = 0 0;\n}\n"
        << Section(1, d, "scattered.dat", "temperature") << Section(5, d, "mesh.dat", "wind_speed")
        << Section(2, d, "scattered.dat", "precipitation", regressions)
        << Section(3, d, "scattered.dat", "air_humidity", d + "all.reg\n")
        << Section(7, d, "spline.dat", "sunshine_duration");
    int32_t error = 0;
    settingsObject = std::make_unique<defaultini>(error, messages, d + "run.cntrl", 1, store.data());
    for (bool done = false; !done && error == 0;) settingsObject->InitStep(done);
    settingsObject->GetSettings(settings);
  }
  ~Catchment() {
    settingsObject->ClearMemory();
    std::filesystem::current_path(caller);
    std::filesystem::remove_all(dir);
  }

  // With regions the variable reads one regression file per region.
  std::unique_ptr<meteointerpol> Variable(const std::string& name, bool withRegions = false) {
    int32_t error = 0;
    return std::make_unique<meteointerpol>(error, messages,
                                           InterpolatorArgs(settings, store.data(), registry.data()),
                                           name, settingsObject->FirstFreeGridIndex(),
                                           withRegions ? &settings.regions : nullptr,
                                           settings.start);
  }
  FloatMatrix Grid(std::string_view name) const {
    return store[static_cast<size_t>(settingsObject->FindGrid(name))].data;
  }
};

Catchment& Shared() {
  static Catchment c;
  return c;
}

// Cells (and cell-station pairs) per second of the 24 steps of every iteration.
void Rates(benchmark::State& state, double pairsPerStep) {
  const double steps = static_cast<double>(state.iterations()) * kSteps;
  state.counters["cells/s"] = benchmark::Counter(steps * kSide * kSide, benchmark::Counter::kIsRate);
  if (pairsPerStep > 0)
    state.counters["pairs/s"] = benchmark::Counter(steps * pairsPerStep, benchmark::Counter::kIsRate);
}

// 24 steps of the variable, built anew (untimed) for every iteration.
void Steps(benchmark::State& state, const std::string& name, double pairsPerStep,
           bool withRegions = false) {
  Catchment& c = Shared();
  omp_set_num_threads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<meteointerpol> m = c.Variable(name, withRegions);
    c.messages.str("");
    state.ResumeTiming();
    for (int32_t step = 0; step < kSteps; ++step) {
      int64_t h = 0, d = 0, mo = 0, y = 0;
      m->GetDate(h, d, mo, y);
      m->Interpolate(h, d, mo, y);
      m->NextStep();
    }
    state.PauseTiming();
    benchmark::DoNotOptimize(m->ResultGrid()[kSide / 2][kSide / 2]);
    m->ClearMemory();
    state.ResumeTiming();
  }
  Rates(state, pairsPerStep);
}

void InverseDistance(benchmark::State& state) { Steps(state, "temperature", kPairsPerStep); }
void Bilinear(benchmark::State& state) { Steps(state, "wind_speed", 0); }
void Regression(benchmark::State& state) { Steps(state, "precipitation", 0, true); }
void InverseDistanceAndRegression(benchmark::State& state) {
  Steps(state, "air_humidity", kPairsPerStep);
}

// The plain yardstick: 24 steps of value(i, j, v) for every cell, v the
// step's station values.
template <typename Value>
void PlainSteps(benchmark::State& state, Value value, double pairsPerStep) {
  omp_set_num_threads(static_cast<int>(state.range(0)));
  std::vector<double> values(kStations);
  std::vector<float> result(static_cast<size_t>(kSide + 1) * (kSide + 1));
  for (auto _ : state) {
    for (int32_t step = 0; step < kSteps; ++step) {
      for (int32_t s = 0; s < kStations; ++s) values[static_cast<size_t>(s)] = s + step;
      const double* v = values.data();
#pragma omp parallel for schedule(runtime)
      for (int32_t i = 1; i <= kSide; ++i)
        for (int32_t j = 1; j <= kSide; ++j)
          result[static_cast<size_t>(i) * (kSide + 1) + static_cast<size_t>(j)] = value(i, j, v);
    }
    benchmark::DoNotOptimize(result.data());
  }
  Rates(state, pairsPerStep);
}

// Squared-distance weights with double sums over the scattered stations.
struct PlainIdw {
  const double* sx;
  const double* sy;
  float operator()(double x, double y, const double* v) const {
    double sum = 0, weights = 0;
    for (int32_t s = 0; s < kStations; ++s) {
      const double dx = sx[s] - x, dy = sy[s] - y;
      const double w = 1 / (dx * dx + dy * dy);
      weights += w;
      sum += w * v[s];
    }
    return static_cast<float>(sum / weights);
  }
};

// The same over the same station arrays at every cell.
void PlainInverseDistance(benchmark::State& state) {
  Catchment& c = Shared();
  const FloatMatrix x = c.Grid("CoordX"), y = c.Grid("CoordY");
  const PlainIdw idw{c.scatteredX.data(), c.scatteredY.data()};
  PlainSteps(
      state, [&](int32_t i, int32_t j, const double* v) { return idw(x[i][j], y[i][j], v); },
      kPairsPerStep);
}

// The four mesh corners of a cell by arithmetic, weighed directly.
void PlainBilinear(benchmark::State& state) {
  Catchment& c = Shared();
  const FloatMatrix x = c.Grid("CoordX"), y = c.Grid("CoordY");
  PlainSteps(
      state,
      [&](int32_t i, int32_t j, const double* v) {
        const double gx = std::clamp(x[i][j] / (100000.0 / 9), 0.0, 8.999);
        const double gy = std::clamp(y[i][j] / 25000.0, 0.0, 3.999);
        const auto c0 = static_cast<int32_t>(gx), r0 = static_cast<int32_t>(gy);
        const double u = gx - c0, t = gy - r0;
        const int32_t ll = r0 * 10 + c0, lr = ll + 1, ul = ll + 10, ur = ul + 1;
        return static_cast<float>((1 - u) * t * v[ul] + u * t * v[ur] +
                                  (1 - u) * (1 - t) * v[ll] + u * (1 - t) * v[lr]);
      },
      0);
}

// A zone line of the regression of region k at step h and elevation z.
float PlainZoneLine(int32_t k, int32_t h, float z) {
  const std::array<float, 11> p = RegressionOf(k, h);
  const double zd = z;
  if (z > p[5]) return static_cast<float>(p[6] + p[7] * zd);
  if (z < p[2]) return static_cast<float>(p[0] + p[1] * zd);
  return static_cast<float>(p[3] + p[4] * zd);
}

// The three layers' regions weighed directly.
void PlainRegression(benchmark::State& state) {
  Catchment& c = Shared();
  const FloatMatrix z = c.store[2].data;
  FloatMatrix region[3], weight[3];
  const char* regionNames[3] = {"regression_regions", "regression_regions2", "regression_regions3"};
  const char* weightNames[3] = {"regression_weights1", "regression_weights2", "regression_weights3"};
  for (int l = 0; l < 3; ++l) {
    region[l] = c.Grid(regionNames[l]);
    weight[l] = c.Grid(weightNames[l]);
  }
  const int32_t* map = c.settings.regions.codeToIndex;
  PlainSteps(
      state,
      [&](int32_t i, int32_t j, const double* v) {
        const auto h = static_cast<int32_t>(v[0]) + 1;
        float sum = 0;
        for (int l = 0; l < 3; ++l) {
          const float w = weight[l][i][j];
          if (w > 0) sum += w * PlainZoneLine(map[static_cast<int32_t>(region[l][i][j])], h, z[i][j]);
        }
        return sum;
      },
      0);
}

// Plain inverse distance and a direct zone line, combined.
void PlainInverseDistanceAndRegression(benchmark::State& state) {
  Catchment& c = Shared();
  const FloatMatrix x = c.Grid("CoordX"), y = c.Grid("CoordY");
  const FloatMatrix z = c.store[2].data;
  const PlainIdw idw{c.scatteredX.data(), c.scatteredY.data()};
  PlainSteps(
      state,
      [&](int32_t i, int32_t j, const double* v) {
        const float r = PlainZoneLine(1, static_cast<int32_t>(v[0]) + 1, z[i][j]);
        return r * 0.5f + 0.5f * idw(x[i][j], y[i][j], v);
      },
      kPairsPerStep);
}

void SplineStep(benchmark::State& state) { Steps(state, "sunshine_duration", 0); }

// The 20 x 20 mesh (row 1 the top) and the step values of its nodes.
struct SplineMesh {
  std::vector<float> x, y, v, d2;
  std::vector<float*> xRows, yRows, vRows, d2Rows;
  static constexpr int32_t kCols = kSplineMesh + 1;
  SplineMesh() {
    const size_t n = static_cast<size_t>(kCols * kCols);
    x.assign(n, 0);
    y.assign(n, 0);
    v.assign(n, 0);
    d2.assign(n, 0);
    for (int32_t r = 0; r <= kSplineMesh; ++r) {
      const size_t at = static_cast<size_t>(r * kCols);
      xRows.push_back(&x[at]);
      yRows.push_back(&y[at]);
      vRows.push_back(&v[at]);
      d2Rows.push_back(&d2[at]);
    }
    const double spacing = kSide * kCell / (kSplineMesh - 1);
    for (int32_t r = 1; r <= kSplineMesh; ++r)
      for (int32_t c = 1; c <= kSplineMesh; ++c) {
        xRows[static_cast<size_t>(r)][c] = static_cast<float>((c - 1) * spacing);
        yRows[static_cast<size_t>(r)][c] = static_cast<float>((kSplineMesh - r) * spacing);
      }
  }
  void Values(int32_t step) {
    for (int32_t r = 1; r <= kSplineMesh; ++r)
      for (int32_t c = 1; c <= kSplineMesh; ++c)
        vRows[static_cast<size_t>(r)][c] = static_cast<float>(std::sin(r * 0.7 + c * 1.3 + step) * 5 + 10);
  }
};

// The two spline passes of one step, serial, over the whole grid.
void SplinePass(benchmark::State& state) {
  Catchment& c = Shared();
  SplineMesh mesh;
  const double spacing = kSide * kCell / (kSplineMesh - 1);
  TSplines splines(c.messages, mesh.xRows.data(), mesh.yRows.data(), c.Grid("CoordX"),
                   c.Grid("CoordY"), kSplineMesh, 0, 0, spacing, spacing, -9999, 0, 0, kCell,
                   kSplineMesh, kSide, kSide, -9999, 0, 1, c.store[1].data);
  std::vector<float> out(static_cast<size_t>(kSide + 1) * (kSide + 1));
  std::vector<float*> rows;
  for (int32_t i = 0; i <= kSide; ++i) rows.push_back(&out[static_cast<size_t>(i) * (kSide + 1)]);
  int64_t steps = 0, allocated = 0;
  for (auto _ : state) {
    for (int32_t step = 0; step < kSteps; ++step) {
      state.PauseTiming();
      mesh.Values(step);
      const int64_t before = allocations.load();
      state.ResumeTiming();
      splines.SplineColumns(mesh.vRows.data(), mesh.d2Rows.data());
      splines.Interpolate2D(mesh.vRows.data(), mesh.d2Rows.data(), rows.data());
      allocated += allocations.load() - before;
      ++steps;
    }
    benchmark::DoNotOptimize(out.data());
  }
  Rates(state, 0);
  state.counters["allocs/step"] = static_cast<double>(allocated) / static_cast<double>(steps);
}

// Natural spline second derivatives of n equally spaced knots, the same sweep.
void PlainSecondDerivatives(const double* y, int32_t n, double h, double* d2, double* u) {
  d2[0] = u[0] = 0;
  for (int32_t i = 1; i < n - 1; ++i) {
    const double p = 0.5 * d2[i - 1] + 2;
    d2[i] = -0.5 / p;
    u[i] = (y[i + 1] - y[i]) / h - (y[i] - y[i - 1]) / h;
    u[i] = (6 * u[i] / (2 * h) - 0.5 * u[i - 1]) / p;
  }
  d2[n - 1] = 0;
  for (int32_t i = n - 2; i >= 0; --i) d2[i] = d2[i] * d2[i + 1] + u[i];
}

// The yardstick: every grid row splined across the mesh columns (values
// taken per row as the column pass would leave them) and every cell
// evaluated with its knot by arithmetic.
void PlainSplinePass(benchmark::State& state) {
  const double h = kSide * kCell / (kSplineMesh - 1);
  std::vector<float> out(static_cast<size_t>(kSide + 1) * (kSide + 1));
  std::array<double, kSplineMesh> y{}, d2{}, u{};
  for (auto _ : state) {
    for (int32_t step = 0; step < kSteps; ++step)
      for (int32_t i = 1; i <= kSide; ++i) {
        for (int32_t c = 0; c < kSplineMesh; ++c) y[static_cast<size_t>(c)] = std::sin(i * 1e-3 + c + step);
        PlainSecondDerivatives(y.data(), kSplineMesh, h, d2.data(), u.data());
        float* row = &out[static_cast<size_t>(i) * (kSide + 1)];
        for (int32_t j = 1; j <= kSide; ++j) {
          const double x = static_cast<double>(j - 1) * kCell;
          const auto k = std::min(static_cast<int32_t>(x / h), kSplineMesh - 2);
          const double a = ((k + 1) * h - x) / h, b = (x - k * h) / h;
          const size_t lo = static_cast<size_t>(k);
          row[j] = static_cast<float>(a * y[lo] + b * y[lo + 1] +
                                      ((a * a * a - a) * d2[lo] + (b * b * b - b) * d2[lo + 1]) *
                                          (h * h) / 6);
        }
      }
    benchmark::DoNotOptimize(out.data());
  }
  Rates(state, 0);
}

// A grid the size of the real catchment with its station mesh.
struct KeptGrid {
  static constexpr int32_t kSide = 216;
  static constexpr int32_t kStations = 54;
  static constexpr double kPairs = double{kSide} * kSide * kStations;
  std::vector<std::vector<float>> zone, x, y;
  std::vector<float*> zoneRows, xRows, yRows;
  std::vector<RowExtent> extents = std::vector<RowExtent>(kSide + 1, RowExtent{1, kSide});
  std::vector<double> sx{0}, sy{0}, values = std::vector<double>(kStations + 1, 0);
  const interpolation::IdwRule rule{2000, 2, 1e10f, 1};

  KeptGrid() {
    zone.assign(kSide + 1, std::vector<float>(kSide + 1, 1));
    x = y = zone;
    for (int32_t i = 0; i <= kSide; ++i) {
      for (int32_t j = 0; j <= kSide; ++j) {
        x[static_cast<size_t>(i)][static_cast<size_t>(j)] = 250.0f + 500.0f * static_cast<float>(j);
        y[static_cast<size_t>(i)][static_cast<size_t>(j)] =
            250.0f + 500.0f * static_cast<float>(kSide - i);
      }
      zoneRows.push_back(zone[static_cast<size_t>(i)].data());
      xRows.push_back(x[static_cast<size_t>(i)].data());
      yRows.push_back(y[static_cast<size_t>(i)].data());
    }
    for (int32_t r = 0; r < 9; ++r)
      for (int32_t c = 0; c < 6; ++c) {
        sx.push_back(-6000.0 + 24000.0 * c * 108000.0 / 120000.0);
        sy.push_back(-6000.0 + 24000.0 * r * 108000.0 / 192000.0);
      }
  }
  interpolation::StationView View() const {
    return interpolation::StationView{kStations, sx.data(), sy.data(), values.data(), 999};
  }
  void SetStep(int32_t step) {
    for (int32_t s = 1; s <= kStations; ++s)
      values[static_cast<size_t>(s)] = std::sin(static_cast<double>(s) + step) * 5 + 10;
  }
};

KeptGrid& SharedKeptGrid() {
  static KeptGrid g;
  return g;
}

// 24 steps of row(i) over the rows of the kept-weights grid.
template <typename Row>
void KeptGridSteps(benchmark::State& state, KeptGrid& g, Row row) {
  omp_set_num_threads(static_cast<int>(state.range(0)));
  for (auto _ : state)
    for (int32_t step = 0; step < kSteps; ++step) {
      g.SetStep(step);
#pragma omp parallel for schedule(runtime)
      for (int32_t i = 1; i <= KeptGrid::kSide; ++i) row(i);
    }
  state.counters["pairs/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kSteps * KeptGrid::kPairs,
      benchmark::Counter::kIsRate);
}

// The plain yardstick: squared-distance weights with double sums per cell.
void PlainKeptGrid(benchmark::State& state) {
  KeptGrid& g = SharedKeptGrid();
  std::vector<float> out(static_cast<size_t>(KeptGrid::kSide + 1) * (KeptGrid::kSide + 1));
  KeptGridSteps(state, g, [&](int32_t i) {
    for (int32_t j = 1; j <= KeptGrid::kSide; ++j) {
      const double px = g.xRows[static_cast<size_t>(i)][j], py = g.yRows[static_cast<size_t>(i)][j];
      double sum = 0, weights = 0;
      for (int32_t s = 1; s <= KeptGrid::kStations; ++s) {
        const double dx = g.sx[static_cast<size_t>(s)] - px, dy = g.sy[static_cast<size_t>(s)] - py;
        const double q = dx * dx + dy * dy;
        const double w = q > 1e10 ? 0.0 : 1 / q;
        weights += w;
        sum += w * g.values[static_cast<size_t>(s)];
      }
      out[static_cast<size_t>(i) * (KeptGrid::kSide + 1) + static_cast<size_t>(j)] =
          static_cast<float>(sum / weights);
    }
  });
  benchmark::DoNotOptimize(out.data());
}

// The direct row kernel: the weights made anew at every step, 8 cells at a time.
void DirectKeptGrid(benchmark::State& state) {
  KeptGrid& g = SharedKeptGrid();
  std::vector<float> out(static_cast<size_t>(KeptGrid::kSide + 1) * (KeptGrid::kSide + 1));
  const interpolation::StationView view = g.View();
  KeptGridSteps(state, g, [&](int32_t i) {
    for (int32_t j = 1; j + 7 <= KeptGrid::kSide; j += 8) {
      double px[8], py[8];
      for (int c = 0; c < 8; ++c) {
        px[c] = g.xRows[static_cast<size_t>(i)][j + c];
        py[c] = g.yRows[static_cast<size_t>(i)][j + c];
      }
      interpolation::IdwSquaredBatch<false, 8>(
          view, px, py, g.rule, &out[static_cast<size_t>(i) * (KeptGrid::kSide + 1) + static_cast<size_t>(j)]);
    }
  });
  benchmark::DoNotOptimize(out.data());
}

// The weights of the grid at its first step, every row made (untimed in
// the benchmarks that weigh with them).
std::shared_ptr<IdwWeights> MadeKeptWeights(KeptGrid& g) {
  g.SetStep(0);
  auto made = std::make_shared<IdwWeights>(KeptGrid::kSide, g.extents.data(), g.zoneRows.data(),
                                           -9999.0f, g.xRows.data(), g.yRows.data(), g.View(),
                                           g.rule, false);
  std::shared_ptr<IdwWeights> kept = IdwWeights::Share(made);
  for (int32_t i = 1; i <= KeptGrid::kSide; ++i) kept->BuildRow(i);
  kept->SetReady();
  return kept;
}

// The weights kept from step to step (made once, untimed).
void KeptWeights(benchmark::State& state) {
  KeptGrid& g = SharedKeptGrid();
  const std::shared_ptr<IdwWeights> kept = MadeKeptWeights(g);
  std::vector<float> out(static_cast<size_t>(KeptGrid::kSide + 1) * (KeptGrid::kSide + 1));
  KeptGridSteps(state, g, [&](int32_t i) {
    kept->RowValues(i, g.values.data(), -1000,
                    &out[static_cast<size_t>(i) * (KeptGrid::kSide + 1)]);
  });
  benchmark::DoNotOptimize(out.data());
}

// Four variables on the same kept weights: each weighed by a pass of its
// own (the yardstick), or all four in one pass over the weights.
void FourVariablesOwnPasses(benchmark::State& state) {
  KeptGrid& g = SharedKeptGrid();
  const std::shared_ptr<IdwWeights> kept = MadeKeptWeights(g);
  const size_t side = KeptGrid::kSide + 1;
  std::vector<std::vector<float>> out(4, std::vector<float>(side * side));
  KeptGridSteps(state, g, [&](int32_t i) {
    for (std::vector<float>& o : out)
      kept->RowValues(i, g.values.data(), -1000, &o[static_cast<size_t>(i) * side]);
  });
  benchmark::DoNotOptimize(out.data());
}
void FourVariablesOnePass(benchmark::State& state) {
  KeptGrid& g = SharedKeptGrid();
  const std::shared_ptr<IdwWeights> kept = MadeKeptWeights(g);
  const interpolation::StationView view = g.View();
  std::vector<std::shared_ptr<IdwWeights::Sharer>> sharers;
  for (int k = 0; k < 4; ++k) {
    sharers.push_back(kept->Join());
    sharers.back()->SetValues(g.values.data(), view.count, view.limit, -1000);
  }
  const size_t side = KeptGrid::kSide + 1;
  std::vector<float> out(side * side);
  // The three others are weighed beside the caller; the pass stays open
  // over the steps, whose values change in place.
  const IdwWeights::Pass pass = kept->BeginPass(sharers[0].get());
  KeptGridSteps(state, g, [&](int32_t i) {
    kept->RowValuesJoint(i, g.values.data(), -1000, &out[static_cast<size_t>(i) * side], pass);
  });
  kept->EndPass(pass, true);
  benchmark::DoNotOptimize(out.data());
}

// The real catchment's five variables by inverse distance: one with a value
// at every station, four without one at 20 of the 54. Their weights in two
// sets, each weighed by its own pass (the yardstick: the first variable
// alone, the four together), or the four sharers of the smaller set weighed
// in the larger set's pass, which reads only its weights.
struct TwoSets {
  std::vector<double> lacking;  // the four's values, missing at 20 stations
  std::shared_ptr<IdwWeights> all, part;
  std::vector<std::shared_ptr<IdwWeights::Sharer>> sharers;
  explicit TwoSets(KeptGrid& g) {
    all = MadeKeptWeights(g);
    lacking = g.values;
    for (int32_t s = 1; s <= KeptGrid::kStations; ++s)
      if (s % 8 == 1 || s % 8 == 4 || s % 8 == 6) lacking[static_cast<size_t>(s)] = -9999;
    interpolation::StationView view = g.View();
    view.value = lacking.data();
    part = IdwWeights::Share(std::make_shared<IdwWeights>(
        KeptGrid::kSide, g.extents.data(), g.zoneRows.data(), -9999.0f, g.xRows.data(),
        g.yRows.data(), view, g.rule, false));
    for (int32_t i = 1; i <= KeptGrid::kSide; ++i) part->BuildRow(i);
    part->SetReady();
    for (int k = 0; k < 4; ++k) {
      sharers.push_back(part->Join());
      sharers.back()->SetValues(lacking.data(), view.count, view.limit, -1000);
    }
  }
};
void FiveVariablesTwoPasses(benchmark::State& state) {
  KeptGrid& g = SharedKeptGrid();
  TwoSets sets(g);
  const size_t side = KeptGrid::kSide + 1;
  std::vector<float> out(side * side), four(side * side);
  const IdwWeights::Pass pass = sets.part->BeginPass(sets.sharers[0].get());
  KeptGridSteps(state, g, [&](int32_t i) {
    sets.all->RowValues(i, g.values.data(), -1000, &out[static_cast<size_t>(i) * side]);
    sets.part->RowValuesJoint(i, sets.lacking.data(), -1000,
                              &four[static_cast<size_t>(i) * side], pass);
  });
  sets.part->EndPass(pass, true);
  benchmark::DoNotOptimize(out.data());
  benchmark::DoNotOptimize(four.data());
}
void FiveVariablesOnePass(benchmark::State& state) {
  KeptGrid& g = SharedKeptGrid();
  TwoSets sets(g);
  const size_t side = KeptGrid::kSide + 1;
  std::vector<float> out(side * side);
  const std::shared_ptr<IdwWeights::Sharer> caller = sets.all->Join();
  caller->SetValues(g.values.data(), KeptGrid::kStations, 999, -1000);
  const IdwWeights::Pass pass = sets.all->BeginPass(caller.get());
  if (pass.size() != sets.sharers.size()) state.SkipWithError("the four did not join the pass");
  KeptGridSteps(state, g, [&](int32_t i) {
    sets.all->RowValuesJoint(i, g.values.data(), -1000, &out[static_cast<size_t>(i) * side],
                             pass);
  });
  sets.all->EndPass(pass, true);
  benchmark::DoNotOptimize(out.data());
}

BENCHMARK(PlainKeptGrid)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(3)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DirectKeptGrid)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(3)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(KeptWeights)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(3)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FourVariablesOwnPasses)->Arg(1)->Arg(8)->Iterations(3)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FourVariablesOnePass)->Arg(1)->Arg(8)->Iterations(3)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FiveVariablesTwoPasses)->Arg(1)->Arg(8)->Iterations(3)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FiveVariablesOnePass)->Arg(1)->Arg(8)->Iterations(3)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(PlainInverseDistance)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(2)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(InverseDistance)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(2)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PlainBilinear)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(2)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Bilinear)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(2)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(PlainRegression)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(2)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Regression)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(2)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PlainInverseDistanceAndRegression)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(2)
    ->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(InverseDistanceAndRegression)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(2)
    ->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK(PlainSplinePass)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SplinePass)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SplineStep)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(2)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The mean station spacing that every station method takes at start-up,
// for many stations spread over an area: the bucket search per station
// (it should stay flat as the stations grow) beside the pairwise loop, the
// yardstick, which grows with their count.
std::vector<double> SpreadCoordinates(int64_t n, double factor) {
  std::vector<double> v{0};
  for (int64_t s = 1; s <= n; ++s) v.push_back(std::fmod(static_cast<double>(s) * factor, 400000.0));
  return v;
}
void StationSpacing(benchmark::State& state) {
  const std::vector<double> x = SpreadCoordinates(state.range(0), 7919.31);
  const std::vector<double> y = SpreadCoordinates(state.range(0), 3571.77);
  for (auto _ : state) {
    const stationspacing::Nearest n =
        stationspacing::BucketNearest(x.data(), y.data(), static_cast<int32_t>(state.range(0)));
    benchmark::DoNotOptimize(n.right.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
void PairwiseStationSpacing(benchmark::State& state) {
  const std::vector<double> x = SpreadCoordinates(state.range(0), 7919.31);
  const std::vector<double> y = SpreadCoordinates(state.range(0), 3571.77);
  for (auto _ : state) {
    const stationspacing::Nearest n =
        stationspacing::PairwiseNearest(x.data(), y.data(), static_cast<int32_t>(state.range(0)));
    benchmark::DoNotOptimize(n.right.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(PairwiseStationSpacing)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(StationSpacing)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
