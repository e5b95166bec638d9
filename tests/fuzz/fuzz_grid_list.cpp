// The grid-list reader: the input is the grid list, read from the start
// date 1.1.1995 24 h to its end with and without an additional column.
#include <cstddef>
#include <cstdint>

#include "FuzzOutcome.h"
#include "FuzzWorkDir.h"
#include "meteo/GridList.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzWorkDir::CreateWithFixtures(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzWorkDir::Scope inside;
  const char* path = "grids.txt";
  FuzzWorkDir::Write(path, data, size);
  NullStream out;
  for (int32_t columns : {0, 1}) {
    GridList list(out, path, "temperature", columns);
    int16_t ended = 0;
    if (ErrorCodeOf([&] { list.FindStart(StepDate{24, 1, 1, 1995}); }) != 0) continue;
    volatile size_t sink = 0;
    ErrorCodeOf([&] {
      while (ended == 0) {
        list.Next(HourIndex(2100, 12, 31, 24), ended);
        sink = list.GridName().size();
      }
    });
    (void)sink;
    list.Close();
  }
  FuzzWorkDir::Clean();
  return 0;
}
