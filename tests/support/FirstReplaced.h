#pragma once
#include <gtest/gtest.h>

#include <regex>
#include <string>

// text with the first match of pattern replaced (an edited copy of a file);
// a pattern that matches nothing fails the test.
inline std::string FirstReplaced(const std::string& text, const std::string& pattern,
                                 const std::string& replacement) {
  const std::string t = std::regex_replace(text, std::regex(pattern), replacement,
                                           std::regex_constants::format_first_only);
  EXPECT_TRUE(t != text) << pattern;
  return t;
}
