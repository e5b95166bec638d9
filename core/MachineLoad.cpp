/*
 * Works out how many threads can run without waiting for cores that other programs hold. Two
 * readings of /proc/stat give the cores idle between them, and the process's own CPU time is added
 * back to that; MachineLook spreads the two readings over work the program does anyway. ChooseTeam
 * sets a first team from the runtime's settings, the affinity mask and the cgroup quota, and
 * NextTeam moves a team with the load, its state kept in the caller's TeamCourse. A negative count
 * of idle cores means not known, and the team functions then hold no threads back for it.
 */
#include "MachineLoad.h"

#include <dirent.h>
#include <omp.h>
#include <sched.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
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

// The line of text from start on, while it is one of the "cpu" lines that
// open /proc/stat; start moves past it.
bool NextCpuLine(std::string_view text, size_t& start, std::string_view& line) {
  if (start >= text.size()) return false;
  size_t end = text.find('\n', start);
  // A last line without a newline runs to the end of the text. start then lands one past the size,
  // which the check at the top takes as the end.
  if (end == std::string_view::npos) end = text.size();
  line = text.substr(start, end - start);
  start = end + 1;
  return StartsWithCpu(line);
}

// Seconds on a CPU-time clock into seconds; false where it cannot be read.
bool ClockSeconds(clockid_t clock, double& seconds) {
  timespec t{};
  if (clock_gettime(clock, &t) != 0) return false;
  seconds = static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  return true;
}

// Seconds of CPU time all threads of this process have taken so far.
double OwnCpuSeconds() { return std::max(machineload::ProcessCpuSeconds(), 0.0); }

std::optional<CpuTimes> ReadCpuTimes() {
  std::ifstream in("/proc/stat");
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseCpuTimes(text);
}

}  // namespace

namespace {

// Adds the counters of one "cpu..." line, past its name, to t; false where
// it holds fewer than four.
bool AddCounters(const char* p, const char* const e, CpuTimes& t) {
  // "user nice system idle iowait irq softirq steal ..." (guest time is
  // counted in user already, so only the first eight).
  for (int32_t field = 0; field < 8; ++field) {
    while (p < e && *p == ' ') ++p;
    uint64_t v = 0;
    const auto r = std::from_chars(p, e, v);
    // From field 4 on, user, nice, system and idle are in, so a shorter line still serves and its
    // absent counters add nothing. Before that t is half filled, and the callers drop it.
    if (r.ec != std::errc()) return field >= 4;
    p = r.ptr;
    t.total += v;
    if (field == 3 || field == 4) t.idle += v;
  }
  return true;
}

}  // namespace

std::optional<CpuTimes> ParseCpuTimes(std::string_view text) {
  CpuTimes t;
  size_t start = 0;
  bool first = true;
  for (std::string_view line; NextCpuLine(text, start, line);) {
    // The first line already sums all CPUs, so the lines after it are only counted. With "cpu 100
    // 0 50 800 50" first and two lines after it, total is 1000, idle 850 and cpus 2.
    if (!first) {
      ++t.cpus;
      continue;
    }
    first = false;
    if (!AddCounters(line.data() + 3, line.data() + line.size(), t)) return std::nullopt;
  }
  if (first || t.cpus < 1) return std::nullopt;
  return t;
}

std::optional<CpuTimes> ParseCpuTimesOf(std::string_view text, const std::vector<int32_t>& cpus) {
  if (cpus.empty()) return ParseCpuTimes(text);
  CpuTimes t;
  size_t start = 0;
  for (std::string_view line; NextCpuLine(text, start, line);) {
    const char* const e = line.data() + line.size();
    int32_t cpu = 0;
    // from_chars skips no spaces, so "cpu  100" fails here, while "cpu3 100" gives 3 and leaves
    // r.ptr at the counters. The search needs cpus in ascending order.
    const auto r = std::from_chars(line.data() + 3, e, cpu);
    // the first line, of all CPUs, has no number
    if (r.ec != std::errc() || !std::binary_search(cpus.begin(), cpus.end(), cpu)) continue;
    if (!AddCounters(r.ptr, e, t)) return std::nullopt;
    ++t.cpus;
  }
  if (t.cpus < 1) return std::nullopt;
  return t;
}

double IdleCoresBetween(const CpuTimes& before, const CpuTimes& after) {
  // Counters that stood still or went backwards say nothing. The test must precede the unsigned
  // subtractions, which would wrap to huge values. On 8 CPUs, 400 ticks in total with 100 of them
  // idle make a share of 0.25, so 2 cores.
  if (after.total <= before.total || after.idle < before.idle || after.cpus < 1) return -1;
  const double share = static_cast<double>(after.idle - before.idle) /
                       static_cast<double>(after.total - before.total);
  return std::clamp(share, 0.0, 1.0) * after.cpus;
}

int32_t TeamForIdleCores(int32_t asked, double idle) {
  // clamp needs an upper bound no lower than 1, so asked is raised first.
  asked = std::max(asked, 1);
  // Written as a negation so that a NaN counts as not known too. With 8 asked, 2.6 idle cores give
  // 3 threads and 0.3 give 1.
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
  // Held within own, so that the other threads' part, own - lead, cannot fall below 0. On 8 CPUs
  // with idle 2, own 5 and lead 1, the others' 4 cores count only up to the 2 idle ones: 2 + 1 + 2
  // = 5.
  const double lead = std::clamp(leadCores, 0.0, own);
  return std::clamp(idle + lead + std::min(own - lead, idle), 0.0, static_cast<double>(after.cpus));
}

double IdleCoresCountingOwn(const CpuTimes& before, const CpuTimes& after, double ownCores) {
  // With lead equal to own the other threads' part is 0, and the sum is the idle cores plus all
  // own cores.
  return IdleCoresCountingOwn(before, after, ownCores, ownCores);
}

double IdleCoresCountingOwn(const CpuTimes& before, const CpuTimes& after, double ownCores,
                            double leadCores, double otherWaitCores) {
  const double besideIdle = IdleCoresCountingOwn(before, after, ownCores, leadCores);
  if (besideIdle < 0 || otherWaitCores < 0) return besideIdle;
  const double idle = IdleCoresBetween(before, after);
  const double own = std::max(ownCores, 0.0);
  const double lead = std::clamp(leadCores, 0.0, own);
  // Continuing with idle 2, own 5 and lead 1: a wait of 0.5 cores leaves 3.5 unhindered and gives
  // 6.5 instead of 5. A wait of 3 leaves 1 and gives 4, so the larger figure, 5, stands: knowing
  // the wait can raise the result but not lower it.
  const double unhindered = std::max(own - lead - otherWaitCores, 0.0);
  return std::max(besideIdle,
                  std::clamp(idle + lead + unhindered, 0.0, static_cast<double>(after.cpus)));
}

std::optional<uint64_t> ParseRunDelay(std::string_view schedstat) {
  const char* p = schedstat.data();
  const char* const e = p + schedstat.size();
  uint64_t v = 0;
  // Each pass overwrites v, so the first counter is read only to get past it: "1200 345 7" gives
  // 345.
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
    // Only names that are a number to their last character are threads, which drops "." and "..".
    // The calling thread is left out because its time is accounted for apart from the others'.
    if (r.ec != std::errc() || *r.ptr != '\0' || id == self) continue;
    std::snprintf(path, sizeof path, "/proc/self/task/%lld/schedstat", static_cast<long long>(id));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    // A thread that ended since the listing has no more waits to count.
    if (fd < 0) continue;
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    const std::optional<uint64_t> wait =
        n > 0 ? ParseRunDelay(std::string_view(text, static_cast<size_t>(n))) : std::nullopt;
    // One thread whose counter cannot be read makes the whole look unknown, as a sum without it
    // would make the waits seem smaller than they were.
    if (!wait) {
      t.known = false;
      break;
    }
    t.waits.emplace_back(id, *wait);
  }
  closedir(dir);
  // readdir promises no order, and WaitedSince walks both lists side by side by ascending id.
  std::sort(t.waits.begin(), t.waits.end());
  return t;
}

double WaitedSince(const ThreadWaits& before, const ThreadWaits& now) {
  if (!before.known || !now.known) return -1;
  double waited = 0;
  auto b = before.waits.begin();
  for (const auto& [id, wait] : now.waits) {
    while (b != before.waits.end() && b->first < id) ++b;
    // A thread new since before counts from 0, and a counter lower than before adds nothing
    // instead of wrapping. From (11, 100), (13, 50) to (11, 400), (12, 30) the result is 300 + 30
    // = 330; thread 13, gone by now, is not counted.
    const uint64_t from = b != before.waits.end() && b->first == id ? b->second : 0;
    waited += static_cast<double>(wait >= from ? wait - from : 0);
  }
  return waited;
}

// Members are initialised in the order the class declares them, so at is taken after the counters,
// and the span IdleCores divides by starts there.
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
  // Without a first reading, or with one too old, a fresh look replaces the whole stretch, and the
  // readings of the constructor go unused.
  if (!before || since > kLongest) return IdleCoresNow();
  if (since < kShortest) std::this_thread::sleep_for(kShortest - since);
  const std::optional<CpuTimes> after = ReadCpuTimes();
  if (!after) return -1;
  // Measured anew, since the sleep above may have lengthened the stretch. The own, lead and
  // waiting times are all divided by this span to turn them into cores.
  const double seconds = duration<double>(std::chrono::steady_clock::now() - at).count();
  const double own = seconds > 0 ? (OwnCpuSeconds() - ownSeconds) / seconds : 0;
  // Without the constructing thread's clock (the thread gone), every own
  // core counts as its.
  double leadNow = 0;
  const double lead = hasLeadClock && seconds > 0 && ClockSeconds(leadClock, leadNow)
                          ? (leadNow - leadSeconds) / seconds
                          : own;
  const double waited = seconds > 0 ? WaitedSince(otherWaits, OtherThreadsWaits()) : -1;
  // Nanoseconds become cores: 30 ms of waiting over a stretch of 60 ms is 0.5. A wait that is not
  // known goes on as -1.
  return IdleCoresCountingOwn(*before, *after, own, lead,
                              waited >= 0 ? waited * 1e-9 / seconds : -1);
}


namespace {

// A file that cannot be opened gives the same empty text as an empty one. The quota parsers find
// no number in it, so a folder without quota files sets no limit.
std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return {};
  std::string text;
  std::getline(in, text);
  return text;
}

// A whole number at the start of text, after spaces; nothing without one.
std::optional<int64_t> LeadingNumber(std::string_view text, const char** rest = nullptr) {
  const char* p = text.data();
  const char* const e = p + text.size();
  while (p < e && *p == ' ') ++p;
  int64_t v = 0;
  const auto r = std::from_chars(p, e, v);
  if (r.ec != std::errc()) return std::nullopt;
  if (rest != nullptr) *rest = r.ptr;
  return v;
}

std::optional<double> QuotaCores(int64_t quota, int64_t period) {
  // Catches the v1 quota of -1, which means no limit, and a period that cannot be divided by. A
  // quota of 150000 in a period of 100000 gives 1.5 cores.
  if (quota <= 0 || period <= 0) return std::nullopt;
  return static_cast<double>(quota) / static_cast<double>(period);
}

// The smallest quota from the cgroup folder dir up to root (both under
// root); below 0 where none is found.
template <typename QuotaOf>
double SmallestQuotaUp(const std::string& root, std::string dir, QuotaOf quotaOf) {
  double smallest = -1;
  for (;;) {
    // A group is also bound by the limits of the groups above it, so every level counts. From
    // "/a/b" the walk goes to "/a" and then "/", which is looked at before the loop ends.
    if (const std::optional<double> q = quotaOf(root + dir))
      smallest = smallest < 0 ? *q : std::min(smallest, *q);
    if (dir.empty() || dir == "/") break;
    const size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos || slash == 0 ? "/" : dir.substr(0, slash);
  }
  return smallest;
}

}  // namespace

std::optional<double> ParseCpuMax(std::string_view text) {
  const char* rest = nullptr;
  const std::optional<int64_t> quota = LeadingNumber(text, &rest);
  if (!quota) return std::nullopt;  // "max ..." among them
  // rest points into text just past the quota, so the period is read from there; it is set only
  // when the quota was found.
  const std::optional<int64_t> period =
      LeadingNumber(std::string_view(rest, static_cast<size_t>(text.data() + text.size() - rest)));
  if (!period) return std::nullopt;
  return QuotaCores(*quota, *period);
}

std::optional<double> ParseCfsQuota(std::string_view quota, std::string_view period) {
  const std::optional<int64_t> q = LeadingNumber(quota);
  const std::optional<int64_t> p = LeadingNumber(period);
  if (!q || !p) return std::nullopt;
  return QuotaCores(*q, *p);
}

double CgroupQuotaCores() {
  std::ifstream in("/proc/self/cgroup");
  if (!in) return -1;
  double smallest = -1;
  const auto keep = [&](double q) {
    if (q >= 0) smallest = smallest < 0 ? q : std::min(smallest, q);
  };
  // "<id>:<controllers>:<path>": id 0 with no controllers is the unified
  // (v2) hierarchy, a list with "cpu" the v1 one.
  for (std::string line; std::getline(in, line);) {
    const size_t first = line.find(':');
    // Only the first two colons divide the line, so a path with colons of its own stays whole. A
    // line without a first colon leaves second at npos as well and is skipped.
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      // The hierarchy may be mounted at either place. A folder that does not exist yields -1,
      // which keep ignores.
      for (const char* root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"})
        keep(SmallestQuotaUp(root, path, [](const std::string& dir) {
          return ParseCpuMax(ReadSmallFile(dir + "/cpu.max"));
        }));
      continue;
    }
    bool cpu = false;
    for (size_t at = 0; at <= controllers.size();) {
      size_t comma = controllers.find(',', at);
      if (comma == std::string::npos) comma = controllers.size();
      // Whole names are compared, so "cpuset" or "cpuacct" alone does not pass for "cpu", while
      // "cpu,cpuacct" does.
      if (controllers.compare(at, comma - at, "cpu") == 0) cpu = true;
      at = comma + 1;
    }
    if (!cpu) continue;
    for (const char* root :
         {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpuacct,cpu"})
      keep(SmallestQuotaUp(root, path, [](const std::string& dir) {
        return ParseCfsQuota(ReadSmallFile(dir + "/cpu.cfs_quota_us"),
                             ReadSmallFile(dir + "/cpu.cfs_period_us"));
      }));
  }
  return smallest;
}

std::vector<int32_t> AffinityCpus() {
  std::vector<int32_t> cpus;
  // Masks of more CPUs than a cpu_set_t holds are asked for in larger sets.
  for (int32_t size = CPU_SETSIZE; size <= (1 << 16); size *= 2) {
    const size_t bytes = CPU_ALLOC_SIZE(size);
    cpu_set_t* const set = CPU_ALLOC(size);
    if (set == nullptr) return cpus;
    CPU_ZERO_S(bytes, set);
    const bool read = sched_getaffinity(0, bytes, set) == 0;
    if (read)
      for (int32_t cpu = 0; cpu < size; ++cpu)
        if (CPU_ISSET_S(static_cast<size_t>(cpu), bytes, set)) cpus.push_back(cpu);
    // Saved before CPU_FREE, which may change errno. EINVAL means the kernel's mask needs a larger
    // set, so the size doubles; any other failure ends the search with an empty list.
    const int error = errno;
    CPU_FREE(set);
    if (read || error != EINVAL) break;
  }
  return cpus;
}

TeamChoice ChooseTeam(const ThreadRequest& request, const ThreadRoom& room) {
  int32_t threads = std::max(request.asked, 1);
  if (request.threadLimit > 0) threads = std::min(threads, request.threadLimit);
  // A count the user gave returns before the affinity mask and the quota are looked at, so neither
  // lowers it.
  if (request.countGiven) return {threads, request.dynamic};
  if (room.affinity > 0) threads = std::min(threads, room.affinity);
  if (room.quota >= 0) {
    // A share of a core is still one thread.
    const double whole = std::max(std::floor(room.quota + 1e-9), 1.0);
    if (whole < threads) threads = static_cast<int32_t>(whole);
  }
  return {threads, true};
}

ThreadRequest RuntimeRequest() {
  // What the runtime offered the process at first: a run lowers it to its
  // room and to the team its time loop ended with, the next run starts anew.
  static const int32_t offered = omp_get_max_threads();
  ThreadRequest r;
  const char* count = std::getenv("OMP_NUM_THREADS");
  r.countGiven = count != nullptr && *count != '\0';
  // With a count given, the runtime's present value is taken; otherwise the first one, so that a
  // team lowered by an earlier run does not become the next run's ceiling.
  r.asked = r.countGiven ? omp_get_max_threads() : offered;
  r.dynamic = omp_get_dynamic() != 0;
  // The runtime's "no limit" is INT_MAX.
  const int limit = omp_get_thread_limit();
  r.threadLimit = limit > 0 && limit < INT32_MAX ? limit : 0;
  return r;
}

ThreadRoom ProcessRoom() {
  ThreadRoom room;
  room.affinity = static_cast<int32_t>(AffinityCpus().size());
  room.quota = CgroupQuotaCores();
  return room;
}

int32_t NextTeam(TeamCourse& c, double freeCores) {
  c.ceiling = std::max(c.ceiling, 1);
  c.team = std::clamp(c.team, 1, c.ceiling);
  // An unknown look, NaN included, returns before the counters below move, so it neither breaks a
  // row of offers nor ages the last growth.
  if (!(freeCores >= 0)) return c.team;
  // Rounded down, but a core that stands free most of the time counts.
  const int32_t fits = std::clamp(static_cast<int32_t>(std::floor(freeCores + 0.3)), 1, c.ceiling);
  constexpr int32_t kLongestPatience = 32;
  if (fits < c.team) {
    // The look that grows the team leaves sinceGrowth at 1, so 1 or 2 here means a shrink at the
    // next look or the one after. The starting value of 1000 keeps a first shrink from counting as
    // such. Patience is not lowered again.
    if (c.sinceGrowth <= 2) c.patience = std::min(c.patience * 2, kLongestPatience);
    c.team = fits;
    c.offered = 0;
  } else if (fits > c.team && freeCores >= c.team + 0.7) {
    // With a team of 4 and a patience of 2, two looks in a row at 6.8 free cores make the team 7.
    // A look in between that offers no more cores starts the row again.
    if (++c.offered >= c.patience) {
      c.team = fits;
      c.offered = 0;
      c.sinceGrowth = 0;
    }
  } else {
    c.offered = 0;
  }
  // Stops at 1000, so a long run cannot overflow the counter; only values up to 2 matter.
  if (c.sinceGrowth < 1000) ++c.sinceGrowth;
  return c.team;
}

double ProcessCpuSeconds() {
  double seconds = 0;
  return ClockSeconds(CLOCK_PROCESS_CPUTIME_ID, seconds) ? seconds : -1;
}

}  // namespace machineload
