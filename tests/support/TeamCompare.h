#pragma once
#include <omp.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Matrix.h"
#include "core/gridinfo.h"

// Steps a module at a team of one thread and at teams of more, and tells
// the first byte in which their outputs differ: the grids it hands on and
// the files it writes. The fixture's grid must be larger than the parallel
// threshold, or the teams would run the same loops on one thread alike.
namespace teamcompare {

// A grid as a step left it: its cells row by row.
struct NamedGrid {
  std::string name;
  int32_t rows = 0, cols = 0;
  std::vector<float> values;
};

// Cells 1..rows x 1..cols of m (nothing for a null matrix).
NamedGrid GridOf(std::string name, FloatMatrix m, int32_t rows, int32_t cols);
// The grid of the store entry registered as name; an empty grid of that
// name where none is.
NamedGrid StoreGrid(const std::vector<gridinfo>& store, std::string_view name, int32_t rows,
                    int32_t cols);

// How a module runs. Each run starts afresh with build (making the fixture
// and the module), then step(k) for k = 1..steps; after every step grids()
// gives what the module hands on, and after the last, finish() ends the
// run (freeing the module writes its last files). Every file below folder
// is compared, then the folder is put back as it was before build.
struct Run {
  std::function<void()> build;
  std::function<void(int32_t step)> step;
  int32_t steps = 1;
  std::function<std::vector<NamedGrid>()> grids;
  std::function<void()> finish;
  std::filesystem::path folder;  // empty: no files compared
  // The steps in one step region, as the time loop takes them; else each
  // row loop is a parallel region of its own.
  bool stepRegion = true;
};

// The threads of a run and the runtime schedule of its loops outside a
// step region.
struct Team {
  int32_t threads = 1;
  omp_sched_t schedule = omp_sched_static;
  int32_t chunk = 0;
};

// One thread and eight with the static and with the dynamic,1 schedule:
// the teams of a module's loops outside a step region.
inline const std::vector<Team> kSchedules = {{1, omp_sched_static, 0},
                                             {8, omp_sched_static, 0},
                                             {8, omp_sched_dynamic, 1},
                                             {1, omp_sched_dynamic, 1}};

// Runs run with each team and compares every output with the first team's:
// an empty text where every byte is the same, else which team, which step
// and grid or which file, where, and both values. Fails as well when no
// grid compared is above the parallel threshold.
std::string FirstDifference(const Run& run, const std::vector<Team>& teams = {{1}, {4}});

}  // namespace teamcompare
