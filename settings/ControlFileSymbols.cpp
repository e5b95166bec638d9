#include "ControlFileSymbols.h"
#include "core/StringHelpers.h"

#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>

#include "core/CompiledLineMap.h"
#include "core/ErrorCode.h"

namespace {

constexpr const char* kRule = "\n-----------------------------------------------------------\n";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The UTF-8 byte-order mark that some editors put before the first line is
// no text of the control file: the first section's name follows it.
void DropByteOrderMark(std::string& firstLine) {
  if (firstLine.compare(0, 3, "\xEF\xBB\xBF") == 0) firstLine.erase(0, 3);
}

// Next line of the file, line end included; false at the end of the file.
// Everything after the first '#' is a comment the compile cuts anyway, so
// it is skipped and does not count: tooLong reports a line that holds more
// than limit characters before its comment (or its line end).
bool ReadLine(std::FILE* file, std::string& line, size_t limit, bool& tooLong) {
  line.clear();
  tooLong = false;
  bool comment = false;
  int c;
  while ((c = std::getc(file)) != EOF) {
    if (c == '\n') {
      line.push_back('\n');
      break;
    }
    if (comment) continue;
    line.push_back(static_cast<char>(c));
    if (c == '#') {
      comment = true;
    } else if (line.size() > limit) {
      tooLong = true;
      return true;
    }
  }
  return !line.empty();
}

// The first count white-space-delimited words of text.
std::vector<std::string> Words(const std::string& text, size_t count) {
  std::vector<std::string> words;
  size_t i = 0;
  while (words.size() < count) {
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i == text.size()) break;
    const size_t start = i;
    while (i < text.size() && !IsSpace(text[i])) ++i;
    words.push_back(text.substr(start, i - start));
  }
  return words;
}

// Only a line whose first word is "$set" defines a symbol, so that a use
// such as $settings is substituted like any other.
bool IsDefinition(const std::string& line) {
  const auto first = Words(line, 1);
  return !first.empty() && first[0] == "$set";
}

// The first '#' ends the text; what stands before it is kept and so is the
// line end. A '#' in the first column (right after the blank put in front
// of every line) removes the whole line, line end included.
void CutComment(std::string& text) {
  const size_t hash = text.find('#');
  if (hash == std::string::npos) return;
  if (hash == 1 && text[0] == ' ') {
    text.resize(1);
    return;
  }
  const bool lineEnd = text.find('\n', hash) != std::string::npos;
  text.resize(hash);
  if (lineEnd) text.push_back('\n');
}

// Characters of a line after its leading blank, line end not counted.
size_t TextLength(const std::string& line) {
  size_t n = line.size();
  if (n > 0 && line[n - 1] == '\n') --n;
  return n > 0 ? n - 1 : 0;
}

void RemoveJoins(std::string& text) {
  for (size_t p = text.find("//"); p != std::string::npos; p = text.find("//"))
    text.erase(p, 2);
}

// Numbers and texts holding inf or nan often share a content by chance;
// only other contents are worth a warning when they repeat.
bool MayCollide(const std::string& content) {
  for (const char* special : {"inf", "nan", "INF", "NAN", "Inf", "Nan"})
    if (content.find(special) != std::string::npos) return false;
  char* end = nullptr;
  std::strtod(content.c_str(), &end);
  return end != content.c_str() + content.size();
}

}  // namespace

ControlFileSymbols::ControlFileSymbols(std::ostream& stream) : out(&stream) {}

void ControlFileSymbols::LimitError(int32_t lineNumber, const std::string& what) const {
  *out << kRule << "\npossible error in control file!\n\n"
       << what << " at line " << lineNumber << kRule;
  throw ErrorCode(errcode::ControlFileValue);
}

std::string& ControlFileSymbols::SubstituteSymbols(
    std::string& line, int32_t lineNumber, const std::vector<ControlFileSymbol>& symbols) const {
  CutComment(line);
  if (IsDefinition(line)) return line;

  // The symbols whose content is being substituted at the current '$' and
  // where that content ends in the line: a '$' word inside the content of
  // a symbol of the same name would be replaced for ever.
  struct Expansion {
    size_t symbol;
    size_t end;
  };
  std::vector<Expansion> open;
  for (size_t p = line.find('$'); p != std::string::npos; p = line.find('$')) {
    size_t e = p + 1;
    while (e < line.size() && !IsSpace(line[e]) && line.compare(e, 2, "//") != 0) ++e;
    const std::string word = line.substr(p, e - p);
    size_t i = 0;
    while (i < symbols.size() && symbols[i].name != word) ++i;
    if (i == symbols.size()) {
      *out << kRule << "\npossible error in control file!\n\n"
           << "undefied symbol at line " << lineNumber << ":\n"
           << line << "\n" << kRule;
      throw ErrorCode(errcode::ControlFileValue);
    }
    while (!open.empty() && open.back().end <= p) open.pop_back();
    for (const Expansion& x : open) {
      if (x.symbol == i) {
        *out << kRule << "\npossible error in control file!\n\n"
             << "symbol " << word
             << " is used in its own content (directly or through other symbols) at line "
             << lineNumber << ":\n"
             << line << "\n" << kRule;
        throw ErrorCode(errcode::ControlFileValue);
      }
    }
    const std::string& content = symbols[i].content;
    line.replace(p, word.size(), content);
    // A word that ran past the end of an enclosing content leaves the new
    // content to that symbol as well.
    for (Expansion& x : open)
      x.end = x.end >= e ? x.end + content.size() - word.size() : p + content.size();
    open.push_back({i, p + content.size()});
    if (TextLength(line) > kMaxLine)
      LimitError(lineNumber, "text longer than 1199 characters after substituting " + word);
  }
  RemoveJoins(line);
  return line;
}

void ControlFileSymbols::CompileSymbols(const std::string& controlFileName,
                                        std::string& compiledName) {
  *out << "compiling symbols in control file " << controlFileName << "\n";
  compiledName = ReplaceExtension(controlFileName, "$$$");
  // The copy would overwrite a control file that already bears its name.
  if (compiledName == controlFileName) {
    *out << "error: the control file " << controlFileName
         << " has the extension of its compiled copy (.$$$); please rename it\n";
    throw ErrorCode(28);
  }

  CompiledLineMap::Forget(compiledName);
  FilePtr in(std::fopen(controlFileName.c_str(), "r"));
  if (!in) {
    const int reason = errno;
    *out << "error opening " << controlFileName << SystemReason(reason) << "\n";
    throw ErrorCode(28);
  }
  const auto readError = [&] {
    *out << "error reading " << controlFileName << "\n";
    throw ErrorCode(28);
  };

  // First pass: the symbol table, each content substituted with the
  // symbols defined up to its own line.
  std::vector<ControlFileSymbol> symbols;
  // Symbols that share a content: the first pair is warned of as it is
  // found, the others only counted, so that many symbols of one content
  // give one warning and one count instead of a warning for every pair.
  struct SharedContent {
    size_t first;   // the symbol that has the content first
    size_t count;   // symbols with it
    size_t last;    // the last of them
  };
  std::vector<SharedContent> contents;
  std::map<std::string, size_t> contentIndex;  // content -> its entry in contents
  std::string raw;
  std::string line;
  bool tooLong = false;
  int32_t number = 0;
  while (ReadLine(in.get(), raw, kMaxLine, tooLong)) {
    ++number;
    if (tooLong) LimitError(number, "line longer than 1199 characters");
    if (number == 1) DropByteOrderMark(raw);
    line = " " + raw;
    CutComment(line);
    if (!IsDefinition(line)) continue;
    if (symbols.size() == kMaxSymbols) LimitError(number, "more than 999 symbols");
    auto words = Words(line, 4);
    words.resize(4);
    const std::string& name = words[1];
    std::string content = words[3];
    if (name.size() > kMaxSymbolText)
      LimitError(number, "symbol name longer than 299 characters");
    if (content.size() > kMaxSymbolText)
      LimitError(number, "content of symbol " + name + " longer than 299 characters");
    symbols.push_back({name, content});
    SubstituteSymbols(content, number, symbols);
    if (content.size() > kMaxSymbolText)
      LimitError(number, "content of symbol " + name +
                             " longer than 299 characters after substitution");
    symbols.back().content = content;
    if (MayCollide(content)) {
      const size_t self = symbols.size() - 1;
      const auto [at, isNew] = contentIndex.emplace(content, contents.size());
      if (isNew) {
        contents.push_back({self, 1, self});
      } else {
        SharedContent& c = contents[at->second];
        ++c.count;
        c.last = self;
        if (c.count == 2)
          *out << "\n------------------------ WARNING --------------------------\n"
               << "\npossible error in control file!\n\n"
               << "content of symbol " << symbols[c.first].name << " is the same as symbol "
               << name << ", \n (what is: " << content << ").\n"
               << "this may leed to collusions!\n"
               << kRule;
      }
    }
  }
  if (std::ferror(in.get())) readError();
  for (const SharedContent& c : contents) {
    if (c.count < 3) continue;
    *out << "\n------------------------ WARNING --------------------------\n"
         << "\npossible error in control file!\n\n"
         << c.count - 2 << " more symbols have the content of symbol " << symbols[c.first].name
         << ", the last of them " << symbols[c.last].name << ", \n (what is: "
         << symbols[c.first].content << ").\n"
         << "this may leed to collusions!\n"
         << kRule;
  }

  if (std::fseek(in.get(), 0, SEEK_SET) != 0) {
    *out << "error rewinding " << controlFileName << "\n";
    throw ErrorCode(28);
  }
  FilePtr copy(std::fopen(compiledName.c_str(), "w"));
  if (!copy) {
    const int reason = errno;
    *out << "error opening " << compiledName << SystemReason(reason) << "\n";
    throw ErrorCode(28);
  }
  // A copy left half written by a failure would be read by nobody; remove it.
  struct PartialCopy {
    const std::string& name;
    bool complete = false;
    ~PartialCopy() {
      if (!complete) std::remove(name.c_str());
    }
  } partial{compiledName};

  // Second pass: every line substituted; definitions at the start of a
  // line and lines the comment rule emptied are left out. Each line written
  // keeps its own line end (a content holds no white space), so the copy's
  // lines map one to one onto the lines they came from.
  std::vector<int64_t> sourceLines;
  number = 0;
  while (ReadLine(in.get(), raw, kMaxLine, tooLong)) {
    ++number;
    if (tooLong) LimitError(number, "line longer than 1199 characters");
    if (number == 1) DropByteOrderMark(raw);
    line = " " + raw;
    SubstituteSymbols(line, number, symbols);
    if (line.size() > 1 && line[1] != '$') {
      std::fwrite(line.data() + 1, 1, line.size() - 1, copy.get());
      sourceLines.push_back(number);
    }
  }
  if (std::ferror(in.get())) readError();

  if (std::fclose(in.release()) != 0) {
    *out << "error closing " << controlFileName << "\n";
    throw ErrorCode(11);
  }
  std::FILE* written = copy.release();
  const bool writeFailed = std::ferror(written) != 0;
  if (std::fclose(written) != 0 || writeFailed) {
    *out << "error closing " << compiledName << "\n";
    throw ErrorCode(11);
  }
  partial.complete = true;
  CompiledLineMap::Record(compiledName, controlFileName, std::move(sourceLines));
}
