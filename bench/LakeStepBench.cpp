// The lake part of one routing step (a reservoir under the lake switch:
// the vertical terms of the wet cells, the water gathered from the cells,
// spread as one level, measured, routed and spread back) on a lake of
// 200 x 200 cells, beside a plain loop of the same cell work over the same
// arrays: two passes that sum the ponding and two that set it from one
// level. The lake adds two table look-ups per step and the row-pointer
// access of the grids; it should stay within a small factor of the loop.
// Items are lake cells.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "routing/SP_class.h"

namespace {

constexpr int32_t kSide = 200;

struct Grid {
  std::vector<std::vector<float>> rows;
  std::vector<float*> pointers;
  explicit Grid(float value)
      : rows(kSide + 1, std::vector<float>(kSide + 1, value)) {
    for (auto& r : rows) pointers.push_back(r.data());
  }
  FloatMatrix data() { return pointers.data(); }
};

struct Lake {
  std::ostringstream messages;
  Grid elevation{0}, maxPonding{0}, codes{1}, subbasins{1}, ponding{0}, evaporation{0.5f},
      precipitation{2};
  std::vector<RowExtent> extents = std::vector<RowExtent>(kSide + 1, RowExtent{1, kSide});
  std::vector<int32_t> codeToIndex{0, 1};
  SP_class r;

  Lake() {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "talvorun_lake_bench";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    // a bowl 10 m deep under one surface at 110 m
    for (int32_t i = 1; i <= kSide; ++i)
      for (int32_t j = 1; j <= kSide; ++j) {
        const double d = std::hypot(i - kSide / 2.0, j - kSide / 2.0) / (kSide / 2.0);
        const auto e = static_cast<float>(100 + 10 * std::min(d, 1.0));
        elevation.rows[static_cast<size_t>(i)][static_cast<size_t>(j)] = e;
        maxPonding.rows[static_cast<size_t>(i)][static_cast<size_t>(j)] = (110 - e) * 1000;
      }
    LakeGrids g;
    g.codes = codes.data();
    g.maxPonding = maxPonding.data();
    g.ponding = ponding.data();
    g.subbasins = subbasins.data();
    g.elevation = elevation.data();
    g.evaporation = evaporation.data();
    g.precipitation = precipitation.data();
    LakePlace p;
    p.cellsize = 100;
    p.nrows = kSide;
    p.rowExtents = extents.data();
    p.codeToIndex = codeToIndex.data();
    p.largestCode = 1;
    p.tgCode = 1;
    r.SetLinks(messages, nullptr, 0, 1);
    r.SetLake(g, p, 0);
    std::string text = " file = lake_bench.txt V0 = 5e8 C0 = 0";
    r.ParseDescription(1, text);
    r.SetUp();
    r.OpenOutput();
    std::FILE* rule = std::tmpfile();
    std::fputs("[abstraction_rule_reservoir_1]\n2\n0 0\n2e9 50\n", rule);
    std::rewind(rule);
    r.ReadRule(rule);
    std::fclose(rule);
  }
  int64_t Cells() const { return static_cast<int64_t>(r.Lake().CellCount()); }
};

Lake& Shared() {
  static Lake lake;
  return lake;
}

void LakeBalance(benchmark::State& state) {
  Lake& lake = Shared();
  for (auto _ : state) {
    lake.r.Balance(60, 100.0f, 1990, 6, 1, 24, 0, 0);
    benchmark::DoNotOptimize(lake.r.Volume());
  }
  state.SetItemsProcessed(state.iterations() * lake.Cells());
}

// The simplest direct loop of the cell work: sum the wet cells' terms and
// ponding, set the ponding from one level, measure the wet area, set it again.
void PlainLoop(benchmark::State& state) {
  Lake& lake = Shared();
  std::vector<float> e, p;
  for (int32_t i = 1; i <= kSide; ++i)
    for (int32_t j = 1; j <= kSide; ++j) {
      e.push_back(lake.elevation.rows[static_cast<size_t>(i)][static_cast<size_t>(j)]);
      p.push_back(lake.ponding.rows[static_cast<size_t>(i)][static_cast<size_t>(j)]);
    }
  double level = 105;
  for (auto _ : state) {
    double terms = 0, v = 0, A = 0;
    for (size_t k = 0; k < p.size(); ++k)
      if (p[k] > 0) terms += 10000.0f * 0.5f / 1000 + 10000.0f * 2.0f / 1000;
    for (size_t k = 0; k < p.size(); ++k)
      if (p[k] > 0) v += p[k] / 1000.0 * 100 * 100;
    for (size_t k = 0; k < p.size(); ++k)
      p[k] = static_cast<float>(level) > e[k] ? static_cast<float>((level - e[k]) * 1000) : 0.0f;
    for (size_t k = 0; k < p.size(); ++k)
      if (p[k] > 0) A += 10000;
    for (size_t k = 0; k < p.size(); ++k)
      p[k] = static_cast<float>(level) > e[k] ? static_cast<float>((level - e[k]) * 1000) : 0.0f;
    level = level < 108 ? level + 0.001 : 105;
    benchmark::DoNotOptimize(terms + v + A);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(p.size()));
}

}  // namespace

BENCHMARK(LakeBalance);
BENCHMARK(PlainLoop);
