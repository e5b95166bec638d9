#pragma once
#include <array>
#include <chrono>
#include <cstddef>

// Wall time of each part of the time loop, added up over a run. The
// application keeps it only when a caller hands one over (the whole-run
// benchmark); otherwise the loop pays one null test per part and step.
struct StepPartTimes {
  enum Part : size_t {
    kCorrection,
    kInterpolation,
    kGridOutput,  // the interpolated grids written out
    kRadiation,
    kPotentialEt,
    kSnow,
    kSnowEvaporation,
    kInterception,
    kSoil,
    kRealEt,
    kRouting,
    kEndOfStep,  // vegetation update, the step's end, the stations' next step
    kParts
  };
  std::array<double, kParts> seconds{};
  // Threads that took the time loop's rows at its first step (without a
  // count given the team follows the machine's load from then on).
  int threads = 0;

  void Start() { last = std::chrono::steady_clock::now(); }
  // Adds the time since the last call to part.
  void Lap(Part part) {
    const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    seconds[part] += std::chrono::duration<double>(now - last).count();
    last = now;
  }

 private:
  std::chrono::steady_clock::time_point last;
};
