#pragma once
#include <cstdint>
#include <vector>

#include "routing/AreaTable.h"
#include "routing/RoutingDescriptionArgs.h"
#include "routing/routingclass.h"

// The routing model's shared arrays for a small subbasin set whose codes
// equal their indexes 1..n, with Z inflows after them: area table, flow
// array, sub-interval arrays, delay-line table and an observed window.
struct RoutingNetwork {
  RoutingNetwork(int32_t subbasins, int32_t inflows, int32_t subIntervals, float totalArea,
                 const std::vector<float>& shares)
      : n(subbasins), Z(inflows), S(subIntervals) {
    codeToIndex.resize(static_cast<size_t>(n + 1));
    zones.resize(static_cast<size_t>(n + 1));
    for (int32_t i = 0; i <= n; ++i) codeToIndex[static_cast<size_t>(i)] = i;
    areas.area.assign(static_cast<size_t>(n + 1), 0.0f);
    areas.factor.assign(static_cast<size_t>(n + 1), 1.0f);
    areas.area[0] = totalArea;
    for (size_t i = 0; i < shares.size(); ++i) areas.area[i + 1] = shares[i];
    const auto entries = static_cast<size_t>(n + Z + 1);
    flow.assign(entries, 0.0f);
    subRows.assign(static_cast<size_t>(S + 1), std::vector<float>(entries, 0.0f));
    for (auto& row : subRows) sub.push_back(row.data());
    delay.assign(entries, nullptr);
    windowRows.assign(21, std::vector<float>(4, 0.0f));
    for (auto& row : windowRows) window.push_back(row.data());
    observedColumns.assign(static_cast<size_t>(n + 1), 0);
  }

  RoutingDescriptionArgs Args(int32_t tg, double area, double factor, int32_t nOL,
                              int32_t nSUMTRIB = 0, int32_t nAmpersand = 0,
                              int32_t nZL = 0) {
    RoutingDescriptionArgs a;
    a.dt = dt;
    a.subIntervals = S;
    a.tgArea = area;
    a.tgFactor = factor;
    a.tgCode = tg;
    a.nOL = nOL;
    a.nSUMTRIB = nSUMTRIB;
    a.nAmpersand = nAmpersand;
    a.nZL = nZL;
    a.areaTable = &areas;
    a.subbasins.zones = zones.data();
    a.subbasins.codeToIndex = codeToIndex.data();
    a.subbasins.count = n;
    a.subbasins.largestCode = n;
    return a;
  }

  // The value of flow index x in the flow array and every sub-interval.
  void Set(int32_t x, float value) {
    flow[static_cast<size_t>(x)] = value;
    for (int32_t s = 1; s <= S; ++s) sub[static_cast<size_t>(s)][x] = value;
  }

  void Link(routingclass& d) {
    d.LinkFlowArrays(flow.data(), sub.data(), delay.data(), window.data(),
                     observedColumns.data());
  }

  int32_t n, Z, S;
  float dt = 60;
  std::vector<int32_t> codeToIndex;
  std::vector<ZoneRecord> zones;
  AreaTable areas;
  std::vector<float> flow;
  std::vector<std::vector<float>> subRows;
  std::vector<float*> sub;
  std::vector<float*> delay;
  std::vector<std::vector<float>> windowRows;
  std::vector<float*> window;
  std::vector<int32_t> observedColumns;
};

// The ten values of a channel and its table range: by default a wide,
// deep channel 1 m long that never overflows, without retention (kh and kv
// take 0.01).
struct ChannelValues {
  float kh = 0, kv = 0, bm = 10, bf = 0, hm = 5, Mm = 30, Mf = 0, slope = 0.001f, length = 0,
        area = 10, qmin = 1, qmax = 1000, intervals = 3;
};

inline void AddChannel(routingclass& d, int32_t i, int32_t code, const ChannelValues& c,
                       const int32_t* members = nullptr, int32_t replacement = 0) {
  d.BuildWQTable(i, code, members, replacement, c.kh, c.kv, c.bm, c.bf, c.hm, c.Mm, c.Mf,
                 c.slope, c.length, c.area, c.qmin, c.qmax, c.intervals);
}
