#pragma once
#include <cstdint>

#include "core/ErrorCode.h"

// The ErrorCode a call throws, 0 when it returns.
template <typename F>
int32_t CodeOf(F&& f) {
  try {
    f();
  } catch (const ErrorCode& e) {
    return e.value;
  }
  return 0;
}
