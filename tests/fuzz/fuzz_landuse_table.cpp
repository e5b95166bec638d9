// The land-use table reader: the input is the body of "[landuse_table]"
// (the count, then the entries). Every record read is then looked up on a
// few days and dates, as the vegetation grids do.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzOutcome.h"
#include "FuzzWorkDir.h"
#include "NullStream.h"
#include "TableFile.h"
#include "settings/LanduseTableReader.h"

namespace {
using Row = LanduseRecord::SeasonalRow;
constexpr Row kRows[] = {Row::Albedo,         Row::VegCover,           Row::LAI,
                         Row::ResidueCover,   Row::StemDiameter,       Row::Roughness,
                         Row::RootDepth,      Row::EvapResistance,     Row::IntercepResistance,
                         Row::CanopyResistance};

void LookUp(const LanduseRecord& r) {
  volatile float sink = 0;
  LookupFault fault;
  for (int32_t day : {1, 59, 60, 200, 365, 366})
    for (float altitude : {0.0f, 1500.0f}) {
      for (Row row : kRows) sink = r.ValueAtJD(row, day, 1, 1, 1, altitude, fault);
      sink = r.VegetationTestAtJD(true, day, 1, 1, 1, altitude, fault);
      sink = r.VegetationTestAtJD(false, day, 1, 1, 1, altitude, fault);
    }
  for (int64_t month : {1, 2, 12})
    for (Row row : kRows) sink = r.ValueAtDate(row, 28, month, 2000, 1, 500.0f, 1, 1, fault);
  (void)sink;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzWorkDir::Create(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TableFile file(data, size);
  NullStream out;
  std::vector<LanduseRecord> table;
  if (ErrorCodeOf([&] { table = LanduseTableReader(out, file.get(), 1).Read(); }) == 0)
    for (size_t i = 1; i < table.size(); ++i) LookUp(table[i]);
  return 0;
}
