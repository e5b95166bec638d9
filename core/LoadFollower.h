#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "MachineLoad.h"

// Follows the machine's load while a step region goes on: between its
// loops it looks at the CPU counters of the CPUs the process may use and
// at the process's own CPU time, and once a look has spanned at least 50 ms
// (the first 20 ms)
// gives the team that the cores left by other programs allow
// (machineload::NextTeam). Between two such looks it costs a clock
// reading. Where the counters cannot be read the team stays as it is.
class LoadFollower {
 public:
  // team: the threads that take work now, ceiling: the most they may be.
  LoadFollower(int32_t team, int32_t ceiling);

  // Between loops: the team for the next loops.
  int32_t Look();
  int32_t Team() const { return course.team; }

 private:
  bool Read(CpuTimes& times);

  machineload::TeamCourse course;
  std::vector<int32_t> cpus;  // of the affinity mask
  std::string text;           // the last reading of /proc/stat, its room kept
  bool readable = true;
  bool looked = false;  // a look has been taken
  CpuTimes before;
  double ownBefore = 0;  // the process's CPU seconds at before
  std::chrono::steady_clock::time_point at;
};
