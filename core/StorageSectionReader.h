#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Reads a section of the storage content file number by number. Numbers
// are found past blanks and line ends, as the file's writers leave them;
// every read stays within the file and reports a number it cannot take.
class StorageSectionReader {
 public:
  // False when the file cannot be opened or read.
  bool Open(const std::string& path);
  // The reader on text, for a section held in memory.
  void OpenText(std::string content);
  // Moves past the first line from here on that contains key; false when
  // no such line is found. With needsLineEnd a last line without a line
  // end does not count.
  bool FindLine(std::string_view key, bool needsLineEnd);
  // The next number, ended by a blank, a line end or the end of the file:
  // a whole number for Int, a finite one for Float and Double (a float
  // read back from nine significant digits and a double from seventeen
  // are the values written). False, and the reader where it was, when
  // there is none.
  bool Int(int32_t& value);
  bool Float(float& value);
  bool Double(double& value);
  // True when the current line holds a number after the reader.
  bool NumberOnLine() const;
  // The current line's text after the reader and its blanks; the reader
  // stays.
  std::string_view RestOfLine() const;
  // Moves to the start of the next line (to its real end, however long).
  void SkipLine();
  bool AtEnd() const { return pos >= text.size(); }

 private:
  void SkipSpace();
  // The end of the number that starts at pos, or pos when there is none.
  size_t NumberEnd(bool whole) const;
  // The next number through parse (its text, the value; false when it is
  // not taken).
  template <typename T, typename Parse>
  bool Number(T& value, bool whole, Parse parse);

  std::string text;
  size_t pos = 0;
};
