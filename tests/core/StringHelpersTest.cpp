/*
 * Checks SplitString by running one table of texts, delimiter sets and trailing flags through a
 * single loop that compares both the pieces and the returned count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/StringHelpers.h"

namespace {

TEST(SplitString, PiecesAtDelimitersQuotesAndTheTrailingFlag) {
  struct Case {
    std::string text, delimiters;
    bool keep;
    std::vector<std::string> pieces;
  };
  // Without the flag, empty pieces at the ends drop, so ",,," gives none, but one between two
  // others stays, as in "1,,2"; with it, ",," gives three. A quoted stretch hides the delimiters
  // in it and keeps its quotes.
  const Case cases[] = {
      {"1,,2", ",", false, {"1", "", "2"}},
      {"a,b,", ",", true, {"a", "b", ""}},
      {"a,b,", ",", false, {"a", "b"}},
      {"  1 100\t200 ", " \t", false, {"1", "100", "200"}},
      {"  a b", " ", false, {"a", "b"}},
      {"2\t3;4", "\t ;,", false, {"2", "3", "4"}},
      {",,,", ",", false, {}},
      {",,", ",", true, {"", "", ""}},
      {"", ",", true, {""}},
      {"", " ", false, {}},
      {"x \"a, b\" y", " ,", false, {"x", "\"a, b\"", "y"}},
      {"\"x y\" z", " ", false, {"\"x y\"", "z"}},
      {"\"a\\\"b\",c", ",", false, {"\"a\\\"b\"", "c"}},    // an escaped quote does not close
      {"\"a\\\" b\" c", " ", false, {"\"a\\\" b\"", "c"}},
      {"\"a\\\\\",c", ",", false, {"\"a\\\\\"", "c"}},      // a doubled backslash does
      {"a,\"open, never closed", ",", false, {"a", "\"open, never closed"}},
      {"\"ab c", " ", false, {"\"ab c"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> pieces{"kept"};  // pieces are appended to what the list holds
    const int n = SplitString(c.text, c.delimiters, pieces, c.keep);
    // With one entry there beforehand, the count expected is one above the number of new pieces: 4
    // for "1,,2".
    EXPECT_EQ(n, static_cast<int>(c.pieces.size()) + 1) << c.text;
    pieces.erase(pieces.begin());
    EXPECT_EQ(pieces, c.pieces) << c.text;
  }
}

}  // namespace
