#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Where the lines of a compiled control-file copy come from. The compile
// leaves out comment lines and symbol definitions, so line n of the copy is
// a later line of the user's file; a message about the copy names the line
// the user wrote. The compile records the map under the copy's name; every
// object of the run reads the copy by that name.
class CompiledLineMap {
 public:
  struct Source {
    std::string file;
    int64_t line = 0;   // from 1
    bool end = false;   // past the last line of the copy: the end of file
  };

  // The map of the copy at copyPath, written from sourcePath: for each line
  // of the copy from 1 its line in the source. Replaces an earlier map of
  // the same copy.
  static void Record(const std::string& copyPath, const std::string& sourcePath,
                     std::vector<int64_t> sourceLines);
  // Drops the map of the copy (it was not written whole).
  static void Forget(const std::string& copyPath);
  // The source of line `line` of the copy at copyPath; false when no map
  // is recorded for it or the copy is no longer the one the map was made
  // for (its size changed).
  static bool Find(const std::string& copyPath, int64_t line, Source& source);
};
