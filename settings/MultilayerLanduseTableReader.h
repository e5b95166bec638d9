#pragma once
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <vector>

#include "MultilayerLanduseRecord.h"

// Reads the entries of "[multilayer_landuse]" from a control file positioned
// on the line after the section name: the count N, then N entries, each
// opening with a line that holds "Landuse_Layers" and running to its "}".
// Record 0 is the header whose code is N.
class MultilayerLanduseTableReader {
 public:
  MultilayerLanduseTableReader(std::ostream& messages, std::FILE* controlFile, int32_t tableVariant)
      : out(messages), file(controlFile), variant(tableVariant) {}
  // A failure prints its message and throws 110; entries with different
  // layer counts throw 111.
  std::vector<MultilayerLanduseRecord> Read();

 private:
  std::ostream& out;
  std::FILE* file;
  int32_t variant;
};
