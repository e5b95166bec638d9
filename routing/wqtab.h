#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The water-level/discharge table of one channel with the state of its
// sub-channels. Row arrays hold rows 1..rows (rows = K+1, element 0 spare);
// sub-channel arrays hold sub-channels 1..P.
struct wqtab {
  int32_t rows = 0;
  std::vector<float> q;      // specific discharge [l/s/km2]
  std::vector<float> q_mm;   // the same as water depth per time step [mm]
  std::vector<float> Q;      // discharge [m3/s]
  std::vector<float> v;      // mean velocity, weighted by the two discharges [m/s]
  std::vector<float> vm;     // main channel velocity [m/s]
  std::vector<float> vf;     // flood-plain velocity [m/s], 0 without flooding
  std::vector<float> t;      // travel time along the channel [h]
  float P = 0;               // number of sub-channels
  std::vector<float> Rm;     // hydraulic radius, main channel [m]
  std::vector<float> Rf;     // hydraulic radius, flood plains [m]
  std::vector<float> dm;     // water depth, main channel [m]
  std::vector<float> df;     // water depth, flood plains [m]
  int32_t storageElements = 0;  // (S + largestDelta) * P
  std::vector<int32_t> delta;   // travel time of one sub-channel [sub-intervals]
  std::vector<float> floodshare;  // Qf/Q
  int32_t largestDelta = 0;

  // per sub-channel
  std::vector<int32_t> endPosition;  // delay-line position of the last value written
  std::vector<float> volumeBalance;  // stays 0: a change of delay moves no water in or out
  std::vector<float> qvzuq;          // flood share of the storages behind the last outflow
  // outflow of the last step, sub-channels 0..P+1 by sub-intervals 0..S+1
  std::vector<float> Qaus;
  int32_t qausStride = 0;

  int32_t SubChannels() const { return static_cast<int32_t>(P); }
  float* QausRow(int32_t p) { return Qaus.data() + static_cast<size_t>(p) * static_cast<size_t>(qausStride); }
  const float* QausRow(int32_t p) const {
    return Qaus.data() + static_cast<size_t>(p) * static_cast<size_t>(qausStride);
  }
};
