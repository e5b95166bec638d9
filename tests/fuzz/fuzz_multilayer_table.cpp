// The multilayer land-use table reader: the input is the body of
// "[multilayer_landuse]" (the count, then the entries).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzOutcome.h"
#include "FuzzWorkDir.h"
#include "NullStream.h"
#include "TableFile.h"
#include "settings/MultilayerLanduseTableReader.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzWorkDir::Create(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TableFile file(data, size);
  NullStream out;
  std::vector<MultilayerLanduseRecord> table;
  if (ErrorCodeOf([&] { table = MultilayerLanduseTableReader(out, file.get(), 1).Read(); }) != 0)
    return 0;
  // Every record read names its layers consistently.
  for (size_t i = 1; i < table.size(); ++i) {
    const MultilayerLanduseRecord& r = table[i];
    if (!r.LayerCodes.empty() &&
        (r.LayerCodes[0] != r.LayerCount || r.LayerCodes.size() != static_cast<size_t>(r.LayerCount) + 1 ||
         r.LayerCodesAsRead != r.LayerCodes))
      __builtin_trap();
  }
  return 0;
}
