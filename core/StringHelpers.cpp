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

namespace {
// Index of the quote that closes the one at open, or npos.
size_t ClosingQuote(std::string_view text, size_t open) {
  for (size_t q = open + 1; q < text.size(); ++q) {
    if (text[q] != '"') continue;
    const bool escaped = text[q - 1] == '\\' && !(q >= open + 3 && text[q - 2] == '\\');
    if (!escaped) return q;
  }
  return std::string_view::npos;
}
}  // namespace

int SplitString(std::string_view text, std::string_view delimiters,
                std::vector<std::string>& list, bool keepTrailingEmpty) {
  const auto isDelimiter = [&](char c) { return delimiters.find(c) != std::string_view::npos; };
  const bool quotesGroup = delimiters.find('"') == std::string_view::npos;
  size_t pos = text.find_first_not_of(delimiters);
  if (pos == std::string_view::npos && keepTrailingEmpty) pos = text.find_first_of(delimiters);
  while (pos != std::string_view::npos && pos < text.size()) {
    if (quotesGroup && text[pos] == '"') {
      const size_t close = ClosingQuote(text, pos);
      if (close == std::string_view::npos) {
        list.emplace_back(text.substr(pos));
        break;
      }
      list.emplace_back(text.substr(pos, close - pos + 1));
      pos = close + 2;
      continue;
    }
    size_t end = pos;
    while (end < text.size() && !isDelimiter(text[end])) ++end;
    list.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  if (keepTrailingEmpty && (text.empty() || isDelimiter(text.back()))) list.emplace_back();
  return static_cast<int>(list.size());
}
