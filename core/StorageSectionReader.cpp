#include "StorageSectionReader.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool StorageSectionReader::Open(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  OpenText(std::move(content));
  return true;
}

void StorageSectionReader::OpenText(std::string content) {
  text = std::move(content);
  pos = 0;
}

bool StorageSectionReader::FindLine(std::string_view key, bool needsLineEnd) {
  while (pos < text.size()) {
    const size_t end = text.find('\n', pos);
    const size_t stop = end == std::string::npos ? text.size() : end;
    if (end == std::string::npos && needsLineEnd) return false;
    const bool found = std::string_view(text).substr(pos, stop - pos).find(key) != std::string_view::npos;
    pos = end == std::string::npos ? text.size() : end + 1;
    if (found) return true;
  }
  return false;
}

void StorageSectionReader::SkipSpace() {
  while (pos < text.size() && Blank(text[pos])) ++pos;
}

size_t StorageSectionReader::NumberEnd(bool whole) const {
  size_t p = pos;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
  const size_t digitsFrom = p;
  while (p < text.size() && Digit(text[p])) ++p;
  size_t digits = p - digitsFrom;
  if (!whole) {
    if (p < text.size() && text[p] == '.') {
      ++p;
      const size_t from = p;
      while (p < text.size() && Digit(text[p])) ++p;
      digits += p - from;
    }
    if (digits > 0 && p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
      size_t q = p + 1;
      if (q < text.size() && (text[q] == '+' || text[q] == '-')) ++q;
      const size_t from = q;
      while (q < text.size() && Digit(text[q])) ++q;
      if (q > from) p = q;
    }
  }
  if (digits == 0) return pos;
  // A number ends at a blank or at the end of the file.
  if (p < text.size() && !Blank(text[p])) return pos;
  return p;
}

template <typename T, typename Parse>
bool StorageSectionReader::Number(T& value, bool whole, Parse parse) {
  const size_t start = pos;
  SkipSpace();
  const size_t end = NumberEnd(whole);
  T v{};
  if (end == pos || !parse(std::string(text, pos, end - pos), v)) {
    pos = start;
    return false;
  }
  value = v;
  pos = end;
  return true;
}

bool StorageSectionReader::Int(int32_t& value) {
  return Number(value, true, [](const std::string& digits, int32_t& v) {
    if (digits.size() > 12) return false;
    const long long x = std::strtoll(digits.c_str(), nullptr, 10);
    if (x < std::numeric_limits<int32_t>::min() || x > std::numeric_limits<int32_t>::max())
      return false;
    v = static_cast<int32_t>(x);
    return true;
  });
}

bool StorageSectionReader::Double(double& value) {
  return Number(value, false, [](const std::string& number, double& v) {
    v = std::strtod(number.c_str(), nullptr);
    return std::isfinite(v);
  });
}

bool StorageSectionReader::Float(float& value) {
  return Number(value, false, [](const std::string& number, float& v) {
    v = std::strtof(number.c_str(), nullptr);
    return std::isfinite(v);
  });
}

bool StorageSectionReader::NumberOnLine() const {
  const std::string_view rest = RestOfLine();
  return !rest.empty() && (Digit(rest[0]) || rest[0] == '-' || rest[0] == '+' || rest[0] == '.');
}

std::string_view StorageSectionReader::RestOfLine() const {
  size_t p = pos;
  while (p < text.size() && Blank(text[p]) && text[p] != '\n') ++p;
  const size_t end = text.find('\n', p);
  return std::string_view(text).substr(p, (end == std::string::npos ? text.size() : end) - p);
}

void StorageSectionReader::SkipLine() {
  const size_t end = text.find('\n', pos);
  pos = end == std::string::npos ? text.size() : end + 1;
}
