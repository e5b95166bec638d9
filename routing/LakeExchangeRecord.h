#pragma once

// One subbasin's entry in the lake exchange with another sub-model, which
// owns the table (one entry per subbasin index). The routing reads and
// changes flow only, in place, and reads area and divisor.
struct LakeExchangeRecord {
  double value1 = 0;   // the other model's
  double flow = 0;     // [mm per step]; divided by divisor at the start of a step
  double value3 = 0;   // the other model's
  double area = 0;     // [km2]
  double divisor = 0;  // flow is taken as 0 unless divisor > 0
};
