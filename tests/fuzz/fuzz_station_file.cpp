// The station-file reader: the input is the station file, read from the
// start date 1.1.1995 24 h to its end with and without an additional
// column and with a limit that makes most values missing.
#include <cstddef>
#include <cstdint>

#include "FuzzOutcome.h"
#include "FuzzWorkDir.h"
#include "meteo/StationFile.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzWorkDir::CreateWithFixtures(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzWorkDir::Scope inside;
  const char* path = "stations.dat";
  FuzzWorkDir::Write(path, data, size);
  NullStream out;
  for (int32_t columns : {0, 1}) {
    for (float limit : {999.0f, 0.5f}) {
      StationFile f(out, path, "temperature", columns, limit);
      f.table.date = StepDate{-1000, -1000, -1000, -1000};
      int16_t ended = 0;
      if (ErrorCodeOf([&] {
            f.ReadHeader();
            f.FindStart(StepDate{24, 1, 1, 1995});
          }) != 0)
        continue;
      volatile double sink = 0;
      ErrorCodeOf([&] {
        while (ended == 0) {
          f.Next(HourIndex(2100, 12, 31, 24), ended);
          for (double v : f.table.values) sink = v;
        }
      });
      (void)sink;
    }
  }
  FuzzWorkDir::Clean();
  return 0;
}
