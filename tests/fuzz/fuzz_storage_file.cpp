// The storage content file: the input is the whole file. A soil model on
// three subbasins with flow times (read control 3) reads its section at its
// set-up and steps once; a routing model on six subbasins (an OL channel, a
// SUMTRIB channel, a constant inflow and a reservoir) reads its section
// after the warm-up and steps three times. Both are released into one
// container, which replaces the file. The routing model then reads the file
// once more with a river-flow table set, whose records the section then
// carries, and steps once. A result of 103 (an exception that is no
// ErrorCode) is a finding. The soil model and a few lists of its own read
// the carried state of the file first.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzOutcome.h"
#include "FuzzWorkDir.h"
#include "MemoryCatchment.h"
#include "NullStream.h"
#include "SixSubbasinCatchment.h"
#include "core/CarriedState.h"
#include "core/StorageContentFile.h"
#include "routing/abflussmodellklasse.h"
#include "soil/infiltrationsmodellklasse.h"

namespace {

constexpr float X = -9999;
const char* const kName = "storage.ste";

const std::vector<float> kSoilZones = {1, 1, 2, 2, 1, 2, 5, 5, 5, 2, 5, X};

class SoilCatchment : public MemoryCatchment {
 public:
  explicit SoilCatchment(std::ostream& out) : MemoryCatchment(out, 3, 4, kSoilZones) {
    Add("elevation", 500);
    Add("zonegrid_soilmodel", kSoilZones);
    Add("hydraulic_conductivity", 1e-5f);
    Add("topographic_faktor", {5, 6, 7, 8, 9, 10, 11, 12, 6, 7, 8, 9});
    Add("soil_storage", 0.5f);
    Add("available_soil_moisture", 120);
    Add("root_depth1", 1);
    Add("soil_types", 1);
    Add("precipitation", 12);
    Add("flow_times", {0, 100, 4000, 3600, 7000, 10, 20, 30, 40, 9000, 0, 3601});
  }
  SubmodelArgs Args() { return MemoryCatchment::Args("soil.cntrl", "infiltration_model"); }
};

const char* const kSoilSection =
    "[soil_model]\n1\n60\n2\n"
    "sd.grd\n0\nsuz.grd\n0\nsif.grd\n0\nsbia.grd\n0\nnfkia.grd\n0\nssp.grd\n0\nqd.grd\n0\n"
    "qi.grd\n0\npeak.grd\n"
    "qd.stat 0\nqi.stat 0\nqb.stat 0\nqbb.stat 0\nqg.stat 0\nsb.stat 0\nsuz.stat 0\nsif.stat 0\n"
    "sd.stat 0\n"
    "1 2 5\n0.02 0.02 0.02\n1e-6 1e-6 1e-6\n1 1 1\n2 2 2\n50 50 50\n10 10 10\n100 100 100\n"
    "1 1 1\n0.1 0.1 0.1\n5 5 5\n0.5 0.5 0.5\n5 5 5\n0.5 0.5 0.5\n0.2 0.2 0.2\n"
    "3\nstorage.ste\n[infiltration_model]\n0\n";

const char* const kRoutingSection =
    "[routing_model]\n1\n1440\n0.1 1000 10 2\nqr.stat 0\nnone.obs\n0\n0\n"
    "TG 5 A=40 F=1\n"
    "OL 3 kh=1 kv=1 bm=10 bf=10 hm=5 Mm=30 Mf=30 I=0.001 L=27000 A=10\n"
    "SUMTRIB 4 & 6 ( kh=2 kv=3 bm=10 bf=10 hm=5 Mm=30 Mf=30 I=0.001 L=9000 A=20\n"
    "ZL 1 = constant 0.5 kh=1 kv=1 bm=5 bf=10 hm=5 Mm=30 Mf=30 I=0.002 L=9000 A=10\n"
    "SP 1 file = res_1.txt V0 = 20000 C0 = 0)\n"
    "TG 2 A=20 F=1\nOL 1 kh=1 kv=1 bm=10 bf=10 hm=5 Mm=30 Mf=30 I=0.001 L=4000 A=10\n"
    "end of the list\n[output_interval]\n1\n1\n0\n0\n"
    "[abstraction_rule_reservoir_1]\n2\n0 0\n360000 1\n";

void Finding(const char* what) {
  std::fprintf(stderr, "\nfinding: the %s ended with 103\n", what);
  std::abort();
}

// The routing model warmed up, its state read from the file with the table
// (or none) set, steps steps; its section goes to file unless it is null.
void RoutingRun(std::ostream& out, riverflow_table* table, StorageContentFile* file,
                int64_t steps) {
  SixSubbasinCatchment catchment(out);
  int32_t error = 0;
  abflussmodellklasse routing(error, out, catchment.Args("routing.cntrl"), 0, nullptr);
  if (error == errcode::OtherException) Finding("routing model's set-up");
  if (error == 0)
    ErrorCodeOf([&] {
      std::vector<float> row(8, 1.5f), spare(8, 0.0f);
      std::vector<float*> runoff = {row.data(), spare.data()};
      routing.SetRunoffMatrix(runoff.data(), 1440);
      routing.InitRouting();
      routing.SetRiverflowTable(table);
      const std::string name = kName;
      routing.ReadStorageFile(&name, 1);
      routing.SetStatus(1);
      for (int64_t d = 1; d <= steps; ++d) routing.TimeStep(24, d, 1, 1995);
      if (file != nullptr) routing.SetStorageContentFile(file);
    });
  ErrorCodeOf([&] { routing.ClearMemory(); });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzWorkDir::CreateWithFixtures(argc, argv, [] {
    const std::string soil = kSoilSection, routing = kRoutingSection;
    FuzzWorkDir::Write("soil.cntrl", reinterpret_cast<const uint8_t*>(soil.data()), soil.size());
    FuzzWorkDir::Write("routing.cntrl", reinterpret_cast<const uint8_t*>(routing.data()),
                       routing.size());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzWorkDir::Scope inside;
  FuzzWorkDir::Write(kName, data, size);
  NullStream out;
  StorageContentFile file(kName);
  {
    SoilCatchment catchment(out);
    int32_t error = 0;
    infiltrationsmodellklasse soil(error, out, catchment.Args());
    if (error == errcode::OtherException) Finding("soil model's read of the storage content file");
    if (error == 0)
      ErrorCodeOf([&] {
        // the carried state as a run from the state grids reads it back
        CarriedState carried;
        soil.NameCarriedState(carried);
        std::vector<float> values(5, 0.0f);
        int32_t count = 0;
        carried.AddFloats("floats", values.data(), values.size(), 0, 1);
        carried.AddInt("count", &count, 0, 7);
        carried.Restore(kName, out);
      });
    if (error == 0)
      ErrorCodeOf([&] {
        soil.SetStatus(1);
        soil.TimeStep(1, 1, 6, 1995);
        soil.SetStorageContentFile(&file);
      });
    ErrorCodeOf([&] { soil.ClearMemory(); });
  }
  RoutingRun(out, nullptr, &file, 3);
  std::vector<riverflow_table> table(7);
  RoutingRun(out, table.data(), nullptr, 1);
  file.Commit(out);
  FuzzWorkDir::Clean();
  return 0;
}
