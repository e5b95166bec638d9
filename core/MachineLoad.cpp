#include "MachineLoad.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace machineload {

namespace {

bool StartsWithCpu(std::string_view line) { return line.substr(0, 3) == "cpu"; }

// Seconds on a CPU-time clock into seconds; false where it cannot be read.
bool ClockSeconds(clockid_t clock, double& seconds) {
  timespec t{};
  if (clock_gettime(clock, &t) != 0) return false;
  seconds = static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  return true;
}

// Seconds of CPU time all threads of this process have taken so far.
double OwnCpuSeconds() {
  double seconds = 0;
  return ClockSeconds(CLOCK_PROCESS_CPUTIME_ID, seconds) ? seconds : 0;
}

std::optional<CpuTimes> ReadCpuTimes() {
  std::ifstream in("/proc/stat");
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseCpuTimes(text);
}

}  // namespace

std::optional<CpuTimes> ParseCpuTimes(std::string_view text) {
  CpuTimes t;
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!StartsWithCpu(line)) break;
    if (!first) {
      ++t.cpus;
      continue;
    }
    first = false;
    // "cpu  user nice system idle iowait irq softirq steal ..." (guest
    // time is counted in user already, so only the first eight).
    const char* p = line.data() + 3;
    const char* const e = line.data() + line.size();
    for (int32_t field = 0; field < 8; ++field) {
      while (p < e && *p == ' ') ++p;
      uint64_t v = 0;
      const auto r = std::from_chars(p, e, v);
      if (r.ec != std::errc()) {
        if (field < 4) return std::nullopt;
        break;
      }
      p = r.ptr;
      t.total += v;
      if (field == 3 || field == 4) t.idle += v;
    }
  }
  if (first || t.cpus < 1) return std::nullopt;
  return t;
}

double IdleCoresBetween(const CpuTimes& before, const CpuTimes& after) {
  if (after.total <= before.total || after.idle < before.idle || after.cpus < 1) return -1;
  const double share = static_cast<double>(after.idle - before.idle) /
                       static_cast<double>(after.total - before.total);
  return std::clamp(share, 0.0, 1.0) * after.cpus;
}

int32_t TeamForIdleCores(int32_t asked, double idle) {
  asked = std::max(asked, 1);
  if (!(idle >= 0)) return asked;
  const auto cores = static_cast<int32_t>(std::lround(idle));
  return std::clamp(cores, 1, asked);
}

double IdleCoresNow() {
  using std::chrono::milliseconds;
  // This program's own threads may still spin after its last loop: they
  // sleep within a few milliseconds, before the look starts.
  std::this_thread::sleep_for(milliseconds(10));
  const std::optional<CpuTimes> before = ReadCpuTimes();
  if (!before) return -1;
  std::this_thread::sleep_for(milliseconds(40));
  const std::optional<CpuTimes> after = ReadCpuTimes();
  if (!after) return -1;
  return IdleCoresBetween(*before, *after);
}

double IdleCoresCountingOwn(const CpuTimes& before, const CpuTimes& after, double ownCores,
                            double leadCores) {
  const double idle = IdleCoresBetween(before, after);
  if (idle < 0) return -1;
  const double own = std::max(ownCores, 0.0);
  const double lead = std::clamp(leadCores, 0.0, own);
  return std::clamp(idle + lead + std::min(own - lead, idle), 0.0, static_cast<double>(after.cpus));
}

double IdleCoresCountingOwn(const CpuTimes& before, const CpuTimes& after, double ownCores) {
  return IdleCoresCountingOwn(before, after, ownCores, ownCores);
}

double IdleCoresCountingOwn(const CpuTimes& before, const CpuTimes& after, double ownCores,
                            double leadCores, double otherWaitCores) {
  const double besideIdle = IdleCoresCountingOwn(before, after, ownCores, leadCores);
  if (besideIdle < 0 || otherWaitCores < 0) return besideIdle;
  const double idle = IdleCoresBetween(before, after);
  const double own = std::max(ownCores, 0.0);
  const double lead = std::clamp(leadCores, 0.0, own);
  const double unhindered = std::max(own - lead - otherWaitCores, 0.0);
  return std::max(besideIdle,
                  std::clamp(idle + lead + unhindered, 0.0, static_cast<double>(after.cpus)));
}

std::optional<uint64_t> ParseRunDelay(std::string_view schedstat) {
  const char* p = schedstat.data();
  const char* const e = p + schedstat.size();
  uint64_t v = 0;
  for (int32_t field = 0; field < 2; ++field) {
    while (p < e && *p == ' ') ++p;
    const auto r = std::from_chars(p, e, v);
    if (r.ec != std::errc()) return std::nullopt;
    p = r.ptr;
  }
  return v;
}

ThreadWaits OtherThreadsWaits() {
  ThreadWaits t;
  DIR* const dir = opendir("/proc/self/task");
  if (dir == nullptr) return t;
  const auto self = static_cast<int64_t>(syscall(SYS_gettid));
  t.known = true;
  char path[64];
  char text[128];
  while (const dirent* entry = readdir(dir)) {
    int64_t id = 0;
    const char* const name = entry->d_name;
    const auto r = std::from_chars(name, name + std::strlen(name), id);
    if (r.ec != std::errc() || *r.ptr != '\0' || id == self) continue;
    std::snprintf(path, sizeof path, "/proc/self/task/%lld/schedstat", static_cast<long long>(id));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    // A thread that ended since the listing has no more waits to count.
    if (fd < 0) continue;
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    const std::optional<uint64_t> wait =
        n > 0 ? ParseRunDelay(std::string_view(text, static_cast<size_t>(n))) : std::nullopt;
    if (!wait) {
      t.known = false;
      break;
    }
    t.waits.emplace_back(id, *wait);
  }
  closedir(dir);
  std::sort(t.waits.begin(), t.waits.end());
  return t;
}

double WaitedSince(const ThreadWaits& before, const ThreadWaits& now) {
  if (!before.known || !now.known) return -1;
  double waited = 0;
  auto b = before.waits.begin();
  for (const auto& [id, wait] : now.waits) {
    while (b != before.waits.end() && b->first < id) ++b;
    const uint64_t from = b != before.waits.end() && b->first == id ? b->second : 0;
    waited += static_cast<double>(wait >= from ? wait - from : 0);
  }
  return waited;
}

MachineLook::MachineLook()
    : before(ReadCpuTimes()),
      ownSeconds(OwnCpuSeconds()),
      otherWaits(OtherThreadsWaits()),
      at(std::chrono::steady_clock::now()) {
  hasLeadClock = pthread_getcpuclockid(pthread_self(), &leadClock) == 0;
  if (hasLeadClock) hasLeadClock = ClockSeconds(leadClock, leadSeconds);
}

double MachineLook::IdleCores() const {
  using std::chrono::duration;
  using std::chrono::milliseconds;
  constexpr milliseconds kShortest(20), kLongest(3000);
  const auto since = std::chrono::steady_clock::now() - at;
  if (!before || since > kLongest) return IdleCoresNow();
  if (since < kShortest) std::this_thread::sleep_for(kShortest - since);
  const std::optional<CpuTimes> after = ReadCpuTimes();
  if (!after) return -1;
  const double seconds = duration<double>(std::chrono::steady_clock::now() - at).count();
  const double own = seconds > 0 ? (OwnCpuSeconds() - ownSeconds) / seconds : 0;
  // Without the constructing thread's clock (the thread gone), every own
  // core counts as its.
  double leadNow = 0;
  const double lead = hasLeadClock && seconds > 0 && ClockSeconds(leadClock, leadNow)
                          ? (leadNow - leadSeconds) / seconds
                          : own;
  const double waited = seconds > 0 ? WaitedSince(otherWaits, OtherThreadsWaits()) : -1;
  return IdleCoresCountingOwn(*before, *after, own, lead,
                              waited >= 0 ? waited * 1e-9 / seconds : -1);
}

}  // namespace machineload
