// Reading and writing a 1000 x 1000 binary grid, beside a plain fread /
// fwrite of the same bytes in one call: the grid reader and writer should
// reach at least half of the plain speed. HeaderStatistics measures the part
// of the writer that the plain write does not do: the weighted statistics of
// every cell, a sequential double sum whose order fixes its rounding.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/modelobject.h"

namespace {

constexpr int32_t kSide = 1000;
constexpr size_t kBytes = 48 + sizeof(float) * kSide * kSide;

// A model object over a full 1000 x 1000 domain.
class GridIoObject : public modelobject {
 public:
  GridIoObject() : modelobject(messages, "") {
    objectName = "bench";
    ncols = nrows = kSide;
    cellsize = 500;
    nodata = -9999;
    extents.assign(kSide + 1, RowExtent{1, kSide});
    rowExtents = extents.data();
  }
  std::ostringstream messages;

 private:
  std::vector<RowExtent> extents;
};

std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

struct Fixture {
  GridIoObject object;
  FloatMatrix grid = object.NewMatrix(1, kSide, 1, kSide);
  std::vector<char> bytes = std::vector<char>(kBytes);
  std::string path = TempPath("talvorun-bench.grd");
  Fixture() {
    for (int32_t i = 1; i <= kSide; ++i)
      for (int32_t j = 1; j <= kSide; ++j)
        grid[i][j] = static_cast<float>((i * 31 + j) % 977) * 0.25f;
    object.WriteGrid(path, grid);
  }
  ~Fixture() {
    object.FreeMatrix(grid, 1, kSide, 1, kSide);
    std::filesystem::remove(path);
  }
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

void PlainFwrite(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    std::FILE* file = std::fopen(f.path.c_str(), "wb");
    benchmark::DoNotOptimize(std::fwrite(f.bytes.data(), 1, f.bytes.size(), file));
    std::fclose(file);
  }
  state.SetBytesProcessed(static_cast<int64_t>(static_cast<size_t>(state.iterations()) * kBytes));
}

void WriteGrid(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) f.object.WriteGrid(f.path, f.grid);
  state.SetBytesProcessed(static_cast<int64_t>(static_cast<size_t>(state.iterations()) * kBytes));
}

void PlainFread(benchmark::State& state) {
  Fixture& f = Shared();
  f.object.WriteGrid(f.path, f.grid);
  for (auto _ : state) {
    std::FILE* file = std::fopen(f.path.c_str(), "rb");
    benchmark::DoNotOptimize(std::fread(f.bytes.data(), 1, f.bytes.size(), file));
    std::fclose(file);
  }
  state.SetBytesProcessed(static_cast<int64_t>(static_cast<size_t>(state.iterations()) * kBytes));
}

void ReadGrid(benchmark::State& state) {
  Fixture& f = Shared();
  f.object.WriteGrid(f.path, f.grid);
  for (auto _ : state) f.object.ReadGrid(f.path, f.grid, 0, false, false);
  state.SetBytesProcessed(static_cast<int64_t>(static_cast<size_t>(state.iterations()) * kBytes));
}

void HeaderStatistics(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    GridStatistics stats(-9999);
    for (int32_t i = 1; i <= kSide; ++i)
      for (int32_t j = 1; j <= kSide; ++j) stats.Add(f.grid[i][j], 1.0f);
    benchmark::DoNotOptimize(stats.Get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(static_cast<size_t>(state.iterations()) * kBytes));
}

BENCHMARK(PlainFwrite)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainFread)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(HeaderStatistics)->Unit(benchmark::kMillisecond);

}  // namespace
