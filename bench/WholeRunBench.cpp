// The whole run of the real catchment with every module on (the project's
// whole-chain control file): start-up, the daily time loop and the release,
// at the default settings (argument 0: no count given, the team follows the
// machine's load) and at 1, 2, 4 and 8 threads given as OMP_NUM_THREADS. January 1989 by default; with
// TALVORUN_WHOLE_RUN_YEARS=5 in the environment, 1989-1993. The run works in
// a folder of its own under the temporary directory, the data linked in.
// Figures in catchment cell-steps per second (46,545 cells times the steps
// over the wall time); the counters give each module's share of the wall
// time of the time loop. Beside it a plain yardstick of the same number of
// cell-steps: one direct parallel loop over the catchment cells with a
// degree-day snow pack, a soil bucket and a linear storage per cell.
// The loaded mode (BM_WholeRunLoaded, BM_WholeRunYardstickLoaded) runs the
// same beside as many busy processes as the machine has cores, as on a shared
// node: there the run at the default must not be slower than at one
// thread, whatever the wait policy. Runs side by side, fenced runs and load
// that comes half-way are bench/many_runs.sh's.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ModellApplication.h"
#include "app/StepPartTimes.h"
#include "core/ErrorCode.h"

#ifndef TALVORUN_REALDATA_DIR
#define TALVORUN_REALDATA_DIR ""
#endif
#ifndef TALVORUN_TESTS_DIR
#define TALVORUN_TESTS_DIR ""
#endif

namespace {

namespace fs = std::filesystem;

constexpr int64_t kCatchmentCells = 46545;

bool FiveYears() {
  const char* years = std::getenv("TALVORUN_WHOLE_RUN_YEARS");
  return years != nullptr && std::string(years) == "5";
}
// Daily steps from 1 January 1989 to the end of the period.
int64_t Steps() { return FiveYears() ? 365 * 5 + 1 : 31; }

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The run's own folder: data/ links to the catchment's files, out/ for the
// results, run.cntrl the whole-chain control file over the period.
class RunFolder {
 public:
  RunFolder() {
    const fs::path source = fs::path(TALVORUN_REALDATA_DIR) / "testdomain-500m";
    if (!fs::exists(source / "dem.asc")) return;
    dir = fs::temp_directory_path() / ("talvorun-whole-run-bench-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "out");
    for (const fs::directory_entry& e : fs::directory_iterator(source))
      fs::create_symlink(e.path(), dir / "data" / e.path().filename());
    std::string text = ReadText(fs::path(TALVORUN_TESTS_DIR) / "realdata/testdomain-500m-full.cntrl");
    const auto set = [&](const std::string& name, const std::string& value) {
      text = std::regex_replace(text, std::regex("\\$set \\$" + name + " = [^\\n]*"),
                                "$$set $$" + name + " = " + value);
    };
    set("realdata", "data/");
    if (!FiveYears()) {
      set("end_day", "31");
      set("end_month", "1");
      set("end_year", "1989");
    }
    std::ofstream(dir / "run.cntrl") << text;
    ready = true;
  }
  ~RunFolder() {
    if (!dir.empty()) fs::remove_all(dir);
  }
  bool ready = false;
  fs::path dir;
};

RunFolder& Folder() {
  static RunFolder folder;
  return folder;
}

// An empty out/ for the next run. Not part of a run's time: removing the
// last run's files costs the file system more than writing them.
void ClearOutputs() {
  fs::remove_all(Folder().dir / "out");
  fs::create_directories(Folder().dir / "out");
}

// Runs the control file once in the run folder; false with the run's
// messages on std::cerr if it failed.
bool RunOnce(StepPartTimes& times) {
  const fs::path caller = fs::current_path();
  fs::current_path(Folder().dir);
  std::ostringstream messages;
  bool ok = true;
  try {
    char program[] = "talvorun", control[] = "run.cntrl";
    char* argv[] = {program, control, nullptr};
    ModellApplication app(messages, 2, argv, 1);
    app.partTimes = &times;
    app.run();
    app.ClearMemory();
  } catch (const ErrorCode& e) {
    std::cerr << messages.str() << "\nthe run ended with code " << e.value << "\n";
    ok = false;
  }
  fs::current_path(caller);
  return ok;
}

// As many processes as the machine has cores, each a shell spinning in an
// empty loop until the object goes. Other programs on a shared node are
// other processes: the run counts what its own process takes as its own,
// so busy threads of this process would not look like a busy machine. The
// shells are spawned, not forked copies of this process: the copies would
// share its memory, and every page it writes afterwards would be copied.
class BusyProcesses {
 public:
  BusyProcesses() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    char sh[] = "sh", c[] = "-c", loop[] = "while :; do :; done";
    char* const argv[] = {sh, c, loop, nullptr};
    for (unsigned i = 0; i < cores; ++i) {
      pid_t child = 0;
      if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, argv, environ) == 0)
        children.push_back(child);
    }
  }
  ~BusyProcesses() {
    for (const pid_t child : children) kill(child, SIGKILL);
    for (const pid_t child : children) waitpid(child, nullptr, 0);
  }
  BusyProcesses(const BusyProcesses&) = delete;
  BusyProcesses& operator=(const BusyProcesses&) = delete;

 private:
  std::vector<pid_t> children;
};

// threads > 0: that count, given as a user gives it; 0: the default.
void SetThreads(int64_t threads) {
  static const int offered = omp_get_max_threads();
  if (threads > 0) {
    setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    omp_set_num_threads(static_cast<int>(threads));
  } else {
    unsetenv("OMP_NUM_THREADS");
    omp_set_num_threads(offered);
  }
}

void BM_WholeRun(benchmark::State& state) {
  if (!Folder().ready) {
    state.SkipWithError("the real catchment is not at " TALVORUN_REALDATA_DIR);
    return;
  }
  SetThreads(state.range(0));
  StepPartTimes times;
  for (auto _ : state) {
    ClearOutputs();
    const auto start = std::chrono::steady_clock::now();
    if (!RunOnce(times)) {
      state.SkipWithError("the run failed");
      return;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations() * kCatchmentCells * Steps());
  using P = StepPartTimes;
  const auto of = [&](std::initializer_list<P::Part> parts) {
    double s = 0;
    for (P::Part p : parts) s += times.seconds[p];
    return s;
  };
  double loop = 0;
  for (double s : times.seconds) loop += s;
  const auto share = [&](const char* name, double seconds) {
    state.counters[name] = loop > 0 ? seconds / loop : 0;
  };
  share("radiation", of({P::kRadiation}));
  share("et", of({P::kPotentialEt, P::kSnowEvaporation, P::kRealEt}));
  share("snow", of({P::kSnow}));
  share("interception", of({P::kInterception}));
  share("soil", of({P::kSoil}));
  share("routing", of({P::kRouting}));
  share("interpolation", of({P::kCorrection, P::kInterpolation}));
  share("output", of({P::kGridOutput}));
  share("step_end", of({P::kEndOfStep}));
  // the threads the time loop began on
  state.counters["team"] = times.threads;
  // the time loop's share of the whole run (the rest: start-up and release)
  state.counters["loop_s"] =
      benchmark::Counter(loop, benchmark::Counter::kAvgIterations);
}

void BM_WholeRunYardstick(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const int64_t n = kCatchmentCells, steps = Steps();
  std::vector<float> p(static_cast<size_t>(n)), t(static_cast<size_t>(n)), snow(p.size()),
      soil(p.size(), 100), store(p.size()), q(p.size());
  for (int64_t i = 0; i < n; ++i) {
    p[static_cast<size_t>(i)] = static_cast<float>(i % 17) * 0.3f;
    t[static_cast<size_t>(i)] = static_cast<float>(i % 23) - 8.0f;
  }
  for (auto _ : state) {
    for (int64_t s = 0; s < steps; ++s) {
#pragma omp parallel for num_threads(threads) schedule(static)
      for (int64_t i = 0; i < n; ++i) {
        const size_t k = static_cast<size_t>(i);
        const float temperature = t[k] + static_cast<float>(s % 365) * 0.05f - 9.0f;
        float water = temperature <= 0 ? 0.0f : p[k];
        snow[k] += temperature <= 0 ? p[k] : 0.0f;
        const float melt = temperature > 0 ? std::fmin(snow[k], 3.0f * temperature) : 0.0f;
        snow[k] -= melt;
        water += melt;
        soil[k] += water;
        const float excess = soil[k] > 200 ? soil[k] - 200 : 0.0f;
        soil[k] -= excess + soil[k] * 0.01f;
        store[k] += excess;
        q[k] = store[k] * 0.1f;
        store[k] -= q[k];
      }
      benchmark::DoNotOptimize(q.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * n * steps);
}

void BM_WholeRunLoaded(benchmark::State& state) {
  BusyProcesses busy;
  BM_WholeRun(state);
}

void BM_WholeRunYardstickLoaded(benchmark::State& state) {
  BusyProcesses busy;
  BM_WholeRunYardstick(state);
}

void Threads(benchmark::internal::Benchmark* b) {
  for (int64_t threads : {1, 2, 4, 8}) b->Arg(threads);
}
void ThreadsAndDefault(benchmark::internal::Benchmark* b) {
  for (int64_t threads : {0, 1, 2, 4, 8}) b->Arg(threads);
}

void LoadedThreads(benchmark::internal::Benchmark* b) {
  for (int64_t threads : {1, 8}) b->Arg(threads);
}
void LoadedThreadsAndDefault(benchmark::internal::Benchmark* b) {
  for (int64_t threads : {0, 1, 8}) b->Arg(threads);
}

}  // namespace

BENCHMARK(BM_WholeRun)
    ->Apply(ThreadsAndDefault)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_WholeRunYardstick)->Apply(Threads)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeRunLoaded)
    ->Apply(LoadedThreadsAndDefault)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_WholeRunYardstickLoaded)
    ->Apply(LoadedThreads)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
