#pragma once
#include <cstdint>

// What went wrong in a seasonal land-use look-up. The look-up kernels fill
// it instead of printing or throwing, so a caller inside a parallel row loop
// can carry the code out of the loop; the record's look-ups print the
// message and throw the code.
struct LookupFault {
  // Which fix point a shifted working day belongs to (selects the message).
  enum class FixPoint : int32_t { altitude, atTStart, afterTStart };

  int32_t code = 0;  // 0: no fault
  FixPoint kind = FixPoint::altitude;
  int32_t fixPoint = 0;    // index of the working day out of range (code 152)
  int32_t workingDay = 0;  // its value

  explicit operator bool() const { return code != 0; }
};
