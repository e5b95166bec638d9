#pragma once
#include <cstdint>

// The ten values of one channel and its table range, as the table keeps
// them: a given value that is not above 0 has taken its default, the slope
// is held as its square root, and after the table is built kh and kv hold
// the retention factors of one time step.
struct ChannelParameters {
  float kh = 0.01f;   // main channel: storage constant [h], then exp(-1/kh)
  float kv = 0.01f;   // flood plains: storage constant [h], then exp(-1/kv)
  float bm = 0.1f;    // width of the main channel [m]
  float bf = 0.1f;    // width of the flood plains [m]
  float hm = 0.1f;    // depth of the main channel [m]
  float Mm = 1.0f;    // Manning-Strickler coefficient, main channel [m^(1/3)/s]
  float Mf = 1.0f;    // Manning-Strickler coefficient, flood plains [m^(1/3)/s]
  float sI = 0.0316f; // square root of the slope
  float length = 1.0f;     // [m]
  float area = 0.000001f;  // catchment area [km2]
  float qmin = 0;          // smallest specific discharge [l/s/km2]
  float qmax = 0;          // largest specific discharge [l/s/km2]
  float intervals = 0;     // number of table intervals K, a whole number
  float spacing = 0;       // ln(qmax/qmin)/K
};
