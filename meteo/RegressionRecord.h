#pragma once
#include "core/StepDate.h"

// One region's altitude regression for one step: a + b * altitude in three
// altitude zones (a1, b1 below h1; a2, b2 up to h2; a3, b3 above) and the
// trend plane c0 + cx * x + cy * y.
struct RegressionRecord {
  StepDate date;
  float a1 = 0, b1 = 0, h1 = 0;
  float a2 = 0, b2 = 0, h2 = 0;
  float a3 = 0, b3 = 0;
  float c0 = 0, cx = 0, cy = 0;
};
