#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "MachineLoad.h"

// Follows the machine's load while a run goes on: between steps it looks
// at the CPU counters of the CPUs the process may use and at the process's
// own CPU time, and once a look has spanned at least 50 ms gives the team
// that the cores left by other programs allow (machineload::NextTeam).
// Where the counters cannot be read the team stays as it is.
class LoadFollower {
 public:
  // team: the threads that take work now, ceiling: the most they may be.
  LoadFollower(int32_t team, int32_t ceiling);

  // After a step: the team for the next steps.
  int32_t AfterStep();
  int32_t Team() const { return course.team; }

 private:
  bool Read(CpuTimes& times);

  machineload::TeamCourse course;
  std::vector<int32_t> cpus;  // of the affinity mask
  std::string text;           // the last reading of /proc/stat, its room kept
  bool readable = true;
  CpuTimes before;
  double ownBefore = 0;  // the process's CPU seconds at before
  std::chrono::steady_clock::time_point at;
};
