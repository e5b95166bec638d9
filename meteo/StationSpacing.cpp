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

namespace {

bool AllFinite(const double* x, const double* y, int32_t n) {
  for (int32_t s = 1; s <= n; ++s)
    if (!std::isfinite(x[s]) || !std::isfinite(y[s])) return false;
  return true;
}

// Square buckets of about one station each over finite coordinates, the
// stations sorted by bucket: members[first[b]..first[b + 1] - 1].
struct BucketGrid {
  BucketGrid(const double* x, const double* y, int32_t n) {
    double x0 = x[1], x1 = x[1], y0 = y[1], y1 = y[1];
    for (int32_t s = 1; s <= n; ++s) {
      x0 = std::min(x0, x[s]);
      x1 = std::max(x1, x[s]);
      y0 = std::min(y0, y[s]);
      y1 = std::max(y1, y[s]);
    }
    const double width = x1 - x0, height = y1 - y0;
    const double count = static_cast<double>(n);
    // Square buckets of about one station each, also for stations on a line.
    h = std::max(std::sqrt(width * height / count), std::max(width, height) / count);
    if (!(h > 0)) h = 1;
    columns = static_cast<int64_t>(std::min(width / h, 2 * count)) + 1;
    rows = static_cast<int64_t>(std::min(height / h, 2 * count)) + 1;
    const auto bucketOf = [&](double v, double origin, int64_t cells) {
      const auto b = static_cast<int64_t>((v - origin) / h);
      return b < 0 ? 0 : b >= cells ? cells - 1 : b;
    };
    bucket.assign(static_cast<size_t>(n) + 1, 0);
    first.assign(static_cast<size_t>(columns * rows) + 1, 0);
    for (int32_t s = 1; s <= n; ++s) {
      bucket[static_cast<size_t>(s)] =
          bucketOf(y[s], y0, rows) * columns + bucketOf(x[s], x0, columns);
      ++first[static_cast<size_t>(bucket[static_cast<size_t>(s)]) + 1];
    }
    for (size_t b = 1; b < first.size(); ++b) first[b] += first[b - 1];
    members.assign(static_cast<size_t>(n), 0);
    std::vector<int64_t> fill(first.begin(), first.end() - 1);
    for (int32_t s = 1; s <= n; ++s)
      members[static_cast<size_t>(fill[static_cast<size_t>(bucket[static_cast<size_t>(s)])]++)] = s;
  }
  int64_t Column(int32_t s) const { return bucket[static_cast<size_t>(s)] % columns; }
  int64_t Row(int32_t s) const { return bucket[static_cast<size_t>(s)] / columns; }
  // visit(j) for every station of bucket (cx, cy), none off the grid.
  template <typename Body>
  void VisitBucket(int64_t cx, int64_t cy, Body&& visit) const {
    if (cx < 0 || cx >= columns || cy < 0 || cy >= rows) return;
    const size_t b = static_cast<size_t>(cy * columns + cx);
    for (int64_t k = first[b]; k < first[b + 1]; ++k) visit(members[static_cast<size_t>(k)]);
  }
  // The buckets of ring `ring` around (bx, by): the centre for ring 0.
  template <typename Body>
  void VisitRing(int64_t bx, int64_t by, int64_t ring, Body&& visit) const {
    if (ring == 0) {
      VisitBucket(bx, by, visit);
      return;
    }
    for (int64_t c = bx - ring; c <= bx + ring; ++c) {
      VisitBucket(c, by - ring, visit);
      VisitBucket(c, by + ring, visit);
    }
    for (int64_t c = by - ring + 1; c <= by + ring - 1; ++c) {
      VisitBucket(bx - ring, c, visit);
      VisitBucket(bx + ring, c, visit);
    }
  }

  double h = 1;
  int64_t columns = 1, rows = 1;
  std::vector<int64_t> bucket;  // [1..n]
  std::vector<int64_t> first;
  std::vector<int32_t> members;
};

}  // namespace

Nearest BucketNearest(const double* x, const double* y, int32_t n) {
  if (n < 2 || !AllFinite(x, y, n)) return PairwiseNearest(x, y, n);
  const BucketGrid grid(x, y, n);
  const int64_t columns = grid.columns, rows = grid.rows;
  const double h = grid.h;
  Nearest r;
  r.right.assign(static_cast<size_t>(n) + 1, kNone);
  r.up.assign(static_cast<size_t>(n) + 1, kNone);
  for (int32_t i = 1; i <= n; ++i) {
    const int64_t bx = grid.Column(i);
    const int64_t by = grid.Row(i);
    // A candidate to the right lies in a bucket column at or right of bx,
    // one above in a bucket row at or above by, and within its cone
    // (|dx| < dy, |dy| <= dx): beyond these rings neither can be found.
    // Two rings to spare cover the rounding of the bucket bounds.
    const int64_t rightRings = columns - 1 - bx + 2;
    const int64_t upRings = rows - 1 - by + 2;
    double right = kNone, up = kNone;
    const auto visit = [&](int32_t j) {
      if (j != i) Consider(x, y, i, j, right, up);
    };
    for (int64_t ring = 0;; ++ring) {
      grid.VisitRing(bx, by, ring, visit);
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

namespace {
inline double SquaredDistance(const double* x, const double* y, int32_t i, int32_t j) {
  const double dx = x[j] - x[i];
  const double dy = y[j] - y[i];
  return dx * dx + dy * dy;
}
}  // namespace

std::vector<int32_t> PairwiseMeshNeighbours(const double* x, const double* y, int32_t n) {
  const auto at = [](int32_t i) { return static_cast<size_t>(i); };
  std::vector<int32_t> nearest(at(n) + 1, 0);
  std::vector<double> distance(at(n) + 1, 0);
  for (int32_t i = 1; i <= n; ++i) {
    nearest[at(i)] = -9999;
    distance[at(i)] = -9999;
    double lastQ = 0;
    int32_t lastJ = 0;
    for (int32_t j = 1; j <= n; ++j) {
      if (j == i) continue;
      const double q = SquaredDistance(x, y, i, j);
      // A pair that are each other's nearest neighbour counts once.
      if (distance[at(i)] < 0 || q < distance[at(i)]) {
        if (nearest[at(j)] != i) {
          distance[at(i)] = q;
          nearest[at(i)] = j;
        }
        lastQ = q;
        lastJ = j;
      }
    }
    if (distance[at(i)] > 0 && 1.01 * lastQ < distance[at(i)]) nearest[at(i)] = lastJ;
  }
  return nearest;
}

std::vector<int32_t> BucketMeshNeighbours(const double* x, const double* y, int32_t n) {
  if (n < 2 || !AllFinite(x, y, n)) return PairwiseMeshNeighbours(x, y, n);
  const BucketGrid grid(x, y, n);
  const auto at = [](int32_t i) { return static_cast<size_t>(i); };
  std::vector<int32_t> nearest(at(n) + 1, 0);
  // The stations that took station k, as a list through next.
  std::vector<int32_t> takenBy(at(n) + 1, 0), next(at(n) + 1, 0);
  const int64_t rings = std::max(grid.columns, grid.rows) + 1;
  for (int32_t i = 1; i <= n; ++i) {
    // The nearest of the stations that did not take i: the lowest index
    // among equal distances, as the loop in index order keeps the first.
    double best = -1;
    int32_t bestJ = -9999;
    const auto visit = [&](int32_t j) {
      if (j == i || (j < i && nearest[at(j)] == i)) return;
      const double q = SquaredDistance(x, y, i, j);
      if (bestJ < 0 || q < best || (q == best && j < bestJ)) {
        best = q;
        bestJ = j;
      }
    };
    const int64_t bx = grid.Column(i), by = grid.Row(i);
    for (int64_t ring = 0; ring < rings; ++ring) {
      grid.VisitRing(bx, by, ring, visit);
      // Every station not yet visited lies at least ring h away; one ring
      // of the bound is kept back against the rounding of the buckets.
      const double reach = static_cast<double>(ring - 1) * grid.h;
      if (bestJ > 0 && ring >= 1 && best < reach * reach) break;
    }
    int32_t chosen = bestJ;
    // The loop's last candidate nearer than the distance it had: one of the
    // stations that took i, later than the nearest of the others and nearer
    // than it; the latest of them.
    if (bestJ > 0 && best > 0) {
      int32_t lastJ = 0;
      double lastQ = 0;
      for (int32_t j = takenBy[at(i)]; j != 0; j = next[at(j)]) {
        const double q = SquaredDistance(x, y, i, j);
        if (j > bestJ && q < best && j > lastJ) {
          lastJ = j;
          lastQ = q;
        }
      }
      if (lastJ != 0 && 1.01 * lastQ < best) chosen = lastJ;
    }
    nearest[at(i)] = chosen;
    if (chosen > i) {
      next[at(i)] = takenBy[at(chosen)];
      takenBy[at(chosen)] = i;
    }
  }
  return nearest;
}

}  // namespace stationspacing
