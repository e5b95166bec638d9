#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// A plain decimal number (an optional '-', digits with at most one '.',
// an optional exponent with digits) that fills [begin, end) exactly, as a
// float. False for any other text, and for a value that is not a normal
// number or 0: the caller then takes the C library's reading, which gives
// the same value wherever this one answers, since both round correctly.
bool PlainDecimalFloat(const char* begin, const char* end, float& value);

// The most characters one number of an ASCII grid may have, as many as a
// control-file line: far more than any number's digits, and a text without
// white space (a broken or foreign file) is not held whole in memory.
constexpr size_t kMaxNumberText = 1199;

// Reads the numbers of an ASCII grid one after the other from where the
// file stands, as repeated fscanf(file, "%f") would: the same values, the
// same numbers matched before the first that fails, the same characters
// taken. Plain decimal numbers cost no call of the C library's scanner,
// which the cells of a grid would otherwise pay once each.
class AsciiFloatReader {
 public:
  explicit AsciiFloatReader(std::FILE* file);

  // The next number into value; false where "%f" would match none (the end
  // of the file, or text that does not begin a number), and for a word
  // longer than kMaxNumberText, which TooLong() then tells.
  bool Next(float& value);
  bool TooLong() const { return tooLong; }

 private:
  // Reads more of the file after what is kept from position on; false at
  // the end of the file.
  bool ReadMore();

  std::FILE* file;
  std::vector<char> buffer;
  size_t position = 0;  // the next character not taken
  size_t filled = 0;    // characters in the buffer
  bool atEnd = false;
  bool tooLong = false;
};

// Reads the rows x cols numbers of an ASCII grid from where the file stands
// into grid[1..rows][1..cols], as AsciiFloatReader would, but in pieces of
// the text side by side: the cells of a grid cost most of a start-up's
// reading. True when every number the grid takes is a plain decimal of at
// most kMaxNumberText characters; else
// false, with the file back where it stood, for the caller to read them one
// after the other (which gives the values and the faults of the C library).
bool ReadPlainAsciiGrid(std::FILE* file, int32_t rows, int32_t cols, float* const* grid);
