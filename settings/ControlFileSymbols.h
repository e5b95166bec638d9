#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// One control-file symbol: its name with the leading '$' and its content.
struct ControlFileSymbol {
  std::string name;
  std::string content;
};

// Compiles a control file into its copy with the extension ".$$$": symbols
// defined by "$set <name> = <content>" lines are replaced by their content,
// comments are cut and "//" joins are closed up, so that no later reader
// sees a symbol, a comment or a "//". The settings object runs it as the
// first step of its start-up; every object reads only the copy afterwards.
class ControlFileSymbols {
 public:
  static constexpr size_t kMaxSymbols = 999;
  static constexpr size_t kMaxSymbolText = 299;  // characters of a name or a content
  static constexpr size_t kMaxLine = 1199;       // characters of a line after its leading blank

  explicit ControlFileSymbols(std::ostream& out);

  // Reads the control file, writes the compiled copy next to it and leaves
  // the copy's name in compiledName. Failures print their message and throw
  // ErrorCode: 28 (open, rewind, create), 11 (close), 17 (symbols, limits).
  void CompileSymbols(const std::string& controlFileName, std::string& compiledName);

  // Rewrites one line (with its leading blank) or one content in place: cuts
  // the comment; a definition line is returned as it is then; otherwise
  // every '$' word is replaced by the content of the first symbol of that
  // name and every "//" is removed. lineNumber only names the line in the
  // messages. Throws 17 for an undefined symbol, a symbol whose content uses
  // itself, or a line that grows beyond kMaxLine.
  std::string& SubstituteSymbols(std::string& line, int32_t lineNumber,
                                 const std::vector<ControlFileSymbol>& symbols) const;

 private:
  [[noreturn]] void LimitError(int32_t lineNumber, const std::string& what) const;

  std::ostream* out;
};
