#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/StringHelpers.h"

namespace {

TEST(SplitString, PiecesQuotesAndTheTrailingPiece) {
  struct Case {
    std::string text, delimiters;
    bool keep;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"1,,2", ",", false, {"1", "", "2"}},
      {"a,b,", ",", true, {"a", "b", ""}},
      {"a,b,", ",", false, {"a", "b"}},
      {"  1 100\t200 ", " \t", false, {"1", "100", "200"}},
      {",,,", ",", false, {}},
      {",,", ",", true, {"", "", ""}},
      {"", ",", true, {""}},
      {"x \"a, b\" y", " ,", false, {"x", "\"a, b\"", "y"}},
      {"\"a\\\"b\",c", ",", false, {"\"a\\\"b\"", "c"}},      // an escaped quote does not close
      {"\"a\\\\\",c", ",", false, {"\"a\\\\\"", "c"}},        // a doubled backslash does
      {"a,\"open, never closed", ",", false, {"a", "\"open, never closed"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> pieces{"before"};
    const int n = SplitString(c.text, c.delimiters, pieces, c.keep);
    pieces.erase(pieces.begin());
    EXPECT_EQ(pieces, c.pieces) << c.text;
    EXPECT_EQ(n, static_cast<int>(c.pieces.size()) + 1) << c.text;
  }
}

TEST(SplitString, PiecesAtDelimitersQuotesAndTheTrailingFlag) {
  struct Case {
    std::string text, delimiters;
    bool keep;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"1,,2", ",", false, {"1", "", "2"}},
      {"a,b,", ",", true, {"a", "b", ""}},
      {"a,b,", ",", false, {"a", "b"}},
      {"  a b", " ", false, {"a", "b"}},
      {"\"x y\" z", " ", false, {"\"x y\"", "z"}},
      {"\"a\\\" b\" c", " ", false, {"\"a\\\" b\"", "c"}},
      {"\"a\\\\\" b", " ", false, {"\"a\\\\\"", "b"}},
      {"\"ab c", " ", false, {"\"ab c"}},
      {"", " ", true, {""}},
      {"", " ", false, {}},
      {"2\t3;4", "\t ;,", false, {"2", "3", "4"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> list{"kept"};
    EXPECT_EQ(SplitString(c.text, c.delimiters, list, c.keep), static_cast<int>(c.pieces.size()) + 1)
        << c.text;
    list.erase(list.begin());
    EXPECT_EQ(list, c.pieces) << c.text;
  }
}

}  // namespace
