/*
 * Reports the first bad digit of an output code; the tens and thousands digits of a grid code go
 * unexamined.
 */
#include "OutputCodes.h"

std::string WritegridFault(int32_t code) {
  if (code < 0) return "a code is not negative";
  if (code >= 10000) return "it has digits above the thousands, which ask for nothing";
  if (code % 10 > 5)
    return "its units digit " + std::to_string(code % 10) + " is none of 0 to 5";
  if ((code % 1000) / 100 > 3)
    return "its hundreds digit " + std::to_string((code % 1000) / 100) + " is none of 0 to 3";
  return {};
}

std::string StatcodeFault(int32_t statcode) {
  // Integer division drops the lower digits: 6999 gives 6 and passes, 7000 gives 7.
  if (statcode <= 1000 || statcode / 1000 <= 6) return {};
  return "its type " + std::to_string(statcode / 1000) + " (the thousands) is none of 1 to 6";
}
