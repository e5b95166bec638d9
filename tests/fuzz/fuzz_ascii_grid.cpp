// The ASCII grid reader: the input is the grid file.
#include <cstddef>
#include <cstdint>

#include "FuzzWorkDir.h"
#include "GridReadRun.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzWorkDir::CreateWithFixtures(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzWorkDir::Scope inside;
  RunGridRead("grid.asc", data, size);
  return 0;
}
