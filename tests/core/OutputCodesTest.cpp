#include "core/OutputCodes.h"

#include <gtest/gtest.h>

namespace {

// The edges of the digits that ask for an output: every code of the tables
// passes, the next one does not.
TEST(OutputCodes, WritegridDigitsOutsideTheTableAreFaults) {
  struct Case {
    int32_t code;
    const char* fault;  // empty: taken
  };
  const Case cases[] = {
      {0, ""},
      {5, ""},
      {6, "its units digit 6 is none of 0 to 5"},
      {9, "its units digit 9 is none of 0 to 5"},
      {95, ""},
      {350, ""},
      {396, "its units digit 6 is none of 0 to 5"},
      {400, "its hundreds digit 4 is none of 0 to 3"},
      {935, "its hundreds digit 9 is none of 0 to 3"},
      {9395, ""},
      {10000, "it has digits above the thousands, which ask for nothing"},
      {-1, "a code is not negative"},
  };
  for (const Case& c : cases) EXPECT_EQ(WritegridFault(c.code), c.fault) << c.code;
}

TEST(OutputCodes, StatcodeTypesAboveSixAreFaults) {
  struct Case {
    int32_t code;
    const char* fault;
  };
  const Case cases[] = {
      {-5, ""},  // off
      {1000, ""},
      {1001, ""},
      {6999, ""},
      {7000, "its type 7 (the thousands) is none of 1 to 6"},
      {12001, "its type 12 (the thousands) is none of 1 to 6"},
  };
  for (const Case& c : cases) EXPECT_EQ(StatcodeFault(c.code), c.fault) << c.code;
}

}  // namespace
