// The regression-file reader: the input is the regression file (text or
// binary by its first bytes), read from the start date 1.1.1995 24 h to its
// end.
#include <cstddef>
#include <cstdint>

#include "FuzzOutcome.h"
#include "FuzzWorkDir.h"
#include "meteo/RegressionFile.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzWorkDir::CreateWithFixtures(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzWorkDir::Scope inside;
  const char* path = "region.reg";
  FuzzWorkDir::Write(path, data, size);
  NullStream out;
  RegressionFile f(out, path, "temperature");
  StepDate date;
  int16_t ended = 0;
  if (ErrorCodeOf([&] { f.Open(StepDate{24, 1, 1, 1995}, date); }) == 0) {
    volatile float sink = 0;
    ErrorCodeOf([&] {
      while (ended == 0) {
        f.Next(date, ended);
        sink = f.Current().a1 + f.Current().cy;
      }
    });
    (void)sink;
  }
  FuzzWorkDir::Clean();
  return 0;
}
