#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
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

// The number (from 1) of the line of text that holds position pos, as the
// readers of edited files name it in their messages.
inline std::string LineAt(const std::string& text, size_t pos) {
  const auto end = text.begin() + static_cast<std::ptrdiff_t>(std::min(pos, text.size()));
  return std::to_string(1 + std::count(text.begin(), end, '\n'));
}
