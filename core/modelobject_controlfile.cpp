// Control-file reading primitives of modelobject.
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <ostream>

#include "CompiledLineMap.h"
#include "modelobject.h"
#include "OutputCodes.h"
#include "StringHelpers.h"

namespace {

// The message of a section or value of the control file that was not found.
void WriteNotFound(std::ostream& o, std::string_view text1, std::string_view text2) {
  o << "error in control file, " << text1 << text2 << "not found!\n";
}

constexpr size_t kMaxLine = 1199;   // characters kept of a comment
constexpr size_t kMaxValue = 1200;  // characters of a text value

// Skips white space, line ends included; returns the next character
// (pushed back) or EOF.
int SkipSpace(std::FILE* file) {
  // An int, not a char, so that EOF stays distinct from a byte of value 255.
  int c;
  do {
    c = std::getc(file);
  } while (c != EOF && std::isspace(static_cast<unsigned char>(c)));
  if (c != EOF) std::ungetc(c, file);
  return c;
}

// Next white-space-delimited word; false at the end of the file. A word of
// more than limit characters is consumed whole and reported through tooLong.
bool ReadWord(std::FILE* file, std::string& word, size_t limit, bool& tooLong) {
  word.clear();
  tooLong = false;
  // Line ends count as white space here, so the word may come from a later line than the one the
  // reading stood on; blank lines are passed over the same way.
  if (SkipSpace(file) == EOF) return false;
  int c;
  while ((c = std::getc(file)) != EOF && !std::isspace(static_cast<unsigned char>(c))) {
    // A word of exactly limit characters is still accepted; the next character sets tooLong.
    // Reading goes on to the end of the word, so its tail is not taken for the next value.
    if (word.size() < limit)
      word.push_back(static_cast<char>(c));
    else
      tooLong = true;
  }
  // The delimiter goes back because it may be the line end. ReadRestOfLine, which usually follows,
  // needs that '\n' to stop on this line; without it the whole next value line would be swallowed
  // as a comment.
  if (c != EOF) std::ungetc(c, file);
  return true;
}
}  // namespace

void modelobject::ReadRestOfLine(std::FILE* file, std::string& line) {
  line.clear();
  int c;
  while ((c = std::getc(file)) != EOF) {
    // The '\n' counts towards the limit as well: a line whose text already fills 1199 characters
    // is stored without its line end, but the loop still reads through it, so the file stands at
    // the start of the next line.
    if (line.size() < kMaxLine) line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
}

namespace {
// The characters that directly follow a number, up to the next white space.
std::string RestOfWord(std::FILE* file) {
  // Consumes the glued text as well as returning it, so after a refused number the file stands at
  // the white space behind the whole word. Text beyond kMaxValue characters is read but not kept.
  std::string rest;
  int c;
  while ((c = std::getc(file)) != EOF && !std::isspace(static_cast<unsigned char>(c)))
    if (rest.size() < kMaxValue) rest.push_back(static_cast<char>(c));
  if (c != EOF) std::ungetc(c, file);
  return rest;
}
}  // namespace

// A '#' cannot be part of a number, so it may start the comment directly.
bool modelobject::EndsNumber(int c) {
  // EOF is tested before the cast, which would turn it into an ordinary character value.
  return c == EOF || c == '\0' || c == '#' || std::isspace(static_cast<unsigned char>(c));
}

// A number glued to more text ("1,5", "0.5mm") would be read as its first
// part and the run would go on with a value nobody wrote; a value that is
// not finite in its type would end up in every result it touches.
template <typename T>
int modelobject::NumberRule(T v, bool inRange, std::string_view glued) const {
  // Glued text is judged before the range, so a number with both faults is reported for the text
  // that follows it.
  if (!glued.empty()) {
    *out << "the value read as " << v << " is followed directly by \"" << glued
         << "\": a number ends with white space or a '#' before its comment\n";
    return kValueRefused;
  }
  bool finite = inRange;
  // Floating types are judged by their value: an overflow arrives as infinity, and the words "inf"
  // and "nan", which scanf and strtod accept, are caught here too. Integers have no such value and
  // depend on inRange alone.
  if constexpr (std::is_floating_point_v<T>) finite = finite && std::isfinite(v);
  if (!finite) {
    *out << "the value read as " << v << " is not a finite number in the range of its type\n";
    return kValueRefused;
  }
  return 1;
}

template <typename T>
int modelobject::ReadNumberItem(std::FILE* file, const char* format, T& value) {
  // Read into a local first: value is assigned only once the number has passed NumberRule, so a
  // default the caller placed there survives a refusal.
  T v{};
  // A successful conversion does not reset errno, so an old ERANGE would otherwise make a good
  // integer look out of range.
  errno = 0;
  const int n = std::fscanf(file, format, &v);
  if (n != 1) return n;
  // ERANGE is used for integers only. For floating types it can also report an underflow to a tiny
  // value or zero, which is acceptable; their overflow is found by the finite test in NumberRule.
  const bool outOfRange = std::is_integral_v<T> && errno == ERANGE;
  const int next = std::getc(file);
  if (next != EOF) std::ungetc(next, file);
  // With "1,5" and %f the conversion stops after 1, next is ',' and RestOfWord returns ",5", so
  // the value is refused. With "12#depth" next is '#', nothing more is consumed and 12 is
  // accepted, the '#' being left for the comment.
  const int rule = NumberRule(v, !outOfRange, EndsNumber(next) ? std::string() : RestOfWord(file));
  if (rule == 1) value = v;
  return rule;
}

namespace {
// The characters glued to the number that ends at text[at], up to the next
// white space; empty when the number ends as a value line's number does.
std::string_view GluedText(const std::string& text, size_t at) {
  size_t end = at;
  while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
  // Mirrors EndsNumber for text in memory: a '#' directly after the number starts a comment, so
  // whatever follows it is not glued text.
  if (at < text.size() && text[at] == '#') return {};
  return std::string_view(text).substr(at, end - at);
}
}  // namespace

int modelobject::ReadNumberInText(const std::string& text, size_t at, double& value,
                                  size_t* end, bool unitMayFollow) const {
  const char* start = text.c_str() + at;
  char* stop = nullptr;
  const double v = std::strtod(start, &stop);
  // strtod leaves stop at start when it converts nothing, which is the one way to tell "no number"
  // from a real 0.
  if (stop == start) return 0;
  const size_t after = at + static_cast<size_t>(stop - start);
  // For "0.5mm" read from position 0, after is 3 and the glued text is "mm", which is refused.
  // With unitMayFollow the same text gives 0.5 and end = 3, where the caller finds the unit. The
  // range can be passed as true because an overflow comes back as infinity.
  const int rule = NumberRule(v, true, unitMayFollow ? std::string_view() : GluedText(text, after));
  if (rule != 1) return rule;
  value = v;
  if (end != nullptr) *end = after;
  return 1;
}

int modelobject::ReadNumberInText(const std::string& text, size_t at, int32_t& value) const {
  const char* start = text.c_str() + at;
  char* stop = nullptr;
  errno = 0;
  // Base 10 is fixed, so "014" is 14 here, whereas ReadValueAnyBase reads it as 12. "1.5" converts
  // to 1 and is then refused for the glued ".5".
  const long long v = std::strtoll(start, &stop, 10);
  if (stop == start) return 0;
  const int rule = NumberRule(v, errno != ERANGE,
                              GluedText(text, at + static_cast<size_t>(stop - start)));
  if (rule != 1) return rule;
  // ERANGE covers only the 64-bit range of strtoll; a number such as 3000000000 passes NumberRule
  // and has to be stopped here before the narrowing cast.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    *out << "the value read as " << v << " is beyond the range of a 32-bit integer\n";
    return kValueRefused;
  }
  value = static_cast<int32_t>(v);
  return 1;
}

int modelobject::ReadItem(std::FILE* file, int32_t& value) {
  // Read in 64 bits so that a number too large for 32 bits arrives intact and can be named in the
  // message: 3000000000 is refused here instead of being converted to another value.
  int64_t wide = 0;
  const int n = ReadNumberItem(file, "%" SCNd64, wide);
  if (n != 1) return n;
  if (wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max()) {
    *out << "the value read as " << wide << " is beyond the range of a 32-bit integer\n";
    return kValueRefused;
  }
  value = static_cast<int32_t>(wide);
  return 1;
}
int modelobject::ReadItem(std::FILE* file, int64_t& value) {
  return ReadNumberItem(file, "%" SCNd64, value);
}
int modelobject::ReadItem(std::FILE* file, float& value) {
  return ReadNumberItem(file, "%f", value);
}
int modelobject::ReadItem(std::FILE* file, double& value) {
  return ReadNumberItem(file, "%lf", value);
}

int modelobject::ReadItem(std::FILE* file, std::string& value) {
  std::string word;
  bool tooLong = false;
  // EOF is returned only when nothing but white space is left. An overlong word gives 0 instead,
  // as a mismatch does, and leaves value unchanged.
  if (!ReadWord(file, word, kMaxValue, tooLong)) return EOF;
  if (tooLong) {
    *out << "control-file value longer than " << kMaxValue << " characters\n";
    return 0;
  }
  value = std::move(word);
  return 1;
}

void modelobject::ValueUnreadable(std::FILE* file, int readStatus, const char* format,
                                  const void* destination, std::string_view label,
                                  const std::string& line) {
  std::ostream& o = *out;
  o << "--> In ." << '\n';
  o << " Status of read statement: " << readStatus << '\n';
  o << "     Format of input read: " << format << '\n';
  o << "                   string: ";
  // ReadValueImpl has not yet refilled line when it fails, so this is the first character of what
  // the caller's buffer held before this value.
  if (!line.empty()) o << line[0];
  o << '\n';
  o << "                     &val: " << destination << " or direct as var: " << destination
    << '\n' << '\n';
  o << "  Next line in Talvo control file: " << '\n';
  // Taken before ReadWord below moves the file on, so that the position is where the failed
  // reading stopped. After a plain mismatch the next word is the offending one; after a refused
  // number that word is already consumed and the one behind it is shown.
  const std::string position = ReadingPosition(file);
  std::string next;
  bool tooLong = false;
  ReadWord(file, next, kMaxValue, tooLong);
  o << next << "\n\n\n";
  WriteNotFound(o, label, objectName);
  // A missing or extra value line shifts every value after it: the position
  // tells where the reading stood, not only which value it expected.
  if (!position.empty()) o << "(reading stopped " << position << ")\n";
  throw ErrorCode(errcode::ControlFileValue);
}

std::string modelobject::ReadingPosition(std::FILE* file) const {
  // A section start is an offset in the control file, so it says nothing about another file, and
  // before the first successful FindSection there is none.
  if (file == nullptr || file != controlFile || foundSectionStart < 0) return {};
  const long at = std::ftell(file);
  // Also covers a failed ftell, whose -1 lies below a valid section start.
  if (at < foundSectionStart) return {};
  // Counted from the start again; the reading position is restored after.
  std::rewind(file);
  long line = 1, sectionLine = 0;
  for (long offset = 0; offset < at; ++offset) {
    const int c = std::getc(file);
    if (c == EOF) break;
    if (c != '\n') continue;
    ++line;
    if (offset >= foundSectionStart) ++sectionLine;
  }
  std::fseek(file, at, SEEK_SET);
  const std::string where = "in section " + foundSection + ", value " +
                            std::to_string(sectionLine + 1);
  // The compiled copy has lost the user's comment lines and definitions:
  // the line is named in the file the user wrote.
  CompiledLineMap::Source source;
  if (CompiledLineMap::Find(controlFileName, line, source))
    return where + (source.end ? ", at the end of " + source.file
                               : ", line " + std::to_string(source.line) + " of " + source.file);
  return where + ", line " + std::to_string(line) + " of " + controlFileName;
}

template <typename T>
int modelobject::ReadValueImpl(std::FILE* file, T& value, const char* format,
                               std::string_view label, std::string& line) {
  // The overload of ReadItem chosen by the type of value does the conversion; format is merely
  // shown in the diagnostic block. The rest of the line is read only after success, which leaves
  // the file at the next value line.
  const int n = ReadItem(file, value);
  if (n != 1) ValueUnreadable(file, n, format, &value, label, line);
  ReadRestOfLine(file, line);
  return n;
}

int modelobject::ReadValue(std::FILE* file, int32_t& value, std::string_view label,
                           std::string& line) {
  return ReadValueImpl(file, value, "%d", label, line);
}
int modelobject::ReadValue(std::FILE* file, int64_t& value, std::string_view label,
                           std::string& line) {
  return ReadValueImpl(file, value, "%ld", label, line);
}
int modelobject::ReadValue(std::FILE* file, float& value, std::string_view label,
                           std::string& line) {
  return ReadValueImpl(file, value, "%f", label, line);
}
int modelobject::ReadValue(std::FILE* file, double& value, std::string_view label,
                           std::string& line) {
  return ReadValueImpl(file, value, "%lf", label, line);
}
int modelobject::ReadValue(std::FILE* file, std::string& value, std::string_view label,
                           std::string& line) {
  return ReadValueImpl(file, value, "%s", label, line);
}

int modelobject::ReadValueAnyBase(std::FILE* file, int32_t& value, std::string_view label,
                                  std::string& line) {
  // Kept apart from value until the check of the following character is done, so a refused number
  // does not reach the caller's variable.
  int v = 0;
  int n = std::fscanf(file, "%i", &v);
  if (n == 1) {
    const int next = std::getc(file);
    if (next != EOF) std::ungetc(next, file);
    if (!EndsNumber(next)) {
      *out << "the value read as " << v << " is followed directly by \"" << RestOfWord(file)
           << "\": a number ends with white space or a '#' before its comment\n";
      n = kValueRefused;
    }
  }
  if (n != 1) ValueUnreadable(file, n, "%i", &value, label, line);
  value = v;
  ReadRestOfLine(file, line);
  return n;
}

bool modelobject::FindSection(std::string_view name, bool must) {
  std::FILE* file = controlFile;
  if (file == nullptr) {
    if (must) ControlFileError(name, "(EOF)");
    return false;
  }
  // Each search starts at the top, so sections may be requested in an order other than the file's.
  // This also clears the end-of-file mark of an earlier failed search.
  std::rewind(file);
  std::string word;
  std::string rest;
  bool eof = false;
  bool tooLong = false;
  // One line is taken per turn: its first word is compared and the rest dropped, so a name further
  // along a line is not found.
  while (word != name && !eof) {
    if (!ReadWord(file, word, kMaxValue, tooLong)) {
      eof = true;
      break;
    }
    ReadRestOfLine(file, rest);
    // If the last line has no line end, this is set even when its word is the wanted name, and the
    // section counts as not found since no value can follow. SectionNotFound recognises the case
    // by a distance of 0.
    if (std::feof(file)) eof = true;
  }
  if (eof) {
    if (must) {
      WriteNotFound(*out, name, "(EOF)");
      SectionNotFound(file, name);
      throw ErrorCode(errcode::ControlFileValue);
    }
    return false;
  }
  // Recorded only on success; a failed optional search keeps the previous section's name and
  // start, although the reading position has moved to the end.
  foundSection = std::string(name);
  foundSectionStart = std::ftell(file);
  return true;
}

void modelobject::SectionNotFound(std::FILE* file, std::string_view name) const {
  // The user's file and its lines, not the compiled copy's; a first word in
  // brackets that differs in a letter or two is named as the likely cause.
  std::rewind(file);
  std::string text, nearest;
  int64_t line = 0, nearestLine = 0;
  // Starting at 3 with a strict comparison admits distances up to 2, and among equally near names
  // the first in the file is kept.
  int best = 3;
  for (int c = 0; c != EOF;) {
    text.clear();
    while ((c = std::getc(file)) != EOF && c != '\n') text.push_back(static_cast<char>(c));
    // A file that ends with a line end gives one last empty read, which must not count as a line.
    if (c == EOF && text.empty()) break;
    ++line;
    const size_t from = text.find_first_not_of(" \t\r");
    if (from == std::string::npos || text[from] != '[') continue;
    // When the word runs to the end of the line, find_first_of gives npos; the count is then huge
    // and substr cuts it at the end of the text.
    const std::string word = text.substr(from, text.find_first_of(" \t\r", from) - from);
    const int distance = EditDistance(word, name);
    if (distance < best) {
      best = distance;
      nearest = word;
      nearestLine = line;
    }
  }
  const auto named = [&](int64_t l) {
    CompiledLineMap::Source source;
    if (CompiledLineMap::Find(controlFileName, l, source))
      return std::make_pair(source.file, source.line);
    return std::make_pair(controlFileName, l);
  };
  const auto [source, last] = named(line);
  *out << "the section " << name << " was looked for in " << source << " to its end (line "
       << last << ") and is not there: ";
  if (best == 0) {
    // The name on the last line, with nothing after it.
    *out << "line " << named(nearestLine).second << " has it with no value line after it\n";
  } else if (!nearest.empty()) {
    *out << "line " << named(nearestLine).second << " has " << nearest
         << "; write the section's name as " << name << "\n";
  } else {
    *out << "add the section, its name spelt " << name << " as the first word of a line\n";
  }
}

void modelobject::OpenControlFile(int32_t code) {
  // A file that is already open is kept with its reading position, so a repeated call has no
  // effect.
  if (controlFile != nullptr) return;
  controlFile = std::fopen(controlFileName.c_str(), "r");
  if (controlFile == nullptr) {
    // Saved at once, because writing to the stream may change errno before its text is made.
    const int reason = errno;
    *out << "error opening control file " << controlFileName << SystemReason(reason) << "\n";
    throw ErrorCode(code);
  }
}

void modelobject::CloseControlFile(int32_t code) {
  if (controlFile == nullptr) return;
  const int rc = std::fclose(controlFile);
  // Cleared before rc is tested: fclose ends the stream even when it fails, so the pointer must
  // not be used or closed again.
  controlFile = nullptr;
  if (rc != 0) {
    *out << "error closing control file " << controlFileName << "\n";
    throw ErrorCode(code);
  }
}

void modelobject::ControlFileError(std::string_view text1, std::string_view text2) const {
  WriteNotFound(*out, text1, text2);
  throw ErrorCode(errcode::ControlFileValue);
}

void modelobject::ReadWritegrid(std::FILE* file, int32_t& code, std::string_view label,
                                std::string& line, std::string_view grid) {
  // Remembered before reading, because ReadValue leaves the file on the following line and a
  // refusal has to name the line of the code itself.
  const long at = std::ftell(file);
  ReadValue(file, code, label, line);
  const std::string fault = WritegridFault(code);
  if (fault.empty()) return;
  *out << "the Writegrid code " << code << " of the grid " << grid << " is refused: " << fault
       << "; give a code of the Writegrid table of the user guide\n";
  OutputCodeRefused(file, at);
}

void modelobject::ReadStatistic(std::FILE* file, std::string& name, int32_t& statcode,
                                std::string_view label, std::string& line) {
  const long at = std::ftell(file);
  // The position taken above is that of the file name; the statcode may stand on a following line,
  // and a refusal still points to where the pair begins.
  ReadTwoValues(file, name, statcode, label, line);
  const std::string fault = StatcodeFault(statcode);
  if (fault.empty()) return;
  *out << "the statcode " << statcode << " of the statistic " << name << " is refused: " << fault
       << "; give 1000 or less for no statistic, or a code of the statcode table of the user "
          "guide\n";
  OutputCodeRefused(file, at);
}

void modelobject::OutputCodeRefused(std::FILE* file, long lineStart) {
  // The position of the code's own line, not of the line after it.
  const long after = std::ftell(file);
  std::string position;
  // When the offset is unknown or the seek fails, position stays empty and the message goes out
  // without a place; the exception is thrown either way.
  if (lineStart >= 0 && std::fseek(file, lineStart, SEEK_SET) == 0) {
    position = ReadingPosition(file);
    // ReadingPosition restores the offset it was called at, which is lineStart here, so the
    // position behind the value has to be set again separately.
    std::fseek(file, after, SEEK_SET);
  }
  if (!position.empty()) *out << "(the code stands " << position << ")\n";
  throw ErrorCode(errcode::SectionValue);
}

void modelobject::ValueRangeError(std::string_view label, double value, std::string_view rule,
                                  int32_t code) const {
  *out << label << objectName << " is " << value << ", but must be " << rule << "\n";
  throw ErrorCode(code);
}

void modelobject::WriteError(std::string_view path, int32_t code, int reason) const {
  WriteErrorTo(*out, path, code, reason);
}

void modelobject::WriteErrorTo(std::ostream& messages, std::string_view path, int32_t code,
                               int reason) {
  // The stream is a parameter and the function static so that a writer can collect its messages
  // apart from the object's own stream; WriteError passes *out.
  messages << "write error " << path << " ! (" << code << ")" << SystemReason(reason) << "\n";
  throw ErrorCode(code);
}

void modelobject::ReadError(std::string_view path, int32_t code) const {
  *out << "read error " << path << " ! (" << code << ")\n";
  throw ErrorCode(code);
}
