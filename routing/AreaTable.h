#pragma once
#include <vector>

// Area shares and factors of the subbasins, by subbasin index 0..n, owned by
// the routing model. area[0] is the total area of the subbasin set in km2,
// area[i] the share of subbasin i; factor[i] is 1 unless subbasin i is the
// TG of a description, whose area weighting replaces both entries.
struct AreaTable {
  std::vector<float> area;
  std::vector<float> factor;
};
