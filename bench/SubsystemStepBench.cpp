// The whole step of radiation, evapotranspiration and snow on the real
// catchment (288 x 432 cells of 500 m): the radiation correction (method 2,
// 24 sub-steps), the potential evapotranspiration (Penman-Monteith, one
// land-use layer) and the snow model (method 3) with a glacier over
// subbasin 1 (ice above its median elevation, firn below, glacier method
// 2), a June day at daily steps, at 1, 2, 4 and 8 threads. Beside it a
// plain yardstick of the same work in the same run: one direct parallel
// loop that per cell sums 24 incidence cosines, evaluates the
// Penman-Monteith formula written out and melts a degree-day pack.
// Figures in cell-steps per second; the counters give each model's share
// of the step.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
#include "core/GridNames.h"
#include "core/Matrix.h"
#include "core/SubmodelArgs.h"
#include "core/gridinfo.h"
#include "core/memory_handling.h"
#include "radiation_et_snow/expokorrklasse.h"
#include "radiation_et_snow/schneemodellklasse.h"
#include "radiation_et_snow/verdunstungsmodellklasse.h"
#include "settings/LanduseRecord.h"
#include "settings/SlopeAspect.h"

#ifndef TALVORUN_REALDATA_DIR
#define TALVORUN_REALDATA_DIR ""
#endif

namespace {

constexpr float kNodata = benchgrids::kNodata;

// Written as consecutive lines of the evapotranspiration section, after its first two. The values
// carry no keys, so their position alone identifies them: adding or dropping a row shifts the ones
// behind it.
const char* const kEtRows[] = {
    "1", "1.0 1.0 1.1 1.2 1.3 1.3 1.3 1.2 1.1 1.0 1.0 1.0",
    "0.22 0.22 0.22 0.29 0.29 0.28 0.26 0.25 0.23 0.22 0.22 0.22", "0.5", "etp.grd", "0",
    "x.sta 0", "etr.grd", "0", "x.sta 0", "evap.grd", "0", "x.sta 0", "evar.grd", "0", "x.sta 0",
    "se.grd", "0", "x.sta 0", "eip.grd", "0", "x.sta 0", "x.sta 0", "0.23 1.77 -1.28 0.28",
    "0.072 -0.808 1.749 -0.239", "0.7 0.05", "3000", "6 7 8 10 11 11 11 11 10 8 6 5",
    "0.6 0.05"};

// The real catchment with the three models built on one grid store.
struct Catchment {
  // Declared first, so it is destroyed last: the destructor still needs it to free the grids.
  memory_handling memory{std::cerr};
  // Sized once. Build hands its raw data pointer to the models, so growing it afterwards would
  // invalidate that pointer.
  std::vector<gridinfo> store = std::vector<gridinfo>(kGridStoreEntries);
  std::vector<FloatMatrix> grids;
  std::vector<LanduseRecord> landuse = std::vector<LanduseRecord>(2);
  OneZoneArgs oneZone;
  // Entry 0 stays at its defaults, because zone numbers count from 1.
  std::vector<ZoneRecord> zoneTable = std::vector<ZoneRecord>(3);
  std::vector<int32_t> zoneCodes{0, 1, 2};
  std::unique_ptr<expokorrklasse> radiation;
  std::unique_ptr<verdunstungsmodellklasse> et;
  std::unique_ptr<schneemodellklasse> snow;
  std::ostringstream messages;
  int32_t rows = 0, cols = 0;
  float cell = 500;
  int64_t domainCells = 0;
  FloatMatrix zone = nullptr, dem = nullptr, slope = nullptr, aspect = nullptr, t = nullptr,
              p = nullptr, g = nullptr, wind = nullptr, iceFirn = nullptr;

  // Uses the current rows and cols, so the input grids must have been read before the first call.
  FloatMatrix Add(const std::string& name, float value) {
    return benchgrids::AddStoreGrid(memory, store, grids, rows, cols, name, value);
  }

  // Returns false when an input grid is empty and throws when a model reports a start-up error.
  // The order matters: grids, weather and control file must exist before the constructors run, and
  // the links between models come last.
  bool Build() {
    const std::string dir = std::string(TALVORUN_REALDATA_DIR) + "/testdomain-500m/";
    const std::vector<float> z = benchgrids::ReadAscii(dir + "dem.asc", rows, cols, cell);
    // Reads into the same rows, cols and cell as the elevations, so both inputs need the same
    // extent: one index k serves both below.
    const std::vector<float> zones = benchgrids::ReadAscii(dir + "subbasins.asc", rows, cols, cell);
    if (z.empty() || zones.empty()) return false;
    zone = Add("[zone_grid]", 0);
    dem = Add(std::string(gridname::ElevationModel), 0);
    aspect = Add(std::string(gridname::SlopeAspect), 0);
    slope = Add(std::string(gridname::SlopeAngle), 0);
    oneZone.ExtentsOf(zones, rows, cols, kNodata);
    std::vector<float> heights;
    for (int32_t r = 1; r <= rows; ++r)
      for (int32_t c = 1; c <= cols; ++c) {
        // Turns the 1-based cell into a 0-based row-major index: with 432 columns, row 2 and
        // column 3 give 1 * 432 + 2 = 434.
        const size_t k = static_cast<size_t>(r - 1) * static_cast<size_t>(cols) +
                         static_cast<size_t>(c - 1);
        zone[r][c] = zones[k];
        dem[r][c] = z[k];
        domainCells += zones[k] != kNodata;
        if (zones[k] == 1) heights.push_back(z[k]);
      }
    // Puts just the middle element in its sorted place, which is cheaper than a full sort. With an
    // even count it is the upper of the two middle heights, for example the third smallest of
    // four.
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    const float median = heights[heights.size() / 2];
    // Starts as nodata, so cells outside subbasin 1 carry no glacier class.
    iceFirn = Add(std::string(gridname::IceFirn), kNodata);
    for (int32_t r = 1; r <= rows; ++r)
      for (int32_t c = 1; c <= cols; ++c) {
        // A cell exactly at the median height gets class 2.
        if (zone[r][c] == 1) iceFirn[r][c] = dem[r][c] > median ? 1.0f : 2.0f;
        // Needs a second pass, since the stencil reads the row below and the column to the right.
        // Border cells lack a neighbour and keep slope and aspect 0, as do cells beside nodata.
        if (r == 1 || c == 1 || r == rows || c == cols) continue;
        const slopeaspect::Stencil s{dem[r - 1][c], dem[r][c - 1], dem[r][c + 1], dem[r + 1][c]};
        if (!slopeaspect::StencilComplete(s, kNodata)) continue;
        const slopeaspect::Terrain terrain = slopeaspect::FromStencil(s, cell);
        slope[r][c] = terrain.slope;
        aspect[r][c] = terrain.aspect;
      }
    t = Add(std::string(gridname::Temperature), 0);
    p = Add(std::string(gridname::Precipitation), 0);
    g = Add(std::string(gridname::GlobalRadiation), 0);
    wind = Add(std::string(gridname::WindSpeed), 0);
    Add(std::string(gridname::SunshineDuration), 0.5f);
    Add(std::string(gridname::AirHumidity), 0.7f);
    Add(std::string(gridname::Albedo), 0.2f);
    Add(gridname::OfLayer(gridname::Landuse, 1), 1);
    for (std::string_view base :
         {gridname::LeafAreaIndex, gridname::RootDepth, gridname::VegetationCoverageDegree,
          gridname::SurfaceCanopyResistance, gridname::SurfaceIntercepResistance,
          gridname::RoughnessLength})
      Add(gridname::OfLayer(base, 1), 1);
    Add(std::string(gridname::SurfaceEvaporationResistance), 100);
    Add(std::string(gridname::SoilStorage), 0.5f);
    Add(std::string(gridname::AvailableSoilMoisture), 100);
    Weather();
    landuse[0].SetCode(1);
    landuse[1].Read(messages,
                    "1 meadow method = VariableDayCount {\n RootDist = 1; TReduWet = 0.9; "
                    "HReduDry = 3;\n JulDays = 100 300;\n Albedo = 0.18 0.22; rsc = 80 80; "
                    "LAI = 1 1; Z0 = 0.1 0.1; VCF = 0.9 0.9; RootDepth = 1 1; AltDep = 0.01 "
                    "0.01;\n}\n",
                    "VariableDayCount");
    // Fills entries 1 and 2, matching zoneCodes, with half the share each.
    for (int32_t k = 1; k <= 2; ++k) {
      zoneTable[static_cast<size_t>(k)].zonenwert = k;
      zoneTable[static_cast<size_t>(k)].rel = 0.5;
    }

    // The process id keeps two benchmark processes from sharing, and deleting, one folder.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("talvo_subsystem_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string control = (folder / "run.cntrl").string();
    std::ofstream f(control);
    f << "[radiation_correction]\n1\n1440\n2\nt.grd\n0\n2\ne.grd\n0\ns.grd\n0\n1\n24\n";
    f << "[evapotranspiration]\n1\n1440\n";
    for (const char* row : kEtRows) f << row << "\n";
    // The loop after this line adds three lines per name, such as rain.grd, 0 and x.sta 0, in the
    // middle of the section.
    f << "[snow_model]\n1\n1440\n3\n1\n0.5\n0\n0.1\n0.5\n2\n1.5\n0.5\n0.001\n1.5\n3.5\n0.45\n0.9\n";
    for (const char* name : {"rain", "snow", "days", "age"}) f << name << ".grd\n0\nx.sta 0\n";
    f << "x.sta 0\nout.grd\n0\nx.sta 0\nmelt.grd\n0\nx.sta 0\nss.grd\n0\nsl.grd\n0\nx.sta 0\n"
         "st.grd\n0\n0\n";
    f << "[ice_firn]\n2\n7\n5\n4\n1.5\n0.0001\n0.0002\n0.00005\n0.0001\n20\n40\n10\n0\n0\n0\n"
         "firn.grd\n0\nx.sta 0\nice.grd\n0\nx.sta 0\nx.sta 0\n";
    // Closing flushes the buffered text; the constructors below open the file by its path and
    // could otherwise find it incomplete.
    f.close();
    // One argument set serves the three constructors; between them just the section name changes.
    SubmodelArgs a = oneZone.Args(store.data(), rows, cols, control, "radiation_correction");
    a.zones = ZoneSet{zoneTable.data(), zoneCodes.data(), 2, 2};
    a.latitude = 50.6f;
    a.longitude = 10.9f;
    a.referenceMeridian = 15;
    a.cellsize = cell;
    a.progressInterval = 0;
    a.landuseTable = landuse.data();
    // Shared by the constructors: after a non-zero code the later models are not built, and the
    // messages go into the exception below.
    int32_t error = 0;
    radiation = std::make_unique<expokorrklasse>(error, messages, a);
    if (error == 0) {
      a.sectionName = "evapotranspiration";
      et = std::make_unique<verdunstungsmodellklasse>(error, messages, a);
    }
    if (error == 0) {
      et->LinkSoilStorage();
      et->SetRadiationCorrection(radiation->GetRadiationCorrection());
      a.sectionName = "snow_model";
      snow = std::make_unique<schneemodellklasse>(error, messages, a);
    }
    // Runs before the error check, so the folder goes after a reported start-up error too.
    std::filesystem::remove_all(folder);
    if (error != 0) throw std::runtime_error("start-up failed: " + messages.str());
    snow->SetRadiationCorrection(radiation->GetRadiationCorrection());
    // Evapotranspiration is built before the snow model, so it can get the snow storage grid only
    // now.
    et->SetSnowStorageGrid(snow->GetSnowStorageGrid());
    return true;
  }

  // A warm June day, wetter and cooler up the slopes.
  void Weather() {
    for (int32_t r = 1; r <= rows; ++r)
      for (int32_t c = 1; c <= cols; ++c) {
        // Cells without an elevation take 500 m, so that the nodata number does not enter the
        // weather formulas.
        const float h = dem[r][c] == kNodata ? 500 : dem[r][c];
        // At 500 m this gives 24 - 3.25 = 20.75 degrees, at 1000 m 17.5.
        t[r][c] = 24 - 0.0065f * h;
        // Depends on the position alone: diagonal stripes of 0 to 4, for example 2 at row 2,
        // column 5.
        p[r][c] = static_cast<float>((r + c) % 5);
        g[r][c] = 5000 + 0.5f * h;
        wind[r][c] = 2;
      }
  }

  // The models go before the grids they were linked to. The null checks cover a Build that stopped
  // early, and the bounds passed to FreeMatrix start at 1 like the grids' indices.
  ~Catchment() {
    if (snow) snow->ClearMemory();
    if (et) et->ClearMemory();
    if (radiation) radiation->ClearMemory();
    for (FloatMatrix m : grids) memory.FreeMatrix(m, 1, rows, 1, cols);
  }
};

// Built on the first call and shared by both benchmarks at every thread count, so start-up happens
// once. Nothing here resets the models' own state between runs; Weather rewrites four input grids.
Catchment& TheCatchment() {
  static std::unique_ptr<Catchment> k;
  if (!k) {
    k = std::make_unique<Catchment>();
    if (!k->Build()) throw std::runtime_error("the real catchment is not at " TALVORUN_REALDATA_DIR);
  }
  return *k;
}

void BM_SubsystemStep(benchmark::State& state) {
  Catchment& k = TheCatchment();
  omp_set_num_threads(static_cast<int>(state.range(0)));
  using clock = std::chrono::steady_clock;
  double seconds[3] = {0, 0, 0};
  for (auto _ : state) {
    // the interpolation would refill the grids the step changes in place
    state.PauseTiming();
    k.Weather();
    state.ResumeTiming();
    const auto t0 = clock::now();
    // Radiation runs first because the other two models were linked to its correction.
    k.radiation->TimeStep(24, 15, 6, 1995);
    const auto t1 = clock::now();
    k.et->PotentialEvapotranspiration(24, 15, 6, 1995);
    const auto t2 = clock::now();
    k.snow->TimeStep(24, 15, 6, 1995);
    const auto t3 = clock::now();
    seconds[0] += std::chrono::duration<double>(t1 - t0).count();
    seconds[1] += std::chrono::duration<double>(t2 - t1).count();
    seconds[2] += std::chrono::duration<double>(t3 - t2).count();
    benchmark::ClobberMemory();
  }
  // Sums the three models' times alone, so the shares add up to 1: times of 1, 2 and 1 s give
  // 0.25, 0.5 and 0.25.
  const double total = seconds[0] + seconds[1] + seconds[2];
  state.counters["radiation"] = seconds[0] / total;
  state.counters["pot_et"] = seconds[1] / total;
  state.counters["snow"] = seconds[2] / total;
  state.SetItemsProcessed(state.iterations() * k.domainCells);
}

void BM_SubsystemYardstick(benchmark::State& state) {
  Catchment& k = TheCatchment();
  omp_set_num_threads(static_cast<int>(state.range(0)));
  const int32_t rows = k.rows, cols = k.cols;
  // One spare row and column let the 1-based indices be used directly: 289 * 433 places for 288 x
  // 432 cells.
  const size_t n = static_cast<size_t>(rows + 1) * static_cast<size_t>(cols + 1);
  std::vector<float> factor(n, 0), pot(n, 0), solid(n, 50), liquid(n, 0), out(n, 0);
  double cosZ[24], sinZ[24], azimuth[24];
  for (int32_t s = 0; s < 24; ++s) {
    // The middle of hour s as an angle, with midnight at 0 and noon at pi.
    const double hour = (s + 0.5) * 3.14159265 / 12;
    // Clamped at 0 while the sun is below the horizon. The largest value stays under 0.9, which
    // keeps the root in the next line real.
    cosZ[s] = std::max(0.0, 0.2 - 0.7 * std::cos(hour));
    sinZ[s] = std::sqrt(1 - cosZ[s] * cosZ[s]);
    azimuth[s] = hour;
  }
  const double deg = 3.14159265 / 180;
  const FloatMatrix zone = k.zone, slope = k.slope, aspect = k.aspect, t = k.t, p = k.p,
                    wind = k.wind;
  // Each cell writes just its own index i in the result vectors, so the threads need no locking.
  // The runtime schedule comes from the OpenMP settings.
  for (auto _ : state) {
#pragma omp parallel for schedule(runtime)
    for (int32_t r = 1; r <= rows; ++r)
      for (int32_t c = 1; c <= cols; ++c) {
        if (zone[r][c] == kNodata) continue;
        const size_t i = static_cast<size_t>(r) * static_cast<size_t>(cols + 1) +
                         static_cast<size_t>(c);
        const double b = slope[r][c] * deg, a = aspect[r][c] * deg;
        double f = 0;
        // A sub-step in which the surface faces away from the sun adds 0 instead of a negative
        // amount. On a flat cell the sum is that of cosZ.
        for (int32_t s = 0; s < 24; ++s)
          f += std::max(0.0, cosZ[s] * std::cos(b) + sinZ[s] * std::sin(b) * std::cos(azimuth[s] - a));
        factor[i] = static_cast<float>(f);
        const double tc = t[r][c];
        const double d = 25029 * std::exp(17.26 * tc / (tc + 237.3)) / ((tc + 237.3) * (tc + 237.3));
        // Holds the slope of the vapour pressure curve divided by the psychrometric constant, not
        // the constant itself; hence the plain 1 in the denominator of pot. Air pressure is taken
        // at 500 m for every cell.
        const double gamma = d / (1.6158 * 1013 * std::exp(-500 / (7991 + 29.33 * tc)) /
                                  (2500.8 - 2.372 * tc));
        const double es = 6.1078 * std::exp(17.269 * tc / (tc + 237.3));
        const double l = std::log(200.0);
        // With wind 2 this is 4.72 * 28.07 / 2.08, about 63.7.
        const double ra = 4.72 * l * l / (1 + 0.54 * wind[r][c]);
        // The factor 0.3 is the saturation deficit at the relative humidity of 0.7 that Build also
        // sets.
        const double at = 43200 * 0.216876 * std::max(0.0, es * 0.3) / ((tc + 273.15) * ra);
        pot[i] = static_cast<float>((gamma * 1.5 + at) / (gamma + 1 + 90 / ra));
        float m = t[r][c] > 0 ? 3.0f * t[r][c] : 0.0f;
        solid[i] += t[r][c] <= 0 ? p[r][c] : 0.0f;
        liquid[i] += t[r][c] > 0 ? p[r][c] : 0.0f;
        // Melt cannot exceed the pack, so solid stays at or above 0. With solid 50, 20.75 degrees
        // and rain 2, the potential 62.25 is cut to 50; liquid becomes 52, capacity 0, and all 52
        // run out.
        if (m > solid[i]) m = solid[i];
        solid[i] -= m;
        liquid[i] += m;
        const float capacity = solid[i] * 0.1f;
        out[i] = liquid[i] > capacity ? liquid[i] - capacity : 0.0f;
        liquid[i] -= out[i];
        // Refills a melted pack, so that later iterations still have snow to melt and do
        // comparable work.
        if (solid[i] < 1) solid[i] = 50;
      }
    // Makes the result count as used, so the compiler cannot drop the computation behind it.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Counts the same cells as the model step, which makes the two rates directly comparable.
  state.SetItemsProcessed(state.iterations() * k.domainCells);
}

void Threads(benchmark::internal::Benchmark* b) {
  for (int64_t threads : {1, 2, 4, 8}) b->Arg(threads);
}

}  // namespace

// Wall time is needed because the work is spread over OpenMP threads, which the main thread's CPU
// time would not show.
BENCHMARK(BM_SubsystemStep)->Apply(Threads)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubsystemYardstick)->Apply(Threads)->UseRealTime()->Unit(benchmark::kMillisecond);
