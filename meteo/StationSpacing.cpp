#include "StationSpacing.h"

#include <algorithm>
#include <cmath>

namespace stationspacing {

namespace {
constexpr double kNone = -9999;

// What one candidate j does to the nearest distances of station i, exactly
// as the pairwise loop decides it.
inline void Consider(const double* x, const double* y, int32_t i, int32_t j, double& right,
                     double& up) {
  const double dx = x[j] - x[i];
  const double dy = y[j] - y[i];
  const double d = std::sqrt(dx * dx + dy * dy);
  if (std::fabs(dy) > std::fabs(dx)) {
    if (dy > 0 && (up > d || up < -1000)) up = d;
  } else if (dx > 0 && (right > d || right < -1000)) {
    right = d;
  }
}
}  // namespace

Nearest PairwiseNearest(const double* x, const double* y, int32_t n) {
  Nearest r;
  r.right.assign(static_cast<size_t>(n) + 1, kNone);
  r.up.assign(static_cast<size_t>(n) + 1, kNone);
  for (int32_t i = 1; i <= n; ++i) {
    double right = kNone, up = kNone;
    for (int32_t j = 1; j <= n; ++j)
      if (j != i) Consider(x, y, i, j, right, up);
    r.right[static_cast<size_t>(i)] = right;
    r.up[static_cast<size_t>(i)] = up;
  }
  return r;
}

Nearest BucketNearest(const double* x, const double* y, int32_t n) {
  if (n < 2) return PairwiseNearest(x, y, n);
  double x0 = x[1], x1 = x[1], y0 = y[1], y1 = y[1];
  for (int32_t s = 1; s <= n; ++s) {
    if (!std::isfinite(x[s]) || !std::isfinite(y[s])) return PairwiseNearest(x, y, n);
    x0 = std::min(x0, x[s]);
    x1 = std::max(x1, x[s]);
    y0 = std::min(y0, y[s]);
    y1 = std::max(y1, y[s]);
  }
  const double width = x1 - x0, height = y1 - y0;
  const double count = static_cast<double>(n);
  // Square buckets of about one station each, also for stations on a line.
  double h = std::max(std::sqrt(width * height / count), std::max(width, height) / count);
  if (!(h > 0)) h = 1;
  const auto columns = static_cast<int64_t>(std::min(width / h, 2 * count)) + 1;
  const auto rows = static_cast<int64_t>(std::min(height / h, 2 * count)) + 1;
  const auto bucketOf = [&](double v, double origin, int64_t cells) {
    const auto b = static_cast<int64_t>((v - origin) / h);
    return b < 0 ? 0 : b >= cells ? cells - 1 : b;
  };
  // Stations sorted by bucket: first[b]..first[b + 1] - 1 of members.
  std::vector<int64_t> bucket(static_cast<size_t>(n) + 1);
  std::vector<int64_t> first(static_cast<size_t>(columns * rows) + 1, 0);
  for (int32_t s = 1; s <= n; ++s) {
    bucket[static_cast<size_t>(s)] = bucketOf(y[s], y0, rows) * columns + bucketOf(x[s], x0, columns);
    ++first[static_cast<size_t>(bucket[static_cast<size_t>(s)]) + 1];
  }
  for (size_t b = 1; b < first.size(); ++b) first[b] += first[b - 1];
  std::vector<int32_t> members(static_cast<size_t>(n));
  {
    std::vector<int64_t> fill(first.begin(), first.end() - 1);
    for (int32_t s = 1; s <= n; ++s)
      members[static_cast<size_t>(fill[static_cast<size_t>(bucket[static_cast<size_t>(s)])]++)] = s;
  }
  Nearest r;
  r.right.assign(static_cast<size_t>(n) + 1, kNone);
  r.up.assign(static_cast<size_t>(n) + 1, kNone);
  for (int32_t i = 1; i <= n; ++i) {
    const int64_t bx = bucket[static_cast<size_t>(i)] % columns;
    const int64_t by = bucket[static_cast<size_t>(i)] / columns;
    // A candidate to the right lies in a bucket column at or right of bx,
    // one above in a bucket row at or above by, and within its cone
    // (|dx| < dy, |dy| <= dx): beyond these rings neither can be found.
    // Two rings to spare cover the rounding of the bucket bounds.
    const int64_t rightRings = columns - 1 - bx + 2;
    const int64_t upRings = rows - 1 - by + 2;
    double right = kNone, up = kNone;
    const auto visit = [&](int64_t cx, int64_t cy) {
      if (cx < 0 || cx >= columns || cy < 0 || cy >= rows) return;
      const size_t b = static_cast<size_t>(cy * columns + cx);
      for (int64_t k = first[b]; k < first[b + 1]; ++k) {
        const int32_t j = members[static_cast<size_t>(k)];
        if (j != i) Consider(x, y, i, j, right, up);
      }
    };
    for (int64_t ring = 0;; ++ring) {
      if (ring == 0) {
        visit(bx, by);
      } else {
        for (int64_t c = bx - ring; c <= bx + ring; ++c) {
          visit(c, by - ring);
          visit(c, by + ring);
        }
        for (int64_t c = by - ring + 1; c <= by + ring - 1; ++c) {
          visit(bx - ring, c);
          visit(bx + ring, c);
        }
      }
      // Every station not yet visited lies at least (ring - 1) h away; one
      // ring of the bound is kept back against the rounding of the buckets.
      const double reach = static_cast<double>(ring - 1) * h;
      const bool rightDone = ring >= rightRings || (right > -1000 && right <= reach);
      const bool upDone = ring >= upRings || (up > -1000 && up <= reach);
      if (rightDone && upDone) break;
    }
    r.right[static_cast<size_t>(i)] = right;
    r.up[static_cast<size_t>(i)] = up;
  }
  return r;
}

}  // namespace stationspacing
