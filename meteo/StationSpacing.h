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

// The neighbour each station takes for the orientation of a station mesh,
// [1..n] (element 0 unused), -9999 for none. Station i takes the nearest
// station j (squared distance dx^2 + dy^2 in double, the lowest index among
// equals) that has not taken i itself before it (j < i); only when a
// station that did is more than 1 % nearer (squared) and comes later in
// the order than every nearer candidate does i take that one instead: the
// order of the mesh loop this reproduces, which takes candidates in index
// order against the nearest distance it has.
std::vector<int32_t> PairwiseMeshNeighbours(const double* x, const double* y, int32_t n);
// The same from a bucket grid as BucketNearest: the stations that took i
// are a handful, so a ring search for the nearest of the others and a look
// at those few give the pairwise loop's choice. Coordinates that are not
// finite take the pairwise loop.
std::vector<int32_t> BucketMeshNeighbours(const double* x, const double* y, int32_t n);

}  // namespace stationspacing
