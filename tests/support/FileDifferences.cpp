/*
 * Reduces the difference of two results to one number, absolute for binary grids and relative for
 * texts, with HUGE_VAL for results that cannot be compared.
 */
#include "FileDifferences.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "GridFiles.h"

double LargestGridDifference(const std::string& a, const std::string& b) {
  const BinaryGridFile x = ReadBinaryGrid(a), y = ReadBinaryGrid(b);
  if (x.grid.values.size() != y.grid.values.size()) return HUGE_VAL;
  double largest = 0;
  // Only the first grid's nodata masks cells: one that is nodata in the second grid alone counts
  // with its nodata value as a number.
  for (size_t k = 0; k < x.grid.values.size(); ++k)
    if (x.grid.values[k] != x.header.nodata)
      largest =
          std::max(largest, std::fabs(static_cast<double>(x.grid.values[k]) - y.grid.values[k]));
  return largest;
}

double LargestDifference(const std::string& a, const std::string& b) {
  std::istringstream x(a), y(b);
  double largest = 0;
  for (std::string s, t; x >> s;) {
    if (!(y >> t)) return HUGE_VAL;
    if (s == t) continue;
    char* end1 = nullptr;
    char* end2 = nullptr;
    const double u = std::strtod(s.c_str(), &end1), v = std::strtod(t.c_str(), &end2);
    if (*end1 != '\0' || *end2 != '\0') return HUGE_VAL;
    // The second text sets the scale: 200 against 202 gives 2/202, about 0.0099, while 0.5 against
    // 0.4 gives the plain 0.1.
    largest = std::max(largest, std::fabs(u - v) / std::max(1.0, std::fabs(v)));
  }
  std::string rest;
  return y >> rest ? HUGE_VAL : largest;
}
