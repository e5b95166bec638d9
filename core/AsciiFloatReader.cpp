#include "AsciiFloatReader.h"

#include <algorithm>
#include <atomic>
#include <bit>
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
  // ' ', or '\t', '\n', '\v', '\f', '\r' (9 to 13), without a branch.
  return (c == ' ') | (static_cast<unsigned char>(c - '\t') < 5);
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr size_t kChunk = 1 << 16;

}  // namespace

namespace {

// The short form of a plain decimal: an optional '-', digits with at most
// one '.', whose digits without the fraction's trailing zeros make a whole
// number of at most 2^24 over at most ten decimals. That number and the
// power of ten are both exact floats, so their quotient is the correctly
// rounded value of the text, which from_chars gives too (the grids' cells
// mostly are such, their nodata often with zero decimals). Reads from p on
// and returns where the digits end, with the value; nullptr for a text that
// does not begin with the short form, which may still be a plain decimal.
inline const char* ShortDecimal(const char* p, const char* end, float& value) {
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  // Nineteen digits at most keep the whole number within 64 bits.
  constexpr int32_t kMostDigits = 19;
  uint64_t whole = 0;
  int32_t digits = 0;
  for (; p < end && IsDigit(*p); ++p, ++digits)
    whole = whole * 10 + static_cast<uint64_t>(*p - '0');
  // The whole number and the decimals up to the last non-zero decimal.
  uint64_t significant = whole;
  int32_t decimals = 0;
  if (p < end && *p == '.') {
    int32_t fraction = 0;
    for (++p; p < end && IsDigit(*p); ++p, ++digits) {
      const auto digit = static_cast<uint64_t>(*p - '0');
      whole = whole * 10 + digit;
      ++fraction;
      if (digit != 0) {
        significant = whole;
        decimals = fraction;
      }
    }
  }
  constexpr uint64_t kMostExact = uint64_t{1} << 24;
  if (digits == 0 || digits > kMostDigits || significant > kMostExact || decimals > 10)
    return nullptr;
  static constexpr float kPowers[11] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                        1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  const float v = static_cast<float>(significant) / kPowers[decimals];
  value = negative ? -v : v;
  return p;
}

}  // namespace

bool PlainDecimalFloat(const char* begin, const char* end, float& value) {
  if (ShortDecimal(begin, end, value) == end) return true;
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
    const char* digitsOfExponent = p;
    while (p < end && IsDigit(*p)) ++p;
    if (p == digitsOfExponent) return false;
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

// White space after a grid's text, and a character that is none: its last
// word ends as the others do, a word's first 16 bytes can be loaded
// wherever it stands, and a run of white space ends before the block does.
constexpr size_t kTextPadding = 17;

// A word of at most 15 characters with the white space character that
// ends it: their bytes, those after them cleared, and the word's length.
struct WordBytes {
  uint64_t bytes[2] = {0, 0};
  uint64_t mask[2] = {0, 0};
  size_t length = 0;
};

// The word at p and the character that ends it, when it ends at white
// space within 16 bytes; else false. p has kTextPadding bytes after it at
// least.
inline bool ShortWordAt(const char* p, WordBytes& w) {
  size_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    using Bytes16 = unsigned char __attribute__((vector_size(16)));
    Bytes16 v;
    std::memcpy(&v, p, 16);
    // IsSpace of 16 bytes at once: a byte's high bit where it is white space.
    const auto space = (v == ' ') | (static_cast<Bytes16>(v - '\t') < 5);
    uint64_t half[2];
    std::memcpy(half, &space, 16);
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    const uint64_t low = half[0] & kHigh, high = half[1] & kHigh;
    // The first byte in memory is the lowest.
    if (low != 0) {
      n = static_cast<size_t>(__builtin_ctzll(low)) / 8;
    } else if (high != 0) {
      n = 8 + static_cast<size_t>(__builtin_ctzll(high)) / 8;
    } else {
      return false;
    }
  } else {
    while (n < 16 && !IsSpace(p[n])) ++n;
    if (n == 16) return false;
  }
  // n + 1 bytes of ones, in the order of the bytes in memory.
  static constexpr unsigned char kOnes[32] = {
      0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  std::memcpy(&w.mask[0], kOnes + 15 - n, 8);
  std::memcpy(&w.mask[1], kOnes + 23 - n, 8);
  std::memcpy(&w.bytes[0], p, 8);
  std::memcpy(&w.bytes[1], p + 8, 8);
  w.bytes[0] &= w.mask[0];
  w.bytes[1] &= w.mask[1];
  w.length = n;
  return true;
}

// The short words of a piece of text with the characters that end them and
// their values, a few dozen kept by their bytes, and the last one: the
// same bytes are the same value. Most cells of a grid outside its domain
// are the same nodata text in long runs, and class grids repeat a few
// values, often one after the other; comparing a word's first bytes costs
// a fraction of reading its digits.
class KnownWords {
 public:
  // True with the value when the last word and its end stand at p, which
  // has kTextPadding bytes after it at least; where the text after that
  // end begins then.
  bool Last(const char* p, const char*& next, float& v) const {
    uint64_t first = 0, second = 0;
    std::memcpy(&first, p, 8);
    std::memcpy(&second, p + 8, 8);
    if ((((first ^ last.word.bytes[0]) & last.word.mask[0]) |
         ((second ^ last.word.bytes[1]) & last.word.mask[1])) != 0)
      return false;
    next = p + last.word.length + 1;
    v = last.value;
    return true;
  }
  // True with the value when w is a word kept; it is the last word then.
  // Else false, and the place w would take is remembered for Take.
  bool Find(const WordBytes& w, float& v) {
    // Mixes the bytes that tell short words apart into the place's bits.
    const uint64_t mixed =
        (w.bytes[0] ^ (w.bytes[1] * 0x9e3779b97f4a7c15ull)) * 0xff51afd7ed558ccdull;
    place = static_cast<size_t>(mixed >> (64 - kPlaceBits));
    const Known& k = known[place];
    // A place never taken has no mask.
    if (k.word.length != w.length || k.word.bytes[0] != w.bytes[0] ||
        k.word.bytes[1] != w.bytes[1] || k.word.mask[0] == 0)
      return false;
    v = k.value;
    last = k;
    return true;
  }
  // The word w of that value, after Find did not know it: kept in its
  // place and the last word.
  void Take(const WordBytes& w, float v) { last = known[place] = Known{w, v}; }

 private:
  static constexpr int kPlaceBits = 6;
  struct Known {
    WordBytes word;
    float value = 0;
  };
  Known known[size_t{1} << kPlaceBits];
  size_t place = 0;
  // A copy of the last word's place; before the first, eight blanks, with
  // which no word begins.
  Known last{WordBytes{{0x2020202020202020ull, 0}, {~uint64_t{0}, 0}, 0}, 0};
};

// The words that begin in text[from, to), where text[from - 1], if any,
// and text[to] are white space: a word begins at a character that is none
// after one that is. Branch-free, so that the compiler takes many
// characters at a time.
size_t CountWords(const char* text, size_t from, size_t to) {
  if (from >= to) return 0;
  size_t n = IsSpace(text[from]) ? 0 : 1;
  // Narrow sums of blocks that cannot overflow them take more characters
  // at a time than one wide sum.
  constexpr size_t kBlock = 65535;
  for (size_t i = from + 1; i < to;) {
    const size_t blockEnd = std::min(to, i + kBlock);
    uint16_t starts = 0;
    for (; i < blockEnd; ++i)
      starts = static_cast<uint16_t>(starts +
                                     (unsigned{IsSpace(text[i - 1])} & unsigned{!IsSpace(text[i])}));
    n += starts;
  }
  return n;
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
  const gridmemory::ScratchBlock block(length + kTextPadding);
  char* const text = block.data();
  if (text == nullptr) return back();
  if (length > 0 && std::fread(text, 1, length, file) != length) return back();
  std::memset(text + length, ' ', kTextPadding - 1);
  text[length + kTextPadding - 1] = '\0';

  // Each piece ends at white space, so that no word is cut. One thread
  // reads the text as one piece, which needs no count of words before it.
  const size_t pieces =
      TeamWidth() > 1 ? std::clamp<size_t>(length / kPieceBytes, 1, kMaxPieces) : 1;
  std::vector<size_t> bounds(pieces + 1, length);
  bounds[0] = 0;
  for (size_t k = 1; k < pieces; ++k) {
    size_t b = std::max(bounds[k - 1], length / pieces * k);
    while (b < length && !IsSpace(text[b])) ++b;
    bounds[k] = b;
  }
  std::vector<int64_t> firstWord(pieces + 1, 0);
  if (pieces > 1) {
    ParallelRows(static_cast<int32_t>(pieces), [&](int32_t piece) {
      const auto k = static_cast<size_t>(piece) - 1;
      firstWord[k + 1] = static_cast<int64_t>(CountWords(text, bounds[k], bounds[k + 1]));
    });
    for (size_t k = 1; k <= pieces; ++k) firstWord[k] += firstWord[k - 1];
    if (firstWord[pieces] < cells) return back();
  }

  std::atomic<bool> plain{true};
  ParallelRows(static_cast<int32_t>(pieces), [&](int32_t piece) {
    const auto k = static_cast<size_t>(piece) - 1;
    int64_t index = firstWord[k];
    if (index >= cells) return;
    // The cell of the piece's first word; then one after the other.
    int32_t row = static_cast<int32_t>(index / cols) + 1;
    int32_t col = static_cast<int32_t>(index % cols) + 1;
    const char* p = text + bounds[k];
    const char* const stop = text + bounds[k + 1];
    KnownWords known;
    WordBytes word;
    for (; row <= rows; ++row, col = 1) {
      float* const cellsOfRow = grid[row];
      for (; col <= cols; ++col) {
        // White space may run into the next piece; then this one is done.
        // A word's own end is passed with it, and a byte above ' ' is none.
        while (static_cast<unsigned char>(*p) <= ' ' && IsSpace(*p)) ++p;
        if (p >= stop) {
          // The last piece ends before the grid only where the text has
          // too few words (which one piece alone has not counted).
          if (k + 1 == pieces) plain.store(false, std::memory_order_relaxed);
          return;
        }
        // A short word is looked up, and read once its end is known; a
        // longer one after the white space that ends it is found. *stop is
        // white space, so no word reads past it.
        float v = 0;
        const char* next = nullptr;
        if (known.Last(p, next, v)) {
          p = next;
        } else {
          if (ShortWordAt(p, word)) {
            const char* const wordEnd = p + word.length;
            if (!known.Find(word, v)) {
              if (ShortDecimal(p, wordEnd, v) != wordEnd && !PlainDecimalFloat(p, wordEnd, v)) {
                plain.store(false, std::memory_order_relaxed);
                return;
              }
              known.Take(word, v);
            }
            p = wordEnd + 1;
          } else {
            const char* wordEnd = p;
            while (!IsSpace(*wordEnd)) ++wordEnd;
            if (wordEnd - p > static_cast<std::ptrdiff_t>(kMaxNumberText) ||
                !PlainDecimalFloat(p, wordEnd, v)) {
              plain.store(false, std::memory_order_relaxed);
              return;
            }
            p = wordEnd;
          }
        }
        cellsOfRow[col] = v;
      }
    }
  });
  if (!plain.load()) return back();
  return true;
}
