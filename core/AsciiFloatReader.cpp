#include "AsciiFloatReader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>

namespace {

// What the C library's scanner skips before a number (isspace in the C
// locale, which the program keeps).
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr size_t kChunk = 1 << 16;

}  // namespace

bool PlainDecimalFloat(const char* begin, const char* end, float& value) {
  const char* p = begin;
  if (p < end && *p == '-') ++p;
  size_t digits = 0;
  for (; p < end && IsDigit(*p); ++p) ++digits;
  if (p < end && *p == '.')
    for (++p; p < end && IsDigit(*p); ++p) ++digits;
  if (digits == 0) return false;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const char* exponent = p;
    while (p < end && IsDigit(*p)) ++p;
    if (p == exponent) return false;
  }
  if (p != end) return false;
  float v = 0;
  const std::from_chars_result read = std::from_chars(begin, end, v);
  if (read.ec != std::errc() || read.ptr != end) return false;
  // Beyond the normal range the C library's reading decides.
  if (v != 0 && !std::isnormal(v)) return false;
  value = v;
  return true;
}

AsciiFloatReader::AsciiFloatReader(std::FILE* f) : file(f), buffer(kChunk) {}

bool AsciiFloatReader::ReadMore() {
  const size_t kept = filled - position;
  if (position > 0 && kept > 0) std::memmove(buffer.data(), buffer.data() + position, kept);
  position = 0;
  filled = kept;
  if (atEnd) return false;
  // A word longer than the buffer makes room for itself.
  if (buffer.size() - filled < kChunk / 2) buffer.resize(buffer.size() * 2);
  const size_t n = std::fread(buffer.data() + filled, 1, buffer.size() - filled, file);
  filled += n;
  if (n == 0) atEnd = true;
  return n > 0;
}

bool AsciiFloatReader::Next(float& value) {
  for (;;) {
    while (position < filled && IsSpace(buffer[position])) ++position;
    if (position < filled) break;
    if (!ReadMore()) return false;
  }
  // The word up to the next white space or the end of the file: no number
  // reaches further.
  size_t length = 0;
  for (;;) {
    while (position + length < filled && !IsSpace(buffer[position + length])) ++length;
    if (position + length < filled || !ReadMore()) break;
  }
  const char* word = buffer.data() + position;
  if (PlainDecimalFloat(word, word + length, value)) {
    position += length;
    return true;
  }
  // Any other word as the C library's scanner takes it: a copy that ends
  // where the word ends shows it all it can take.
  const std::string text(word, length);
  float v = 0;
  int taken = 0;
  if (std::sscanf(text.c_str(), "%f%n", &v, &taken) != 1) return false;
  value = v;
  position += static_cast<size_t>(taken);
  return true;
}
