// Compilation of the control file's symbols into the copy every reader uses.
#include "ControlFileSymbols.h"
#include "defaultini.h"

void defaultini::CompileSymbols(const std::string& sourcePath, std::string& compiledName) {
  ControlFileSymbols(*out).CompileSymbols(sourcePath, compiledName);
}
