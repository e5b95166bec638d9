/*
 * Provides the start-up fixture grids and drives the settings object through its start-up. The
 * other grids take their geometry from the zones, so their values must follow the same 5 x 6
 * layout.
 */
#include "StartUpRun.h"

#include <memory>

#include "FuzzOutcome.h"
#include "NullStream.h"
#include "core/gridinfo.h"
#include "settings/defaultini.h"

namespace {
constexpr float X = -9999;
}  // namespace

TestGrid StartUpZones() {
  TestGrid zones;
  zones.rows = 5;
  zones.cols = 6;
  zones.xllcorner = 1000;
  zones.yllcorner = 2000;
  zones.values = {X, 1, 1, 2, 2, X,  //
                  1, 1, 1, 2, 2, 2,  //
                  1, 1, 1, 2, 2, 2,  //
                  1, 1, 1, 2, 2, 2,  //
                  X, 1, 1, 2, 2, X};
  return zones;
}

TestGrid StartUpGrid(std::vector<float> values) {
  TestGrid grid = StartUpZones();
  grid.values = std::move(values);
  return grid;
}

std::vector<float> StartUpPlane() {
  const TestGrid zones = StartUpZones();
  std::vector<float> plane;
  // Column 0 gets 1000 and column 5 gets 750; the corner cells outside the domain get a height
  // too.
  for (int32_t i = 0; i < zones.rows; ++i)
    for (int32_t j = 0; j < zones.cols; ++j)
      plane.push_back(1000.0f - 50.0f * static_cast<float>(j));
  return plane;
}

void RunStartUp(int32_t variant) {
  NullStream out;
  std::vector<gridinfo> store(kGridStoreEntries);
  int32_t error = 0;
  auto settings = std::make_unique<defaultini>(error, out, "run.cntrl", variant, store.data());
  if (error == 0)
    ErrorCodeOf([&] {
      // Repeats until InitStep sets done; an error thrown by a step also ends the loop, and
      // ClearMemory still follows.
      for (bool done = false; !done;) settings->InitStep(done);
    });
  ErrorCodeOf([&] { settings->ClearMemory(); });
}
