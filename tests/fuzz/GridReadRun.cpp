/*
 * Runs one input through two readers in turn, a probe that takes it as a model grid and a settings
 * object that takes its geometry from it. Each read is wrapped in ErrorCodeOf, so an error in the
 * first does not keep the second from running on the same file.
 */
#include "GridReadRun.h"

#include <vector>

#include "FuzzGridObject.h"
#include "FuzzOutcome.h"
#include "FuzzWorkDir.h"
#include "NullStream.h"
#include "settings/defaultini.h"

namespace {
// The settings object's zone-grid steps on its own geometry, as its
// start-up runs them.
class ZoneGridReader : public defaultini {
 public:
  using defaultini::defaultini;
  void ReadAndRank(gridinfo* store) {
    // Must come first: RankZones works with the ncols, nrows and nodata handed to this call.
    ReadZoneGrid(&ncols, &nrows, &xllcorner, &yllcorner, &cellsize, &nodata);
    RankZones(store, nullptr, &ncols, &nrows, &nodata);
  }
};

void ReadAsModelGrid(const std::string& path) {
  NullStream out;
  FuzzGridObject probe(out);
  FloatMatrix read = nullptr;
  ErrorCodeOf([&] { probe.ReadGrid(path, read, 1, true, true); });
  FloatMatrix held = probe.NewMatrix(1, probe.Nrows(), 1, probe.Ncols());
  ErrorCodeOf([&] { probe.ReadGrid(path, held, 0, false, false); });
  probe.FreeMatrix(read, 1, probe.Nrows(), 1, probe.Ncols());
  probe.FreeMatrix(held, 1, probe.Nrows(), 1, probe.Ncols());
}

void ReadAsZoneGrid(const std::string& path) {
  NullStream out;
  // Declared before settings, so the entries are destroyed after the object that was given a
  // pointer to them.
  std::vector<gridinfo> store(kGridStoreEntries);
  store[1].fileName = path;
  int32_t error = 0;
  ZoneGridReader settings(error, out, "", 1, store.data());
  if (error == 0) ErrorCodeOf([&] { settings.ReadAndRank(store.data()); });
  ErrorCodeOf([&] { settings.ClearMemory(); });
}
}  // namespace

void RunGridRead(const std::string& path, const uint8_t* data, size_t size) {
  FuzzWorkDir::Write(path, data, size);
  ReadAsModelGrid(path);
  ReadAsZoneGrid(path);
  FuzzWorkDir::Clean();
}
