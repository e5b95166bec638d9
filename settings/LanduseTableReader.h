#pragma once
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <vector>

#include "LanduseRecord.h"

// Reads the entries of "[landuse_table]" from a control file positioned on
// the line after the section name: the count N, then N entries, each keyed
// (a "{ }" block over any number of lines) or an old one-line entry. The
// table has N + 1 records; record 0 is the header whose code is N.
class LanduseTableReader {
 public:
  LanduseTableReader(std::ostream& messages, std::FILE* controlFile, int32_t tableVariant)
      : out(messages), file(controlFile), variant(tableVariant) {}
  // Every failure prints its message and throws 29.
  std::vector<LanduseRecord> Read();

 private:
  std::ostream& out;
  std::FILE* file;
  int32_t variant;
};
