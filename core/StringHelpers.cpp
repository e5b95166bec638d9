/*
 * Cuts, searches, splits and compares short texts, and words system errors. The functions keep no
 * state between calls; SplitString alone leans on a helper, ClosingQuote, to find where a quoted
 * piece ends.
 */
#include "StringHelpers.h"

#include <algorithm>
#include <vector>
#include <system_error>

std::string& CutSubstring(std::string& text, int start, int count) {
  if (start < 0 || count < 0) return text;
  // A start beyond the end is pulled back to it, which gives an empty text where substr would
  // throw.
  const size_t from = std::min(static_cast<size_t>(start), text.size());
  // Widened before the addition, so the largest int does not overflow; a count of 0 keeps one
  // character, and no more than 1199 are ever kept.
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
  // In "run.d/ctl" the last dot is at 3 but the name starts at 6, so nothing is cut and the suffix
  // is added to the whole path.
  const size_t end = (dot != std::string_view::npos && dot >= nameStart) ? dot : path.size();
  std::string result(path.substr(0, end));
  result += '.';
  result += suffix;
  return result;
}

namespace {
// Offset of the quote that closes the one at open, npos when none does. A
// quote closes unless an odd number of backslashes stands right before it.
size_t ClosingQuote(std::string_view text, size_t open) {
  for (size_t k = open + 1; k < text.size(); ++k) {
    if (text[k] != '"') continue;
    size_t backslashes = 0;
    for (size_t b = k; b > open + 1 && text[b - 1] == '\\'; --b) ++backslashes;
    if (backslashes % 2 == 0) return k;
  }
  return std::string_view::npos;
}
}  // namespace

int SplitString(std::string_view text, std::string_view delimiters,
                std::vector<std::string>& pieces, bool keepTrailingEmpty) {
  const auto isDelimiter = [&](char c) { return delimiters.find(c) != std::string_view::npos; };
  const bool quotesGroup = delimiters.find('"') == std::string_view::npos;
  // Delimiters at the front are skipped, later adjacent ones are not: ",a,,b" split at "," gives
  // "a", "" and "b".
  size_t pos = text.find_first_not_of(delimiters);
  // A text of delimiters alone starts at its first one when empty pieces are kept: ",," gives two
  // from the loop and one from the line after it.
  if (pos == std::string_view::npos) pos = keepTrailingEmpty ? text.find_first_of(delimiters) : pos;
  while (pos < text.size()) {
    size_t end;
    if (quotesGroup && text[pos] == '"') {
      const size_t close = ClosingQuote(text, pos);
      // Without a closing quote the rest of the text, delimiters included, becomes one last piece.
      if (close == std::string_view::npos) {
        pieces.emplace_back(text.substr(pos));
        break;
      }
      end = close + 1;
    } else {
      end = pos;
      while (end < text.size() && !isDelimiter(text[end])) ++end;
    }
    pieces.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  if (keepTrailingEmpty && (text.empty() || isDelimiter(text.back()))) pieces.emplace_back();
  return static_cast<int>(pieces.size());
}

std::string SystemReason(int error) {
  if (error == 0) return {};
  return ": " + std::generic_category().message(error);
}

int EditDistance(std::string_view a, std::string_view b) {
  // One row of the distance table is enough: after pass i, row[j] is the distance from the first i
  // letters of a to the first j of b. For "ab" and "b" the row goes from 0 1 to 1 1 to 2 1, and
  // the answer is 1.
  std::vector<int> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    // Keeps the value of the previous pass at j - 1, which row no longer holds once it has been
    // overwritten.
    int diagonal = row[0];
    row[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      const int above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}
