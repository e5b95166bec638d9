#pragma once
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

// Reads a section of the storage content file number by number. Numbers
// are found past blanks and line ends, as the file's writers leave them;
// every read stays within the file and reports a number it cannot take.
// The file is read one line at a time, up to the line the reader needs, so
// memory does not grow with the file: a line longer than kLineLimit
// characters (its line end aside) is reported on the stream with the
// file's name and thrown as 71. What follows the section is never read.
class StorageSectionReader {
 public:
  // A line of a parameter row holds one value per subbasin; a megabyte
  // keeps tens of thousands of them.
  static constexpr size_t kLineLimit = size_t{1} << 20;

  // Without a stream the failures are thrown without a message.
  StorageSectionReader() = default;
  explicit StorageSectionReader(std::ostream& stream) : out(&stream) {}

  // False when the file cannot be opened (a folder cannot), with the
  // system's reason in OpenError.
  bool Open(const std::string& path);
  int OpenError() const { return openError; }
  // The reader on text, for a section held in memory.
  void OpenText(std::string content);
  // Moves past the first line from here on that contains key; false when
  // no such line is found. With needsLineEnd a last line without a line
  // end does not count.
  bool FindLine(std::string_view key, bool needsLineEnd);
  // The next number, ended by a blank, a line end or the end of the file:
  // a whole number for Int, a finite one for Float and Double (a float
  // read back from nine significant digits and a double from seventeen
  // are the values written). False when there is none: the reader then
  // stands past the blanks and line ends before it.
  bool Int(int32_t& value);
  bool Float(float& value);
  bool Double(double& value);
  // True when the current line holds a number after the reader.
  bool NumberOnLine();
  // The current line's text after the reader and its blanks; the reader
  // stays.
  std::string_view RestOfLine();
  // Moves to the start of the next line.
  void SkipLine();
  bool AtEnd();
  // Number (from 1) of the line the reader stands on.
  int64_t LineNumber() const;

 private:
  // Reads the next line when the reader has passed the current one; false
  // at the end of the file.
  bool Ensure();
  [[noreturn]] void TooLong() const;
  void SkipSpace();
  // The end of the number that starts at pos, or pos when there is none.
  size_t NumberEnd(bool whole) const;
  // The next number through parse (its text, the value; false when it is
  // not taken).
  template <typename T, typename Parse>
  bool Number(T& value, bool whole, Parse parse);

  std::ostream* out = nullptr;
  std::string name;
  std::unique_ptr<std::istream> in;
  std::string line;  // the current line, its line end included
  size_t pos = 0;    // line.size(): past the current line
  int64_t lineNumber = 0;
  bool ended = true;  // no line after the current one
  int openError = 0;
};
