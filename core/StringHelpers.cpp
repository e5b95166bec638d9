#include "StringHelpers.h"

#include <algorithm>

std::string& CutSubstring(std::string& text, int start, int count) {
  if (start < 0 || count < 0) return text;
  const size_t from = std::min(static_cast<size_t>(start), text.size());
  const size_t length = std::min<size_t>(static_cast<size_t>(count) + 1, 1199);
  text = text.substr(from, length);
  return text;
}

int FindPosition(std::string_view text, std::string_view pattern) {
  const size_t pos = text.find(pattern);
  return pos == std::string_view::npos ? 0 : static_cast<int>(pos);
}
