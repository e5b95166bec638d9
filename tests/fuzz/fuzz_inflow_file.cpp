// The external inflow and abstraction input tables: the input is a table
// file. An inflow is set up on it from its first data row's date (from the
// first line, and from a later start row and column), then read step by
// step along the file's own dates until it ends or a date does not follow;
// a "from_file" abstraction reads the same file over as many steps.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzOutcome.h"
#include "FuzzWorkDir.h"
#include "NullStream.h"
#include "routing/AreaTable.h"
#include "routing/routingclass.h"

namespace {

constexpr int32_t kMaxSteps = 5000;
const char* const kPath = "inflow.txt";

struct Start {
  int32_t year = 0, month = 0, day = 0, hour = 0;
};

// One description (TG 1, n = 1) whose only element is inflow 1.
void RunInflow(const Start& start, int64_t startRow, int32_t column) {
  NullStream out;
  std::vector<int32_t> codeToIndex{0, 1};
  std::vector<ZoneRecord> zones(2);
  AreaTable areas{{10, 1}, {1, 1}};
  RoutingDescriptionArgs a;
  a.dt = 60;
  a.tgArea = 10;
  a.tgCode = 1;
  a.nZL = 1;
  a.areaTable = &areas;
  a.subbasins = ZoneSet{zones.data(), codeToIndex.data(), 1, 1};
  int32_t error = 0;
  routingclass d(error, out, a);
  if (error != 0) return;
  if (ErrorCodeOf([&] {
        d.SetZuflussModus(1, 1, 4, kPath, startRow, 0, column, start.year, start.month, start.day,
                          start.hour);
      }) != 0)
    return;
  // The dates the steps ask for are the file's own, read beside it.
  TimeSeriesTable dates;
  if (ErrorCodeOf([&] { dates.Open(kPath, 0, 100000); }) != 0) return;
  std::vector<float> flow(3, 0.0f);
  for (int32_t step = 0; step < kMaxSteps; ++step) {
    int32_t y = start.year, m = start.month, dd = start.day, h = start.hour;
    dates.GetDate(y, m, dd, h);
    if (y < 1000) y += 1900;
    if (ErrorCodeOf([&] { d.ReadInflowFiles(flow.data(), y, m, dd, h); }) != 0) break;
    dates.Next();
  }
  ErrorCodeOf([&] { d.ClearMemory(); });
}

void RunFromFile(const Start& start, int32_t column) {
  NullStream out;
  AL_class e;
  e.SetLinks(out, nullptr, 0, 1, 10, 1, 60);
  std::string text = " = from_file input_file = " + std::string(kPath) +
                     " column = " + std::to_string(column) + " output_file = out.txt)";
  if (ErrorCodeOf([&] {
        e.ParseDescription(1, text, start.year, start.month, start.day, start.hour);
      }) != 0)
    return;
  float flow[2] = {};
  volatile float sink = 0;
  for (int32_t step = 0; step < kMaxSteps; ++step) {
    double sum = 0;
    // A broken row ends the run with its code, as bad input should.
    if (ErrorCodeOf([&] { sink = e.Abstraction(flow, sum, 1e6f, 2005, step == 0 ? 0 : 1, 1, 0); }) != 0)
      break;
    if (e.InputTable()->state == TimeSeriesTable::kEnd) break;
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
  FuzzWorkDir::Write(kPath, data, size);
  Start start;
  int32_t columns = 0;
  {
    TimeSeriesTable t;
    if (ErrorCodeOf([&] { t.Open(kPath, 0, 100000); }) == 0 &&
        t.state != TimeSeriesTable::kCannotOpen) {
      t.GetDate(start.year, start.month, start.day, start.hour);
      if (start.year < 1000) start.year += 1900;
      columns = static_cast<int32_t>(std::min<int64_t>(t.columnCount, 1000));
    }
  }
  RunInflow(start, 1, 5);
  RunInflow(start, 3, 4 + columns);
  RunInflow(start, 1, 6 + columns);
  RunFromFile(start, 0);
  RunFromFile(start, columns);
  FuzzWorkDir::Clean();
  return 0;
}
