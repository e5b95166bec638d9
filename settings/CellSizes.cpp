/*
 * Fills in whichever of a cell's extents and relative area were not given, from area = x * y /
 * cs^2.
 */
#include "CellSizes.h"

namespace cellsizes {

bool MakeConsistent(const GivenGrids& given, float cs, float& x, float& y, float& area) {
  const float nominal = cs * cs;
  if (given.x && given.y) {
    const float product = x * y / nominal;
    if (!given.area) {
      area = product;
      return false;
    }
    return area - product > 0.00001f;
  }
  if (given.x || given.y) {
    if (!given.area) {
      // Nothing tells the missing extent: the cell keeps the nominal one.
      (given.x ? y : x) = cs;
      area = x * y / nominal;
    } else if (given.x) {
      // With cs 100, area 0.5 and x 50, y becomes 100 * 50 / 50 = 100.
      y = cs * (cs * area) / x;
    } else {
      x = cs * (cs * area) / y;
    }
    return false;
  }
  if (!given.area) area = 1.0f;
  // Without extents the cell is taken as square: cs 100 and area 0.25 give 50 by 50.
  x = std::sqrt(nominal * area);
  y = x;
  return false;
}

}  // namespace cellsizes
