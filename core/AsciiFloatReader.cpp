#include "AsciiFloatReader.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <system_error>

#include "GridMemory.h"
#include "ParallelRows.h"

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
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  // The digits as a whole number as far as the short form below needs them.
  size_t digits = 0, fraction = 0;
  uint32_t whole = 0;
  for (; p < end && IsDigit(*p); ++p, ++digits)
    if (digits < 8) whole = whole * 10 + static_cast<uint32_t>(*p - '0');
  if (p < end && *p == '.')
    for (++p; p < end && IsDigit(*p); ++p, ++digits, ++fraction)
      if (digits < 8) whole = whole * 10 + static_cast<uint32_t>(*p - '0');
  if (digits == 0) return false;
  bool exponent = false;
  if (p < end && (*p == 'e' || *p == 'E')) {
    exponent = true;
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const char* digitsOfExponent = p;
    while (p < end && IsDigit(*p)) ++p;
    if (p == digitsOfExponent) return false;
  }
  if (p != end) return false;
  // Up to seven digits and ten decimals: the digits and the power of ten
  // are both exact floats, so their quotient is the correctly rounded
  // value, which from_chars would give too (the grids' cells mostly are
  // such).
  if (!exponent && digits <= 7 && fraction <= 10) {
    static constexpr float kPowers[11] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                          1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    const float v = static_cast<float>(whole) / kPowers[fraction];
    value = negative ? -v : v;
    return true;
  }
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
    if (length > kMaxNumberText) {
      tooLong = true;
      return false;
    }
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

namespace {
// The text of a grid is cut into this many pieces at most, none shorter
// than kPieceBytes: a piece is read by one thread.
constexpr size_t kMaxPieces = 64;
constexpr size_t kPieceBytes = 16384;
constexpr size_t kMostBytesPerNumber = 64;

// Calls word(begin, end) for each word of text[from, to) in order, until
// it returns false; false then.
template <typename Word>
bool ForWords(const char* text, size_t from, size_t to, Word&& word) {
  size_t p = from;
  for (;;) {
    while (p < to && IsSpace(text[p])) ++p;
    if (p == to) return true;
    const size_t begin = p;
    while (p < to && !IsSpace(text[p])) ++p;
    if (!word(text + begin, text + p)) return false;
  }
}
}  // namespace

bool ReadPlainAsciiGrid(std::FILE* file, int32_t rows, int32_t cols, float* const* grid) {
  if (rows <= 0 || cols <= 0) return false;
  const long start = std::ftell(file);
  if (start < 0) return false;
  const auto back = [&] {
    std::fseek(file, start, SEEK_SET);
    return false;
  };
  if (std::fseek(file, 0, SEEK_END) != 0) return back();
  const long end = std::ftell(file);
  if (end < start || std::fseek(file, start, SEEK_SET) != 0) return back();
  const auto length = static_cast<size_t>(end - start);
  // A text far longer than its numbers need is read as it comes, not held.
  const int64_t cells = int64_t{rows} * cols;
  if (length > static_cast<size_t>(cells) * kMostBytesPerNumber + kPieceBytes) return back();
  // Every byte is read into it before it is looked at.
  const gridmemory::ScratchBlock text(length);
  if (text.data() == nullptr) return back();
  if (length > 0 && std::fread(text.data(), 1, length, file) != length) return back();

  // Each piece ends at white space, so that no word is cut.
  const size_t pieces = std::clamp<size_t>(length / kPieceBytes, 1, kMaxPieces);
  std::vector<size_t> bounds(pieces + 1, length);
  bounds[0] = 0;
  for (size_t k = 1; k < pieces; ++k) {
    size_t b = std::max(bounds[k - 1], length / pieces * k);
    while (b < length && !IsSpace(text.data()[b])) ++b;
    bounds[k] = b;
  }
  std::vector<int64_t> firstWord(pieces + 1, 0);
  ParallelRows(static_cast<int32_t>(pieces), [&](int32_t piece) {
    const auto k = static_cast<size_t>(piece) - 1;
    int64_t n = 0;
    ForWords(text.data(), bounds[k], bounds[k + 1], [&](const char*, const char*) {
      ++n;
      return true;
    });
    firstWord[k + 1] = n;
  });
  for (size_t k = 1; k <= pieces; ++k) firstWord[k] += firstWord[k - 1];
  if (firstWord[pieces] < cells) return back();

  std::atomic<bool> plain{true};
  ParallelRows(static_cast<int32_t>(pieces), [&](int32_t piece) {
    const auto k = static_cast<size_t>(piece) - 1;
    int64_t index = firstWord[k];
    if (index >= cells) return;
    // The cell of the piece's first word; then one after the other.
    int32_t row = static_cast<int32_t>(index / cols) + 1;
    int32_t col = static_cast<int32_t>(index % cols) + 1;
    float* cellsOfRow = grid[row];
    const bool all =
        ForWords(text.data(), bounds[k], bounds[k + 1], [&](const char* begin, const char* stop) {
          float v = 0;
          if (stop - begin > static_cast<std::ptrdiff_t>(kMaxNumberText) ||
              !PlainDecimalFloat(begin, stop, v))
            return false;
          cellsOfRow[col] = v;
          if (++index >= cells) return false;
          if (++col > cols) {
            col = 1;
            cellsOfRow = grid[++row];
          }
          return true;
        });
    if (!all && index < cells) plain.store(false, std::memory_order_relaxed);
  });
  if (!plain.load()) return back();
  return true;
}
