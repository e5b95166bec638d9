#include "GridReadRun.h"

#include <vector>

#include "FuzzGridObject.h"
#include "FuzzOutcome.h"
#include "FuzzWorkDir.h"
#include "NullStream.h"
#include "settings/defaultini.h"

namespace {
void ReadAsModelGrid(const std::string& path) {
  NullStream out;
  FuzzGridObject probe(out);
  FloatMatrix read = nullptr;
  ErrorCodeOf([&] { probe.ReadGrid(path, read, 1, true, true); });
  FloatMatrix held = probe.NewMatrix(1, probe.nrows, 1, probe.ncols);
  ErrorCodeOf([&] { probe.ReadGrid(path, held, 0, false, false); });
  probe.FreeMatrix(read, 1, probe.nrows, 1, probe.ncols);
  probe.FreeMatrix(held, 1, probe.nrows, 1, probe.ncols);
}

void ReadAsZoneGrid(const std::string& path) {
  NullStream out;
  std::vector<gridinfo> store(kGridStoreEntries);
  store[1].fileName = path;
  int32_t error = 0;
  defaultini settings(error, out, "", 1, store.data());
  if (error == 0)
    ErrorCodeOf([&] {
      settings.ReadZoneGrid(&settings.ncols, &settings.nrows, &settings.xllcorner,
                            &settings.yllcorner, &settings.cellsize, &settings.nodata);
      settings.RankZones(store.data(), nullptr, &settings.ncols, &settings.nrows,
                         &settings.nodata);
    });
  ErrorCodeOf([&] { settings.ClearMemory(); });
}
}  // namespace

void RunGridRead(const std::string& path, const uint8_t* data, size_t size) {
  FuzzWorkDir::Write(path, data, size);
  ReadAsModelGrid(path);
  ReadAsZoneGrid(path);
  FuzzWorkDir::Clean();
}
