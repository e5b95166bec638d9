#include "LoadFollower.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

namespace {

// A look shorter than this says little: the counters move in ticks. The
// first look is shorter: a team too large for the machine costs most
// before it.
constexpr std::chrono::milliseconds kShortestLook(50), kFirstLook(20);

}  // namespace

LoadFollower::LoadFollower(int32_t team, int32_t ceiling) : cpus(machineload::AffinityCpus()) {
  course.ceiling = std::max(ceiling, 1);
  course.team = std::clamp(team, 1, course.ceiling);
  text.reserve(16384);
  ownBefore = machineload::ProcessCpuSeconds();
  readable = ownBefore >= 0 && Read(before);
  at = std::chrono::steady_clock::now();
}

bool LoadFollower::Read(CpuTimes& times) {
  const int fd = open("/proc/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text.clear();
  char block[4096];
  for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;)
    text.append(block, static_cast<size_t>(n));
  close(fd);
  const std::optional<CpuTimes> t = machineload::ParseCpuTimesOf(text, cpus);
  if (!t) return false;
  times = *t;
  return true;
}

int32_t LoadFollower::Look() {
  if (!readable) return course.team;
  const auto now = std::chrono::steady_clock::now();
  if (now - at < (looked ? kShortestLook : kFirstLook)) return course.team;
  looked = true;
  CpuTimes after;
  const double own = machineload::ProcessCpuSeconds();
  if (own < 0 || !Read(after)) {
    readable = false;
    return course.team;
  }
  const double seconds = std::chrono::duration<double>(now - at).count();
  // The process's own threads, spinning ones among them, hold cores that
  // are the run's: they count as idle.
  const double free =
      machineload::IdleCoresCountingOwn(before, after, (own - ownBefore) / seconds);
  before = after;
  ownBefore = own;
  at = now;
  return machineload::NextTeam(course, free);
}
