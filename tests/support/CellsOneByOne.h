#pragma once
#include "core/Lanes.h"

// While it lives, row loops take their cells one by one instead of side by
// side.
class CellsOneByOne {
 public:
  CellsOneByOne() { lanes::SetSideBySide(false); }
  ~CellsOneByOne() { lanes::SetSideBySide(true); }
  CellsOneByOne(const CellsOneByOne&) = delete;
  CellsOneByOne& operator=(const CellsOneByOne&) = delete;
};
