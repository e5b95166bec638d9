/*
 * Takes lines and blocks from an open table file and picks codes, counts and keyed values out of
 * the text collected. The blank-line skipping and both block collectors go through the one line
 * reader, so each moves the same file position forward and nothing here rewinds it. No state is
 * kept between calls, and failures come back as return values for the caller to report.
 */
#include "TableText.h"

#include <cctype>
#include <climits>
#include <cstdlib>

bool ReadWholeLine(std::FILE* file, std::string& line) {
  line.clear();
  int c;
  while ((c = std::getc(file)) != EOF) {
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  // The line end is kept, so an empty line still gives true; a last line without a line end counts
  // as read too.
  return !line.empty();
}

bool CollectBlock(std::FILE* file, std::string& text) {
  std::string line;
  while (text.find('}') == std::string::npos) {
    if (!ReadWholeLine(file, line)) return false;
    text += line;
  }
  return true;
}

bool IsBlankLine(std::string_view line) {
  for (char c : line)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

bool ReadEntryLine(std::FILE* file, std::string& line) {
  while (ReadWholeLine(file, line))
    if (!IsBlankLine(line)) return true;
  return false;
}

namespace {
size_t FirstNonBlank(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  return i;
}
}  // namespace

bool OpensSection(std::string_view line) {
  const size_t i = FirstNonBlank(line);
  size_t end = i;
  while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
  // The length test keeps a lone "[" or "]" from passing.
  return end - i >= 2 && line[i] == '[' && line[end - 1] == ']';
}

bool StartsWithCode(std::string_view line) {
  size_t i = FirstNonBlank(line);
  if (i < line.size() && (line[i] == '-' || line[i] == '+')) ++i;
  return i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]));
}

BlockEnd CollectEntryBlock(std::FILE* file, std::string& text,
                           bool (*opensEntry)(std::string_view line)) {
  std::string line;
  while (text.find('}') == std::string::npos) {
    if (!ReadWholeLine(file, line)) return BlockEnd::endOfFile;
    // The line that stops the collection has already been taken from the file, so the next read
    // starts after it.
    if (OpensSection(line) || opensEntry(line)) return BlockEnd::nextEntry;
    text += line;
  }
  return BlockEnd::closed;
}

int32_t LeadingCode(std::string_view text, int32_t fallback) {
  // strtol needs a terminated string and skips line ends as white space; cutting at the first one
  // keeps it from taking a number of a later line.
  const std::string head(text.substr(0, text.find('\n')));
  char* end = nullptr;
  const long code = std::strtol(head.c_str(), &end, 10);
  if (end == head.c_str() || code < INT32_MIN || code > INT32_MAX) return fallback;
  return static_cast<int32_t>(code);
}

bool ReadTableCount(std::FILE* file, int32_t& count, std::string& text) {
  count = 0;
  // Read wide so that an overlong number is refused rather than wrapped.
  long long value = 0;
  const int n = std::fscanf(file, "%lld", &value);
  std::string rest;
  ReadWholeLine(file, rest);
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.pop_back();
  if (n != 1) {
    text = rest;
    return false;
  }
  text = std::to_string(value);
  // 10000 is accepted and 10001 refused; count then stays 0 while text holds the number.
  if (value < 0 || value > kMaxTableEntries) return false;
  count = static_cast<int32_t>(value);
  return true;
}

ValueStatus FindKeyValue(std::string_view text, std::string_view key, std::string_view& value) {
  value = {};
  const size_t at = text.find(key);
  if (at == std::string_view::npos) return ValueStatus::absent;
  const size_t equals = text.find('=', at + key.size());
  if (equals == std::string_view::npos) return ValueStatus::unreadable;
  const size_t end = text.find(';', equals + 1);
  // In "a = 3; b = 4;" the key "a" gives " 3": '=' is at 2 and ';' at 5, so two characters, the
  // blank included.
  value = text.substr(equals + 1, end == std::string_view::npos ? std::string_view::npos
                                                                 : end - equals - 1);
  return ValueStatus::read;
}
