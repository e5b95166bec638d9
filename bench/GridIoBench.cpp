// Reading and writing a 1000 x 1000 binary grid, beside a plain fread /
// fwrite of the same bytes in one call: the grid reader and writer should
// reach at least half of the plain speed. HeaderStatistics measures the part
// of the writer that the plain write does not do: the weighted statistics of
// every cell, a sequential double sum whose order fixes its rounding;
// HeaderStatisticsOfFour those of four grids side by side.
// The cells of a 1000 x 1000 ASCII grid, most outside the domain as nodata,
// are read beside a plain fread of the text and strtof of each number.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/AsciiFloatReader.h"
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

// The statistics of four grids at once, as the run's end gathers those of
// the files it writes together: beside four times HeaderStatistics.
void HeaderStatisticsOfFour(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    GridStatistics stats[kGridsSideBySide] = {GridStatistics(-9999), GridStatistics(-9999),
                                              GridStatistics(-9999), GridStatistics(-9999)};
    GridStatistics* of[kGridsSideBySide] = {&stats[0], &stats[1], &stats[2], &stats[3]};
    for (int32_t i = 1; i <= kSide; ++i) {
      const float* const rows[kGridsSideBySide] = {f.grid[i], f.grid[i], f.grid[i], f.grid[i]};
      AddRowsSideBySide(of, rows, kGridsSideBySide, nullptr, 1, kSide);
    }
    benchmark::DoNotOptimize(stats[3].Get());
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(static_cast<size_t>(state.iterations()) * kBytes * kGridsSideBySide));
}

// The cells of an ASCII grid as a catchment's grid has them: three in five
// nodata in runs along the rows, the others of one or two decimals.
struct AsciiFixture {
  std::string path = TempPath("talvorun-bench.asc");
  std::vector<float> cells = std::vector<float>(size_t{kSide + 1} * (kSide + 1));
  std::vector<float*> rows = std::vector<float*>(kSide + 1);
  size_t bytes = 0;
  AsciiFixture() {
    std::string text;
    for (int32_t i = 1; i <= kSide; ++i) {
      for (int32_t j = 1; j <= kSide; ++j) {
        char word[32];
        const bool outside = j < kSide / 5 + (i % 97) || j > kSide - kSide / 5 - (i % 89);
        std::snprintf(word, sizeof word, outside ? "-9999.0" : (i + j) % 3 ? "%.1f" : "%.2f",
                      static_cast<double>((i * 31 + j) % 977) * 0.37);
        text += word;
        text += j < kSide ? ' ' : '\n';
      }
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    bytes = text.size();
    for (size_t r = 0; r <= kSide; ++r) rows[r] = &cells[r * (kSide + 1)];
  }
  ~AsciiFixture() { std::filesystem::remove(path); }
};

AsciiFixture& SharedAscii() {
  static AsciiFixture f;
  return f;
}

void PlainStrtofAscii(benchmark::State& state) {
  AsciiFixture& f = SharedAscii();
  std::vector<char> text(f.bytes + 1);
  for (auto _ : state) {
    std::FILE* file = std::fopen(f.path.c_str(), "rb");
    benchmark::DoNotOptimize(std::fread(text.data(), 1, f.bytes, file));
    std::fclose(file);
    text[f.bytes] = '\0';
    const char* p = text.data();
    for (int32_t i = 1; i <= kSide; ++i)
      for (int32_t j = 1; j <= kSide; ++j) {
        char* end = nullptr;
        f.rows[static_cast<size_t>(i)][j] = std::strtof(p, &end);
        p = end;
      }
    benchmark::DoNotOptimize(f.cells.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide);
}

void ReadAsciiGrid(benchmark::State& state) {
  AsciiFixture& f = SharedAscii();
  for (auto _ : state) {
    std::FILE* file = std::fopen(f.path.c_str(), "rb");
    benchmark::DoNotOptimize(ReadPlainAsciiGrid(file, kSide, kSide, f.rows.data()));
    std::fclose(file);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide);
}

BENCHMARK(PlainFwrite)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainFread)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(HeaderStatistics)->Unit(benchmark::kMillisecond);
BENCHMARK(HeaderStatisticsOfFour)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainStrtofAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadAsciiGrid)->Unit(benchmark::kMillisecond);

}  // namespace
