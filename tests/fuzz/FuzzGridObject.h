#pragma once
#include <iosfwd>
#include <vector>

#include "GridWriters.h"
#include "core/gridinfo.h"
#include "core/modelobject.h"

// A model object over a fixed domain of 3 x 4 cells of 100 m whose lower
// left corner (1000.25 / 2000) has a fractional part; two corner cells lie
// outside. The zone grid is store entry 1 (for the hole filling) and the
// row extents follow from it. The grid readers run on it.
class FuzzGridObject : public modelobject {
 public:
  explicit FuzzGridObject(std::ostream& out);
  ~FuzzGridObject() override;
  FuzzGridObject(const FuzzGridObject&) = delete;
  FuzzGridObject& operator=(const FuzzGridObject&) = delete;

  static TestGrid Zones();

 private:
  std::vector<gridinfo> store;
  std::vector<RowExtent> extents;  // [1..nrows]
};
