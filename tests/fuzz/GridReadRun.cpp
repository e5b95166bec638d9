#include "GridReadRun.h"

#include "FuzzGridObject.h"
#include "FuzzOutcome.h"
#include "FuzzWorkDir.h"
#include "NullStream.h"

void RunGridRead(const std::string& path, const uint8_t* data, size_t size) {
  FuzzWorkDir::Write(path, data, size);
  NullStream out;
  FuzzGridObject probe(out);
  FloatMatrix read = nullptr;
  ErrorCodeOf([&] { probe.ReadGrid(path, read, 1, true, true); });
  FloatMatrix held = probe.NewMatrix(1, probe.nrows, 1, probe.ncols);
  ErrorCodeOf([&] { probe.ReadGrid(path, held, 0, false, false); });
  probe.FreeMatrix(read, 1, probe.nrows, 1, probe.ncols);
  probe.FreeMatrix(held, 1, probe.nrows, 1, probe.ncols);
  FuzzWorkDir::Clean();
}
