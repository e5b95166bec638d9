#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "gridinfo.h"

// The state grids of a run's end, named in the storage content file with
// the checksum of each file, so that a run that starts from the file takes
// only grids that belong with it: grids written after the file (a kill
// between the two) or copied in from another step are refused.
//
// Section layout: the tag line, a line "<checksum> <file name>" per grid
// (the checksum in 16 hexadecimal digits), then an empty line. A file of an
// older run has no section and names no grid: nothing to compare.
class StateGridList {
 public:
  static constexpr const char* kTag = "[state_grids]";

  // The 64-bit checksum (FNV-1a) of a file's bytes; none when the file
  // cannot be read.
  static std::optional<uint64_t> Checksum(const std::string& path);
  // The section for the state grids of store[1..499] whose files were
  // written at the run's last step; empty when there is none.
  static std::string Section(const gridinfo* store);
  // The grids the section of the file fileName names, by file name; none
  // without the section.
  static std::map<std::string, uint64_t> Read(const std::string& fileName, std::ostream& out);
  // Every state grid of store that this run read back and the file names
  // must be the file named: 0, or 71 after a message naming the grid and
  // the storage content file.
  static int32_t Check(const gridinfo* store, const std::string& fileName, std::ostream& out);
};
