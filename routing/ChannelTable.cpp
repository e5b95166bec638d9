/*
 * Builds the table of one channel: discharges evenly spaced in their logarithm, each with depths,
 * velocities and a travel time, from which the sub-channels and delays follow. WithDefaults
 * supplies the spacing that ComputeRows needs, and ComputeSubChannels reads the travel times
 * ComputeRows left in the table. The number of rows must be set and the columns sized beforehand.
 * RowOf finds the row of a discharge again from the same qmin and spacing.
 */
#include "ChannelTable.h"

#include <algorithm>
#include <cmath>

namespace channeltable {

ChannelParameters WithDefaults(float kh, float kv, float bm, float bf, float hm, float Mm,
                               float Mf, float slope, float length, float area, float qmin,
                               float qmax, float intervals) {
  ChannelParameters c;
  if (kh > 0) c.kh = kh;
  if (kv > 0) c.kv = kv;
  if (bm > 0) c.bm = bm;
  if (bf > 0) c.bf = bf;
  if (hm > 0) c.hm = hm;
  if (Mm > 0) c.Mm = Mm;
  if (Mf > 0) c.Mf = Mf;
  if (slope > 0) c.sI = std::sqrt(slope);
  if (length > 0) c.length = length;
  if (area > 0) c.area = area;
  c.qmin = qmin;
  c.qmax = qmax;
  c.intervals = intervals;
  // qmin, qmax and intervals get no defaults and must be above 0 for a finite spacing. For 1, 100
  // and 4 it is 1.15, so each row has 3.16 times the discharge of the one before.
  c.spacing = std::log(qmax / qmin) / intervals;
  return c;
}

int32_t RowCount(float intervals) { return static_cast<int32_t>(1.0f + intervals); }

// Repeats area, depth, radius and velocity until v settles. The v passed in is the start value and
// must be above 0: from 0 the area is 0 and v stays 0.
void ManningVelocity(float Q, float b, float& d, float& R, float& v, float M, float sI,
                     float tolerance, int32_t maxIterations) {
  for (int32_t pass = 0; pass < maxIterations; ++pass) {
    const float vOld = v;
    const float area = vOld > 0 ? Q / vOld : 0.0f;
    d = area / b;
    const float U = 2 * d + b;
    R = U > 0 ? area / U : 0.0f;
    // The exponent is 0.66667, not 2/3: calibrated channels rely on it.
    v = R > 0 ? static_cast<float>(static_cast<double>(sI) * static_cast<double>(M) *
                                   std::pow(static_cast<double>(R), 0.66667))
              : 0.0f;
    if (std::fabs(vOld - v) <= tolerance) break;
  }
}

void ComputeRows(const ChannelParameters& c, float dt, wqtab& tab) {
  const float g = c.spacing;
  // One spacing too high, because the loop subtracts before use; the last row thus gets qmax.
  float lambda = std::log(c.qmax) + g;
  float vm = 1.0f;  // start velocity of the largest discharge; each row starts from the last
  for (int32_t k = tab.rows; k >= 1; --k) {
    lambda = lambda - g;
    const float q = std::exp(lambda);
    const auto uk = static_cast<size_t>(k);
    tab.q[uk] = q;
    // 1 l/s/km2 is 0.0036 mm per hour, and dt is in minutes.
    tab.q_mm[uk] =
        static_cast<float>(static_cast<double>(q) * 0.0036 * static_cast<double>(dt) / 60);
    const float Q = q / 1000 * c.area;
    tab.Q[uk] = Q;
    float Qm = Q, Qf = 0, df = 0, vf = 0, Rf = 0, dm = 0, Rm = 0;
    ManningVelocity(Qm, c.bm, dm, Rm, vm, c.Mm, c.sI, 0.005f, 50);
    if (dm > c.hm) {
      // Overbank flow: move water between main channel and flood plains
      // until the two levels meet.
      vf = vm;
      for (int32_t pass = 0; pass < 50; ++pass) {
        const float dmOld = dm;
        const float QmOld = Qm;
        // Mean of the two levels above the channel bed: with dm 3, df 0 and hm 2 it is 2.5, which
        // puts 0.5 on the plains.
        dm = (dmOld + df + c.hm) * 0.5f;
        df = dm - c.hm;
        const float eps = std::fabs(dmOld - dm);
        float exchange = std::min(eps * c.bm * vm, eps * c.bf * vf);
        // Neither part may carry less than nothing.
        if (dmOld > dm) {
          exchange = std::min(exchange, QmOld);
          Qm = QmOld - exchange;
          Qf = Qf + exchange;
        } else {
          exchange = std::min(exchange, Qf);
          Qm = QmOld + exchange;
          Qf = Qf - exchange;
        }
        ManningVelocity(Qm, c.bm, dm, Rm, vm, c.Mm, c.sI, 0.005f, 50);
        ManningVelocity(Qf, c.bf, df, Rf, vf, c.Mf, c.sI, 0.005f, 50);
        if (static_cast<double>(std::fabs(dm - df - c.hm)) <= 0.01) break;
      }
    }
    tab.vm[uk] = vm;
    tab.vf[uk] = vf;
    // Mean velocity weighted by the discharge of each part.
    const float v = Qm / (Qm + Qf) * vm + Qf / (Qm + Qf) * vf;
    tab.v[uk] = v;
    tab.Rm[uk] = Rm;
    tab.Rf[uk] = Rf;
    tab.dm[uk] = dm;
    tab.df[uk] = df;
    tab.floodshare[uk] = Qf / (Qf + Qm);
    tab.t[uk] = c.length / v / 3600;
  }
}

bool ComputeSubChannels(float dt, int32_t S, wqtab& tab) {
  // A velocity of 0 gives no finite travel time, and the search for P needs finite ones.
  for (int32_t k = 1; k <= tab.rows; ++k)
    if (!std::isfinite(tab.t[static_cast<size_t>(k)])) return false;
  const float tSlow = tab.t[1];
  const float tFast = tab.t[static_cast<size_t>(tab.rows)];
  const double step = static_cast<double>(dt) / 60;
  // The smallest number of sub-channels whose travel times differ by at
  // most one time step.
  int64_t P = 1;
  // Travel times of 10 h and 2 h with a step of 1 h give P = 8: 1.25 h against 0.25 h.
  while (static_cast<double>(tSlow / static_cast<float>(P)) >
         static_cast<double>(tFast / static_cast<float>(P)) + step) {
    ++P;
    if (P > kMaxDelayPositions) return false;
  }
  const auto Pf = static_cast<float>(P);
  int64_t D = 0;
  for (int32_t k = 1; k <= tab.rows; ++k) {
    const auto uk = static_cast<size_t>(k);
    const double x = static_cast<double>(tab.t[uk] / Pf / dt) * 60 * S;
    // Written as a negation to refuse NaN too; it also keeps the cast below within range.
    if (!(x < static_cast<double>(kMaxDelayPositions))) return false;
    tab.delta[uk] = static_cast<int32_t>(x);
    D = std::max<int64_t>(D, tab.delta[uk]);
  }
  // On false the delta column may already be overwritten, while P and the sizes are untouched.
  if ((S + D) * P > kMaxDelayPositions) return false;
  tab.P = Pf;
  tab.largestDelta = static_cast<int32_t>(D);
  tab.storageElements = static_cast<int32_t>(static_cast<float>(S + D) * Pf);
  return true;
}

float RetentionFactor(float k) {
  return static_cast<float>(std::exp(-1.0 / static_cast<double>(k)));
}

// Turns mm per step back into l/s/km2. The lower bound keeps the logarithm in RowOf finite.
float SpecificDischarge(float q, float dt) {
  float s = q * 16666.668f / dt;
  if (s < 1e-7f) s = 1e-7f;
  return s;
}

// Row 1 stands for qmin, so a logarithm 2.5 spacings above it gives row 3, the one at 2 spacings.
// Smaller or larger discharges end in the first or last row.
int32_t RowOf(float s, float qmin, float spacing, int32_t rows) {
  int32_t r = 1;
  if (spacing > 0) {
    const float c = std::ceil(std::log(s / qmin) / spacing);
    if (c >= static_cast<float>(rows))
      r = rows;
    else if (c > 1)
      r = static_cast<int32_t>(c);
  }
  return std::min(r, rows);
}

}  // namespace channeltable
