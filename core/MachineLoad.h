#pragma once
#include <time.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// The machine's CPU time counters (Linux /proc/stat, first line), in ticks.
struct CpuTimes {
  uint64_t idle = 0;   // idle and waiting for input/output
  uint64_t total = 0;  // every kind of time
  int32_t cpus = 0;    // the per-CPU lines that follow
};

namespace machineload {

// Reads the counters from the text of /proc/stat; nothing when it holds
// no counters.
std::optional<CpuTimes> ParseCpuTimes(std::string_view text);
// The same summed over the lines of the CPUs given (ascending numbers), so
// that a process fenced to some CPUs looks at those alone; cpus the number
// of them found. Empty cpus: the first line, as above.
std::optional<CpuTimes> ParseCpuTimesOf(std::string_view text, const std::vector<int32_t>& cpus);

// The cores that stood idle between two readings (0 to cpus).
double IdleCoresBetween(const CpuTimes& before, const CpuTimes& after);
// Seconds of CPU time all threads of this process have taken so far; -1
// where the clock cannot be read.
double ProcessCpuSeconds();

// The team for a region that lasts a whole run: the threads asked for, but
// no more than the cores idle (rounded, at least one), so that no chunk is
// handed to a thread that other programs keep from a core. idle < 0: the
// load is not known, all the threads asked for.
int32_t TeamForIdleCores(int32_t asked, double idle);

// The cores idle now, looked at for about 50 ms; -1 where the counters
// cannot be read.
double IdleCoresNow();

// The idle cores between two readings with ownCores, the cores this
// process itself kept busy meanwhile, counted as idle: they are the run's
// own (0 to cpus; below 0 where the readings say nothing). Of ownCores,
// leadCores are the looking thread's own; the other threads' count only as
// far as cores stood idle beside them: where others keep every core busy,
// what a parallel start-up's threads took they took from the others, and
// the time loop would not have it.
double IdleCoresCountingOwn(const CpuTimes& before, const CpuTimes& after, double ownCores,
                            double leadCores);
// The same with every own core the looking thread's.
double IdleCoresCountingOwn(const CpuTimes& before, const CpuTimes& after, double ownCores);
// The same knowing otherWaitCores, the cores' worth of time the other
// threads stood ready without a core (below 0: not known). What they took
// while none of them waited was no one else's: on a quiet machine a
// parallel start-up's threads, spinning between its loops, take the very
// idle cores they are held against. So their own cores less their wait
// count as idle where that is more than the idle cores beside them.
double IdleCoresCountingOwn(const CpuTimes& before, const CpuTimes& after, double ownCores,
                            double leadCores, double otherWaitCores);

// The time a thread has stood ready to run without a core, in ns: the
// second counter of its schedstat line ("<on a core> <waiting> <slices>");
// nothing when the text holds no such counter.
std::optional<uint64_t> ParseRunDelay(std::string_view schedstat);

// The waits of this process's threads, but the calling one, by thread id.
struct ThreadWaits {
  std::vector<std::pair<int64_t, uint64_t>> waits;  // (id, ns), ids ascending
  bool known = false;  // false where the threads' counters cannot be read
};
ThreadWaits OtherThreadsWaits();
// The ns the threads of now waited since before (a thread not in before
// has waited since it began); -1 where either is not known.
double WaitedSince(const ThreadWaits& before, const ThreadWaits& now);

// ---- What the process may use and the team it gets ----

// The cores a cgroup v2 "cpu.max" text allows ("<quota> <period>", in
// microseconds); nothing for "max" or a text that says nothing.
std::optional<double> ParseCpuMax(std::string_view text);
// The same of a cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us (a quota
// of -1: no limit).
std::optional<double> ParseCfsQuota(std::string_view quota, std::string_view period);
// The smallest quota, in cores, of the cgroups of the process from its own
// up to the root; below 0 where none limits it or none can be read.
double CgroupQuotaCores();
// The CPUs of the process's affinity mask, ascending; empty where it cannot
// be read.
std::vector<int32_t> AffinityCpus();

// The parallel runtime's thread settings as the run found them.
struct ThreadRequest {
  int32_t asked = 1;          // the threads a region would have
  bool countGiven = false;    // OMP_NUM_THREADS set: asked is the user's count
  bool dynamic = false;       // OMP_DYNAMIC true: the count may follow the load
  int32_t threadLimit = 0;    // OMP_THREAD_LIMIT; 0 or less: none
};
// What the process may use: the CPUs of its affinity mask (0: not known)
// and its cgroup quota in cores (below 0: none).
struct ThreadRoom {
  int32_t affinity = 0;
  double quota = -1;
};
// The time loop's team: its threads, and whether the threads that take
// work follow the machine's load (up to threads) or stay all of them.
struct TeamChoice {
  int32_t threads = 1;
  bool followsLoad = false;
};
// A count the user gave is the team, exactly (within OMP_THREAD_LIMIT);
// it follows the load only with OMP_DYNAMIC. Without one the team is the
// threads the runtime offers within the affinity mask, the quota (whole
// cores, at least one) and the limit, and follows the load.
TeamChoice ChooseTeam(const ThreadRequest& request, const ThreadRoom& room);
// The runtime's settings now (without a count given, the threads it offered
// the process at the first call), and the process's room now.
ThreadRequest RuntimeRequest();
ThreadRoom ProcessRoom();

// Where a look at the machine stands: the team that takes work now, the
// most it may be, and how growth is held back after it overshot.
struct TeamCourse {
  int32_t team = 1;
  int32_t ceiling = 1;
  int32_t patience = 1;        // looks in a row that must offer more cores
  int32_t offered = 0;         // looks in a row that did
  int32_t sinceGrowth = 1000;  // looks since the team last grew
};
// The team after a look that found freeCores (idle cores with the
// process's own counted as idle; below 0: not known, nothing changes).
// It shrinks at once to what the cores allow; it grows only when a core
// more than it has stands free, and after a growth that had to be taken
// back at the next look or the one after, it waits twice as many looks
// before it grows again (up to 32): runs side by side that all grow into
// the same free core would otherwise take it from each other in turn.
int32_t NextTeam(TeamCourse& course, double freeCores);

// A look at the machine that spans a stretch of this program's own work,
// its start-up, so that the time loop need not stop for a look of its own:
// the cores idle from the construction to IdleCores(), with the process's
// own CPU time counted as idle. A stretch shorter than 20 ms is waited out
// (20 ms of the counters tell the idle cores within half a core on eight);
// one longer than a few seconds says little of the machine now, and
// IdleCoresNow looks instead.
class MachineLook {
 public:
  MachineLook();
  // -1 where the counters cannot be read.
  double IdleCores() const;

 private:
  std::optional<CpuTimes> before;
  double ownSeconds = 0;   // this process's CPU time at the first reading
  double leadSeconds = 0;  // and the constructing thread's
  ThreadWaits otherWaits;  // and the other threads' waits for a core
  clockid_t leadClock{};
  bool hasLeadClock = false;
  std::chrono::steady_clock::time_point at;
};

}  // namespace machineload
