// The routing model's step on a river of 1,000 subbasins: description k
// routes subbasin k's water (all that arrived at its outlet, its own runoff
// for k = 1) as an OL channel into TG k + 1, daily steps of 24 sub-intervals.
// Items are channel-steps. The warm-up (InitRouting) is timed apart on a
// fresh model each time. Beside them, the plain yardstick: per channel the
// simplest loop of the same delay-line shift and two linear storages over
// arrays of the model's sizes, once more with the row look-ups.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchGridStore.h"
#include "OneZoneArgs.h"
#include "routing/abflussmodellklasse.h"

namespace {

constexpr int32_t kSubbasins = 1000;
constexpr int32_t kChannels = kSubbasins - 1;
constexpr int32_t kS = 24;

struct River {
  BenchGridStore store{4};
  OneZoneArgs bundle;
  std::vector<ZoneRecord> zones = std::vector<ZoneRecord>(kSubbasins + 1);
  std::vector<int32_t> codes = std::vector<int32_t>(kSubbasins + 1);
  std::vector<float> runoffRow = std::vector<float>(kSubbasins + 2, 1.0f);
  std::vector<float> spareRow = std::vector<float>(kSubbasins + 2, 0.0f);
  std::vector<float*> runoff{runoffRow.data(), spareRow.data()};
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / "talvorun-routing-model-bench";
  std::ostringstream messages;
  std::unique_ptr<abflussmodellklasse> model;

  River() {
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    zones[0].rel = 10.0 * kSubbasins;
    for (int32_t i = 1; i <= kSubbasins; ++i) {
      zones[static_cast<size_t>(i)].rel = 1.0 / kSubbasins;
      zones[static_cast<size_t>(i)].zonenwert = i;
      codes[static_cast<size_t>(i)] = i;
    }
    std::ofstream f("routing.cntrl");
    f << "[routing_model]\n1\n1440\n0.1 1000 10 " << kS << "\nqg.stat 0\nnone.obs\n0\n0\n";
    for (int32_t k = 1; k <= kChannels; ++k)
      f << "TG " << k + 1 << " A=" << 10 * (k + 1) << " F=1\nOL " << k
        << " kh=2 kv=4 bm=10 bf=50 hm=2 Mm=30 Mf=20 I=0.001 L=20000 A=" << 10 * k << "\n";
    f << "end of the list\n[output_interval]\n1\n1\n0\n0\n";
    f.close();
    Build();
    model->InitRouting();
  }
  ~River() {
    model->ClearMemory();
    std::filesystem::current_path(dir.parent_path());
    std::filesystem::remove_all(dir);
  }
  void Build() {
    if (model) model->ClearMemory();
    model.reset();
    SubmodelArgs a = bundle.Args(store.grids.data(), 4, 4, "routing.cntrl", "routing_model");
    a.progressInterval = 0;
    a.zones = ZoneSet{zones.data(), codes.data(), kSubbasins, kSubbasins};
    a.date = StepDate{24, 1, 1, 1995};
    int32_t error = 0;
    messages.str("");
    model = std::make_unique<abflussmodellklasse>(error, messages, a, 0, nullptr);
    if (error != 0) throw std::runtime_error(messages.str());
    model->SetRunoffMatrix(runoff.data(), 1440);
  }
};

River& Shared() {
  static River r;
  return r;
}

void RoutingTimeStep(benchmark::State& state) {
  River& r = Shared();
  int64_t day = 0;
  for (auto _ : state) {
    const float q = 1.0f + 0.5f * static_cast<float>(day % 7);
    for (int32_t i = 1; i <= kSubbasins; ++i) r.runoffRow[static_cast<size_t>(i)] = q;
    r.model->TimeStep(24, day % 28 + 1, 2, 1995);
    benchmark::DoNotOptimize(r.model->Flow()[kSubbasins]);
    ++day;
  }
  state.SetItemsProcessed(state.iterations() * kChannels);
}

void RoutingWarmUp(benchmark::State& state) {
  River& r = Shared();
  for (auto _ : state) {
    state.PauseTiming();
    r.Build();
    state.ResumeTiming();
    r.model->InitRouting();
  }
  state.counters["runs"] = r.model->WarmUpRuns();
  state.SetItemsProcessed(state.iterations() * kChannels);
}

// The simplest direct loop of the same work over the model's sizes: per
// channel and sub-channel a shift of its delay section by S and the two
// linear storages of every sub-interval; with lookUps also the step's two
// row look-ups per sub-channel (the largest of S values, a logarithm and a
// ceiling each), which the model's step cannot do without.
template <bool lookUps>
void PlainLoop(benchmark::State& state) {
  River& r = Shared();
  struct Sizes {
    int32_t P, L;
    float spacing;
  };
  std::vector<Sizes> sizes;
  std::vector<std::vector<float>> lines, storages;
  for (int32_t k = 1; k <= r.model->Descriptions(); ++k) {
    const routingclass& d = r.model->Description(k);
    const wqtab& t = d.Table(1);
    const Sizes s{t.SubChannels(), kS + t.largestDelta, d.Channel(1).spacing};
    sizes.push_back(s);
    lines.emplace_back(static_cast<size_t>(s.P * s.L + kS + 1), 0.5f);
    storages.emplace_back(static_cast<size_t>((s.P + 1) * (kS + 1)), 0.5f);
  }
  std::vector<float> in(kS + 1, 0.5f);
  const float ah = 0.6f, av = 0.8f, fs = 0.1f;
  const auto row = [](const float* v, float g) {
    float m = v[1];
    for (int32_t s = 2; s <= kS; ++s) m = std::max(m, v[s]);
    return static_cast<int32_t>(std::ceil(std::log(m * 11.57f) / g));
  };
  int32_t rows = 0;
  for (auto _ : state) {
    for (size_t c = 0; c < sizes.size(); ++c) {
      const auto [P, L, g] = sizes[c];
      for (int32_t p = P; p >= 1; --p) {
        float* section = lines[c].data() + (p - 1) * L;
        if constexpr (lookUps) rows += row(in.data(), g);
        for (int32_t s = 1; s <= kS; ++s) section[L + s] = in[static_cast<size_t>(s)];
        for (int32_t m = 1; m <= L; ++m) section[m] = section[m + kS];
        if constexpr (lookUps) rows += row(section, g);
        float* z = storages[c].data() + p * (kS + 1);
        for (int32_t s = 1; s <= kS; ++s) {
          const float y = section[s];
          z[s] = y * (1 - fs) * (1 - ah) + ah * z[s] * (1 - fs) + y * fs * (1 - av) +
                 z[s] * fs * av;
          in[static_cast<size_t>(s)] = z[s];
        }
      }
    }
    benchmark::DoNotOptimize(in.data());
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * kChannels);
}

void PlainShiftAndStorages(benchmark::State& state) { PlainLoop<false>(state); }
void PlainWithLookUps(benchmark::State& state) { PlainLoop<true>(state); }

BENCHMARK(PlainShiftAndStorages);
BENCHMARK(PlainWithLookUps);
BENCHMARK(RoutingTimeStep);
BENCHMARK(RoutingWarmUp)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
