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

std::string ReplaceExtension(std::string_view path, std::string_view suffix) {
  const size_t separator = path.find_last_of("/\\");
  const size_t nameStart = separator == std::string_view::npos ? 0 : separator + 1;
  const size_t dot = path.rfind('.');
  const size_t end = (dot != std::string_view::npos && dot >= nameStart) ? dot : path.size();
  std::string result(path.substr(0, end));
  result += '.';
  result += suffix;
  return result;
}
