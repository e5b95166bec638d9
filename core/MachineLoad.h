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

// The cores that stood idle between two readings (0 to cpus).
double IdleCoresBetween(const CpuTimes& before, const CpuTimes& after);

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
