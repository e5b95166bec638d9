#pragma once
#include <sstream>
#include <string>
#include <vector>

#include "core/gridinfo.h"
#include "core/modelobject.h"

// A grid store of a run in its empty state.
inline std::vector<gridinfo> MakeEmptyGridStore() {
  std::vector<gridinfo> store(kGridStoreEntries);
  return store;
}

// A plain model object with its geometry and store set by the test, its
// messages captured.
class ProbeObject : public modelobject {
 public:
  explicit ProbeObject(std::string controlPath = "", std::string name = "probe")
      : modelobject(messages, controlPath) {
    objectName = std::move(name);
  }
  void Attach(gridinfo* store, int32_t rows, int32_t cols, float nodataValue = -9999.0f,
              float cell = 100.0f) {
    gridStore = store;
    nrows = rows;
    ncols = cols;
    nodata = nodataValue;
    cellsize = cell;
  }
  void SetCorner(float x, float y) {
    xllcorner = x;
    yllcorner = y;
  }
  void SetCellsize(float cell) { cellsize = cell; }
  void SetControlFile(std::FILE* f) { controlFile = f; }
  // Row extents [1..nrows] (index 0 unused), kept by the probe.
  void SetRowExtents(std::vector<RowExtent> rowExtentsOfRows) {
    extents = std::move(rowExtentsOfRows);
    rowExtents = extents.data();
  }
  void SetCellWeights(FloatMatrix weights) { cellWeights = weights; }
  void SetDate(int64_t year, int64_t month, int64_t day, int64_t hour) {
    currentDate = StepDate{hour, day, month, year};
  }
  void SetMinToIntEnd(float minutes) {
    minToIntEnd = minutes;
    hourShift = minutes / 60;
  }
  int64_t EndIndex() const { return endHourIndex; }
  std::string& Line1() { return line1; }
  std::string Messages() const { return messages.str(); }
  void ClearMessages() { messages.str(""); }

  std::ostringstream messages;

 private:
  std::vector<RowExtent> extents;
};
