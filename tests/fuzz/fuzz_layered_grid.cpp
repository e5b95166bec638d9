// The layered grid reader: the input is the grid file, read on the fixed
// domain of FuzzGridObject (whose corners a layered grid must match exactly).
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "FuzzGridObject.h"
#include "FuzzOutcome.h"
#include "FuzzWorkDir.h"
#include "NullStream.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzWorkDir::CreateWithFixtures(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzWorkDir::Scope inside;
  const char* path = "grid.stk";
  FuzzWorkDir::Write(path, data, size);
  NullStream out;
  FuzzGridObject probe(out);
  FloatMatrix3D grid = nullptr;
  int32_t top = -1;
  ErrorCodeOf([&] { top = probe.ReadStackGrid(path, grid); });
  if (grid != nullptr) {
    // A read that failed after the allocation has not told its top layer:
    // the header has it.
    if (top < 0) top = static_cast<int32_t>(std::floor(probe.LastGridHeader().stddev));
    // Every layer of every cell is there to be read.
    for (int32_t r = 1; r <= probe.Nrows(); ++r)
      for (int32_t c = 1; c <= probe.Ncols(); ++c)
        for (int32_t k = 0; k <= top; ++k) {
          volatile float v = grid[r][c][k];
          (void)v;
        }
    probe.FreeMatrix3D(grid, 1, probe.Nrows(), 1, probe.Ncols(), top);
  }
  FuzzWorkDir::Clean();
  return 0;
}
