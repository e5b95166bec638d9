/*
 * Reads text files line by line, turns the blank-separated items of the current line into numbers
 * and searches dated files for a start record. Next fills the line buffer and the item table,
 * which the item readers and Require use until the following Next or Open clears them. A running
 * byte offset and line number are kept alongside, so that Tell and Seek can resume a file after it
 * was closed and reopened. Faults print the place and throw 49.
 */
#include "RecordLines.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ostream>

#include "core/AsciiFloatReader.h"
#include "core/ErrorCode.h"

namespace {
constexpr int32_t kInputFault = 49;
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
}  // namespace

RecordLines::RecordLines(std::ostream& stream, std::string name)
    : out(&stream), path(std::move(name)) {}

bool RecordLines::Open(const char* mode) {
  errno = 0;
  CFile opened(path, mode, 1 << 16);
  // EIO stands in where a failed open leaves errno at 0, so openError is nonzero after every
  // failure.
  openError = opened ? 0 : (errno != 0 ? errno : EIO);
  // Only a reader would be handed a folder; writing one fails at the open.
  if (opened && mode[0] == 'r') openError = FolderReason(path);
  // A folder may open without an error, so its handle is dropped here and Open returns false.
  if (openError != 0) opened = CFile();
  file = std::move(opened);
  lineNumber = 0;
  offset = 0;
  items.clear();
  return static_cast<bool>(file);
}

bool RecordLines::Close() { return file.Close(); }

void RecordLines::Seek(const Position& at) {
  std::fseek(file.get(), static_cast<long>(at.offset), SEEK_SET);
  offset = at.offset;
  lineNumber = at.line - 1;
}

RecordLines::Position RecordLines::Tell() const { return Position{offset, lineNumber + 1}; }

bool RecordLines::Next() {
  line.clear();
  items.clear();
  std::FILE* f = file.get();
  int c = getc_unlocked(f);
  if (c == EOF) return false;
  ++lineNumber;
  for (; c != EOF; c = getc_unlocked(f)) {
    // Tested before the append and not for the line end: exactly kLineLimit characters followed by
    // '\n' pass. The line is already counted, so the message names it.
    if (c != '\n' && line.size() == kLineLimit)
      Fault("the line is longer than " + std::to_string(kLineLimit) + " characters");
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  // The line end counts too, so offset is where the next line starts: "ab c\n" read at 0 gives 5.
  offset += static_cast<int64_t>(line.size());
  // Overwriting the blanks in place keeps the length: "ab c\n" gives the items (0, 2) and (3, 1).
  for (size_t i = 0; i < line.size();) {
    while (i < line.size() && IsBlank(line[i])) line[i++] = '\0';
    if (i >= line.size()) break;
    const size_t begin = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    items.emplace_back(static_cast<uint32_t>(begin), static_cast<uint32_t>(i - begin));
  }
  return true;
}

// Moves offset but not lineNumber, so a Next that follows reads the rest of a line begun here and
// counts that line once.
size_t RecordLines::ReadBytes(void* bytes, size_t count) {
  const size_t n = std::fread(bytes, 1, count, file.get());
  offset += static_cast<int64_t>(n);
  return n;
}

std::string_view RecordLines::Item(size_t i) const {
  return std::string_view(line.data() + items[i].first, items[i].second);
}

// Each item ends in a '\0' (or the string's own end), so the C conversions
// stop there at the latest; the item counts only when they reach it.
bool RecordLines::Integer(size_t i, int64_t& value) const {
  if (i >= items.size()) return false;
  const char* begin = line.data() + items[i].first;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(begin, &end, 10);
  // "12.5" stops at the point and is refused; ERANGE refuses a number beyond 64 bits, which
  // strtoll would clamp. value is then left untouched.
  if (end != begin + items[i].second || errno == ERANGE) return false;
  value = v;
  return true;
}

bool RecordLines::Double(size_t i, double& value) const {
  if (i >= items.size()) return false;
  const char* begin = line.data() + items[i].first;
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  if (end != begin + items[i].second) return false;
  value = v;
  return true;
}

bool RecordLines::Float(size_t i, float& value) const {
  if (i >= items.size()) return false;
  const char* begin = line.data() + items[i].first;
  if (PlainDecimalFloat(begin, begin + items[i].second, value)) return true;
  char* end = nullptr;
  const float v = std::strtof(begin, &end);
  if (end != begin + items[i].second) return false;
  value = v;
  return true;
}

void RecordLines::Fault(std::string_view what) const { FaultAt(lineNumber, what); }

void RecordLines::FaultAt(int64_t number, std::string_view what) const {
  *out << "\nerror in " << path << ", line " << number << ": " << what << "\n";
  throw ErrorCode(kInputFault);
}

void RecordLines::RecordFault(int64_t record, std::string_view what) const {
  *out << "\nerror in " << path << ", record " << record << ": " << what << "\n";
  throw ErrorCode(kInputFault);
}

void RecordLines::Require(size_t count, std::string_view what) const {
  if (items.size() < count)
    Fault(std::string(what) + ": " + std::to_string(items.size()) + " items, " +
          std::to_string(count) + " expected");
}

RecordDate ReadRecordDate(const RecordLines& lines, size_t first) {
  RecordDate d;
  int64_t* fields[4] = {&d.year, &d.month, &d.day, &d.hour};
  for (size_t k = 0; k < 4; ++k) {
    // Tested once year, month and day are read, so "0 0 0" ends the data even without an hour.
    if (k == 3 && d.EndsData()) return d;  // whatever follows
    if (first + k >= lines.ItemCount()) lines.Fault("the date is incomplete");
    if (!lines.Integer(first + k, *fields[k]))
      lines.Fault("date item " + std::string(lines.Item(first + k)) + " is not a whole number");
  }
  CheckRecordDate(d, [&](const std::string& what) { lines.Fault(what); });
  return d;
}

bool FindStartRecord(RecordLines& lines, const StepDate& start, std::ostream& out,
                     StepDate& date, const std::function<void(const RecordDate&)>& check) {
  bool more = true;
  for (int32_t k = 1; k <= 5 && more; ++k) more = lines.Next();
  while (more && lines.Next()) {
    const RecordDate d = ReadRecordDate(lines, 0);
    // Returns before date is assigned, so the caller keeps the last real record's date.
    if (d.EndsData()) return false;
    if (check) check(d);
    date = StepDate{d.hour, d.day, d.month, d.year < 100 ? d.year + 1900 : d.year};
    if ((date.hour == 0 || date.hour > 23) && date.day == 1) out << ".";
    // The fields are compared as they stand: hour 24 of a day does not match a start at hour 0 of
    // the next.
    if (date.hour == start.hour && date.day == start.day && date.month == start.month &&
        date.year == start.year)
      return true;
  }
  return false;
}
