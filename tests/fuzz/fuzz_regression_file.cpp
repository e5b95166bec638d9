// The regression-file reader: the input is the regression file (text or
// binary by its first bytes), read from the start date 1.1.1995 24 h to its
// end. Every record is also evaluated and re-fitted as the precipitation
// correction does it, so values a file can hold (NaN, infinities, zone
// limits of 0 or below) must neither hang nor trap.
#include <cstddef>
#include <cstdint>

#include "FuzzOutcome.h"
#include "FuzzWorkDir.h"
#include "meteo/RegressionFile.h"
#include "meteo/RegressionKernels.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzWorkDir::CreateWithFixtures(argc, argv);
  return 0;
}

namespace {
// The record's value at a few altitudes and its re-fit to a factor that
// grows with the altitude.
float Evaluate(const RegressionRecord& r) {
  constexpr float kLimit = 999;
  interpolation::Regression p;
  p.a[1] = r.a1, p.b[1] = r.b1, p.h1 = r.h1;
  p.a[2] = r.a2, p.b[2] = r.b2, p.h2 = r.h2;
  p.a[3] = r.a3, p.b[3] = r.b3;
  p.c0 = r.c0, p.cx = r.cx, p.cy = r.cy;
  interpolation::SetValidity(p, kLimit);
  float sum = 0;
  if (p.valid)
    for (double z : {-100.0, 0.0, 400.0, 1500.0, 4000.0})
      sum += interpolation::RegressionAt(p, 3.5e6, 5.6e6, z);
  interpolation::RegressionZones zones;
  zones.h1 = r.h1, zones.h2 = r.h2;
  for (int k = 1; k <= 3; ++k) {
    zones.a[k] = p.a[k];
    zones.b[k] = p.b[k];
  }
  if (interpolation::HasRegression(zones, kLimit))
    interpolation::RefitZones(zones, 3000, [](double z) { return 1.1 + z * 1e-4; });
  return sum + zones.a[2] + zones.h2;
}
}  // namespace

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
        sink = f.Current().a1 + f.Current().cy + Evaluate(f.Current());
      }
    });
    (void)sink;
  }
  FuzzWorkDir::Clean();
  return 0;
}
