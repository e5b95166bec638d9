// The channel routing of one step (RouteTimeStep of one description whose
// OL channel has many sub-channels) beside a plain loop of the same work
// over arrays of the same size: per sub-channel a shift of its delay
// section and the two linear storages of every sub-interval. The step adds
// two row look-ups (a logarithm each) and the delay bookkeeping per
// sub-channel; it should stay within a small factor of the plain loop.
// Items are delay-line positions moved.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "routing/AreaTable.h"
#include "routing/routingclass.h"

namespace {

constexpr int32_t kS = 4;

struct Network {
  std::ostringstream messages;
  std::vector<int32_t> codeToIndex{0, 1, 2};
  std::vector<ZoneRecord> zones = std::vector<ZoneRecord>(3);
  AreaTable areas{{0, 0, 1}, {1, 1, 1}};
  std::vector<float> flow = std::vector<float>(3, 0.0f);
  std::vector<std::vector<float>> rows =
      std::vector<std::vector<float>>(kS + 1, std::vector<float>(3, 0.0f));
  std::vector<float*> sub;
  std::vector<float*> delay = std::vector<float*>(3, nullptr);
  std::unique_ptr<routingclass> d;

  Network() {
    for (auto& row : rows) sub.push_back(row.data());
    RoutingDescriptionArgs a;
    a.dt = 60;
    a.subIntervals = kS;
    a.tgArea = 1;
    a.tgFactor = 1;
    a.tgCode = 1;
    a.nOL = 1;
    a.areaTable = &areas;
    a.subbasins = ZoneSet{zones.data(), codeToIndex.data(), 2, 2};
    int32_t error = 0;
    d = std::make_unique<routingclass>(error, messages, a);
    // a long, slow channel: many sub-channels
    d->BuildWQTable(1, 2, nullptr, 0, 3, 8, 5, 50, 2, 20, 5, 0.0005f, 200000, 100, 0.1f, 1000,
                    20);
    d->CheckAreas();
    flow[2] = 0.5f;
    for (int32_t s = 1; s <= kS; ++s) sub[static_cast<size_t>(s)][2] = 0.5f;
    d->LinkFlowArrays(flow.data(), sub.data(), delay.data(), nullptr, nullptr);
    d->InitDelayIndices();
  }
  int64_t Positions() const {
    const wqtab& t = d->Table(1);
    return static_cast<int64_t>(t.SubChannels()) * (kS + t.largestDelta);
  }
};

Network& Shared() {
  static Network n;
  return n;
}

void RouteTimeStep(benchmark::State& state) {
  Network& n = Shared();
  float value = 0.4f;
  for (auto _ : state) {
    value = value < 0.6f ? value + 0.001f : 0.4f;
    for (int32_t s = 1; s <= kS; ++s) n.sub[static_cast<size_t>(s)][2] = value;
    n.d->RouteTimeStep(1990, 1, 1, 24);
    benchmark::DoNotOptimize(n.flow[1]);
  }
  state.counters["sub-channels"] = n.d->Table(1).P;
  state.SetItemsProcessed(state.iterations() * n.Positions());
}

// The simplest direct loop of the same work over the same sizes; with
// lookUps also the two row look-ups of the step (the largest value, a
// logarithm and a ceiling each), to show what they cost.
template <bool lookUps>
void PlainLoop(benchmark::State& state) {
  Network& n = Shared();
  const wqtab& t = n.d->Table(1);
  const int32_t P = t.SubChannels();
  const int32_t L = kS + t.largestDelta;
  std::vector<float> line(static_cast<size_t>(P * L + kS + 1), 0.5f);
  std::vector<float> qaus(static_cast<size_t>((P + 1) * (kS + 1)), 0.5f);
  std::vector<float> in(kS + 1, 0.5f);
  const float a = 0.7f;
  const float g = n.d->Channel(1).spacing;
  const auto row = [g](const float* v) {
    float m = v[1];
    for (int32_t s = 2; s <= kS; ++s) m = std::max(m, v[s]);
    return static_cast<int32_t>(std::ceil(std::log(m * 277.77f) / g));
  };
  int32_t rows = 0;
  for (auto _ : state) {
    for (int32_t p = P; p >= 1; --p) {
      float* section = line.data() + (p - 1) * L;
      if constexpr (lookUps) rows += row(in.data());
      for (int32_t s = 1; s <= kS; ++s) section[L + s] = in[static_cast<size_t>(s)];
      for (int32_t m = 1; m <= L; ++m) section[m] = section[m + kS];
      if constexpr (lookUps) rows += row(section);
      float* z = qaus.data() + p * (kS + 1);
      for (int32_t s = 1; s <= kS; ++s) {
        z[s] = section[s] * (1 - a) + a * z[s];
        in[static_cast<size_t>(s)] = z[s];
      }
    }
    benchmark::DoNotOptimize(in.data());
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * n.Positions());
}

void PlainShiftAndStorages(benchmark::State& state) { PlainLoop<false>(state); }
void PlainWithLookUps(benchmark::State& state) { PlainLoop<true>(state); }

BENCHMARK(PlainShiftAndStorages);
BENCHMARK(PlainWithLookUps);
BENCHMARK(RouteTimeStep);

}  // namespace
