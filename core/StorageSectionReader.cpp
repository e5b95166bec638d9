/*
 * Walks a stream through a single line buffer: line holds the current line and pos the place in
 * it. Reads go through Ensure, which fetches another line once pos has reached the end of the
 * current one, so the input is only ever read forwards. The number readers share Number, which
 * skips blanks, lets NumberEnd mark out the text and hands that to a parser. Open or OpenText
 * comes first; until then ended is true and the reader behaves as at the end of a file.
 */
#include "StorageSectionReader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "CFile.h"
#include "ErrorCode.h"

namespace {

constexpr int32_t kStorageContent = 71;

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool StorageSectionReader::Open(const std::string& path) {
  // Cleared so that a value left by an earlier call is not reported as this failure; EIO stands in
  // when the open fails without setting errno.
  errno = 0;
  auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
  openError = *file ? FolderReason(path) : (errno != 0 ? errno : EIO);
  // Returns before the stream, name and position are touched, so after a failure the reader still
  // stands in whatever it had open before.
  if (openError != 0) return false;
  name = path;
  in = std::move(file);
  line.clear();
  pos = 0;
  lineNumber = 0;
  ended = false;
  return true;
}

void StorageSectionReader::OpenText(std::string content) {
  in = std::make_unique<std::istringstream>(std::move(content));
  name = "(text)";
  line.clear();
  pos = 0;
  lineNumber = 0;
  ended = false;
}

void StorageSectionReader::TooLong() const {
  if (out != nullptr)
    *out << "error reading storage content file " << name << ": line " << lineNumber
         << " is longer than " << kLineLimit << " characters\n";
  throw ErrorCode(kStorageContent);
}

// At the end line is left empty with pos 0, so repeated calls keep returning false.
bool StorageSectionReader::Ensure() {
  if (pos < line.size()) return true;
  line.clear();
  pos = 0;
  if (ended || in == nullptr) return false;
  std::streambuf* buffer = in->rdbuf();
  // Counted even when nothing follows, which agrees with LineNumber: after the only line "a\n" it
  // gives 1 + 1 = 2, and after the failing read lineNumber itself is 2.
  ++lineNumber;
  for (;;) {
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      ended = true;
      break;
    }
    // Tested before the character is stored: kLineLimit characters and a line end pass, one more
    // character throws.
    if (c != '\n' && line.size() == kLineLimit) TooLong();
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  // A last line without a line end is still delivered; ended is already set, so the call after it
  // fails.
  return !line.empty();
}

bool StorageSectionReader::FindLine(std::string_view key, bool needsLineEnd) {
  while (Ensure()) {
    // Leaves pos where it was, on the unfinished last line.
    if (needsLineEnd && line.back() != '\n') return false;
    const bool found = std::string_view(line).substr(pos).find(key) != std::string_view::npos;
    // Moves on before the result is looked at, so after a hit the next read begins on the line
    // below the key.
    pos = line.size();
    if (found) return true;
  }
  return false;
}

int64_t StorageSectionReader::LineNumber() const {
  // Past the end of a whole line the reader stands on the next one.
  const bool past = pos >= line.size() && !line.empty() && line.back() == '\n';
  return lineNumber + (past || lineNumber == 0 ? 1 : 0);
}

void StorageSectionReader::SkipSpace() {
  while (Ensure()) {
    while (pos < line.size() && Blank(line[pos])) ++pos;
    if (pos < line.size()) return;
  }
}

// Only measures and moves nothing. Digits on both sides of the point are counted together, so "5."
// and ".5" pass but "." does not. An exponent without digits is not taken in: for "2e" the scan
// stops at the 'e', which is no blank, and the text is refused. With whole, "12.5" is refused in
// the same way at the point.
size_t StorageSectionReader::NumberEnd(bool whole) const {
  const std::string& text = line;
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
  // A number ends at a blank or at the end of the file (a line ends with
  // its line end, but the last one).
  if (p < text.size() && !Blank(text[p])) return pos;
  return p;
}

template <typename T, typename Parse>
bool StorageSectionReader::Number(T& value, bool whole, Parse parse) {
  SkipSpace();
  if (pos >= line.size()) return false;
  const size_t end = NumberEnd(whole);
  T v{};
  // A refused text leaves value and pos unchanged, so the caller can still read it another way,
  // for instance with RestOfLine.
  if (end == pos || !parse(std::string(line, pos, end - pos), v)) return false;
  value = v;
  pos = end;
  return true;
}

bool StorageSectionReader::Int(int32_t& value) {
  return Number(value, true, [](const std::string& digits, int32_t& v) {
    // Twelve characters always fit a long long, so strtoll cannot overflow and the range test
    // below sees the true value.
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
    // strtod gives infinity for a number too large, so "1e999" is refused here.
    return std::isfinite(v);
  });
}

bool StorageSectionReader::Float(float& value) {
  return Number(value, false, [](const std::string& number, float& v) {
    v = std::strtof(number.c_str(), nullptr);
    return std::isfinite(v);
  });
}

// Judges by the first character alone; a read may still refuse what follows, as with "-x".
bool StorageSectionReader::NumberOnLine() {
  const std::string_view rest = RestOfLine();
  return !rest.empty() && (Digit(rest[0]) || rest[0] == '-' || rest[0] == '+' || rest[0] == '.');
}

// The view points into line and holds only until another line is fetched. The blank skip stops at
// the line end, so an empty line gives an empty view. A '\r' after text stays in the view.
std::string_view StorageSectionReader::RestOfLine() {
  if (!Ensure()) return {};
  size_t p = pos;
  while (p < line.size() && Blank(line[p]) && line[p] != '\n') ++p;
  size_t end = line.size();
  if (end > p && line[end - 1] == '\n') --end;
  return std::string_view(line).substr(p, end - p);
}

// When the current line is already used up, as after FindLine, this fetches the following line and
// skips that one.
void StorageSectionReader::SkipLine() {
  if (Ensure()) pos = line.size();
}

// Blanks and empty lines still ahead count as content, so true means that not even a line end is
// left.
bool StorageSectionReader::AtEnd() { return !Ensure(); }
