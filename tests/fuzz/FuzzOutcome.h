#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include "NullStream.h"
#include "core/ErrorCode.h"

// Runs f on one fuzz input. A thrown ErrorCode is the expected end of bad
// input and gives its value (0 when f returns). Anything else that escapes
// is a finding: it is named on stderr and the process aborts, so libFuzzer
// keeps the input. With TALVORUN_FUZZ_MESSAGES set the code is shown.
template <typename F>
int32_t ErrorCodeOf(F&& f) {
  try {
    f();
  } catch (const ErrorCode& e) {
    if (NullStream::Shown()) std::fprintf(stderr, "\nErrorCode %d\n", static_cast<int>(e.value));
    return e.value;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "\nfinding: exception %s escaped: %s\n", typeid(e).name(), e.what());
    std::abort();
  } catch (...) {
    std::fprintf(stderr, "\nfinding: an exception that is neither an ErrorCode nor a "
                         "std::exception escaped\n");
    std::abort();
  }
  return 0;
}
