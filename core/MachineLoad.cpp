#include "MachineLoad.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <time.h>

namespace machineload {

namespace {

bool StartsWithCpu(std::string_view line) { return line.substr(0, 3) == "cpu"; }

// Seconds of CPU time all threads of this process have taken so far.
double OwnCpuSeconds() {
  timespec t{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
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

double IdleCoresCountingOwn(const CpuTimes& before, const CpuTimes& after, double ownCores) {
  const double idle = IdleCoresBetween(before, after);
  if (idle < 0) return -1;
  return std::clamp(idle + std::max(ownCores, 0.0), 0.0, static_cast<double>(after.cpus));
}

MachineLook::MachineLook()
    : before(ReadCpuTimes()), ownSeconds(OwnCpuSeconds()), at(std::chrono::steady_clock::now()) {}

double MachineLook::IdleCores() const {
  using std::chrono::duration;
  using std::chrono::milliseconds;
  constexpr milliseconds kShortest(50), kLongest(3000);
  const auto since = std::chrono::steady_clock::now() - at;
  if (!before || since > kLongest) return IdleCoresNow();
  if (since < kShortest) std::this_thread::sleep_for(kShortest - since);
  const std::optional<CpuTimes> after = ReadCpuTimes();
  if (!after) return -1;
  const double seconds = duration<double>(std::chrono::steady_clock::now() - at).count();
  const double own = seconds > 0 ? (OwnCpuSeconds() - ownSeconds) / seconds : 0;
  return IdleCoresCountingOwn(*before, *after, own);
}

}  // namespace machineload
