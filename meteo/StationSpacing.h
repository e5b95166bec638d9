#pragma once
#include <cstdint>
#include <vector>

// The distance of every station to its nearest neighbour to the right
// (dx > 0, |dy| <= |dx|) and above (dy > |dx|), -9999 where it has none;
// the mean station spacing of a file is taken from them. Each distance is
// sqrt(dx^2 + dy^2) in double, so the search may visit the stations in any
// order and still give the bits of the pairwise loop.
namespace stationspacing {

struct Nearest {
  std::vector<double> right, up;  // [0..n], element 0 unused
};

// Over all pairs: n^2 distances.
Nearest PairwiseNearest(const double* x, const double* y, int32_t n);
// The same from a bucket grid of about one station per bucket, searched
// in rings around each station until no nearer station can be left; for
// stations spread over an area this takes a few buckets per station.
// Coordinates that are not finite take the pairwise loop.
Nearest BucketNearest(const double* x, const double* y, int32_t n);

}  // namespace stationspacing
