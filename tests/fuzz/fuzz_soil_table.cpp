// The soil table: the input is the body of "[soil_table]" (the count, then
// the entries), read by the settings object from a control file that holds
// only that section. Every layer of every record read is then looked up.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "FuzzOutcome.h"
#include "FuzzWorkDir.h"
#include "NullStream.h"
#include "core/gridinfo.h"
#include "settings/defaultini.h"

namespace {
// The settings object with the soil table's step alone.
class SoilTableReader : public defaultini {
 public:
  SoilTableReader(int32_t& error, std::ostream& out, gridinfo* store)
      : defaultini(error, out, "soil.cntrl", 1, store) {}
  void Read() {
    OpenCompiledCopy("error opening ", 28);
    ReadSoilTable(1);
  }
  const std::vector<SoilRecord>& Table() const { return tables.soilTable; }
};

void LookUp(const SoilRecord& r) {
  volatile double sink = 0;
  for (int32_t j = 0; j <= r.layerCount; ++j) {
    if (static_cast<size_t>(j) >= r.thetaForConductivity.size()) break;
    for (double theta : {-1.0, 0.0, 0.05, 0.2, 0.45, 2.0}) {
      sink = r.SuctionFromTheta(j, theta);
      sink = r.RelConductivity(j, theta);
    }
    for (double h : {-1.0, 0.0, 0.004, 1.0, 149.0, 150.0, 1e9}) sink = r.ThetaFromSuction(j, h);
  }
  (void)sink;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzWorkDir::CreateWithFixtures(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzWorkDir::Scope inside;
  std::vector<uint8_t> text;
  for (char c : std::string_view("[soil_table]\n")) text.push_back(static_cast<uint8_t>(c));
  text.insert(text.end(), data, data + size);
  FuzzWorkDir::Write("soil.cntrl", text.data(), text.size());
  NullStream out;
  std::vector<gridinfo> store(kGridStoreEntries);
  int32_t error = 0;
  SoilTableReader reader(error, out, store.data());
  if (error == 0 && ErrorCodeOf([&] { reader.Read(); }) == 0)
    for (size_t i = 1; i < reader.Table().size(); ++i) LookUp(reader.Table()[i]);
  ErrorCodeOf([&] { reader.ClearMemory(); });
  FuzzWorkDir::Clean();
  return 0;
}
